/*
 * Implements the inspect subcommand: it reads recordings as decode does, lets --from and --to cut
 * out a part of at most an hour, runs inspect_samples on that part and, unless only JSON is
 * wanted, draws it with its placements into a PNG. run_inspect first checks the option
 * combinations CLI11 cannot, throwing UsageError before any file is read; then each file is read,
 * cut, inspected, drawn and reported on its own. The index first, where the cut part begins in the
 * recording, is handed to inspect_samples and write_picture so that every time shown counts from
 * the start of the whole recording. The exit status accumulates as in decode: 2 for a file or
 * picture failure, at least 1 for a file where nothing decoded.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "demod/synth.h"
#include "plot/recording_picture.h"
#include "tools/commands.h"
#include "tools/inspection.h"
#include "tools/option_values.h"
#include "tools/recording_file.h"
#include "tools/report_format.h"
#include "tools/sample_file.h"

namespace sirko_tool {

namespace {

// Joined with kInspectFooter by a blank line as the subcommand's help footer.
const char kInspectDetails[] =
    "Draws a picture of each FILE (PNG, 1600 x 900): the waveform's level with\n"
    "the clipping level; the spectrogram of 1.2 to 3.6 kHz with a level scale\n"
    "in dBFS and the 16 tones at the speed found; over it every frame the\n"
    "receiver decodes, shaded, with its symbols' starts, the tone decided for\n"
    "each symbol, its speed, time and message. Where no frame decodes, the\n"
    "best placement the receiver tried and, in words, why it was rejected.\n"
    "\n"
    "FILE is read as 'decode' reads it (--unsigned likewise); - is the standard\n"
    "input. The picture goes to OUT.png, by default FILE's name with .png in\n"
    "place of its extension. Recordings are searched as 'decode' searches them;\n"
    "one longer than an hour needs --from and --to to choose at most an hour\n"
    "of it. Times are from the start of the recording.";

// These formats come from placement_line, no_frame_line, inspection_json_line and
// file_error_json_line in run_inspect, and from the "picture in" line written there.
const char kInspectFooter[] =
    "Prints one line per frame, as 'decode' does with the frame's speed:\n"
    "  FILE: frame at SECONDS s, speed SPEED: MESSAGE (serial ..., otp1 N, otp2 N)\n"
    "or, where none decodes, the best placement and why it was rejected:\n"
    "  FILE: no frame decoded; best placement at SECONDS s, speed SPEED: WHY\n"
    "then where the picture went:\n"
    "  FILE: picture in OUT.png\n"
    "With --json, exactly one line per file instead, and a picture only with -o:\n"
    "  {\"file\":...,\"peak_dbfs\":DB,\"clipped\":BOOL,\"noise_dbfs\":DB,\"frames\":[\n"
    "    {\"at\":SECONDS,\"speed\":SPEED,\"result\":RESULT,\"symbols\":[\n"
    "      {\"at\":SECONDS,\"tone\":0-15,\"margin_db\":DB},... 52 of them],\n"
    "     \"message\":...,\"serial\":...,\"otp1\":N,\"otp2\":N},...]}\n"
    "  {\"file\":...,\"error\":\"why it cannot be read\"}\n"
    "RESULT is \"decoded\", \"repaired\" (held only after a one-bit repair, not\n"
    "accepted), \"check failed\" or \"no placement\"; the message's fields come\n"
    "only with \"decoded\". A symbol's tone is the one the receiver decided on,\n"
    "its margin that tone's magnitude over the strongest other one (below 0\n"
    "where the code chose it over a stronger one, at most 60 either way).\n"
    "Levels are relative to full scale: peak, and the median 20-ms RMS outside\n"
    "the frames as the noise; null for silence or where frames fill it all.\n"
    "\n"
    "Exit status: 0 when every file held a frame, 1 when some file held none\n"
    "(its picture is still drawn), 2 for a usage error, a file that cannot be\n"
    "read or a picture that cannot be written.";

// One hour of samples at the fixed demod rate, the longest part chosen_part accepts; the size_t
// operand makes the product be computed in size_t.
constexpr std::size_t kMaxInspectSamples = 3600 * std::size_t{demod::kSampleRate};
// Range of --from and --to in seconds; the upper bound keeps seconds times the sample rate well
// within what llround and size_t hold.
constexpr RealRange kTimes{0, 1e9};

// A problem with one file, reported against its name.
class InspectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whole seconds are rounded up to whole minutes: 29,280,000 samples at 8000 per second are 3660 s,
// and (3660 + 59) / 60 gives 61 minutes, shown as "1 h 1 min".
std::string minutes_text(std::size_t samples) {
  const std::size_t minutes = (samples / demod::kSampleRate + 59) / 60;
  return minutes >= 60
             ? std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min"
             : std::to_string(minutes) + " min";
}

// %g writes a time as it would be typed, without trailing zeros: 12.5 gives "12.5" and 3 gives
// "3".
std::string option_seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// The part of the recording --from and --to choose: [first, last) samples.
std::pair<std::size_t, std::size_t> chosen_part(const InspectSettings& settings,
                                                std::size_t length) {
  // Rounds to the nearest sample: --from 1.5 at 8000 per second is sample 12000. Times are never
  // negative, since kTimes starts at 0.
  const auto sample_at = [](double seconds) {
    return static_cast<std::size_t>(std::llround(seconds * demod::kSampleRate));
  };
  const std::size_t first = settings.from_seconds ? sample_at(*settings.from_seconds) : 0;
  // A --to past the end is cut to the recording's length rather than refused.
  const std::size_t last =
      settings.to_seconds ? std::min(sample_at(*settings.to_seconds), length) : length;
  // A --from at or past the end is refused only for a recording with samples; for an empty one
  // first exceeds last and the min in the return makes the part empty.
  if (settings.from_seconds && first >= length && length > 0) {
    throw InspectError("--from " + option_seconds(*settings.from_seconds) +
                       " s is not before the end of the recording, at " +
                       seconds_text(static_cast<double>(length)) + " s");
  }
  // The refusal names the chosen part when either bound was given, else the whole recording: a
  // 90-minute file without bounds gives "the recording is 1 h 30 min long".
  const bool chosen = settings.from_seconds || settings.to_seconds;
  if (last > first && last - first > kMaxInspectSamples) {
    throw InspectError(
        (chosen ? "the part chosen is " + minutes_text(last - first) + " long"
                : "the recording is " + minutes_text(length) + " long") +
        "; inspect takes at most an hour at once: choose the part with --from and --to");
  }
  // min keeps first at most last, so the caller's iterator range is never reversed.
  return {std::min(first, last), last};
}

// A name given with -o is used as it stands; run_inspect allows it only with a single file.
std::string picture_path(const InspectSettings& settings, const std::string& file) {
  if (!settings.output.empty()) return settings.output;
  std::filesystem::path path(file);
  // "rec.wav" becomes "rec.png"; "x.png", whose replacement would equal the recording's own name,
  // becomes "x.png.png".
  path.replace_extension(".png");
  // Never over the recording itself.
  return path.string() == file ? file + ".png" : path.string();
}

// Converts a placement from samples to seconds for the plot. A placement known only from the scan
// has NaN speed and symbol length; it is then drawn at speed 1 and with frame_length_samples at
// that speed as its length.
plot::FrameMark frame_mark(const Placement& placement) {
  const double seconds = 1.0 / demod::kSampleRate;
  plot::FrameMark mark;
  mark.start_seconds = placement.start_sample * seconds;
  mark.speed = std::isfinite(placement.speed) ? placement.speed : 1.0;
  const double length = std::isfinite(placement.symbol_samples)
                            ? placement.symbol_samples * demod::kFrameSymbols
                            : static_cast<double>(demod::frame_length_samples(mark.speed));
  mark.end_seconds = mark.start_seconds + length * seconds;
  mark.decoded = placement.result == PlacementResult::decoded;
  for (const SymbolFinding& symbol : placement.symbols) {
    // The last field is true where the decided tone was at least as strong as every other, which
    // is what a margin of 0 or more means.
    mark.symbols.push_back({symbol.start_sample * seconds, symbol.tone, symbol.margin_db >= 0});
  }
  mark.caption = placement_caption(placement);
  return mark;
}

// A peak of 100 out of 128 gives "peak -2.1 dBFS"; without a peak level, meaning no sample away
// from silence, the recording is called silent.
std::string levels_text(const Levels& levels) {
  const auto db = [](double level) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", level);
    return std::string(text);
  };
  if (!levels.peak_dbfs) return "silent";
  return "peak " + db(*levels.peak_dbfs) + (levels.clipped ? " (clipped)" : "") + ", " +
         (levels.noise_dbfs ? "noise " + db(*levels.noise_dbfs) : "no noise outside the frames");
}

// samples is only the chosen part and first its index in the recording, so the summary and
// start_seconds place the picture in the recording's own time. picture.samples points into the
// caller's vector, which outlives draw_recording here.
void write_picture(const std::string& path, const std::string& file,
                   const std::vector<unsigned char>& samples, std::size_t first,
                   const Inspection& inspection) {
  plot::RecordingPicture picture;
  picture.title = file == "-" ? "standard input" : file;
  const double seconds = 1.0 / demod::kSampleRate;
  picture.summary = seconds_text(static_cast<double>(first)) + " to " +
                    seconds_text(static_cast<double>(first + samples.size())) + " s, " +
                    levels_text(inspection.levels);
  picture.samples = samples.data();
  picture.sample_count = samples.size();
  picture.sample_rate = demod::kSampleRate;
  picture.start_seconds = static_cast<double>(first) * seconds;
  for (const Placement& placement : inspection.placements) {
    picture.frames.push_back(frame_mark(placement));
  }
  if (samples.empty()) picture.notes.push_back("No samples.");
  // A placement that did not decode can only be the single one best_rejected chose, which
  // inspect_samples adds only when the scan found no frame.
  if (!inspection.decoded() && !inspection.placements.empty()) {
    const Placement& best = inspection.placements.front();
    picture.notes.push_back("No frame decoded. The best placement the receiver tried starts at " +
                            seconds_text(best.start_sample) + " s, speed " +
                            option_seconds(std::round(best.speed * 1e4) / 1e4) + ":");
    picture.notes.push_back(rejection_words(best) + ".");
  }
  // The picture's bytes go through write_sample_file, so a picture that cannot be written surfaces
  // as the FileError run_inspect catches.
  write_sample_file(path, plot::draw_recording(picture));
}

}  // namespace

CLI::App* add_inspect_command(CLI::App& tool, InspectSettings& settings) {
  CLI::App* inspect = tool.add_subcommand(
      "inspect", "draw a recording and what the receiver found in it, for finding out why");
  inspect->footer(std::string(kInspectDetails) + "\n\n" + kInspectFooter);
  inspect->add_option("FILE", settings.files, "recordings to inspect; - is the standard input")
      ->required();
  // Several FILEs with -o are not refused here; run_inspect refuses that combination.
  add_read_option(*inspect, "-o,--output", settings.output, read_file_name,
                  "where to write the picture (one FILE only)", "OUT.png");
  // --from and --to share one reader with range kTimes; run_inspect checks their order.
  const auto seconds = [](const std::string& text) { return read_real(text, kTimes); };
  add_read_option(*inspect, "--from", settings.from_seconds, seconds,
                  "inspect from this time on, in seconds", "S");
  add_read_option(*inspect, "--to", settings.to_seconds, seconds,
                  "inspect up to this time, in seconds", "S");
  inspect->add_flag("--json", settings.json, "print JSON instead, one line per file")
      ->disable_flag_override();
  inspect
      ->add_flag("--unsigned", settings.offset_binary,
                 "headerless files hold offset-binary samples (silence is 128)")
      ->disable_flag_override();
  return inspect;
}

int run_inspect(const InspectSettings& settings, std::ostream& out, std::ostream& err) {
  // These checks span several options, so they run once the line is parsed and before any file is
  // read, leaving no file half processed.
  if (!settings.output.empty() && settings.files.size() > 1) {
    throw UsageError("-o: one picture, but " + std::to_string(settings.files.size()) + " files");
  }
  if (settings.from_seconds && settings.to_seconds &&
      *settings.to_seconds <= *settings.from_seconds) {
    throw UsageError("--to: " + option_seconds(*settings.to_seconds) + " is not after --from " +
                     option_seconds(*settings.from_seconds));
  }
  // In text mode a picture is always drawn; with --json only when -o names it.
  const bool draw = !settings.json || !settings.output.empty();
  for (const std::string& file : settings.files) {
    // The standard input has no name to derive the picture's from, so drawing it needs -o.
    if (draw && file == "-" && settings.output.empty()) {
      throw UsageError("-o: the standard input has no name to give the picture; name it with -o");
    }
  }
  const HeaderlessSamples headerless =
      settings.offset_binary ? HeaderlessSamples::offset_binary : HeaderlessSamples::signed_stream;

  int status = kExitSuccess;
  for (const std::string& file : settings.files) {
    // Reports one file's failure on err and, with --json, as that file's JSON line, then sets
    // status 2; each use is followed by continue, so the file prints nothing more.
    const auto fail = [&](const std::string& why) {
      err << kToolName << ": " << why << '\n';
      if (settings.json) out << file_error_json_line(file, why) << '\n';
      status = kExitFailure;
    };
    std::vector<unsigned char> samples;
    std::size_t first = 0;
    try {
      samples = read_recording(file, headerless);
      // The whole recording is read, then replaced by the chosen part, and first remembers where
      // that part began.
      const auto [part_first, part_last] = chosen_part(settings, samples.size());
      first = part_first;
      // The part is built as a new vector before the assignment, so the iterators into the old
      // contents stay valid while they are read.
      samples =
          std::vector<unsigned char>(samples.begin() + static_cast<std::ptrdiff_t>(part_first),
                                     samples.begin() + static_cast<std::ptrdiff_t>(part_last));
    } catch (const FileError& error) {
      fail(error.what());
      continue;
    } catch (const InspectError& error) {
      // The chosen-part error carries no file name, so it is prefixed here with the file's name or
      // "standard input".
      fail((file == "-" ? std::string("standard input") : file) + ": " + error.what());
      continue;
    }

    // first makes the placements' sample positions count from the start of the recording, not of
    // the part.
    const Inspection inspection = inspect_samples(samples, first);
    std::string picture;
    if (draw) {
      picture = picture_path(settings, file);
      try {
        write_picture(picture, file, samples, first, inspection);
      } catch (const FileError& error) {
        fail(error.what());
        continue;
      }
    }
    // Reached only after the picture was written, so a file whose picture failed keeps status 2
    // and reports nothing else.
    if (!inspection.decoded()) status = std::max(status, kExitNoFrame);
    if (settings.json) {
      out << inspection_json_line(file, inspection) << '\n';
      continue;
    }
    // An empty part gets no placements at all, so only it gets a no-frame line; otherwise there is
    // one line per decoded frame, or for the single best rejection.
    if (samples.empty()) out << no_frame_line(file, true) << '\n';
    for (const Placement& placement : inspection.placements) {
      out << placement_line(file, placement) << '\n';
    }
    // picture is empty only when nothing was drawn, which happens only with --json, already
    // handled above.
    out << file << ": picture in " << picture << '\n';
  }
  return status;
}

}  // namespace sirko_tool
