// Wall time of the recording scan over one hour at 8000 per second: white
// noise with a frame every 30 s at 6 dB SNR, as `sirko-audio decode`
// scans it (every core) and on one thread. Wall time, since the point is
// the other cores; the frames found are reported so that a faster scan
// that finds fewer shows. The windows decoded (more on several cores: those
// decoded ahead of a frame) and the process's CPU time tell the work done
// from the machine's share of the cores.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "sound_scenes.h"
#include "varnel/RecordingScanner.h"
#include "varnel/SampleConversion.h"

namespace {

constexpr int kSegments = 120;  // of 30 s

const std::vector<unsigned char>& hour() {
  static const std::vector<unsigned char> samples = [] {
    std::vector<unsigned char> stream;
    for (int i = 0; i < kSegments; ++i) {
      sound_scenes::Playing playing;
      playing.message = {0x12, 0x34, static_cast<std::uint8_t>(i), 0x56, 0x78,
                         0x9a, 0xbc, 0xde, 0xf0, static_cast<std::uint8_t>(i)};
      playing.speed = 0.96 + 0.0007 * i;
      sound_scenes::Room room;
      room.lead_seconds = 3.0 + 0.19 * (i % 120);  // across the windows' meeting places
      room.length_seconds = 30.0;
      room.snr_db = 6.0;
      room.noise_seed = static_cast<std::uint32_t>(i + 1);
      room.amplitude = sound_scenes::noisy_amplitude(6.0);
      const std::vector<unsigned char> part = sound_scenes::record(playing, room);
      stream.insert(stream.end(), part.begin(), part.end());
    }
    return varnel::SampleConversion::signed_to_offset_binary(stream);
  }();
  return samples;
}

void BM_HourScan(benchmark::State& state) {
  const std::vector<unsigned char>& samples = hour();
  const unsigned threads = static_cast<unsigned>(state.range(0));
  std::size_t frames = 0;
  // Atomic: the threads decoding ahead call the decoder too.
  std::atomic<long> decodes{0};
  const varnel::WindowDecoder counted = [&](const std::vector<unsigned char>& window) {
    ++decodes;
    return varnel::SecondChance::locate_frame(window);
  };
  for (auto _ : state) {
    const varnel::RecordingScan scan = varnel::RecordingScanner::scan(samples, counted, threads);
    frames = scan.frames.size();
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["decodes"] = static_cast<double>(decodes.load()) / state.iterations();
  state.counters["threads"] = threads;
}
// 0: every core.
BENCHMARK(BM_HourScan)
    ->ArgName("threads")
    ->Arg(varnel::RecordingScanner::kEveryCore)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
