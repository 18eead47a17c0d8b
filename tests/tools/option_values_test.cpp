/*
 * Tests which texts the option readers for real and whole numbers take, what they return, and the
 * message of the ValueError they raise otherwise. Real numbers are checked against a RealRange
 * whose bounds are closed unless the low one is marked open; whole numbers are checked against
 * explicit inclusive limits. The parameterised suite runs every NumberCase against the same range
 * [-10, 10].
 */
#include "tools/option_values.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using sirko_tool::RealRange;
using sirko_tool::ValueError;

struct NumberCase {
  std::string text;
  std::optional<double> value;  // none: refused
  // The exact ValueError text expected when value is empty; it is ignored for accepted cases.
  std::string why;
};

class ReadRealTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadRealTest, TakesOnlyAWholeFiniteNumberInRange) {
  const NumberCase& number = GetParam();
  const RealRange range{-10, 10};
  if (number.value) {
    // The comparison is exact, so each accepted text must read as the same double that the
    // matching literal compiles to.
    EXPECT_EQ(sirko_tool::read_real(number.text, range), *number.value);
    return;
  }
  try {
    sirko_tool::read_real(number.text, range);
    FAIL() << "accepted '" << number.text << "'";
  } catch (const ValueError& error) {
    EXPECT_EQ(std::string(error.what()), number.why);
  }
}

const NumberCase kNumbers[] = {
    {"1.02", 1.02, ""},
    {"-5", -5.0, ""},
    {"1e-3", 1e-3, ""},
    {"10", 10.0, ""},
    {"-10", -10.0, ""},
    {"", std::nullopt, "'' is not a number"},
    {"abc", std::nullopt, "'abc' is not a number"},
    {"1.0x", std::nullopt, "'1.0x' is not a number"},
    {" 1", std::nullopt, "' 1' is not a number"},
    {"1 ", std::nullopt, "'1 ' is not a number"},
    {"+1", std::nullopt, "'+1' is not a number"},
    {"0x10", std::nullopt, "'0x10' is not a number"},
    // A NaN compares false with both bounds: it must not pass for one in range.
    {"nan", std::nullopt, "'nan' is not a number"},
    {"inf", std::nullopt, "'inf' is not a number"},
    {"1e999", std::nullopt, "'1e999' is not a number"},
    {"10.001", std::nullopt, "10.001 is outside [-10, 10]"},
    {"-1e5", std::nullopt, "-1e5 is outside [-10, 10]"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ReadRealTest, testing::ValuesIn(kNumbers));

// With low_open set, the message shows the interval as (0, 127]; the bound itself is refused,
// while a value just above it is taken.
TEST(ReadReal, AnOpenLowBoundIsItselfRefused) {
  const RealRange above_zero{0, 127, /*low_open=*/true};
  EXPECT_EQ(sirko_tool::read_real("0.001", above_zero), 0.001);
  EXPECT_EQ(sirko_tool::read_real("127", above_zero), 127.0);
  try {
    sirko_tool::read_real("0", above_zero);
    FAIL() << "accepted 0";
  } catch (const ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "0 is outside (0, 127]");
  }
}

TEST(ReadWhole, DecimalDigitsWithinTheBoundsAndNothingElse) {
  EXPECT_EQ(sirko_tool::read_whole("0", 0, 4294967295), 0u);
  EXPECT_EQ(sirko_tool::read_whole("4294967295", 0, 4294967295), 4294967295u);
  // Leading zeros are decimal, not octal.
  EXPECT_EQ(sirko_tool::read_whole("010", 1, 10), 10u);
  // Every refusal, of form or of range, gives the same message naming both bounds; 4294967296 and
  // a 23-digit value are refused rather than wrapping.
  for (const char* text :
       {"-1", "+1", "4294967296", "1.0", "", "0x10", " 1", "1 ", "99999999999999999999999"}) {
    try {
      sirko_tool::read_whole(text, 0, 4294967295);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const ValueError& error) {
      EXPECT_EQ(std::string(error.what()),
                "'" + std::string(text) + "' is not a whole number from 0 to 4294967295");
    }
  }
}

}  // namespace
