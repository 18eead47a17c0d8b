// Receiver sensitivity: frames lost per condition, through the live road
// (the capture window fed 2-second periods of signed samples, as recorded),
// through the recording scan of `sirko-audio decode`, and through
// DecodeBuffer alone on the same audio as offset binary; and how often noise
// alone yields a message through the live rules. Measures loss, not time,
// so it is a plain program printing tables.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demod/demod.h"
#include "demod/synth.h"
#include "plot/canvas.h"
#include "plot/line_chart.h"
#include "sound_scenes.h"
#include "varnel/CaptureWindow.h"
#include "varnel/RecordingScanner.h"
#include "varnel/SampleConversion.h"
#include "varnel/SecondChance.h"

namespace {

using sound_scenes::Echo;
using sound_scenes::Noise;
using sound_scenes::Playing;
using sound_scenes::Room;

constexpr double kPi = 3.14159265358979323846;
constexpr int kPeriod = 16000;               // 2 seconds, as the plug-in records
constexpr int kRecording = 3 * kPeriod;      // 6 seconds per frame
constexpr int kLoopRecording = 5 * kPeriod;  // 10 seconds: the longest loop and its lead

// Uniform in [0, 1) from the raw engine, the same on every standard library.
double uniform(std::mt19937& engine) { return engine() / 4294967296.0; }

struct Frame {
  demod::MessageBytes message;
  std::vector<unsigned char> signed_samples;  // as the stream delivers them
};

using FrameMaker = std::function<Frame(std::mt19937& engine)>;

struct Condition {
  std::string name;
  FrameMaker make;
  std::optional<double> snr_db = std::nullopt;  // single frames in noise, for the plot
};

// One frame at a random speed, lead and phase in a 6-second recording:
// the conditions the benchmark has always had.
FrameMaker single_frame(double amplitude, std::optional<double> snr_db, int offset) {
  return [=](std::mt19937& engine) {
    Frame frame;
    for (unsigned char& byte : frame.message) byte = static_cast<unsigned char>(engine() & 0xFF);
    demod::SynthOptions options;
    options.speed = 0.958 + 0.084 * uniform(engine);
    options.lead_seconds = 0.1 + 3.4 * uniform(engine);
    options.phase = 2.0 * kPi * uniform(engine);
    options.seed = engine();
    options.amplitude = amplitude;
    options.snr_db = snr_db;
    const double frame_seconds = demod::frame_length_samples(options.speed) / 8000.0;
    options.tail_seconds =
        std::max(0.0, kRecording / 8000.0 - options.lead_seconds - frame_seconds);
    frame.signed_samples = demod::synthesize_frame(frame.message, options);
    frame.signed_samples.resize(kRecording, 0);
    if (offset != 0) {
      for (unsigned char& sample : frame.signed_samples) {
        const int value = static_cast<signed char>(sample) + offset;
        sample = static_cast<unsigned char>(
            static_cast<signed char>(std::max(-128, std::min(127, value))));
      }
    }
    return frame;
  };
}

// A transmitter's sound in a room: random message, speed and phase; the
// caller's copies, gaps, echoes and noise.
Frame scene(std::mt19937& engine, Playing playing, Room room) {
  Frame frame;
  for (unsigned char& byte : frame.message) byte = static_cast<unsigned char>(engine() & 0xFF);
  playing.message = frame.message;
  playing.speed = 0.958 + 0.084 * uniform(engine);
  playing.phase = 2.0 * kPi * uniform(engine);
  room.noise_seed = engine();
  frame.signed_samples = sound_scenes::record(playing, room);
  return frame;
}

double sound_seconds(const Playing& playing, double speed) {
  return playing.copies * demod::frame_length_samples(speed) / 8000.0 +
         (playing.copies - 1) * playing.gap_seconds;
}

// 3 to 7 copies with no gap, starting anywhere in the frame.
FrameMaker loop(double snr_db) {
  return [=](std::mt19937& engine) {
    Playing playing;
    playing.copies = 3 + static_cast<int>(5 * uniform(engine));
    playing.from = uniform(engine);
    Room room;
    room.length_seconds = kLoopRecording / 8000.0;
    room.lead_seconds = 0.1 + 0.9 * uniform(engine);
    room.snr_db = snr_db;
    return scene(engine, playing, room);
  };
}

// Three copies from the frame's start, `gap` seconds apart.
FrameMaker repeats(double gap, double snr_db) {
  return [=](std::mt19937& engine) {
    Playing playing;
    playing.copies = 3;
    playing.gap_seconds = gap;
    Room room;
    room.length_seconds = kRecording / 8000.0;
    room.snr_db = snr_db;
    const double latest = room.length_seconds - sound_seconds(playing, 0.958) - 0.05;
    room.lead_seconds = 0.1 + (latest - 0.1) * uniform(engine);
    return scene(engine, playing, room);
  };
}

FrameMaker echoes(std::vector<Echo> echoes, double snr_db) {
  return [=](std::mt19937& engine) {
    Playing playing;
    Room room;
    room.length_seconds = kRecording / 8000.0;
    room.echoes = echoes;
    room.snr_db = snr_db;
    double longest = 0.0;
    for (const Echo& echo : echoes) longest = std::max(longest, echo.delay_seconds);
    const double latest = room.length_seconds - sound_seconds(playing, 0.958) - longest - 0.05;
    room.lead_seconds = 0.1 + (latest - 0.1) * uniform(engine);
    return scene(engine, playing, room);
  };
}

std::string decibels(double db) {
  char text[16];
  std::snprintf(text, sizeof text, "%+d dB", static_cast<int>(db));
  return text;
}

std::vector<Condition> conditions() {
  std::vector<Condition> list;
  for (int snr = 3; snr >= -14; --snr) {
    list.push_back({"snr " + decibels(snr),
                    single_frame(sound_scenes::noisy_amplitude(snr), static_cast<double>(snr), 0),
                    static_cast<double>(snr)});
  }
  for (int amplitude : {1, 2, 3, 6, 20, 60}) {
    list.push_back({"amplitude " + std::to_string(amplitude) + "/127",
                    single_frame(amplitude, std::nullopt, 0)});
  }
  // +20 dB over full scale: every tone a clipped square wave.
  list.push_back({"clipped (+20 dB)", single_frame(1270.0, std::nullopt, 0)});
  list.push_back({"amplitude 3, offset +16", single_frame(3.0, std::nullopt, 16)});
  list.push_back({"amplitude 3, offset -16", single_frame(3.0, std::nullopt, -16)});
  list.push_back({"amplitude 20, offset +16", single_frame(20.0, std::nullopt, 16)});

  // -14 dB: below the level where one copy decodes; the copies together can.
  for (double snr : {6.0, 0.0, -6.0, -8.0, -10.0, -12.0, -14.0}) {
    list.push_back({"loop " + decibels(snr), loop(snr)});
  }
  for (double snr : {6.0, -8.0}) {
    for (int gap_ms : {0, 20, 50, 100}) {
      list.push_back({"repeats gap " + std::to_string(gap_ms) + " ms " + decibels(snr),
                      repeats(gap_ms / 1000.0, snr)});
    }
  }
  // Echoes in noise at +6 dB, as a small room with a device a little way off.
  for (int percent : {50, 80, 95}) {
    for (double delay : {0.3, 0.7, 1.0, 1.04, 1.3}) {
      char name[48];
      std::snprintf(name, sizeof name, "echo %d%% %.2f s", percent, delay);
      list.push_back({name, echoes({{delay, percent / 100.0}}, 6.0)});
    }
  }
  // A small hard room: each wall sends back a little less, later.
  list.push_back({"echo train", echoes({{0.12, 0.5}, {0.33, 0.4}, {0.70, 0.3}}, 6.0)});
  return list;
}

enum class Outcome { decoded, lost, wrong };

Outcome outcome_of(const RawMessage_t& message, const Frame& frame) {
  return message == RawMessage_t(frame.message.begin(), frame.message.end()) ? Outcome::decoded
                                                                             : Outcome::wrong;
}

Outcome live_road(const Frame& frame, const varnel::WindowDecoder& decoder) {
  varnel::CaptureWindow window(varnel::CaptureWindow::kDefaultCapacity, decoder);
  for (std::size_t start = 0; start + kPeriod <= frame.signed_samples.size(); start += kPeriod) {
    if (window.feed(frame.signed_samples.data() + start, kPeriod)) {
      return outcome_of(window.raw_message(), frame);
    }
  }
  return Outcome::lost;
}

// Decoded when the message is among the frames found; wrong when any other
// message is.
Outcome decode_road(const Frame& frame, const varnel::WindowDecoder& decoder) {
  const varnel::RecordingScan scan = varnel::RecordingScanner::scan(
      varnel::SampleConversion::signed_to_offset_binary(frame.signed_samples), decoder);
  Outcome outcome = Outcome::lost;
  for (const varnel::FoundFrame& found : scan.frames) {
    if (outcome_of(found.message, frame) == Outcome::wrong) return Outcome::wrong;
    outcome = Outcome::decoded;
  }
  return outcome;
}

Outcome decode_buffer(const Frame& frame) {
  const std::vector<unsigned char> samples =
      varnel::SampleConversion::signed_to_offset_binary(frame.signed_samples);
  demod::MessageBytes message{};
  const int code =
      DecodeBuffer(samples.data(), static_cast<int>(samples.size()), message.data(), 1);
  if (code != DEMOD_OK) return Outcome::lost;
  return message == frame.message ? Outcome::decoded : Outcome::wrong;
}

struct Row {
  std::string condition;
  std::optional<double> snr_db;
  int frames = 0;
  int lost[3] = {};   // live, decode, DecodeBuffer
  int wrong[3] = {};  // decoded to another message (counted as lost too)
};

// --- Noise alone ------------------------------------------------------------

// One-sided 95 % upper bound of a Poisson rate seen `count` times in
// `trials` (Wilson and Hilferty's approximation; 3 / trials for none).
double upper_bound(long count, long trials) {
  if (trials == 0) return 1.0;
  if (count == 0) return 3.0 / static_cast<double>(trials);
  const double k = static_cast<double>(count) + 1.0;
  const double z = 1.6449;
  return k * std::pow(1.0 - 1.0 / (9.0 * k) + z / (3.0 * std::sqrt(k)), 3.0) /
         static_cast<double>(trials);
}

using Candidate = varnel::SecondChance::Report::Candidate;
constexpr int kCandidates = 3;
// The candidates that can give a message alone, and so need the test.
constexpr Candidate kLoneCandidates[] = {Candidate::first_attempt, Candidate::lone_placement};

struct NoiseTally {
  long attempts = 0;
  long wrong = 0;            // a message came out of the live rules
  long with_lone_check = 0;  // attempts where a lone decode's check held
  long lone_checks = 0;      // such decodes
  long turned_down = 0;      // of those, refused by the confidence test
  // Decodes weighed, check aside, and those the test lets through; by the
  // kind of candidate.
  long judged[kCandidates] = {};
  long trusted[kCandidates] = {};

  void add(const NoiseTally& other) {
    attempts += other.attempts;
    wrong += other.wrong;
    with_lone_check += other.with_lone_check;
    lone_checks += other.lone_checks;
    turned_down += other.turned_down;
    for (int c = 0; c < kCandidates; ++c) {
      judged[c] += other.judged[c];
      trusted[c] += other.trusted[c];
    }
  }

  // The test's pass rate's bound: the worst of the lone candidates.
  double through() const {
    double worst = 0.0;
    for (Candidate candidate : kLoneCandidates) {
      const int c = static_cast<int>(candidate);
      worst = std::max(worst, upper_bound(trusted[c], judged[c]));
    }
    return worst;
  }
};

// 10-second windows of noise, window(index) for index 0, 1, ..., each fed
// whole to a fresh capture window: one attempt of the live rules at the
// window's full size, as every attempt is once a capture has listened 10
// seconds. With `dump`, every candidate weighed is also written there, one
// line each (kind of candidate, check held, its evidence).
using NoiseWindow = std::function<std::vector<unsigned char>(long index)>;

NoiseTally noise_attempts(const NoiseWindow& window_at, long attempts, int threads,
                          std::string* dump) {
  // No lock: worker t writes only tallies[t] and dumps[t], read once all
  // have joined; window_at is called from every worker and must be const.
  std::vector<NoiseTally> tallies(static_cast<std::size_t>(threads));
  std::vector<std::string> dumps(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      NoiseTally& tally = tallies[static_cast<std::size_t>(t)];
      for (long index = t; index < attempts; index += threads) {
        const std::vector<unsigned char> window = window_at(index);
        varnel::SecondChance::Report report;
        varnel::CaptureWindow capture(varnel::CaptureWindow::kDefaultCapacity,
                                      [&report](const std::vector<unsigned char>& samples) {
                                        report = varnel::SecondChance::examine(samples, true);
                                        if (!report.frame) throw varnel::InvalidFrame("no frame");
                                        return *report.frame;
                                      });
        ++tally.attempts;
        if (capture.feed(window.data(), window.size())) ++tally.wrong;
        tally.with_lone_check += report.lone_checks_held > 0;
        tally.lone_checks += report.lone_checks_held;
        tally.turned_down += report.lone_turned_down;
        for (const auto& judged : report.judged) {
          const int c = static_cast<int>(judged.candidate);
          ++tally.judged[c];
          tally.trusted[c] += varnel::SecondChance::trusted(judged.evidence);
          if (dump) {
            char line[160];
            const frame_evidence& band = judged.evidence.band;
            const frame_evidence& table = judged.evidence.table;
            std::snprintf(line, sizeof line, "%d %d %.3f %.3f %.3f %.3f %.3f %.3f\n", c,
                          judged.held ? 1 : 0, band.margin, band.envelope, band.contrast,
                          table.margin, table.envelope, table.contrast);
            dumps[static_cast<std::size_t>(t)] += line;
          }
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  NoiseTally total;
  for (const NoiseTally& tally : tallies) total.add(tally);
  if (dump) {
    for (const std::string& part : dumps) *dump += part;
  }
  return total;
}

NoiseWindow synthetic_noise(Noise noise, uint32_t seed) {
  return [noise, seed](long index) {
    return sound_scenes::noise_recording(
        noise, varnel::CaptureWindow::kDefaultCapacity,
        seed * 2654435761u + static_cast<uint32_t>(index) * 40503u + static_cast<uint32_t>(noise));
  };
}

// Windows of a recording of noise (headerless signed samples at 8000 per
// second, such as noise through a codec), each from a start drawn from the
// seed and the index.
NoiseWindow recorded_noise(std::shared_ptr<const std::vector<unsigned char>> samples,
                           uint32_t seed) {
  return [samples, seed](long index) {
    const std::size_t length = varnel::CaptureWindow::kDefaultCapacity;
    if (samples->size() <= length) return *samples;
    std::mt19937 engine(seed * 2654435761u + static_cast<uint32_t>(index) * 40503u);
    const std::size_t start = engine() % (samples->size() - length);
    const auto first = samples->begin() + static_cast<std::ptrdiff_t>(start);
    return std::vector<unsigned char>(first, first + static_cast<std::ptrdiff_t>(length));
  };
}

void print_noise_row(const std::string& name, const NoiseTally& tally) {
  const double before = upper_bound(tally.with_lone_check, tally.attempts);
  std::printf("%-24s %9ld %6ld %10ld %8ld", name.c_str(), tally.attempts, tally.wrong,
              tally.lone_checks, tally.turned_down);
  for (Candidate candidate : kLoneCandidates) {
    const int c = static_cast<int>(candidate);
    std::printf(" %9ld/%-8ld", tally.trusted[c], tally.judged[c]);
  }
  std::printf(" %9.2g %9.2g %9.2g\n", before, tally.through(), before * tally.through());
  std::fflush(stdout);
}

struct NoiseSource {
  std::string name;
  NoiseWindow window;
};

int run_noise(long attempts, int threads, uint32_t seed, const std::vector<std::string>& files,
              bool files_only, const std::string& dump_path) {
  std::vector<NoiseSource> sources;
  for (Noise noise : sound_scenes::every_noise()) {
    if (files_only && !files.empty()) break;
    sources.push_back({sound_scenes::noise_name(noise), synthetic_noise(noise, seed)});
  }
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    auto samples = std::make_shared<const std::vector<unsigned char>>(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if ((!in.good() && !in.eof()) || samples->empty()) {
      std::cerr << "cannot read " << path << " (or it is empty)\n";
      return 2;
    }
    const std::size_t slash = path.find_last_of('/');
    sources.push_back({path.substr(slash == std::string::npos ? 0 : slash + 1),
                       recorded_noise(samples, seed)});
  }
  std::printf(
      "Noise alone: 10-second windows through the live rules, %ld attempts shared among the\n"
      "kinds of noise. 'lone held': decodes whose check held where one alone could give a\n"
      "message (the messages before the confidence test); 'refused': of those, turned down\n"
      "by it. Then, per kind of lone candidate, the decodes the test lets through of those\n"
      "weighed (every candidate decoded, its check aside). Bounds are one-sided 95 %% upper\n"
      "bounds: messages before the test per attempt, the worst kind's rate through the test,\n"
      "and their product, the rate of wrong messages per attempt.\n",
      attempts);
  std::printf("%-24s %9s %6s %10s %8s %18s %18s %9s %9s %9s\n", "noise", "attempts", "wrong",
              "lone held", "refused", "first attempt", "first placements", "before", "through",
              "rate");
  std::string dump;
  NoiseTally total;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const long share = attempts / static_cast<long>(sources.size()) +
                       (static_cast<long>(k) < attempts % static_cast<long>(sources.size()));
    std::string part;
    const NoiseTally tally =
        noise_attempts(sources[k].window, share, threads, dump_path.empty() ? nullptr : &part);
    print_noise_row(sources[k].name, tally);
    total.add(tally);
    std::istringstream lines(part);
    for (std::string line; std::getline(lines, line);) {
      dump += std::to_string(k) + ' ' + line + '\n';
    }
  }
  print_noise_row("all", total);
  const int later = static_cast<int>(Candidate::placement);
  std::printf("later placements (a message only with a copy): %ld of %ld weighed trusted\n",
              total.trusted[later], total.judged[later]);
  if (!dump_path.empty()) {
    std::ofstream out(dump_path);
    out << dump;
    if (!out) {
      std::cerr << "cannot write " << dump_path << '\n';
      return 2;
    }
  }
  return 0;
}

// Frames lost against SNR, on a log axis: the rows with noise, as measured.
bool write_plot(const std::string& path, const std::vector<Row>& rows, int frames) {
  plot::LineChart chart;
  chart.title = "Frames lost of " + std::to_string(frames) + " per SNR";
  chart.x_label = "SNR per sample (dB)";
  chart.y_label = "frames lost";
  chart.log_y = true;
  chart.series = {{"live (capture window)", {}}, {"decode", {}}, {"DecodeBuffer", {}}};
  for (const Row& row : rows) {
    if (!row.snr_db) continue;
    for (int road = 0; road < 3; ++road) {
      chart.series[static_cast<std::size_t>(road)].points.push_back(
          {*row.snr_db, static_cast<double>(row.lost[road])});
    }
  }
  std::vector<unsigned char> png;
  try {
    png = plot::draw_line_chart(chart);
  } catch (const plot::PlotError& error) {
    std::cerr << error.what() << '\n';
    return false;
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Frames lost per condition: live road, decode's scan and DecodeBuffer; "
      "messages from noise alone"};
  int frames = 200;
  uint32_t seed = 1;
  std::string csv_path;
  std::string plot_path;
  std::string only;
  bool first_attempt_only = false;
  long noise = 0;
  int threads = 2;
  std::vector<std::string> noise_files;
  std::string judged_path;
  bool files_only = false;
  app.add_option("-n,--frames", frames, "Frames per condition")->check(CLI::Range(1, 100000));
  app.add_option("--seed", seed, "Seed of the frames' parameters and noise");
  app.add_option("--csv", csv_path, "Also write the table to this CSV file");
  app.add_option("--plot", plot_path,
                 "Also draw frames lost against SNR, one point per noisy condition, as a PNG");
  app.add_option("--only", only, "Only conditions whose name contains this text");
  app.add_flag("--first-attempt-only", first_attempt_only,
               "Live road and decode without the second chance, as before it");
  app.add_option("--noise", noise, "Instead, this many attempts on noise alone (10-second windows)")
      ->check(CLI::Range(1L, 100000000L));
  app.add_option("--threads", threads, "Threads for --noise")->check(CLI::Range(1, 64));
  app.add_option("--noise-files", noise_files,
                 "With --noise, also windows of these recordings of noise (headerless signed "
                 "samples at 8000 per second, such as noise through a codec), one kind each");
  app.add_flag("--files-only", files_only, "With --noise-files, only the recordings");
  app.add_option("--judged", judged_path,
                 "With --noise, write every candidate weighed to this file: kind of noise, kind "
                 "of candidate, check held, evidence");
  CLI11_PARSE(app, argc, argv);

  if (noise > 0) return run_noise(noise, threads, seed, noise_files, files_only, judged_path);

  const varnel::WindowDecoder decoder =
      first_attempt_only ? varnel::WindowDecoder(varnel::AudioDecoder::locate_frame)
                         : varnel::WindowDecoder(varnel::SecondChance::locate_frame);
  std::vector<Row> rows;
  std::printf("%-26s %7s %10s %12s %13s %11s %13s %13s\n", "condition", "frames", "live lost",
              "decode lost", "DecodeBuffer", "live wrong", "decode wrong", "Buffer wrong");
  for (const Condition& condition : conditions()) {
    if (!only.empty() && condition.name.find(only) == std::string::npos) continue;
    Row row{condition.name, condition.snr_db, frames};
    for (int index = 0; index < frames; ++index) {
      // Message, speed, lead, phase and noise depend only on the seed and the
      // index, so conditions of one kind see the same frames.
      std::mt19937 engine(seed * 1000003u + static_cast<uint32_t>(index));
      const Frame frame = condition.make(engine);
      const Outcome outcomes[3] = {live_road(frame, decoder), decode_road(frame, decoder),
                                   decode_buffer(frame)};
      for (int road = 0; road < 3; ++road) {
        row.lost[road] += outcomes[road] != Outcome::decoded;
        row.wrong[road] += outcomes[road] == Outcome::wrong;
      }
    }
    std::printf("%-26s %7d %10d %12d %13d %11d %13d %13d\n", row.condition.c_str(), row.frames,
                row.lost[0], row.lost[1], row.lost[2], row.wrong[0], row.wrong[1], row.wrong[2]);
    std::fflush(stdout);
    rows.push_back(row);
  }

  if (!csv_path.empty()) {
    std::ofstream csv(csv_path);
    csv << "condition,frames,live_lost,decode_lost,decodebuffer_lost,live_wrong,decode_wrong,"
           "decodebuffer_wrong\n";
    for (const Row& row : rows) {
      csv << '"' << row.condition << "\"," << row.frames << ',' << row.lost[0] << ',' << row.lost[1]
          << ',' << row.lost[2] << ',' << row.wrong[0] << ',' << row.wrong[1] << ',' << row.wrong[2]
          << '\n';
    }
    if (!csv) {
      std::cerr << "cannot write " << csv_path << '\n';
      return 2;
    }
  }
  if (!plot_path.empty() && !write_plot(plot_path, rows, frames)) {
    std::cerr << "cannot write " << plot_path << '\n';
    return 2;
  }
  return 0;
}
