// Receiver sensitivity: frames lost per condition, through the accumulator's
// live path (2-second periods of signed samples, as recorded) and through
// DecodeBuffer on the same audio as offset binary. Measures loss, not time,
// so it is a plain program printing a table.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "demod/demod.h"
#include "demod/synth.h"
#include "plot/canvas.h"
#include "plot/line_chart.h"
#include "varnel/AudioBuffer.h"
#include "varnel/SampleConversion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPeriod = 16000;                   // 2 seconds, as the plug-in records
constexpr int kRecording = 3 * kPeriod;          // 6 seconds per frame
// Noisy frames: signal plus noise at about -12 dBFS RMS, loud enough to use
// the 8 bits and quiet enough that the noise is rarely clipped.
constexpr double kNoisyRms = 32.0;

struct Condition {
  std::string name;
  double amplitude;              // of the tones, in sample units
  std::optional<double> snr_db;  // per-sample, white Gaussian noise
  int offset;                    // added to every signed sample
};

std::vector<Condition> conditions() {
  std::vector<Condition> list;
  for (int snr = 3; snr >= -14; --snr) {
    const double ratio = std::pow(10.0, snr / 10.0);
    // amplitude^2 / 2 + sigma^2 = rms^2 with amplitude^2 / 2 = ratio * sigma^2
    const double amplitude = std::sqrt(2.0 * kNoisyRms * kNoisyRms * ratio / (1.0 + ratio));
    char name[32];
    std::snprintf(name, sizeof name, "snr %+d dB", snr);
    list.push_back({name, amplitude, static_cast<double>(snr), 0});
  }
  for (int amplitude : {1, 2, 3, 6, 20, 60}) {
    list.push_back({"amplitude " + std::to_string(amplitude) + "/127", double(amplitude), {}, 0});
  }
  // +20 dB over full scale: every tone a clipped square wave.
  list.push_back({"clipped (+20 dB)", 1270.0, {}, 0});
  list.push_back({"amplitude 3, offset +16", 3.0, {}, 16});
  list.push_back({"amplitude 3, offset -16", 3.0, {}, -16});
  list.push_back({"amplitude 20, offset +16", 20.0, {}, 16});
  return list;
}

// Uniform in [0, 1) from the raw engine, the same on every standard library.
double uniform(std::mt19937& engine) { return engine() / 4294967296.0; }

struct Frame {
  demod::MessageBytes message;
  std::vector<unsigned char> signed_samples;  // as the stream delivers them
};

// Frame `index` under `condition`: message, speed, lead, phase and noise
// depend only on the seed and the index, so every condition sees the same
// frames.
Frame make_frame(const Condition& condition, uint32_t seed, int index) {
  std::mt19937 engine(seed * 1000003u + static_cast<uint32_t>(index));
  Frame frame;
  for (unsigned char& byte : frame.message) byte = static_cast<unsigned char>(engine() & 0xFF);
  demod::SynthOptions options;
  options.speed = 0.958 + 0.084 * uniform(engine);
  options.lead_seconds = 0.1 + 3.4 * uniform(engine);
  options.phase = 2.0 * kPi * uniform(engine);
  options.seed = engine();
  options.amplitude = condition.amplitude;
  options.snr_db = condition.snr_db;
  const double frame_seconds = demod::frame_length_samples(options.speed) / 8000.0;
  options.tail_seconds = std::max(0.0, kRecording / 8000.0 - options.lead_seconds - frame_seconds);
  frame.signed_samples = demod::synthesize_frame(frame.message, options);
  frame.signed_samples.resize(kRecording, 0);
  if (condition.offset != 0) {
    for (unsigned char& sample : frame.signed_samples) {
      const int value = static_cast<signed char>(sample) + condition.offset;
      sample = static_cast<unsigned char>(
          static_cast<signed char>(std::max(-128, std::min(127, value))));
    }
  }
  return frame;
}

enum class Outcome { decoded, lost, wrong };

Outcome live_path(const Frame& frame) {
  varnel::AudioBuffer buffer(80000);
  for (int period = 0; period < kRecording / kPeriod; ++period) {
    const int result = buffer.recordCallback(frame.signed_samples.data() + period * kPeriod,
                                             nullptr, kPeriod, nullptr, 0);
    if (result == paAbort) {
      const RawMessage_t message = buffer.raw_message();
      return message == RawMessage_t(frame.message.begin(), frame.message.end()) ? Outcome::decoded
                                                                                 : Outcome::wrong;
    }
  }
  return Outcome::lost;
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
  int live_lost = 0;
  int buffer_lost = 0;
  // Decoded to another message (counted as lost too).
  int live_wrong = 0;
  int buffer_wrong = 0;
};

// Frames lost against SNR, on a log axis: the rows with noise, as measured.
bool write_plot(const std::string& path, const std::vector<Row>& rows, int frames) {
  plot::LineChart chart;
  chart.title = "Frames lost of " + std::to_string(frames) + " per SNR";
  chart.x_label = "SNR per sample (dB)";
  chart.y_label = "frames lost";
  chart.log_y = true;
  chart.series = {{"live (accumulator)", {}}, {"DecodeBuffer", {}}};
  for (const Row& row : rows) {
    if (!row.snr_db) continue;
    chart.series[0].points.push_back({*row.snr_db, static_cast<double>(row.live_lost)});
    chart.series[1].points.push_back({*row.snr_db, static_cast<double>(row.buffer_lost)});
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
  CLI::App app{"Frames lost per condition: live path (accumulator) and DecodeBuffer"};
  int frames = 200;
  uint32_t seed = 1;
  std::string csv_path;
  std::string plot_path;
  std::string only;
  app.add_option("-n,--frames", frames, "Frames per condition")->check(CLI::Range(1, 100000));
  app.add_option("--seed", seed, "Seed of the frames' parameters and noise");
  app.add_option("--csv", csv_path, "Also write the table to this CSV file");
  app.add_option("--plot", plot_path,
                 "Also draw frames lost against SNR, one point per noisy condition, as a PNG");
  app.add_option("--only", only, "Only conditions whose name contains this text");
  CLI11_PARSE(app, argc, argv);

  std::vector<Row> rows;
  std::printf("%-26s %7s %10s %14s %11s %13s\n", "condition", "frames", "live lost",
              "DecodeBuffer", "live wrong", "Buffer wrong");
  for (const Condition& condition : conditions()) {
    if (!only.empty() && condition.name.find(only) == std::string::npos) continue;
    Row row{condition.name, condition.snr_db, frames};
    for (int index = 0; index < frames; ++index) {
      const Frame frame = make_frame(condition, seed, index);
      const Outcome live = live_path(frame);
      const Outcome buffer = decode_buffer(frame);
      row.live_lost += live != Outcome::decoded;
      row.buffer_lost += buffer != Outcome::decoded;
      row.live_wrong += live == Outcome::wrong;
      row.buffer_wrong += buffer == Outcome::wrong;
    }
    std::printf("%-26s %7d %10d %14d %11d %13d\n", row.condition.c_str(), row.frames,
                row.live_lost, row.buffer_lost, row.live_wrong, row.buffer_wrong);
    std::fflush(stdout);
    rows.push_back(row);
  }

  if (!csv_path.empty()) {
    std::ofstream csv(csv_path);
    csv << "condition,frames,live_lost,decodebuffer_lost,live_wrong,decodebuffer_wrong\n";
    for (const Row& row : rows) {
      csv << '"' << row.condition << "\"," << row.frames << ',' << row.live_lost << ','
          << row.buffer_lost << ',' << row.live_wrong << ',' << row.buffer_wrong << '\n';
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
