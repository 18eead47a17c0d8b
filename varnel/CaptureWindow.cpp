#include "varnel/CaptureWindow.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "varnel/SampleConversion.h"

namespace varnel {

CaptureWindow::CaptureWindow(std::size_t capacity, WindowDecoder decode)
    : capacity_(capacity), decode_(std::move(decode)) {
  if (capacity_ == 0) throw std::invalid_argument("a capture window holds at least 1 sample");
  if (!decode_) throw std::invalid_argument("a capture window needs a decoder");
  // Reserved up front, so that no period allocates for the samples again.
  queue_.reserve(capacity_);
  window_.reserve(capacity_);
  decoder_input_.reserve(capacity_);
}

bool CaptureWindow::feed(const unsigned char* period, std::size_t count) {
  if (count == 0) return false;
  if (period == nullptr) throw std::invalid_argument("a period of samples given as null");
  try {
    return attempt(period, count);
  } catch (...) {
    // Whatever stopped the attempt, the window holds decoded samples or none.
    std::lock_guard<std::mutex> lock(mutex_);
    window_.clear();
    throw;
  }
}

bool CaptureWindow::attempt(const unsigned char* period, std::size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The window holds at most capacity_ samples; the oldest beyond that are
    // dropped, so a frame arriving late in a long listen still fits and each
    // attempt costs the same. Of a period longer than the capacity only its
    // newest samples could stay.
    const std::size_t kept = std::min(count, capacity_);
    const std::size_t room = capacity_ - kept;
    if (queue_.size() > room) {
      queue_.erase(queue_.begin(),
                   queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - room));
    }
    queue_.insert(queue_.end(), period + (count - kept), period + count);
    window_.assign(queue_.begin(), queue_.end());
  }
  // The stream's samples are signed; read as unsigned bytes every zero
  // crossing would become a jump of 256.
  decoder_input_.resize(window_.size());
  std::transform(window_.begin(), window_.end(), decoder_input_.begin(), [](unsigned char sample) {
    return SampleConversion::signed_to_offset_binary(sample);
  });
  try {
    RawMessage_t message = decode_(decoder_input_).message;
    std::lock_guard<std::mutex> lock(mutex_);
    raw_message_ = std::move(message);
    return true;
  } catch (const InvalidFrame&) {
    // No frame yet: a frame can still begin in the newest 7/8 of the period.
    std::lock_guard<std::mutex> lock(mutex_);
    window_.clear();
    const std::size_t drop = std::min(count / 8, queue_.size());
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(drop));
    return false;
  }
}

void CaptureWindow::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  window_.clear();
}

std::vector<unsigned char> CaptureWindow::samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_;
}

RawMessage_t CaptureWindow::raw_message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_message_;
}

std::size_t CaptureWindow::length() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_.size();
}

bool CaptureWindow::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_.empty();
}

}  // namespace varnel
