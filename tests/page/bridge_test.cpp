// The scripting bridge in the browser engine: a module built on it, its
// scriptable object used by pages, values both ways, script errors, page
// objects read and events fired from worker threads.
#include <string>
#include <vector>

#include "page_harness.h"

namespace page_test {
namespace {

struct BridgeCase {
  const char* page;
  const char* out;  // the page's runner.log lines
};

class Bridge : public PageTest, public testing::WithParamInterface<BridgeCase> {};

TEST_P(Bridge, PageSeesWhatTheBridgeHandsOver) {
  const PageRun result = run({"--timeout", "20", page(GetParam().page)});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().out) << result.err;
  // No sanitizer report from the module's threads either.
  EXPECT_FALSE(contains(result.err, "Sanitizer")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Bridge,
    testing::Values(
        BridgeCase{"bridge_values.html",
                   "echo(f) === f: true\n"
                   "echo(m) === m: true\n"
                   "big: string 1099511627776\n"
                   "unsigned: string 4000000000\n"
                   "list: true [1,\"two\",[3.5]]\n"
                   "map: object false {\"a\":1,\"b\":\"x\"}\n"
                   "int32 max: 2147483647 number\n"
                   "empty string: [] string\n"
                   "null, undefined: null undefined\n"
                   "the element handed back: not ours\n"
                   "self() is one object: true\n"
                   "self() === self(): false\n"
                   "our object handed back: direct 1\n"
                   "and again: direct 2\n"},
        BridgeCase{"bridge_members.html",
                   "typeof echo: function\n"
                   "echo(5): 5\n"
                   "echo.call: called\n"
                   "note: set by page\n"
                   "m[2]: two\n"
                   "toString: <JSAPI-Auto Javascript Object>\n"
                   "bare enumerates: addEventListener,removeEventListener,getLastException\n"
                   "typeof bare.toString: function\n"
                   "typeof addEventListener: function\n"},
        // The engine shows the page its own generic message for a failed
        // call; our text is what getLastException() tells, from any of our
        // objects.
        BridgeCase{"bridge_errors.html",
                   "fail threw: Error calling method on NPObject.\n"
                   "last: broken on purpose\n"
                   "assignment threw\n"
                   "echo still works: yes\n"
                   "last: This property cannot be changed\n"
                   "second's last: This property cannot be changed\n"
                   "addEventListener with one argument threw\n"
                   "last: Invalid Arguments\n"},
        BridgeCase{"bridge_events.html",
                   "readLater returned\n"
                   "read 42 off the main thread: true\n"
                   "fireLater returned; first 7 (firing had returned: true); second 7; "
                   "interface 7\n"}),
    [](const testing::TestParamInfo<BridgeCase>& info) {
      std::string name = info.param.page;
      name = name.substr(0, name.find('.'));
      return name;
    });

}  // namespace
}  // namespace page_test
