// What a microphone hears, made from the frame synthesizer: a transmitter
// that plays its frame once, loops it, or repeats it with gaps; a room that
// adds echoes and white noise; and noise with no frame at all (white, pink,
// a steady tone, wandering tones, speech-like babble, random tone symbols).
// Shared by the receiver's tests and the sensitivity benchmark, so that both
// speak of the same inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "demod/synth.h"

namespace sound_scenes {

// How the transmitter plays its frame.
struct Playing {
  demod::MessageBytes message{};
  double speed = 1.0;
  double phase = 0.0;        // of the first tone, radians
  int copies = 1;            // played one after the other
  double gap_seconds = 0.0;  // of silence after each copy but the last
  // Share of the first copy already played when the sound begins: a loop
  // started before the microphone listened. The sound still lasts `copies`
  // copies and gaps.
  double from = 0.0;
};

struct Echo {
  double delay_seconds;
  double gain;  // of the direct sound
};

// The recording around the sound.
struct Room {
  double lead_seconds = 0.5;    // before the sound
  double length_seconds = 6.0;  // of the whole recording
  std::vector<Echo> echoes;
  // Per-sample SNR of the direct sound's tones over white Gaussian noise.
  // With noise, signal and noise together are about kNoisyRms; without, the
  // tones have `amplitude`.
  std::optional<double> snr_db;
  uint32_t noise_seed = 1;
  double amplitude = 60.0;
};

// Level of a noisy recording, sample units (of 127): loud enough to use the
// 8 bits, quiet enough that the noise is seldom clipped.
constexpr double kNoisyRms = 32.0;

// Tone amplitude, in sample units, for a per-sample SNR with signal and
// noise together at kNoisyRms.
double noisy_amplitude(double snr_db);

// The recording as the microphone stream delivers it: signed bytes, 8000
// per second.
std::vector<unsigned char> record(const Playing& playing, const Room& room);

enum class Noise {
  white,
  pink,
  steady_tone,      // one tone in the band, with a little white noise
  wandering_tones,  // tones at random pitches in the band, 10 ms to 0.2 s each
  babble,           // four synthetic voices: pitch pulses through formants, by syllables
  random_symbols,   // the transmitter's own tones in random order, at its symbol rate
  rumble,           // brown noise (traffic, air handling, a hand on the device), a little hiss
};
const std::vector<Noise>& every_noise();
std::string noise_name(Noise noise);

// `count` signed samples of noise alone, about kNoisyRms.
std::vector<unsigned char> noise_recording(Noise noise, std::size_t count, uint32_t seed);

}  // namespace sound_scenes
