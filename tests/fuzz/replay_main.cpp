// Runs a fuzz target's body over files without libFuzzer, so that the
// ordinary builds replay the seed corpus and every committed finding.
// Arguments are files or folders (read one level deep); a missing folder is
// skipped. A broken property aborts; an exception escaping fails the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so that a sanitizer sees any read past it.
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(exact.data(), exact.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (std::filesystem::exists(path)) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  // The empty input always runs: the smallest case every target must take.
  static const uint8_t nothing = 0;
  LLVMFuzzerTestOneInput(&nothing, 0);
  int failures = 0;
  for (const auto& file : files) {
    if (!replay(file)) ++failures;
  }
  std::printf("replayed %zu inputs\n", files.size() + 1);
  return failures == 0 ? 0 : 1;
}
