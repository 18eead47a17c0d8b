/*
 * Builds signed 8-bit recordings for tests. record synthesizes one frame, turns it into doubles
 * near ±1, and lays out copies and gaps starting partway into the first copy. It adds that sound
 * and its echoes into a silent recording after a lead, can add seeded Gaussian noise, then rounds
 * and clamps the result to bytes. noise_recording fills a buffer with one kind of noise, adds hiss
 * to the tonal kinds and scales the whole to kNoisyRms. Every random value comes from the raw
 * mt19937 output, so a given seed gives the same samples on any standard library.
 */
#include "sound_scenes.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "demod/demod.h"

namespace sound_scenes {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = demod::kSampleRate;
// The band of the transmitter's tones, with a margin.
constexpr double kLowestPitch = 1500.0;
constexpr double kHighestPitch = 3200.0;

std::size_t samples_of(double seconds) {
  // Rounds to the nearest sample, and durations of zero or less give 0. At 8000 samples per
  // second, 0.5 s gives 4000.
  return seconds > 0.0 ? static_cast<std::size_t>(std::lround(seconds * kRate)) : 0;
}

// Uniform in [0, 1) and Gaussian from the raw engine: the same on every
// standard library.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  // Dividing a 32-bit draw by 2^32 keeps the result below 1.
  double uniform() { return engine_() / 4294967296.0; }
  double between(double low, double high) { return low + (high - low) * uniform(); }
  uint32_t next() { return engine_(); }
  double gaussian() {
    // Box–Muller transform. Shifting by one and dividing by 2^32+1 puts u1 strictly inside (0, 1),
    // so log(u1) is always finite.
    const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967297.0;
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
  }

 private:
  std::mt19937 engine_;
};

// The frame's tones at amplitude 1, as the synthesizer plays them.
std::vector<double> frame_wave(const Playing& playing) {
  // The synthesizer writes bytes scaled to 127. Dividing by the same scale brings the tones back
  // to about ±1, so the room's amplitude alone sets the level.
  constexpr double kScale = 127.0;
  demod::SynthOptions options;
  options.speed = playing.speed;
  options.phase = playing.phase;
  options.amplitude = kScale;
  const std::vector<unsigned char> bytes = demod::synthesize_frame(playing.message, options);
  std::vector<double> wave(bytes.size());
  std::transform(bytes.begin(), bytes.end(), wave.begin(),
                 [](unsigned char byte) { return static_cast<signed char>(byte) / kScale; });
  return wave;
}

std::vector<unsigned char> to_signed(const std::vector<double>& values) {
  std::vector<unsigned char> bytes(values.size());
  std::transform(values.begin(), values.end(), bytes.begin(), [](double value) {
    // Rounds first, then clamps to the signed byte range before storing the bit pattern. For
    // example, 130.4 becomes 127, and -3.6 becomes -4, which is stored as 252.
    const long level = std::clamp(std::lround(value), -128L, 127L);
    return static_cast<unsigned char>(static_cast<signed char>(level));
  });
  return bytes;
}

void scale_to(std::vector<double>& values, double rms) {
  double power = 0.0;
  for (double value : values) power += value * value;
  // An empty or silent buffer is left as it is, which avoids dividing by zero.
  if (values.empty() || power == 0.0) return;
  // The factor is target rms divided by current rms. A buffer at rms 2 with a target of 32 has
  // every sample multiplied by 16.
  const double factor = rms / std::sqrt(power / static_cast<double>(values.size()));
  for (double& value : values) value *= factor;
}

// A tone that changes pitch now and then, continuous in phase.
class Oscillator {
 public:
  double next(double pitch) {
    // The phase advances by 2π·pitch/rate each sample and wraps at 2π. A pitch change therefore
    // bends the wave without a jump, and the phase stays small.
    phase_ = std::fmod(phase_ + 2.0 * kPi * pitch / kRate, 2.0 * kPi);
    return std::sin(phase_);
  }

 private:
  double phase_ = 0.0;
};

// Pitch pulses through three formant resonators, voiced by syllables.
void add_voice(std::vector<double>& out, Random& random) {
  // Every 400 samples, new formant centres are drawn and the pitch drifts by up to ±5%, held
  // within 80–300 Hz.
  constexpr std::size_t kFormantSpan = 400;  // 50 ms between articulations
  const double bandwidths[3] = {80.0, 120.0, 160.0};
  double formants[3] = {};
  double last[3] = {};
  double before_last[3] = {};
  double pitch = random.between(90.0, 250.0);
  const double syllables_per_second = random.between(3.0, 6.0);
  const double syllable_phase = random.between(0.0, 2.0 * kPi);
  double pulse_phase = 0.0;
  for (std::size_t n = 0; n < out.size(); ++n) {
    if (n % kFormantSpan == 0) {
      formants[0] = random.between(300.0, 900.0);
      formants[1] = random.between(900.0, 2500.0);
      formants[2] = random.between(2000.0, 3200.0);
      pitch = std::clamp(pitch * random.between(0.95, 1.05), 80.0, 300.0);
    }
    // The pulse phase counts pitch periods. Each time it crosses 1, a unit impulse is added on top
    // of faint breath noise.
    pulse_phase += pitch / kRate;
    double source = 0.02 * random.gaussian();
    if (pulse_phase >= 1.0) {
      pulse_phase -= 1.0;
      source += 1.0;
    }
    double voiced = 0.0;
    for (int k = 0; k < 3; ++k) {
      // Each formant is a two-pole resonator. The radius, set by the bandwidth, controls how fast
      // it decays; the angle, set by the centre frequency, controls where it rings: y = x + 2r·cos
      // θ·y[n-1] − r²·y[n-2].
      const double radius = std::exp(-kPi * bandwidths[k] / kRate);
      const double angle = 2.0 * kPi * formants[k] / kRate;
      const double y =
          source + 2.0 * radius * std::cos(angle) * last[k] - radius * radius * before_last[k];
      before_last[k] = last[k];
      last[k] = y;
      voiced += y;
    }
    // A half-wave-rectified sine at the syllable rate gates the voice, so it is silent for half of
    // each syllable cycle.
    const double envelope =
        std::max(0.0, std::sin(syllable_phase + 2.0 * kPi * syllables_per_second * n / kRate));
    out[n] += voiced * envelope;
  }
}

}  // namespace

double noisy_amplitude(double snr_db) {
  // amplitude^2 / 2 + sigma^2 = rms^2 with amplitude^2 / 2 = ratio * sigma^2
  const double ratio = std::pow(10.0, snr_db / 10.0);
  // With r = 10^(snr/10), solving both equations gives amplitude² = 2·rms²·r/(1+r). At 0 dB, r =
  // 1, so the amplitude is 32 and sigma is 32/√2 ≈ 22.6. That gives 512 + 512 = 1024 = 32².
  return std::sqrt(2.0 * kNoisyRms * kNoisyRms * ratio / (1.0 + ratio));
}

std::vector<unsigned char> record(const Playing& playing, const Room& room) {
  const std::vector<double> frame = frame_wave(playing);
  const std::size_t gap = samples_of(playing.gap_seconds);
  const std::size_t period = frame.size() + gap;
  // A copy count below 1 is treated as 1.
  const auto copies = static_cast<std::size_t>(std::max(playing.copies, 1));
  // Gaps fall only between copies. Three copies of 1000 samples with 200-sample gaps give 3400
  // samples.
  const std::size_t sound_length = copies * frame.size() + (copies - 1) * gap;
  // `from` becomes an offset into the repeating frame-and-gap pattern. With a 1000-sample frame, a
  // 200-sample gap and from = 0.5, the sound plays samples 500–999 of the frame, then the gap,
  // then the frame from its start. Because the total length stays the same, the last copy is cut
  // short.
  const auto first = static_cast<std::size_t>(
      std::lround(std::clamp(playing.from, 0.0, 1.0) * static_cast<double>(frame.size())));
  std::vector<double> sound(sound_length);
  for (std::size_t n = 0; n < sound_length; ++n) {
    const std::size_t within = (first + n) % period;
    sound[n] = within < frame.size() ? frame[within] : 0.0;
  }

  // When snr_db is set, the amplitude derived from it replaces room.amplitude.
  const double amplitude = room.snr_db ? noisy_amplitude(*room.snr_db) : room.amplitude;
  std::vector<double> recording(samples_of(room.length_seconds), 0.0);
  auto add = [&](std::size_t at, double gain) {
    // Any part of the direct sound or an echo that runs past the end of the recording is cut off.
    for (std::size_t n = 0; n < sound.size() && at + n < recording.size(); ++n) {
      recording[at + n] += amplitude * gain * sound[n];
    }
  };
  const std::size_t lead = samples_of(room.lead_seconds);
  add(lead, 1.0);
  for (const Echo& echo : room.echoes) add(lead + samples_of(echo.delay_seconds), echo.gain);

  if (room.snr_db) {
    // Sigma comes from amplitude²/2 = ratio·sigma². The noise covers the whole recording, lead
    // included, and is drawn from the room's own seed.
    const double sigma = amplitude / std::sqrt(2.0 * std::pow(10.0, *room.snr_db / 10.0));
    Random random(room.noise_seed);
    for (double& value : recording) value += sigma * random.gaussian();
  }
  return to_signed(recording);
}

const std::vector<Noise>& every_noise() {
  static const std::vector<Noise> kinds = {Noise::white,       Noise::pink,
                                           Noise::steady_tone, Noise::wandering_tones,
                                           Noise::babble,      Noise::random_symbols,
                                           Noise::rumble};
  return kinds;
}

std::string noise_name(Noise noise) {
  switch (noise) {
    case Noise::white:
      return "white";
    case Noise::pink:
      return "pink";
    case Noise::steady_tone:
      return "steady tone";
    case Noise::wandering_tones:
      return "wandering tones";
    case Noise::babble:
      return "babble";
    case Noise::random_symbols:
      return "random symbols";
    case Noise::rumble:
      return "rumble";
  }
  // Returned only for a value outside the named kinds.
  return "";
}

std::vector<unsigned char> noise_recording(Noise noise, std::size_t count, uint32_t seed) {
  Random random(seed);
  std::vector<double> values(count, 0.0);
  // Tones come with a little white noise, as any microphone adds.
  const double hiss = kNoisyRms / 8.0;
  switch (noise) {
    case Noise::white:
      for (double& value : values) value = random.gaussian();
      break;
    case Noise::pink: {
      // Kellet's filter of white noise: within 0.05 dB of 1/f over the band.
      double b[7] = {};
      for (double& value : values) {
        const double white = random.gaussian();
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        value = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
      }
      break;
    }
    case Noise::steady_tone: {
      const double pitch = random.between(kLowestPitch, kHighestPitch);
      Oscillator tone;
      for (double& value : values) value = tone.next(pitch);
      break;
    }
    case Noise::wandering_tones: {
      Oscillator tone;
      for (std::size_t n = 0; n < count;) {
        const double pitch = random.between(kLowestPitch, kHighestPitch);
        const double level = random.between(0.3, 1.0);
        // Each tone lasts 0.01–0.2 s, which is 80–1600 samples at 8000 per second. The inner loop
        // stops at `count` even in the middle of a tone.
        const auto length = static_cast<std::size_t>(random.between(0.01, 0.2) * kRate);
        for (std::size_t k = 0; k < length && n < count; ++k, ++n) {
          values[n] = level * tone.next(pitch);
        }
      }
      break;
    }
    case Noise::babble:
      for (int voice = 0; voice < 4; ++voice) add_voice(values, random);
      break;
    case Noise::random_symbols: {
      const double speed = random.between(0.958, 1.042);
      const double symbol_length = demod::kSamplesPerSymbol / speed;
      Oscillator tone;
      double pitch = 0.0;
      for (std::size_t n = 0; n < count; ++n) {
        // A new symbol starts whenever floor(n / symbol_length) changes. Fractional symbol lengths
        // therefore keep the average symbol rate exact, and each symbol takes a random entry of
        // tper.
        if (n == 0 || std::floor(n / symbol_length) != std::floor((n - 1) / symbol_length)) {
          pitch = speed * 1e6 / tper[random.next() % 16];
        }
        values[n] = tone.next(pitch);
      }
      break;
    }
    case Noise::rumble: {
      // White noise through a leaky integrator: 1/f^2 above about 2.5 Hz.
      double level = 0.0;
      for (double& value : values) {
        // The leak of 0.998 keeps the level bounded; the final scaling sets its loudness.
        level = 0.998 * level + random.gaussian();
        value = level;
      }
      break;
    }
  }
  // Tonal kinds are first scaled to an rms of 28, then hiss of rms 4 is added. Because the two are
  // independent, the sum is about √(28² + 4²) ≈ 28.3, and the last scaling brings the total to 32.
  if (noise != Noise::white && noise != Noise::pink) {
    scale_to(values, kNoisyRms - hiss);
    for (double& value : values) value += hiss * random.gaussian();
  }
  scale_to(values, kNoisyRms);
  return to_signed(values);
}

}  // namespace sound_scenes
