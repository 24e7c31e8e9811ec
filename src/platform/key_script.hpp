#pragma once
// Key scripts: the keys of a headless run, written as text. Printable characters stand for
// themselves (UTF-8, taken as their code page 437 code); named keys are written in angle
// brackets (<Enter>, <F10>, <Alt-C>, <Ctrl-A>, <lt> for "<"); <Snap> asks for a snapshot;
// the keys between <Ahead> and </Ahead> arrive together, as type-ahead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ScriptStep {
  enum class Kind { Keys, Snap };
  Kind kind = Kind::Keys;
  std::vector<int> keys;  // backend key codes (see backend.hpp); several for a type-ahead group
};

struct KeyScript {
  std::vector<ScriptStep> steps;
};

// Parses a script; on a fault returns nothing and puts a one-line reason into `error`.
std::optional<KeyScript> ParseKeyScript(std::string_view text, std::string& error);

// The key code of a key name without its brackets ("Enter", "F10", "Alt-C"), or -1.
int NamedKeyCode(std::string_view name);

}  // namespace platform
