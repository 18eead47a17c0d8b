/*
 * Draws lines, filled rectangles and text with Cairo on an RGB image that starts white, then
 * encodes it as PNG bytes in memory. Each drawing call uses the source colour last set by colour,
 * so callers set the colour before drawing. Text is passed through a UTF-8 repair first. A Cairo
 * error is checked when the canvas is made and again in png, and is turned into a PlotError.
 */
#include "plot/canvas.h"

#include <utf8.h>

#include <iterator>
#include <new>

namespace plot {

namespace {

// Cairo's write callback appends each chunk to the vector passed as closure. It reports running
// out of memory as a Cairo status, so the exception never crosses Cairo's C code.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
  try {
    bytes->insert(bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Cairo refuses text that is not UTF-8 and then draws nothing more; a file's
// name need not be.
std::string valid_utf8(const std::string& text) {
  std::string valid;
  // Each invalid byte sequence is replaced by a replacement character rather than passed on to
  // Cairo.
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
  return valid;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      // No alpha channel: the PNG is a plain RGB picture.
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      cairo_(cairo_create(surface_)) {
  // A failed surface shows up in the context's status, so one check covers both objects. Both are
  // freed here because the destructor does not run when the constructor throws.
  if (cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
    const std::string why = cairo_status_to_string(cairo_status(cairo_));
    cairo_destroy(cairo_);
    cairo_surface_destroy(surface_);
    throw PlotError("cannot make a picture of " + std::to_string(width) + " x " +
                    std::to_string(height) + ": " + why);
  }
  colour(palette::kWhite);
  cairo_paint(cairo_);
}

Canvas::~Canvas() {
  cairo_destroy(cairo_);
  cairo_surface_destroy(surface_);
}

void Canvas::colour(const Colour& colour) {
  cairo_set_source_rgba(cairo_, colour.red, colour.green, colour.blue, colour.alpha);
}

void Canvas::line(double x0, double y0, double x1, double y1, double width) {
  cairo_set_line_width(cairo_, width);
  cairo_move_to(cairo_, x0, y0);
  cairo_line_to(cairo_, x1, y1);
  cairo_stroke(cairo_);
}

void Canvas::rectangle(double x, double y, double width, double height) {
  cairo_rectangle(cairo_, x, y, width, height);
  cairo_fill(cairo_);
}

void Canvas::font(double size, bool bold) {
  cairo_select_font_face(cairo_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo_, size);
}

double Canvas::text_width(const std::string& text, double size, bool bold) {
  font(size, bold);
  cairo_text_extents_t extents;
  cairo_text_extents(cairo_, valid_utf8(text).c_str(), &extents);
  // The advance, not the ink's width, so centred and right-aligned text is placed by how far the
  // pen moves.
  return extents.x_advance;
}

void Canvas::text(double x, double y, const std::string& text, double size, Align align,
                  bool bold) {
  const std::string valid = valid_utf8(text);
  const double width = text_width(valid, size, bold);
  if (align == Align::centre) x -= width / 2;
  if (align == Align::right) x -= width;
  cairo_move_to(cairo_, x, y);
  cairo_show_text(cairo_, valid.c_str());
}

std::vector<unsigned char> Canvas::png() const {
  // A context in error has stopped drawing: the picture would be incomplete.
  if (cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
    throw PlotError(std::string("cannot draw the picture: ") +
                    cairo_status_to_string(cairo_status(cairo_)));
  }
  // Flushing before encoding makes pending drawing reach the surface's pixels.
  cairo_surface_flush(surface_);
  std::vector<unsigned char> bytes;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface_, append_bytes, &bytes);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw PlotError(std::string("cannot encode the picture: ") + cairo_status_to_string(status));
  }
  return bytes;
}

}  // namespace plot
