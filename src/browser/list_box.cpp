#include "browser/list_box.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "browser/erase.hpp"
#include "platform/cp437.hpp"
#include "platform/dos.hpp"
#include "platform/dos_date.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;

namespace browser {
namespace {

// First index of the fixed page of twelve that holds the index (truncating toward zero).
std::int64_t PageStart(std::int64_t index) { return (index - 1) / kPageLines * kPageLines + 1; }

bool ErasedAt(const EntryList& list, std::int64_t index) {
  return index >= 1 && index <= list.count() && IsErased(list[index]);
}

// A size as a whole number, right-aligned in 8 characters and wider when it needs more.
std::string WholeNumber(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%8.0f", value);
  return text;
}

// Splits a directory's path into volume and path: with two colons the second one divides them,
// since a volume read from a path carries a drive colon in its own name.
void SplitLocation(std::string_view location, std::string_view& volume, std::string_view& path) {
  const std::size_t first = location.find(':');
  const std::size_t second = first == std::string_view::npos ? first : location.find(':', first + 1);
  const std::size_t divide = second != std::string_view::npos ? second : first;
  if (divide == std::string_view::npos) {
    volume = {};
    path = location;
  } else {
    volume = location.substr(0, divide);
    path = location.substr(divide + 1);
  }
}

// A field of the information box from column 41, blanked up to column 79 so that the frame stays.
void WriteInfoField(int row, std::string_view text) {
  platform::WriteAt(shell::FitText(text, 39), row, 41, WindowColours());
}

std::string DateText(std::uint16_t date) {
  const platform::DosDate day = platform::UnpackDosDate(date);
  char text[16];
  std::snprintf(text, sizeof text, "%2d-%2d-%4d", day.month, day.day, day.year);
  return text;
}

// One step up, past erased entries (stopping above the first entry).
void MoveUp(const EntryList& list, std::int64_t& selection) {
  do --selection;
  while (selection >= 1 && ErasedAt(list, selection));
}

}  // namespace

std::uint8_t WindowColours() { return settings::ColourAttribute(settings::WindowBackground, settings::WindowText); }
std::uint8_t SelectColours() { return settings::ColourAttribute(settings::SelectBackground, settings::SelectText); }

int NavigateList(const EntryList& list, int x, int y, int startKey, std::int64_t& selection) {
  if (selection < 0) {
    LastDrawnSelection = -kPageLines;
    selection = -selection;
  }
  int key = startKey;
  do {
    ShowSelection(x, y, list, selection);
    if (key != platform::kKeyCtrlA && key != platform::kKeyCtrlB) key = shell::GetFreshKey();
    if (key == 0 && platform::KeyWaiting()) {
      switch (const int scan = platform::GetKey()) {
        case platform::kScanHome: selection = 1; break;
        case platform::kScanUp: MoveUp(list, selection); break;
        case platform::kScanPgUp:
          selection -= kPageLines;
          while (selection > 0 && ErasedAt(list, selection)) --selection;
          break;
        case platform::kScanEnd: selection = list.count(); break;
        case platform::kScanDown: ++selection; break;
        case platform::kScanPgDn: selection += kPageLines; break;
        default: key = scan + 128; break;
      }
    } else if (key == platform::kKeyCtrlA) {
      MoveUp(list, selection);
    } else if (key == platform::kKeyCtrlB) {
      ++selection;
    }
    platform::SetTextAttribute(WindowColours());
    DrawListLine(list, x, y, LastDrawnSelection);
  } while (key == 0);
  return static_cast<unsigned char>(shell::UpCaseChar(static_cast<char>(key)));
}

void ShowSelection(int x, int y, const EntryList& list, std::int64_t& selection) {
  const std::int64_t count = list.count();
  if (selection < 1) selection = 1;
  if (selection > count) selection = count;
  while (selection < count && ErasedAt(list, selection)) ++selection;
  while (selection > 0 && ErasedAt(list, selection)) --selection;
  if (!PageComplete || PageStart(selection) != PageStart(LastDrawnSelection))
    PageComplete = DrawListPage(list, x, y, PageStart(selection));
  if (InfoShown) FillInfoBox(list, selection);
  platform::SetTextAttribute(SelectColours());
  DrawListLine(list, x, y, selection);
  LastDrawnSelection = selection;
}

bool DrawListPage(const EntryList& list, int x, int y, std::int64_t first) {
  char countLine[40];
  const int length = std::snprintf(countLine, sizeof countLine, "     Entries: %lld    ", static_cast<long long>(list.count()));
  platform::WriteAt(std::string_view(countLine, static_cast<std::size_t>(length)), 1, 1, settings::ColourAttribute(settings::ScreenBackground, settings::ScreenText));
  shell::ShowFreeMemory();
  const std::uint8_t window = WindowColours();
  platform::WriteAt("┌─────────────────────┐"_cp, y + 1, x, window);
  for (int i = 0; i < kPageLines; ++i) {
    platform::WriteAt("│                     │"_cp, y + 2 + i, x, window);
    platform::SetTextAttribute(window);
    DrawListLine(list, x, y, first + i);
    if (platform::KeyWaiting()) return false;
  }
  platform::WriteAt("└─────────────────────┘"_cp, y + 14, x, window);
  return true;
}

void DrawListLine(const EntryList& list, int x, int y, std::int64_t index) {
  if (index < 1 || index > list.count()) return;
  // The line fills the box to its right border: a number of 6 or 7 digits pushes the name into
  // the blanks after it, and a longer one shows its last 7 digits, so that nothing is drawn
  // over the border.
  constexpr int kLineWidth = 21;
  constexpr std::int64_t kShownNumbers = 10'000'000;
  const auto number = static_cast<long long>(index % kShownNumbers);
  // Built in place: a line is drawn for every key, and a key must cost the same at any size.
  char line[64];
  const int length = std::snprintf(line, sizeof line, index < kShownNumbers ? "%5lld. %-*.*s" : "%07lld. %-*.*s", number,
                                   static_cast<int>(catalog::kNameLength), static_cast<int>(list[index]->name.size()),
                                   list[index]->name.view().data());
  // At most 7 digits, ". " and 12 characters: the line never runs past its width.
  std::memset(line + length, ' ', static_cast<std::size_t>(kLineWidth - length));
  platform::WriteAt(std::string_view(line, kLineWidth),
                    y + 2 + static_cast<int>((index - 1) % kPageLines), x + 1, platform::TextAttribute());
}

void DrawInfoFrame() {
  constexpr std::string_view kFrame[] = {
      "┌────────────────────────────────────────────────┐"_cp,
      "│ Volume:                                        │"_cp,
      "│ Path  :                                        │"_cp,
      "│ Size  :                                        │"_cp,
      "│ Date  :                                        │"_cp,
      "└────────────────────────────────────────────────┘"_cp,
      ""_cp,
      "┌─┬ Comments: ───────────────────────────────┬───┐"_cp,
      "│░│                                          │░░░│"_cp,
      "│░│                                          │░░░│"_cp,
      "└─┴────────────────────┴─────────────────────┴───┘"_cp,
  };
  shell::WriteLines(kFrame, 31, 3, WindowColours());
  InfoShown = true;
}

void HideInfoBox() {
  shell::ClearArea(31, 3, 80, 13, settings::ScreenBackground);
  InfoShown = false;
}

void FillInfoBox(const EntryList& list, std::int64_t index) {
  if (index < 1 || index > list.count()) return;
  const catalog::CatalogNode* entry = list[index];
  const std::uint8_t window = WindowColours();
  std::string title(1, ' ');
  title += entry->name.view();
  title += "────────────"_cp;
  platform::WriteAt(title, 3, 34, window);

  std::string_view volume, path;
  SplitLocation(entry->parent != nullptr ? entry->parent->comment.view() : std::string_view(), volume, path);
  WriteInfoField(4, volume);
  WriteInfoField(5, path.substr(0, 37));

  std::string size = WholeNumber(entry->size);
  if ((entry->attributes & platform::kDirectory) == 0) {
    platform::WriteAt(size + std::string(22, ' '), 6, 41, window);
    platform::WriteAt(DateText(entry->date), 7, 41, window);
  } else {
    size += std::string(5, ' ');
    platform::WriteAt(size + "Free Space", 6, 41, window);
    if (size.find("-1") != std::string::npos) platform::WriteAt("    <DIR>                  ", 6, 41, window);
    platform::WriteAt(std::string(26, ' '), 7, 41, window);
  }

  const std::string_view comment = entry->comment.view();
  platform::WriteAt(std::string(40, ' '), 11, 35, window);
  platform::WriteAt(std::string(40, ' '), 12, 35, window);
  platform::WriteAt(comment.substr(0, 40), 11, 35, window);
  if (comment.size() > 40) platform::WriteAt(comment.substr(40, 40), 12, 35, window);
}

}  // namespace browser
