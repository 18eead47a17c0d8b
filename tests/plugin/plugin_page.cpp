/*
 * Makes a plug-in as a browser would and notes every outcome event it fires. The constructor
 * shares or creates the main-thread loop and builds the test host on it. It takes the given
 * plug-in or asks the factory for one, then registers one page function per outcome event that
 * appends to outcomes before calling on_outcome. waitForOutcomes and pumpFor both drive that loop
 * while advancing the page window's timers.
 */
#include "plugin_page.h"

#include <thread>

#include "ScriptingCore/JSObject.h"
#include "plugin/PluginFactory.h"
#include "varnel/AudioSystem.h"

namespace plugin_test {

const std::vector<std::string> kOutcomeEvents = {"oncapturesuccess", "ontimeout", "onaudioerror",
                                                 "ondecodingerror", "onunexpected"};

PluginPage::PluginPage(const FB::VariantMap& params,
                       std::shared_ptr<FB::testing::MainThreadLoop> shared_loop,
                       std::shared_ptr<sirko_audio> made)
    : loop(shared_loop ? std::move(shared_loop)
                       : std::make_shared<FB::testing::MainThreadLoop>()),
      host(FB::testing::TestBrowserHost::create(loop)) {
  plugin = made ? std::move(made)
                : std::static_pointer_cast<sirko_audio>(
                      getFactoryInstance()->createPlugin("application/x-sirko_audio"));
  plugin->SetHost(host);
  plugin->setParams(params);
  plugin->setReady();
  api = std::static_pointer_cast<sirko_audioAPI>(plugin->getRootJSAPI());
  for (const std::string& event : kOutcomeEvents) {
    api->registerEventMethod(
        event, FB::testing::ScriptObject::makeFunction(host, [this, event](const FB::VariantList& arguments) {
          outcomes.push_back(Outcome{event, arguments, Clock::now()});
          if (on_outcome) on_outcome(outcomes.back());
          return FB::variant();
        }));
  }
}

PluginPage::~PluginPage() {
  destroyPlugin();
  host->shutdown();
}

void PluginPage::destroyPlugin() {
  api.reset();
  plugin.reset();
}

bool PluginPage::waitForOutcomes(std::size_t count, std::chrono::milliseconds limit,
                                 const std::function<void()>& each) {
  return loop->runUntil(
      [&] {
        if (each) each();
        // The window may be absent; advancing it by zero lets the page timers that are already due
        // run.
        if (host->window()) host->window()->advanceTime(0);
        return outcomes.size() >= count;
      },
      limit);
}

void PluginPage::pumpFor(std::chrono::milliseconds time) {
  loop->runUntil(
      [&] {
        if (host->window()) host->window()->advanceTime(0);
        // Never reports done, so the loop runs for the whole time given.
        return false;
      },
      time);
}

AudioLibrary::AudioLibrary() {
  // Keeps the audio libraries' probing off the test's output; the plug-in
  // itself leaves these handlers alone.
  varnel::quiet_audio_diagnostics();
  getFactoryInstance()->globalPluginInitialize();
}

AudioLibrary::~AudioLibrary() { getFactoryInstance()->globalPluginDeinitialize(); }

}  // namespace plugin_test
