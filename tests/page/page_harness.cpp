#include "page_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace page_test {

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// This process's environment with the runner's binary and the module's log
// set, and the sanitizer options the page runs need.
std::vector<std::string> page_environment(const fs::path& module_log) {
  std::vector<std::string> variables = {std::string("SIRKO_PAGE=") + SIRKO_PAGE_BINARY,
                                        "SIRKO_TEST_MODULE_LOG=" + module_log.string()};
  // The engine's own leaks are suppressed by its library name, which
  // LeakSanitizer matches in any frame of an allocation's stack, and every
  // call into the module comes from the engine: keeping only the allocating
  // frame keeps the module's leaks visible. The engine's libraries are not
  // built for ThreadSanitizer (their atomics are invisible to it), so only
  // races in our own code count. Neither option has any effect in a build
  // without that sanitizer.
  std::string address = "ASAN_OPTIONS=malloc_context_size=2";
  std::string thread = "TSAN_OPTIONS=ignore_noninstrumented_modules=1";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (starts_with(variable, "ASAN_OPTIONS="))
      address = variable + ":malloc_context_size=2";
    else if (starts_with(variable, "TSAN_OPTIONS="))
      thread = variable + ":ignore_noninstrumented_modules=1";
    else if (!starts_with(variable, "SIRKO_PAGE=") && !starts_with(variable, "SIRKO_TEST_MODULE_LOG="))
      variables.push_back(variable);
  }
  variables.push_back(address);
  variables.push_back(thread);
  return variables;
}

// Every page passes the runner a time limit; this one is for a runner that
// hangs past its own (in teardown, say), well inside CTest's limit.
constexpr auto run_limit = std::chrono::seconds(90);

// The wait status, or -1 when the run had to be stopped.
int wait_or_stop(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wait_status = 0;
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      kill(-pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return wait_status;
}

}  // namespace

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

void PageTest::SetUp() {
  std::string pattern = (fs::path(testing::TempDir()) / "sirko-page-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  if (plugins_.empty()) plugins_ = SIRKO_PAGE_PLUGINS;
}

void PageTest::TearDown() { fs::remove_all(dir_); }

int run_page_runner(const std::string& plugins, const std::vector<std::string>& arguments,
                    const fs::path& module_log, const std::string& out_path,
                    const std::string& err_path, std::chrono::seconds limit) {
  std::vector<std::string> words = {SIRKO_PAGE_SCRIPT, "--plugins", plugins};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = page_environment(module_log);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Appending, so that a module log sent to /dev/stderr (opened anew, at
  // the end) and the runner's own lines keep their order.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  // A group of its own, so that a run that hangs is stopped whole (the
  // script, xvfb-run, Xvfb and the runner) by the group's id.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error(std::string("cannot run ") + argv[0]);
  const int wait_status = wait_or_stop(pid, limit);
  if (wait_status == -1) return -1;
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

PageRun PageTest::run(std::vector<std::string> arguments, const std::string& module_log_path) const {
  const std::string out_path = (dir_ / "stdout").string();
  const std::string err_path = (dir_ / "stderr").string();
  const fs::path module_log = module_log_path.empty() ? dir_ / "module.log" : fs::path(module_log_path);
  int status = -1;
  try {
    status = run_page_runner(plugins_, arguments, module_log, out_path, err_path, run_limit);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return {-1, "", "", {}};
  }
  if (status == -1) ADD_FAILURE() << "the run did not end within " << run_limit.count() << " s; stopped";
  return {status, read_text(out_path), read_text(err_path),
          module_log_path.empty() ? lines_of(read_text(module_log)) : std::vector<std::string>{}};
}

}  // namespace page_test
