#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScriptingCore/variant.h"
#include "plugin/sirko_audio.h"
#include "plugin/sirko_audioAPI.h"
#include "test_browser_host.h"

namespace plugin_test {

using Clock = std::chrono::system_clock;

// One outcome event as the page's handler saw it.
struct Outcome {
  std::string event;
  FB::VariantList arguments;
  Clock::time_point heard;
};

// The five outcome events of a run.
extern const std::vector<std::string> kOutcomeEvents;

// An embedding page over the test host: a plug-in made as the browser makes
// one (factory, host, parameters, ready), its scripting object, and a page
// function registered for each outcome event that notes what it heard. The
// test's thread is the page's main thread; pump() plays the browser's queue
// and page timers.
class PluginPage {
 public:
  // `made` stands in for the factory's plug-in when given.
  explicit PluginPage(const FB::VariantMap& params = {},
                      std::shared_ptr<FB::testing::MainThreadLoop> loop = nullptr,
                      std::shared_ptr<sirko_audio> made = nullptr);
  // The plug-in goes first, then the host, as the browser ends an instance.
  ~PluginPage();

  // "record" as the page calls it.
  void record() { api->Invoke("record", FB::VariantList()); }
  // Runs queued calls and due page timers until `count` outcomes were
  // heard, or the limit passed; true when they were. `each` runs between
  // rounds (a page reading properties meanwhile, say).
  bool waitForOutcomes(std::size_t count, std::chrono::milliseconds limit,
                       const std::function<void()>& each = nullptr);
  // Plays the queue and page timers for a while, hearing what comes.
  void pumpFor(std::chrono::milliseconds time);
  // Calls `on_outcome` from the handler, after noting the outcome.
  std::function<void(const Outcome&)> on_outcome;

  std::string property(const std::string& name) {
    return api->GetProperty(name).convert_cast<std::string>();
  }

  // Drops the test's references to the plug-in and its scripting object,
  // as a browser destroying the instance does.
  void destroyPlugin();

  std::shared_ptr<FB::testing::MainThreadLoop> loop;
  FB::testing::TestBrowserHostPtr host;
  std::shared_ptr<sirko_audio> plugin;
  std::shared_ptr<sirko_audioAPI> api;
  std::vector<Outcome> outcomes;
};

// PortAudio's system for a test, through the plug-in factory's global
// start and end. Make the test microphone first; the end waits for runs.
class AudioLibrary {
 public:
  AudioLibrary();
  ~AudioLibrary();
  AudioLibrary(const AudioLibrary&) = delete;
  AudioLibrary& operator=(const AudioLibrary&) = delete;
};

}  // namespace plugin_test
