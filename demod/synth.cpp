/*
 * Builds test recordings of a frame, from the message's bytes to quantised samples. The bytes are
 * split into nibbles, high first, and chained by XOR. Their CRC's four nibbles are appended, and
 * the 24 symbols are convolutionally coded with K = 3. The coded symbols become phase-continuous
 * tones between a silent lead and tail, with optional seeded Gaussian noise. The result is
 * returned either as 8-bit samples in the chosen encoding or as floats in [-1, 1] at any rate.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "demod.h"

namespace demod {

namespace {

constexpr double kPi = 3.14159265358979323846;

// High nibble of each byte first.
std::array<unsigned char, 20> nibbles_of(const MessageBytes& message) {
  std::array<unsigned char, 20> nibbles{};
  for (std::size_t k = 0; k < message.size(); ++k) {
    // Byte k fills slots 2k and 2k+1, so 0xA7 gives 0xA then 0x7.
    nibbles[2 * k] = message[k] >> 4;
    nibbles[2 * k + 1] = message[k] & 0x0F;
  }
  return nibbles;
}

std::size_t seconds_to_samples(double seconds, double rate = kSampleRate) {
  return seconds > 0 ? static_cast<std::size_t>(std::lround(seconds * rate)) : 0;
}

// Box-Muller over mt19937: the same noise for the same seed on any library.
class GaussianNoise {
 public:
  explicit GaussianNoise(uint32_t seed) : engine_(seed) {}
  double next() {
    // Box-Muller yields two values per pair of draws; caching the sine half keeps the sequence
    // fixed for a seed.
    if (spare_) {
      const double value = *spare_;
      spare_.reset();
      return value;
    }
    // Adding 1 over 2^32 + 1 keeps u1 in (0, 1), so the log never sees zero; u2 lies in [0, 1).
    const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967297.0;
    const double u2 = static_cast<double>(engine_()) / 4294967296.0;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    spare_ = radius * std::sin(2.0 * kPi * u2);
    return radius * std::cos(2.0 * kPi * u2);
  }

 private:
  std::mt19937 engine_;
  std::optional<double> spare_;
};

}  // namespace

std::array<unsigned char, 20> mix_nibbles(const std::array<unsigned char, 20>& y) {
  constexpr int n = 20;
  std::array<unsigned char, 20> x{};
  // Each output XORs the previous output with the next input, taken alternately from the end and
  // the start. For example, y[19] = 3 and y[0] = 5 give x[0] = 3 and x[1] = 6.
  x[0] = y[n - 1];
  x[1] = y[0] ^ x[0];
  for (int i = 1; i < n / 2; ++i) {
    x[2 * i] = y[n - 1 - i] ^ x[2 * i - 1];
    x[2 * i + 1] = y[i] ^ x[2 * i];
  }
  return x;
}

std::vector<unsigned char> information_symbols(const MessageBytes& message) {
  const std::array<unsigned char, 20> mixed = mix_nibbles(nibbles_of(message));
  // The CRC covers the mixed nibbles; its 4 nibbles follow, high byte first.
  std::vector<unsigned char> information(mixed.begin(), mixed.end());
  const uint16_t crc = cacrc(information.data(), 20);
  // The 20 mixed nibbles plus these 4 make the 24 symbols that c_conv codes.
  for (int shift : {12, 8, 4, 0}) information.push_back((crc >> shift) & 0x0F);
  return information;
}

std::vector<unsigned char> frame_symbols(const MessageBytes& message) {
  const std::vector<unsigned char> information = information_symbols(message);
  // The coded array is released with delete[] by unique_ptr; only the first kFrameSymbols are
  // kept.
  std::unique_ptr<unsigned char[]> coded(c_conv(information.data(), 24, 3));
  return std::vector<unsigned char>(coded.get(), coded.get() + kFrameSymbols);
}

std::size_t frame_length_samples(double speed) {
  // Rounding up keeps the last symbol's partial sample; a speed above 1 shortens the frame.
  return static_cast<std::size_t>(std::ceil(kFrameSymbols * kSamplesPerSymbol / speed));
}

std::size_t frame_start_sample(const SynthOptions& options) {
  return seconds_to_samples(options.lead_seconds);
}

std::vector<unsigned char> synthesize_frame(const MessageBytes& message,
                                            const SynthOptions& options) {
  return synthesize_symbols(frame_symbols(message), options);
}

namespace {

// The frame's tones, silences and noise in sample units (+-127 full
// scale), `rate` samples per second.
std::vector<double> frame_signal(const std::vector<unsigned char>& symbols,
                                 const SynthOptions& options, double rate) {
  const std::size_t lead = seconds_to_samples(options.lead_seconds, rate);
  const double samples_per_symbol = kSamplesPerSymbol * (rate / kSampleRate) / options.speed;
  const auto tones = static_cast<std::size_t>(std::ceil(symbols.size() * samples_per_symbol));
  const std::size_t total = lead + tones + seconds_to_samples(options.tail_seconds, rate);

  std::vector<double> signal(total, 0.0);
  // Continuous phase across symbols, as an oscillator retuned per symbol.
  double phase = std::fmod(options.phase, 2.0 * kPi);
  for (std::size_t n = 0; n < tones; ++n) {
    // Because of ceil, the last sample's index can reach symbols.size(); min holds it on the last
    // symbol.
    const auto symbol = std::min<std::size_t>(
        static_cast<std::size_t>(static_cast<double>(n) / samples_per_symbol), symbols.size() - 1);
    const double frequency = options.speed * 1e6 / tper[symbols[symbol] & 15];
    signal[lead + n] = options.amplitude * std::sin(phase);
    // Wrapping the phase keeps it small, so the sine stays precise over long frames.
    phase = std::fmod(phase + 2.0 * kPi * frequency / rate, 2.0 * kPi);
  }

  if (options.snr_db) {
    // The tones' power is amplitude^2 / 2.
    const double signal_power = options.amplitude * options.amplitude / 2.0;
    // For example, amplitude 100 gives a power of 5000, and 10 dB of SNR gives sigma = sqrt(500),
    // about 22.4. The noise also covers the lead and tail.
    const double sigma = std::sqrt(signal_power / std::pow(10.0, *options.snr_db / 10.0));
    GaussianNoise noise(options.seed);
    for (double& value : signal) value += sigma * noise.next();
  }
  return signal;
}

}  // namespace

std::vector<unsigned char> synthesize_symbols(const std::vector<unsigned char>& symbols,
                                              const SynthOptions& options) {
  const std::vector<double> signal = frame_signal(symbols, options, kSampleRate);
  std::vector<unsigned char> bytes(signal.size());
  for (std::size_t n = 0; n < signal.size(); ++n) {
    // Out-of-range values saturate. With signed8, -1 is stored as 255; otherwise it is offset to
    // 127.
    const long value = std::clamp(std::lround(signal[n]), -128L, 127L);
    bytes[n] = options.encoding == SampleEncoding::signed8
                   ? static_cast<unsigned char>(static_cast<signed char>(value))
                   : static_cast<unsigned char>(value + 128);
  }
  return bytes;
}

std::vector<float> synthesize_audio(const MessageBytes& message, const SynthOptions& options,
                                    double sample_rate) {
  const std::vector<double> signal = frame_signal(frame_symbols(message), options, sample_rate);
  std::vector<float> audio(signal.size());
  for (std::size_t n = 0; n < signal.size(); ++n) {
    // Dividing by 128 maps full scale, 127, just under 1.
    audio[n] = static_cast<float>(std::clamp(signal[n] / 128.0, -1.0, 1.0));
  }
  return audio;
}

}  // namespace demod
