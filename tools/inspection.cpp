#include "tools/inspection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "demod/demod.h"
#include "demod/synth.h"
#include "varnel/CaptureWindow.h"
#include "varnel/RecordingScanner.h"

namespace sirko_tool {

namespace {

constexpr int kBlockMode = 1;  // 32-sample blocks, as the capture library decodes
constexpr int kInformationSymbols = 24;
constexpr int kConstraintLength = 3;
constexpr int kTones = 16;
// A margin where a magnitude is 0 would be infinite.
constexpr double kMarginLimitDb = 60.0;
constexpr std::size_t kNoiseBlock = demod::kSampleRate / 50;  // 20 ms

const std::size_t kLongestFrame = demod::frame_length_samples(0.958);

struct StoreFree {
  void operator()(demod_store* store) const { demod_store_free(store); }
};

// One decode of a window with its trace and the store the receiver kept.
struct WindowDecode {
  int code = DEMOD_NO_CANDIDATE;
  demod_trace trace{};
  std::unique_ptr<demod_store, StoreFree> store;
  RawMessage_t message = RawMessage_t(10, 0);
};

// At most the accumulator's window, and at least one sample.
WindowDecode decode_window(const unsigned char* samples, std::size_t count) {
  WindowDecode decode;
  demod_store* store = nullptr;
  decode.code = demod_decode(samples, static_cast<int>(count), decode.message.data(), kBlockMode,
                             demod_default_kernels, &decode.trace, &store);
  decode.store.reset(store);
  return decode;
}

PlacementResult result_of(int code) {
  switch (code) {
    case DEMOD_OK: return PlacementResult::decoded;
    case DEMOD_REPAIRED: return PlacementResult::repaired;
    case DEMOD_CHECK_FAILED: return PlacementResult::check_failed;
    default: return PlacementResult::no_placement;
  }
}

double margin_db(float decided, float other) {
  if (decided <= 0 && other <= 0) return 0;
  if (other <= 0) return kMarginLimitDb;
  if (decided <= 0) return -kMarginLimitDb;
  return std::clamp(20.0 * std::log10(static_cast<double>(decided) / other), -kMarginLimitDb,
                    kMarginLimitDb);
}

// The symbols of the placement whose symbol 0 is at block position
// `start`, read back through the receiver's own branch metric at the
// positions it sampled. The decided tone is the one on the decoder's path
// (its information symbols coded again); without a path, the strongest.
std::vector<SymbolFinding> symbols_of(const WindowDecode& decode, float start,
                                      const unsigned char* path, double first_sample,
                                      double* tone_strength) {
  const demod_trace& trace = decode.trace;
  std::unique_ptr<float[]> positions(
      dents(start, trace.symbol_length, demod::kFrameSymbols, trace.block_length));
  std::unique_ptr<unsigned char[]> coded(
      path != nullptr ? c_conv(path, kInformationSymbols, kConstraintLength) : nullptr);
  std::vector<SymbolFinding> symbols;
  double strength = 0;
  for (int i = 0; i < demod::kFrameSymbols; ++i) {
    const float x = positions[i + 2];
    float magnitude[kTones];
    int strongest = 0;
    for (int tone = 0; tone < kTones; ++tone) {
      // Interpolation at the window's edges can dip below 0.
      magnitude[tone] =
          std::max(vb_metric(decode.store.get(), static_cast<unsigned char>(tone), x), 0.0f);
      if (magnitude[tone] > magnitude[strongest]) strongest = tone;
    }
    const int decided = coded ? coded[i] & 15 : strongest;
    float other = 0;
    for (int tone = 0; tone < kTones; ++tone) {
      if (tone != decided) other = std::max(other, magnitude[tone]);
    }
    strength += magnitude[decided];
    symbols.push_back({first_sample + demod_symbol_start(trace, x), decided,
                       margin_db(magnitude[decided], other)});
  }
  *tone_strength = strength / demod::kFrameSymbols;
  return symbols;
}

// A decode ends on its last candidate, and the trace holds that one's path.
// A failed check has tried up to seven, the last three symbols off: its
// placement is the first, the receiver's best estimate. A rejected
// placement's path is the one the decoder chose, before any repair: the
// receiver's decoder gives it again from the store it kept.
Placement placement_of(const WindowDecode& decode, std::size_t first_sample) {
  const demod_trace& trace = decode.trace;
  Placement placement{};
  placement.result = result_of(decode.code);
  placement.speed = trace.alpha;
  placement.symbol_samples = static_cast<double>(trace.symbol_length) * trace.block_length;
  placement.candidates = trace.candidates;
  if (decode.code == DEMOD_OK) placement.message = decode.message;
  const bool failed = placement.result == PlacementResult::check_failed;
  const float start = failed ? trace.first_candidate : trace.accepted_start;
  placement.start_sample = static_cast<double>(first_sample) + demod_symbol_start(trace, start);
  if (placement.result == PlacementResult::no_placement || !decode.store) return placement;

  std::unique_ptr<unsigned char[]> rejected_path;
  if (decode.code != DEMOD_OK) {
    std::unique_ptr<float[]> positions(
        dents(start, trace.symbol_length, demod::kFrameSymbols, trace.block_length));
    rejected_path.reset(demod_default_kernels.ancnv(decode.store.get(), positions.get(),
                                                    kInformationSymbols, demod::kFrameSymbols,
                                                    kConstraintLength));
  }
  placement.symbols =
      symbols_of(decode, start, decode.code == DEMOD_OK ? trace.symbols : rejected_path.get(),
                 static_cast<double>(first_sample), &placement.tone_strength);
  return placement;
}

// The frame the scan found, decoded again on its own with a little context,
// so that the trace and the kept store are this frame's. Should a neighbour
// take over even the closer window, the frame keeps only what the scan saw.
Placement frame_placement(const std::vector<unsigned char>& samples,
                          const varnel::FoundFrame& frame,
                          std::size_t first_sample) {
  for (const std::size_t margin :
       {std::size_t{demod::kSampleRate * 3 / 10}, std::size_t{demod::kSampleRate / 10}}) {
    const std::size_t begin = frame.start_sample > margin ? frame.start_sample - margin : 0;
    const std::size_t end = std::min(samples.size(), frame.start_sample + kLongestFrame + margin);
    const WindowDecode decode = decode_window(samples.data() + begin, end - begin);
    if (decode.code != DEMOD_OK || decode.message != frame.message) continue;
    Placement placement = placement_of(decode, first_sample + begin);
    if (std::fabs(placement.start_sample - static_cast<double>(first_sample + frame.start_sample)) <
        demod::kSamplesPerSymbol) {
      return placement;
    }
  }
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  return {PlacementResult::decoded,
          static_cast<double>(first_sample + frame.start_sample),
          unknown,
          unknown,
          0,
          {},
          frame.message,
          0};
}

int rank(PlacementResult result) {
  switch (result) {
    case PlacementResult::repaired: return 2;
    case PlacementResult::check_failed: return 1;
    default: return 0;
  }
}

// Among windows laid as the accumulator would see them, the placement the
// receiver came closest to accepting: a repair over a failed check, then
// the most tone.
Placement best_rejected(const std::vector<unsigned char>& samples, std::size_t first_sample) {
  constexpr std::size_t kWindow = varnel::CaptureWindow::kDefaultCapacity;
  const std::size_t step = kWindow - kLongestFrame - demod::kSampleRate / 2;
  std::optional<Placement> best;
  for (std::size_t begin = 0;; begin += step) {
    const std::size_t end = std::min(samples.size(), begin + kWindow);
    Placement placement =
        placement_of(decode_window(samples.data() + begin, end - begin), first_sample + begin);
    if (!best || rank(placement.result) > rank(best->result) ||
        (rank(placement.result) == rank(best->result) &&
         placement.tone_strength > best->tone_strength)) {
      best = std::move(placement);
    }
    if (end == samples.size()) break;
  }
  return std::move(*best);
}

double dbfs(double level) { return 20.0 * std::log10(level / 128.0); }

Levels levels_of(const std::vector<unsigned char>& samples,
                 const std::vector<Placement>& placements, std::size_t first_sample) {
  Levels levels;
  int peak = 0;
  for (const unsigned char sample : samples) {
    peak = std::max(peak, std::abs(static_cast<int>(sample) - 128));
    levels.clipped = levels.clipped || sample == 0 || sample == 255;
  }
  if (peak > 0) levels.peak_dbfs = dbfs(peak);

  const auto in_frame = [&](std::size_t begin, std::size_t end) {
    for (const Placement& placement : placements) {
      if (placement.result != PlacementResult::decoded) continue;
      const double first = placement.start_sample - static_cast<double>(first_sample);
      const double length = std::isfinite(placement.symbol_samples)
                                ? placement.symbol_samples * demod::kFrameSymbols
                                : static_cast<double>(kLongestFrame);
      if (static_cast<double>(end) > first && static_cast<double>(begin) < first + length) {
        return true;
      }
    }
    return false;
  };
  std::vector<double> outside;
  for (std::size_t begin = 0; begin + kNoiseBlock <= samples.size(); begin += kNoiseBlock) {
    double sum = 0;
    for (std::size_t n = begin; n < begin + kNoiseBlock; ++n) {
      const double x = static_cast<double>(samples[n]) - 128.0;
      sum += x * x;
    }
    const double rms = std::sqrt(sum / kNoiseBlock);
    if (!in_frame(begin, begin + kNoiseBlock)) outside.push_back(rms);
  }
  if (!outside.empty()) {
    auto middle = outside.begin() + static_cast<std::ptrdiff_t>(outside.size() / 2);
    std::nth_element(outside.begin(), middle, outside.end());
    if (*middle > 0) levels.noise_dbfs = dbfs(*middle);
  }
  return levels;
}

}  // namespace

const char* result_name(PlacementResult result) {
  switch (result) {
    case PlacementResult::decoded: return "decoded";
    case PlacementResult::repaired: return "repaired";
    case PlacementResult::check_failed: return "check failed";
    case PlacementResult::no_placement: return "no placement";
  }
  return "";
}

bool Inspection::decoded() const {
  return std::any_of(placements.begin(), placements.end(), [](const Placement& placement) {
    return placement.result == PlacementResult::decoded;
  });
}

Inspection inspect_samples(const std::vector<unsigned char>& samples, std::size_t first_sample) {
  Inspection inspection;
  for (const varnel::FoundFrame& frame : varnel::RecordingScanner::scan(samples).frames) {
    inspection.placements.push_back(frame_placement(samples, frame, first_sample));
  }
  if (inspection.placements.empty() && !samples.empty()) {
    inspection.placements.push_back(best_rejected(samples, first_sample));
  }
  inspection.levels = levels_of(samples, inspection.placements, first_sample);
  return inspection;
}

std::string rejection_words(const Placement& placement) {
  switch (placement.result) {
    case PlacementResult::decoded: return "decoded";
    case PlacementResult::repaired:
      return "the check held only after a one-bit repair, which the receiver does not accept";
    case PlacementResult::check_failed:
      return placement.candidates > 1
                 ? "the check failed, also with every one-bit repair, here and at the " +
                       std::to_string(placement.candidates - 1) +
                       " other placements tried, whole symbols either side"
                 : "the check failed, also with every one-bit repair";
    case PlacementResult::no_placement:
      return "no placement fitted: too little was recorded to hold a frame";
  }
  return "";
}

}  // namespace sirko_tool
