// The main-thread callback queue over the substitute browser: one wake-up
// per burst through the browser's own thread-async-call entry, instances in
// key order, callbacks of a gone instance never run, callbacks queued
// during a run taken by it. Threads at work: also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NpapiCore/NpapiPluginModule.h"
#include "NpapiCore/OneShotManager.h"
#include "counting_factory.h"
#include "substitute_browser.h"

namespace {

using FB::OneShotManager;
using FB::Npapi::NpapiPluginModule;
using FB::testing::SubstituteBrowser;

// What the callbacks write: the main thread appends; the test reads after
// the run.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

struct Note {
  Journal* journal;
  std::string text;
};

void writeNote(void* data) {
  auto* note = static_cast<Note*>(data);
  note->journal->add(note->text);
}

class OneShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.setWakeup(browser.fullTable().pluginthreadasynccall);
    first = browser.newInstance();
    second = browser.newInstance();
    manager.npp_register(first);
    manager.npp_register(second);
  }

  int wakeups() const { return browser.calls("pluginthreadasynccall"); }

  SubstituteBrowser browser;
  OneShotManager manager;
  NPP first = nullptr;
  NPP second = nullptr;
  Journal journal;
};

TEST_F(OneShotTest, ThreeCallbacksFromAWorkerMakeOneWakeupAndRunInOrder) {
  std::vector<Note> notes = {{&journal, "one"}, {&journal, "two"}, {&journal, "three"}};
  std::thread worker([&] {
    for (Note& note : notes) {
      EXPECT_TRUE(manager.npp_scheduleAsyncCallback(first, &writeNote, &note));
    }
  });
  worker.join();
  EXPECT_EQ(wakeups(), 1);
  EXPECT_EQ(manager.shotsWaiting(), 3u);
  EXPECT_TRUE(journal.taken().empty());  // nothing runs before the main thread does

  browser.runPending();
  EXPECT_EQ(journal.taken(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(manager.shotsWaiting(), 0u);

  // The next burst wakes the main thread again.
  Note again{&journal, "again"};
  manager.npp_scheduleAsyncCallback(second, &writeNote, &again);
  EXPECT_EQ(wakeups(), 2);
  browser.runPending();
  EXPECT_EQ(journal.taken().back(), "again");
}

TEST_F(OneShotTest, InstancesRunInKeyOrderEachInSchedulingOrder) {
  const NPP low = std::min(first, second, std::less<NPP>());
  const NPP high = std::max(first, second, std::less<NPP>());
  std::vector<Note> notes = {
      {&journal, "high 1"}, {&journal, "low 1"}, {&journal, "high 2"}, {&journal, "low 2"}};
  manager.npp_scheduleAsyncCallback(high, &writeNote, &notes[0]);
  manager.npp_scheduleAsyncCallback(low, &writeNote, &notes[1]);
  manager.npp_scheduleAsyncCallback(high, &writeNote, &notes[2]);
  manager.npp_scheduleAsyncCallback(low, &writeNote, &notes[3]);
  EXPECT_EQ(wakeups(), 1);
  browser.runPending();
  EXPECT_EQ(journal.taken(),
            (std::vector<std::string>{"low 1", "low 2", "high 1", "high 2"}));
}

TEST_F(OneShotTest, CallbacksOfAnUnregisteredInstanceNeverRun) {
  Note queued{&journal, "queued before unregister"};
  Note late{&journal, "scheduled after unregister"};
  Note other{&journal, "other instance"};
  ASSERT_TRUE(manager.npp_scheduleAsyncCallback(second, &writeNote, &queued));
  manager.npp_unregister(second);
  EXPECT_EQ(manager.shotsWaiting(), 0u);
  EXPECT_FALSE(manager.npp_scheduleAsyncCallback(second, &writeNote, &late));
  ASSERT_TRUE(manager.npp_scheduleAsyncCallback(first, &writeNote, &other));
  browser.runPending();
  EXPECT_EQ(journal.taken(), std::vector<std::string>{"other instance"});

  // A second unregister, and scheduling for a key never registered,
  // change nothing.
  manager.npp_unregister(second);
  int unknown = 0;
  EXPECT_FALSE(manager.npp_scheduleAsyncCallback(&unknown, &writeNote, &late));
}

struct Chain {
  OneShotManager* manager;
  NPP npp;
  Journal* journal;
  Note next;
};

void scheduleNext(void* data) {
  auto* chain = static_cast<Chain*>(data);
  chain->journal->add("first");
  chain->manager->npp_scheduleAsyncCallback(chain->npp, &writeNote, &chain->next);
}

TEST_F(OneShotTest, ACallbackSchedulingAnotherSeesItRunInTheSameRun) {
  Chain chain{&manager, first, &journal, Note{&journal, "second"}};
  manager.npp_scheduleAsyncCallback(first, &scheduleNext, &chain);
  // One run, as the browser's wake-up makes it.
  manager.npp_asyncCallback();
  EXPECT_EQ(journal.taken(), (std::vector<std::string>{"first", "second"}));
  // The wake-up made meanwhile finds nothing left, which is harmless.
  browser.runPending();
  EXPECT_EQ(journal.taken().size(), 2u);
}

void throwFromCallback(void*) { throw std::runtime_error("page handler failed"); }

TEST_F(OneShotTest, ACallbackThatThrowsStopsNeitherTheRunNorReachesTheBrowser) {
  Note after{&journal, "after"};
  manager.npp_scheduleAsyncCallback(first, &throwFromCallback, nullptr);
  manager.npp_scheduleAsyncCallback(first, &writeNote, &after);
  EXPECT_NO_THROW(browser.runPending());
  EXPECT_EQ(journal.taken(), std::vector<std::string>{"after"});
}

TEST_F(OneShotTest, TheWakeupIsMadeAgainWhenItsInstanceEnds) {
  // The browser forgets a request made for an instance that ends; the
  // other instance's callbacks must still run.
  Note left{&journal, "left behind"};
  Note kept{&journal, "kept"};
  manager.npp_scheduleAsyncCallback(first, &writeNote, &left);
  manager.npp_scheduleAsyncCallback(second, &writeNote, &kept);
  EXPECT_EQ(wakeups(), 1);

  manager.npp_unregister(first);  // NPP_Destroy
  browser.destroyInstance(first);  // the browser drops what it held for it
  EXPECT_GE(browser.droppedAsyncCalls(), 1);
  EXPECT_EQ(wakeups(), 2);

  browser.runPending();
  EXPECT_EQ(journal.taken(), std::vector<std::string>{"kept"});
}

TEST_F(OneShotTest, NothingIsQueuedWithoutAWayToWakeTheMainThread) {
  OneShotManager bare;
  bare.npp_register(first);
  Note note{&journal, "never"};
  EXPECT_FALSE(bare.npp_scheduleAsyncCallback(first, &writeNote, &note));
  EXPECT_EQ(bare.shotsWaiting(), 0u);
  // The module's own scheduler is never taken as the wake-up.
  bare.setWakeup(&NpapiPluginModule::scheduleAsyncCallback);
  EXPECT_FALSE(bare.npp_scheduleAsyncCallback(first, &writeNote, &note));
}

struct Counted {
  std::atomic<int>* runs;
  std::vector<int>* order;  // main thread only
  int worker;
  int sequence;
};

void countRun(void* data) {
  auto* counted = static_cast<Counted*>(data);
  counted->order[counted->worker].push_back(counted->sequence);
  ++*counted->runs;
}

TEST_F(OneShotTest, WorkersSchedulingWhileTheMainThreadRuns) {
  constexpr int kWorkers = 4;
  constexpr int kEach = 500;
  std::atomic<int> runs{0};
  std::vector<int> order[kWorkers];
  std::vector<std::vector<Counted>> records(kWorkers);
  for (int w = 0; w < kWorkers; ++w) {
    for (int i = 0; i < kEach; ++i) records[w].push_back(Counted{&runs, order, w, i});
  }
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      const NPP npp = w % 2 ? first : second;
      for (Counted& record : records[w]) {
        EXPECT_TRUE(manager.npp_scheduleAsyncCallback(npp, &countRun, &record));
      }
    });
  }
  EXPECT_TRUE(browser.loop().runUntil([&] { return runs.load() == kWorkers * kEach; }));
  for (std::thread& worker : workers) worker.join();
  browser.runPending();

  EXPECT_EQ(runs.load(), kWorkers * kEach);
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(order[w].size(), static_cast<std::size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(order[w].begin(), order[w].end())) << "worker " << w;
  }
  EXPECT_EQ(manager.shotsWaiting(), 0u);
  // Bursts share wake-ups.
  EXPECT_LT(wakeups(), kWorkers * kEach);
}

// Through the module, as every instance's table calls it: the browser's
// thread-async-call entry is replaced by the module's scheduler, which
// queues on the process's manager and wakes the main thread with the
// browser's own entry.
TEST(ModuleScheduler, ReplacesTheBrowsersEntryAndWakesThroughIt) {
  static const char key = 'm';
  SubstituteBrowser browser;
  NpapiPluginModule* const module = NpapiPluginModule::GetModule(&key);
  ASSERT_NE(module, nullptr);
  auto handed = browser.handOver(26, 448);
  module->setNetscapeFuncs(handed.get());
  const NPNetscapeFuncs& table = module->getNetscapeFuncs();
  ASSERT_EQ(table.pluginthreadasynccall, &NpapiPluginModule::scheduleAsyncCallback);

  const NPP npp = browser.newInstance();
  OneShotManager::getInstance().npp_register(npp);
  Journal journal;
  std::vector<Note> notes = {{&journal, "a"}, {&journal, "b"}, {&journal, "c"}};
  std::thread worker([&] {
    for (Note& note : notes) table.pluginthreadasynccall(npp, &writeNote, &note);
  });
  worker.join();
  EXPECT_EQ(browser.calls("pluginthreadasynccall"), 1);
  browser.runPending();
  EXPECT_EQ(journal.taken(), (std::vector<std::string>{"a", "b", "c"}));

  OneShotManager::getInstance().npp_unregister(npp);
  NpapiPluginModule::ReleaseModule(&key);
  // With the last module gone, the browser's entry is no longer used.
  const NPP later = browser.newInstance();
  OneShotManager::getInstance().npp_register(later);
  Note note{&journal, "after shutdown"};
  EXPECT_FALSE(OneShotManager::getInstance().npp_scheduleAsyncCallback(later, &writeNote, &note));
  OneShotManager::getInstance().npp_unregister(later);
}

}  // namespace
