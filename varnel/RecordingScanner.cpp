#include "varnel/RecordingScanner.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#ifndef __EMSCRIPTEN__
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#endif

#include "demod/synth.h"
#include "varnel/CaptureWindow.h"
#include "varnel/DecoderException.h"
#include "varnel/Resampler.h"
#include "varnel/SampleConversion.h"

// How the windows are laid:
//
// A window of at most the capture window's capacity is decoded. When a
// frame is found, the part of the window before it is searched again (the
// decoder took the strongest frame and may have passed over an earlier one)
// and the search goes on where the fastest frame would end, so that a frame
// right after it is not cut; should that fail, once more from where the
// slowest would end, since the last tones of a slow frame can throw the
// decoder off the next.
// When no frame is found, the next window starts one longest frame plus a
// margin before the end of this one, so that every frame lies whole inside
// some window.
//
// One more step makes "no frame" trustworthy: the decoder settles on the
// strongest stretch of tones before it checks them, so a damaged frame (cut
// off, hit by noise) can hide a good one in the same window. A window that
// holds no frame is therefore searched again in short windows of about two
// frames, where the damaged one can hide at most a neighbour. A window of
// silence costs one long and a few short decodes, each a few milliseconds.
//
// The decoder tells frames apart by the quiet around them: frames less than
// about a tenth of a second apart may not all be found.
//
// This is simpler than asking the decoder for several candidates, and needs
// nothing from it but a frame and its start.

namespace varnel {

namespace {

const std::size_t kShortestFrame = demod::frame_length_samples(demod::kFastestSpeed);
const std::size_t kLongestFrame = demod::frame_length_samples(demod::kSlowestSpeed);
const std::size_t kSymbolSamples = demod::kSamplesPerSymbol;
// The decoder wants a little context around the frame it locates.
const std::size_t kOverlap = kLongestFrame + demod::kSampleRate / 2;
const std::size_t kShortWindow = kOverlap + kLongestFrame;

struct Span {
  std::size_t begin;
  std::size_t end;
  bool operator<(const Span& other) const {
    return begin != other.begin ? begin < other.begin : end < other.end;
  }
  bool operator==(const Span& other) const { return begin == other.begin && end == other.end; }
};

// One window the scan asks for, and where the scan stood when it asked:
// enough to tell which windows it asks for next should none hold a frame.
struct WindowRequest {
  Span window;
  std::size_t scan_end;
  std::size_t window_length;
  std::size_t retry_from;
};

struct Attempt {
  std::optional<AudioDecoder::LocatedFrame> frame;
  std::string failure;  // the decoder's message when there is no frame
  // Anything else the decoder threw on a thread decoding ahead, thrown
  // again on the scanning thread should the scan ask for that window.
  std::exception_ptr error;
};

Attempt attempt(const std::vector<unsigned char>& samples, const WindowDecoder& decode,
                Span span) {
  const std::vector<unsigned char> window(samples.begin() + span.begin,
                                          samples.begin() + span.end);
  try {
    return {decode(window), {}, nullptr};
  } catch (const InvalidFrame& no_frame) {
    return {std::nullopt, no_frame.what(), nullptr};
  }
}

using WindowSource = std::function<Attempt(const WindowRequest&)>;

class Scanner {
 public:
  explicit Scanner(WindowSource source) : source_(std::move(source)) {}

  RecordingScan run(std::size_t length) {
    scan(0, length, CaptureWindow::kDefaultCapacity);
    std::sort(
        result_.frames.begin(), result_.frames.end(),
        [](const FoundFrame& a, const FoundFrame& b) { return a.start_sample < b.start_sample; });
    if (!result_.frames.empty()) result_.failure.clear();
    return std::move(result_);
  }

  // Finds the frames in [begin, end) with windows of at most window_length.
  // The first window is decoded even when it is too short for a frame, so
  // that an empty or short recording gets the decoder's own message.
  // retry_from: past the end of the frame just found, whatever its speed; 0
  // when the window did not follow a frame.
  void scan(std::size_t begin, std::size_t end, std::size_t window_length,
            std::size_t retry_from = 0) {
    std::size_t position = begin;
    while (true) {
      const std::size_t window_end = std::min(position + window_length, end);
      const Attempt found = source_({{position, window_end}, end, window_length, retry_from});
      if (found.frame) {
        const std::size_t start =
            position + std::min(found.frame->start_sample, window_end - position);
        add(found.frame->message, start);
        if (start - position >= kShortestFrame) scan(position, start, window_length);
        // The start may be a little late and the frame as short as the
        // fastest one: step back a symbol so that a frame right after it is
        // not cut.
        position = start + kShortestFrame - kSymbolSamples;
        retry_from = start + kLongestFrame;
        if (position >= end || end - position < kShortestFrame) return;
        continue;
      }
      result_.failure = found.failure;
      // The tail of a slower frame at the start of the window can throw
      // the decoder off a frame that follows closely.
      if (retry_from != 0 && retry_from < end && end - retry_from >= kShortestFrame) {
        position = retry_from;
        retry_from = 0;
        continue;
      }
      retry_from = 0;
      if (window_length > kShortWindow && window_end - position > kShortWindow) {
        scan(position, window_end, kShortWindow);
      }
      if (window_end == end) return;
      position = window_end - kOverlap;
    }
  }

 private:
  // The same frame seen from two windows comes back with nearly the same
  // start; two transmissions of one message cannot overlap by half a frame.
  void add(const RawMessage_t& message, std::size_t start) {
    for (const FoundFrame& known : result_.frames) {
      const std::size_t distance =
          known.start_sample > start ? known.start_sample - start : start - known.start_sample;
      if (known.message == message && distance < kShortestFrame / 2) return;
    }
    result_.frames.push_back({message, start});
  }

  const WindowSource source_;
  RecordingScan result_;
};

#ifndef __EMSCRIPTEN__
// The windows the scan asks for from `from` on, at most `count`, should
// none of them hold a frame: the scan itself, fed no frames. Only the level
// of the scan `from` belongs to is followed, not the scans it is part of.
std::vector<Span> windows_ahead(const WindowRequest& from, std::size_t count) {
  struct Enough {};
  std::vector<Span> windows;
  Scanner follow([&](const WindowRequest& request) -> Attempt {
    if (windows.size() == count) throw Enough{};
    windows.push_back(request.window);
    return {};
  });
  try {
    follow.scan(from.window.begin, from.scan_end, from.window_length, from.retry_from);
  } catch (const Enough&) {
  }
  return windows;
}

// Decodes windows ahead of the scan on other threads. The scan itself runs
// on the calling thread alone, window after window as it would without
// help, so it finds exactly what it would; what changes is only that the
// windows it will ask for if nothing is found are decoded meanwhile. When
// it asks for a window off that course (a frame was found), the course is
// laid again from there; windows decoded for the old course are wasted.
class DecodeAhead {
 public:
  DecodeAhead(const std::vector<unsigned char>& samples, const WindowDecoder& decode,
              unsigned helpers)
      : samples_(samples), decode_(decode) {
    helpers_.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
      try {
        helpers_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        // The system refused another thread: scan with those it started
        // (with none, the scanning thread decodes every window itself). The
        // destructor does not run for a constructor that throws, and would
        // leave started threads unjoined.
        break;
      }
    }
  }

  ~DecodeAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The scan's WindowSource; called from the scanning thread only.
  Attempt operator()(const WindowRequest& request) {
    const Span span = request.window;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      const auto done = done_.find(span);
      if (done != done_.end()) {
        Attempt found = std::move(done->second);
        done_.erase(done);
        if (found.error) std::rethrow_exception(found.error);
        return found;
      }
      if (running_.count(span) == 0) break;
      // Rather than wait for a helper, decode a later window meanwhile.
      if (!decode_next(lock)) changed_.wait(lock);
    }
    skip_taken();
    if (next_ < course_.size() && course_[next_] == span) {
      ++next_;
    } else {
      course_ = windows_ahead(request, kCourseLength);
      next_ = 1;
      changed_.notify_all();
    }
    lock.unlock();
    return attempt(samples_, decode_, span);
  }

 private:
  // Long enough to keep the helpers busy across a recording's frameless
  // stretches; laying it is cheap beside one decode.
  static constexpr std::size_t kCourseLength = 1024;

  void help() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!decode_next(lock)) changed_.wait(lock);
    }
  }

  // Decodes the next window of the course nobody has taken, with `lock`
  // (on mutex_) released meanwhile; false when there is none.
  bool decode_next(std::unique_lock<std::mutex>& lock) {
    skip_taken();
    if (next_ == course_.size()) return false;
    const Span span = course_[next_++];
    running_.insert(span);
    lock.unlock();
    Attempt found;
    try {
      found = attempt(samples_, decode_, span);
    } catch (...) {
      found.error = std::current_exception();
    }
    lock.lock();
    running_.erase(span);
    done_[span] = std::move(found);
    changed_.notify_all();
    return true;
  }

  // Past the windows of the course already decoded or being decoded.
  void skip_taken() {
    while (next_ < course_.size() &&
           (done_.count(course_[next_]) != 0 || running_.count(course_[next_]) != 0)) {
      ++next_;
    }
  }

  const std::vector<unsigned char>& samples_;
  const WindowDecoder& decode_;
  // mutex_ guards everything below it; changed_ signals every change to it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Span> course_;         // the windows the scan is expected to ask for
  std::size_t next_ = 0;             // the first of course_ nobody has taken
  std::set<Span> running_;           // being decoded ahead
  std::map<Span, Attempt> done_;     // decoded ahead, not yet asked for
  bool stopping_ = false;
  std::vector<std::thread> helpers_;  // last: started once the rest is ready
};
#endif

}  // namespace

std::size_t FoundFrame::at_milliseconds() const {
  constexpr std::size_t kSamplesPerMillisecond = demod::kSampleRate / 1000;
  return (start_sample + kSamplesPerMillisecond / 2) / kSamplesPerMillisecond;
}

RecordingScan RecordingScanner::scan(const std::vector<unsigned char>& samples,
                                     const WindowDecoder& decode, unsigned threads) {
#ifndef __EMSCRIPTEN__
  if (threads == kEveryCore) threads = std::max(1u, std::thread::hardware_concurrency());
  if (threads > 1) {
    DecodeAhead ahead(samples, decode, threads - 1);
    return Scanner(std::ref(ahead)).run(samples.size());
  }
#else
  (void)threads;
#endif
  return Scanner([&](const WindowRequest& request) {
           return attempt(samples, decode, request.window);
         }).run(samples.size());
}

RecordingScan RecordingScanner::scan_audio(const float* samples, std::size_t count,
                                           double sample_rate) {
  AudioScanner scanner(sample_rate);
  scanner.push(samples, count);
  return scanner.finish();
}

AudioScanner::AudioScanner(double sample_rate) : resampler_(sample_rate) {}

void AudioScanner::push(const float* samples, std::size_t count) {
  resampler_.push(samples, count, resampled_);
  keep_resampled();
}

RecordingScan AudioScanner::finish() {
  resampler_.finish(resampled_);
  keep_resampled();
  return RecordingScanner::scan(samples_);
}

void AudioScanner::keep_resampled() {
  for (float sample : resampled_) {
    samples_.push_back(SampleConversion::float_to_offset_binary(sample));
  }
  resampled_.clear();
}

}  // namespace varnel
