#include "varnel/MessageParser.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace varnel {

namespace {

constexpr std::size_t kMinimumLength = 10;
constexpr int kMessageBits =
    MessageParser::kSerialBits + MessageParser::kOtp1Bits + MessageParser::kOtp2Bits;
static_assert(kMessageBits == 8 * kMinimumLength, "the fields fill the message exactly");
constexpr std::size_t kTailLength = 7;  // bytes holding otp1 and otp2

// `count` bytes from `first` as one big-endian number (count <= 8).
std::uint64_t big_endian(const unsigned char* first, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = (value << 8) | first[i];
  }
  return value;
}

// A serial has at most 29 bits, so eight digits always hold it.
std::string serial_text(std::uint32_t serial) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (std::size_t i = text.size(); i-- > 0; serial >>= 4) {
    text[i] = kDigits[serial & 0xF];
  }
  return text;
}

std::uint64_t largest_of(int bits) { return (std::uint64_t{1} << bits) - 1; }

// Writes `value` into `bits` bits starting at bit `first`, bit 0 being the
// most significant bit of byte 0.
void put_bits(RawMessage_t& bytes, int first, int bits, std::uint32_t value, const char* field) {
  if (value > largest_of(bits)) {
    throw std::out_of_range(std::string(field) + ": " + std::to_string(value) +
                            " does not fit in " + std::to_string(bits) + " bits (at most " +
                            std::to_string(largest_of(bits)) + ")");
  }
  for (int k = 0; k < bits; ++k) {
    if (((value >> (bits - 1 - k)) & 1u) == 0) continue;
    const int bit = first + k;
    bytes[static_cast<std::size_t>(bit / 8)] |= static_cast<unsigned char>(0x80u >> (bit % 8));
  }
}

}  // namespace

RawMessage_t MessageParser::pack(std::uint32_t serial, std::uint32_t otp1, std::uint32_t otp2) {
  RawMessage_t bytes(kMinimumLength, 0);
  put_bits(bytes, 0, kSerialBits, serial, "serial");
  put_bits(bytes, kSerialBits, kOtp1Bits, otp1, "otp1");
  put_bits(bytes, kSerialBits + kOtp1Bits, kOtp2Bits, otp2, "otp2");
  return bytes;
}

Message MessageParser::parse(RawMessage_t raw) {
  if (raw.size() < kMinimumLength) {
    throw BadRawMessage("MessageParser::parse : A RawMessage_t should contain at least 10 elements");
  }
  const unsigned char* tail = raw.data() + raw.size() - kTailLength;

  // Fields of 29 | 31 | 20 bits, most significant first: serial is the top 29
  // bits of the front word; otp1 and otp2 come from the seven tail bytes and
  // share the tail's fifth byte (otp1 its high nibble, otp2 its low one).
  // With ten bytes the tail's first byte is the front word's last, its top
  // five bits serial's and its low three otp1's.
  const auto serial = static_cast<std::uint32_t>(big_endian(raw.data(), 4) >> 3);
  const auto otp1 = static_cast<std::uint32_t>((big_endian(tail, 5) >> 4) & 0x7FFFFFFF);
  const auto otp2 = static_cast<std::uint32_t>(big_endian(tail + 4, 3) & 0xFFFFF);

  Message message;
  message.serial = serial_text(serial);
  message.otps.push_back(otp1);
  message.otps.push_back(otp2);
  return message;
}

}  // namespace varnel
