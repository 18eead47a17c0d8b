// Decoding at a chosen placement: the Viterbi decoder over a table must be
// ancnv exactly, and the evidence must tell a transmitter's tones from what
// noise and stray tones give.
#include "demod/placement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "demod/demod_internal.h"
#include "demod/synth.h"
#include "frames.h"
#include "store_fixture.h"

namespace {

using Table = std::array<float, 52 * 16>;
using test_store::make_store;
using test_store::StorePtr;

// A store over `samples` analysed whole at speed `alpha`, as a caller that
// chooses its own placements analyses it.
StorePtr analysed(const std::vector<unsigned char>& samples, float alpha) {
  StorePtr store = make_store(samples);
  store->signal_start = 0;
  store->block_count = static_cast<int>(samples.size()) / 32 - 3;
  energie(store.get(), 32);
  correl(store.get(), alpha, 32);
  return store;
}

std::vector<unsigned char> noise(std::size_t count, uint32_t seed) {
  std::mt19937 engine(seed);
  std::vector<unsigned char> samples(count);
  for (unsigned char& sample : samples) sample = static_cast<unsigned char>(96 + engine() % 64);
  return samples;
}

TEST(VbTable, HoldsVbMetricAtTheDentsPositions) {
  demod::SynthOptions options;
  options.encoding = demod::SampleEncoding::unsigned8;
  const StorePtr store = analysed(test_frames::recording(2.0, 0.4, options), 1.0f);
  const float start = 101.3f;
  const float spacing = 4.97f;
  Table table;
  vb_table(store.get(), start, spacing, 52, table.data());
  std::unique_ptr<float[]> rows(vb_rows(store.get()));
  Table from_rows;
  vb_table_rows(rows.get(), store->block_count, start, spacing, 52, from_rows.data());
  EXPECT_EQ(from_rows, table);
  std::unique_ptr<float[]> positions(dents(start, spacing, 52, 32));
  for (int j = 0; j < 52; ++j) {
    for (int tone = 0; tone < 16; ++tone) {
      ASSERT_EQ(table[j * 16 + tone],
                vb_metric(store.get(), static_cast<unsigned char>(tone), positions[j + 2]))
          << j << ' ' << tone;
    }
  }
}

// Before the blocks, into the first, between two, into the last, past
// them, and over a store too short for any block (a negative count).
TEST(VbMetricsAt, IsVbMetricOfEveryTone) {
  demod::SynthOptions options;
  options.encoding = demod::SampleEncoding::unsigned8;
  const StorePtr store = analysed(test_frames::recording(2.0, 0.4, options), 1.0f);
  StorePtr tiny = make_store(std::vector<unsigned char>(40, 140));
  tiny->signal_start = 0;
  tiny->block_count = 40 / 32 - 3;
  for (int tone = 0; tone < 16; ++tone) tiny->magnitude[tone][0] = 1.0f + static_cast<float>(tone);
  const float n = static_cast<float>(store->block_count);
  struct Case {
    const demod_store* store;
    float x;
  };
  for (const Case& c : {Case{store.get(), -7.5f}, Case{store.get(), -1.0f},
                        Case{store.get(), -0.25f}, Case{store.get(), 0.0f},
                        Case{store.get(), 101.3f}, Case{store.get(), n - 1.5f},
                        Case{store.get(), n - 0.5f}, Case{store.get(), n + 0.5f},
                        Case{store.get(), n + 40.0f}, Case{tiny.get(), -1.5f},
                        Case{tiny.get(), -0.5f}, Case{tiny.get(), 0.5f}}) {
    float scores[16];
    float from_rows[16];
    vb_metrics_at(c.store, c.x, scores);
    std::unique_ptr<float[]> rows(vb_rows(c.store));
    vb_metrics_at_rows(rows.get(), c.store->block_count, c.x, from_rows);
    for (int tone = 0; tone < 16; ++tone) {
      ASSERT_EQ(scores[tone], vb_metric(c.store, static_cast<unsigned char>(tone), c.x))
          << "x " << c.x << " tone " << tone;
      ASSERT_EQ(from_rows[tone], scores[tone]) << "rows, x " << c.x << " tone " << tone;
    }
  }
}

// Starts before the analysed blocks, across them, past the store's end and
// at the half-block steps of a sweep, in groups that do not fill the lanes:
// peigne's floats, from every instruction set's variant.
TEST(PeigneAt, GivesPeignesScoresAtEveryStart) {
  demod::SynthOptions options;
  options.encoding = demod::SampleEncoding::unsigned8;
  options.speed = 0.971;
  options.snr_db = -3.0;
  const StorePtr store = analysed(test_frames::recording(3.0, 0.7, options), 0.971f);
  std::mt19937 engine(11);
  for (int n : {1, 15, 16, 17, 100}) {
    for (float spacing : {5.0f / 0.971f, 4.8f, 5.21f}) {
      std::vector<float> starts;
      for (int i = 0; i < n; ++i) {
        starts.push_back(i % 2 == 0 ? static_cast<float>(i) * 0.5f
                                    : static_cast<float>(engine() % 120000) / 100.0f - 300.0f);
      }
      for (int variant = -1; variant < 3; ++variant) {
        std::vector<float> scores(starts.size(), -1.0f);
        if (variant < 0) {
          peigne_at(store.get(), starts.data(), n, spacing, 52, scores.data());
        } else {
          demod_detail::peigne_at_using(static_cast<demod_detail::correl_variant>(variant),
                                        store.get(), starts.data(), n, spacing, 52,
                                        scores.data());
        }
        for (int i = 0; i < n; ++i) {
          ASSERT_EQ(scores[i], peigne(store.get(), starts[i], spacing, 52))
              << "start " << starts[i] << " spacing " << spacing << " variant " << variant;
        }
      }
    }
  }
}

// A store the driver has analysed (a window around the frame, its own
// speeds), cleared and analysed whole again, holds what a new store would,
// up to its capacity.
TEST(DemodStoreClear, AnalysesAsANewStore) {
  demod::SynthOptions options;
  options.encoding = demod::SampleEncoding::unsigned8;
  options.speed = 1.03;
  const std::vector<unsigned char> samples = test_frames::recording(2.5, 1.1, options);
  const int count = static_cast<int>(samples.size());
  unsigned char message[10];
  demod_store* kept = nullptr;
  ASSERT_EQ(demod_decode(samples.data(), count, message, 1, demod_default_kernels, nullptr, &kept),
            DEMOD_OK);
  const StorePtr used(kept);
  ASSERT_GT(used->signal_start, 0);
  demod_store_clear(used.get());
  const StorePtr fresh = make_store(samples);
  for (demod_store* store : {used.get(), fresh.get()}) {
    store->block_count = count / 32 - 3;
    energie(store, 32);
    correl(store, 0.97f, 32);
  }
  const int blocks = fresh->block_capacity;
  ASSERT_EQ(used->block_capacity, blocks);
  auto row = [blocks](const float* values) { return std::vector<float>(values, values + blocks); };
  EXPECT_EQ(row(used->energy), row(fresh->energy));
  EXPECT_EQ(row(used->peak), row(fresh->peak));
  for (int tone = 0; tone < 16; ++tone) {
    EXPECT_EQ(row(used->magnitude[tone]), row(fresh->magnitude[tone])) << tone;
  }
}

// Frames at every speed and noise, placements on and off the frame, before
// the window, straddling its ends and past it (where scores are 0 or
// extrapolated below 0): the same symbols, or null alike, from every
// instruction set's variant.
TEST(AncnvTable, DecodesExactlyAsAncnvOverTheStore) {
  std::mt19937 engine(7);
  int compared = 0;
  for (int recording = 0; recording < 12; ++recording) {
    demod::SynthOptions options;
    options.encoding = demod::SampleEncoding::unsigned8;
    options.speed = 0.958 + 0.007 * recording;
    options.phase = 0.5 * recording;
    if (recording % 3 == 1) options.snr_db = -9.0 + recording;
    const std::vector<unsigned char> samples =
        recording % 4 == 3 ? noise(24000, static_cast<uint32_t>(recording))
                           : test_frames::recording(3.0, 0.3 + 0.1 * recording, options);
    const float alpha = static_cast<float>(options.speed);
    const StorePtr store = analysed(samples, alpha);
    for (int placement = 0; placement < 40; ++placement) {
      const float spacing = 5.0f / alpha + static_cast<float>(engine() % 21) / 100.0f - 0.1f;
      const float start = static_cast<float>(engine() % 100000) / 100.0f - 300.0f;
      std::unique_ptr<float[]> positions(dents(start, spacing, 52, 32));
      // The trellis decoder itself: ancnv takes the table's road for K = 3.
      std::unique_ptr<unsigned char[]> expected(demod_detail::ancnv_using(
          demod_detail::best_correl_variant(), store.get(), positions.get(), 24, 52, 3));
      Table table;
      vb_table(store.get(), start, spacing, 52, table.data());
      // The picked variant, then each instruction set's (the baseline where
      // the processor lacks one).
      for (int variant = -1; variant < 3; ++variant) {
        std::unique_ptr<unsigned char[]> decoded(
            variant < 0 ? ancnv_table(table.data(), 24, 52, 3)
                        : demod_detail::ancnv_table_using(
                              static_cast<demod_detail::correl_variant>(variant), table.data(),
                              24, 52, 3));
        ASSERT_EQ(expected == nullptr, decoded == nullptr) << start << " variant " << variant;
        if (expected) {
          ASSERT_EQ(std::vector<unsigned char>(expected.get(), expected.get() + 26),
                    std::vector<unsigned char>(decoded.get(), decoded.get() + 26))
              << "recording " << recording << " start " << start << " spacing " << spacing
              << " variant " << variant;
        }
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 12 * 40);
}

// Frames of every length down to none, where the first columns (from the
// start state) and the last two (the zero tail) meet or overlap, and one
// longer than the driver's; scores from noise and, off the window, negative.
TEST(AncnvTable, DecodesShortAndLongFramesAsAncnv) {
  std::mt19937 engine(5);
  const StorePtr store = analysed(noise(24000, 9), 1.0f);
  for (int l : {0, 1, 2, 3, 24, 40}) {
    const int g = 2 * (l + 2);
    for (int placement = 0; placement < 30; ++placement) {
      const float start = static_cast<float>(engine() % 80000) / 100.0f - 100.0f;
      std::unique_ptr<float[]> positions(dents(start, 4.9f, g, 32));
      std::unique_ptr<unsigned char[]> expected(demod_detail::ancnv_using(
          demod_detail::best_correl_variant(), store.get(), positions.get(), l, g, 3));
      std::vector<float> table(static_cast<std::size_t>(g) * 16);
      vb_table(store.get(), start, 4.9f, g, table.data());
      for (int variant = 0; variant < 3; ++variant) {
        std::unique_ptr<unsigned char[]> decoded(demod_detail::ancnv_table_using(
            static_cast<demod_detail::correl_variant>(variant), table.data(), l, g, 3));
        ASSERT_EQ(expected == nullptr, decoded == nullptr) << "l " << l << " start " << start;
        if (expected) {
          ASSERT_EQ(std::vector<unsigned char>(expected.get(), expected.get() + l + 2),
                    std::vector<unsigned char>(decoded.get(), decoded.get() + l + 2))
              << "l " << l << " start " << start << " variant " << variant;
        }
      }
    }
  }
}

TEST(AncnvTable, TiesKeepTheFirstSurvivorAsAncnvDoes) {
  // All scores equal: every path ties, and ancnv's order gives all zeros.
  Table flat;
  flat.fill(0.5f);
  std::unique_ptr<unsigned char[]> decoded(ancnv_table(flat.data(), 24, 52, 3));
  ASSERT_NE(decoded, nullptr);
  for (int j = 0; j < 26; ++j) EXPECT_EQ(decoded[j], 0) << j;
}

TEST(AncnvTable, OnlyTheDriversCode) {
  Table table{};
  EXPECT_EQ(ancnv_table(table.data(), 24, 52, 5), nullptr);
  EXPECT_EQ(ancnv_table(table.data(), 24, 50, 3), nullptr);
  EXPECT_EQ(ancnv_table(table.data(), -1, 2, 3), nullptr);
}

// A table where each coded tone scores `level` and every other tone draws
// from `others`.
template <typename Others>
Table table_of(const std::vector<unsigned char>& coded, Others others,
               const std::vector<float>& levels) {
  Table table;
  for (int j = 0; j < 52; ++j) {
    for (int tone = 0; tone < 16; ++tone) table[j * 16 + tone] = others(j, tone);
    table[j * 16 + coded[j]] = levels[static_cast<std::size_t>(j) % levels.size()];
  }
  return table;
}

const std::vector<unsigned char> kCoded = demod::frame_symbols(test_frames::kMessage);

TEST(WeighFrame, ATransmittersTonesStandOut) {
  std::mt19937 engine(3);
  auto hiss = [&](int, int) { return 0.5f + static_cast<float>(engine() % 100) / 200.0f; };
  const frame_evidence evidence =
      weigh_frame(table_of(kCoded, hiss, {4.0f}).data(), kCoded.data(), 52);
  EXPECT_GT(evidence.margin, 10.0f);
  EXPECT_FLOAT_EQ(evidence.envelope, 0.0f);
  EXPECT_FLOAT_EQ(evidence.contrast, 1.0f);
}

TEST(WeighFrame, AWanderingLevelShowsInTheEnvelope) {
  auto quiet = [](int, int) { return 0.1f; };
  const frame_evidence evidence =
      weigh_frame(table_of(kCoded, quiet, {1.0f, 3.0f}).data(), kCoded.data(), 52);
  EXPECT_FLOAT_EQ(evidence.envelope, 0.5f);  // levels 1 and 3: deviation 1, mean 2
  EXPECT_FLOAT_EQ(evidence.contrast, 1.0f);
}

// A steady tone is the strongest wherever the decode chose it, but it is as
// strong where it was not chosen: against its own floor it is ordinary, and
// the hiss around it, against theirs, is as strong.
TEST(WeighFrame, ASteadyToneIsNoContrast) {
  std::mt19937 engine(5);
  std::vector<unsigned char> coded(52, 9);
  for (std::size_t j = 0; j < coded.size(); j += 5) coded[j] = static_cast<unsigned char>(j % 9);
  Table table;
  for (int j = 0; j < 52; ++j) {
    for (int tone = 0; tone < 16; ++tone) {
      table[j * 16 + tone] = tone == 9 ? 5.0f : 0.1f + static_cast<float>(engine() % 100) / 500.0f;
    }
  }
  const frame_evidence evidence = weigh_frame(table.data(), coded.data(), 52);
  EXPECT_LT(evidence.contrast, 0.85f);
  EXPECT_GT(evidence.envelope, 0.42f);  // and the hiss it chose elsewhere is no level at all
}

TEST(WeighFrame, NothingAnywhereIsTheWorstEvidence) {
  const Table zeros{};
  const frame_evidence evidence = weigh_frame(zeros.data(), kCoded.data(), 52);
  EXPECT_EQ(evidence.margin, 0.0f);
  EXPECT_EQ(evidence.envelope, 1.0f);
  EXPECT_EQ(evidence.contrast, 0.0f);
  EXPECT_EQ(weigh_frame(zeros.data(), kCoded.data(), 0).contrast, 0.0f);
}

}  // namespace
