/*
 * Runs demod_decode once with a trace and writes its result as a single flat JSON object. The
 * object holds the code, the message (hex only on success) and each traced position. The add
 * helper appends one key and value, inserting the comma, and hex spells byte arrays as lowercase
 * pairs.
 */
#include "decode_trace.h"

#include <cstdarg>
#include <cstdio>

#include "demod/demod.h"

namespace {

// The format attribute lets the compiler check every call's arguments against its printf-style
// format.
void add(std::string& json, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void add(std::string& json, const char* name, const char* format, ...) {
  // vsnprintf cuts any formatted value longer than 63 characters to fit this buffer.
  char value[64];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(value, sizeof value, format, arguments);
  va_end(arguments);
  // A comma goes before every pair but the first: until the first add the string is just "{",
  // whose size is 1.
  json += json.size() > 1 ? ",\"" : "\"";
  json += name;
  json += "\":";
  json += value;
}

std::string hex(const unsigned char* bytes, int count) {
  std::string text;
  // Holds two hex digits and the terminating null that snprintf writes.
  char digits[3];
  for (int i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

}  // namespace

std::string decode_trace_json(const unsigned char* samples, int count, int mode) {
  unsigned char message[10] = {};
  demod_trace trace{};
  const int code =
      demod_decode(samples, count, message, mode, demod_default_kernels, &trace, nullptr);
  std::string json = "{";
  add(json, "code", "%d", code);
  // On any code but DEMOD_OK the message is written as an empty string, not as the buffer's zeros.
  add(json, "message", "\"%s\"", code == DEMOD_OK ? hex(message, 10).c_str() : "");
  add(json, "alpha_sweep", "\"%a\"", static_cast<double>(trace.alpha_sweep));
  add(json, "alpha", "\"%a\"", static_cast<double>(trace.alpha));
  add(json, "symbol_length", "\"%a\"", static_cast<double>(trace.symbol_length));
  add(json, "frame_start", "\"%a\"", static_cast<double>(trace.frame_start));
  add(json, "comb_start", "\"%a\"", static_cast<double>(trace.comb_start));
  add(json, "first_symbol", "\"%a\"", static_cast<double>(trace.first_symbol));
  add(json, "window_start", "%d", trace.window_start);
  add(json, "window_blocks", "%d", trace.window_blocks);
  add(json, "candidates", "%d", trace.candidates);
  add(json, "first_candidate", "\"%a\"", static_cast<double>(trace.first_candidate));
  add(json, "accepted_start", "\"%a\"", static_cast<double>(trace.accepted_start));
  add(json, "block_length", "%d", trace.block_length);
  add(json, "start_sample", "\"%a\"", demod_symbol_start(trace, trace.accepted_start));
  // The symbols are appended directly, without add's 64-character value buffer, and this also
  // closes the object.
  json += ",\"symbols\":\"" + hex(trace.symbols, sizeof trace.symbols) + "\"}";
  return json;
}
