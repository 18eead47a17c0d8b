// Runs pages with sirko-page (scripts/sirko-page.sh), each on a display of
// its own, with the test module's folder as the plug-in folder and the
// module's log in the test's own directory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace page_test {

// One run of sirko-page (scripts/sirko-page.sh) with `plugins` as its
// plug-in folder, in a process group of its own, with this process's
// environment and what page runs need (the test module's log at
// `module_log`, the sanitizers' options); its output goes to the two files.
// Returns its exit status (128+N when it died of signal N), or -1 when it
// was stopped after `limit`.
int run_page_runner(const std::string& plugins, const std::vector<std::string>& arguments,
                    const std::filesystem::path& module_log, const std::string& out_path,
                    const std::string& err_path, std::chrono::seconds limit);

std::vector<std::string> lines_of(const std::string& text);
bool contains(const std::string& text, const std::string& part);
// The path of a page in tests/page/pages.
std::string page(const std::string& name);

struct PageRun {
  int status;  // exit status; 128+N when the runner died of signal N
  std::string out;
  std::string err;
  std::vector<std::string> module_log;  // what the test module saw, in order
};

class PageTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The module writes its log to `module_log` when given (a path, read by
  // nobody here), else to a file of the test's own, returned in
  // PageRun::module_log.
  PageRun run(std::vector<std::string> arguments, const std::string& module_log = "") const;
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  // The folder the runner takes modules from: the test modules' unless a
  // suite sets another.
  std::string plugins_;
};

}  // namespace page_test
