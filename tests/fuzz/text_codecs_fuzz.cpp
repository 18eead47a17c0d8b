// The raw-message parser and the hex and Base64 codecs on any bytes. Each
// gives a record or its own error; encoding then decoding gives the bytes
// back, with the encoder's line breaks and with other white space put in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "varnel/Base64Utils.h"
#include "varnel/HexUtils.h"
#include "varnel/MessageParser.h"

namespace {

bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void parse_raw_message(const std::vector<unsigned char>& bytes) {
  try {
    const varnel::Message message = varnel::MessageParser::parse(bytes);
    FUZZ_CHECK(bytes.size() >= 10);
    FUZZ_CHECK(message.serial.size() == 8 && is_lower_hex(message.serial));
    FUZZ_CHECK(message.otps.size() == 2);
    FUZZ_CHECK(message.otps[0] < (1u << 31) && message.otps[1] < (1u << 20));
  } catch (const varnel::BadRawMessage&) {
    FUZZ_CHECK(bytes.size() < 10);
  }
}

void hex_round_trip(const std::vector<unsigned char>& bytes, const std::string& text) {
  const std::string hex = varnel::HexUtils::binary_to_hex(bytes);
  FUZZ_CHECK(hex.size() == 2 * bytes.size() && is_lower_hex(hex));
  FUZZ_CHECK(varnel::HexUtils::hex_to_binary(hex) == bytes);
  try {
    const std::vector<unsigned char> decoded = varnel::HexUtils::hex_to_binary(text);
    FUZZ_CHECK(decoded.size() <= text.size() / 2 + 1);
  } catch (const varnel::InvalidHexString&) {
  }
}

void base64_round_trip(const std::vector<unsigned char>& bytes, const std::string& text,
                       uint8_t spacing) {
  const std::string encoded = varnel::Base64Utils::binary_to_base64(bytes);
  FUZZ_CHECK(varnel::Base64Utils::base64_to_binary(encoded) == bytes);
  // The same text as a page or a mail might break it: other line lengths,
  // CR LF, blanks, and the padding dropped.
  std::string rebroken;
  const std::size_t every = spacing % 80 + 1;
  std::size_t run = 0;
  for (char c : encoded) {
    if (c == '\n' || (c == '=' && (spacing & 0x80))) continue;
    rebroken += c;
    if (++run % every == 0) rebroken += (spacing & 0x40) ? "\r\n" : " ";
  }
  FUZZ_CHECK(varnel::Base64Utils::base64_to_binary(rebroken) == bytes);
  try {
    const std::vector<unsigned char> decoded = varnel::Base64Utils::base64_to_binary(text);
    FUZZ_CHECK(decoded.size() <= text.size() * 3 / 4 + 3);
  } catch (const varnel::InvalidBase64String&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const uint8_t spacing = input.byte();
  const std::vector<unsigned char> bytes(data + (size > 0 ? 1 : 0), data + size);
  const std::string text(bytes.begin(), bytes.end());
  parse_raw_message(bytes);
  hex_round_trip(bytes, text);
  base64_round_trip(bytes, text, spacing);
  return 0;
}
