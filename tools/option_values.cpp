/*
 * Reads option texts strictly, with from_chars over the whole text, and throws ValueError
 * explaining any text that is not a value in range; add_read_option runs these as CLI11
 * validators.
 */
#include "tools/option_values.h"

#include <charconv>
#include <cmath>

namespace sirko_tool {

namespace {

// 0.958 rather than 0.958000.
std::string number_text(double value) {
  std::string text = std::to_string(value);
  // For example, to_string(0.5) gives "0.500000", which is trimmed to "0.5", and 1.0 gives "1.",
  // which becomes "1" on the next line.
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

double read_real(const std::string& text, const RealRange& range) {
  double value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars reads "inf" and "nan" as doubles, so isfinite is what turns them away; it also
  // takes no leading '+' or blanks.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    throw ValueError("'" + text + "' is not a number");
  }
  // With low_open the low end itself is refused: for the range (0, 1], "0" gives "0 is outside (0,
  // 1]".
  if (value < range.low || (range.low_open && value == range.low) || value > range.high) {
    throw ValueError(text + " is outside " + (range.low_open ? "(" : "[") + number_text(range.low) +
                     ", " + number_text(range.high) + "]");
  }
  return value;
}

uint64_t read_whole(const std::string& text, uint64_t low, uint64_t high) {
  uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // A text too large for 64 bits sets result_out_of_range, and a leading '-' does not parse for an
  // unsigned type, so both get the same message.
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    throw ValueError("'" + text + "' is not a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high));
  }
  return value;
}

std::string read_file_name(const std::string& text) {
  if (text.empty()) throw ValueError("empty file name");
  return text;
}

}  // namespace sirko_tool
