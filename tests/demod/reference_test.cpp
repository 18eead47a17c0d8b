// The production passes against their straightforward scalar forms: every
// float must match to the bit, through whole decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "demod/demod.h"
#include "demod/demod_internal.h"
#include "demod/synth.h"
#include "frames.h"
#include "reference_demod.h"
#include "store_fixture.h"

namespace {

using demod_detail::correl_variant;
using test_frames::recording;

// Adapts correl_using to the kernel table's plain function-pointer form by fixing the
// instruction-set variant and the last flag as template arguments, so each instantiation takes
// only store, alpha and block length; the table's peaks-only entry sets the flag false.
template <correl_variant V, bool Magnitudes>
float correl_through(demod_store* store, float alpha, int block_length) {
  return demod_detail::correl_using(V, store, alpha, block_length, Magnitudes);
}

// Same adaptation for the trellis decoder: the variant becomes a template argument so the function
// matches the table's decoder slot.
template <correl_variant V>
unsigned char* ancnv_through(const demod_store* store, const float* positions, int l, int g,
                             int k) {
  return demod_detail::ancnv_using(V, store, positions, l, g, k);
}

// One kernel table per variant, filled in the order demod_kernels declares its members:
// correlation with the flag true, the trellis decoder, then correlation with the flag false.
template <correl_variant V>
constexpr demod_kernels kernels_of = {correl_through<V, true>, ancnv_through<V>,
                                      correl_through<V, false>};

// One test parameter: the name labels traces and generated test names, and the variant is checked
// against the processor before its kernels are used.
struct Variant {
  const char* name;
  correl_variant variant;
  demod_kernels kernels;
};

// gtest calls this overload to print a Variant parameter, so failure messages show the name
// instead of raw bytes.
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

// Every variant is listed whatever the processor supports; each test checks availability at run
// time and skips the ones it cannot run.
const Variant kVariants[] = {
    {"avx512", correl_variant::avx512, kernels_of<correl_variant::avx512>},
    {"avx2", correl_variant::avx2, kernels_of<correl_variant::avx2>},
    {"baseline", correl_variant::baseline, kernels_of<correl_variant::baseline>},
};

// Compares representations, not values: 0.0f and -0.0f count as different, and a NaN matches only
// a NaN with the same bits, which == would get wrong both ways.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult same_floats(const float* a, const float* b, int count) {
  // Stops at the first differing entry and reports its index and both values; a count of zero or
  // less compares nothing and succeeds.
  for (int i = 0; i < count; ++i) {
    if (!same_bits(a[i], b[i])) {
      return ::testing::AssertionFailure() << "entry " << i << ": " << a[i] << " vs " << b[i];
    }
  }
  return ::testing::AssertionSuccess();
}

struct Buffer {
  std::string name;
  std::vector<unsigned char> samples;
};

// Builds the inputs again on every call: speeds on both sides of nominal, both sample encodings, a
// noisy frame, all-zero silence, random bytes and a shifted quiet frame.
std::vector<Buffer> buffers() {
  demod::SynthOptions fast;
  fast.speed = 1.037;
  demod::SynthOptions slow_unsigned;
  slow_unsigned.speed = 0.961;
  slow_unsigned.encoding = demod::SampleEncoding::unsigned8;
  demod::SynthOptions noisy;
  noisy.snr_db = 3.0;
  noisy.seed = 11;
  // A quiet frame off centre: the sample mean is far from 128.
  demod::SynthOptions quiet_offset;
  quiet_offset.amplitude = 3.0;
  quiet_offset.speed = 1.021;
  quiet_offset.encoding = demod::SampleEncoding::unsigned8;
  std::vector<unsigned char> offset_frame = recording(3.0, 0.7, quiet_offset);
  // Shifts every byte up by 16; the cast wraps any sum above 255 back into the byte range.
  for (unsigned char& sample : offset_frame) sample = static_cast<unsigned char>(sample + 16);
  std::vector<unsigned char> random_bytes(40000);
  // Fixed seed 5, so the random buffer is the same on every run; each byte keeps only the low 8
  // bits of an engine output.
  std::mt19937 engine(5);
  for (unsigned char& byte : random_bytes) byte = static_cast<unsigned char>(engine());
  return {
      {"nominal", recording(3.0, 1.1, {})},
      {"fast", recording(10.0, 7.3, fast)},
      {"slow_unsigned", recording(5.5, 0.2, slow_unsigned)},
      {"noisy", recording(4.0, 2.0, noisy)},
      {"silence", std::vector<unsigned char>(16000, 0)},
      {"random", random_bytes},
      {"quiet_offset", offset_frame},
  };
}

// Every instruction-set variant the processor runs, in both block modes.
class AgainstReference : public ::testing::TestWithParam<std::tuple<int, Variant>> {};

// Each buffer is decoded twice, once through the variant's kernels and once through the reference
// kernels, and every result the decode exposes is then compared byte for byte.
TEST_P(AgainstReference, WholeDecodeIsBitIdentical) {
  const int mode = std::get<0>(GetParam());
  const Variant& variant = std::get<1>(GetParam());
  if (!demod_detail::correl_variant_available(variant.variant)) {
    GTEST_SKIP() << variant.name << " not available here";
  }
  for (const Buffer& buffer : buffers()) {
    SCOPED_TRACE(buffer.name + " mode " + std::to_string(mode) + " " + variant.name);
    const int count = static_cast<int>(buffer.samples.size());
    // Zeroed so that a decode that leaves its message unwritten still compares equal to the other.
    unsigned char fast_message[10] = {};
    unsigned char slow_message[10] = {};
    demod_trace fast_trace{};
    demod_trace slow_trace{};
    demod_store* fast_store = nullptr;
    demod_store* slow_store = nullptr;
    const int fast_code = demod_decode(buffer.samples.data(), count, fast_message, mode,
                                       variant.kernels, &fast_trace, &fast_store);
    const int slow_code = demod_decode(buffer.samples.data(), count, slow_message, mode,
                                       reference_kernels, &slow_trace, &slow_store);
    // The stores handed back through the out-parameters are owned from here on, so they are freed
    // when the iteration ends, even if the ASSERT below leaves the test early.
    test_store::StorePtr fast_owner(fast_store);
    test_store::StorePtr slow_owner(slow_store);

    EXPECT_EQ(fast_code, slow_code);
    EXPECT_EQ(std::memcmp(fast_message, slow_message, 10), 0);
    // Comparing the whole struct checks every field, floats included, to the bit; the streamed
    // values only make a failure readable.
    EXPECT_EQ(std::memcmp(&fast_trace, &slow_trace, sizeof fast_trace), 0)
        << "alpha " << fast_trace.alpha << " vs " << slow_trace.alpha << ", first symbol "
        << fast_trace.first_symbol << " vs " << slow_trace.first_symbol;
    // Everything a later step or a caller can read: energies and peaks
    // throughout, magnitudes where vb_metric reads them (blocks 0 to N - 1;
    // past N they may keep what the reference's first pass left there).
    const int capacity = fast_store->block_capacity;
    EXPECT_TRUE(same_floats(fast_store->energy, slow_store->energy, capacity));
    EXPECT_TRUE(same_floats(fast_store->peak, slow_store->peak, capacity));
    // ASSERT rather than EXPECT: the magnitude comparisons below use this count as their length.
    ASSERT_EQ(fast_store->block_count, slow_store->block_count);
    for (int t = 0; t < 16; ++t) {
      // A negative block count is clamped to zero, so nothing is compared for a decode that found
      // no blocks.
      EXPECT_TRUE(same_floats(fast_store->magnitude[t], slow_store->magnitude[t],
                              std::max(fast_store->block_count, 0)))
          << t;
    }
  }
}

// Both block modes (1 and 0) for each of the three variants gives six cases, named for example
// "avx2_mode1".
INSTANTIATE_TEST_SUITE_P(BlockModesAndVariants, AgainstReference,
                         ::testing::Combine(::testing::Values(1, 0),
                                            ::testing::ValuesIn(kVariants)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).name) + "_mode" +
                                  std::to_string(std::get<0>(info.param));
                         });

TEST(AgainstReference, DefaultPassIsTheBestAvailableVariant) {
  const std::vector<unsigned char> samples = recording(2.0, 0.4, {});
  // The best variant is the last available one in the order avx2, then avx512, so avx512 wins
  // wherever both run.
  correl_variant best = correl_variant::baseline;
  for (correl_variant variant : {correl_variant::avx2, correl_variant::avx512}) {
    if (demod_detail::correl_variant_available(variant)) best = variant;
  }
  auto by_default = test_store::make_store(samples);
  auto by_variant = test_store::make_store(samples);
  for (demod_store* store : {by_default.get(), by_variant.get()}) {
    // Three fewer blocks than the samples hold whole, the count the sync tests use too; for
    // example 3200 samples at 32 per block give 97.
    store->block_count = static_cast<int>(samples.size()) / 32 - 3;
    energie(store, 32);
  }
  EXPECT_TRUE(same_bits(correl(by_default.get(), 1.01f, 32),
                        demod_detail::correl_using(best, by_variant.get(), 1.01f, 32)));
  // The default pass must also leave the same peaks, not just the same score.
  EXPECT_TRUE(same_floats(by_default->peak, by_variant->peak, by_default->block_count));
}

TEST(AgainstReference, CorrelationPassAcrossTheSpeedRange) {
  const std::vector<unsigned char> samples = recording(2.5, 0.6, {});
  for (int block_length : {16, 32}) {
    // Three stores, one per pass, so no pass reads what another wrote; each is reused across all
    // speeds, so every call must overwrite what the previous speed left.
    auto fast = test_store::make_store(samples);
    auto peaks_only = test_store::make_store(samples);
    auto slow = test_store::make_store(samples);
    for (demod_store* store : {fast.get(), peaks_only.get(), slow.get()}) {
      store->block_count = static_cast<int>(samples.size()) / block_length - 3;
      energie(store, block_length);
    }
    const int n = slow->block_count;
    for (const Variant& variant : kVariants) {
      if (!demod_detail::correl_variant_available(variant.variant)) continue;
      // Roughly 28 speeds from 0.9 up to just under 1.1, the step accumulated in float.
      for (float alpha = 0.9f; alpha < 1.1f; alpha += 0.00731f) {
        const float slow_score = reference_correl(slow.get(), alpha, block_length);
        const float fast_score = variant.kernels.correl(fast.get(), alpha, block_length);
        const float peaks_score =
            variant.kernels.correl_peaks(peaks_only.get(), alpha, block_length);
        ASSERT_TRUE(same_bits(fast_score, slow_score))
            << variant.name << " " << alpha << " block " << block_length;
        // The peaks-only pass must give the reference's score and peaks; its magnitudes are never
        // compared.
        ASSERT_TRUE(same_bits(peaks_score, slow_score)) << variant.name << " " << alpha;
        ASSERT_TRUE(same_floats(fast->peak, slow->peak, n)) << variant.name << " " << alpha;
        ASSERT_TRUE(same_floats(peaks_only->peak, slow->peak, n)) << variant.name << " " << alpha;
        for (int t = 0; t < 16; ++t) {
          ASSERT_TRUE(same_floats(fast->magnitude[t], slow->magnitude[t], n))
              << variant.name << " " << alpha << " tone " << t;
        }
      }
    }
  }
}

// Block energies and the correlation's phase rows through each variant, for
// windows that start inside a block and end a few blocks after a multiple
// of the vector width (the rest of a row is zeros past the input).
TEST(AgainstReference, EnergiesAndPhaseRows) {
  const std::vector<unsigned char> samples = recording(1.5, 0.2, {});
  for (int block_length : {16, 32}) {
    for (int start : {0, 13}) {
      // The block count after the start offset; for example, with start 13 and 16-sample blocks,
      // (size - 13) / 16 - 3.
      const int n = (static_cast<int>(samples.size()) - start) / block_length - 3;
      for (const Variant& variant : kVariants) {
        if (!demod_detail::correl_variant_available(variant.variant)) continue;
        SCOPED_TRACE(std::string(variant.name) + " block " + std::to_string(block_length) +
                     " start " + std::to_string(start));
        auto fast = test_store::make_store(samples);
        auto slow = test_store::make_store(samples);
        for (demod_store* store : {fast.get(), slow.get()}) {
          store->signal_start = start;
          store->block_count = n;
        }
        // add_block_squares leaves sums of squares in energy; the root is taken here in double and
        // rounded to float to match reference_energie, and the comparison covers the whole
        // capacity, so entries past n must agree too.
        demod_detail::add_block_squares(fast.get(), block_length, variant.variant);
        for (int b = 0; b < n; ++b) {
          fast->energy[b] = static_cast<float>(std::sqrt(static_cast<double>(fast->energy[b])));
        }
        reference_energie(slow.get(), block_length);
        EXPECT_TRUE(same_floats(fast->energy, slow->energy, fast->block_capacity));

        // A third store gets phase rows from regroup_by_phase alone, while the fast store's rows
        // are those add_block_squares left behind; the loop below checks both.
        auto rows = test_store::make_store(samples);
        rows->signal_start = start;
        rows->block_count = n;
        demod_detail::regroup_by_phase(variant.variant, rows.get(), block_length);
        for (demod_store* store : {fast.get(), rows.get()}) {
          const int row_length = store->by_phase_row_length;
          // Row p, entry b holds sample start + b × block length + p less the mean, or zero past
          // the end of the samples; for example, block 16, start 13, p 3, b 2 reads sample 48.
          ASSERT_GE(row_length, n + 2);
          for (int p = 0; p < block_length; ++p) {
            for (int b = 0; b < row_length; ++b) {
              const int i = start + b * block_length + p;
              const float expected = i < static_cast<int>(samples.size())
                                         ? store->samples[i] - store->sample_mean
                                         : 0.0f;
              ASSERT_TRUE(same_bits(store->by_phase[p * row_length + b], expected))
                  << "row " << p << " block " << b;
            }
          }
        }
      }
    }
  }
}

// Each entry of the correlation's tables is the float that the library's
// double sin and cos of the float angle round to, as the reference forms
// them, across the speeds tried and well beyond (angles past the polynomial's
// range, and negative ones, go to the library whole).
TEST(AgainstReference, ToneTablesAreTheLibrarysFloats) {
  // Zero, a negative speed and two large ones, then a fine sweep from 0.5 to 1.5 (about 764
  // values), then the decoder's own sweep speeds.
  std::vector<float> alphas = {0.0f, -1.0f, 2.5f, 7.0f};
  for (float alpha = 0.5f; alpha < 1.5f; alpha += 0.00131f) alphas.push_back(alpha);
  for (const float alpha : demod_detail::sweep_speeds().alpha) alphas.push_back(alpha);
  // One table reused for every build, so each build must overwrite all 96 by 16 entries checked
  // below.
  demod_detail::tone_table table;
  for (const Variant& variant : kVariants) {
    if (!demod_detail::correl_variant_available(variant.variant)) continue;
    for (const float alpha : alphas) {
      demod_detail::build_tone_table_using(variant.variant, alpha, 96, table);
      for (int t = 0; t < 16; ++t) {
        // Computed in float with this grouping; bit equality depends on the same order of
        // operations, since another order can round differently.
        const float omega = ((alpha * 3.1415927f) * 250) / tper[t];
        for (int n = 0; n < 96; ++n) {
          // The product is rounded to float first and only then widened, and the library's double
          // result is narrowed back to float.
          const double angle = static_cast<double>(omega * n);
          ASSERT_TRUE(same_bits(table.sine[n][t], static_cast<float>(std::sin(angle))))
              << variant.name << " alpha " << alpha << " tone " << t << " n " << n;
          ASSERT_TRUE(same_bits(table.cosine[n][t], static_cast<float>(std::cos(angle))))
              << variant.name << " alpha " << alpha << " tone " << t << " n " << n;
        }
      }
    }
  }
}

// The decoder against the reference trellis walk, branch by branch. Coarse
// magnitude levels make many paths tie, so the order in which equal metrics
// are kept shows; positions before the window give negative scores, so some
// states are never reached.
struct TrellisCase {
  const char* name;
  int k;
  int l;
  int levels;    // magnitudes drawn from 0, 1/levels, ..., 1; 0 for any float
  float start;   // position of the first coded symbol, in blocks
  unsigned seed;
};

void PrintTo(const TrellisCase& trellis, std::ostream* out) { *out << trellis.name; }

class ViterbiAgainstReference : public ::testing::TestWithParam<TrellisCase> {};

TEST_P(ViterbiAgainstReference, SameSymbols) {
  const TrellisCase& trellis = GetParam();
  // The coded length; for example, l 24 and k 3 give 2 × 26 = 52.
  const int g = 2 * (trellis.l + trellis.k - 1);
  std::mt19937 engine(trellis.seed);
  // Twenty rounds with fresh magnitudes; the start moves 0.37 blocks each round, so the positions
  // sweep through fractional offsets.
  for (int round = 0; round < 20; ++round) {
    auto store = test_store::make_empty_store(400);
    for (int t = 0; t < 16; ++t) {
      for (int b = 0; b < store->block_count; ++b) {
        // A draw from 0 to 999: with levels 2 it becomes 0, 0.5 or 1, with levels 1 just 0 or 1,
        // and with levels 0 it spreads from 0 to about 1.002.
        const unsigned draw = engine() % 1000;
        store->magnitude[t][b] = trellis.levels > 0
                                     ? static_cast<float>(draw % (trellis.levels + 1)) /
                                           static_cast<float>(trellis.levels)
                                     : static_cast<float>(draw) / 997.0f;
      }
    }
    // Positions one symbol length of 4.8 blocks apart, g entries, for 32-sample blocks; ownership
    // passes to the array unique_ptr.
    std::unique_ptr<float[]> positions(dents(trellis.start + 0.37f * round, 4.8f, g, 32));
    std::unique_ptr<unsigned char[]> slow(
        reference_ancnv(store.get(), positions.get(), trellis.l, g, trellis.k));
    // Each variant of the trellis decoder, then ancnv as the driver calls it
    // (for K = 3, the decoder over a table).
    for (std::size_t v = 0; v <= std::size(kVariants); ++v) {
      const bool picked = v == std::size(kVariants);
      const Variant& variant = kVariants[picked ? 0 : v];
      if (!picked && !demod_detail::correl_variant_available(variant.variant)) continue;
      const char* name = picked ? "ancnv" : variant.name;
      std::unique_ptr<unsigned char[]> fast(
          picked ? ancnv(store.get(), positions.get(), trellis.l, g, trellis.k)
                 : demod_detail::ancnv_using(variant.variant, store.get(), positions.get(),
                                             trellis.l, g, trellis.k));
      // Both decoders must fail or succeed together; on success they must give the same l + k - 1
      // symbols, 26 for the K3 cases and 8 for the K5 ones.
      ASSERT_EQ(fast == nullptr, slow == nullptr) << name << " round " << round;
      if (fast) {
        const int count = trellis.l + trellis.k - 1;
        EXPECT_EQ(std::vector<unsigned char>(fast.get(), fast.get() + count),
                  std::vector<unsigned char>(slow.get(), slow.get() + count))
            << name << " round " << round;
      }
    }
  }
}

// Five codes: three with K 3 and frames of 24, two with K 5 kept to frames of 4.
INSTANTIATE_TEST_SUITE_P(
    Codes, ViterbiAgainstReference,
    ::testing::Values(TrellisCase{"K3_any", 3, 24, 0, 10.0f, 1},
                      TrellisCase{"K3_ties", 3, 24, 2, 10.0f, 2},
                      TrellisCase{"K3_before_the_window", 3, 24, 1, -6.3f, 3},
                      // Short frames: the reference walks 65536 states per column.
                      TrellisCase{"K5_ties", 5, 4, 2, 10.0f, 4},
                      TrellisCase{"K5_before_the_window", 5, 4, 1, -3.3f, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
