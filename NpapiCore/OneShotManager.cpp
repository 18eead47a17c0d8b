/*
 * Queues callbacks per plug-in instance from any thread and runs them on the browser's main
 * thread. Scheduling appends under the mutex and asks the browser for a wake-up only when the
 * waiting count leaves zero. The browser then calls shoot, which drains every queue. Unregistering
 * the instance a pending request was made for moves the request to another instance with
 * callbacks.
 */
#include "NpapiCore/OneShotManager.h"

#include "NpapiCore/NpapiPluginModule.h"
#include "ScriptingCore/logging.h"

namespace FB {

OneShotManager& OneShotManager::getInstance() {
  static OneShotManager manager;
  return manager;
}

void OneShotManager::setWakeup(Wakeup wakeup) {
  // The early return leaves the wake-up already stored in place.
  if (wakeup == &Npapi::NpapiPluginModule::scheduleAsyncCallback) return;
  std::lock_guard<std::mutex> lock(mutex_);
  wakeup_ = wakeup;
}

void OneShotManager::npp_register(const void* npp) {
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace keeps an existing entry, so registering twice keeps the callbacks already queued.
  queues_.emplace(npp, std::deque<Shot>());
}

void OneShotManager::npp_unregister(const void* npp) {
  Wakeup wakeup = nullptr;
  const void* rewake = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = queues_.find(npp);
    if (found == queues_.end()) return;
    // The count drops before the erase, so it stays the sum of the sizes of all queues.
    shots_waiting_ -= found->second.size();
    queues_.erase(found);
    if (wake_instance_ != npp) return;
    // The browser drops the request it holds for this instance; the other
    // instances' callbacks still need one.
    wake_instance_ = nullptr;
    if (shots_waiting_ == 0 || !wakeup_) return;
    // The map is ordered, so the request goes to the lowest-keyed instance that still has
    // callbacks.
    for (const auto& [key, queue] : queues_) {
      if (!queue.empty()) {
        rewake = key;
        break;
      }
    }
    wake_instance_ = rewake;
    wakeup = wakeup_;
  }
  if (rewake) wake(wakeup, rewake);
}

bool OneShotManager::npp_scheduleAsyncCallback(const void* npp, Callback function, void* data) {
  Wakeup wakeup = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = queues_.find(npp);
    if (found == queues_.end() || !wakeup_) return false;
    found->second.emplace_back(data, function);
    // Only the first callback of a burst wakes the browser. Three schedules before a run take the
    // count 0→1 with a wake, then 1→2 and 2→3 with none.
    if (shots_waiting_ == 0) {
      wakeup = wakeup_;
      wake_instance_ = npp;
    }
    ++shots_waiting_;
  }
  if (wakeup) wake(wakeup, npp);
  return true;
}

bool OneShotManager::npp_nextCallback(Shot& shot) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [key, queue] : queues_) {
    if (queue.empty()) continue;
    shot = queue.front();
    queue.pop_front();
    --shots_waiting_;
    return true;
  }
  return false;
}

void OneShotManager::npp_asyncCallback() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A run is starting, so unregistering this instance from now on must not make a new request.
    wake_instance_ = nullptr;
  }
  Shot shot;
  while (npp_nextCallback(shot)) {
    try {
      shot.second(shot.first);
    } catch (...) {
      // The browser is below us on the stack: nothing may unwind into it,
      // and the callbacks still queued must run.
      FBLOG_WARN("NPAPI", "A main-thread callback threw; dropped");
    }
  }
}

std::size_t OneShotManager::shotsWaiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shots_waiting_;
}

void OneShotManager::shoot(void* manager) {
  if (manager) static_cast<OneShotManager*>(manager)->npp_asyncCallback();
}

void OneShotManager::wake(Wakeup wakeup, const void* npp) {
  // The browser's entry takes a non-const NPP; the manager itself travels as the callback's data.
  wakeup(static_cast<NPP>(const_cast<void*>(npp)), &OneShotManager::shoot, this);
}

}  // namespace FB
