// Axis scales and their ticks.
#pragma once

#include <string>
#include <vector>

namespace plot {

// Values [low, high] onto pixels [from, to] (to may be below from, for a
// y axis that grows upwards).
struct LinearScale {
  double low;
  double high;
  double from;
  double to;
  double operator()(double value) const;
};

// Round values, 1, 2 or 5 times a power of ten apart, in [low, high]: about
// `count` of them.
std::vector<double> nice_ticks(double low, double high, int count);

// A tick's label with no more decimals than the spacing of the ticks needs.
std::string tick_label(double value, double spacing);

}  // namespace plot
