/*
 * Collects, into the plain struct the module's query hands back, how many objects of each kind are
 * alive now: scripting objects, browser-held objects, page objects, hosts, plug-in cores and
 * modules.
 */
#include "NpapiCore/ModuleCounts.h"

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NPObjectAPI.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "PluginCore/PluginCore.h"
#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/JSAPI.h"
#include "ScriptingCore/live_count.h"

namespace FB::Npapi {

ModuleCounts currentModuleCounts() {
  ModuleCounts counts{};
  counts.size = sizeof counts;
  // Each count is read by its own call and nothing holds them still together, so a snapshot taken
  // while objects come and go may mix moments.
  counts.scriptable_objects = LiveCount<JSAPI>::live();
  counts.browser_objects = LiveCount<NPJavascriptObject>::live();
  counts.page_objects = LiveCount<NPObjectAPI>::live();
  counts.hosts = BrowserHost::getInstanceCount();
  counts.plugin_cores = PluginCore::getActivePluginCount();
  counts.modules = NpapiPluginModule::liveModules();
  return counts;
}

}  // namespace FB::Npapi
