// The built program on every kind of terminal a user has: a table of TERM values, each with
// the key strings of its own terminfo entry; terminal types that cannot be driven; and a
// terminal of 8-bit Latin-1 characters.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "support/terminal_session.hpp"
#include "support/test_files.hpp"

namespace {

using testing_support::TerminalSession;
using testing_support::TerminfoString;

constexpr std::string_view kEsc = "\x1b";
constexpr int kCyan = 6, kYellow = 11;

// How a terminal type shows the 16 colours: as themselves, as 8 with bold for the bright ones,
// or without colour (bold for bright text, reverse for a background).
enum class Colours { Sixteen, EightAndBold, None };

struct TerminalType {
  const char* name;
  Colours colours;
  bool alternateScreen;  // the entry has one, so the user's screen comes back at the end
};

const TerminalType kTerminalTypes[] = {
    {"xterm", Colours::EightAndBold, true},    {"xterm-256color", Colours::Sixteen, true},
    {"screen", Colours::EightAndBold, true},   {"screen-256color", Colours::Sixteen, true},
    {"tmux-256color", Colours::Sixteen, true}, {"rxvt-unicode", Colours::Sixteen, true},
    {"vt100", Colours::None, false},           {"vt220", Colours::None, false},
    {"linux", Colours::EightAndBold, false},   {"putty", Colours::EightAndBold, true},
};

// A catalog of one volume with two files, which the Read dialog offers at start-up.
void WriteCatalog(const std::string& directory) {
  std::ofstream(directory + "/CATALOG.CAT", std::ios::binary) << "24   123904 0 FFTWORK1:\r\n"
                                                                 "0        0 0 TFT\r\n"
                                                                 "WORK1:\r\n"
                                                                 "32     1234 5228 FTFREADME.TXT\r\n"
                                                                 "32    20480 5228 FFFTOOLS.ZIP\r\n";
}

class EveryTerminalType : public ::testing::TestWithParam<TerminalType> {
 protected:
  // The bytes the terminal's entry gives a key; empty when it has none for it.
  std::string EntryKey(const char* capability) const { return TerminfoString(GetParam().name, capability); }

  // The line editor of the Read dialog moves and deletes by the entry's cursor and editing keys.
  void EditWithTheEntrysKeys() {
    const auto field = [&] { return session.Text(23, 11, 8); };
    const auto column = [&] { return session.Cursor().col + 1; };
    for (const char* key : {"a", "b", "c", "d"}) session.Key(key);
    ASSERT_EQ(field(), "abcd    ") << session.Grid();
    session.Key(EntryKey("kcub1"));
    session.Key(EntryKey("kcub1"));
    EXPECT_EQ(column(), 25);
    std::string text = "abcd";
    if (const std::string del = EntryKey("kdch1"); !del.empty()) {
      session.Key(del);
      text = "abd";
    }
    EXPECT_EQ(field(), text + std::string(8 - text.size(), ' ')) << session.Grid();
    session.Key(EntryKey("kcuf1"));
    EXPECT_EQ(column(), 26);
    if (const std::string home = EntryKey("khome"); !home.empty()) {
      session.Key(home);
      EXPECT_EQ(column(), 23);
    }
    if (const std::string end = EntryKey("kend"); !end.empty()) {
      session.Key(end);
      EXPECT_EQ(column(), 23 + static_cast<int>(text.size()));
    }
    if (const std::string ins = EntryKey("kich1"); !ins.empty()) session.QuietKey(ins);  // ignored
    EXPECT_EQ(field(), text + std::string(8 - text.size(), ' ')) << session.Grid();
    session.Key("\x1b" "c");  // Alt-C clears the field, and Enter reads the catalog offered
    session.Key("\r");
  }

  // Set-defaults takes the scan code of an extended key as a letter: F7 is A (Archive-read),
  // F9 C (the colour editor), F10 D (the DEF file's name); the other function keys do nothing.
  void SetDefaultsByFunctionKeys() {
    session.Key("s");
    ASSERT_TRUE(session.WaitForText(1, 5, "Archive-read: ON")) << session.Grid();
    for (const char* key : {"kf1", "kf2", "kf3", "kf4", "kf5", "kf6", "kf8"}) session.QuietKey(EntryKey(key));
    EXPECT_EQ(session.Text(1, 5, 16), "Archive-read: ON") << session.Grid();
    EXPECT_EQ(session.Text(2, 24, 13), "Read-defaults") << session.Grid();  // still in Set-defaults
    session.Key(EntryKey("kf7"));
    EXPECT_EQ(session.Text(1, 5, 17), "Archive-read: OFF") << session.Grid();
    session.Key(EntryKey("kf9"));
    EXPECT_NE(session.Grid().find("Set: "), std::string::npos) << session.Grid();
    session.Key(kEsc);
    session.Key(EntryKey("kf10"));
    EXPECT_EQ(session.Text(1, 23, 34), "Enter alternate default filename: ") << session.Grid();
    session.Key(kEsc);
    session.Key(kEsc);
    ASSERT_TRUE(session.WaitForText(3, 23, "View")) << session.Grid();
  }

  // The browser moves its selection by the entry's arrows and page keys.
  void BrowseWithTheEntrysKeys() {
    session.Key("v");
    ASSERT_TRUE(session.WaitForText(9, 3, "README.TXT")) << session.Grid();
    EXPECT_NE(session.Row(24).find("buffer ←→ comments"), std::string::npos) << session.Row(24);
    // How a cell of the list looks: its colours, bold and reverse.
    const auto look = [&](int row) {
      const VTermScreenCell cell = session.Cell(9, row);
      return std::to_string(session.Foreground(9, row)) + "/" + std::to_string(session.Background(9, row)) +
             (cell.attrs.bold ? " bold" : "") + (cell.attrs.reverse ? " reverse" : "");
    };
    const std::string selected = look(3);
    ASSERT_NE(look(4), selected) << "the selection shows";
    const auto selectedRow = [&] { return look(4) == selected ? 4 : 3; };
    session.Key(EntryKey("kcud1"));
    EXPECT_EQ(selectedRow(), 4) << session.Grid();
    session.Key(EntryKey("kcuu1"));
    EXPECT_EQ(selectedRow(), 3) << session.Grid();
    if (const std::string pageDown = EntryKey("knp"); !pageDown.empty()) {
      session.Key(pageDown);
      EXPECT_EQ(selectedRow(), 4) << session.Grid();
      session.Key(EntryKey("kpp"));
      EXPECT_EQ(selectedRow(), 3) << session.Grid();
    }
    session.Key(kEsc);
    ASSERT_TRUE(session.WaitForText(3, 23, "View")) << session.Grid();
  }

  void ExpectMenuColours() {
    const VTermScreenCell highlight = session.Cell(3, 23);
    switch (GetParam().colours) {
      case Colours::Sixteen:
        EXPECT_EQ(session.Foreground(3, 23), kYellow);
        EXPECT_EQ(session.Background(3, 23), kCyan);
        break;
      case Colours::EightAndBold:
        EXPECT_EQ(session.Foreground(3, 23), kYellow - 8);
        EXPECT_TRUE(highlight.attrs.bold);
        EXPECT_EQ(session.Background(3, 23), kCyan);
        break;
      case Colours::None:
        EXPECT_TRUE(highlight.attrs.bold);
        EXPECT_TRUE(highlight.attrs.reverse);
        break;
    }
  }

  TerminalSession session;
};

TEST_P(EveryTerminalType, StartsDrawsTakesItsOwnKeysAndLeavesTheTerminalAsItWas) {
  WriteCatalog(session.directory);
  session.ShellPrints("user@host:~$ volix\r\n");
  session.Start(GetParam().name);
  ASSERT_TRUE(session.WaitForText(25, 24, "Press any key to continue")) << session.Grid();
  EXPECT_EQ(session.Text(25, 3, 4), "██╗ ") << session.Grid();
  session.Key(" ");
  ASSERT_TRUE(session.WaitForText(29, 8, "Read Catalog from disk")) << session.Grid();
  EditWithTheEntrysKeys();
  ASSERT_TRUE(session.WaitForText(3, 23, "View")) << session.Grid();
  // hidden, or out of the way on a terminal that cannot hide it
  if (!EntryKey("civis").empty()) EXPECT_FALSE(session.cursorVisible);
  else EXPECT_TRUE(session.Cursor().row == 24 && session.Cursor().col == 79);
  ExpectMenuColours();
  SetDefaultsByFunctionKeys();
  BrowseWithTheEntrysKeys();

  session.Key(kEsc);
  ASSERT_TRUE(session.WaitForText(34, 11, "EXIT TO DOS")) << session.Grid();
  EXPECT_EQ(session.Text(27, 10, 25), "┌───────────────────────┐");
  EXPECT_EQ(session.Text(27, 14, 25), "└───────────────────────┘");
  EXPECT_TRUE(session.Blinks(34, 11));
  EXPECT_FALSE(session.Blinks(31, 13));
  session.Send("Y");
  const int status = session.WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(session.cursorVisible);
  EXPECT_TRUE(session.InOrdinaryMode());
  if (GetParam().alternateScreen) {
    EXPECT_FALSE(session.altScreen);
    EXPECT_EQ(session.Text(1, 1, 18), "user@host:~$ volix") << session.Grid();
  }
  // What the shell prints next shows as itself, in the terminal's own colours.
  const VTermPos prompt = session.Cursor();
  session.ShellPrints("q$ ");
  EXPECT_EQ(session.Text(prompt.col + 1, prompt.row + 1, 2), "q$") << session.Grid();
  const VTermScreenCell shown = session.Cell(prompt.col + 1, prompt.row + 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&shown.fg) && VTERM_COLOR_IS_DEFAULT_BG(&shown.bg));
  EXPECT_FALSE(shown.attrs.bold || shown.attrs.blink || shown.attrs.reverse);
}

void PrintTo(const TerminalType& type, std::ostream* out) { *out << type.name; }

INSTANTIATE_TEST_SUITE_P(TerminalTypes, EveryTerminalType, ::testing::ValuesIn(kTerminalTypes),
                         [](const ::testing::TestParamInfo<TerminalType>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A terminal type that is unknown or cannot place the cursor, and a missing TERM, are refused
// with one line and status 2, and nothing else reaches the terminal.
TEST(TerminalStart, ATerminalThatCannotBeDrivenIsRefusedWithOneLine) {
  struct Refusal {
    const char* type;
    const char* says;
  };
  for (const Refusal& refusal : {Refusal{"dumb", "the terminal type \"dumb\" cannot place the cursor"},
                                 Refusal{"no-such-terminal", "the terminal type \"no-such-terminal\" is not known here"},
                                 Refusal{"", "TERM is not set"}}) {
    TerminalSession session;
    session.Start(refusal.type, {}, {{"TERM", refusal.type}});
    const int status = session.WaitForEnd();
    ASSERT_TRUE(WIFEXITED(status)) << refusal.type;
    EXPECT_EQ(WEXITSTATUS(status), 2) << refusal.type;
    const std::string line = "volix: " + std::string(refusal.says) +
                             ": set TERM to the type of your terminal (for example xterm, linux or vt100), or run with --keys\r\n";
    EXPECT_EQ(session.Output(), line);
  }
}

// The window's size wins over LINES and COLUMNS left over from another terminal.
TEST(TerminalStart, TheWindowSizeComesBeforeLinesAndColumns) {
  TerminalSession session;
  session.Start("linux", {}, {{"LINES", "20"}, {"COLUMNS", "60"}});
  ASSERT_TRUE(session.WaitForText(25, 24, "Press any key to continue")) << session.Grid();
  EXPECT_EQ(session.Grid().find("too small"), std::string::npos) << session.Grid();
}

// In a Latin-1 locale the terminal gets Latin-1 and its alternate characters, never UTF-8 or a
// C1 control (9Bh is CSI there), and the bytes it sends are read as Latin-1.
TEST(TerminalLocale, ALatin1TerminalGetsLatin1AndItsAlternateCharacters) {
  const testing_support::TestLocale& latin1 = testing_support::Latin1Locale();
  ASSERT_FALSE(latin1.directory.empty()) << "localedef could not make " << latin1.name;
  TerminalSession session;
  session.SpeakLatin1();
  session.Start("xterm-256color", {}, {{"LANG", latin1.name}, {"LOCPATH", latin1.directory}});
  ASSERT_TRUE(session.WaitForText(25, 24, "Press any key to continue")) << session.Grid();
  // █ has no alternate character on xterm: the nearest ASCII; ╗ the corner of the same shape
  EXPECT_EQ(session.Text(25, 3, 3), "##┐") << session.Grid();
  session.Key(" ");
  ASSERT_TRUE(session.WaitForText(29, 8, "Read Catalog from disk")) << session.Grid();
  session.Key("\xfc");  // ü, 81h, which the line editor takes
  session.QuietKey("\xe9");  // é, 82h, which it ignores
  session.Key("a");
  EXPECT_EQ(session.Text(23, 11, 3), "üa ") << session.Grid();
  session.Key("\x1b" "c");
  session.Key(kEsc);
  ASSERT_TRUE(session.WaitForText(3, 23, "View")) << session.Grid();
  session.Key(kEsc);
  ASSERT_TRUE(session.WaitForText(34, 11, "EXIT TO DOS")) << session.Grid();
  EXPECT_EQ(session.Text(27, 10, 25), "┌───────────────────────┐");
  EXPECT_EQ(session.Text(27, 12, 25), "│                       │");
  session.Send("Y");
  ASSERT_EQ(WEXITSTATUS(session.WaitForEnd()), 0);
  const VTermPos prompt = session.Cursor();
  session.ShellPrints("q$ ");  // the alternate characters are off again
  EXPECT_EQ(session.Text(prompt.col + 1, prompt.row + 1, 2), "q$") << session.Grid();

  const std::string& output = session.Output();
  EXPECT_NE(output.find("\x1b(0"), std::string::npos) << "the alternate character set";
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto byte = static_cast<unsigned char>(output[i]);
    ASSERT_FALSE(byte >= 0x80 && byte < 0xA0) << "a C1 byte " << static_cast<int>(byte) << " at " << i;
  }
}

}  // namespace
