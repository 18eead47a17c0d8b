// What only the tests and the benchmark reach, in the module's test build:
// the heap in use, whole decodes traced or alone, and the synthesizer with
// all its options.
#include <emscripten/emscripten.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode_trace.h"
#include "demod/demod.h"
#include "demod/synth.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE unsigned sirko_test_heap_in_use() {
  return static_cast<unsigned>(mallinfo().uordblks);
}

// DecodeBuffer alone, as bench_demod times it natively.
EMSCRIPTEN_KEEPALIVE int sirko_test_decode_buffer(const unsigned char* samples, int count) {
  unsigned char message[10];
  return DecodeBuffer(samples, count, message, 1);
}

// As web_native_reference prints it for one file.
EMSCRIPTEN_KEEPALIVE const char* sirko_test_decode_trace(const unsigned char* samples,
                                                         int count) {
  static std::string line;
  line = "{\"mode0\":" + decode_trace_json(samples, count, 0) +
         ",\"mode1\":" + decode_trace_json(samples, count, 1) + "}";
  return line.c_str();
}

// demod::synthesize_frame of ten bytes, or with `message` null
// synthesize_symbols({}) (silence or noise alone); signed samples, freed
// by the caller; snr_db NaN for no noise.
EMSCRIPTEN_KEEPALIVE unsigned char* sirko_test_synthesize(const unsigned char* message,
                                                          double speed, double amplitude,
                                                          double lead_seconds, double phase,
                                                          double tail_seconds, double snr_db,
                                                          unsigned seed, int* count) {
  demod::SynthOptions options;
  options.speed = speed;
  options.amplitude = amplitude;
  options.lead_seconds = lead_seconds;
  options.phase = phase;
  options.tail_seconds = tail_seconds;
  if (!std::isnan(snr_db)) options.snr_db = snr_db;
  options.seed = seed;
  std::vector<unsigned char> samples;
  if (message != nullptr) {
    demod::MessageBytes bytes{};
    std::memcpy(bytes.data(), message, bytes.size());
    samples = demod::synthesize_frame(bytes, options);
  } else {
    samples = demod::synthesize_symbols({}, options);
  }
  auto* copy = static_cast<unsigned char*>(std::malloc(samples.size() + 1));
  if (copy != nullptr) std::memcpy(copy, samples.data(), samples.size());
  *count = static_cast<int>(samples.size());
  return copy;
}

}  // extern "C"
