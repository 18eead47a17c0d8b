// The test module in the browser engine: its scriptable object, page
// callbacks at once and from a worker thread, script exceptions, and the
// end of each instance with its page.
#include "page_harness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace page_test {
namespace {

struct ModuleCase {
  const char* page;
  const char* out;  // the page's runner.log lines
};

class Module : public PageTest, public testing::WithParamInterface<ModuleCase> {};

// Every page ends with runner.done(0) after its checks, and the module's
// instance ends with the page: NPP_Destroy comes last.
TEST_P(Module, BehavesAsThePageExpectsAndEndsWithThePage) {
  const PageRun result = run({"--timeout", "20", page(GetParam().page)});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().out) << result.err;
  // Nothing else on the console: not even the exception of a page function
  // the module called, which the engine swallows.
  EXPECT_EQ(lines_of(result.err),
            std::vector<std::string>{"sirko-page: the page called runner.done(0); exit status 0"});
  ASSERT_FALSE(result.module_log.empty());
  EXPECT_EQ(result.module_log.back(), "NPP_Destroy dropped calls 0");
  EXPECT_EQ(std::count(result.module_log.begin(), result.module_log.end(), "NPP_New windowless 0"),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Module,
    testing::Values(
        ModuleCase{"module_method.html",
                   "add(2, 3.5) = 5.5\n"
                   "add(40, 2) = 42\n"
                   "typeof add = function\n"},
        ModuleCase{"module_property.html",
                   "name = sirko page test\n"
                   "name after a write = sirko page test\n"
                   "unknown = undefined\n"},
        ModuleCase{"module_call_now.html",
                   "called back with 21\n"
                   "callNow returned 42\n"},
        ModuleCase{"module_call_later.html",
                   "callLater returned\n"
                   "called back with later\n"
                   "posted from another thread: true\n"
                   "delivered on the main thread: true\n"},
        // The engine shows the page only a generic message; the module's own
        // text reaches the page through the module.
        ModuleCase{"module_exception.html",
                   "fail: Error: Error calling method on NPObject.\n"
                   "lastException = the reason\n"
                   "add(\"two\", 3): Error: Error calling method on NPObject.\n"
                   "lastException = add: two numbers expected\n"
                   "callLater with a delay of 1e300 ms: Error: Error calling method on NPObject.\n"
                   "lastException = callLater: a function, a value and a delay of 0 to 600000 ms "
                   "expected\n"
                   "callNow returned null\n"
                   "thrown by the function callNow calls: no exception\n"}));

TEST_F(PageTest, TheModuleIsLoadedAndStartedAsAUnixHostDoes) {
  const PageRun result = run({page("module_method.html")});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> scan = {"NP_GetValue 1", "NP_GetValue 2",
                                         "NP_GetMIMEDescription"};
  std::vector<std::string> expected;
  // Two scans of the plug-in folder, then one start; no NP_Shutdown while
  // the process lives.
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), scan.begin(), scan.end());
  expected.push_back("NP_Initialize browser version 26 size 448 plugin table size 160");
  expected.push_back("NPP_New windowless 0");
  expected.push_back("NPP_Destroy dropped calls 0");
  EXPECT_EQ(result.module_log, expected);
}

TEST_F(PageTest, TheRunnerReportsOnlyAfterTheModuleInstanceHasEnded) {
  const PageRun result = run({page("module_method.html")}, "/dev/stderr");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> err = lines_of(result.err);
  ASSERT_GE(err.size(), 3u) << result.err;
  EXPECT_EQ(std::vector<std::string>(err.end() - 3, err.end()),
            (std::vector<std::string>{"NPP_New windowless 0", "NPP_Destroy dropped calls 0",
                                      "sirko-page: the page called runner.done(0); exit status 0"}));
}

TEST_F(PageTest, ACallStillToComeWhenThePageEndsIsDroppedWithoutWaiting) {
  const auto start = std::chrono::steady_clock::now();
  const PageRun result = run({"--timeout", "20", page("module_pending_at_end.html")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  ASSERT_FALSE(result.module_log.empty());
  EXPECT_EQ(result.module_log.back(), "NPP_Destroy dropped calls 1");
  // The call was due in a minute; the end of the instance does not wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(PageTest, AModuleThatCrashesEndsTheRunAndTheStatusSaysSo) {
  const PageRun result = run({"--timeout", "20", page("module_crash.html")});
  EXPECT_EQ(result.status, 128 + SIGABRT) << result.err;
  EXPECT_EQ(result.out, "crashing\n");
  EXPECT_FALSE(contains(result.err, "exit status")) << result.err;
}

}  // namespace
}  // namespace page_test
