// The live road over files of headerless signed 8-bit samples at 8000 per
// second: each file fed to a fresh capture window in 2-second periods, as
// the recorder delivers them. Prints one line per file: its name and the
// message the window decoded first, or "-" for none. The channel bench
// (bench/channels/channels.py) reads these lines. With --judge first,
// instead the evidence of every candidate the second chance weighs over each
// whole file, to see what the confidence test asks of real channels.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "varnel/CaptureWindow.h"
#include "varnel/HexUtils.h"
#include "varnel/SampleConversion.h"
#include "varnel/SecondChance.h"

namespace {

constexpr std::size_t kPeriod = 16000;  // 2 seconds

// --judge: every candidate the second chance weighs over the whole file,
// one line each: file, kind, whether its check held, message, evidence.
void judge(const char* path, const std::vector<unsigned char>& samples) {
  const varnel::SecondChance::Report report = varnel::SecondChance::examine(
      varnel::SampleConversion::signed_to_offset_binary(samples), true);
  for (const auto& judged : report.judged) {
    std::printf("%s %d %d %s %.4f %.4f %.4f %.4f %.4f %.4f\n", path,
                static_cast<int>(judged.candidate), judged.held ? 1 : 0,
                judged.held ? varnel::HexUtils::binary_to_hex(judged.message).c_str() : "-",
                judged.evidence.band.margin, judged.evidence.band.envelope,
                judged.evidence.band.contrast, judged.evidence.table.margin,
                judged.evidence.table.envelope, judged.evidence.table.contrast);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const bool judging = argc > 1 && std::string(argv[1]) == "--judge";
  for (int i = judging ? 2 : 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "live_road: cannot read %s\n", argv[i]);
      status = 2;
      continue;
    }
    const std::vector<unsigned char> samples((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
    if (judging) {
      judge(argv[i], samples);
      continue;
    }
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
