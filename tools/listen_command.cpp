#include <chrono>
#include <optional>
#include <portaudiocpp/Exception.hxx>
#include <string>
#include <thread>

#include "tools/commands.h"
#include "tools/option_values.h"
#include "tools/report_format.h"
#include "varnel/AudioBuffer.h"
#include "varnel/AudioRecorder.h"
#include "varnel/AudioSystem.h"

namespace sirko_tool {

namespace {

const char kListenDetails[] =
    "Records the default microphone as the capture plug-in does (8000 signed\n"
    "8-bit samples per second, decoded every 2 seconds) until a frame decodes\n"
    "or the time is up. It says on standard error that it listens, and for\n"
    "how long.";

const char kListenFooter[] =
    "Prints the frame's message:\n"
    "  MESSAGE (serial SERIAL, otp1 N, otp2 N)\n"
    "or, when the time is up:\n"
    "  no frame within SECONDS s\n"
    "With --json, a JSON object instead:\n"
    "  {\"message\":\"20 hex digits\",\"serial\":\"8 hex digits\",\"otp1\":N,\"otp2\":N}\n"
    "  {\"error\":\"no frame within SECONDS s\"}\n"
    "\n"
    "Exit status: 0 when a frame decoded, 1 when none did in time, 2 for a\n"
    "usage error, 3 when there is no microphone or it cannot record so.";

// As the capture plug-in's "timeout" parameter.
constexpr unsigned kShortestTimeout = 1;
constexpr unsigned kLongestTimeout = 10;

// The plug-in's recorder: a 1-second period at first, then 2-second ones.
constexpr double kSampleRate = 8000;
constexpr double kFirstPeriodSeconds = 1.0;
constexpr double kPeriodSeconds = 2.0;
// The accumulator's window, 10 s: what each decode attempt is handed (the
// demodulator itself would take far more, up to 2^24 samples a call).
constexpr int kBufferCapacity = 80000;
constexpr std::chrono::milliseconds kPollPeriod(100);

// The capture run's loop: the deadline is fixed first, the recorder polled
// on a 100 ms grid that a late wake-up does not shift, and stopped whichever
// way it ends. Empty on time-out; otherwise the accumulator's raw message,
// itself empty should the stream end without a frame.
std::optional<RawMessage_t> capture(varnel::AudioRecorder& recorder, varnel::AudioBuffer& buffer,
                                    unsigned timeout_seconds) {
  // The steady clock, unlike the wall clock, does not jump when the time is set.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  buffer.clear();
  recorder.start(buffer);
  Clock::time_point next_tick = Clock::now() + kPollPeriod;
  while (recorder.isActive()) {
    std::this_thread::sleep_until(next_tick);
    if (Clock::now() > deadline) {
      recorder.stop();
      buffer.clear();
      return std::nullopt;
    }
    next_tick += kPollPeriod;
  }
  recorder.stop();
  return buffer.raw_message();
}

}  // namespace

CLI::App* add_listen_command(CLI::App& tool, ListenSettings& settings) {
  CLI::App* listen = tool.add_subcommand("listen", "wait for a frame on the default microphone");
  listen->footer(std::string(kListenDetails) + "\n\n" + kListenFooter);
  add_read_option(
      *listen, "--timeout", settings.timeout_seconds,
      [](const std::string& text) {
        return static_cast<unsigned>(read_whole(text, kShortestTimeout, kLongestTimeout));
      },
      "how long to listen, 1 to 10 whole seconds (default 10)", "S");
  listen->add_flag("--json", settings.json, "print a JSON object instead")->disable_flag_override();
  return listen;
}

int run_listen(const ListenSettings& settings, std::ostream& out, std::ostream& err) {
  const unsigned timeout = settings.timeout_seconds;
  const bool json = settings.json;

  err << kToolName << ": listening on the default microphone for " << timeout << " s\n";
  std::optional<RawMessage_t> message;
  try {
    const varnel::AudioSystemSession audio_system;
    // Declared after the session, so that its stream is closed before
    // PortAudio is terminated, whatever is thrown.
    varnel::AudioBuffer buffer(kBufferCapacity);
    varnel::AudioRecorder recorder(kFirstPeriodSeconds, kSampleRate);
    recorder.setPeriod(kPeriodSeconds);
    message = capture(recorder, buffer, timeout);
  } catch (const varnel::RecorderException& error) {
    err << kToolName << ": " << error.what() << '\n';
    return kExitAudioError;
  } catch (const portaudio::PaException& error) {
    err << kToolName << ": " << error.what() << '\n';
    return kExitAudioError;
  } catch (const portaudio::PaCppException& error) {
    err << kToolName << ": " << error.what() << '\n';
    return kExitAudioError;
  }

  if (!message) {
    const std::string no_frame = "no frame within " + std::to_string(timeout) + " s";
    out << (json ? error_json(no_frame) : no_frame) << '\n';
    return kExitNoFrame;
  }
  if (message->empty()) {
    err << kToolName << ": the microphone's stream ended before a frame decoded\n";
    return kExitAudioError;
  }
  out << message_line(*message, json) << '\n';
  return kExitSuccess;
}

}  // namespace sirko_tool
