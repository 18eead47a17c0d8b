// What the second chance costs: a window of every front end decoded by the
// demodulator alone, and by the demodulator and then the second chance. On
// noise both run in full and find nothing, the second chance's worst case
// (white noise, and the transmitter's own tones in random order, which line
// up everywhere); on a loop the first attempt fails and the second chance
// finds the frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "demod/demod.h"
#include "sound_scenes.h"
#include "varnel/SampleConversion.h"
#include "varnel/SecondChance.h"

namespace {

std::vector<unsigned char> noise(const benchmark::State& state) {
  const auto kind =
      state.range(1) == 0 ? sound_scenes::Noise::white : sound_scenes::Noise::random_symbols;
  return varnel::SampleConversion::signed_to_offset_binary(
      sound_scenes::noise_recording(kind, static_cast<std::size_t>(state.range(0)), 7));
}

// Five copies looping from mid-frame at +6 dB, in a window of `samples`.
std::vector<unsigned char> loop(int samples) {
  sound_scenes::Playing playing;
  playing.message = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
  playing.speed = 0.971;
  playing.copies = 5;
  playing.from = 0.43;
  sound_scenes::Room room;
  room.lead_seconds = 0.3;
  room.length_seconds = samples / 8000.0;
  room.snr_db = 6.0;
  return varnel::SampleConversion::signed_to_offset_binary(sound_scenes::record(playing, room));
}

void first_attempt(benchmark::State& state, const std::vector<unsigned char>& samples) {
  unsigned char message[10];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DecodeBuffer(samples.data(), static_cast<int>(samples.size()), message, 1));
  }
}

void both_attempts(benchmark::State& state, const std::vector<unsigned char>& samples,
                   bool expect_frame) {
  for (auto _ : state) {
    const varnel::SecondChance::Report report = varnel::SecondChance::examine(samples);
    if (report.frame.has_value() != expect_frame) state.SkipWithError("unexpected outcome");
    benchmark::DoNotOptimize(report);
  }
}

// Arguments: window length in samples; 0 for white noise, 1 for random tones.
void BM_NoiseFirstAttempt(benchmark::State& state) { first_attempt(state, noise(state)); }
void BM_NoiseWithSecondChance(benchmark::State& state) {
  both_attempts(state, noise(state), false);
}
void BM_LoopWithSecondChance(benchmark::State& state) {
  both_attempts(state, loop(static_cast<int>(state.range(0))), true);
}

BENCHMARK(BM_NoiseFirstAttempt)
    ->ArgsProduct({{16000, 44000, 80000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseWithSecondChance)
    ->ArgsProduct({{16000, 44000, 80000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopWithSecondChance)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
