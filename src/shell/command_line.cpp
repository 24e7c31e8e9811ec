/*
 * Turns the argument strings into a CommandLine in a single pass from left to right. Each round
 * either stores a plain argument or matches an option by name, and an option that needs a value
 * may take the following argument with it. The first fault ends the parse with an empty result and
 * its reason in `error`. Combinations of options that depend on the whole line, such as a drive
 * mapped twice or a mode without a catalog, are judged after the loop, so options may come in any
 * order.
 */
#include "shell/command_line.hpp"

#include <cctype>
#include <charconv>

namespace shell {

const char* UsageText() {
  // Nothing ties this text to the option chain in ParseCommandLine, so an option added there needs
  // its line here by hand.
  return "usage: volix [options] [CATALOG]\n"
         "  CATALOG              catalog file offered at start-up (default CATALOG.CAT)\n"
         "  --drive X=PATH       map drive X: to a directory, a FAT or CD image, or a device (repeatable)\n"
         "  --box X=FOLDER       make drive X: a box of diskettes: the images of FOLDER, one per read\n"
         "  --printer PATH       write printer output (LPT1) to a device or file\n"
         "  --printer '|COMMAND' send printer output to a command, for example '|lpr'\n"
         "  --keys SCRIPT        run headless, typing the keys of SCRIPT\n"
         "  --keys-file FILE     run headless, typing the keys read from FILE\n"
         "  --screen FILE        write the snapshots of a headless run to FILE\n"
         "  --attrs              add the attribute bytes to every snapshot\n"
         "  --memory BYTES       set the free-memory figure at start-up to BYTES\n"
         "  --find PATTERN CATALOG\n"
         "                       print the entries whose name matches PATTERN (wildcards * and ?)\n"
         "  --comments           with --find, match the comments instead of the names\n"
         "  --export csv CATALOG print every entry of the catalog as CSV\n"
         "  --export ncdu CATALOG [VOLUME]\n"
         "                       print the volume, or every volume, in ncdu's JSON export format\n"
         "  --list CATALOG       print the catalog list as the Print command writes a list file\n"
         "  --help               print this text and exit\n"
         "  --version            print the version and exit\n";
}

const char* VersionText() { return "Volix 1.0.0\n"; }

namespace {

// Sets the mode of the line unless another was set already.
bool SetMode(CommandLine& line, CommandMode mode, std::string& error) {
  // Screen is the default and so stands for "no mode yet". Giving the same mode twice passes, and
  // with two --find options the later pattern stays; --export csv followed by --export ncdu fails,
  // as those are two modes.
  if (line.mode != CommandMode::Screen && line.mode != mode) {
    error = "--find, --export and --list cannot be used together";
    return false;
  }
  line.mode = mode;
  return true;
}

// The arguments that the modes need, and none that they do not take.
bool CheckMode(const CommandLine& line, std::string& error) {
  // Tested before the return for Screen below: --comments on its own leaves the mode at Screen and
  // would otherwise be accepted without effect.
  if (line.findComments && line.mode != CommandMode::Find) {
    error = "--comments is an option of --find";
    return false;
  }
  if (line.mode == CommandMode::Screen) return true;
  if (!line.catalog) {
    error = "--find, --export and --list need a CATALOG";
    return false;
  }
  if (line.volume && line.mode != CommandMode::ExportNcdu) {
    error = "only --export ncdu takes a VOLUME after the CATALOG";
    return false;
  }
  return true;
}

bool ParseByteCount(const std::string& text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  // from_chars stops at the first character that is not part of the number, so "64K" leaves `ptr`
  // short of `end` and is refused. A figure too large for 64 bits sets `ec`, and "-5" parses but
  // fails the test for a negative value.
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
      else if (!line.volume) line.volume = argument;
      continue;
    }
    std::string name = argument;
    std::optional<std::string> value;
    // Splits at the first equals sign, so --drive=A=/img gives the name --drive and the value
    // A=/img. An empty value, as in --screen=, still counts as given.
    if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    // A value written after the equals sign comes first; otherwise the next argument is taken and
    // `i` moves past it, whatever it looks like: in "--find --list" the pattern is "--list".
    // Calling it again for the same option takes nothing more, since `value` is then set.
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
    } else if (name == "--find") {
      if (!takeValue() || !SetMode(line, CommandMode::Find, error)) return std::nullopt;
      line.findPattern = *value;
    } else if (name == "--comments") {
      line.findComments = true;
    } else if (name == "--export") {
      if (!takeValue()) return std::nullopt;
      // Must come before SetMode, where everything other than csv would select the ncdu export.
      if (*value != "csv" && *value != "ncdu") {
        error = "--export needs csv or ncdu, not \"" + *value + "\"";
        return std::nullopt;
      }
      if (!SetMode(line, *value == "csv" ? CommandMode::ExportCsv : CommandMode::ExportNcdu, error)) return std::nullopt;
    } else if (name == "--list") {
      if (!SetMode(line, CommandMode::List, error)) return std::nullopt;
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
      // Three characters are the shortest mapping: a letter, the equals sign and one character of
      // path. "a=x" is stored as drive A with "x"; "a=" and "1=x" are refused. The casts matter
      // because isalpha and toupper are undefined for negative char values.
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
  // Letters were stored in upper case, so --drive a=x and --box A=y are found to clash here.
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
  if (!CheckMode(line, error)) return std::nullopt;
  return line;
}

}  // namespace shell
