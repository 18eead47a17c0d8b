// The tool's command line: parses the arguments (without the program's
// name), runs the command they name and returns the exit status. Help and
// the version go to `out`; a mistake in the arguments is one line on `err`
// naming it, and exit status 2.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sirko_tool {

int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);

}  // namespace sirko_tool
