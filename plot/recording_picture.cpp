/*
 * Draws one RecordingPicture as a PNG: the waveform's envelope in a level strip, a spectrogram of
 * the tone band with a colour bar, each frame's span, symbol marks and caption over it, then a
 * time axis, a key and the notes. draw_recording makes a one-use RecordingPainter whose
 * constructor fixes the time, frequency and level scales. draw() paints in layers, so frame marks
 * fall on top of the spectrogram. spectrogram_image sets top_db_ and range_db_ before colour_bar
 * reads them. caption_end_ carries caption placement from one frame to the next. tone_hz places
 * both the tone guides and the symbol marks.
 */
#include "plot/recording_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "demod/demod.h"
#include "plot/axis.h"
#include "plot/canvas.h"
#include "plot/colour_map.h"
#include "plot/spectrogram.h"

namespace plot {

namespace {

// Layout, in pixels. Time runs from kLeft to kRight in every band.
constexpr double kLeft = 90;
// The level strip, caption rows, spectrogram, key and notes stack down the picture at these
// heights. The colour bar sits right of the time span, beyond the tone labels.
constexpr double kRight = 1450;
constexpr double kStripTop = 70;
constexpr double kStripBottom = 170;
constexpr double kCaptionRows[] = {196, 218};  // baselines
constexpr double kSpectrumTop = 236;
constexpr double kSpectrumBottom = 776;
constexpr double kBarLeft = 1500;
constexpr double kBarWidth = 20;
constexpr double kKeyBaseline = 842;
constexpr double kNotesBaseline = 866;
constexpr double kLineSpacing = 18;
// Pixels of one spectrogram cell. Finer would show nothing more (a window
// of a symbol resolves about 100 Hz, and its steps overlap), and repeated
// pixels keep the PNG a third of the size.
constexpr int kCellWidth = 2;
// With 540 px of spectrum height, this gives 135 rows.
constexpr int kCellHeight = 4;
// Decibels the colour scale spans.
constexpr double kMinRange = 20;
constexpr double kMaxRange = 70;

constexpr double kPi = 3.14159265358979323846;
// Offset-binary samples lie 128 either side of silence, and level_ maps -128..128 onto the strip.
constexpr int kFullScale = 128;
// One guide per symbol value, 0 to 15.
constexpr int kTones = 16;

// Formats one double into a 64-byte buffer; snprintf cuts off anything longer.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A white disc with a thin black rim.
void dot(Canvas& canvas, double x, double y, double radius) {
  cairo_t* cr = canvas.cairo();
  cairo_new_path(cr);
  cairo_arc(cr, x, y, radius, 0, 2 * kPi);
  canvas.colour(palette::kWhite);
  cairo_fill_preserve(cr);
  canvas.colour(palette::kBlack);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
}

// Told from a dot by its shape as well as its colour.
void cross(Canvas& canvas, double x, double y, double radius) {
  // The wide black stroke under the narrower orange one leaves a black outline around the orange
  // cross.
  for (const auto& [colour, width] : {std::pair{palette::kBlack, 3.2}, {palette::kOrange, 1.8}}) {
    canvas.colour(colour);
    canvas.line(x - radius, y - radius, x + radius, y + radius, width);
    canvas.line(x - radius, y + radius, x + radius, y - radius, width);
  }
}

// Holds the picture and its samples by reference, so they must outlive the painter. One instance
// draws one PNG.
class RecordingPainter {
 public:
  // duration_ is the sample count over the rate, but at least 0.1 s. For example, 400 samples at
  // 8000 Hz last 0.05 s, are raised to 0.1 s, and so fill half the width. A rate of zero or less
  // counts as 1. frequency_ puts kHighHz at the top.
  explicit RecordingPainter(const RecordingPicture& picture)
      : picture_(picture),
        canvas_(kRecordingWidth, kRecordingHeight),
        // A tenth of a second at least, so that the time axis of a few
        // samples still reads as time.
        duration_(std::max(static_cast<double>(picture.sample_count),
                           std::max(picture.sample_rate, 1) / 10.0) /
                  std::max(picture.sample_rate, 1)),
        time_{picture.start_seconds, picture.start_seconds + duration_, kLeft, kRight},
        frequency_{kLowHz, kHighHz, kSpectrumBottom, kSpectrumTop},
        level_{-kFullScale, kFullScale, kStripBottom, kStripTop} {}

  std::vector<unsigned char> draw() {
    heading();
    level_strip();
    spectrogram();
    // The guides use the first frame's speed, or 1 when there are no frames. Frames at other
    // speeds draw their own guides within their spans.
    const double guide_speed = picture_.frames.empty() ? 1.0 : picture_.frames.front().speed;
    tone_guides(guide_speed, kLeft, kRight, true);
    // Captions are placed in this order, each avoiding the ones before it.
    for (const FrameMark& frame : picture_.frames) frame_mark(frame, guide_speed);
    time_axis();
    key(guide_speed);
    double baseline = kNotesBaseline;
    for (const std::string& note : picture_.notes) {
      canvas_.colour(palette::kBlack);
      canvas_.text(kLeft, baseline, note, 13);
      baseline += kLineSpacing;
    }
    return canvas_.png();
  }

 private:
  void heading() {
    canvas_.colour(palette::kBlack);
    canvas_.text(20, 28, picture_.title, 18, Align::left, true);
    canvas_.text(20, 52, picture_.summary, 13);
  }

  // The waveform's envelope, one column a pixel; columns that reach full
  // scale (clipped, or about to be) in vermillion.
  void level_strip() {
    // Light background, so that the gaps between envelope columns read as the strip.
    canvas_.colour({0.96, 0.96, 0.96});
    canvas_.rectangle(kLeft, kStripTop, kRight - kLeft, kStripBottom - kStripTop);
    // One column per pixel of data. Column c covers samples from count*c/columns up to
    // count*(c+1)/columns, and always at least one. For example, 8000 samples over 1360 columns
    // gives 5 or 6 per column. With fewer samples than columns, neighbouring columns repeat a
    // sample.
    const int columns = static_cast<int>(std::lround(data_width()));
    const std::size_t count = picture_.sample_count;
    for (int c = 0; c < columns && count > 0; ++c) {
      const auto first = static_cast<std::size_t>(static_cast<double>(count) * c / columns);
      const auto last = std::max(
          first + 1, static_cast<std::size_t>(static_cast<double>(count) * (c + 1) / columns));
      int low = 255;
      int high = 0;
      // The min keeps the forced extra sample within the recording.
      for (std::size_t n = first; n < std::min(last, count); ++n) {
        low = std::min<int>(low, picture_.samples[n]);
        high = std::max<int>(high, picture_.samples[n]);
      }
      // 0 and 255 are the extremes of an 8-bit sample, so either one means the column reached full
      // scale.
      const bool clipped = low == 0 || high == 255;
      canvas_.colour(clipped ? palette::kVermillion : palette::kGrey);
      const double x = kLeft + c + 0.5;
      // Subtracting 128 gives the signed level. The half step either side makes a flat column one
      // level tall instead of zero length.
      canvas_.line(x, level_(high - 128 + 0.5), x, level_(low - 128 - 0.5), 1);
    }
    cairo_t* cr = canvas_.cairo();
    const double dashes[] = {6, 4};
    cairo_set_dash(cr, dashes, 2, 0);
    canvas_.colour(palette::kVermillion);
    // Dashed rails at 127 and -128, the highest and lowest signed sample values.
    for (const double rail : {kFullScale - 1.0, -kFullScale * 1.0}) {
      canvas_.line(kLeft, level_(rail), kRight, level_(rail), 1);
    }
    // cairo keeps the dash in the context, so it must be cleared before later lines.
    cairo_set_dash(cr, nullptr, 0, 0);
    canvas_.text(kRight + 6, level_(kFullScale - 1.0) + 4, "clipping", 11);
    canvas_.text(kRight + 6, level_(-kFullScale * 1.0) + 4, "clipping", 11);
    canvas_.colour(palette::kBlack);
    canvas_.text(kLeft - 6, level_(0) + 4, "level", 12, Align::right);
    canvas_.colour(palette::kGrey);
    canvas_.line(kLeft, level_(0), kRight, level_(0), 0.5);
  }

  void spectrogram() {
    // No samples leave nothing to scale an image to.
    if (picture_.sample_count > 0) spectrogram_image();
    frequency_axis();
    colour_bar();
  }

  void spectrogram_image() {
    // One column per kCellWidth pixels of data, so 1360 px gives 680 columns. Even a very short
    // recording gets one.
    const int columns = std::max(static_cast<int>(std::lround(data_width() / kCellWidth)), 1);
    const int rows = static_cast<int>(kSpectrumBottom - kSpectrumTop) / kCellHeight;
    const Spectrogram levels =
        band_spectrogram(picture_.samples, picture_.sample_count, picture_.sample_rate, columns,
                         rows, kLowHz, kHighHz);
    // Sets top_db_ and range_db_ before any pixel is coloured; colour_bar reuses them later.
    scale(levels.level_db);

    // RGB24 stores each pixel as a 32-bit word: red in bits 16 to 23, green in 8 to 15, blue in 0
    // to 7, and the top byte unused. The shifts below fill the word in that layout.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image);
      throw PlotError("cannot make the spectrogram's image");
    }
    // cairo requires a flush before writing the data directly and mark_dirty afterwards.
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int r = 0; r < rows; ++r) {
      // Pixel row 0 is the top, the highest frequency.
      auto* line = reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(r) * stride);
      for (int c = 0; c < columns; ++c) {
        // band_spectrogram's row 0 is the lowest frequency, so image row r reads level row
        // rows-1-r.
        const Colour colour = viridis(fraction(levels.at(rows - 1 - r, c)));
        line[c] = (static_cast<uint32_t>(std::lround(colour.red * 255)) << 16) |
                  (static_cast<uint32_t>(std::lround(colour.green * 255)) << 8) |
                  static_cast<uint32_t>(std::lround(colour.blue * 255));
      }
    }
    cairo_surface_mark_dirty(image);
    cairo_t* cr = canvas_.cairo();
    cairo_save(cr);
    cairo_translate(cr, kLeft, kSpectrumTop);
    // Scaling by the cell size with nearest filtering turns each cell into a solid block, for
    // example 680 columns over 1360 px makes 2 by 4 px blocks.
    cairo_scale(cr, data_width() / columns, kCellHeight);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
  }

  // From the loudest level shown down to the median, by kMinRange to
  // kMaxRange: noise then lies in the darkest half and the tones stand out
  // of it, while a frame in silence gets the whole range.
  void scale(std::vector<float> levels) {
    // For example, loudest -13.2 dB gives top -10. A median of -62.7 floors to -65, giving range
    // 55, which lies within 20..70. The top never goes below -60.
    if (levels.empty()) return;
    const float loudest = *std::max_element(levels.begin(), levels.end());
    top_db_ = std::max(std::ceil(loudest / 5.0) * 5.0, -60.0);
    // nth_element reorders only this by-value copy, so the spectrogram's own levels keep their
    // order.
    auto median = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
    std::nth_element(levels.begin(), median, levels.end());
    range_db_ = std::clamp(top_db_ - std::floor(*median / 5.0) * 5.0, kMinRange, kMaxRange);
  }

  // Pixels the samples span; less than the whole width for a recording
  // shorter than the shortest time axis.
  double data_width() const {
    // For example, 400 samples at 8000 Hz over a duration_ of 0.1 s give 680 px, half the span.
    return (kRight - kLeft) * static_cast<double>(picture_.sample_count) /
           std::max(picture_.sample_rate, 1) / duration_;
  }

  // Gives 0 at the bottom of the range and 1 at its top; viridis clamps values beyond them. For
  // example, with top -10 and range 55, -37.5 dB gives 0.5.
  double fraction(double level_db) const { return (level_db - (top_db_ - range_db_)) / range_db_; }

  void frequency_axis() {
    canvas_.colour(palette::kBlack);
    for (const double hz : nice_ticks(kLowHz, kHighHz, 6)) {
      const double y = frequency_(hz);
      canvas_.line(kLeft - 5, y, kLeft, y, 1);
      // Labels are in kHz, matching the unit shown above the axis.
      canvas_.text(kLeft - 8, y + 4, tick_label(hz / 1000, 0.1), 12, Align::right);
    }
    canvas_.text(kLeft - 8, kSpectrumTop - 8, "kHz", 12, Align::right);
  }

  void colour_bar() {
    // One 1-px band per pixel row, sampled at the row's centre: fraction 1 at the top down to 0 at
    // the bottom.
    const int height = static_cast<int>(kSpectrumBottom - kSpectrumTop);
    for (int y = 0; y < height; ++y) {
      canvas_.colour(viridis(1.0 - (y + 0.5) / height));
      canvas_.rectangle(kBarLeft, kSpectrumTop + y, kBarWidth, 1);
    }
    // Uses the image's own top_db_ and range_db_, so the bar's ticks match the image's colours.
    const LinearScale scale{top_db_ - range_db_, top_db_, kSpectrumBottom, kSpectrumTop};
    canvas_.colour(palette::kBlack);
    const std::vector<double> ticks = nice_ticks(scale.low, scale.high, 8);
    for (const double db : ticks) {
      const double y = scale(db);
      canvas_.line(kBarLeft + kBarWidth, y, kBarLeft + kBarWidth + 4, y, 1);
      canvas_.text(kBarLeft + kBarWidth + 7, y + 4, tick_label(db, ticks[1] - ticks[0]), 11);
    }
    canvas_.text(kBarLeft + kBarWidth / 2, kSpectrumTop - 8, "dBFS", 12, Align::centre);
  }

  // Draws a dotted, translucent white line at each tone's frequency for the given speed, from x0
  // to x1. When labelled, the tone number goes right of kRight.
  void tone_guides(double speed, double x0, double x1, bool labelled) {
    cairo_t* cr = canvas_.cairo();
    const double dashes[] = {2, 3};
    cairo_set_dash(cr, dashes, 2, 0);
    for (int tone = 0; tone < kTones; ++tone) {
      const double y = frequency_(tone_hz(tone, speed));
      canvas_.colour({1, 1, 1, 0.35});
      canvas_.line(x0, y, x1, y, 1);
      if (labelled) {
        canvas_.colour(palette::kBlack);
        canvas_.text(kRight + 4, y + 4, std::to_string(tone), 10);
      }
    }
    cairo_set_dash(cr, nullptr, 0, 0);
  }

  void frame_mark(const FrameMark& frame, double guide_speed) {
    // Clamping to the time span shades only the visible part of a frame that runs past either
    // edge.
    const double x0 = std::clamp(time_(frame.start_seconds), kLeft, kRight);
    const double x1 = std::clamp(time_(frame.end_seconds), kLeft, kRight);
    // Decoded frames get solid white edges and a sky-blue band in the level strip. Rejected ones
    // get dashed orange edges, fainter shading and an orange band.
    const Colour edge = frame.decoded ? palette::kWhite : palette::kOrange;
    canvas_.colour({1, 1, 1, frame.decoded ? 0.12 : 0.08});
    canvas_.rectangle(x0, kSpectrumTop, x1 - x0, kSpectrumBottom - kSpectrumTop);
    const Colour band = frame.decoded ? palette::kSkyBlue : palette::kOrange;
    canvas_.colour({band.red, band.green, band.blue, 0.3});
    canvas_.rectangle(x0, kStripTop, x1 - x0, kStripBottom - kStripTop);

    cairo_t* cr = canvas_.cairo();
    const double dashes[] = {5, 3};
    if (!frame.decoded) cairo_set_dash(cr, dashes, 2, 0);
    canvas_.colour(edge);
    for (const double x : {x0, x1}) canvas_.line(x, kSpectrumTop, x, kSpectrumBottom, 1.5);
    cairo_set_dash(cr, nullptr, 0, 0);

    // Frames whose speed differs from the guide speed by more than 0.001 get unlabelled guides of
    // their own over their span.
    if (std::fabs(frame.speed - guide_speed) > 0.001) tone_guides(frame.speed, x0, x1, false);

    // Symbols count as evenly spaced over the frame. For example, a 0.5 s frame of 25 symbols
    // gives 0.02 s each, which over a 10 s duration is 2.72 px, radius 1.5.
    const double symbol_seconds =
        frame.symbols.empty() ? 0.0
                              : (frame.end_seconds - frame.start_seconds) / frame.symbols.size();
    const double symbol_pixels = symbol_seconds / duration_ * (kRight - kLeft);
    // Marks narrower than this would only blur into each other.
    if (symbol_pixels >= 2) {
      const double radius = std::clamp(symbol_pixels * 0.3, 1.5, 4.0);
      for (const SymbolMark& symbol : frame.symbols) {
        const double x = time_(symbol.at_seconds);
        if (x < kLeft || x > kRight) continue;
        canvas_.colour(palette::kWhite);
        canvas_.line(x, kSpectrumTop, x, kSpectrumTop + 8, 1);
        canvas_.line(x, kSpectrumBottom - 8, x, kSpectrumBottom, 1);
        // Each mark sits mid-symbol at the decided tone's frequency for the frame's speed.
        const double centre = time_(symbol.at_seconds + symbol_seconds / 2);
        const double y = frequency_(tone_hz(symbol.tone, frame.speed));
        // A dot marks a tone that was the strongest; a cross marks one the code chose over a
        // stronger one.
        if (symbol.strongest) {
          dot(canvas_, centre, y, radius);
        } else {
          cross(canvas_, centre, y, radius + 0.5);
        }
      }
    }
    caption(frame.caption, x0, frame.decoded);
  }

  // On the first row where it does not run into an earlier caption.
  void caption(const std::string& text, double x, bool decoded) {
    // The caption shifts left to end by kRight, but never starts left of 10 px. It moves down
    // while it would start within 12 px of the last caption on that row. The last row takes it
    // even if they overlap.
    const double size = 12;
    const double width = canvas_.text_width(text, size);
    x = std::max(std::min(x, kRight - width), 10.0);
    std::size_t row = 0;
    while (row + 1 < std::size(kCaptionRows) && x < caption_end_[row] + 12) ++row;
    caption_end_[row] = x + width;
    canvas_.colour(decoded ? palette::kBlack : palette::kVermillion);
    canvas_.text(x, kCaptionRows[row], text, size);
  }

  void time_axis() {
    canvas_.colour(palette::kBlack);
    const std::vector<double> ticks = nice_ticks(time_.low, time_.high, 12);
    const double spacing = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    for (const double t : ticks) {
      const double x = time_(t);
      canvas_.line(x, kSpectrumBottom, x, kSpectrumBottom + 5, 1);
      // Short ticks under the level strip line it up with the same times.
      canvas_.line(x, kStripBottom, x, kStripBottom + 4, 1);
      canvas_.text(x, kSpectrumBottom + 19, tick_label(t, spacing), 12, Align::centre);
    }
    canvas_.text((kLeft + kRight) / 2, kSpectrumBottom + 38, "time (s)", 12, Align::centre);
  }

  void key(double guide_speed) {
    // Entries run left to right along the key baseline. Each symbol is drawn at the current x,
    // then entry() writes its text and moves x past the text plus a 28 px gap.
    double x = kLeft;
    const auto entry = [&](const std::string& text) {
      canvas_.colour(palette::kBlack);
      canvas_.text(x + 12, kKeyBaseline, text, 12);
      x += 12 + canvas_.text_width(text, 12) + 28;
    };
    dot(canvas_, x + 4, kKeyBaseline - 4, 4);
    entry("tone decided, the strongest at its symbol");
    cross(canvas_, x + 4, kKeyBaseline - 4, 4.5);
    entry("tone decided by the code over a stronger one");
    canvas_.colour(palette::kGrey);
    canvas_.line(x + 4, kKeyBaseline - 11, x + 4, kKeyBaseline + 2, 1.5);
    entry("symbol starts (ticks), frame span (shaded)");
    canvas_.line(x - 2, kKeyBaseline - 4, x + 10, kKeyBaseline - 4, 1);
    // The guide speed is shown to four decimals.
    entry("tones 0-15 at speed " + format("%.4f", guide_speed));
  }

  const RecordingPicture& picture_;
  Canvas canvas_;
  double duration_;
  LinearScale time_;
  LinearScale frequency_;
  LinearScale level_;
  double top_db_ = 0;
  double range_db_ = kMaxRange;
  // The right end of the last caption on each row. Starting far negative means the first caption
  // always takes row 0.
  double caption_end_[std::size(kCaptionRows)] = {-1e9, -1e9};
};

}  // namespace

// tone & 15 keeps the index within 0..15 for any tone. The frequency is proportional to speed, so
// doubling the speed doubles every tone.
double tone_hz(int tone, double speed) { return speed * 1e6 / tper[tone & 15]; }

std::vector<unsigned char> draw_recording(const RecordingPicture& picture) {
  return RecordingPainter(picture).draw();
}

}  // namespace plot
