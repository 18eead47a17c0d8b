// Runs a command (the page runner on the demo page) while a paced test
// microphone plays a recording:
//   sirko-demo-page FRAME_FILE COMMAND [ARGS...]
// The command inherits the microphone's ALSA and JACK settings; its exit
// status is ours.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "test_microphone.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FRAME_FILE COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 2;
  }
  const std::vector<unsigned char> samples((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
  try {
    const auto microphone = test_audio::Microphone::paced(samples);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
      std::fprintf(stderr, "%s: cannot run %s\n", argv[0], argv[2]);
      return 2;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: no test microphone: %s\n", argv[0], e.what());
    return 2;
  }
}
