/*
 * Tests the output formatting: repair of text that is not valid UTF-8, the plain and JSON lines
 * for frames found in a file, the error lines, and the line for a single message. Both forms of a
 * frame line carry the start time in seconds, the message as twenty hex digits and the three
 * fields decoded from it, and both round the time the same way.
 */
#include "tools/report_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using sirko_tool::valid_utf8;

struct Utf8Case {
  const char* name;
  std::string text;
  std::string valid;
};

class ValidUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8Test, ReplacesWhatIsNotUtf8) {
  EXPECT_EQ(valid_utf8(GetParam().text), GetParam().valid);
}

// The UTF-8 encoding of the replacement character that stands in for invalid input.
const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

const Utf8Case kUtf8Cases[] = {
    {"Plain", "rec/frame-1.raw", "rec/frame-1.raw"},
    {"ControlsAreText", std::string("a\nb\0c", 5), std::string("a\nb\0c", 5)},
    {"Utf8PassesThrough", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
    {"StrayByte",
     "a\xff"
     "b",
     "a" + kReplacement + "b"},
    // One replacement for each sequence, however long.
    {"Overlong", "\xc0\xaf", kReplacement},
    {"Surrogate", "\xed\xa0\x80", kReplacement},
    {"BeyondUnicode", "\xf4\x90\x80\x80", kReplacement},
    {"CutShortAtEnd", "a\xe2\x82", "a" + kReplacement},
};

INSTANTIATE_TEST_SUITE_P(Texts, ValidUtf8Test, testing::ValuesIn(kUtf8Cases),
                         [](const testing::TestParamInfo<Utf8Case>& info) {
                           return std::string(info.param.name);
                         });

// Sample 10432 at 8000 per second is 1.304 s, and serial 002468ac is 0x01234567 >> 3.
const sirko_tool::FoundFrame kFrame{{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x00, 0xff},
                                    10432};

TEST(ReportLines, FrameForPeople) {
  EXPECT_EQ(sirko_tool::frame_line("a\"b.raw", kFrame),
            "a\"b.raw: frame at 1.304 s: 0123456789abcdef00ff "
            "(serial 002468ac, otp1 2023406814, otp2 983295)");
  EXPECT_EQ(sirko_tool::no_frame_line("x.raw", false), "x.raw: no frame found");
  EXPECT_EQ(sirko_tool::no_frame_line("x.raw", true), "x.raw: no frame found (no samples)");
}

// Times round to the nearest millisecond, with these halves going up: sample 3 is 0.000375 s and
// shows 0.000, sample 4 is 0.0005 s and shows 0.001, sample 79996 is 9.9995 s and shows 10.000.
// The JSON carries the same rounded value as a number.
TEST(ReportLines, TimesRoundToTheMillisecondAlikeInBothForms) {
  const struct {
    std::size_t sample;
    std::string text;
    double seconds;
  } cases[] = {{0, "0.000", 0},    {3, "0.000", 0},       {4, "0.001", 0.001},
               {8000, "1.000", 1}, {79996, "10.000", 10}, {10437, "1.305", 1.305}};
  for (const auto& c : cases) {
    const sirko_tool::FoundFrame frame{kFrame.message, c.sample};
    const std::string line = sirko_tool::frame_line("f", frame);
    EXPECT_EQ(line.substr(0, line.find(" s:")), "f: frame at " + c.text);
    const auto json = nlohmann::json::parse(sirko_tool::frames_json_line("f", {frame}));
    EXPECT_EQ(json["frames"][0]["at"].get<double>(), c.seconds) << c.sample;
  }
}

// The quote in the file name is escaped in JSON, unlike in the plain line, and sample 80000 comes
// out as 10.0. Keys appear in the order file, frames, and within each frame at, message, serial,
// otp1, otp2.
TEST(ReportLines, OneJsonLinePerFileWithItsFramesInOrder) {
  const sirko_tool::FoundFrame later{RawMessage_t(10, 0xff), 80000};
  EXPECT_EQ(sirko_tool::frames_json_line("a\"b.raw", {kFrame, later}),
            R"({"file":"a\"b.raw","frames":[)"
            R"({"at":1.304,"message":"0123456789abcdef00ff","serial":"002468ac",)"
            R"("otp1":2023406814,"otp2":983295},)"
            R"({"at":10.0,"message":"ffffffffffffffffffff","serial":"1fffffff",)"
            R"("otp1":2147483647,"otp2":1048575}]})");
}

// Invalid bytes in the file name are replaced everywhere they appear, including inside the error
// text, so the line stays valid JSON.
TEST(ReportLines, ErrorsInJsonKeepItValid) {
  EXPECT_EQ(sirko_tool::file_error_json_line("x\xff.raw", "cannot open x\xff.raw: why"),
            "{\"file\":\"x" + kReplacement + ".raw\",\"error\":\"cannot open x" + kReplacement +
                ".raw: why\"}");
  EXPECT_EQ(sirko_tool::error_json("no frame within 2 s"), R"({"error":"no frame within 2 s"})");
}

TEST(ReportLines, MessageWithItsFieldsAtTheirLargest) {
  const RawMessage_t ones(10, 0xff);
  EXPECT_EQ(sirko_tool::message_line(ones, false),
            "ffffffffffffffffffff (serial 1fffffff, otp1 2147483647, otp2 1048575)");
  EXPECT_EQ(sirko_tool::message_line(ones, true),
            R"({"message":"ffffffffffffffffffff","serial":"1fffffff",)"
            R"("otp1":2147483647,"otp2":1048575})");
}

}  // namespace
