// The picture of a recording that `sirko-audio inspect` draws: the level
// of the waveform over time, the spectrogram of the band the tones use, and
// over it what the receiver found.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plot {

constexpr int kRecordingWidth = 1600;
constexpr int kRecordingHeight = 900;
// The band shown: the 16 tones with room for the whole speed range.
constexpr double kLowHz = 1200.0;
constexpr double kHighHz = 3600.0;

struct SymbolMark {
  double at_seconds;  // where the symbol begins
  int tone;           // the symbol value, 0 to 15, whose tone the receiver decided on
  bool strongest;     // that tone was the strongest there (else the code chose it)
};

// A frame, or the best placement the receiver tried and rejected.
struct FrameMark {
  double start_seconds;
  double end_seconds;
  double speed;  // scales every tone frequency
  bool decoded;
  std::vector<SymbolMark> symbols;
  std::string caption;
};

struct RecordingPicture {
  std::string title;
  std::string summary;
  const unsigned char* samples = nullptr;  // offset binary, 128 = silence
  std::size_t sample_count = 0;
  int sample_rate = 8000;
  double start_seconds = 0;  // time of samples[0]
  std::vector<FrameMark> frames;
  std::vector<std::string> notes;  // lines at the foot, in words
};

// kRecordingWidth x kRecordingHeight, as PNG bytes. Throws PlotError.
std::vector<unsigned char> draw_recording(const RecordingPicture& picture);

// Frequency of a tone at a speed factor, in Hz.
double tone_hz(int tone, double speed);

}  // namespace plot
