/*
 * Tests for the plot library. They check that nice_ticks picks round ticks inside a range and that
 * viridis grows lighter along its scale. They check that band_spectrogram puts a sine at its level
 * in its frequency row, and that draw_recording and draw_line_chart return PNGs that cairo reads
 * back at the expected size, whatever the input. Two helpers support them: sine builds 8 kHz
 * offset-binary samples, and read_png feeds a byte vector to cairo through a read callback. The
 * tests share no state.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plot/axis.h"
#include "plot/colour_map.h"
#include "plot/line_chart.h"
#include "plot/recording_picture.h"
#include "plot/spectrogram.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Sample rate in Hz for every synthesized signal, so 600 * kRate below is ten minutes of samples.
constexpr int kRate = 8000;

struct PngSize {
  bool valid;
  int width;
  int height;
};

// The PNG as cairo reads it back.
PngSize read_png(const std::vector<unsigned char>& png) {
  // Cursor over the PNG bytes for cairo's read callback; `at` counts the bytes already handed out.
  struct Reader {
    const std::vector<unsigned char>* bytes;
    std::size_t at;
  } reader{&png, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // Comparing the remaining length avoids adding to `at`; a request longer than what is
        // left, as from a truncated PNG, ends the read with an error that becomes the surface's
        // status.
        if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  // Tests check `valid`, taken from the surface status, alongside the dimensions.
  const PngSize size{cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS,
                     cairo_image_surface_get_width(surface),
                     cairo_image_surface_get_height(surface)};
  cairo_surface_destroy(surface);
  return size;
}

// Offset-binary samples of a sine.
std::vector<unsigned char> sine(double hz, double amplitude, double seconds) {
  // The count truncates seconds * kRate, e.g. 2.5 s gives 20000 samples.
  std::vector<unsigned char> samples(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t n = 0; n < samples.size(); ++n) {
    // 128 is the zero level, so an amplitude of 64 swings the bytes between 64 and 192.
    samples[n] = static_cast<unsigned char>(
        std::lround(128 + amplitude * std::sin(2 * kPi * hz * static_cast<double>(n) / kRate)));
  }
  return samples;
}

TEST(NiceTicks, RoundStepsWithinTheRange) {
  // Tick counts need not match `count`. For 0 to 2.36, asking for 12 gives 12 ticks 0.2 apart. For
  // 1200 to 3600, asking for 6 gives five ticks, the first at 1500. For 3599 to 3601.5, asking for
  // 5 gives six ticks. Equal ends give no ticks.
  const struct {
    double low, high;
    int count;
    std::vector<double> ticks;
  } cases[] = {
      {0, 2.36, 12, {0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2}},
      {1200, 3600, 6, {1500, 2000, 2500, 3000, 3500}},
      {-45, -10, 8, {-45, -40, -35, -30, -25, -20, -15, -10}},
      {3599, 3601.5, 5, {3599, 3599.5, 3600, 3600.5, 3601, 3601.5}},
      {1, 1, 5, {}},
  };
  for (const auto& c : cases) {
    const std::vector<double> ticks = plot::nice_ticks(c.low, c.high, c.count);
    // ASSERT stops the case before the loop indexes past the shorter list.
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << " to " << c.high;
    // Steps such as 0.2 are inexact in binary, hence the tolerance.
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9);
  }
  // With a step of 0.2, a label has one decimal, and a tiny negative value prints as "0.0", not
  // "-0.0".
  EXPECT_EQ(plot::tick_label(-0.0001, 0.2), "0.0");
  EXPECT_EQ(plot::tick_label(1.4, 0.2), "1.4");
}

TEST(Viridis, GrowsLighterThroughout) {
  // Relative luminance of sRGB, near enough for an order.
  double previous = -1;
  // 65 evenly spaced points from 0 to 1 inclusive; each must be strictly lighter than the one
  // before.
  for (int i = 0; i <= 64; ++i) {
    const plot::Colour colour = plot::viridis(i / 64.0);
    const double luminance = 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue;
    EXPECT_GT(luminance, previous) << i;
    previous = luminance;
  }
}

// The legend's dBFS: a sine of amplitude A reads 20 log10(A / 128) on its row.
TEST(BandSpectrogram, ReadsASineAtItsLevelAndFrequency) {
  const std::vector<unsigned char> samples = sine(2000, 64, 1.0);
  const int rows = 240;  // 10 Hz each from 1.2 to 3.6 kHz
  const plot::Spectrogram levels =
      plot::band_spectrogram(samples.data(), samples.size(), kRate, 50, rows, 1200, 3600);
  const int row_2000 = 80;  // 2000 to 2010 Hz
  // 1200 + 130 * 10 = 2500 Hz, 500 Hz away from the tone.
  const int row_2500 = 130;
  for (const int column : {10, 25, 40}) {
    // 20 log10(64 / 128) is about -6.02 dBFS, to be met within 0.5 dB in each column.
    EXPECT_NEAR(levels.at(row_2000, column), 20 * std::log10(64.0 / 128), 0.5);
    EXPECT_LT(levels.at(row_2500, column), -50);
  }
  // All samples sit at the zero level 128, so every cell must equal kSilenceDb exactly.
  const std::vector<unsigned char> silence(8000, 128);
  const plot::Spectrogram quiet =
      plot::band_spectrogram(silence.data(), silence.size(), kRate, 10, 10, 1200, 3600);
  for (const float level : quiet.level_db) EXPECT_EQ(level, plot::kSilenceDb);
}

plot::FrameMark frame_at(double start, double speed, bool decoded) {
  // At speed 1 the frame spans 1.04 s, which holds 52 symbols 0.02 s apart; at other speeds both
  // scale by 1 / speed.
  plot::FrameMark frame{start, start + 1.04 / speed, speed, decoded, {}, "caption"};
  for (int i = 0; i < 52; ++i)
    frame.symbols.push_back({start + i * 0.02 / speed, i % 16, i % 5 != 0});
  return frame;
}

TEST(DrawRecording, EveryPictureReadsBackAtItsSize) {
  const std::vector<unsigned char> tones = sine(2500, 100, 2.5);
  // 4.8 million samples at the zero level.
  const std::vector<unsigned char> long_quiet(600 * kRate, 128);
  struct Case {
    const char* name;
    const std::vector<unsigned char>* samples;
    std::string title;
    std::vector<plot::FrameMark> frames;
  };
  const std::vector<unsigned char> none;
  const Case cases[] = {
      {"no samples", &none, "empty", {}},
      {"frames and a rejected placement",
       &tones,
       "two",
       {frame_at(0.2, 0.958, true), frame_at(1.3, 1.042, false)}},
      // Cairo stops drawing at the first text that is not UTF-8.
      {"a name that is not UTF-8", &tones, "bad \xff\xfe name.raw", {frame_at(0.5, 1, true)}},
      {"frames past the ends", &tones, "edges", {frame_at(-0.5, 1, true), frame_at(2.2, 1, false)}},
      {"ten minutes, symbols too dense to mark", &long_quiet, "long", {frame_at(300, 1, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plot::RecordingPicture picture;
    picture.title = c.title;
    // The picture points into vectors that outlive the loop.
    picture.samples = c.samples->data();
    picture.sample_count = c.samples->size();
    picture.frames = c.frames;
    picture.notes = {"a note"};
    // Every case, including empty or odd input, must still give a PNG of the fixed recording size.
    const PngSize size = read_png(plot::draw_recording(picture));
    EXPECT_TRUE(size.valid);
    EXPECT_EQ(size.width, plot::kRecordingWidth);
    EXPECT_EQ(size.height, plot::kRecordingHeight);
  }
}

TEST(DrawLineChart, EveryChartReadsBackAtItsSize) {
  const std::vector<std::vector<plot::Series>> charts = {
      {},
      {{"none lost", {{-3, 0}, {0, 0}, {3, 0}}}},
      {{"one point", {{1, 200}}}, {"empty", {}}},
      {{"live", {{-14, 199}, {-12, 111}, {-10, 2}, {-8, 0}}},
       {"buffer", {{-14, 199}, {-12, 131}, {-10, 6}, {-8, 0}}}},
  };
  // Each chart is drawn once on a log y axis, where the zero values fall, and once on a linear
  // one.
  for (const bool log_y : {true, false}) {
    for (const std::vector<plot::Series>& series : charts) {
      plot::LineChart chart;
      chart.series = series;
      chart.log_y = log_y;
      chart.width = 640;
      chart.height = 400;
      const PngSize size = read_png(plot::draw_line_chart(chart));
      EXPECT_TRUE(size.valid);
      EXPECT_EQ(size.width, 640);
      EXPECT_EQ(size.height, 400);
    }
  }
}

}  // namespace
