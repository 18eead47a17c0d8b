// The module's C interface: the one boundary between the receiver and
// sirko-audio.js, its only caller.
//
// Every function that can throw runs its body through `guarded`, which
// catches whatever the body throws: no exception crosses into JavaScript. A failure is
// remembered (its kind and a text that is the JavaScript error's whole
// message) and told by the return value; the script reads it with
// sirko_failure_kind and sirko_failure_text and throws the matching error.
//
// Ownership: what a *_new returns belongs to the script until it hands it
// to the matching *_delete. Buffers are the script's (malloc and free).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "demod/synth.h"
#include "varnel/CaptureWindow.h"
#include "varnel/HexUtils.h"
#include "varnel/MessageParser.h"
#include "varnel/RecordingScanner.h"
#include "varnel/Resampler.h"

namespace {

// Kinds of failure, as the script maps them to errors.
enum Failure : int {
  kNoFailure = 0,
  kBadValue = 1,     // RangeError: the text names the argument
  kOutOfMemory = 2,  // RangeError: the input was too large for the module
  kInternal = 3,     // Error: a fault of the module itself
};

Failure failure_kind = kNoFailure;
std::string failure_text;

void fail(Failure kind, std::string text) {
  failure_kind = kind;
  failure_text = std::move(text);
}

// Runs body(); on any exception records the failure and returns `failed`.
// A refused value's text follows `prefix`, which names the argument.
template <class Body, class Result>
Result guarded(const char* prefix, Result failed, Body body) noexcept {
  try {
    failure_kind = kNoFailure;
    return body();
  } catch (const std::bad_alloc&) {
    fail(kOutOfMemory, "sirko-audio: the module's memory cannot hold what this call needs");
  } catch (const std::length_error&) {
    fail(kOutOfMemory, "sirko-audio: the module's memory cannot hold what this call needs");
  } catch (const varnel::ResampleError& error) {
    fail(kBadValue, prefix + std::string(error.what()));
  } catch (const std::invalid_argument& error) {
    fail(kBadValue, prefix + std::string(error.what()));
  } catch (const std::out_of_range& error) {
    fail(kBadValue, prefix + std::string(error.what()));
  } catch (const std::exception& error) {
    fail(kInternal, std::string("sirko-audio: ") + error.what());
  } catch (...) {
    fail(kInternal, "sirko-audio: unknown failure");
  }
  return failed;
}

// A number as JavaScript writes it: the shortest text that reads back.
std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[32];
  if (value == std::floor(value) && std::fabs(value) < 1e21) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  for (int digits = 1;; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (digits >= 17 || std::strtod(text, nullptr) == value) return text;
  }
}

// "NAME: VALUE is not ..." unless lowest <= value <= highest.
void check_between(double value, double lowest, double highest, const char* name) {
  if (!(value >= lowest && value <= highest)) {
    throw std::invalid_argument(std::string(name) + ": " + number_text(value) +
                                " is not from " + number_text(lowest) + " to " +
                                number_text(highest));
  }
}

std::uint32_t whole_number(double value, double lowest, double highest, const char* name) {
  check_between(value, lowest, highest, name);
  if (value != std::floor(value)) {
    throw std::invalid_argument(std::string(name) + ": " + number_text(value) +
                                " is not a whole number");
  }
  return static_cast<std::uint32_t>(value);
}

// The rates encode writes: from the lowest that holds the tones' band to
// the highest an audio device runs at.
constexpr double kLowestEncodeRate = 8000;
constexpr double kHighestEncodeRate = 768000;

enum SampleKind : int { kFloat32 = 0, kInt16 = 1, kInt8 = 2 };

// One decode: the recording arrives in pieces, each converted to full
// scale +-1 as Float32Array samples are.
struct Decode {
  explicit Decode(double sample_rate) : scanner(sample_rate) {}
  varnel::AudioScanner scanner;
  std::vector<float> converted;
  varnel::RecordingScan scan;
};

// Fields of one message as the script reads them; the offsets are
// sirko-audio.js's too.
struct MessageFields {
  char message[24];  // 20 lowercase hexadecimal digits
  char serial[12];   // 8 lowercase hexadecimal digits
  std::uint32_t otp1;
  std::uint32_t otp2;
};
static_assert(offsetof(MessageFields, message) == 0, "read by sirko-audio.js");
static_assert(offsetof(MessageFields, serial) == 24, "read by sirko-audio.js");
static_assert(offsetof(MessageFields, otp1) == 36, "read by sirko-audio.js");
static_assert(offsetof(MessageFields, otp2) == 40, "read by sirko-audio.js");
static_assert(sizeof(MessageFields) == 44, "allocated by sirko-audio.js");

constexpr std::size_t kMessageBytes = 10;

void fill_fields(const RawMessage_t& raw, MessageFields* out) {
  const varnel::Message parsed = varnel::MessageParser::parse(raw);
  const std::string hex = varnel::HexUtils::binary_to_hex(raw);
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->message, hex.data(), std::min(hex.size(), sizeof out->message - 1));
  std::memcpy(out->serial, parsed.serial.data(),
              std::min(parsed.serial.size(), sizeof out->serial - 1));
  out->otp1 = parsed.otps.at(0);
  out->otp2 = parsed.otps.at(1);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int sirko_failure_kind() { return failure_kind; }
EMSCRIPTEN_KEEPALIVE const char* sirko_failure_text() { return failure_text.c_str(); }

// --- decode --------------------------------------------------------------

// Null when the rate is refused.
EMSCRIPTEN_KEEPALIVE Decode* sirko_decode_new(double sample_rate) {
  return guarded("sampleRate: ", static_cast<Decode*>(nullptr),
                 [&] { return new Decode(sample_rate); });
}

// -1 when taken; the index of the first sample that is NaN or infinite
// (nothing of this piece is taken then); -2 on another failure.
EMSCRIPTEN_KEEPALIVE int sirko_decode_push(Decode* decode, const void* samples, int count,
                                           int kind) {
  return guarded("samples: ", -2, [&] {
    const float* audio = nullptr;
    if (kind == kFloat32) {
      audio = static_cast<const float*>(samples);
      for (int i = 0; i < count; ++i) {
        if (!std::isfinite(audio[i])) return i;
      }
    } else {
      decode->converted.resize(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        decode->converted[static_cast<std::size_t>(i)] =
            kind == kInt16 ? static_cast<const std::int16_t*>(samples)[i] / 32768.0f
                           : static_cast<const std::int8_t*>(samples)[i] / 128.0f;
      }
      audio = decode->converted.data();
    }
    decode->scanner.push(audio, static_cast<std::size_t>(count));
    return -1;
  });
}

// The number of frames found, or -1.
EMSCRIPTEN_KEEPALIVE int sirko_decode_finish(Decode* decode) {
  return guarded("samples: ", -1, [&] {
    decode->scan = decode->scanner.finish();
    return static_cast<int>(decode->scan.frames.size());
  });
}

// Frame `index`'s start in seconds, to the sample at 8000 per second (the
// tool prints it rounded to the millisecond).
EMSCRIPTEN_KEEPALIVE double sirko_decode_frame_at(const Decode* decode, int index) {
  return guarded("index: ", std::numeric_limits<double>::quiet_NaN(), [&] {
    return static_cast<double>(
               decode->scan.frames.at(static_cast<std::size_t>(index)).start_sample) /
           demod::kSampleRate;
  });
}

EMSCRIPTEN_KEEPALIVE int sirko_decode_frame_fields(const Decode* decode, int index,
                                                   MessageFields* out) {
  return guarded("samples: ", -1, [&] {
    fill_fields(decode->scan.frames.at(static_cast<std::size_t>(index)).message, out);
    return 0;
  });
}

EMSCRIPTEN_KEEPALIVE void sirko_decode_delete(Decode* decode) { delete decode; }

// --- messages ------------------------------------------------------------

// 20 hexadecimal digits (checked by the script) to the ten bytes.
EMSCRIPTEN_KEEPALIVE int sirko_message_from_hex(const char* text, unsigned char* out) {
  return guarded("message: ", -1, [&] {
    const std::vector<unsigned char> bytes = varnel::HexUtils::hex_to_binary(text);
    if (bytes.size() != kMessageBytes) throw std::invalid_argument("not 10 bytes");
    std::memcpy(out, bytes.data(), kMessageBytes);
    return 0;
  });
}

EMSCRIPTEN_KEEPALIVE int sirko_message_fields(const unsigned char* raw, MessageFields* out) {
  return guarded("message: ", -1, [&] {
    fill_fields(RawMessage_t(raw, raw + kMessageBytes), out);
    return 0;
  });
}

// The ten bytes of three fields.
EMSCRIPTEN_KEEPALIVE int sirko_message_pack(double serial, double otp1, double otp2,
                                            unsigned char* out) {
  return guarded("message.", -1, [&] {
    constexpr double kLargest = std::numeric_limits<std::uint32_t>::max();
    const RawMessage_t bytes = varnel::MessageParser::pack(
        whole_number(serial, 0, kLargest, "serial"), whole_number(otp1, 0, kLargest, "otp1"),
        whole_number(otp2, 0, kLargest, "otp2"));
    std::memcpy(out, bytes.data(), kMessageBytes);
    return 0;
  });
}

// --- encode --------------------------------------------------------------

// New samples (the script frees them), their count in *count; null on a
// failure.
EMSCRIPTEN_KEEPALIVE float* sirko_encode(const unsigned char* message, double speed,
                                         double sample_rate, double amplitude, int* count) {
  return guarded("options.", static_cast<float*>(nullptr), [&] {
    check_between(speed, demod::kSlowestSpeed, demod::kFastestSpeed, "speed");
    check_between(sample_rate, kLowestEncodeRate, kHighestEncodeRate, "sampleRate");
    if (!(amplitude > 0 && amplitude <= 1)) {
      throw std::invalid_argument("amplitude: " + number_text(amplitude) +
                                  " is not above 0 and at most 1");
    }
    demod::MessageBytes bytes{};
    std::memcpy(bytes.data(), message, kMessageBytes);
    demod::SynthOptions options;
    options.speed = speed;
    options.amplitude = amplitude * 128;
    const std::vector<float> audio = demod::synthesize_audio(bytes, options, sample_rate);
    auto* samples = static_cast<float*>(std::malloc(audio.size() * sizeof(float)));
    if (samples == nullptr) throw std::bad_alloc();
    std::memcpy(samples, audio.data(), audio.size() * sizeof(float));
    *count = static_cast<int>(audio.size());
    return samples;
  });
}

// --- capture window --------------------------------------------------------

EMSCRIPTEN_KEEPALIVE varnel::CaptureWindow* sirko_window_new(double capacity) {
  return guarded("options.", static_cast<varnel::CaptureWindow*>(nullptr), [&] {
    const std::uint32_t samples =
        whole_number(capacity, 1, std::numeric_limits<std::int32_t>::max(), "capacity");
    return new varnel::CaptureWindow(samples);
  });
}

// 1 when a frame decoded, 0 when not, -1 on a failure.
EMSCRIPTEN_KEEPALIVE int sirko_window_feed(varnel::CaptureWindow* window,
                                           const unsigned char* period, int count) {
  return guarded("period: ", -1, [&] {
    return window->feed(period, static_cast<std::size_t>(count)) ? 1 : 0;
  });
}

// Copies the last decoded message's ten bytes; 0 when none yet, -1 on a
// failure.
EMSCRIPTEN_KEEPALIVE int sirko_window_raw_message(const varnel::CaptureWindow* window,
                                                  unsigned char* out) {
  return guarded("window: ", -1, [&] {
    const RawMessage_t message = window->raw_message();
    if (message.size() != kMessageBytes) return 0;
    std::memcpy(out, message.data(), kMessageBytes);
    return 1;
  });
}

EMSCRIPTEN_KEEPALIVE int sirko_window_length(const varnel::CaptureWindow* window) {
  return static_cast<int>(window->length());
}

// Copies at most `room` samples of the window; how many it copied.
EMSCRIPTEN_KEEPALIVE int sirko_window_samples(const varnel::CaptureWindow* window,
                                              unsigned char* out, int room) {
  return guarded("samples: ", -1, [&] {
    const std::vector<unsigned char> samples = window->samples();
    const std::size_t copied = std::min(samples.size(), static_cast<std::size_t>(room));
    std::memcpy(out, samples.data(), copied);
    return static_cast<int>(copied);
  });
}

EMSCRIPTEN_KEEPALIVE void sirko_window_clear(varnel::CaptureWindow* window) { window->clear(); }

EMSCRIPTEN_KEEPALIVE void sirko_window_delete(varnel::CaptureWindow* window) { delete window; }

}  // extern "C"
