// A picture being drawn: a cairo image surface and its context, with the few
// things every picture here needs (text, lines, the PNG bytes).
#pragma once

#include <cairo.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace plot {

// Cairo could not make or encode the picture (out of memory, mostly).
class PlotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Colour {
  double red;
  double green;
  double blue;
  double alpha = 1.0;
};

// The Okabe-Ito colours, told apart with every common colour-vision
// deficiency.
namespace palette {
constexpr Colour kBlack{0.0, 0.0, 0.0};
constexpr Colour kOrange{0.902, 0.624, 0.0};
constexpr Colour kSkyBlue{0.337, 0.706, 0.914};
constexpr Colour kBluishGreen{0.0, 0.620, 0.451};
constexpr Colour kBlue{0.0, 0.447, 0.698};
constexpr Colour kVermillion{0.835, 0.369, 0.0};
constexpr Colour kWhite{1.0, 1.0, 1.0};
constexpr Colour kGrey{0.45, 0.45, 0.45};
}  // namespace palette

enum class Align { left, centre, right };

class Canvas {
 public:
  // A white picture of width x height pixels.
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cairo() const { return cairo_; }
  int width() const { return width_; }
  int height() const { return height_; }

  void colour(const Colour& colour);
  void line(double x0, double y0, double x1, double y1, double width);
  void rectangle(double x, double y, double width, double height);  // filled
  // Text whose baseline starts, centres or ends at (x, y).
  void text(double x, double y, const std::string& text, double size, Align align = Align::left,
            bool bold = false);
  double text_width(const std::string& text, double size, bool bold = false);

  // The picture as PNG bytes.
  std::vector<unsigned char> png() const;

 private:
  void font(double size, bool bold);

  int width_;
  int height_;
  cairo_surface_t* surface_;
  cairo_t* cairo_;
};

}  // namespace plot
