// The live road over files of headerless signed 8-bit samples at 8000 per
// second: each file fed to a fresh capture window in 2-second periods, as
// the recorder delivers them. Prints one line per file: its name and the
// message the window decoded first, or "-" for none. The channel bench
// (bench/channels/channels.py) reads these lines.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "varnel/CaptureWindow.h"
#include "varnel/HexUtils.h"

namespace {

constexpr std::size_t kPeriod = 16000;  // 2 seconds

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "live_road: cannot read %s\n", argv[i]);
      status = 2;
      continue;
    }
    const std::vector<unsigned char> samples((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
    varnel::CaptureWindow window;
    bool found = false;
    for (std::size_t at = 0; at < samples.size() && !found; at += kPeriod) {
      const std::size_t count = std::min(kPeriod, samples.size() - at);
      found = window.feed(samples.data() + at, count);
    }
    std::printf("%s %s\n", argv[i],
                found ? varnel::HexUtils::binary_to_hex(window.raw_message()).c_str() : "-");
  }
  return status;
}
