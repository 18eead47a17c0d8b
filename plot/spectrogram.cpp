#include "plot/spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

namespace plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
// 20 ms at 8000 per second: a symbol at nominal speed, so that a symbol's
// tone stands out and neighbouring symbols blur little.
constexpr int kWindow = 160;
// Zero-padded, so that rows fall between bins no coarser than 8 Hz apart.
constexpr int kTransform = 1024;
// Windows per column at most; long spans are sampled, not read whole.
constexpr int kMaxWindowsPerColumn = 64;

// FFTW's planner is not reentrant; executing a plan is.
std::mutex planner_mutex;  // guards fftwf_plan_* and fftwf_destroy_plan

struct FloatsFree {
  void operator()(float* p) const { fftwf_free(p); }
};
struct ComplexFree {
  void operator()(fftwf_complex* p) const { fftwf_free(p); }
};

class Transform {
 public:
  Transform()
      : input_(fftwf_alloc_real(kTransform)), output_(fftwf_alloc_complex(kTransform / 2 + 1)) {
    if (!input_ || !output_) throw std::bad_alloc();
    std::lock_guard<std::mutex> lock(planner_mutex);
    plan_ = fftwf_plan_dft_r2c_1d(kTransform, input_.get(), output_.get(), FFTW_ESTIMATE);
    if (plan_ == nullptr) throw std::bad_alloc();
  }
  ~Transform() {
    std::lock_guard<std::mutex> lock(planner_mutex);
    fftwf_destroy_plan(plan_);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  float* input() { return input_.get(); }
  // Power of bin k after run().
  double power(int k) const {
    return static_cast<double>(output_.get()[k][0]) * output_.get()[k][0] +
           static_cast<double>(output_.get()[k][1]) * output_.get()[k][1];
  }
  void run() { fftwf_execute(plan_); }

 private:
  std::unique_ptr<float, FloatsFree> input_;
  std::unique_ptr<fftwf_complex, ComplexFree> output_;
  fftwf_plan plan_ = nullptr;
};

}  // namespace

Spectrogram band_spectrogram(const unsigned char* samples, std::size_t count, int sample_rate,
                             int columns, int rows, double low_hz, double high_hz) {
  Spectrogram result;
  result.columns = std::max(columns, 0);
  result.rows = std::max(rows, 0);
  result.level_db.assign(static_cast<std::size_t>(result.columns) * result.rows, kSilenceDb);
  if (count == 0 || result.columns == 0 || result.rows == 0 || sample_rate <= 0) return result;

  std::vector<float> window(kWindow);
  double window_sum = 0;
  for (int i = 0; i < kWindow; ++i) {
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / kWindow));
    window_sum += window[i];
  }
  // A sine of amplitude A centred on a bin gives |X| = A * sum(w) / 2.
  const double full_scale = 128.0 * window_sum / 2.0;
  const double full_scale_power = full_scale * full_scale;

  // Each row's frequency as a fractional bin.
  std::vector<double> row_bin(result.rows);
  for (int r = 0; r < result.rows; ++r) {
    const double hz = low_hz + (r + 0.5) * (high_hz - low_hz) / result.rows;
    row_bin[r] = std::clamp(hz * kTransform / sample_rate, 0.0, kTransform / 2.0 - 1.0);
  }

  Transform transform;
  std::fill(transform.input(), transform.input() + kTransform, 0.0f);
  std::vector<double> power(kTransform / 2 + 1);
  const double span = static_cast<double>(count) / result.columns;
  for (int c = 0; c < result.columns; ++c) {
    const int windows =
        std::clamp(static_cast<int>(std::ceil(span / (kWindow / 2.0))), 1, kMaxWindowsPerColumn);
    std::fill(power.begin(), power.end(), 0.0);
    for (int w = 0; w < windows; ++w) {
      const double centre = (c + (w + 0.5) / windows) * span;
      const long first = std::lround(centre) - kWindow / 2;
      for (int i = 0; i < kWindow; ++i) {
        const long n = first + i;
        const float x = n >= 0 && static_cast<std::size_t>(n) < count
                            ? static_cast<float>(samples[n]) - 128.0f
                            : 0.0f;
        transform.input()[i] = x * window[i];
      }
      transform.run();
      for (std::size_t k = 0; k < power.size(); ++k)
        power[k] += transform.power(static_cast<int>(k));
    }
    for (int r = 0; r < result.rows; ++r) {
      const int k = static_cast<int>(row_bin[r]);
      const double t = row_bin[r] - k;
      const double p = ((1 - t) * power[k] + t * power[k + 1]) / windows / full_scale_power;
      result.level_db[static_cast<std::size_t>(r) * result.columns + c] =
          p > 0
              ? static_cast<float>(std::max(10.0 * std::log10(p), static_cast<double>(kSilenceDb)))
              : kSilenceDb;
    }
  }
  return result;
}

}  // namespace plot
