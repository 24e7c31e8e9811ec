#pragma once
// Part of the main program, volix_app.
// The command line: volix [options] [CATALOG].

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

// The modes that print from a catalog without the screen.
enum class CommandMode { Screen, Find, ExportCsv, ExportNcdu, List };

struct CommandLine {
  std::optional<std::string> catalog;     // the first argument that is not an option
  std::optional<std::string> volume;      // the second, for --export ncdu
  CommandMode mode = CommandMode::Screen;
  std::string findPattern;                // --find PATTERN
  bool findComments = false;              // --comments
  std::optional<std::string> keys;        // --keys SCRIPT
  std::optional<std::string> keysFile;    // --keys-file FILE
  std::optional<std::string> screenFile;  // --screen FILE
  bool attributes = false;                // --attrs
  std::optional<std::int64_t> memory;     // --memory BYTES
  std::vector<std::pair<char, std::string>> drives;  // --drive X=PATH, in order
  std::vector<std::pair<char, std::string>> boxes;   // --box X=FOLDER, in order
  std::optional<std::string> printer;                // --printer PATH or '|COMMAND'
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. On a fault returns nothing and sets `error`
// to one line saying what is wrong.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);

// The usage text printed by --help and after a fault.
const char* UsageText();
const char* VersionText();

}  // namespace shell
