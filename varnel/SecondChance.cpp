#include "varnel/SecondChance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "demod/demod.h"
#include "varnel/DecoderException.h"

namespace varnel {

namespace {

constexpr int kBlockMode = 1;  // 32 samples per block, as AudioDecoder
constexpr int kBlockLength = 32;
constexpr int kTones = 16;
constexpr int kMessageSymbols = 20;
constexpr int kInformationSymbols = 24;  // L
constexpr int kConstraintLength = 3;     // K
constexpr int kCodedSymbols = 52;        // G
constexpr float kNominalSymbolBlocks = 5.0f;
// The demodulator's candidates: whole symbols either side of its comb.
constexpr int kCandidateOffsets[] = {0, -1, 1, -2, 2, -3, 3};

// What trusted() asks of a decode. Set from decodes of white, pink and
// coloured noise, steady and wandering tones, synthetic babble and random
// tone sequences on one side, and the demodulator's correct decodes of
// single frames down to -14 dB on the other: at these limits it turns down
// about 1 in 1000 decodes of noise (white noise, where decodes come
// closest) and about 1 in 300 correct decodes at -12 dB.
constexpr float kLeastMargin = 2.1f;     // noise: the path's tones are merely the likeliest
constexpr float kMostEnvelope = 0.42f;   // speech, stray tones: their level wanders
constexpr float kLeastContrast = 0.85f;  // a steady tone: strong everywhere

// Placements whose comb reads less than this share of the best comb in the
// window are not tried: they lie where the tones do not line up.
constexpr float kCombShare = 0.8f;
// Two decodes of one message this far apart are two copies, not one frame
// seen twice.
constexpr float kCopiesApartSymbols = 4.0f;

struct StoreRelease {
  void operator()(demod_store* store) const { demod_store_free(store); }
};
using Store = std::unique_ptr<demod_store, StoreRelease>;

// One decode at a placement.
struct Decode {
  bool held = false;  // the check held without repair
  RawMessage_t message;
  frame_evidence evidence{};
};

RawMessage_t message_of(const unsigned char* symbols) {
  std::unique_ptr<unsigned char[]> demixed(mixeur(symbols, kMessageSymbols));
  RawMessage_t message(kMessageSymbols / 2);
  for (int k = 0; k < kMessageSymbols / 2; ++k) {
    message[k] = static_cast<unsigned char>(demixed[2 * k] * 16 + demixed[2 * k + 1]);
  }
  return message;
}

frame_evidence evidence_of(const float* table, const unsigned char* information) {
  std::unique_ptr<unsigned char[]> coded(
      c_conv(information, kInformationSymbols, kConstraintLength));
  return weigh_frame(table, coded.get(), kCodedSymbols);
}

// Decodes the frame whose first symbol is at `start` (blocks of the store's
// analysis), symbols `spacing` blocks apart. Empty when the trellis has no
// path to trace.
std::optional<Decode> decode_at(const demod_store* store, float start, float spacing) {
  std::array<float, kCodedSymbols * kTones> table;
  vb_table(store, start, spacing, kCodedSymbols, table.data());
  std::unique_ptr<unsigned char[]> symbols(
      ancnv_table(table.data(), kInformationSymbols, kCodedSymbols, kConstraintLength));
  if (!symbols) return std::nullopt;
  Decode decode;
  decode.evidence = evidence_of(table.data(), symbols.get());
  // ancrc repairs in place; the symbols are not used after it.
  decode.held = ancrc(symbols.get(), kInformationSymbols) == 0;
  if (decode.held) decode.message = message_of(symbols.get());
  return decode;
}

std::size_t sample_at(int window_start, float block) {
  const float sample = static_cast<float>(window_start) + block * kBlockLength;
  return sample > 0.0f ? static_cast<std::size_t>(sample) : 0;
}

// How alike the tones at two positions are: 1 for the same tone alone.
float likeness(const demod_store* store, float x, float y) {
  double both = 0.0;
  double first = 0.0;
  double second = 0.0;
  for (int tone = 0; tone < kTones; ++tone) {
    const double p = vb_metric(store, static_cast<unsigned char>(tone), x);
    const double q = vb_metric(store, static_cast<unsigned char>(tone), y);
    both += p * q;
    first += p * p;
    second += q * q;
  }
  return first > 0.0 && second > 0.0 ? static_cast<float>(both / std::sqrt(first * second))
                                      : 0.0f;
}

struct Placement {
  float start;  // blocks: the first symbol, on the comb's half-block sweep
  float promise;
};

// The second chance over the whole window at speed `alpha`.
class PlacementSearch {
 public:
  PlacementSearch(const unsigned char* samples, int count, float alpha,
                  SecondChance::Report& report, bool judge_all)
      : spacing_(kNominalSymbolBlocks / alpha), report_(report), judge_all_(judge_all) {
    store_.reset(demod_store_new(samples, count));
    if (!store_) return;
    store_->signal_start = 0;
    store_->block_count = count / kBlockLength - 3;
    energie(store_.get(), kBlockLength);
    correl(store_.get(), alpha, kBlockLength);
  }

  bool run() {
    if (!store_) return false;
    struct Held {
      float start;
      RawMessage_t message;
      bool trusted;
    };
    std::vector<Held> held;
    std::vector<float> decoded_starts;
    const std::vector<Placement> placements = promising_placements();
    int tried = 0;
    for (std::size_t rank = 0; rank < placements.size() && tried < SecondChance::kPlacements;
         ++rank) {
      const float sweep = placements[rank].start;
      const float start = doree_peigne(store_.get(), sweep - spacing_ / 2.0f, sweep,
                                       sweep + spacing_ / 2.0f, 0.2f, spacing_, kCodedSymbols);
      // Two sweep maxima can refine to one placement.
      if (std::any_of(decoded_starts.begin(), decoded_starts.end(),
                      [start](float other) { return std::fabs(other - start) < 0.5f; })) {
        continue;
      }
      decoded_starts.push_back(start);
      const bool lone = tried < SecondChance::kLonePlacements;
      ++tried;
      const std::optional<Decode> decode = decode_at(store_.get(), start, spacing_);
      if (!decode) continue;
      if (judge_all_) report_.judged.push_back({decode->evidence, lone});
      if (!decode->held) continue;
      const bool trusted = SecondChance::trusted(decode->evidence);
      for (const Held& other : held) {
        if (other.message == decode->message &&
            std::fabs(other.start - start) >= kCopiesApartSymbols * spacing_ &&
            (other.trusted || trusted)) {
          return found(decode->message, std::min(other.start, start), SecondChance::Found::copies);
        }
      }
      if (lone) {
        ++report_.lone_checks_held;
        if (trusted) return found(decode->message, start, SecondChance::Found::placement);
        ++report_.lone_turned_down;
      }
      held.push_back({start, decode->message, trusted});
    }
    return false;
  }

 private:
  // Local maxima of the comb over every start where a whole frame fits,
  // most promising first: the comb's share of the best, and how alike the
  // tones are in the frame's first two and its last two symbols, which the
  // code makes equal (the first input enters an empty register; the last
  // two inputs are zeros).
  std::vector<Placement> promising_placements() const {
    const demod_store* store = store_.get();
    const float last_start =
        static_cast<float>(store->block_count - 2) - (kCodedSymbols - 1) * spacing_;
    std::vector<Placement> sweep;
    for (float start = 0.0f; start <= last_start; start += 0.5f) {
      sweep.push_back({start, peigne(store, start, spacing_, kCodedSymbols)});
    }
    std::vector<Placement> peaks;
    float best = 0.0f;
    for (std::size_t i = 0; i < sweep.size(); ++i) {
      const bool above_left = i == 0 || sweep[i].promise > sweep[i - 1].promise;
      const bool not_below_right = i + 1 == sweep.size() || sweep[i].promise >= sweep[i + 1].promise;
      if (above_left && not_below_right) {
        peaks.push_back(sweep[i]);
        best = std::max(best, sweep[i].promise);
      }
    }
    std::vector<Placement> promising;
    if (!(best > 0.0f)) return promising;
    for (const Placement& peak : peaks) {
      if (peak.promise < kCombShare * best) continue;
      const float ends = likeness(store, peak.start, peak.start + spacing_) +
                         likeness(store, peak.start + (kCodedSymbols - 2) * spacing_,
                                  peak.start + (kCodedSymbols - 1) * spacing_);
      promising.push_back({peak.start, peak.promise / best + ends});
    }
    std::stable_sort(promising.begin(), promising.end(),
                     [](const Placement& a, const Placement& b) { return a.promise > b.promise; });
    return promising;
  }

  bool found(const RawMessage_t& message, float start, SecondChance::Found how) {
    report_.frame = AudioDecoder::LocatedFrame{message, sample_at(0, start)};
    report_.found = how;
    return true;
  }

  const float spacing_;  // W, blocks per symbol
  SecondChance::Report& report_;
  const bool judge_all_;
  Store store_;
};

}  // namespace

bool SecondChance::trusted(const frame_evidence& evidence) {
  return evidence.margin >= kLeastMargin && evidence.envelope <= kMostEnvelope &&
         evidence.contrast >= kLeastContrast;
}

SecondChance::Report SecondChance::examine(const std::vector<unsigned char>& samples,
                                           bool judge_all) {
  Report report;
  // The demodulator counts in int; a longer input is refused as undecodable.
  if (samples.empty() || samples.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return report;
  }
  const int count = static_cast<int>(samples.size());

  // The demodulator's own attempt, exactly DecodeBuffer.
  RawMessage_t message(kMessageSymbols / 2, 0);
  demod_trace trace{};
  demod_store* kept = nullptr;
  const int code = demod_decode(samples.data(), count, message.data(), kBlockMode,
                                demod_default_kernels, &trace, &kept);
  Store first_store(kept);
  if (first_store && code == DEMOD_OK) {
    std::array<float, kCodedSymbols * kTones> table;
    vb_table(first_store.get(), trace.accepted_start, trace.symbol_length, kCodedSymbols,
             table.data());
    ++report.lone_checks_held;
    if (trusted(evidence_of(table.data(), trace.symbols))) {
      report.frame =
          AudioDecoder::LocatedFrame{message, sample_at(trace.window_start, trace.accepted_start)};
      report.found = Found::first_attempt;
    } else {
      ++report.lone_turned_down;
    }
  }
  if (first_store && judge_all) {
    const int n = first_store->block_count;
    for (int offset : kCandidateOffsets) {
      const float start = trace.first_symbol + static_cast<float>(offset) * trace.symbol_length;
      // The demodulator's own bounds on its candidates.
      if (start < static_cast<float>(-n) ||
          start + static_cast<float>(kCodedSymbols) * trace.symbol_length >
              static_cast<float>(2 * n)) {
        continue;
      }
      const std::optional<Decode> decode =
          decode_at(first_store.get(), start, trace.symbol_length);
      if (decode) report.judged.push_back({decode->evidence, true});
    }
  }
  first_store.reset();
  // Without a speed (no store could be made) there is nothing to go on.
  if (report.frame || !(trace.alpha > 0.0f)) return report;

  report.second_chance = true;
  PlacementSearch(samples.data(), count, trace.alpha, report, judge_all).run();
  return report;
}

AudioDecoder::LocatedFrame SecondChance::locate_frame(const std::vector<unsigned char>& samples) {
  if (samples.empty()) {
    throw InvalidFrame("AudioDecoder::decode_buffer : Unable to decode empty buffer");
  }
  Report report = examine(samples);
  if (!report.frame) {
    throw InvalidFrame("AudioDecoder::decode_buffer : No decodable data in buffer");
  }
  return std::move(*report.frame);
}

}  // namespace varnel
