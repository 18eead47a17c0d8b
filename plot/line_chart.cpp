/*
 * Renders a LineChart to PNG bytes on a Canvas. draw_line_chart builds a one-use ChartPainter,
 * whose draw() must call ranges() first, because axes(), series() and legend() all map points
 * through the x_ and y_ scales and log_top_ that ranges() sets. Each series takes its colour,
 * marker shape, marker size and line style from its index, and legend() repeats them so that each
 * entry matches its line. The title is painted last, above the plot area.
 */
#include "plot/line_chart.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "plot/axis.h"
#include "plot/canvas.h"

namespace plot {

namespace {

// Plot area in pixels. The left edge and top are fixed; the right edge and bottom sit these
// margins in from the picture's width and height.
constexpr double kLeft = 80;
constexpr double kRightMargin = 30;
constexpr double kTop = 56;
constexpr double kBottomMargin = 64;
// y_of raises anything below this to it, 0 included, so log10 never sees zero or a negative value.
constexpr double kLogFloor = 0.5;  // where zeros sit on a log axis

// Indexed by series modulo 4, so a fifth series reuses the first colour. Its marker shape repeats
// too, but with a smaller size.
constexpr Colour kSeriesColours[] = {palette::kBlue, palette::kOrange, palette::kBluishGreen,
                                     palette::kVermillion};

enum class Marker { circle, square, triangle, diamond };

// Each series has its own shape and size as well as its own colour, so that
// where two series meet, both show.
void marker(Canvas& canvas, std::size_t series, double x, double y, const Colour& colour) {
  // The radius shrinks by 2 per series down to 2.5: 6.5 for series 0, 4.5 for series 1, then 2.5
  // from series 2 on. A later series' marker therefore fits inside an earlier one's.
  const auto shape = static_cast<Marker>(series % 4);
  const double r = std::max(6.5 - 2.0 * static_cast<double>(series), 2.5);
  cairo_t* cr = canvas.cairo();
  // Clears any path left over, so the fill covers only this marker.
  cairo_new_path(cr);
  switch (shape) {
    case Marker::circle: cairo_arc(cr, x, y, r, 0, 2 * 3.14159265358979323846); break;
    case Marker::square: cairo_rectangle(cr, x - r * 0.85, y - r * 0.85, r * 1.7, r * 1.7); break;
    case Marker::triangle:
      cairo_move_to(cr, x, y - r);
      cairo_line_to(cr, x + r, y + r * 0.8);
      cairo_line_to(cr, x - r, y + r * 0.8);
      cairo_close_path(cr);
      break;
    case Marker::diamond:
      cairo_move_to(cr, x, y - r);
      cairo_line_to(cr, x + r, y);
      cairo_line_to(cr, x, y + r);
      cairo_line_to(cr, x - r, y);
      cairo_close_path(cr);
      break;
  }
  canvas.colour(colour);
  // The fill keeps the path, so the thin black outline is stroked on the same shape.
  cairo_fill_preserve(cr);
  canvas.colour(palette::kBlack);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
}

// Holds the chart by reference, so the LineChart must outlive it. Its scales are placeholders
// until ranges() runs.
class ChartPainter {
 public:
  explicit ChartPainter(const LineChart& chart)
      : chart_(chart), canvas_(chart.width, chart.height) {}

  std::vector<unsigned char> draw() {
    ranges();
    axes();
    for (std::size_t i = 0; i < chart_.series.size(); ++i) series(i);
    legend();
    canvas_.colour(palette::kBlack);
    // The title is centred on the whole picture, not the plot area, and sits above kTop.
    canvas_.text(chart_.width / 2.0, 32, chart_.title, 16, Align::centre, true);
    return canvas_.png();
  }

 private:
  double right() const { return chart_.width - kRightMargin; }
  double bottom() const { return chart_.height - kBottomMargin; }

  // The y range always starts at 0, or at the log floor, and reaches at least 1. An empty chart or
  // one of all zeros still gets axes.
  void ranges() {
    double x_low = std::numeric_limits<double>::infinity();
    double x_high = -x_low;
    double y_high = 0;
    for (const Series& s : chart_.series) {
      for (const auto& [x, y] : s.points) {
        x_low = std::min(x_low, x);
        x_high = std::max(x_high, x);
        y_high = std::max(y_high, y);
      }
    }
    // With no points, x_low is still +infinity and x_high is -infinity, so this test fails and the
    // range falls back to 0..1.
    if (!(x_high >= x_low)) x_low = 0, x_high = 1;
    // A single x value would give zero width. For example, all points at x=5 become 4..6 before
    // padding.
    if (x_high == x_low) x_low -= 1, x_high += 1;
    // For example, 0..100 pads by 4 on each side to -4..104.
    const double pad = (x_high - x_low) * 0.04;
    x_ = {x_low - pad, x_high + pad, kLeft, right()};
    if (chart_.log_y) {
      // The first of 1, 2, 5 times a power of ten that holds every point.
      const double power = std::pow(10.0, std::floor(std::log10(std::max(y_high, 1.0)) + 1e-9));
      log_top_ = power;
      for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        log_top_ = factor * power;
        if (log_top_ >= y_high * (1 - 1e-9)) break;
      }
      // The log axis runs from log10(0.5) at the bottom to log10(log_top_) at kTop.
      y_ = {std::log10(kLogFloor), std::log10(log_top_), bottom(), kTop};
    } else {
      const std::vector<double> ticks = nice_ticks(0, std::max(y_high, 1.0), 6);
      // The top is the larger of the last tick and the largest y.
      y_ = {0, std::max(ticks.back(), y_high), bottom(), kTop};
    }
  }

  double y_of(double value) const {
    if (!chart_.log_y) return y_(value);
    return y_(std::log10(std::max(value, kLogFloor)));
  }

  void axes() {
    canvas_.colour(palette::kBlack);
    canvas_.line(kLeft, kTop, kLeft, bottom(), 1);
    canvas_.line(kLeft, bottom(), right(), bottom(), 1);
    const std::vector<double> x_ticks = nice_ticks(x_.low, x_.high, 12);
    // The tick spacing is passed to tick_label; it is 1 when fewer than two ticks come back.
    const double spacing = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : 1.0;
    for (const double x : x_ticks) {
      canvas_.line(x_(x), bottom(), x_(x), bottom() + 5, 1);
      canvas_.text(x_(x), bottom() + 19, tick_label(x, spacing), 12, Align::centre);
    }
    canvas_.text((kLeft + right()) / 2, bottom() + 42, chart_.x_label, 13, Align::centre);

    std::vector<std::pair<double, std::string>> y_ticks;
    if (chart_.log_y) {
      // Labels at 1, 2 and 5 times each power of ten; grid lines alone at
      // the other whole multiples.
      y_ticks.push_back({0, "0"});
      // For example, log_top_ 500 gives lines at 1..9, 10..90 and 100..500, with labels only at 1,
      // 2, 5, 10, 20, 50, 100, 200 and 500. The 0 tick lands on the floor through y_of.
      for (double power = 1; power <= log_top_; power *= 10) {
        for (int factor = 1; factor < 10 && factor * power <= log_top_ * (1 + 1e-9); ++factor) {
          const bool labelled = factor == 1 || factor == 2 || factor == 5;
          y_ticks.push_back({factor * power, labelled ? tick_label(factor * power, 1) : ""});
        }
      }
    } else {
      const std::vector<double> ticks = nice_ticks(y_.low, y_.high, 6);
      const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
      for (const double value : ticks) y_ticks.push_back({value, tick_label(value, step)});
    }
    for (const auto& [value, label] : y_ticks) {
      const double y = y_of(value);
      // Unlabelled lines are paler and get no tick mark or text.
      canvas_.colour(label.empty() ? Colour{0.93, 0.93, 0.93} : Colour{0.82, 0.82, 0.82});
      canvas_.line(kLeft, y, right(), y, 0.8);
      if (label.empty()) continue;
      canvas_.colour(palette::kBlack);
      canvas_.line(kLeft - 5, y, kLeft, y, 1);
      canvas_.text(kLeft - 8, y + 4, label, 12, Align::right);
    }
    cairo_t* cr = canvas_.cairo();
    // Save and restore limit the quarter-turn rotation to the y label. The label is centred on the
    // plot's height, 22 px from the left.
    cairo_save(cr);
    cairo_translate(cr, 22, (kTop + bottom()) / 2);
    cairo_rotate(cr, -3.14159265358979323846 / 2);
    canvas_.text(0, 0, chart_.y_label, 13, Align::centre);
    cairo_restore(cr);
  }

  void series(std::size_t index) {
    const Series& s = chart_.series[index];
    const Colour& colour = kSeriesColours[index % std::size(kSeriesColours)];
    cairo_t* cr = canvas_.cairo();
    canvas_.colour(colour);
    line_style(index);
    // Draws the polyline, then the markers over it so that every point shows. cairo_line_to with
    // no current point starts the path, so no move_to is needed.
    cairo_new_path(cr);
    for (const auto& [x, y] : s.points) cairo_line_to(cr, x_(x), y_of(y));
    cairo_stroke(cr);
    // The dash stays in the cairo context, so it is cleared before the markers to keep their
    // outlines solid.
    cairo_set_dash(cr, nullptr, 0, 0);
    for (const auto& [x, y] : s.points) marker(canvas_, index, x_(x), y_of(y), colour);
  }

  void line_style(std::size_t index) {
    cairo_t* cr = canvas_.cairo();
    // Series 0 is thick and solid, and odd indices dash 6 on and 4 off. The caller must clear the
    // dash afterwards.
    cairo_set_line_width(cr, index == 0 ? 3 : 1.5);
    const double dashes[] = {6, 4};
    if (index % 2 == 1) cairo_set_dash(cr, dashes, 2, 0);
  }

  void legend() {
    // Entries stack 20 px apart down from the top right. Each name ends 20 px from the right edge,
    // with a 30 px line sample and its marker to the left.
    double y = kTop + 18;
    for (std::size_t i = 0; i < chart_.series.size(); ++i) {
      const Colour& colour = kSeriesColours[i % std::size(kSeriesColours)];
      const double width = canvas_.text_width(chart_.series[i].name, 13);
      const double x = right() - 20 - width;
      canvas_.colour(colour);
      line_style(i);
      cairo_move_to(canvas_.cairo(), x - 40, y - 4);
      cairo_line_to(canvas_.cairo(), x - 10, y - 4);
      cairo_stroke(canvas_.cairo());
      cairo_set_dash(canvas_.cairo(), nullptr, 0, 0);
      marker(canvas_, i, x - 25, y - 4, colour);
      canvas_.colour(palette::kBlack);
      canvas_.text(x, y, chart_.series[i].name, 13);
      y += 20;
    }
  }

  const LineChart& chart_;
  Canvas canvas_;
  LinearScale x_{0, 1, 0, 1};
  LinearScale y_{0, 1, 0, 1};
  // Replaced by ranges() when log_y is set; otherwise it is unused.
  double log_top_ = 10;
};

}  // namespace

std::vector<unsigned char> draw_line_chart(const LineChart& chart) {
  return ChartPainter(chart).draw();
}

}  // namespace plot
