#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NpapiCore/BrowserPlugin.h"
#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiTypes.h"

namespace FB::Npapi {

// The NPAPI face of one browser instance: binds it to its plug-in core, its
// host and the page face of the core's root object. The NPP_* handlers
// forward every per-instance call here; each platform derives its own.
// Main thread only. Nothing here throws except the constructor and init,
// which the handlers guard.
class NpapiPlugin : public BrowserPlugin {
 public:
  NpapiPlugin(const NpapiBrowserHostPtr& host, const std::string& mimetype);
  // Releases the page face once, if it was made.
  ~NpapiPlugin() override;

  void shutdown() override;
  void setFSPath(const std::string& path) override;
  // Hands the page's parameters to the core (a null value is left out, a
  // later duplicate wins) and makes it ready.
  virtual void init(NPMIMEType pluginType, int16_t argc, char* argn[], char* argv[]);
  // True once the core scheduled "onload"; asks the core again until then.
  virtual bool setReady();

  virtual NPError SetWindow(NPWindow* window);
  virtual NPError NewStream(NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
  virtual NPError DestroyStream(NPStream* stream, NPReason reason);
  virtual int32_t WriteReady(NPStream* stream);
  virtual int32_t Write(NPStream* stream, int32_t offset, int32_t len, void* buffer);
  virtual void StreamAsFile(NPStream* stream, const char* fname);
  virtual void Print(NPPrint* platformPrint);
  virtual int16_t HandleEvent(void* event);
  virtual void URLNotify(const char* url, NPReason reason, void* notifyData);
  virtual NPError GetValue(NPPVariable variable, void* value);
  virtual NPError SetValue(NPNVariable variable, void* value);

  // The page face of the root object, retained once more for the caller;
  // the same object on every call. Null when the browser made none.
  NPObject* getScriptableObject();

  const NpapiBrowserHostPtr& host() const { return m_npHost; }
  bool isReady() const { return m_isReady; }
  const std::string& pluginName() const { return m_pluginName; }
  const std::string& pluginDesc() const { return m_pluginDesc; }

 protected:
  NPObject* m_obj = nullptr;
  NpapiBrowserHostPtr m_npHost;
  bool m_retainReturnedNPObject = true;
  bool m_isReady = false;
  std::string m_mimetype;
  std::string m_pluginName;
  std::string m_pluginDesc;
};

using NpapiPluginPtr = std::shared_ptr<NpapiPlugin>;

}  // namespace FB::Npapi
