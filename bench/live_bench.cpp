// CPU of the live road per second of audio: the capture window fed ten
// minutes in 2-second periods as the recorder delivers them, white noise
// with a frame every 30 s at -6 dB SNR, the window cleared after each frame
// as a new "record" would start it. The frames found are reported, so that
// a cheaper road that finds fewer shows. Rows: the road as it runs (the
// second chance after the demodulator's attempt) and the demodulator's
// attempt alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "sound_scenes.h"
#include "varnel/AudioDecoder.h"
#include "varnel/CaptureWindow.h"
#include "varnel/SecondChance.h"

namespace {

constexpr int kSegments = 20;  // of 30 s
constexpr std::size_t kPeriod = 16000;
constexpr double kAudioSeconds = kSegments * 30.0;

struct Stream {
  std::vector<unsigned char> samples;  // signed, as the stream delivers them
  std::set<RawMessage_t> messages;
};

const Stream& ten_minutes() {
  static const Stream stream = [] {
    Stream made;
    for (int i = 0; i < kSegments; ++i) {
      sound_scenes::Playing playing;
      playing.message = {0x5a, static_cast<std::uint8_t>(i), 0x12, 0x34, 0x56,
                         0x78, 0x9a, 0xbc, 0xde, static_cast<std::uint8_t>(0xf0 + i)};
      playing.speed = 0.965 + 0.004 * i;
      sound_scenes::Room room;
      // Across the periods' meeting places.
      room.lead_seconds = 2.0 + std::fmod(1.37 * i, 26.0);
      room.length_seconds = 30.0;
      room.snr_db = -6.0;
      room.noise_seed = static_cast<std::uint32_t>(100 + i);
      room.amplitude = sound_scenes::noisy_amplitude(-6.0);
      const std::vector<unsigned char> part = sound_scenes::record(playing, room);
      made.samples.insert(made.samples.end(), part.begin(), part.end());
      made.messages.insert(RawMessage_t(playing.message.begin(), playing.message.end()));
    }
    return made;
  }();
  return stream;
}

void listen(benchmark::State& state, const varnel::WindowDecoder& decode) {
  const Stream& stream = ten_minutes();
  int found = 0;
  int wrong = 0;
  for (auto _ : state) {
    found = 0;
    wrong = 0;
    varnel::CaptureWindow window(varnel::CaptureWindow::kDefaultCapacity, decode);
    for (std::size_t at = 0; at + kPeriod <= stream.samples.size(); at += kPeriod) {
      if (!window.feed(stream.samples.data() + at, kPeriod)) continue;
      ++(stream.messages.count(window.raw_message()) != 0 ? found : wrong);
      window.clear();
    }
  }
  state.counters["frames"] = found;
  state.counters["wrong"] = wrong;
  // Milliseconds of CPU per second of audio, from the benchmark's own CPU
  // time: the inverse of thousands of audio seconds per CPU second.
  state.counters["cpu_ms_per_audio_second"] = benchmark::Counter(
      kAudioSeconds / 1000.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LiveRoad(benchmark::State& state) { listen(state, varnel::SecondChance::locate_frame); }
void BM_LiveRoadFirstAttemptOnly(benchmark::State& state) {
  listen(state, varnel::AudioDecoder::locate_frame);
}

BENCHMARK(BM_LiveRoad)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_LiveRoadFirstAttemptOnly)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
