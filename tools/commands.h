// The tool's commands. Each adds its subcommand to the tool's command line,
// with its options bound to a settings record; once the line is parsed it
// runs with those settings, writes its results to `out` and its complaints
// to `err`, and returns the exit status. A mistake that only shows once the
// line is parsed is thrown as UsageError.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "demod/synth.h"

namespace sirko_tool {

constexpr int kExitSuccess = 0;
constexpr int kExitNoFrame = 1;     // decode, inspect: some file held no frame; listen: none in time
constexpr int kExitFailure = 2;     // usage error, unreadable or unwritable file
constexpr int kExitAudioError = 3;  // listen: no microphone, or one that cannot record

// Prefix of every complaint, so that it can be told from a result.
constexpr const char* kToolName = "sirko-audio";

struct DecodeSettings {
  std::vector<std::string> files;
  bool json = false;
  bool offset_binary = false;  // headerless files hold offset-binary samples
};
CLI::App* add_decode_command(CLI::App& tool, DecodeSettings& settings);
int run_decode(const DecodeSettings& settings, std::ostream& out, std::ostream& err);

struct EncodeSettings {
  std::optional<demod::MessageBytes> message;
  std::optional<uint32_t> serial;
  std::optional<uint32_t> otp1;
  std::optional<uint32_t> otp2;
  std::string output;
  demod::SynthOptions synth;
  bool offset_binary = false;
  bool wav = false;
};
CLI::App* add_encode_command(CLI::App& tool, EncodeSettings& settings);
int run_encode(const EncodeSettings& settings, std::ostream& out, std::ostream& err);

struct InspectSettings {
  std::vector<std::string> files;
  std::string output;  // the picture; empty: each file's name with .png
  std::optional<double> from_seconds;
  std::optional<double> to_seconds;
  bool json = false;
  bool offset_binary = false;  // headerless files hold offset-binary samples
};
CLI::App* add_inspect_command(CLI::App& tool, InspectSettings& settings);
int run_inspect(const InspectSettings& settings, std::ostream& out, std::ostream& err);

struct ListenSettings {
  unsigned timeout_seconds = 10;  // as the capture plug-in's "timeout" parameter
  bool json = false;
};
CLI::App* add_listen_command(CLI::App& tool, ListenSettings& settings);
int run_listen(const ListenSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace sirko_tool
