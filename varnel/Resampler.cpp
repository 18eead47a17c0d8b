#include "varnel/Resampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "demod/synth.h"

namespace varnel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOutputRate = demod::kSampleRate;

// The band kept flat: the frame's highest tone at the fastest transmitter
// is about 3.25 kHz.
constexpr double kPassband = 3400;
// Where the output's band ends; nothing above it may fold into the band.
constexpr double kStopband = kOutputRate / 2;
// Stopband attenuation designed for: 90 dB, far below what 8-bit samples
// resolve, and a margin, since Kaiser's estimate of the length falls a few
// dB short on the halving stages' short filters.
constexpr double kAttenuationDb = 96;
// Rates above this are halved before the fractional step.
constexpr double kHighestFractionalRate = 32000;
// Filter phases tabulated per input sample; between two, the coefficients
// are interpolated linearly, within about -100 dB of the exact filter.
constexpr int kPhases = 128;
constexpr std::size_t kLanes = 8;

// The modified Bessel function I0, by its power series.
double bessel_i0(double x) {
  double sum = 1;
  double term = 1;
  const double quarter_x2 = x * x / 4;
  for (int k = 1; term > sum * 1e-17; ++k) {
    term *= quarter_x2 / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

}  // namespace

// One resampling step: a Kaiser-windowed sinc low-pass evaluated at any
// fraction of an input sample. Input and output are counted from the first
// sample; output k is read at input time k * step, with silence before the
// first sample and, once finished, after the last.
class Resampler::Stage {
 public:
  // `step`: input samples per output sample. `pass`, `stop`: band edges in
  // cycles per input sample.
  Stage(double step, double pass, double stop) : step_(step) {
    const double transition = stop - pass;
    const double cutoff = (pass + stop) / 2;
    // Kaiser's estimates of the window's length and shape for the attenuation.
    const double length = (kAttenuationDb - 7.95) / (14.36 * transition);
    const double beta = 0.1102 * (kAttenuationDb - 8.7);
    // Whole lanes: the window spans them all, which only lowers the stopband.
    const std::size_t half_lanes = kLanes / 2;
    half_ =
        (static_cast<std::size_t>(std::ceil(length / 2)) + half_lanes) / half_lanes * half_lanes;
    taps_ = 2 * half_;
    // Row p, tap j: the filter at distance p / kPhases + half_ - 1 - j from
    // the output's time; tap j reads input sample floor(time) - half_ + 1 + j.
    table_.resize(static_cast<std::size_t>(kPhases + 1) * taps_);
    const double window_norm = bessel_i0(beta);
    for (int p = 0; p <= kPhases; ++p) {
      for (std::size_t j = 0; j < taps_; ++j) {
        const double distance = static_cast<double>(p) / kPhases + static_cast<double>(half_) - 1 -
                                static_cast<double>(j);
        const double x = 2 * cutoff * distance;
        const double sinc = x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
        const double edge = distance / static_cast<double>(half_);
        const double window =
            std::fabs(edge) >= 1 ? 0 : bessel_i0(beta * std::sqrt(1 - edge * edge)) / window_norm;
        table_[static_cast<std::size_t>(p) * taps_ + j] =
            static_cast<float>(2 * cutoff * sinc * window);
      }
    }
    // Silence before the first sample.
    pending_.assign(half_ - 1, 0.0f);
    first_ = -static_cast<std::int64_t>(half_ - 1);
  }

  std::uint64_t received() const { return received_; }

  void push(const float* samples, std::size_t count, std::vector<float>& output) {
    pending_.insert(pending_.end(), samples, samples + count);
    received_ += count;
    produce(UINT64_MAX, output);
  }

  // Makes outputs until there are `total`, reading silence past the last sample.
  void finish(std::uint64_t total, std::vector<float>& output) {
    if (made_ >= total) return;
    const std::int64_t last_needed =
        static_cast<std::int64_t>(std::floor(static_cast<double>(total - 1) * step_)) +
        static_cast<std::int64_t>(half_);
    const std::int64_t end = first_ + static_cast<std::int64_t>(pending_.size());
    if (last_needed >= end)
      pending_.resize(pending_.size() + static_cast<std::size_t>(last_needed - end + 1), 0.0f);
    produce(total, output);
  }

 private:
  void produce(std::uint64_t limit, std::vector<float>& output) {
    const std::int64_t end = first_ + static_cast<std::int64_t>(pending_.size());
    for (; made_ < limit; ++made_) {
      const double time = static_cast<double>(made_) * step_;
      const auto sample = static_cast<std::int64_t>(std::floor(time));
      if (sample + static_cast<std::int64_t>(half_) >= end) break;
      const double phase = (time - static_cast<double>(sample)) * kPhases;
      const auto row = std::min(static_cast<int>(phase), kPhases - 1);
      const auto between = static_cast<float>(phase - row);
      const float* input =
          pending_.data() + (sample - static_cast<std::int64_t>(half_) + 1 - first_);
      const float* near = table_.data() + static_cast<std::size_t>(row) * taps_;
      float value = dot(input, near);
      if (between > 0) value += between * (dot(input, near + taps_) - value);
      output.push_back(value);
    }
    // Keep what the next output reads.
    const auto next = static_cast<std::int64_t>(std::floor(static_cast<double>(made_) * step_)) -
                      static_cast<std::int64_t>(half_) + 1;
    if (next > first_) {
      const auto drop =
          static_cast<std::size_t>(std::min<std::int64_t>(next - first_, end - first_));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
      first_ += static_cast<std::int64_t>(drop);
    }
  }

  // Eight partial sums, a fixed order of additions that a compiler can
  // keep in vector registers on every target.
  float dot(const float* input, const float* coefficients) const {
    float sums[kLanes] = {};
    for (std::size_t j = 0; j < taps_; j += kLanes) {
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        sums[lane] += input[j + lane] * coefficients[j + lane];
      }
    }
    return ((sums[0] + sums[4]) + (sums[1] + sums[5])) +
           ((sums[2] + sums[6]) + (sums[3] + sums[7]));
  }

  double step_;
  std::size_t half_ = 0;  // taps on either side of the output's time
  std::size_t taps_ = 0;
  std::vector<float> table_;    // kPhases + 1 rows of taps_ coefficients
  std::vector<float> pending_;  // input samples from first_ on
  std::int64_t first_ = 0;      // index of pending_[0]; negative ones are silence
  std::uint64_t received_ = 0;
  std::uint64_t made_ = 0;
};

std::string Resampler::rate_text(double rate) {
  std::string text = std::to_string(rate);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

void Resampler::check_rate(double input_rate) {
  if (!(input_rate > 0) || !std::isfinite(input_rate)) {
    throw ResampleError("sample rate " + rate_text(input_rate) + " Hz cannot be resampled");
  }
  if (input_rate < kLowestRate) {
    throw ResampleError("sample rate " + rate_text(input_rate) + " Hz is too low: at least " +
                        rate_text(kLowestRate) + " Hz is needed");
  }
  if (input_rate > kHighestRate) {
    throw ResampleError("sample rate " + rate_text(input_rate) + " Hz is too high: at most " +
                        rate_text(kHighestRate) + " Hz is taken");
  }
}

Resampler::Resampler(double input_rate) : input_rate_(input_rate) {
  check_rate(input_rate);
  if (input_rate == kOutputRate) return;
  double rate = input_rate;
  // Each halving keeps [0, 4 kHz] clean: what would fold into it, the top
  // 4 kHz below the stage's Nyquist, is removed; the rest folds above 4 kHz,
  // where a later stage removes it.
  while (rate > kHighestFractionalRate) {
    stages_.emplace_back(2.0, kStopband / rate, (rate / 2 - kStopband) / rate);
    rate /= 2;
  }
  // Going up, the input's own band is the one to keep.
  const double stop = std::min(kStopband, rate / 2);
  const double pass = std::min(kPassband, 0.92 * stop);
  stages_.emplace_back(rate / kOutputRate, pass / rate, stop / rate);
}

Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;

void Resampler::push(const float* samples, std::size_t count, std::vector<float>& output) {
  received_ += count;
  if (stages_.empty()) {
    output.insert(output.end(), samples, samples + count);
    return;
  }
  if (count == 0) return;
  const float* input = samples;
  std::size_t length = count;
  for (std::size_t s = 0; s < stages_.size(); ++s) {
    const bool last = s + 1 == stages_.size();
    std::vector<float>& into = last ? output : between_[s % 2];
    if (!last) into.clear();
    stages_[s].push(input, length, into);
    input = into.data();
    length = into.size();
  }
}

void Resampler::finish(std::vector<float>& output) {
  for (std::size_t s = 0; s < stages_.size(); ++s) {
    const bool last = s + 1 == stages_.size();
    std::vector<float>& into = last ? output : between_[s % 2];
    if (!last) into.clear();
    if (s > 0) {
      const std::vector<float>& from = between_[(s - 1) % 2];
      stages_[s].push(from.data(), from.size(), into);
    }
    // A halving stage owes an output for every second input sample; the
    // last, the whole input's length at 8000 per second.
    const std::uint64_t total =
        last ? static_cast<std::uint64_t>(
                   std::floor(static_cast<double>(received_) * kOutputRate / input_rate_ + 0.5))
             : (stages_[s].received() + 1) / 2;
    stages_[s].finish(total, into);
  }
}

}  // namespace varnel
