#include "tools/report_format.h"

#include <utf8.h>

#include <iterator>
#include <nlohmann/json.hpp>

#include "varnel/HexUtils.h"
#include "varnel/MessageParser.h"

namespace sirko_tool {

namespace {

// Keys in the order they are written, the file's first.
using Json = nlohmann::ordered_json;

// Both forms print the same time, to the millisecond.
std::string seconds_text(const FoundFrame& frame) {
  const std::size_t milliseconds = frame.at_milliseconds();
  const std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
  return std::to_string(milliseconds / 1000) + "." + fraction;
}

Json message_json(const RawMessage_t& message) {
  const varnel::Message fields = varnel::MessageParser::parse(message);
  Json json;
  json["message"] = varnel::HexUtils::binary_to_hex(message);
  json["serial"] = fields.serial;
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

std::string valid_utf8(const std::string& text) {
  std::string valid;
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

std::string frames_json_line(const std::string& file, const std::vector<FoundFrame>& frames) {
  Json json;
  json["file"] = valid_utf8(file);
  json["frames"] = Json::array();
  for (const FoundFrame& frame : frames) {
    Json found;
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

}  // namespace sirko_tool
