// The tool's recording reader on any file. Input: one byte that picks the
// file's extension (most formats are recognised by their bytes, a few only
// by the name) and how headerless bytes are read, then the file itself. The
// reader gives samples or a FileError naming the file; anything else
// escaping is a finding, and so is a crash or a run past libFuzzer's
// -timeout.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tools/recording_file.h"
#include "tools/sample_file.h"

namespace {

constexpr const char* kExtensions[] = {"",     ".wav", ".raw", ".au",   ".mp3", ".mpc",
                                       ".sds", ".htk", ".sf",  ".ircam", ".mat", ".flac",
                                       ".ogg", ".aiff", ".MP2", ".8"};
constexpr std::size_t kExtensionCount = sizeof(kExtensions) / sizeof(kExtensions[0]);

// One folder per process: parallel fuzzing jobs do not share files.
std::string scratch_folder() {
  // A plain array: it outlives every static object, so the exit handler may read it.
  static char name[] = "/tmp/sirko-fuzz-reader-XXXXXX";
  static const std::string folder = [] {
    if (mkdtemp(name) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    // The folder goes with the process; the file in it is removed per input.
    std::atexit([] { rmdir(name); });
    return std::string(name);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const uint8_t choice = input.byte();
  const std::string path = scratch_folder() + "/recording" + kExtensions[choice % kExtensionCount];
  const auto headerless = (choice & 0x80) ? sirko_tool::HeaderlessSamples::offset_binary
                                          : sirko_tool::HeaderlessSamples::signed_stream;
  const std::vector<unsigned char> file = input.rest();
  sirko_tool::write_sample_file(path, file);

  try {
    const std::vector<unsigned char> samples = sirko_tool::read_recording(path, headerless);
    (void)samples;
  } catch (const sirko_tool::FileError& error) {
    const std::string message = error.what();
    FUZZ_CHECK(message.find(path) != std::string::npos);
  }
  std::remove(path.c_str());
  return 0;
}
