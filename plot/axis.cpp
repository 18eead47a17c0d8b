/*
 * Maps values to pixels along an axis, picks round tick values over a range and formats each tick
 * as text.
 */
#include "plot/axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plot {

double LinearScale::operator()(double value) const {
  // An empty range sends every value to from instead of dividing by zero.
  if (high == low) return from;
  return from + (value - low) / (high - low) * (to - from);
}

std::vector<double> nice_ticks(double low, double high, int count) {
  std::vector<double> ticks;
  if (!(high > low) || count < 1 || !std::isfinite(high - low)) return ticks;
  const double rough = (high - low) / count;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // For example, 0 to 7 with count 5 gives rough 1.4 and power 1, so the step is 2, the first
  // factor not below rough, and the ticks are 0, 2, 4 and 6.
  double step = power;
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= rough) break;
  }
  // Rounding the index, not the value, keeps 0.30000000000000004 out.
  for (double i = std::ceil(low / step - 1e-9); i * step <= high + step * 1e-9; ++i) {
    ticks.push_back(i * step);
  }
  return ticks;
}

std::string tick_label(double value, double spacing) {
  // Spacing 0.2 gives ceil(0.699) = 1 decimal and spacing 5 gives 0, clamped to 0..6.
  const int decimals =
      spacing > 0 ? std::clamp(static_cast<int>(std::ceil(-std::log10(spacing) - 1e-9)), 0, 6) : 0;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // "-0" reads as a different value from "0".
  const std::string label = text;
  return label.find_first_not_of("-0.") == std::string::npos ? label.substr(label[0] == '-')
                                                             : label;
}

}  // namespace plot
