/*
 * Formats scan and inspection results as plain text lines or as single-line JSON objects. Every
 * time goes through milliseconds_of, so text and JSON agree to the millisecond. Every message goes
 * through MessageParser for its serial and two OTPs. File names and error texts pass through
 * valid_utf8 before they enter JSON.
 */
#include "tools/report_format.h"

#include <utf8.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>

#include "varnel/HexUtils.h"
#include "varnel/MessageParser.h"

namespace sirko_tool {

namespace {

// Keys in the order they are written, the file's first.
using Json = nlohmann::ordered_json;

// Every time printed is rounded to the millisecond as a frame's is.
std::size_t milliseconds_of(std::size_t sample) { return FoundFrame{{}, sample}.at_milliseconds(); }

// Both forms print the same time, to the millisecond.
std::string seconds_text(std::size_t sample) {
  const std::size_t milliseconds = milliseconds_of(sample);
  // Adding 1000 and dropping the first digit pads the fraction to three digits: 1005 ms gives 1005
  // % 1000 = 5, so "1005" becomes "005" and the text is "1.005".
  const std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
  return std::to_string(milliseconds / 1000) + "." + fraction;
}

std::string seconds_text(const FoundFrame& frame) { return seconds_text(frame.start_sample); }

std::size_t sample_index(double sample) {
  // Negative, zero and NaN positions all clamp to sample 0; any other position rounds to the
  // nearest sample.
  return sample > 0 ? static_cast<std::size_t>(std::lround(sample)) : 0;
}

// Dividing by a power of ten, not multiplying by its inverse, gives the
// double nearest the decimal, which prints as the decimal.
double rounded(double value, double scale) { return std::round(value * scale) / scale; }

// NaN (dumped as null) for none.
double optional_db(const std::optional<double>& level) {
  // Levels are rounded to a tenth of a dB: -12.345 becomes round(-123.45) / 10 = -12.3.
  return level ? rounded(*level, 10) : std::nan("");
}

std::string speed_text(double speed) {
  char text[32];
  // Four decimals, matching the JSON speed rounded at 1e4.
  std::snprintf(text, sizeof text, "%.4f", speed);
  return text;
}

Json message_json(const RawMessage_t& message) {
  const varnel::Message fields = varnel::MessageParser::parse(message);
  Json json;
  json["message"] = varnel::HexUtils::binary_to_hex(message);
  json["serial"] = fields.serial;
  // at() throws std::out_of_range when the parsed message holds fewer than two OTPs.
  json["otp1"] = fields.otps.at(0);
  json["otp2"] = fields.otps.at(1);
  return json;
}

std::string message_text(const RawMessage_t& message) {
  const varnel::Message fields = varnel::MessageParser::parse(message);
  return varnel::HexUtils::binary_to_hex(message) + " (serial " + fields.serial + ", otp1 " +
         std::to_string(fields.otps.at(0)) + ", otp2 " + std::to_string(fields.otps.at(1)) + ")";
}

}  // namespace

std::string seconds_text(double sample) { return seconds_text(sample_index(sample)); }

std::string valid_utf8(const std::string& text) {
  std::string valid;
  // Invalid byte sequences become the library's replacement character, since nlohmann::json's dump
  // throws on invalid UTF-8 by default.
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
  return valid;
}

std::string message_line(const RawMessage_t& message, bool json) {
  return json ? message_json(message).dump() : message_text(message);
}

std::string error_json(const std::string& text) {
  Json json;
  json["error"] = valid_utf8(text);
  return json.dump();
}

std::string frame_line(const std::string& file, const FoundFrame& frame) {
  return file + ": frame at " + seconds_text(frame) + " s: " + message_text(frame.message);
}

std::string no_frame_line(const std::string& file, bool no_samples) {
  return file + ": no frame found" + (no_samples ? " (no samples)" : "");
}

// An empty frames vector still writes "frames": [].
std::string frames_json_line(const std::string& file, const std::vector<FoundFrame>& frames) {
  Json json;
  json["file"] = valid_utf8(file);
  json["frames"] = Json::array();
  for (const FoundFrame& frame : frames) {
    Json found;
    // Milliseconds divided by 1000, so 1005 ms is written as 1.005.
    found["at"] = static_cast<double>(frame.at_milliseconds()) / 1000;
    found.update(message_json(frame.message));
    json["frames"].push_back(found);
  }
  return json.dump();
}

std::string file_error_json_line(const std::string& file, const std::string& error) {
  Json json;
  json["file"] = valid_utf8(file);
  json["error"] = valid_utf8(error);
  return json.dump();
}

std::string inspection_json_line(const std::string& file, const Inspection& inspection) {
  const auto seconds = [](double sample) {
    // The same sample_index and millisecond rounding that seconds_text uses, given as a number
    // rather than a string.
    return static_cast<double>(milliseconds_of(sample_index(sample))) / 1000;
  };
  Json json;
  json["file"] = valid_utf8(file);
  json["peak_dbfs"] = optional_db(inspection.levels.peak_dbfs);
  json["clipped"] = inspection.levels.clipped;
  json["noise_dbfs"] = optional_db(inspection.levels.noise_dbfs);
  json["frames"] = Json::array();
  for (const Placement& placement : inspection.placements) {
    Json frame;
    frame["at"] = seconds(placement.start_sample);
    // 1.23456 becomes round(12345.6) / 1e4 = 1.2346.
    frame["speed"] = rounded(placement.speed, 1e4);
    frame["result"] = result_name(placement.result);
    frame["symbols"] = Json::array();
    for (const SymbolFinding& symbol : placement.symbols) {
      frame["symbols"].push_back(
          {{"at", seconds(symbol.start_sample)}, {"tone", symbol.tone},
           {"margin_db", rounded(symbol.margin_db, 10)}});
    }
    // Only decoded placements gain message, serial, otp1 and otp2; rejected ones keep just at,
    // speed, result and symbols.
    if (placement.message) frame.update(message_json(*placement.message));
    json["frames"].push_back(frame);
  }
  return json.dump();
}

std::string placement_line(const std::string& file, const Placement& placement) {
  const std::string where = seconds_text(placement.start_sample) + " s, speed " +
                            speed_text(placement.speed);
  if (placement.message) {
    return file + ": frame at " + where + ": " + message_text(*placement.message);
  }
  // Without a message, the line gives the best placement and the reason from rejection_words.
  return file + ": no frame decoded; best placement at " + where + ": " +
         rejection_words(placement);
}

std::string placement_caption(const Placement& placement) {
  std::string caption =
      seconds_text(placement.start_sample) + " s · speed " + speed_text(placement.speed) + " · ";
  // A rejected placement names only its result; a decoded one shows hex and serial but not the
  // OTPs.
  if (!placement.message) return caption + "rejected: " + result_name(placement.result);
  const varnel::Message fields = varnel::MessageParser::parse(*placement.message);
  return caption + varnel::HexUtils::binary_to_hex(*placement.message) + " · serial " +
         fields.serial;
}

}  // namespace sirko_tool
