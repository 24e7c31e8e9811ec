#include "shell/command_line.hpp"

#include <cctype>
#include <charconv>

namespace shell {

const char* UsageText() {
  return "usage: volix [options] [CATALOG]\n"
         "  CATALOG              catalog file offered at start-up (default CATALOG.CAT)\n"
         "  --drive X=PATH       map drive X: to a directory, a FAT image or a device (repeatable)\n"
         "  --box X=FOLDER       make drive X: a box of diskettes: the images of FOLDER, one per read\n"
         "  --printer PATH       write printer output (LPT1) to a device or file\n"
         "  --printer '|COMMAND' send printer output to a command, for example '|lpr'\n"
         "  --keys SCRIPT        run headless, typing the keys of SCRIPT\n"
         "  --keys-file FILE     run headless, typing the keys read from FILE\n"
         "  --screen FILE        write the snapshots of a headless run to FILE\n"
         "  --attrs              add the attribute bytes to every snapshot\n"
         "  --memory BYTES       set the free-memory figure at start-up to BYTES\n"
         "  --help               print this text and exit\n"
         "  --version            print the version and exit\n";
}

const char* VersionText() { return "Volix 1.0.0\n"; }

namespace {

bool ParseByteCount(const std::string& text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && value >= 0;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument[0] != '-') {
      if (!line.catalog) line.catalog = argument;
      continue;
    }
    std::string name = argument;
    std::optional<std::string> value;
    if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const auto takeValue = [&]() -> bool {
      if (value) return true;
      if (i + 1 >= arguments.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = arguments[++i];
      return true;
    };
    if (name == "--help") {
      line.help = true;
    } else if (name == "--version") {
      line.version = true;
    } else if (name == "--attrs") {
      line.attributes = true;
    } else if (name == "--keys" || name == "--keys-file" || name == "--screen" || name == "--printer") {
      if (!takeValue()) return std::nullopt;
      if (name == "--keys") line.keys = *value;
      else if (name == "--keys-file") line.keysFile = *value;
      else if (name == "--screen") line.screenFile = *value;
      else line.printer = *value;
    } else if (name == "--memory") {
      if (!takeValue()) return std::nullopt;
      std::int64_t bytes = 0;
      if (!ParseByteCount(*value, bytes)) {
        error = "--memory needs a number of bytes, not \"" + *value + "\"";
        return std::nullopt;
      }
      line.memory = bytes;
    } else if (name == "--drive" || name == "--box") {
      if (!takeValue()) return std::nullopt;
      const std::string& mapping = *value;
      if (mapping.size() < 3 || mapping[1] != '=' || !std::isalpha(static_cast<unsigned char>(mapping[0]))) {
        error = name + " needs X=" + (name == "--box" ? "FOLDER" : "PATH") + " with a drive letter X, not \"" + mapping + "\"";
        return std::nullopt;
      }
      auto& mappings = name == "--box" ? line.boxes : line.drives;
      mappings.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(mapping[0]))), mapping.substr(2));
    } else {
      error = "unknown option " + argument;
      return std::nullopt;
    }
  }
  for (const auto& box : line.boxes)
    for (const auto& drive : line.drives)
      if (box.first == drive.first) {
        error = std::string("drive ") + box.first + ": is given both by --drive and by --box";
        return std::nullopt;
      }
  if (line.keys && line.keysFile) {
    error = "--keys and --keys-file cannot be used together";
    return std::nullopt;
  }
  return line;
}

}  // namespace shell
