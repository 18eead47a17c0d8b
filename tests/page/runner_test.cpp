// The page runner itself: what ends a run, with which status, and how it
// says so.
#include "page_harness.h"

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

namespace page_test {
namespace {

// Each value goes to done.html in the URL's query. The test expects the run to end with that same
// value as its exit status, and the runner's closing line on standard error to name it.
class DoneStatus : public PageTest, public testing::WithParamInterface<int> {};

TEST_P(DoneStatus, EndsWithTheStatusThePageGaveAfterItsLines) {
  const int code = GetParam();
  const std::string url = "file://" + page("done.html") + "?" + std::to_string(code);
  const PageRun result = run({url});
  EXPECT_EQ(result.status, code) << result.err;
  // The page writes two lines before it ends, the second with two accented letters, so the runner
  // must pass UTF-8 through to standard output unchanged.
  EXPECT_EQ(result.out, "first line\nsecond line, \u00e9t\u00e9\n");
  EXPECT_EQ(lines_of(result.err).back(), "sirko-page: the page called runner.done(" +
                                             std::to_string(code) + "); exit status " +
                                             std::to_string(code));
}

// 255 is the largest value an eight-bit exit status holds; RefusedDoneCode covers 256 and other
// values that fall outside this range.
INSTANTIATE_TEST_SUITE_P(Codes, DoneStatus, testing::Values(0, 1, 7, 255));

// json is placed raw after the "?" in the URL, so it must be URL-encoded where needed: %22 is a
// double quote, which makes "3" a string rather than a number. shown is how the runner's message
// renders the value; null appears as "no value".
struct RefusedCode {
  const char* json;  // runner.done's argument, in the query
  const char* shown;
};

class RefusedDoneCode : public PageTest, public testing::WithParamInterface<RefusedCode> {};

// Exit statuses are cut to eight bits: 256 would otherwise read as success.
TEST_P(RefusedDoneCode, FailsTheRunAndSaysWhatCame) {
  const PageRun result = run({"file://" + page("done.html") + "?" + GetParam().json});
  EXPECT_EQ(result.status, 1) << result.err;
  // The status is 1 rather than anything derived from the value; -1, for example, would otherwise
  // wrap to 255.
  EXPECT_EQ(lines_of(result.err).back(), std::string("sirko-page: the page called runner.done with ") +
                                             GetParam().shown +
                                             ", not an exit status from 0 to 255; exit status 1");
}

// Each case is refused for a different reason: too large, negative, fractional, a string, a
// boolean, and null.
INSTANTIATE_TEST_SUITE_P(Codes, RefusedDoneCode,
                         testing::Values(RefusedCode{"256", "256"}, RefusedCode{"-1", "-1"},
                                         RefusedCode{"1.5", "1.5"},
                                         RefusedCode{"%223%22", "\"3\""},
                                         RefusedCode{"true", "true"},
                                         RefusedCode{"null", "no value"}));

// Each expected line starts with the page's file name and source line. Warnings and errors get a
// level prefix, plain messages none, and standard output stays empty.
TEST_F(PageTest, ConsoleMessagesGoToStandardErrorWithTheirLines) {
  const PageRun result = run({page("console.html")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(lines_of(result.err),
            (std::vector<std::string>{
                "console.html:5: plain message",
                "console.html:6: warning: a warning",
                "console.html:7: error: an error the page reports itself",
                "sirko-page: the page called runner.done(0); exit status 0"}));
}

// The engine runs such a script without recording where a call came from.
TEST_F(PageTest, AConsoleMessageFromAScriptOfLiteralCallsHasNoLocation) {
  // Only the first line is checked, because the runner's closing line follows it.
  const PageRun result = run({page("console_literal_calls.html")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(lines_of(result.err).front(), "(no location): from a fast path");
}

// out is the expected standard output up to the error. reason is what the runner's last line names
// after "at": the file, the source line and the engine's error text.
struct UncaughtCase {
  const char* page;
  const char* out;
  const char* reason;
};

class Uncaught : public PageTest, public testing::WithParamInterface<UncaughtCase> {};

// Nothing after the error runs to a different end: the first outcome counts.
TEST_P(Uncaught, EndsTheRunWithStatusOneAndSaysWhere) {
  // The limit is generous. A run cut short by the time limit would then fail on its last line,
  // which would name the limit instead of the error.
  const PageRun result = run({"--timeout", "20", page(GetParam().page)});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(lines_of(result.err).back(),
            std::string("sirko-page: uncaught script error at ") + GetParam().reason +
                "; exit status 1");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Uncaught,
    testing::Values(
        UncaughtCase{"thrown_while_loading.html", "before\n",
                     "thrown_while_loading.html:5: Error: thrown while loading"},
        UncaughtCase{"thrown_in_timer.html", "",
                     "thrown_in_timer.html:5: TypeError: null is not an object (evaluating "
                     "'null.property = 1')"},
        UncaughtCase{"syntax_error.html", "",
                     "syntax_error.html:4: SyntaxError: Unexpected token ';'"}));

// Status 0 shows that an exception the page caught itself was not counted as uncaught.
TEST_F(PageTest, AnExceptionThePageCatchesDoesNotEndTheRun) {
  const PageRun result = run({page("caught.html")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "caught: caught\n");
}

// A fractional limit is accepted and echoed in the message exactly as it was given.
TEST_F(PageTest, TheTimeLimitEndsTheRunWithStatusOne) {
  const PageRun result = run({"--timeout", "0.5", page("never_done.html")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "waiting\n");
  EXPECT_EQ(lines_of(result.err).back(),
            "sirko-page: time limit of 0.5 s reached before the page called runner.done; "
            "exit status 1");
}

// A script that never yields blocks the event loop, and with it the
// runner's own timer; the process ends anyway, without teardown.
TEST_F(PageTest, TheTimeLimitHoldsForAScriptThatNeverYields) {
  // The closing line differs from the plain time-limit case: it says the page was not answering
  // and that no teardown took place, which tells the two endings apart.
  const PageRun result = run({"--timeout", "0.5", page("busy_script.html")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "looping\n");
  EXPECT_EQ(lines_of(result.err).back(),
            "sirko-page: time limit of 0.5 s passed while the page was not answering (a script "
            "or plug-in call that does not return); no teardown; exit status 1");
}

TEST_F(PageTest, APageThatDoesNotLoadEndsTheRunWithStatusOne) {
  // Nothing listens on port 1 of the loopback; the engine gives up at once.
  const PageRun result = run({"http://127.0.0.1:1/"});
  // The address is passed as given rather than through page(), because it is not a local file.
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(lines_of(result.err).back(),
            "sirko-page: the page did not load: http://127.0.0.1:1/; exit status 1");
}

TEST_F(PageTest, CommandLineMistakesEndWithStatusTwoBeforeAnyPage) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Each case fails on the command line alone, so no page runs and standard output stays empty.
  // Only a telling part of each message is matched. 0 is outside the range --timeout accepts,
  // while "soon" is not a number at all.
  const std::vector<Case> cases = {
      {{path("missing.html")}, "no such file, and not a URL"},
      {{}, "PAGE is required"},
      {{"--timeout", "0", page("done.html")}, "--timeout: Value 0 not in range"},
      {{"--timeout", "soon", page("done.html")}, "--timeout"},
      {{"--plugins", path("no-such-folder"), page("done.html")}, "Directory does not exist"},
      {{"--colour", page("done.html")}, "--colour"},
  };
  for (const Case& c : cases) {
    const PageRun result = run(c.arguments);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(PageTest, TheScreenshotShowsThePageAsItWasAtTheEnd) {
  const std::string png = path("red.png");
  // path() puts the image in the test's own directory.
  const PageRun result = run({"--screenshot", png, page("red.html")});
  ASSERT_EQ(result.status, 0) << result.err;
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png), "PNG"));
  EXPECT_GT(image.width(), 0);
  // Only the centre pixel is checked, so margins at the page's edges do not matter. It must be
  // pure red.
  EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(255, 0, 0));
}

TEST_F(PageTest, AScreenshotThatCannotBeWrittenFailsARunThatPassed) {
  // The folder never exists, so writing the image fails after the page itself has passed. Status 1
  // shows that this failure overrides the page's success.
  const PageRun result = run({"--screenshot", path("no-such-folder/shot.png"), page("red.html")});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "cannot write the screenshot")) << result.err;
}

}  // namespace
}  // namespace page_test
