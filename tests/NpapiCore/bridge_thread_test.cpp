// Our handles on page objects used from a worker thread: carried to the
// main thread and waited for, events delivered later from page timers,
// page objects given back on the main thread only.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bridge_fixture.h"

namespace FB::testing {
namespace {

TEST_F(BridgeTest, PagePropertyReadFromAWorkerIsServedByTheMainThread) {
  NPObject* page = browser.newPageObject();
  NPVariant answer;
  answer.type = NPVariantType_Int32;
  answer.value.intValue = 42;
  host->SetProperty(page, id("answer"), &answer);
  NPVariant in = objectValue(page);
  {
    const JSObjectPtr handle = host->getVariant(&in).cast<JSObjectPtr>();
    std::atomic<bool> done{false};
    variant read;
    std::thread worker([&] {
      read = handle->GetProperty("answer");
      done = true;
    });
    EXPECT_TRUE(browser.loop().runUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(read.cast<int>(), 42);
  }
  host->ReleaseObject(page);
}

TEST_F(BridgeTest, EventFiredFromAWorkerReachesThePageInOrderAfterTheFiringReturned) {
  const PingListeners page = newPingListeners();
  auto api = std::make_shared<TestApi>();
  api->registerEventMethod("onping", handleOn(page.first));
  api->registerEventMethod("onping", handleOn(page.second));
  api->registerEventInterface(handleOn(page.iface));
  std::atomic<bool> fired{false};
  std::thread worker([&] {
    api->FireEvent("onping", VariantList{variant(7)});
    fired = true;
  });
  worker.join();
  EXPECT_TRUE(fired);
  EXPECT_TRUE(browser.pageLog().empty());
  EXPECT_TRUE(browser.loop().runUntil([&] { return browser.pageLog().size() == 3; }));
  EXPECT_EQ(browser.pageLog(), pingHeard());
  api.reset();  // lets the handles go
  release(page);
}

TEST_F(BridgeTest, HandleDroppedOnAWorkerIsGivenBackOnTheMainThread) {
  NPObject* page = browser.newPageObject();
  NPVariant in = objectValue(page);
  JSObjectPtr handle = host->getVariant(&in).cast<JSObjectPtr>();
  EXPECT_EQ(page->referenceCount, 2u);
  std::thread worker([moved = std::move(handle)]() mutable { moved.reset(); });
  worker.join();
  EXPECT_EQ(page->referenceCount, 2u);  // waits for the main thread
  host->DoDeferredRelease();
  EXPECT_EQ(page->referenceCount, 1u);
  host->ReleaseObject(page);
}

}  // namespace
}  // namespace FB::testing
