// The capture library's resampler: its rates, its timing, and its filter
// measured with tones. Against soxr on recordings: tests/tools.
#include "varnel/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using varnel::Resampler;

constexpr double kPi = 3.14159265358979323846;

std::vector<float> resample(double rate, const std::vector<float>& input, std::size_t piece) {
  Resampler resampler(rate);
  std::vector<float> output;
  for (std::size_t start = 0; start < input.size(); start += piece) {
    resampler.push(input.data() + start, std::min(piece, input.size() - start), output);
  }
  resampler.finish(output);
  return output;
}

std::vector<float> tone(double frequency, double rate, double seconds, double amplitude = 0.5) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(amplitude * std::sin(2 * kPi * frequency * i / rate));
  }
  return samples;
}

TEST(Resampler, RatesOutOfRangeAreRefusedSayingWhy) {
  const struct {
    double rate;
    const char* message;
  } cases[] = {
      {999.5, "sample rate 999.5 Hz is too low: at least 1000 Hz is needed"},
      {0.5, "sample rate 0.5 Hz is too low: at least 1000 Hz is needed"},
      {1.0000001e7, "sample rate 10000001 Hz is too high: at most 10000000 Hz is taken"},
      {0, "sample rate 0 Hz cannot be resampled"},
      {-44100, "sample rate -44100 Hz cannot be resampled"},
      {NAN, "sample rate nan Hz cannot be resampled"},
      {INFINITY, "sample rate inf Hz cannot be resampled"},
  };
  for (const auto& c : cases) {
    try {
      Resampler resampler(c.rate);
      ADD_FAILURE() << "took " << c.rate;
    } catch (const varnel::ResampleError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  EXPECT_NO_THROW(Resampler{1000.0});
  EXPECT_NO_THROW(Resampler{1e7});
}

TEST(Resampler, At8000TheSamplesPassUnchanged) {
  const std::vector<float> input = {0.5f, -1.0f, 0.25f, 2.0f};
  EXPECT_EQ(resample(8000, input, 3), input);
}

// However the input is split, the output is the same, as long as the
// input's length at 8000 per second, rounded; an impulse comes out at its
// own time (no delay), on the nearest output sample.
TEST(Resampler, OutputIsTheSameHoweverSplitAndOnTime) {
  for (double rate : {1000.0, 6000.0, 11025.0, 44100.0, 44123.7, 48000.0, 96000.0, 1e6}) {
    SCOPED_TRACE(rate);
    for (std::size_t length : {0, 1, 7, 5000, 20011}) {
      std::vector<float> input(length);
      const std::size_t impulse = length * 2 / 3;
      if (length > 0) input[impulse] = 1.0f;
      const std::vector<float> whole = resample(rate, input, std::max<std::size_t>(length, 1));
      EXPECT_EQ(whole.size(), static_cast<std::size_t>(std::floor(length * 8000.0 / rate + 0.5)));
      for (std::size_t piece : {1, 7, 4096})
        EXPECT_EQ(resample(rate, input, piece), whole) << piece;
      if (length < 5000) continue;
      std::size_t peak = 0;
      for (std::size_t k = 0; k < whole.size(); ++k) {
        if (whole[k] > whole[peak]) peak = k;
      }
      EXPECT_NEAR(static_cast<double>(peak), impulse * 8000.0 / rate, 0.5);
    }
  }
}

// Tones as a recording holds them: in 1.5 to 3.2 kHz (the frame's tones at
// any speed) each comes out as the same tone at 8000 per second, with its
// level and phase, within -60 dB; from 4 kHz up (what would fold into the
// output's band) it falls by at least 90 dB. A filter that is too short,
// shifted or scaled fails one or the other.
class ResamplerResponse : public testing::TestWithParam<double> {};

// The steady middle of the output, away from the silence either side.
template <typename Each>
void over_middle(const std::vector<float>& output, Each each) {
  for (std::size_t k = output.size() / 4; k < output.size() * 3 / 4; ++k) each(k, output[k]);
}

TEST_P(ResamplerResponse, PassesTheFramesBandAndRejectsWhatWouldFold) {
  const double rate = GetParam();
  const double seconds = rate > 1e6 ? 0.02 : 0.25;
  const double band_top = std::min(3200.0, 0.4 * rate);
  for (double frequency = 1500; frequency <= band_top; frequency += 100) {
    const std::vector<float> output = resample(rate, tone(frequency, rate, seconds), 4096);
    double worst = 0;
    over_middle(output, [&](std::size_t k, float value) {
      worst = std::max(worst, std::fabs(value - 0.5 * std::sin(2 * kPi * frequency * k / 8000)));
    });
    EXPECT_LT(worst, 0.5e-3) << frequency << " Hz";
  }
  if (rate <= 8000) return;
  std::vector<double> stopband = {4000, 4050, 4200, 4500, 5000};
  for (double frequency = 6000; frequency < rate / 2; frequency *= 1.5)
    stopband.push_back(frequency);
  stopband.push_back(rate / 2 - 1);
  for (double frequency : stopband) {
    if (frequency >= rate / 2) continue;  // no such tone at this rate
    const std::vector<float> output = resample(rate, tone(frequency, rate, seconds, 1.0), 4096);
    double power = 0;
    std::size_t count = 0;
    over_middle(output, [&](std::size_t, float value) {
      power += value * value;
      ++count;
    });
    // Relative to the tone's own power, 1/2.
    EXPECT_LT(10 * std::log10(power / count / 0.5), -90.0) << frequency << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerResponse,
                         testing::Values(1000.0, 6000.0, 8001.0, 11025.0, 16000.0, 22050.0, 32000.0,
                                         44100.0, 48000.0, 96000.0, 192000.0, 1e7),
                         [](const testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<long>(info.param));
                         });

}  // namespace
