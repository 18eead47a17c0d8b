#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "NpapiCore/NpapiTypes.h"
#include "main_thread_loop.h"

namespace FB::testing {

// A browser's function table as the browser hands it over: exactly as many
// bytes as it reports, so a read past the reported size is a heap overflow
// that AddressSanitizer reports.
class HandedTable {
 public:
  HandedTable(const NPNetscapeFuncs& full, uint16_t version, uint16_t size);
  NPNetscapeFuncs* get() { return reinterpret_cast<NPNetscapeFuncs*>(bytes_.get()); }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
};

// A browser of our own for the module to run in, without a page: the
// browser's side of the function table, implemented.
//
// - A main-thread loop the test runs (loop()); the thread-async-call entry
//   queues onto it from any thread, tied to the instance it names: calls
//   for an instance the browser does not know, or that ends before they
//   run, are dropped, as a browser drops them.
// - Reference-counted objects: createobject (the class's allocate, or a
//   plain object), retainobject, releaseobject (the class's deallocate at
//   zero); the script calls go to the object's class.
// - String and integer identifiers, one per name or number, living as long
//   as the browser.
// - memalloc / memfree over the C heap, with the blocks still out counted.
// - getvalue answers the window and element objects (retained for the
//   caller) and the Unix toolkit questions; uagent, setexception, the URL
//   and drawing entries note what they were given.
// - A page of script objects: the window (with "document", "Array" and
//   "Object"), plain objects, arrays with "push" and "length", and page
//   functions that note their calls in the page log. Evaluating the
//   plug-in's delayed-call script installs that function on the window;
//   it runs its calls from the main-thread loop, as page timers do.
//
// One browser at a time: the table's entries reach the browser that is
// current. The async entry may be called from any thread; everything else,
// as in a real browser, from the test's (main) thread. The mutex guards
// the instances, the pending async calls and the call counts (touched by
// the async entry); the other state belongs to the main thread.
class SubstituteBrowser {
 public:
  static constexpr uint16_t kFullSize = sizeof(NPNetscapeFuncs);
  static constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) SubstituteBrowser/1.0";

  SubstituteBrowser();
  SubstituteBrowser(const SubstituteBrowser&) = delete;
  SubstituteBrowser& operator=(const SubstituteBrowser&) = delete;
  ~SubstituteBrowser();

  // Every entry filled, as a browser of the newest version would.
  NPNetscapeFuncs fullTable() const;
  // The table a browser of `version` hands over, `size` bytes long.
  HandedTable handOver(uint16_t version, uint16_t size) const;

  NPP newInstance();
  // Forgets the instance and drops its pending async calls.
  void destroyInstance(NPP npp);
  // Whether a new instance may get the record (the NPP) of one that has
  // ended, as a browser that frees it may; off unless asked, so that a
  // late call for an ended instance can never reach a new one. A browser
  // used for thousands of instances asks, so as not to grow.
  void setReusesInstanceRecords(bool reuse) { reuse_records_ = reuse; }

  MainThreadLoop& loop() { return loop_; }
  // Runs what is queued for the main thread, calls queued meanwhile too.
  std::size_t runPending() { return loop_.runPending(); }

  // How often an entry was called ("pluginthreadasynccall", "geturl", ...).
  int calls(const std::string& entry) const;
  // Async calls dropped because their instance was unknown or had ended.
  int droppedAsyncCalls() const;

  std::size_t liveObjects() const { return objects_.size(); }
  // Identifiers given out so far; like a browser's, they are never freed.
  std::size_t identifiers() const { return string_ids_.size() + int_ids_.size(); }
  std::size_t blocksOut() const { return blocks_.size(); }
  // memfree of a pointer memalloc never gave (or gave and took back).
  int badFrees() const { return bad_frees_; }
  const std::optional<std::string>& lastException() const { return last_exception_; }
  const std::vector<std::string>& requests() const { return requests_; }
  NPObject* windowObject() const { return window_; }
  NPObject* elementObject() const { return element_; }
  NPObject* documentObject() const { return document_; }
  // References held on all live objects together.
  long totalReferences() const;

  // Page script. A new page function (one reference for the caller); each
  // call is noted in the page log as name(arguments) and answers `result`
  // (undefined when empty). A page function that fails answers false.
  NPObject* newPageFunction(const std::string& name, const std::string& result = std::string(),
                            bool fails = false);
  // A new plain page object or array (one reference for the caller).
  NPObject* newPageObject();
  NPObject* newPageArray();
  // The page's view of a value: undefined, null, true, int 5, double 2.5,
  // "text", [a, b], {k: v}, function name, or plugin object.
  std::string describe(const NPVariant& value) const;
  const std::vector<std::string>& pageLog() const { return page_log_; }
  void clearPageLog() { page_log_.clear(); }
  // Forgets what the logs and counts above hold, so that a browser used for
  // many pages in turn does not grow.
  void forgetHistory();
  // Calls made to the delayed-call function, by argument count.
  int delayedCalls(uint32_t argument_count) const;
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
  // Takes the delayed-call functions off the window, as a page reload
  // would, so that only the plug-in's references remain to be counted.
  void clearPageScripts();
  // The answer getvalueforurl gives for NPNURLVProxy; none refuses.
  void setProxyReply(std::optional<std::string> reply) { proxy_reply_ = std::move(reply); }
  // The text uagent answers (kUserAgent until set).
  void setUserAgent(std::string text) { user_agent_ = std::move(text); }
  // The buffers posted with posturl and posturlnotify, in order.
  const std::vector<std::string>& postedBuffers() const { return posted_; }

  struct Entries;  // the table's functions

 private:
  struct Identifier {
    bool is_string;
    std::string text;
    int32_t number;
  };
  struct PendingCall {
    NPP npp;
    void (*function)(void*);
    void* data;
  };

  static SubstituteBrowser* current();
  void note(const char* entry);
  bool isLive(NPP npp) const;
  const Identifier* identifier(NPIdentifier id) const;
  static void runOnePending(void* browser);

  MainThreadLoop loop_;

  mutable std::mutex mutex_;
  std::set<NPP> instances_;
  std::deque<PendingCall> pending_;
  std::map<std::string, int> calls_;
  int dropped_async_ = 0;

  std::deque<NPP_t> instance_storage_;
  bool reuse_records_ = false;
  std::vector<NPP> ended_records_;
  std::map<std::string, std::unique_ptr<Identifier>> string_ids_;
  std::map<int32_t, std::unique_ptr<Identifier>> int_ids_;
  std::set<const Identifier*> known_ids_;
  std::set<void*> blocks_;
  int bad_frees_ = 0;
  std::set<NPObject*> objects_;
  NPObject* window_ = nullptr;
  NPObject* element_ = nullptr;
  NPObject* document_ = nullptr;
  std::vector<std::string> page_log_;
  std::vector<std::string> scripts_;
  std::map<uint32_t, int> delayed_calls_;
  std::optional<std::string> last_exception_;
  std::vector<std::string> requests_;
  std::optional<std::string> proxy_reply_;
  std::string user_agent_ = kUserAgent;
  std::vector<std::string> posted_;
  uint32_t next_timer_ = 1;
};

}  // namespace FB::testing
