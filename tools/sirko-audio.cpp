// sirko-audio: makes and reads frame recordings from the command line.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
  using sirko_tool::kExitFailure;
  using sirko_tool::kToolName;
  int status;
  try {
    status = sirko_tool::run_command_line(std::vector<std::string>(argv + 1, argv + argc),
                                          std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << kToolName << ": out of memory\n";
    return kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << kToolName << ": " << error.what() << '\n';
    return kExitFailure;
  }
  // Results that never reached their file (a full disk, a closed pipe) are
  // a failure, not a success.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << kToolName << ": cannot write the output\n";
    return kExitFailure;
  }
  return status;
}
