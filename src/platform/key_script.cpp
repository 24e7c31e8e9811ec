/*
 * Turns a text script into an ordered list of steps, reading it once from left to right. Plain
 * characters become code page 437 codes, and names in angle brackets go through NamedKeyCode
 * unless they are one of the markers that group keys or ask for a snap. A key outside a group
 * becomes a step of its own, while a group's keys are gathered and become one step when it closes.
 * The first error ends parsing with a message and no script, so steps already gathered are lost.
 */
#include "platform/key_script.hpp"

#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "platform/backend.hpp"
#include "platform/cp437.hpp"
#include "platform/keys.hpp"

namespace platform {
namespace {

// A name from the script as an error shows it: control bytes and bytes above 126 as \xHH, so
// that a hostile script cannot break the one-line message or send the terminal its own
// sequences; cut after 40 characters.
std::string PrintableName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  // The unsigned type keeps the shift below from giving a negative index for bytes from 80h up.
  // The cut counts bytes before escaping, so 40 control bytes still show as 160 characters.
  for (unsigned char c : name.substr(0, 40)) {
    if (c >= 0x20 && c < 0x7F) {
      shown.push_back(static_cast<char>(c));
    } else {
      shown += "\\x";
      shown.push_back(kHex[c >> 4]);
      shown.push_back(kHex[c & 0x0F]);
    }
  }
  if (name.size() > 40) shown += "...";
  return shown;
}

constexpr std::array<std::pair<std::string_view, int>, 14> kNamedKeys{{
    {"Enter", kKeyEnter},
    {"Esc", kKeyEsc},
    {"Tab", kKeyTab},
    {"BS", kKeyBackspace},
    {"lt", '<'},
    {"Up", kExtendedKey + kScanUp},
    {"Down", kExtendedKey + kScanDown},
    {"Left", kExtendedKey + kScanLeft},
    {"Right", kExtendedKey + kScanRight},
    {"Home", kExtendedKey + kScanHome},
    {"End", kExtendedKey + kScanEnd},
    {"PgUp", kExtendedKey + kScanPgUp},
    {"PgDn", kExtendedKey + kScanPgDn},
    {"Ins", kExtendedKey + kScanIns},
}};

}  // namespace

// Names match by exact case, except for the letter after "Ctrl-" and the "alt-" spelling. The
// result is -1 when nothing matches.
int NamedKeyCode(std::string_view name) {
  for (const auto& [keyName, code] : kNamedKeys)
    if (name == keyName) return code;
  if (name == "Del") return kExtendedKey + kScanDel;
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return -1;
      number = number * 10 + (c - '0');
    }
    // F10 gives kScanF1 + 9; F0 and F11 are refused.
    if (number >= 1 && number <= 10) return kExtendedKey + kScanF1 + number - 1;
    return -1;
  }
  if (name.size() == 5 && (name.starts_with("Alt-") || name.starts_with("alt-"))) {
    const int scan = AltLetterScanCode(name[4]);
    return scan < 0 ? -1 : kExtendedKey + scan;
  }
  if (name.size() == 6 && name.starts_with("Ctrl-")) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[5])));
    // Ctrl-C and Ctrl-c both give 3, as 'C' - 'A' + 1.
    if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 1;
  }
  return -1;
}

std::optional<KeyScript> ParseKeyScript(std::string_view text, std::string& error) {
  KeyScript script;
  bool ahead = false;
  std::vector<int> aheadKeys;
  const auto addKey = [&](int code) {
    if (ahead) aheadKeys.push_back(code);
    else script.steps.push_back(ScriptStep{ScriptStep::Kind::Keys, {code}});
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '<') {
      const std::size_t close = text.find('>', pos + 1);
      if (close == std::string_view::npos) {
        error = "key script: \"<\" at offset " + std::to_string(pos) + " is not closed (write <lt> for a \"<\")";
        return std::nullopt;
      }
      // For "<Up>" at offset 0, close is 3, the name is the 2 bytes from offset 1, and reading
      // resumes at 4.
      const std::string_view name = text.substr(pos + 1, close - pos - 1);
      pos = close + 1;
      if (name == "Ahead") {
        if (ahead) { error = "key script: <Ahead> inside <Ahead>"; return std::nullopt; }
        ahead = true;
        aheadKeys.clear();
      } else if (name == "/Ahead") {
        if (!ahead) { error = "key script: </Ahead> without <Ahead>"; return std::nullopt; }
        ahead = false;
        // An empty group adds no step.
        if (!aheadKeys.empty()) script.steps.push_back(ScriptStep{ScriptStep::Kind::Keys, aheadKeys});
      } else if (name == "Snap") {
        if (ahead) { error = "key script: <Snap> inside <Ahead>"; return std::nullopt; }
        script.steps.push_back(ScriptStep{ScriptStep::Kind::Snap, {}});
      } else {
        const int code = NamedKeyCode(name);
        if (code < 0) { error = "key script: unknown key <" + PrintableName(name) + ">"; return std::nullopt; }
        addKey(code);
      }
      continue;
    }
    // Nothing else on this path advances pos, so the loop relies on DecodeUtf8 to move it past the
    // character.
    const int code = UnicodeToCp437(DecodeUtf8(text, pos));
    if (code < 0) continue;  // a character that code page 437 lacks is dropped, as typing drops it
    // Enter must therefore be written as <Enter>.
    if (code == '\n' || code == '\r') continue;  // line breaks only lay out a script file
    addKey(code);
  }
  if (ahead) { error = "key script: <Ahead> without </Ahead>"; return std::nullopt; }
  return script;
}

}  // namespace platform
