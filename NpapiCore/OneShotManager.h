#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "NpapiCore/NpapiTypes.h"

namespace FB {

// The road from any thread to the browser's main thread. Callbacks are kept
// per plug-in instance (keyed by its NPP) and run on the main thread
// instance by instance in key order, each instance's in the order queued.
// Any number of callbacks queued in a burst costs one wake-up of the main
// thread; the callbacks of an instance that has gone are dropped uncalled.
//
// The wake-up on this platform is the browser's own thread-async-call
// entry, kept from the table the browser handed over before the module put
// its own scheduler there (setWakeup). The browser runs our shoot function
// once, soon, on its main thread, and shoot runs the queue. The browser ties
// each such request to the instance it is made for and forgets it when that
// instance ends, so a request on its way for an instance that unregisters
// is made again for one that is still there.
//
// The lock: one mutex guards the instance map, every queue, the count of
// callbacks waiting, the wake-up entry and the instance the last wake-up
// was made for. Any thread may schedule; register, unregister and the run
// are the main thread's. The mutex is never held while a callback runs nor
// while the browser's entry is called, so a callback may schedule more
// (they run in the same run) or end an instance. It is the innermost lock
// of the module: nothing else is taken while it is held.
class OneShotManager {
 public:
  using Callback = void (*)(void*);
  using Shot = std::pair<void*, Callback>;  // (data, function)
  using Wakeup = NPN_PluginThreadAsyncCallProcPtr;

  // The process's manager, made on first use.
  static OneShotManager& getInstance();

  // Tests make their own; the process uses getInstance().
  OneShotManager() = default;
  OneShotManager(const OneShotManager&) = delete;
  OneShotManager& operator=(const OneShotManager&) = delete;
  ~OneShotManager() = default;

  // The browser's thread-async-call entry; null forgets it. Our own
  // scheduler is never taken as the wake-up: it would only call back here.
  void setWakeup(Wakeup wakeup);

  void npp_register(const void* npp);
  // Drops the instance's queued callbacks uncalled.
  void npp_unregister(const void* npp);
  // Any thread. False, and nothing queued, when the instance is not
  // registered or there is no way to wake the main thread.
  bool npp_scheduleAsyncCallback(const void* npp, Callback function, void* data);
  // Main thread: runs callbacks until none is left, those queued meanwhile
  // included. Nothing a callback throws leaves it.
  void npp_asyncCallback();
  // Takes the next callback in key order; false when every queue is empty.
  bool npp_nextCallback(Shot& shot);

  std::size_t shotsWaiting() const;

 private:
  // What the browser runs on its main thread: data is the manager.
  static void shoot(void* manager);
  // Makes the browser's request for `npp`; called without the lock.
  void wake(Wakeup wakeup, const void* npp);

  mutable std::mutex mutex_;
  std::map<const void*, std::deque<Shot>> queues_;
  std::size_t shots_waiting_ = 0;
  Wakeup wakeup_ = nullptr;
  // The instance whose wake-up request is on its way; null once a run has
  // started or when none is.
  const void* wake_instance_ = nullptr;
};

}  // namespace FB
