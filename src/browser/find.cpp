#include "browser/find.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/dos.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "reader/masks.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

namespace browser {
namespace {

constexpr std::int64_t kFetchAhead = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of digits; answers how many there were.
std::size_t SkipDigits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - start;
}

void WaitForEsc() {
  while (shell::GetFreshKey() != platform::kKeyEsc) {
  }
}

// The literal runs that begin and end a pattern (up to its first and from its last wildcard).
// A name that matches begins with the one and ends with the other: testing those first spares
// the matcher nearly every name of a long list.
struct LiteralEnds {
  std::string_view head, tail;
  explicit LiteralEnds(std::string_view pattern) {
    const std::size_t first = pattern.find_first_of("*?");
    head = pattern.substr(0, first);
    tail = first == std::string_view::npos ? pattern : pattern.substr(pattern.find_last_of("*?") + 1);
  }
  // Compared a character at a time: names are short, and a call per name would cost more.
  bool Admit(std::string_view name) const {
    if (name.size() < head.size() || name.size() < tail.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i)
      if (name[i] != head[i]) return false;
    const std::size_t end = name.size() - tail.size();
    for (std::size_t i = 0; i < tail.size(); ++i)
      if (name[end + i] != tail[i]) return false;
    return true;
  }
};

bool Matches(const catalog::CatalogNode* entry, FindModeKind mode, const LiteralEnds& ends) {
  switch (mode) {
    case FindFilenames: return ends.Admit(entry->name) && reader::WildcardMatch(FindText, entry->name);
    case FindComments: return reader::WildcardMatch(FindText, shell::UpperCaseText(entry->comment.view()));
    case FindSize: return entry->size > FreeSpaceRequired && (entry->attributes & (platform::kDirectory | platform::kVolumeLabel)) != 0;
    case FindNone: break;
  }
  return false;
}

// The index of the first match after `start`, or 0.
std::int64_t Search(const EntryList& list, std::int64_t start, FindModeKind mode) {
  const std::int64_t count = list.count();
  const LiteralEnds ends(FindText);
  for (std::int64_t i = start + 1; i <= count; ++i) {
    // Nodes are fetched ahead: a sorted list visits them in no order of memory.
    if (i + kFetchAhead <= count) __builtin_prefetch(list[i + kFetchAhead]);
    if (Matches(list[i], mode, ends)) return i;
  }
  return 0;
}

std::string NotFoundText(FindModeKind mode) {
  if (mode != FindSize) return FindText + " not found.";
  char figure[400];
  std::snprintf(figure, sizeof figure, "%8.0f", FreeSpaceRequired);
  return "Entry with greater than " + std::string(figure) + " bytes free " + " not found.";
}

}  // namespace

bool ParseFreeSpace(std::string_view text, double& value) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t start = at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t whole = SkipDigits(text, at);
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    fraction = SkipDigits(text, at);
    if (fraction == 0) return false;
  }
  if (whole == 0 && fraction == 0) return false;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (SkipDigits(text, at) == 0) return false;
  }
  if (at != text.size()) return false;
  const std::string number(text.substr(start));
  value = std::strtod(number.c_str(), nullptr);
  // A figure beyond the range of numbers is no figure at all.
  return std::isfinite(value);
}

std::int64_t FindDialog(const EntryList& list, std::int64_t selection) {
  std::int64_t result = selection;
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(1, 23, "search Filenames Comments or Size : ");
  char key;
  do key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
  while (key != platform::kKeyEsc && key != 'C' && key != 'F' && key != 'S');
  if (key == 'F' || key == 'C') {
    shell::WriteMenuText(1, 24, "enter search string: ");
    FindText.clear();
    shell::EditLine(FindText, 39);
    FindText = shell::UpperCaseText(FindText);
    result = FindNext(list, 0, static_cast<FindModeKind>(key));
  } else if (key == 'S') {
    shell::WriteMenuText(1, 24, "enter Free Space required: ");
    FreeSpaceText.clear();
    shell::EditLine(FreeSpaceText, 10);
    double value = 0;
    if (ParseFreeSpace(FreeSpaceText, value)) {
      FreeSpaceRequired = value;
      result = FindNext(list, 0, FindSize);
    } else {
      FreeSpaceRequired = 0;
      shell::WriteMenuText(1, 23, "Invalid free space entry");
      shell::WriteMenuText(1, 24, "");
      shell::WriteMenuText(55, 24, "press <ESC> to continue");
      WaitForEsc();
      // No search runs: the selection goes to the first entry, and Next-find waits for a new Find.
      FindMode = FindNone;
      result = 0;
    }
  }
  return result;
}

std::int64_t FindNext(const EntryList& list, std::int64_t start, FindModeKind mode) {
  FindMode = mode;
  const std::string& text = mode == FindSize ? FreeSpaceText : FindText;
  if (mode == FindNone || text.empty() || (mode != FindSize && FindText == std::string(1, static_cast<char>(platform::kKeyEsc)))) return start;
  const char* label = mode == FindFilenames ? "filenames" : mode == FindComments ? "comments" : "volumes";
  shell::WriteMenuText(1, 23, std::string("searching ") + label + " for: " + text);
  shell::WriteMenuText(1, 24, "");
  platform::PresentScreen();
  if (const std::int64_t found = Search(list, start, mode); found != 0) return found;
  shell::WriteMenuText(1, 23, NotFoundText(mode));
  shell::WriteMenuText(54, 24, "press <ESC> to continue");
  WaitForEsc();
  return start;
}

}  // namespace browser
