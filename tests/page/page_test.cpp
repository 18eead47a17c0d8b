// Pages run by sirko-page in a real browser engine, each on a display of
// its own: first the runner itself (what ends a run and how it says so),
// then the test module's scriptable object as the engine drives it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string page(const std::string& name) { return std::string(SIRKO_PAGE_PAGES) + "/" + name; }

struct PageRun {
  int status;  // exit status; 128+N when the runner died of signal N
  std::string out;
  std::string err;
  std::vector<std::string> module_log;  // what the test module saw, in order
};

class PageTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "sirko-page-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }

  void TearDown() override { fs::remove_all(dir_); }

  // scripts/sirko-page.sh with `arguments`, the test module's folder as the
  // plug-in folder and the module's log in this test's directory.
  PageRun run(std::vector<std::string> arguments) const {
    const std::string out_path = (dir_ / "stdout").string();
    const std::string err_path = (dir_ / "stderr").string();
    const fs::path module_log = dir_ / "module.log";

    std::vector<std::string> words = {SIRKO_PAGE_SCRIPT, "--plugins", SIRKO_PAGE_PLUGINS};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables = {std::string("SIRKO_PAGE=") + SIRKO_PAGE_BINARY,
                                          "SIRKO_TEST_MODULE_LOG=" + module_log.string()};
    // The engine's own leaks are suppressed by its library name, which
    // LeakSanitizer matches in any frame of an allocation's stack; every
    // call into the module comes from the engine. Keeping only the
    // allocating frame keeps the module's leaks visible. (No effect without
    // the sanitizer.)
    std::string sanitizer_options = "ASAN_OPTIONS=malloc_context_size=2";
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      if (variable.rfind("ASAN_OPTIONS=", 0) == 0)
        sanitizer_options = variable + ":malloc_context_size=2";
      else if (variable.rfind("SIRKO_PAGE=", 0) != 0 &&
               variable.rfind("SIRKO_TEST_MODULE_LOG=", 0) != 0)
        variables.push_back(variable);
    }
    variables.push_back(sanitizer_options);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot run " << argv[0];
      return {-1, "", "", {}};
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, read_text(out_path),
            read_text(err_path), lines_of(read_text(module_log))};
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// The runner -----------------------------------------------------------------

class DoneStatus : public PageTest, public testing::WithParamInterface<int> {};

TEST_P(DoneStatus, EndsWithTheStatusThePageGaveAfterItsLines) {
  const int code = GetParam();
  const std::string url = "file://" + page("done.html") + "?" + std::to_string(code);
  const PageRun result = run({url});
  EXPECT_EQ(result.status, code) << result.err;
  EXPECT_EQ(result.out, "first line\nsecond line, \u00e9t\u00e9\n");
  EXPECT_EQ(lines_of(result.err).back(), "sirko-page: the page called runner.done(" +
                                             std::to_string(code) + "); exit status " +
                                             std::to_string(code));
}

INSTANTIATE_TEST_SUITE_P(Codes, DoneStatus, testing::Values(0, 1, 7));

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
  const PageRun result = run({page("console_literal_calls.html")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(lines_of(result.err).front(), "(no location): from a fast path");
}

struct UncaughtCase {
  const char* page;
  const char* out;
  const char* reason;
};

class Uncaught : public PageTest, public testing::WithParamInterface<UncaughtCase> {};

// Nothing after the error runs to a different end: the first outcome counts.
TEST_P(Uncaught, EndsTheRunWithStatusOneAndSaysWhere) {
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

TEST_F(PageTest, AnExceptionThePageCatchesDoesNotEndTheRun) {
  const PageRun result = run({page("caught.html")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "caught: caught\n");
}

TEST_F(PageTest, TheTimeLimitEndsTheRunWithStatusOne) {
  const PageRun result = run({"--timeout", "0.5", page("never_done.html")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "waiting\n");
  EXPECT_EQ(lines_of(result.err).back(),
            "sirko-page: time limit of 0.5 s reached before the page called runner.done; "
            "exit status 1");
}

TEST_F(PageTest, APageThatDoesNotLoadEndsTheRunWithStatusOne) {
  // Nothing listens on port 1 of the loopback; the engine gives up at once.
  const PageRun result = run({"http://127.0.0.1:1/"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(lines_of(result.err).back(),
            "sirko-page: the page did not load: http://127.0.0.1:1/; exit status 1");
}

TEST_F(PageTest, CommandLineMistakesEndWithStatusTwoBeforeAnyPage) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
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
  const PageRun result = run({"--screenshot", png, page("red.html")});
  ASSERT_EQ(result.status, 0) << result.err;
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png), "PNG"));
  EXPECT_GT(image.width(), 0);
  EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(255, 0, 0));
}

TEST_F(PageTest, AScreenshotThatCannotBeWrittenFailsARunThatPassed) {
  const PageRun result = run({"--screenshot", path("no-such-folder/shot.png"), page("red.html")});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "cannot write the screenshot")) << result.err;
}

// The test module in the engine ---------------------------------------------

struct ModuleCase {
  const char* page;
  const char* out;  // the page's runner.log lines
};

class Module : public PageTest, public testing::WithParamInterface<ModuleCase> {};

// Every page ends with runner.done(0) after its checks, and the module's
// instance ends with the page: NPP_Destroy comes last, before the runner's
// closing line is written.
TEST_P(Module, BehavesAsThePageExpectsAndEndsWithThePage) {
  const PageRun result = run({"--timeout", "20", page(GetParam().page)});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().out) << result.err;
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
