// Helpers shared by the fuzz targets: reading structured values off the
// front of an input, and a check that fails the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// A property the code must hold broke: libFuzzer records the input as a
// crash, the replay test fails.
#define FUZZ_CHECK(condition)                                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (false)

// Consumes the input from the front; reads past the end give zeros.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t remaining() const { return size_ - position_; }
  bool empty() const { return remaining() == 0; }

  uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

  uint16_t u16() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }

  uint64_t u64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(byte()) << (8 * i);
    return value;
  }

  // Up to `count` bytes, fewer at the end.
  const uint8_t* take(std::size_t count, std::size_t* taken) {
    *taken = count < remaining() ? count : remaining();
    const uint8_t* first = data_ + position_;
    position_ += *taken;
    return first;
  }

  std::vector<uint8_t> rest() {
    std::vector<uint8_t> bytes(data_ + position_, data_ + size_);
    position_ = size_;
    return bytes;
  }

  std::string rest_text() {
    std::string text(reinterpret_cast<const char*>(data_) + position_, remaining());
    position_ = size_;
    return text;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace fuzz
