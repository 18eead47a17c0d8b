#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NpapiCore/BrowserStream.h"
#include "ScriptingCore/BrowserStreamRequest.h"

namespace FB::Npapi {

// A stream the browser opens for us: the request it was made from and what
// happened to it so far. Its address is the notify data the browser hands
// back with the stream's calls. The mutex guards the event list (the owner
// may read it from another thread).
class NpapiStream : public BrowserStream {
 public:
  explicit NpapiStream(const BrowserStreamRequest& request) : request_(request) {}

  const std::string& getUrl() const { return request_.uri; }
  const BrowserStreamRequest& request() const { return request_; }

  void setCreated() { note("created"); created_ = true; }
  bool isCreated() const { return created_; }
  // What the stream was told, in order ("created", ...).
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void note(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }

 private:
  const BrowserStreamRequest request_;
  bool created_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

using NpapiStreamPtr = std::shared_ptr<NpapiStream>;

}  // namespace FB::Npapi
