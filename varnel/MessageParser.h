#pragma once

#include <cstdint>
#include <string>

#include "varnel/DecoderException.h"
#include "varnel/Message.h"
#include "varnel/RawMessage.h"

namespace varnel {

// The raw message is too short to hold its three fields.
class BadRawMessage : public DecoderException {
 public:
  explicit BadRawMessage(const std::string& message) : DecoderException(message) {}
};

// Cuts a raw message into its serial and two one-time values. The serial is
// read from the first four bytes and the one-time values from the last seven,
// so a longer vector keeps its fields where the frame puts them.
class MessageParser {
 public:
  // Bits of each field, in the order they follow each other from the most
  // significant bit of the first byte; together they fill all 80 bits.
  static constexpr int kSerialBits = 29;
  static constexpr int kOtp1Bits = 31;
  static constexpr int kOtp2Bits = 20;

  static Message parse(RawMessage_t raw);
  // The ten bytes that parse reads back as these fields. A field wider than
  // its bits is std::out_of_range, naming the field.
  static RawMessage_t pack(std::uint32_t serial, std::uint32_t otp1, std::uint32_t otp2);
};

}  // namespace varnel
