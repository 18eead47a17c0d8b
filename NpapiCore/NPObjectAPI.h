#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiTypes.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/live_count.h"

namespace FB::Npapi {

// The plug-in's handle on a page object: a page function given as a
// listener, an array or object, the window. Usable from any thread: calls
// made elsewhere are carried to the main thread and wait there for their
// result. When the page object is the page face of one of our own
// scriptable objects, calls go straight to that object.
//
// It has no lock of its own: everything it does with the browser happens on
// the main thread, and its fields are fixed at construction (the inner
// object's weak reference is only read, and cleared by invalidate on the
// main thread). It holds one reference to the page object, given back on
// the main thread.
class NPObjectAPI : public JSObject {
 public:
  // The host must be alive; the object (if any) is retained.
  NPObjectAPI(NPObject* object, const NpapiBrowserHostPtr& host);
  ~NPObjectAPI() override;

  NPObject* getNPObject() const { return object_; }
  // Throws std::bad_cast when the host has gone.
  NpapiBrowserHostPtr getHost() const;

  using JSAPI::getMemberNames;
  using JSAPI::GetProperty;
  using JSAPI::HasMethod;
  using JSAPI::HasProperty;
  using JSAPI::Invoke;
  using JSAPI::RemoveProperty;
  using JSAPI::SetProperty;

  void invalidate() override;
  void getMemberNames(std::vector<std::string>& names) const override;
  std::size_t getMemberCount() const override;
  bool HasMethod(const std::string& name) const override;
  bool HasProperty(const std::string& name) const override;
  bool HasProperty(int index) const override;
  variant GetProperty(const std::string& name) override;
  void SetProperty(const std::string& name, const variant& value) override;
  variant GetProperty(int index) override;
  void SetProperty(int index, const variant& value) override;
  void RemoveProperty(const std::string& name) override;
  void RemoveProperty(int index) override;
  variant Invoke(const std::string& name, const VariantList& arguments) override;
  variant Construct(const VariantList& arguments) override;

  const void* getEventId() const override { return object_; }
  const void* getEventContext() const override;
  bool supportsOptimizedCalls() const override { return true; }
  void callMultipleFunctions(const std::string& name, const VariantList& arguments,
                             const std::vector<JSObjectPtr>& handlers,
                             const std::vector<JSObjectPtr>& interfaces) override;
  bool isValid() const override { return !browser_.expired(); }
  // Our own scriptable object behind the page object; empty for a page
  // object, std::bad_cast when ours has gone.
  JSAPIPtr getJSAPI() const override;

 private:
  friend class NpapiBrowserHost;
  std::shared_ptr<NPObjectAPI> self() {
    return std::static_pointer_cast<NPObjectAPI>(JSAPI::shared_from_this());
  }
  std::shared_ptr<const NPObjectAPI> self() const {
    return std::static_pointer_cast<const NPObjectAPI>(JSAPI::shared_from_this());
  }
  // The host destroying itself takes the reference back.
  void releaseWith(const NpapiPluginModule& module);

  NpapiBrowserHostWeakPtr browser_;
  NPObject* object_;
  bool is_own_ = false;
  JSAPIWeakPtr inner_;
  LiveCount<NPObjectAPI> live_;
};

}  // namespace FB::Npapi
