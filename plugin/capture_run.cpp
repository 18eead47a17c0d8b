// The capture run: from "record" to its one outcome event.
#include <chrono>
#include <exception>
#include <portaudiocpp/Exception.hxx>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/bad_variant_cast.h"
#include "ScriptingCore/script_error.h"
#include "plugin/capture_runs.h"
#include "plugin/sirko_audioAPI.h"
#include "varnel/MessageParser.h"
#include "varnel/RecorderException.h"

namespace {

// Points in time are readings of the system clock, as the page's are.
using Clock = std::chrono::system_clock;

constexpr std::chrono::milliseconds kPollPeriod(100);
constexpr unsigned long kDefaultTimeout = 10;
constexpr unsigned long kShortestTimeout = 1;
constexpr unsigned long kLongestTimeout = 10;

const char kUnexpectedPrefix[] = "INTERNAL ERROR : Unhandled exception. ";
// For what carries no text of its own.
const char kUnknownFailure[] = "unknown error";

}  // namespace

// The run's claim on the recorder, the accumulator and the record. Given up
// just before the outcome is fired, so that a page handler that records
// again finds the pipeline free; in any case when the run ends.
class sirko_audioAPI::RunOwnership {
 public:
  explicit RunOwnership(std::atomic<bool>& in_progress) : in_progress_(in_progress) {}
  ~RunOwnership() { release(); }
  RunOwnership(const RunOwnership&) = delete;
  RunOwnership& operator=(const RunOwnership&) = delete;
  // Once only: by then the flag may already be the next run's.
  void release() {
    if (released_) return;
    released_ = true;
    in_progress_.store(false);
  }

 private:
  std::atomic<bool>& in_progress_;
  bool released_ = false;
};

void sirko_audioAPI::captureMessage_thread() {
  if (run_in_progress_.exchange(true)) {
    throw FB::script_error("A capture is already in progress");
  }
  // The thread's reference keeps this object, and so the pipeline it owns,
  // alive until the run has ended, whoever lets it go meanwhile.
  auto self = std::static_pointer_cast<sirko_audioAPI>(shared_from_this());
  sirko_plugin::CaptureRuns::started();
  try {
    std::thread([self]() mutable {
      try {
        self->captureMessage();
      } catch (...) {
        // An outcome event that could not be fired; nothing may end the
        // host's process from here.
      }
      self.reset();  // the object may go here, its stream closed by now
      sirko_plugin::CaptureRuns::ended();
    }).detach();
  } catch (const std::system_error& failure) {
    sirko_plugin::CaptureRuns::ended();
    run_in_progress_.store(false);
    throw FB::script_error(std::string("Unable to start a capture: ") + failure.what());
  }
}

unsigned long sirko_audioAPI::getParamTimeout() {
  try {
    FB::variant value;
    {
      sirko_audioPtr plugin = getPlugin();
      value = FB::variant(plugin->getParam("timeout"));
      releasePlugin(std::move(plugin));
    }
    unsigned long timeout = value.convert_cast<unsigned long>();
    if (timeout < kShortestTimeout) timeout = kShortestTimeout;
    if (timeout > kLongestTimeout) timeout = kLongestTimeout;
    return timeout;
  } catch (const FB::bad_variant_cast&) {
    return kDefaultTimeout;
  }
}

bool sirko_audioAPI::abandoned() const {
  return plugin_.expired() || (host_ && host_->isShutDown());
}

bool sirko_audioAPI::captureMessage() {
  RunOwnership ownership(run_in_progress_);
  try {
    const unsigned long timeout = getParamTimeout();
    // Fixed first: everything after this counts against the time-out.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout);
    // In this order: the accumulator is empty before the first callback.
    resetRecord();
    buffer_.clear();
    recorder_.start(buffer_);

    // Absolute ticks: a late wake-up does not shift the ones after it.
    Clock::time_point next_tick = Clock::now() + kPollPeriod;
    while (recorder_.isActive()) {
      std::this_thread::sleep_until(next_tick);
      if (abandoned()) {
        // Nobody is left to hear an outcome: let go of the microphone.
        recorder_.stop();
        buffer_.clear();
        return false;
      }
      if (Clock::now() > deadline) {
        recorder_.stop();
        buffer_.clear();
        ownership.release();
        fire_timeout();
        return false;
      }
      next_tick += kPollPeriod;
    }

    // The accumulator decoded a frame and ended the stream.
    recorder_.stop();
    storeRecord(varnel::MessageParser::parse(buffer_.raw_message()));
    ownership.release();
    fire_capturesuccess();
    return true;
  } catch (const varnel::BadRawMessage& failure) {
    ownership.release();
    fire_decodingerror(std::string(failure.what()));
  } catch (const varnel::RecorderException& failure) {
    ownership.release();
    fire_audioerror(std::string(failure.what()));
  } catch (const portaudio::PaException& failure) {
    ownership.release();
    fire_audioerror(std::string(failure.what()));
  } catch (const portaudio::PaCppException& failure) {
    ownership.release();
    fire_audioerror(std::string(failure.what()));
  } catch (const std::exception& failure) {
    ownership.release();
    fire_unexpected(kUnexpectedPrefix + std::string(failure.what()));
  } catch (...) {
    ownership.release();
    fire_unexpected(kUnexpectedPrefix + std::string(kUnknownFailure));
  }
  return false;
}
