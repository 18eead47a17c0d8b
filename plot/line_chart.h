// Line charts of measured points, for the benchmarks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plot {

struct Series {
  std::string name;
  std::vector<std::pair<double, double>> points;  // (x, y), drawn in this order
};

struct LineChart {
  std::string title;
  std::string x_label;
  std::string y_label;
  std::vector<Series> series;
  // Decades on the y axis. Zero has no place on it: zeros sit on a floor
  // half a unit below 1, labelled 0.
  bool log_y = false;
  int width = 960;
  int height = 600;
};

// PNG bytes. Throws PlotError.
std::vector<unsigned char> draw_line_chart(const LineChart& chart);

}  // namespace plot
