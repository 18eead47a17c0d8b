/*
 * Connects the module to the plug-in framework. The factory makes a sirko_audio for each instance,
 * and its global hooks start and end the audio library. The FB functions answer the name,
 * description and GUI questions. The first description request parses kMimeDescription into
 * descMap, and nameParsed keeps that to a single pass.
 */
#include "plugin/PluginFactory.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <map>
#include <memory>
#include <vector>

#include "plugin/sirko_audio.h"

namespace {

const char kPluginName[] = "sirko_audio";
// Entries end with ";"; each is MIME type:extensions:description.
const char kMimeDescription[] = "application/x-sirko_audio::Sirko sound capture plugin;";
const char kUnknownDescription[] = "Unknown Description";

std::map<std::string, std::string> descMap;
bool nameParsed = false;

}  // namespace

PluginFactory::~PluginFactory() = default;

FB::PluginCorePtr PluginFactory::createPlugin(const std::string& /*mimetype*/) {
  return std::make_shared<sirko_audio>();
}

void PluginFactory::globalPluginInitialize() { sirko_audio::StaticInitialize(); }

void PluginFactory::globalPluginDeinitialize() { sirko_audio::StaticDeinitialize(); }

FB::FactoryBasePtr getFactoryInstance() {
  // A function-local static is made once, even by concurrent first callers.
  static const FB::FactoryBasePtr factory = std::make_shared<PluginFactory>();
  return factory;
}

void initPluginModule() {}

namespace FB {

void initPluginMetadata() {
  if (nameParsed) return;
  std::vector<std::string> entries;
  // token_compress_off: adjacent separators give empty fields, not fewer.
  boost::algorithm::split(entries, kMimeDescription, boost::algorithm::is_any_of(";"),
                          boost::algorithm::token_compress_off);
  for (const std::string& entry : entries) {
    std::vector<std::string> fields;
    boost::algorithm::split(fields, entry, boost::algorithm::is_any_of(":"),
                            boost::algorithm::token_compress_off);
    // Entries with fewer than three fields are skipped, such as the empty one after the final ";".
    // The single entry here splits into the type, an empty extension list and the description, so
    // descMap maps "application/x-sirko_audio" to "Sirko sound capture plugin".
    if (fields.size() > 2) descMap[fields[0]] = fields[2];
  }
  nameParsed = true;
}

std::string getPluginName(const std::string& /*mimetype*/) { return kPluginName; }

std::string getPluginDescription(const std::string& mimetype) {
  initPluginMetadata();
  const auto found = descMap.find(mimetype);
  // Any type not in the table, including an empty string, gets kUnknownDescription.
  return found == descMap.end() ? kUnknownDescription : found->second;
}

bool pluginGuiEnabled() { return false; }

}  // namespace FB
