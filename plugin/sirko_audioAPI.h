#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ScriptingCore/JSAPIAuto.h"
#include "ScriptingCore/variant.h"
#include "plugin/sirko_audio.h"
#include "varnel/AudioBuffer.h"
#include "varnel/AudioRecorder.h"
#include "varnel/Message.h"

// The object a page scripts: "record", the read-only properties "version",
// "message", "b64", "serial", "otp1", "otp2", and the five outcome events.
// It owns one instance's whole capture pipeline.
//
// Threads. Members and property reads run on the browser's main thread.
// A capture run (capture_run.cpp) runs on a detached thread of its own that
// holds a shared reference to this object until the run has ended, so the
// object outlives its runs; the audio callback writes the accumulator.
// Guards:
// - record_mutex_ guards the message record: the run resets and stores it,
//   the getters copy it.
// - the accumulator guards its own queue, window and raw message.
// - run_in_progress_ (atomic) lets one run at a time own the recorder, the
//   accumulator and the record; the run clears it just before it fires its
//   outcome, so a page handler may call "record" again at once.
// - the recorder is driven by the run's thread only.
class sirko_audioAPI : public FB::JSAPIAuto {
 public:
  sirko_audioAPI(const sirko_audioPtr& plugin, const FB::BrowserHostPtr& host);
  ~sirko_audioAPI() override;

  // The plug-in object, or script_error "The plugin is invalid".
  sirko_audioPtr getPlugin();

  // "record": starts one run on a thread of its own and returns at once.
  // While a run is in progress it starts none and throws script_error
  // "A capture is already in progress" (the page's exception).
  void captureMessage_thread();
  // The run's body; true when it ended with "oncapturesuccess".
  bool captureMessage();
  // The "timeout" parameter in seconds, 1 to 10; 10 when absent or no number.
  unsigned long getParamTimeout();

  std::string get_version();
  std::string message();
  std::string serialize();
  std::string serial();
  std::uint32_t otp1();
  std::uint32_t otp2();

  void fire_capturesuccess();
  void fire_timeout();
  void fire_audioerror(const FB::variant& text);
  void fire_decodingerror(const FB::variant& text);
  void fire_unexpected(const FB::variant& text);

 private:
  class RunOwnership;

  // True once the plug-in has gone or its host has shut down: nobody is
  // left to hear the outcome.
  bool abandoned() const;
  void resetRecord();
  void storeRecord(const varnel::Message& message);
  varnel::Message copyRecord() const;
  // Hands a plug-in reference to the main thread to drop there, should it
  // be the last one: the plug-in goes on the thread it lives on.
  void releasePlugin(sirko_audioPtr plugin) const;

  sirko_audioWeakPtr plugin_;
  FB::BrowserHostPtr host_;
  varnel::AudioBuffer buffer_;
  varnel::AudioRecorder recorder_;
  varnel::Message message_;
  mutable std::mutex record_mutex_;
  std::atomic<bool> run_in_progress_{false};
};

using sirko_audioAPIPtr = std::shared_ptr<sirko_audioAPI>;
