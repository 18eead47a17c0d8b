// The power of a band of frequencies against time, for drawing: one value a
// pixel. Display only; what the receiver found comes from the receiver.
#pragma once

#include <cstddef>
#include <vector>

namespace plot {

struct Spectrogram {
  int columns = 0;
  int rows = 0;
  // dBFS, row by row from the lowest frequency up: a sine at full scale
  // (amplitude 128) centred on a row reads 0. kSilenceDb where there is no
  // power at all.
  std::vector<float> level_db;
  float at(int row, int column) const {
    return level_db[static_cast<std::size_t>(row) * columns + column];
  }
};

constexpr float kSilenceDb = -200.0f;

// Offset-binary samples (128 = silence) at `sample_rate`, cut into `columns`
// equal spans; each span's power is the mean over windows of about a symbol
// spread across it, `rows` rows evenly over [low_hz, high_hz].
Spectrogram band_spectrogram(const unsigned char* samples, std::size_t count, int sample_rate,
                             int columns, int rows, double low_hz, double high_hz);

}  // namespace plot
