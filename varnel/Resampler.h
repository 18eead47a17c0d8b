// Mono audio from any sample rate to the decoder's 8000 per second, in
// portable C++ so that every build of the capture library has it. Fed in
// pieces, so that a long recording or a live stream is never held at its
// own rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnel {

// The rate cannot be resampled, or resampling failed; the message says why.
class ResampleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A low-pass filter keeps the band below 3.4 kHz (the frame's tones at any
// transmitter speed) flat and removes what would fold into the output's
// band: everything from 4 kHz up (or above the input's own band, when it is
// narrower) falls by at least 90 dB. Output sample k is the band-limited
// input at time k / 8000 s: no delay, as if resampled in one piece, however
// the input is split. Rates above 32 kHz are first halved, as often as it
// takes, by short filters; the fractional step then runs at 32 kHz or less.
// The same input gives the same floats natively and in WebAssembly.
class Resampler {
 public:
  // The rates taken, for every resampler of the system: below this no
  // recording holds the frame's tones (1.6 to 3.1 kHz) and the output would
  // outgrow the input many times over; above the other, far beyond any
  // recording's, resampling costs ever more for nothing.
  static constexpr double kLowestRate = 1000;
  static constexpr double kHighestRate = 1e7;

  // Throws ResampleError naming the rate when it is outside these bounds or
  // not a number.
  static void check_rate(double input_rate);
  // A rate as those messages write it: "44100", "11025.5".
  static std::string rate_text(double rate);

  // Throws as check_rate.
  explicit Resampler(double input_rate);
  ~Resampler();
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;

  // Appends to `output` what the samples so far make at 8000 per second.
  void push(const float* samples, std::size_t count, std::vector<float>& output);
  // Appends the rest, reading silence past the last sample: in all, the
  // input's length times 8000 / rate, rounded. Call once, after the last push.
  void finish(std::vector<float>& output);

 private:
  class Stage;

  double input_rate_;
  std::uint64_t received_ = 0;     // samples pushed
  std::vector<Stage> stages_;      // none when the rate is already 8000
  std::vector<float> between_[2];  // one stage's output, the next one's input
};

}  // namespace varnel
