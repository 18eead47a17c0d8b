#include "plot/colour_map.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plot {

namespace {

// Viridis as published with matplotlib (CC0), at 16 evenly spaced points,
// 8-bit sRGB; linear steps in between stay within a few levels of the full map.
constexpr std::array<std::array<unsigned char, 3>, 16> kViridis = {{
    {68, 1, 84},    {72, 26, 108},  {71, 47, 125},  {65, 68, 135},
    {57, 86, 140},  {49, 104, 142}, {42, 120, 142}, {35, 136, 142},
    {31, 152, 139}, {34, 168, 132}, {53, 183, 121}, {84, 197, 104},
    {122, 209, 81}, {165, 219, 54}, {210, 226, 27}, {253, 231, 37}}};

}  // namespace

Colour viridis(double x) {
  if (!(x > 0.0)) x = 0.0;  // NaN too
  x = std::min(x, 1.0) * (kViridis.size() - 1);
  const auto low = std::min(static_cast<std::size_t>(x), kViridis.size() - 2);
  const double t = x - static_cast<double>(low);
  const auto channel = [&](int c) {
    return ((1.0 - t) * kViridis[low][c] + t * kViridis[low + 1][c]) / 255.0;
  };
  return {channel(0), channel(1), channel(2)};
}

}  // namespace plot
