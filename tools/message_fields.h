// The three fields of a message as `encode` takes them on the command line,
// and their packing into the ten bytes a frame carries.
#pragma once

#include <cstdint>
#include <string>

#include "demod/synth.h"
#include "varnel/MessageParser.h"

namespace sirko_tool {

constexpr int kSerialBits = varnel::MessageParser::kSerialBits;
constexpr int kOtp1Bits = varnel::MessageParser::kOtp1Bits;
constexpr int kOtp2Bits = varnel::MessageParser::kOtp2Bits;

struct MessageFields {
  uint32_t serial;
  uint32_t otp1;
  uint32_t otp2;
};

// Each field must fit its width (checked by the parsers below).
demod::MessageBytes pack_message(const MessageFields& fields);

// The option texts: 1 to 8 hexadecimal digits, and decimal digits. A text
// that is not a value of the field's width throws ValueError saying why.
uint32_t parse_serial(const std::string& text);
uint32_t parse_otp(const std::string& text, int bits);

}  // namespace sirko_tool
