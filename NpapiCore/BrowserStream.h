#pragma once

#include <memory>

namespace FB {

// A URL stream through the browser, as the plug-in holds it. The stream
// layer builds on this; the adapter only makes streams and marks them
// created.
class BrowserStream : public std::enable_shared_from_this<BrowserStream> {
 public:
  BrowserStream() = default;
  BrowserStream(const BrowserStream&) = delete;
  BrowserStream& operator=(const BrowserStream&) = delete;
  virtual ~BrowserStream() = default;
};

}  // namespace FB
