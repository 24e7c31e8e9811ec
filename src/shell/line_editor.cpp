/*
 * Edits the caller's string in place, one key per round of the loop in EditLine. Each round splits
 * the text into its two lines, draws them, acts on a key, joins the lines into the text again and
 * brings the cursor back into the field. Key handlers may leave the cursor just outside the field,
 * because Rebuild and then CorrectCursor run after every key, the ending key included.
 */
#include "shell/line_editor.hpp"

#include <algorithm>

#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"

using settings::Settings;

namespace shell {
namespace {

constexpr int kLineLength = 40;

// `text` refers to the caller's string, so each edit shows there at once. `line` and `column`
// count from 0, while the origin counts from 1.
struct Editor {
  std::string& text;
  int limit;
  bool twoLines;
  int originColumn, originRow;  // window-relative
  int line = 0, column = 0;
  std::string first, second;

  // A text of 50 characters gives lines of 40 and 10. Characters past the 80th land in neither
  // line and are gone after the next Rebuild.
  void Split() {
    first = text.substr(0, std::min<std::size_t>(text.size(), kLineLength));
    second = text.size() > kLineLength ? text.substr(kLineLength, kLineLength) : std::string();
  }

  void Draw() const {
    const int row = platform::Screen().windowTop + originRow - 1;
    const int column0 = platform::Screen().windowLeft + originColumn - 1;
    if (twoLines) {
      // The background goes into the high four bits, and the text colour has its bit of value 8
      // flipped: background 1 with text 7 gives 16 + 15 = 31.
      const auto attribute = static_cast<std::uint8_t>(Settings.colours[settings::WindowBackground] * 16 +
                                                       (Settings.colours[settings::WindowText] ^ 8));
      platform::WriteAt(first + " ", row, column0, attribute);
      platform::WriteAt(second + " ", row + 1, column0, attribute);
    } else {
      platform::WriteAt(first, row, column0, DrawAttribute);
      if (static_cast<int>(first.size()) < limit)
        platform::WriteAt(" ", row, column0 + static_cast<int>(first.size()), DrawAttribute);
    }
  }

  // Inserts at the cursor: on the first line the whole text moves, on the second only that line.
  void Insert(char c) {
    if (line == 0) {
      text.insert(std::min<std::size_t>(column, text.size()), 1, c);
      Split();
    } else {
      second.insert(std::min<std::size_t>(column, second.size()), 1, c);
      if (second.size() > kLineLength) second.resize(kLineLength);
    }
    ++column;
  }

  // Deletes the character at the given column of the cursor's line.
  void DeleteAt(int at) {
    if (line == 0) {
      if (at >= 0 && at < static_cast<int>(text.size())) text.erase(at, 1);
      Split();
    } else if (at >= 0 && at < static_cast<int>(second.size())) {
      second.erase(at, 1);
    }
  }

  void Backspace() {
    if (line == 0 && column > 0) {
      DeleteAt(--column);
    } else if (line == 1 && column == 0) {
      // Backspace at the start of the second line joins the two: the first is padded to 40 so that
      // the second starts at index 40, then index 39 is deleted and the second line moves up by
      // one.
      line = 0;
      column = kLineLength - 1;
      std::string whole = first;
      whole.resize(kLineLength, ' ');
      text = whole + second;
      DeleteAt(kLineLength - 1);
    } else if (line == 1) {
      DeleteAt(--column);
    }
    if (line == 0 && column == 0 && text.size() <= 1) {
      text.clear();
      Split();
    }
  }

  void End() {
    const std::size_t last = text.find_last_not_of(' ');
    int position = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
    const int cells = twoLines ? 2 * kLineLength : limit;
    if (position >= cells) position = cells - 1;
    line = position / kLineLength;
    column = position % kLineLength;
  }

  void Clear() {
    line = 0;
    column = 0;
    text.clear();
    Split();
    // Draw blanks just one cell after the text, so the whole field is wiped here. The two-line
    // area has fixed coordinates, not ones taken from the origin, and must be changed along with
    // the place of such a field.
    if (twoLines) {
      ClearArea(34, 11, 74, 12, settings::WindowBackground);
    } else {
      const int row = platform::Screen().windowTop + originRow - 1;
      const int column0 = platform::Screen().windowLeft + originColumn - 1;
      platform::WriteAt(std::string(static_cast<std::size_t>(std::max(limit, 0)), ' '), row, column0, DrawAttribute);
    }
  }

  // Acts on an extended key; answers the ending code it stands for, or 0.
  int ExtendedKey(int scan) {
    switch (scan) {
      case platform::kScanLeft: --column; break;
      case platform::kScanRight: ++column; break;
      case platform::kScanUp: line = 0; break;
      case platform::kScanDown:
        // A one-line field stays on its line, so its text is never padded out to a second.
        if (twoLines) line = 1;
        break;
      case platform::kScanHome: line = 0; column = 0; break;
      case platform::kScanEnd: End(); break;
      case platform::kScanDel: DeleteAt(column); break;
      case platform::kScanPgUp: return platform::kKeyCtrlA;
      case platform::kScanPgDn: return platform::kKeyCtrlB;
      case platform::kScanAltC: Clear(); break;
      default: break;
    }
    return 0;
  }

  // Works with the column as the key left it, so it must run before CorrectCursor. On the second
  // line the first is padded to 40, which keeps the second at index 40 of the joined text.
  void Rebuild() {
    if (line == 0) {
      if (static_cast<int>(first.size()) < column - 1) first.resize(column - 1, ' ');
    } else {
      first.resize(std::max<std::size_t>(first.size(), kLineLength), ' ');
      if (static_cast<int>(second.size()) < column - 1) second.resize(column - 1, ' ');
    }
    text = first + second;
    if (text.size() > 2 * kLineLength) text.resize(2 * kLineLength);
    if (static_cast<int>(text.size()) > limit) text.resize(static_cast<std::size_t>(std::max(limit, 0)));
  }

  void CorrectCursor() {
    // Comes before the wrap test: a one-line field of limit 40 goes from column 40 back to 39 here
    // and so does not wrap to a second line.
    if (column >= limit) column = limit - 1;
    if (line == 0 && column == kLineLength) { line = 1; column = 0; }
    if (line == 1 && column == -1) { line = 0; column = kLineLength - 1; }
    column = std::clamp(column, 0, kLineLength - 1);
    if (!twoLines) line = 0;
  }
};

}  // namespace

void EditLine(std::string& text, int limit) {
  if (text.size() > 2 * kLineLength) text.resize(2 * kLineLength);
  Editor editor{text, limit, limit > kLineLength, platform::CursorColumn(), platform::CursorRow(), 0, 0, {}, {}};
  // Keys typed before the field appeared are dropped; keys typed into the field are all taken,
  // so that a text pasted into a terminal arrives whole.
  bool firstKey = true;
  while (true) {
    editor.Split();
    HideCursor();
    editor.Draw();
    ShowCursor();
    platform::SetCursorPos(editor.originColumn + editor.column, editor.originRow + editor.line);
    int key = firstKey ? GetFreshKey() : platform::GetKey();
    firstKey = false;
    int ending = 0;
    // A key of 0 announces an extended key, whose scan code is the next key read.
    if (key == 0) {
      ending = editor.ExtendedKey(platform::GetKey());
    } else if (key == platform::kKeyCtrlA || key == platform::kKeyCtrlB || key == platform::kKeyEnter || key == platform::kKeyEsc) {
      ending = key;
    } else if (key == platform::kKeyBackspace) {
      editor.Backspace();
    } else if (key >= 0x20 && key <= 0x81) {
      editor.Insert(static_cast<char>(key));
    }
    editor.Rebuild();
    editor.CorrectCursor();
    if (ending != 0) {
      // Overwrites the caller's string, so a caller that wants the old text after Esc must have
      // kept a copy.
      if (ending == platform::kKeyEsc) text = std::string(1, static_cast<char>(platform::kKeyEsc));
      LastEditKey = ending;
      HideCursor();
      return;
    }
  }
}

}  // namespace shell
