/*
 * Checks that a serial, a first and a second one-time value pack into the ten message bytes and
 * that the message parser reads them back, then checks the text parsers that produce those fields.
 * The byte cases pin the layout: 29 serial bits, then 31 bits of otp1, then 20 of otp2, most
 * significant first, so bytes 3 and 7 each hold bits of two fields. Refused text must raise
 * ValueError with the exact message a user sees.
 */
#include "tools/message_fields.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tools/option_values.h"
#include "varnel/MessageParser.h"

namespace {

using sirko_tool::MessageFields;

// The parser gives the serial as eight lowercase hex digits with leading zeros, so 0xabcdef must
// compare as 00abcdef; nine chars leave room for the terminating NUL.
std::string serial_text(uint32_t serial) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", serial);
  return text;
}

// Each field at its bounds and with single bits at its edges, beside
// neighbours that are all ones or all zeros, so that a bit spilling into the
// next field or lost at a shared byte shows.
TEST(PackMessage, ParsesBackToTheSameFields) {
  // The upper bounds are 2^29-1, 2^31-1 and 2^20-1, and 0x10000000, 0x40000000 and 0x80000 are
  // each field's top bit.
  const uint32_t serials[] = {0, 1, 0x10000000, 0x1ffffffe, 0x1fffffff, 0x0abcdef1};
  const uint32_t otp1s[] = {0, 1, 0x40000000, 0x7ffffffe, 0x7fffffff, 0x12345678};
  const uint32_t otp2s[] = {0, 1, 0x80000, 0xffffe, 0xfffff, 0x5a5a5};
  for (uint32_t serial : serials) {
    for (uint32_t otp1 : otp1s) {
      for (uint32_t otp2 : otp2s) {
        const demod::MessageBytes packed = sirko_tool::pack_message({serial, otp1, otp2});
        const varnel::Message parsed =
            varnel::MessageParser::parse(RawMessage_t(packed.begin(), packed.end()));
        ASSERT_EQ(parsed.serial, serial_text(serial)) << otp1 << " " << otp2;
        ASSERT_EQ(parsed.otps, (std::vector<uint32_t>{otp1, otp2})) << parsed.serial;
      }
    }
  }
}

// Serial bit 28 is message bit 0 (byte 0, 0x80) and serial bit 0 is message bit 28 (byte 3, 0x08).
// otp1 then runs from bit 29 (byte 3, 0x04) to bit 59 (byte 7, 0x10), and otp2 from bit 60 (byte
// 7, 0x08) to bit 79 (byte 9, 0x01).
TEST(PackMessage, FieldsLieWhereTheBytesSayTheyDo) {
  // The parser's own boundary cases, the other way round.
  const struct {
    MessageFields fields;
    demod::MessageBytes bytes;
  } cases[] = {
      {{0x10000000, 0, 0}, {0x80}},
      {{1, 0, 0}, {0, 0, 0, 0x08}},
      {{0, 1u << 30, 0}, {0, 0, 0, 0x04}},
      {{0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0x10}},
      {{0, 0, 1u << 19}, {0, 0, 0, 0, 0, 0, 0, 0x08}},
      {{0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sirko_tool::pack_message(c.fields), c.bytes)
        << c.fields.serial << " " << c.fields.otp1 << " " << c.fields.otp2;
  }
}

TEST(ParseFields, TakeWhatFitsTheirWidths) {
  EXPECT_EQ(sirko_tool::parse_serial("1fffffff"), 0x1fffffffu);
  EXPECT_EQ(sirko_tool::parse_serial("00ABCdef"), 0xabcdefu);
  EXPECT_EQ(sirko_tool::parse_serial("0"), 0u);
  EXPECT_EQ(sirko_tool::parse_otp("2147483647", sirko_tool::kOtp1Bits), 0x7fffffffu);
  EXPECT_EQ(sirko_tool::parse_otp("0001048575", sirko_tool::kOtp2Bits), 0xfffffu);
}

// A text of the wrong form is refused for its form, and a well-formed one for its size: nine hex
// digits fail the form test before any size check, while 2^64 in decimal still gets the width
// message.
TEST(ParseFields, RefuseSayingWhy) {
  const struct {
    bool serial;
    std::string text;
    std::string message;
  } cases[] = {
      {true, "20000000", "20000000 does not fit in 29 bits (at most 1fffffff)"},
      {true, "ffffffff", "ffffffff does not fit in 29 bits (at most 1fffffff)"},
      {true, "123456789", "'123456789' is not 1 to 8 hexadecimal digits"},
      {true, "12g4", "'12g4' is not 1 to 8 hexadecimal digits"},
      {true, "", "'' is not 1 to 8 hexadecimal digits"},
      {false, "1048576", "1048576 does not fit in 20 bits (at most 1048575)"},
      {false, "18446744073709551616",
       "18446744073709551616 does not fit in 20 bits (at most 1048575)"},
      {false, "-1", "'-1' is not a whole number"},
      {false, "1e3", "'1e3' is not a whole number"},
      {false, "", "'' is not a whole number"},
  };
  for (const auto& c : cases) {
    try {
      if (c.serial) {
        sirko_tool::parse_serial(c.text);
      } else {
        sirko_tool::parse_otp(c.text, sirko_tool::kOtp2Bits);
      }
      ADD_FAILURE() << "accepted '" << c.text << "'";
    } catch (const sirko_tool::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
