/*
 * Creates one element's plug-in core through the shared factory, failing when none results, and
 * passes the module's file path to that core while keeping it in a static every instance shares.
 */
#include "NpapiCore/BrowserPlugin.h"

#include <stdexcept>

#include "NpapiCore/NpapiPluginModule.h"

namespace FB {

std::string BrowserPlugin::fileSystemPath;

BrowserPlugin::BrowserPlugin(const std::string& mimetype) {
  const FactoryBasePtr factory = getFactoryInstance();
  if (factory) pluginMain_ = factory->createPlugin(mimetype);
  if (!pluginMain_) throw std::runtime_error("The plug-in factory made no plug-in for " + mimetype);
}

BrowserPlugin::~BrowserPlugin() = default;

void BrowserPlugin::setFSPath(const std::string& path) {
  fileSystemPath = path;
  pluginMain_->setFSPath(path);
}

}  // namespace FB
