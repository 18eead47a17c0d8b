// The plug-in's identity as the module reports it, the factory, and the
// plug-in object's answers to window events.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PluginCore/PluginWindow.h"
#include "plugin/PluginFactory.h"
#include "plugin/sirko_audio.h"
#include "test_browser_host.h"

namespace {

// First in the file: run alone (as CTest runs each test), its callers are
// the process's first.
TEST(Factory, OneFactoryForTheProcessEvenForConcurrentFirstCallers) {
  // Eight threads make concurrent first calls; each stores what it got in a slot of its own.
  std::vector<FB::FactoryBasePtr> seen(8);
  std::vector<std::thread> callers;
  for (auto& slot : seen) callers.emplace_back([&slot] { slot = getFactoryInstance(); });
  for (auto& caller : callers) caller.join();
  // After joining, every slot must equal a later call's result, so all the concurrent callers got
  // one shared factory.
  for (const auto& factory : seen) EXPECT_EQ(factory, getFactoryInstance());
  EXPECT_NE(std::dynamic_pointer_cast<PluginFactory>(getFactoryInstance()), nullptr);
}

TEST(Identity, NameIsTheSameForEveryMimeType) {
  // The name ignores the MIME type, including an empty one.
  for (const std::string mimetype : {"", "application/x-sirko_audio", "text/html", "x"}) {
    EXPECT_EQ(FB::getPluginName(mimetype), "sirko_audio") << "[" << mimetype << "]";
  }
}

TEST(Identity, DescriptionOnlyForTheOwnMimeType) {
  // Only the exact string "application/x-sirko_audio" gets the description; a trailing semicolon
  // or upper case falls back to "Unknown Description".
  const struct {
    const char* mimetype;
    const char* description;
  } cases[] = {
      {"application/x-sirko_audio", "Sirko sound capture plugin"},
      {"", "Unknown Description"},
      {"application/x-sirko_audio;", "Unknown Description"},
      {"application/x-other", "Unknown Description"},
      {"APPLICATION/X-SIRKO_AUDIO", "Unknown Description"},
  };
  // Twice: the second round answers from the table already filled.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      EXPECT_EQ(FB::getPluginDescription(c.mimetype), c.description) << "[" << c.mimetype << "]";
    }
  }
  // Calling initPluginMetadata after the table is in use must leave the answers unchanged.
  FB::initPluginMetadata();
  EXPECT_EQ(FB::getPluginDescription("application/x-sirko_audio"), "Sirko sound capture plugin");
}

TEST(Identity, FactoryForwardsTheIdentity) {
  const FB::FactoryBasePtr factory = getFactoryInstance();
  EXPECT_EQ(factory->getPluginName(), "sirko_audio");
  // Without a MIME type the factory answers "Unknown Description".
  EXPECT_EQ(factory->getPluginDescription(), "Unknown Description");
  EXPECT_EQ(factory->getPluginDescription("application/x-sirko_audio"),
            "Sirko sound capture plugin");
  // The plug-in reports no GUI.
  EXPECT_FALSE(FB::pluginGuiEnabled());
  initPluginModule();  // a hook with nothing to do; it must not fail
}

TEST(Factory, CreatePluginMakesADistinctPluginForAnyMimeType) {
  const FB::FactoryBasePtr factory = getFactoryInstance();
  std::set<FB::PluginCorePtr> made;
  // The repeated own MIME type and foreign ones each still give a sirko_audio.
  for (const std::string mimetype : {"application/x-sirko_audio", "", "text/plain",
                                     "application/x-sirko_audio"}) {
    const FB::PluginCorePtr plugin = factory->createPlugin(mimetype);
    ASSERT_NE(std::dynamic_pointer_cast<sirko_audio>(plugin), nullptr) << mimetype;
    made.insert(plugin);
  }
  // Four calls give four distinct objects, so no plug-in is cached or reused, even for a repeated
  // MIME type.
  EXPECT_EQ(made.size(), 4u);
}

TEST(PluginObject, WindowlessWhateverThePageSays) {
  auto loop = std::make_shared<FB::testing::MainThreadLoop>();
  auto host = FB::testing::TestBrowserHost::create(loop);
  // Whatever the windowless parameter says, the plug-in must still report itself windowless.
  for (const char* windowless : {"false", "true", "no"}) {
    const FB::PluginCorePtr plugin = getFactoryInstance()->createPlugin("application/x-sirko_audio");
    plugin->SetHost(host);
    plugin->setParams(FB::VariantMap{{"windowless", windowless}});
    EXPECT_TRUE(plugin->isWindowless()) << windowless;
  }
}

// A window whose events are counted as the plug-in answers them.
class Window : public FB::PluginWindow {};

// An event no handler of the plug-in knows.
class KeyEvent : public FB::PluginEvent {};

TEST(PluginObject, NoWindowEventIsClaimed) {
  const auto plugin = std::make_shared<sirko_audio>();
  const auto window = std::make_shared<Window>();
  plugin->SetWindow(window.get());  // its attached event reaches onWindowAttached
  FB::MouseDownEvent down(3, 4, 0);
  FB::MouseUpEvent up(3, 4, 0);
  FB::MouseMoveEvent move(5, 6);
  FB::AttachedEvent attached;
  FB::DetachedEvent detached;
  KeyEvent key;
  FB::PluginEvent* const events[] = {&down, &up, &move, &attached, &detached, &key};
  // Every event, including one no handler knows, is declined both directly and through the
  // window's dispatch.
  for (FB::PluginEvent* event : events) {
    EXPECT_FALSE(plugin->HandleEvent(event, window.get()));
    EXPECT_FALSE(window->SendEvent(event));
  }
  // From a source that is no window, or with nothing at all.
  FB::PluginEventSource not_a_window;
  EXPECT_FALSE(plugin->HandleEvent(&down, &not_a_window));
  // A null event or a null source must also return false without throwing.
  EXPECT_FALSE(plugin->HandleEvent(nullptr, window.get()));
  EXPECT_FALSE(plugin->HandleEvent(&down, nullptr));
  // After ClearWindow the plug-in holds no window.
  plugin->ClearWindow();
  EXPECT_EQ(plugin->GetWindow(), nullptr);
}

TEST(PluginObject, ScriptingObjectIsMadeOnceAndHoldsThePluginWeakly) {
  auto loop = std::make_shared<FB::testing::MainThreadLoop>();
  auto host = FB::testing::TestBrowserHost::create(loop);
  auto plugin = std::static_pointer_cast<sirko_audio>(
      getFactoryInstance()->createPlugin("application/x-sirko_audio"));
  plugin->SetHost(host);
  const FB::JSAPIPtr api = plugin->getRootJSAPI();
  // A second call returns the same scripting object, not a new one.
  EXPECT_EQ(plugin->getRootJSAPI(), api);
  const std::weak_ptr<sirko_audio> weak_plugin = plugin;
  // The test still holds `api`, so the plug-in expiring here shows the scripting object does not
  // own it.
  plugin.reset();
  EXPECT_TRUE(weak_plugin.expired()) << "the scripting object keeps its plug-in alive";
  // The host is shut down once its plug-in is gone.
  EXPECT_TRUE(host->isShutDown());
}

}  // namespace
