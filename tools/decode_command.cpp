/*
 * Implements the decode subcommand: add_decode_command binds the FILE list and the --json and
 * --unsigned flags to a DecodeSettings record, and run_decode later reads each file through
 * read_recording, scans its samples with RecordingScanner and prints frame lines or one JSON line
 * for it. Files are handled one at a time and independently, so one unreadable file does not stop
 * the rest. The exit status accumulates across files: a read failure sets 2, a file without frames
 * raises it to at least 1, and later files never lower it.
 */
#include <algorithm>

#include "tools/commands.h"
#include "tools/option_values.h"
#include "tools/recording_file.h"
#include "tools/report_format.h"
#include "tools/sample_file.h"
#include "varnel/RecordingScanner.h"

namespace sirko_tool {

namespace {

const char kDecodeDetails[] =
    "Finds the frames in each FILE: an audio file in any format libsndfile\n"
    "reads (WAV, FLAC, Ogg, ...), at any sample rate and with any number of\n"
    "channels, or else headerless 8-bit samples at 8000 per second. Audio is\n"
    "mixed to mono, resampled to 8000 per second and made 8-bit at the level\n"
    "recorded. A file counts as audio when it begins with its format's\n"
    "marker; MPEG audio without a tag and the other formats without a marker\n"
    "are known by their name (.mp3, ...).\n"
    "\n"
    "Headerless files hold signed samples (0 is silence), as the microphone\n"
    "stream delivers them and as 'sirko-audio encode' writes them; with\n"
    "--unsigned they hold offset-binary samples (128 is silence), as the\n"
    "capture library's raw sample files do and 'encode --unsigned' writes them.\n"
    "\n"
    "Recordings of any length are searched in overlapping windows of at most\n"
    "10 seconds; each distinct frame is reported once.";

// These formats are produced in run_decode by frame_line, no_frame_line, frames_json_line and
// file_error_json_line, so a change to the output means changing the text here too.
const char kDecodeFooter[] =
    "Prints one line per frame found:\n"
    "  FILE: frame at SECONDS s: MESSAGE (serial SERIAL, otp1 N, otp2 N)\n"
    "and for a file without one:\n"
    "  FILE: no frame found\n"
    "With --json, exactly one line per file instead:\n"
    "  {\"file\":...,\"frames\":[{\"at\":SECONDS,\"message\":\"20 hex digits\",\n"
    "    \"serial\":\"8 hex digits\",\"otp1\":N,\"otp2\":N},...]}\n"
    "  {\"file\":...,\"error\":\"why there is no frame, or why it cannot be read\"}\n"
    "\n"
    "Exit status: 0 when every file held a frame, 1 when some file held none,\n"
    "2 for a usage error or a file that cannot be read.";

}  // namespace

CLI::App* add_decode_command(CLI::App& tool, DecodeSettings& settings) {
  CLI::App* decode =
      tool.add_subcommand("decode", "find the frames in audio files or files of raw samples");
  // The details and the output formats are joined by a blank line into one help footer.
  decode->footer(std::string(kDecodeDetails) + "\n\n" + kDecodeFooter);
  // required() makes CLI11 refuse a decode without any FILE, so run_decode never gets an empty
  // list.
  decode->add_option("FILE", settings.files, "files to search; - is the standard input")
      ->required();
  // disable_flag_override makes CLI11 refuse a value given to the flag, such as --json=false, so
  // the flag can only switch the setting on.
  decode->add_flag("--json", settings.json, "print JSON instead, one line per file")
      ->disable_flag_override();
  decode
      ->add_flag("--unsigned", settings.offset_binary,
                 "headerless files hold offset-binary samples (silence is 128)")
      ->disable_flag_override();
  return decode;
}

int run_decode(const DecodeSettings& settings, std::ostream& out, std::ostream& err) {
  // Chosen once and used for every file; the choice only affects files read as headerless samples.
  const HeaderlessSamples headerless =
      settings.offset_binary ? HeaderlessSamples::offset_binary : HeaderlessSamples::signed_stream;
  int status = kExitSuccess;
  for (const std::string& file : settings.files) {
    std::vector<unsigned char> samples;
    try {
      samples = read_recording(file, headerless);
    } catch (const FileError& error) {
      err << kToolName << ": " << error.what() << '\n';
      if (settings.json) out << file_error_json_line(file, error.what()) << '\n';
      status = kExitFailure;
      continue;
    }
    // The whole recording is scanned with SecondChance::locate_frame as the locator and kEveryCore
    // as the third argument.
    const varnel::RecordingScan scan = varnel::RecordingScanner::scan(
        samples, varnel::SecondChance::locate_frame, varnel::RecordingScanner::kEveryCore);
    // max keeps a 2 already set by an earlier unreadable file.
    if (scan.frames.empty()) status = std::max(status, kExitNoFrame);
    if (settings.json) {
      // With --json a file without frames becomes an error line carrying scan.failure, the
      // scanner's own reason.
      out << (scan.frames.empty() ? file_error_json_line(file, scan.failure)
                                  : frames_json_line(file, scan.frames))
          << '\n';
    } else if (scan.frames.empty()) {
      // no_frame_line is told whether the file held no samples at all.
      out << no_frame_line(file, samples.empty()) << '\n';
    } else {
      // Each frame the scan returned gets its own line, in the scan's order.
      for (const FoundFrame& frame : scan.frames) out << frame_line(file, frame) << '\n';
    }
  }
  return status;
}

}  // namespace sirko_tool
