// The classic script for today's browsers in the engine that hosts the
// plug-in: beside the installed module it leaves the element to the
// plug-in; without it, it parses and answers the element itself.
#include <filesystem>
#include <string>
#include <vector>

#include "page_harness.h"

namespace page_test {
namespace {

class ClassicScriptPage : public PageTest {
 protected:
  PageRun open() const {
    return run({"--timeout", "30",
                "file://" + page("classic_script.html") + "?script=file://" SIRKO_CLASSIC_SCRIPT});
  }
};

TEST_F(ClassicScriptPage, LeavesTheElementToTheInstalledPlugin) {
  plugins_ = SIRKO_AUDIO_PLUGINS;
  // No microphone in this test: the plug-in's own text says so.
  const PageRun result = open();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"onload record function version 1.3.0 script false",
                                      "audioerror Unable to find a microphone"}))
      << result.err;
}

TEST_F(ClassicScriptPage, AnswersTheElementWhereNoPluginDoes) {
  plugins_ = path("no-plugins");
  std::filesystem::create_directory(plugins_);
  const PageRun result = open();
  ASSERT_EQ(result.status, 0) << result.err;
  // This engine has no getUserMedia: no microphone for the page.
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"onload record function version 1.3.0 script true",
                                      "audioerror Unable to find a microphone"}))
      << result.err;
}

}  // namespace
}  // namespace page_test
