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
constexpr int kCodedSymbols = SecondChance::kCodedSymbols;  // G
constexpr float kNominalSymbolBlocks = 5.0f;
// The demodulator's candidates: whole symbols either side of its comb.
constexpr int kCandidateOffsets[] = {0, -1, 1, -2, 2, -3, 3};

// What trusted() asks of a decode's table. Set from decodes of white, pink and
// coloured noise, steady and wandering tones, synthetic babble and random
// tone sequences on one side, and the demodulator's correct decodes of
// single frames down to -14 dB on the other: at these limits it turns down
// about 1 in 1000 decodes of noise (white noise, where decodes come
// closest) and about 1 in 300 correct decodes at -12 dB.
constexpr float kLeastMargin = 2.1f;     // noise: the path's tones are merely the likeliest
constexpr float kMostEnvelope = 0.42f;   // speech, stray tones: their level wanders
constexpr float kLeastContrast = 0.85f;  // a steady tone: strong everywhere
// With these within the tone band too. Noise through a narrow codec (AMR-NB
// at 4.75 kbit/s, Speex) keeps formant-like peaks for a codec frame, and a
// decode that follows them met the table's limits up to once in 12 (pink
// and brown noise, 20 to 80 times white noise's rate); within the band such
// decodes come mostly below these. Correct decodes at -12 dB reach them 29
// times in 30 (a sensitivity row at -12 dB loses about 5 frames more of 100).
constexpr float kLeastMarginInBand = 2.3f;
constexpr float kLeastContrastInBand = 0.86f;
// Or what it asks within the tone band. The band's level takes out the
// energy's swing, and with it some of what tells noise and speech apart, so
// the margin asked is much wider: on the channel bench every correct decode
// through a codec (GSM, AMR-NB, G.723.1, Opus at 6 kbit/s and up) and under
// rumble down to -24 dB weighs at least 4.7, at most 0.32 and at least 0.9;
// of some 150 000 decodes of noise of every kind (bench_sensitivity --noise
// --judged), none with such an envelope and contrast came above 2.2.
constexpr float kLeastBandMargin = 4.0f;
constexpr float kMostBandEnvelope = 0.35f;
constexpr float kLeastBandContrast = 0.9f;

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

using Table = std::array<float, kCodedSymbols * kTones>;

// One decode of a table of scores.
struct Decode {
  bool held = false;  // the check held without repair
  RawMessage_t message;
  std::array<unsigned char, kInformationSymbols> information{};
  SecondChance::Evidence evidence{};
};

RawMessage_t message_of(const unsigned char* symbols) {
  std::unique_ptr<unsigned char[]> demixed(mixeur(symbols, kMessageSymbols));
  RawMessage_t message(kMessageSymbols / 2);
  for (int k = 0; k < kMessageSymbols / 2; ++k) {
    message[k] = static_cast<unsigned char>(demixed[2 * k] * 16 + demixed[2 * k + 1]);
  }
  return message;
}

SecondChance::Evidence evidence_of(const float* table, const unsigned char* information) {
  std::unique_ptr<unsigned char[]> coded(
      c_conv(information, kInformationSymbols, kConstraintLength));
  return SecondChance::weigh(table, coded.get());
}

// Which decodes get their evidence weighed. Weighing costs about as much
// as the decode, and on noise the check fails for all but 1 in 65536, so a
// decode whose check failed is weighed only when every candidate is judged.
enum class Weigh { always, when_held, never };

// Empty when the trellis has no path to trace. Decode::evidence is left
// zero where `weigh` says it is not read.
std::optional<Decode> decode_table(const Table& table, Weigh weigh) {
  std::unique_ptr<unsigned char[]> symbols(
      ancnv_table(table.data(), kInformationSymbols, kCodedSymbols, kConstraintLength));
  if (!symbols) return std::nullopt;
  Decode decode;
  std::copy(symbols.get(), symbols.get() + kInformationSymbols, decode.information.begin());
  // What ancrc returns 0 for, without its search for a one-bit repair
  // (96 more checks), which a decode here never takes.
  decode.held = cacrc(symbols.get(), kInformationSymbols) == 0;
  if (weigh == Weigh::always || (weigh == Weigh::when_held && decode.held)) {
    decode.evidence = evidence_of(table.data(), symbols.get());
  }
  if (decode.held) decode.message = message_of(symbols.get());
  return decode;
}

// The frame whose first symbol is at `start` (blocks of the store's
// analysis), symbols `spacing` blocks apart.
Table table_at(const demod_store* store, float start, float spacing) {
  Table table;
  vb_table(store, start, spacing, kCodedSymbols, table.data());
  return table;
}

std::optional<Decode> decode_at(const demod_store* store, float start, float spacing,
                                Weigh weigh) {
  return decode_table(table_at(store, start, spacing), weigh);
}

// The input sample where the frame's first tone begins, as AudioDecoder
// places the demodulator's frames.
std::size_t sample_at(int window_start, float spacing, float block) {
  demod_trace trace{};
  trace.window_start = window_start;
  trace.symbol_length = spacing;
  trace.block_length = kBlockLength;
  const double sample = demod_symbol_start(trace, block);
  return sample > 0.0 ? static_cast<std::size_t>(std::lround(sample)) : 0;
}

// Copies of one frame's placement, each with the weight its scores get
// when the copies are added.
struct Copy {
  float start;  // blocks
  float weight;
};

// The whole window's analysis, its magnitudes block by block: the second
// chance scores many placements over it.
struct Analysis {
  std::unique_ptr<float[]> rows;  // vb_rows
  int n = 0;                      // blocks analysed
};

Table table_at(const Analysis& analysis, float start, float spacing) {
  Table table;
  vb_table_rows(analysis.rows.get(), analysis.n, start, spacing, kCodedSymbols, table.data());
  return table;
}

// How alike the tones are at `offset` and `offset + 1` symbols from the
// copies' starts, their scores added by weight: 1 for the same tone alone.
float likeness(const Analysis& analysis, const std::vector<Copy>& copies, float spacing,
               int offset) {
  // Each tone's scores added copy by copy.
  double p[kTones] = {};
  double q[kTones] = {};
  for (const Copy& copy : copies) {
    const float x = copy.start + static_cast<float>(offset) * spacing;
    float here[kTones];
    float next[kTones];
    vb_metrics_at_rows(analysis.rows.get(), analysis.n, x, here);
    vb_metrics_at_rows(analysis.rows.get(), analysis.n, x + spacing, next);
    for (int tone = 0; tone < kTones; ++tone) {
      p[tone] += copy.weight * here[tone];
      q[tone] += copy.weight * next[tone];
    }
  }
  double both = 0.0;
  double first = 0.0;
  double second = 0.0;
  for (int tone = 0; tone < kTones; ++tone) {
    both += p[tone] * q[tone];
    first += p[tone] * p[tone];
    second += q[tone] * q[tone];
  }
  return first > 0.0 && second > 0.0 ? static_cast<float>(both / std::sqrt(first * second)) : 0.0f;
}

// How promising a frame at the copies' starts looks from its ends, which the
// code makes pairs of equal tones (the first input enters an empty
// register; the last two inputs are zeros): up to 2.
float ends_alike(const Analysis& analysis, const std::vector<Copy>& copies, float spacing) {
  return likeness(analysis, copies, spacing, 0) +
         likeness(analysis, copies, spacing, kCodedSymbols - 2);
}

struct Placement {
  float start;  // blocks: the first symbol, on the comb's half-block sweep
  float promise;
};

// The second chance over the whole window at speed `alpha`.
class PlacementSearch {
 public:
  // `store`: one made of these samples, reused, or null.
  PlacementSearch(Store store, const unsigned char* samples, int count, float alpha,
                  SecondChance::Report& report, bool judge_all)
      : spacing_(kNominalSymbolBlocks / alpha),
        report_(report),
        judge_all_(judge_all),
        store_(std::move(store)) {
    if (store_) {
      demod_store_clear(store_.get());
    } else {
      store_.reset(demod_store_new(samples, count));
    }
    if (!store_) return;
    store_->signal_start = 0;
    store_->block_count = count / kBlockLength - 3;
    energie(store_.get(), kBlockLength);
    correl(store_.get(), alpha, kBlockLength);
    analysis_.rows.reset(vb_rows(store_.get()));
    analysis_.n = store_->block_count;
    // The comb at every half block where a whole frame fits: its last tooth
    // reads the peaks of two blocks.
    last_start_ = static_cast<float>(store_->block_count - 2) - (kCodedSymbols - 1) * spacing_;
    std::vector<float> starts;
    for (float start = 0.0f; start <= last_start_; start += kSweepStep) starts.push_back(start);
    comb_.resize(starts.size());
    peigne_at(store_.get(), starts.data(), static_cast<int>(starts.size()), spacing_,
              kCodedSymbols, comb_.data());
    if (!comb_.empty()) best_comb_ = *std::max_element(comb_.begin(), comb_.end());
  }

  bool run() { return best_comb_ > 0.0f && (placements() || loop_copies()); }

 private:
  static constexpr float kSweepStep = 0.5f;  // blocks, as the demodulator's comb sweep
  // Rotations of a loop whose copies are combined.
  static constexpr int kLoopRotations = 8;

  float comb_at(float start) const {
    const float step = start / kSweepStep;
    // lround, without the library call: for a float at or above 0, adding
    // one half in double is exact.
    const long index = step >= 0.0f ? static_cast<long>(std::floor(static_cast<double>(step) + 0.5))
                                    : std::lround(step);
    return index >= 0 && index < static_cast<long>(comb_.size()) ? comb_[index] : 0.0f;
  }

  float refined(float start) const {
    return doree_peigne(store_.get(), start - spacing_ / 2.0f, start, start + spacing_ / 2.0f, 0.2f,
                        spacing_, kCodedSymbols);
  }

  // Decodes the most promising placements one by one.
  bool placements() {
    struct Held {
      float start;
      RawMessage_t message;
      bool trusted;
    };
    std::vector<Held> held;
    std::vector<float> decoded_starts;
    const std::vector<Placement> order = promising_placements();
    int tried = 0;
    for (std::size_t rank = 0; rank < order.size() && tried < SecondChance::kPlacements; ++rank) {
      const float start = refined(order[rank].start);
      // Two sweep maxima can refine to one placement.
      if (std::any_of(decoded_starts.begin(), decoded_starts.end(),
                      [start](float other) { return std::fabs(other - start) < 0.5f; })) {
        continue;
      }
      decoded_starts.push_back(start);
      const bool lone = tried < SecondChance::kLonePlacements;
      ++tried;
      const std::optional<Decode> decode =
          decode_table(table_at(analysis_, start, spacing_),
                       judge_all_ ? Weigh::always : Weigh::when_held);
      if (!decode) continue;
      if (judge_all_) {
        report_.judged.push_back(
            {decode->evidence,
             lone ? SecondChance::Report::Candidate::lone_placement
                  : SecondChance::Report::Candidate::placement,
             decode->held, decode->message});
      }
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

  // Local maxima of the comb, most promising first: the comb's share of the
  // best, and how alike the frame's two pairs of end tones are.
  std::vector<Placement> promising_placements() const {
    std::vector<Placement> order;
    for (std::size_t i = 0; i < comb_.size(); ++i) {
      const bool above_left = i == 0 || comb_[i] > comb_[i - 1];
      const bool not_below_right = i + 1 == comb_.size() || comb_[i] >= comb_[i + 1];
      if (!above_left || !not_below_right || comb_[i] < kCombShare * best_comb_) continue;
      const float start = static_cast<float>(i) * kSweepStep;
      order.push_back(
          {start, comb_[i] / best_comb_ + ends_alike(analysis_, {{start, 1.0f}}, spacing_)});
    }
    sort_by_promise(order);
    return order;
  }

  // A transmitter looping its frame with no gap: the frame recurs every G
  // symbols, and each rotation of the loop is a candidate for its start.
  // The copies of a rotation are added score by score, which lifts the
  // frame's tones over the noise as the copies grow in number. Two halves
  // of them (alternate copies, disjoint, so their noise is independent)
  // decoding to one message are two places, and the whole sum must be
  // trusted. Below the level where one copy decodes, halves of several
  // copies still can. The whole sum alone is not taken: added copies of
  // speech or stray tones smooth out the level that betrays them.
  //
  // Where the loop begins and ends in the window is not known: each copy is
  // weighted by how far its comb rises above the window's quietest tenth,
  // so that copies of noise before or after the loop add little.
  bool loop_copies() {
    const float period = kCodedSymbols * spacing_;
    const auto steps = static_cast<int>(period / kSweepStep);
    std::vector<float> sorted = comb_;
    const auto tenth = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 10);
    std::nth_element(sorted.begin(), tenth, sorted.end());
    const float quiet = *tenth;
    auto copies_of = [&](float rotation) {
      std::vector<Copy> copies;
      for (float start = rotation; start <= last_start_; start += period) {
        const float weight = comb_at(start) - quiet;
        if (weight > 0.0f) copies.push_back({start, weight});
      }
      return copies;
    };
    // Each rotation's comb, the weighted mean over its copies; none for a
    // rotation with fewer than two.
    std::vector<float> comb(static_cast<std::size_t>(steps), 0.0f);
    for (int i = 0; i < steps; ++i) {
      const std::vector<Copy> copies = copies_of(static_cast<float>(i) * kSweepStep);
      if (copies.size() < 2) continue;
      float weights = 0.0f;
      for (const Copy& copy : copies) {
        comb[i] += copy.weight * comb_at(copy.start);
        weights += copy.weight;
      }
      comb[i] /= weights;
    }
    const float best = comb.empty() ? 0.0f : *std::max_element(comb.begin(), comb.end());
    if (!(best > 0.0f)) return false;
    std::vector<Placement> order;
    for (int i = 0; i < steps; ++i) {
      const float here = comb[i];
      // Rotations go round: the last neighbours the first.
      if (!(here > comb[(i + steps - 1) % steps] && here >= comb[(i + 1) % steps]) ||
          here < kCombShare * best) {
        continue;
      }
      const float rotation = static_cast<float>(i) * kSweepStep;
      order.push_back(
          {rotation, here / best + ends_alike(analysis_, copies_of(rotation), spacing_)});
    }
    sort_by_promise(order);
    if (order.size() > static_cast<std::size_t>(kLoopRotations)) order.resize(kLoopRotations);

    for (const Placement& rotation : order) {
      const std::vector<Copy> copies = copies_of(rotation.start);
      // Copy k's scores by its weight, added to the sums `add` names for it.
      auto add_copies = [&](std::size_t step, auto add) {
        for (std::size_t k = 0; k < copies.size(); k += step) {
          // Each copy on its own symbol grid: a speed off by a little
          // drifts by a fraction of a block over each frame.
          const Table copy = table_at(analysis_, refined(copies[k].start), spacing_);
          for (std::size_t i = 0; i < copy.size(); ++i) add(k, i, copies[k].weight * copy[i]);
        }
      };
      // The even half first: its check fails on noise for all but about 1
      // in 65536, and then the odd half and the whole sum go unread. Made
      // when read, they are the same sums in the same order.
      Table even_half{};
      add_copies(2, [&](std::size_t, std::size_t i, float score) { even_half[i] += score; });
      // Only the whole sum's evidence is read, not the halves'.
      const std::optional<Decode> even = decode_table(even_half, Weigh::never);
      if (!even || !even->held) continue;
      Table odd_half{};
      Table whole{};
      add_copies(1, [&](std::size_t k, std::size_t i, float score) {
        if (k % 2 == 1) odd_half[i] += score;
        whole[i] += score;
      });
      const std::optional<Decode> odd = decode_table(odd_half, Weigh::never);
      if (odd && odd->held && odd->message == even->message &&
          SecondChance::trusted(evidence_of(whole.data(), even->information.data()))) {
        return found(even->message, refined(copies.front().start), SecondChance::Found::copies);
      }
    }
    return false;
  }

  static void sort_by_promise(std::vector<Placement>& order) {
    std::stable_sort(order.begin(), order.end(),
                     [](const Placement& a, const Placement& b) { return a.promise > b.promise; });
  }

  bool found(const RawMessage_t& message, float start, SecondChance::Found how) {
    report_.frame = AudioDecoder::LocatedFrame{message, sample_at(0, spacing_, start)};
    report_.found = how;
    return true;
  }

  const float spacing_;  // W, blocks per symbol
  SecondChance::Report& report_;
  const bool judge_all_;
  Store store_;
  Analysis analysis_;  // of store_, once analysed
  float last_start_ = 0.0f;  // blocks: the last start where a whole frame fits
  std::vector<float> comb_;  // peigne at every kSweepStep from 0 to last_start_
  float best_comb_ = 0.0f;
};

}  // namespace

SecondChance::Evidence SecondChance::weigh(const float* table, const unsigned char* coded) {
  Table band{};
  for (int j = 0; j < kCodedSymbols; ++j) {
    const float* row = table + j * kTones;
    double squares = 0.0;
    for (int t = 0; t < kTones; ++t) squares += static_cast<double>(row[t]) * row[t];
    const double level = std::sqrt(squares / kTones);
    // A symbol with no tone at all stays at zero, as weigh_frame reads it.
    if (!(level > 0.0) || !std::isfinite(level)) continue;
    for (int t = 0; t < kTones; ++t) band[j * kTones + t] = static_cast<float>(row[t] / level);
  }
  return {weigh_frame(table, coded, kCodedSymbols), weigh_frame(band.data(), coded, kCodedSymbols)};
}

bool SecondChance::trusted(const Evidence& evidence) {
  const frame_evidence& table = evidence.table;
  const frame_evidence& band = evidence.band;
  return (table.margin >= kLeastMargin && table.envelope <= kMostEnvelope &&
          table.contrast >= kLeastContrast && band.margin >= kLeastMarginInBand &&
          band.contrast >= kLeastContrastInBand) ||
         (band.margin >= kLeastBandMargin && band.envelope <= kMostBandEnvelope &&
          band.contrast >= kLeastBandContrast);
}

SecondChance::Report SecondChance::examine(const std::vector<unsigned char>& samples,
                                           bool judge_all) {
  Report report;
  // The demodulator counts in int; a longer input is refused as undecodable.
  if (samples.empty() ||
      samples.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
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
    const Table table = table_at(first_store.get(), trace.accepted_start, trace.symbol_length);
    ++report.lone_checks_held;
    if (trusted(evidence_of(table.data(), trace.symbols))) {
      report.frame =
          AudioDecoder::LocatedFrame{message, sample_at(trace.window_start, trace.symbol_length, trace.accepted_start)};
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
          decode_at(first_store.get(), start, trace.symbol_length, Weigh::always);
      if (decode) {
        report.judged.push_back(
            {decode->evidence, Report::Candidate::first_attempt, decode->held, decode->message});
      }
    }
  }
  // Without a speed (no store could be made) there is nothing to go on.
  if (report.frame || !(trace.alpha > 0.0f)) return report;

  report.second_chance = true;
  // The same samples analysed again, over the whole window this time.
  PlacementSearch(std::move(first_store), samples.data(), count, trace.alpha, report, judge_all)
      .run();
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
