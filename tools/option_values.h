// Option values read strictly: the whole text must be the value, within its
// range. CLI11 parses the command line; these say which texts it takes.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sirko_tool {

// A mistake that only shows once the whole command line is parsed (options
// that go together, say); reported like CLI11's own, naming the argument.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a text is not a value of its option; the option's name is added by
// whoever reports it.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A finite number within [low, high], or (low, high] when low_open.
struct RealRange {
  double low;
  double high;
  bool low_open = false;
};

double read_real(const std::string& text, const RealRange& range);
// Decimal digits only: no sign, no base prefix, no blanks.
uint64_t read_whole(const std::string& text, uint64_t low, uint64_t high);
// Any name but the empty one.
std::string read_file_name(const std::string& text);

// An option whose text `read` turns into *target. A text it refuses stops
// the parse with "NAME: why"; CLI11's own conversions are not used, since
// they take "nan" for a number in range and "010" for eight.
template <typename T, typename Read>
CLI::Option* add_read_option(CLI::App& command, const std::string& name, T& target, Read read,
                             const std::string& description, const std::string& value_name) {
  const CLI::Validator check(
      [read](std::string& text) {
        try {
          read(text);
          return std::string();
        } catch (const ValueError& error) {
          return std::string(error.what());
        }
      },
      "", value_name);
  return command
      .add_option_function<std::string>(
          name, [&target, read](const std::string& text) { target = read(text); }, description)
      ->check(check)
      ->type_name(value_name);
}

}  // namespace sirko_tool
