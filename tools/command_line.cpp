#include "tools/command_line.h"

#include <CLI/CLI.hpp>

#include "tools/commands.h"
#include "tools/option_values.h"

namespace sirko_tool {

namespace {

const char kToolDescription[] = "Makes and reads recordings of sound frames.";
const char kToolFooter[] = "'sirko-audio COMMAND --help' tells more about each command.";

bool looks_like_option(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-';
}

// CLI11's texts where they leave the reader guessing: an unknown word is
// "not expected", and a mistyped command only makes a command "required".
std::string problem_of(const CLI::App& tool, const CLI::App* command,
                       const CLI::ParseError& error) {
  const bool left_over = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
                         (command == nullptr && dynamic_cast<const CLI::RequiredError*>(&error));
  if (!left_over) {
    // CLI11 names a flag given a value ("--json=1") without its dashes.
    const std::string what = error.what();
    const std::string flag_value = " was given a disallowed flag override";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        what.size() > flag_value.size() &&
        what.compare(what.size() - flag_value.size(), flag_value.size(), flag_value) == 0) {
      return "--" + what.substr(0, what.size() - flag_value.size()) + ": takes no value";
    }
    return what;
  }
  const std::vector<std::string> remaining =
      command != nullptr ? command->remaining() : tool.remaining();
  if (remaining.empty()) return command == nullptr ? "no command given" : error.what();
  const std::string& first = remaining.front();
  if (looks_like_option(first)) return "unknown option '" + first + "'";
  return (command == nullptr ? "unknown command '" : "unexpected argument '") + first + "'";
}

// "sirko-audio: COMMAND: PROBLEM (see sirko-audio COMMAND --help)"
void report_mistake(std::ostream& err, const CLI::App* command, const std::string& problem) {
  const std::string name = command != nullptr ? command->get_name() : "";
  err << kToolName << ": " << (name.empty() ? "" : name + ": ") << problem << " (see " << kToolName
      << (name.empty() ? "" : " " + name) << " --help)\n";
}

// The tool's own help, even once a command has been given.
std::string tool_help(const CLI::App& tool) {
  return tool.get_formatter()->make_help(&tool, tool.get_name(), CLI::AppFormatMode::Normal);
}

bool asked_for_help(const CLI::App& app) {
  const CLI::Option* help = app.get_help_ptr();
  return help != nullptr && help->count() > 0;
}

}  // namespace

int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err) {
  CLI::App tool(kToolDescription, kToolName);
  tool.footer(kToolFooter);
  // Inherited by the commands added below.
  tool.set_help_flag("-h,--help", "show this help and exit");
  tool.get_formatter()->label("SUBCOMMAND", "COMMAND");
  tool.set_version_flag("--version", std::string(kToolName) + " " + SIRKO_VERSION,
                        "print the version and exit");
  // Exactly one command; once it is named, a file called "encode" is a file.
  tool.require_subcommand(1);
  DecodeSettings decode_settings;
  EncodeSettings encode_settings;
  InspectSettings inspect_settings;
  ListenSettings listen_settings;
  CLI::App* decode = add_decode_command(tool, decode_settings);
  CLI::App* encode = add_encode_command(tool, encode_settings);
  CLI::App* inspect = add_inspect_command(tool, inspect_settings);
  CLI::App* listen = add_listen_command(tool, listen_settings);
  CLI::App* help = tool.add_subcommand("help", "show this help, or a command's");
  std::string help_topic;
  for (CLI::App* command : {decode, encode, inspect, listen, help}) command->group("Commands");
  help->add_option("COMMAND", help_topic, "the command to tell about")
      ->check(CLI::IsMember(
          {decode->get_name(), encode->get_name(), inspect->get_name(), listen->get_name()}));

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  const auto command_given = [&tool]() -> CLI::App* {
    const std::vector<CLI::App*> given = tool.get_subcommands();
    return given.empty() ? nullptr : given.front();
  };
  try {
    tool.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << tool.help();
    return kExitSuccess;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << '\n';
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    CLI::App* command = command_given();
    // Help wins over a mistake elsewhere on the line, as long as CLI11 got
    // as far as the request.
    if (asked_for_help(tool) || (command != nullptr && asked_for_help(*command))) {
      out << tool.help();
      return kExitSuccess;
    }
    report_mistake(err, command, problem_of(tool, command, error));
    return kExitFailure;
  }

  CLI::App* const command = command_given();
  try {
    if (command == decode) return run_decode(decode_settings, out, err);
    if (command == encode) return run_encode(encode_settings, out, err);
    if (command == inspect) return run_inspect(inspect_settings, out, err);
    if (command == listen) return run_listen(listen_settings, out, err);
  } catch (const UsageError& error) {
    report_mistake(err, command, error.what());
    return kExitFailure;
  }
  // help
  out << (help_topic.empty() ? tool_help(tool) : tool.get_subcommand(help_topic)->help(kToolName));
  return kExitSuccess;
}

}  // namespace sirko_tool
