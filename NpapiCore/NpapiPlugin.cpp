/*
 * Binds one browser instance to its plug-in core, its host and the page face of the core's root
 * object. The constructor gets the plug-in's name and description from the factory for the
 * instance's MIME type and gives the core its host. init turns the page parameters into a map and
 * makes the core ready. GetValue hands out the name, the description and the lazily made page
 * face. The stream handlers refuse or ignore what the browser sends.
 */
#include "NpapiCore/NpapiPlugin.h"

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "ScriptingCore/logging.h"

namespace FB::Npapi {

namespace {

std::string factoryName(const std::string& mimetype) {
  // With no factory instance the name is empty, not a call through a null pointer.
  const FactoryBasePtr factory = getFactoryInstance();
  return factory ? factory->getPluginName(mimetype) : std::string();
}

std::string factoryDescription(const std::string& mimetype) {
  const FactoryBasePtr factory = getFactoryInstance();
  return factory ? factory->getPluginDescription(mimetype) : std::string();
}

}  // namespace

NpapiPlugin::NpapiPlugin(const NpapiBrowserHostPtr& host, const std::string& mimetype)
    : BrowserPlugin(mimetype),
      m_npHost(host),
      m_mimetype(mimetype),
      m_pluginName(factoryName(mimetype)),
      m_pluginDesc(factoryDescription(mimetype)) {
  // The core gets its host here, before NPP_New calls init, so it can reach the browser while it
  // takes its parameters.
  pluginMain_->SetHost(host);
}

NpapiPlugin::~NpapiPlugin() {
  // m_obj holds the one reference that NewObject gave; it is dropped here once, and never without
  // a host to drop it through.
  if (m_obj && m_npHost) m_npHost->ReleaseObject(m_obj);
  m_obj = nullptr;
}

void NpapiPlugin::shutdown() {
  pluginMain_->ClearWindow();
  pluginMain_->shutdown();
  // The root object may outlive the instance (a capture run holds it until
  // its next tick): the page objects it holds go back now, while the host
  // can still take them.
  if (const JSAPIPtr root = pluginMain_->rootJSAPIIfMade()) root->shutdown();
}

void NpapiPlugin::setFSPath(const std::string& path) { BrowserPlugin::setFSPath(path); }

void NpapiPlugin::init(NPMIMEType /*pluginType*/, int16_t argc, char* argn[], char* argv[]) {
  VariantMap params;
  // A zero or negative argc leaves the map empty.
  for (int16_t i = 0; i < argc; ++i) {
    if (!argn || !argv || !argn[i] || !argv[i]) continue;
    params[argn[i]] = variant(std::string(argv[i]));
  }
  pluginMain_->setParams(params);
  setReady();
}

bool NpapiPlugin::setReady() {
  // A later call returns false rather than the ready state, so the core's setReady is not run
  // again; isReady() reports the state.
  if (m_isReady) return false;
  m_isReady = pluginMain_->setReady();
  return m_isReady;
}

NPObject* NpapiPlugin::getScriptableObject() {
  if (!m_obj) {
    m_obj = NPJavascriptObject::NewObject(m_npHost, pluginMain_->getRootJSAPI(), false);
  }
  // m_obj keeps NewObject's reference for the destructor, and each call adds one that the receiver
  // must release. With m_retainReturnedNPObject false, the receiver shares m_obj's reference
  // instead.
  if (m_obj && m_retainReturnedNPObject) m_npHost->RetainObject(m_obj);
  return m_obj;
}

NPError NpapiPlugin::SetWindow(NPWindow* /*window*/) { return NPERR_NO_ERROR; }

// This plug-in asks for no URL, so no stream ever carries our data: there is
// nothing to hand a stream's bytes to, and the browser is told to stop.
NPError NpapiPlugin::NewStream(NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return NPERR_GENERIC_ERROR;
}

NPError NpapiPlugin::DestroyStream(NPStream*, NPReason) { return NPERR_NO_ERROR; }

// A negative count makes the browser end the stream.
int32_t NpapiPlugin::WriteReady(NPStream*) { return -1; }

int32_t NpapiPlugin::Write(NPStream*, int32_t, int32_t, void*) { return -1; }

void NpapiPlugin::StreamAsFile(NPStream*, const char*) {}

void NpapiPlugin::Print(NPPrint*) {}

int16_t NpapiPlugin::HandleEvent(void*) { return 0; }

void NpapiPlugin::URLNotify(const char*, NPReason, void*) {}

NPError NpapiPlugin::GetValue(NPPVariable variable, void* value) {
  if (!value) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPPVpluginNameString:
      FBLOG_INFO("PluginCore", "GetValue(NPPVpluginNameString)");
      *static_cast<const char**>(value) = m_pluginName.c_str();
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      FBLOG_INFO("PluginCore", "GetValue(NPPVpluginDescriptionString)");
      *static_cast<const char**>(value) = m_pluginDesc.c_str();
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject:
      FBLOG_INFO("PluginCore", "GetValue(NPPVpluginScriptableNPObject)");
      *static_cast<NPObject**>(value) = getScriptableObject();
      return NPERR_NO_ERROR;
    default:
      FBLOG_INFO("PluginCore", "GetValue(Unknown)");
      return NPERR_GENERIC_ERROR;
  }
}

NPError NpapiPlugin::SetValue(NPNVariable, void*) { return NPERR_NO_ERROR; }

}  // namespace FB::Npapi
