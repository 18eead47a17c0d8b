// web_native_reference: what the web tests compare the module with, from
// the native build.
//   trace FILE...   each file's headerless offset-binary samples decoded
//                   whole in both block modes, one line per file as the
//                   module's test build prints it (sirko_test_decode_trace)
//   frames FILE...  each recording read and scanned as `sirko-audio decode`
//                   does (soxr for audio files), one line per file with
//                   the frames' start samples, which the tool prints only
//                   to the millisecond
//   audio RATE FILE...  each file's 32-bit floats (native byte order) at
//                   RATE scanned by the capture library's road, the web
//                   build's (its own resampler); lines as for frames
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode_trace.h"
#include "tools/recording_file.h"
#include "varnel/HexUtils.h"
#include "varnel/RecordingScanner.h"

namespace {

std::vector<unsigned char> file_bytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void print_trace(const char* path) {
  const std::vector<unsigned char> samples = file_bytes(path);
  const int count = static_cast<int>(samples.size());
  std::cout << "{\"mode0\":" << decode_trace_json(samples.data(), count, 0)
            << ",\"mode1\":" << decode_trace_json(samples.data(), count, 1) << "}\n";
}

void print_frames(const varnel::RecordingScan& scan) {
  std::cout << "{\"frames\":[";
  for (std::size_t i = 0; i < scan.frames.size(); ++i) {
    std::cout << (i == 0 ? "" : ",") << "{\"message\":\""
              << varnel::HexUtils::binary_to_hex(scan.frames[i].message)
              << "\",\"start_sample\":" << scan.frames[i].start_sample << "}";
  }
  std::cout << "]}\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "trace" && mode != "frames" && !(mode == "audio" && argc > 2)) {
    std::cerr << "usage: web_native_reference trace|frames|audio RATE FILE...\n";
    return 2;
  }
  try {
    if (mode == "audio") {
      const double rate = std::stod(argv[2]);
      for (int i = 3; i < argc; ++i) {
        const std::vector<unsigned char> bytes = file_bytes(argv[i]);
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        print_frames(varnel::RecordingScanner::scan_audio(samples.data(), samples.size(), rate));
      }
    }
    for (int i = 2; mode != "audio" && i < argc; ++i) {
      if (mode == "trace") {
        print_trace(argv[i]);
      } else {
        print_frames(varnel::RecordingScanner::scan(
            sirko_tool::read_recording(argv[i], sirko_tool::HeaderlessSamples::signed_stream)));
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "web_native_reference: " << error.what() << '\n';
    return 2;
  }
  return 0;
}
