/*
 * Adds the "listen" subcommand, whose options fill ListenSettings, and runs it through run_listen.
 * run_listen passes the timeout to the capture plug-in as text, then turns the capture's outcome
 * into one result line on `out` or a message on `err`, along with an exit status. A decoded frame
 * and a timeout both print on `out`, in JSON with --json. Microphone trouble, whether thrown by
 * PortAudio or reported by the plug-in, and a stream that ends early exit with kExitAudioError.
 * Any other outcome exits with kExitFailure.
 */
#include <portaudiocpp/Exception.hxx>
#include <string>

#include "tools/commands.h"
#include "tools/option_values.h"
#include "tools/plugin_capture.h"
#include "tools/report_format.h"

namespace sirko_tool {

namespace {

// The help footer shows this text ahead of kListenFooter, with a blank line between them.
const char kListenDetails[] =
    "Records the default microphone through the capture plug-in's own capture\n"
    "run, as a page's \"record\" does (8000 signed 8-bit samples per second,\n"
    "decoded every 2 seconds), until a frame decodes or the time is up. It\n"
    "says on standard error that it listens, and for how long.";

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
    "usage error or an internal error, 3 when there is no microphone or it\n"
    "cannot record so.";

// As the capture plug-in's "timeout" parameter.
constexpr unsigned kShortestTimeout = 1;
// Texts outside 1 to 10 fail read_whole, so "0" or "11" stops the parse with a "--timeout: ..."
// message before run_listen is reached.
constexpr unsigned kLongestTimeout = 10;

}  // namespace

CLI::App* add_listen_command(CLI::App& tool, ListenSettings& settings) {
  CLI::App* listen = tool.add_subcommand("listen", "wait for a frame on the default microphone");
  listen->footer(std::string(kListenDetails) + "\n\n" + kListenFooter);
  add_read_option(
      *listen, "--timeout", settings.timeout_seconds,
      [](const std::string& text) {
        // read_whole returns uint64_t, but the bound of 10 means the cast to unsigned keeps the
        // value.
        return static_cast<unsigned>(read_whole(text, kShortestTimeout, kLongestTimeout));
      },
      "how long to listen, 1 to 10 whole seconds (default 10)", "S");
  // disable_flag_override makes CLI11 refuse a value given with the flag, such as "--json=false".
  listen->add_flag("--json", settings.json, "print a JSON object instead")->disable_flag_override();
  return listen;
}

int run_listen(const ListenSettings& settings, std::ostream& out, std::ostream& err) {
  const unsigned timeout = settings.timeout_seconds;
  const bool json = settings.json;

  // The notice goes to `err`, so `out` holds only the result line, which keeps --json output a
  // single JSON object.
  err << kToolName << ": listening on the default microphone for " << timeout << " s\n";
  PluginCapture capture;
  try {
    // The page's parameter is text; the plug-in reads and bounds it itself.
    capture = capture_through_plugin(std::to_string(timeout));
  } catch (const portaudio::PaException& error) {
    err << kToolName << ": " << error.what() << '\n';
    // Either PortAudio exception type counts as a microphone failure rather than an internal one.
    return kExitAudioError;
  } catch (const portaudio::PaCppException& error) {
    err << kToolName << ": " << error.what() << '\n';
    return kExitAudioError;
  }

  switch (capture.outcome) {
    case CaptureOutcome::success:
      out << message_line(capture.message, json) << '\n';
      return kExitSuccess;
    case CaptureOutcome::timeout: {
      // The text uses the requested seconds, so --timeout 3 prints "no frame within 3 s".
      const std::string no_frame = "no frame within " + std::to_string(timeout) + " s";
      out << (json ? error_json(no_frame) : no_frame) << '\n';
      return kExitNoFrame;
    }
    case CaptureOutcome::audio_error:
      err << kToolName << ": " << capture.text << '\n';
      return kExitAudioError;
    case CaptureOutcome::decoding_error:
      // The stream ended with no raw message to parse; the parser's own
      // text names a C++ function, which says nothing to a listener.
      err << kToolName << ": the microphone's stream ended before a frame decoded\n";
      return kExitAudioError;
    case CaptureOutcome::unexpected:
      // This case, and any outcome the switch does not list, falls through to the shared report
      // below.
      break;
  }
  err << kToolName << ": " << capture.text << '\n';
  return kExitFailure;
}

}  // namespace sirko_tool
