/*
 * Drives the print settings box with scripted keys and checks the outcome both in the global
 * Settings and in the text and colours left on the screen. Run feeds a key script to the code
 * under test; here it answers true for scripts that end the editor with Esc and false when the
 * keys run out while the editor still waits. Other tests call the parts behind the box directly,
 * to try number parsing, overlap and order without steering the bar. Settings and the screen are
 * shared state, so table tests reload the defaults or clear the screen where an earlier case could
 * show through.
 */
#include "print/print_settings_editor.hpp"

#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using settings::Settings;
using testing_support::ScreenTest;

namespace {

using testing_support::kSelect;
using testing_support::kWindow;

}  // namespace

// The tests learn the current item from the screen colours alone. Field n is drawn in row 9 + n,
// so Filename (1) is in row 10 and Lines/Page (7) in row 16.
class PrintSettingsEditorTest : public ScreenTest {
 protected:
  // The field whose row shows the select colours, or 0.
  int CurrentItem() const {
    for (int field = 1; field <= 7; ++field)
      if (Attr(47, 9 + field) == kSelect) return field;
    // Fields count from 1, so 0 can match no expected item and a missing bar fails the comparison.
    return 0;
  }
};

// An empty script is enough, because the box is drawn before the first key is read. In an item row
// the mark stands at column 47, the start number at 62 and the width at 71; the order line has
// twelve characters, room for six letters with a blank after each.
TEST_F(PrintSettingsEditorTest, BoxAndItemRowsWithTheDefaults) {
  EXPECT_FALSE(Run("", [] { print::PrintSettingsEditor(); }));
  EXPECT_EQ(Text(46, 4, 31), "┌─────── Print Settings ──────┐");
  EXPECT_EQ(Text(46, 6, 16), "│  Print Order: ");
  EXPECT_EQ(Text(46, 8, 31), "│ Option     Start-Col  Width │");
  EXPECT_EQ(Text(46, 9, 31), "├─────────────────────────────┤");
  EXPECT_EQ(Text(46, 17, 31), "│                             │");
  EXPECT_EQ(Text(46, 18, 31), "└─────────────────────────────┘");
  EXPECT_EQ(Attr(46, 4), kWindow);
  // Filename is the current item, in the select colours.
  EXPECT_EQ(Text(47, 10, 29), "*Filename      5        14   ");
  EXPECT_EQ(Attr(47, 10), kSelect);
  EXPECT_EQ(Attr(71, 10), kSelect);
  EXPECT_EQ(Text(47, 11, 29), "*Size          20       9    ");
  EXPECT_EQ(Attr(47, 11), kWindow);
  EXPECT_EQ(Text(47, 14, 29), " Volume                      ");
  EXPECT_EQ(Text(47, 15, 29), " Path                        ");
  EXPECT_EQ(Text(47, 16, 29), "*Lines/Page             60   ");
  EXPECT_EQ(Text(62, 6, 12), "F S D C     ");
  EXPECT_EQ(Attr(62, 6), 0x1C);
  EXPECT_EQ(Text(1, 23, 80),
            "<ENTER> selects item    <*> indicates item selected for printing                ");
  EXPECT_EQ(Text(1, 24, 80),
            "  <C>lear item         UP/DN arrow moves bar                       <ESC> to end ");
}

TEST_F(PrintSettingsEditorTest, ArrowsMoveRoundTheSevenItems) {
  const struct {
    const char* keys;
    int item;
  } cases[] = {
      {"", 1},           {"<Down>", 2},       {"<Up>", 7},  {"<Up><Down>", 1}, {"<Up><Up>", 6},
      {"<Left>x", 1},    {"C<Up>C", 7},       {"<Down><Down><Down><Down><Down><Down><Down>", 1},
  };
  for (const auto& c : cases) {
    // Without this the bar drawn by the previous case could still be found. Settings is not
    // reloaded in the loop, so a mark cleared by "C<Up>C" may carry over, which does no harm as
    // only colours are compared.
    platform::ResetScreen();
    Run(c.keys, [] { print::PrintSettingsEditor(); });
    EXPECT_EQ(CurrentItem(), c.item) << c.keys;
    // Only the current item is in the select colours.
    for (int field = 1; field <= 7; ++field) {
      if (field == c.item) continue;
      EXPECT_EQ(Attr(47, 9 + field), kWindow) << c.keys << " field " << field;
    }
  }
}

// The leading Up wraps the bar from Filename to Lines/Page, so the c falls on the one item that
// cannot be cleared. With the bar on Filename the same c would remove its mark and the comparison
// would fail.
TEST_F(PrintSettingsEditorTest, KeysOtherThanTheCommandsChangeNothing) {
  const auto before = Settings;
  EXPECT_TRUE(Run("<Up>cx5<Home><PgDn><F1><Esc>", [] { print::PrintSettingsEditor(); }));
  EXPECT_EQ(Settings.printMark, before.printMark);
  EXPECT_EQ(Settings.printStart, before.printStart);
  EXPECT_EQ(Settings.printWidth, before.printWidth);
}

// Lower-case c works like C. Clearing Size must show in three places: the mark in Settings, the
// emptied row, and the order line, which closes up from "F S D C" to "F D C".
TEST_F(PrintSettingsEditorTest, ClearUnselectsAndTheNumbersDisappear) {
  EXPECT_FALSE(Run("<Down>c", [] { print::PrintSettingsEditor(); }));
  EXPECT_EQ(Settings.printMark[settings::Size], ' ');
  EXPECT_EQ(Text(47, 11, 29), " Size                        ");
  EXPECT_EQ(Text(62, 6, 12), "F D C       ");
}

TEST_F(PrintSettingsEditorTest, ClearingEveryColumnFieldLeavesAnEmptyOrderLine) {
  // C does not move the bar: clear each of the six in turn.
  EXPECT_TRUE(Run("C<Down>C<Down>C<Down>C<Down>C<Down>C<Down>C<Esc>", [] { print::PrintSettingsEditor(); }));
  // The script holds seven Cs and six Downs, so the last C falls on Lines/Page, whose mark has to
  // survive.
  for (int field = 1; field <= 6; ++field) EXPECT_EQ(Settings.printMark[field], ' ') << field;
  EXPECT_EQ(Settings.printMark[settings::LinesPerPage], '*');
  EXPECT_EQ(Text(62, 6, 12), std::string(12, ' '));
}

// Four Downs lead from Filename (1) to Volume (5). Each Snap keeps the screen as it is before the
// next answer is typed, which is how the two prompts can be checked after they are gone.
TEST_F(PrintSettingsEditorTest, EnterSelectsAndAsksBothValues) {
  EXPECT_FALSE(Run("<Down><Down><Down><Down><Enter><Snap>1<Enter><Snap>14<Enter>", [] {
    print::PrintSettingsEditor();
  }));
  ASSERT_GE(Snapshots().size(), 2u);
  EXPECT_NE(Snapshots()[0].find("Enter new Start-Column: "), std::string::npos);
  EXPECT_NE(Snapshots()[1].find("Enter new size: "), std::string::npos);
  EXPECT_EQ(Settings.printMark[settings::Volume], '*');
  EXPECT_EQ(Settings.printStart[settings::Volume], 1);
  EXPECT_EQ(Settings.printWidth[settings::Volume], 14);
  // Volume at 1 for 14 columns overlaps Filename at 5: the warning and the two tones.
  EXPECT_EQ(Text(10, 23, 54), "ERROR:  Two or more fields overlap in current settings");
  EXPECT_EQ(Text(1, 23, 9), std::string(9, ' '));
  EXPECT_EQ(Text(25, 24, 15), "Please REDO ...");
  EXPECT_EQ(Tones(), 2);
  EXPECT_EQ(Text(47, 14, 29), "*Volume        1        14   ");
  EXPECT_EQ(Text(62, 6, 12), "V F S D C   ");
}

// Up wraps from the first item to Lines/Page. That item has no column, so only the size is asked
// and its start stays 0.
TEST_F(PrintSettingsEditorTest, LinesPerPageAsksOnlyTheSize) {
  EXPECT_FALSE(Run("<Up><Enter><Snap>72<Enter>", [] { print::PrintSettingsEditor(); }));
  ASSERT_GE(Snapshots().size(), 1u);
  EXPECT_EQ(Snapshots()[0].find("Enter new Start-Column"), std::string::npos);
  EXPECT_NE(Snapshots()[0].find("Enter new size: "), std::string::npos);
  EXPECT_EQ(Settings.printWidth[settings::LinesPerPage], 72);
  EXPECT_EQ(Settings.printStart[settings::LinesPerPage], 0);
  EXPECT_EQ(Text(47, 16, 29), "*Lines/Page             72   ");
  EXPECT_EQ(Tones(), 0);
}

// The accepted range is 1 to 255; anything else, including text that is no number, stores 1 and
// leaves the number's place blank. An accepted value is shown as typed and not as stored: "$1F"
// stores 31 but the row reads "$1F".
TEST_F(PrintSettingsEditorTest, TypedValuesOutOfRangeStoreOneAndShowNothing) {
  const struct {
    const char* typed;
    int stored;
    const char* shown;  // at column 62, three characters
  } cases[] = {
      {"19", 19, "19 "}, {"abc", 1, "   "}, {"0", 1, "   "},  {"300", 1, "   "}, {"", 1, "   "},
      {"$1F", 31, "$1F"}, {" 7", 7, " 7 "},  {"-5", 1, "   "}, {"+9", 9, "+9 "},  {"255", 255, "255"},
      {"256", 1, "   "},
  };
  for (const auto& c : cases) {
    platform::ResetScreen();
    Settings = settings::BuiltInDefaults();
    // Volume's row starts without numbers, so what the edit writes is all there is.
    Run(std::string(c.typed) + "<Enter>9<Enter>", [] {
      print::DrawPrintSettings();
      print::EditPrintItem(settings::Volume);
    });
    EXPECT_EQ(Settings.printStart[settings::Volume], c.stored) << c.typed;
    EXPECT_EQ(Text(62, 14, 3), c.shown) << c.typed;
    EXPECT_EQ(Settings.printWidth[settings::Volume], 9) << c.typed;
  }
  Settings = settings::BuiltInDefaults();
  platform::ResetScreen();
  // The size prompt follows the same rule as the start prompt: 0 is out of range, so the width
  // becomes 1 and column 71 stays blank.
  Run("30<Enter>0<Enter>", [] {
    print::DrawPrintSettings();
    print::EditPrintItem(settings::Volume);
  });
  EXPECT_EQ(Settings.printWidth[settings::Volume], 1);
  EXPECT_EQ(Text(71, 14, 3), "   ");
}

// The first Enter selects Filename, the other two answer the prompts with nothing. Through the
// whole editor the row ends up showing the stored ones, whereas EditPrintItem called alone leaves
// the places blank.
TEST_F(PrintSettingsEditorTest, EnterAtBothPromptsSetsOneAndOne) {
  EXPECT_FALSE(Run("<Enter><Enter><Enter>", [] { print::PrintSettingsEditor(); }));
  EXPECT_EQ(Settings.printStart[settings::Filename], 1);
  EXPECT_EQ(Settings.printWidth[settings::Filename], 1);
  EXPECT_EQ(Text(47, 10, 29), "*Filename      1        1    ");
  EXPECT_EQ(Tones(), 0);
}

// Leading blanks, one sign and a $ for hexadecimal in either case are accepted. Any other
// character spoils the whole text: "1a" and "1 " give 0, not 1. A typed "0" therefore looks the
// same as unreadable text to the caller.
TEST(ReadTypedInteger, Forms) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12},  {"  12", 12}, {"-12", -12}, {"+3", 3},  {"$ff", 255}, {"$FF", 255}, {"-$10", -16},
      {"", 0},     {"$", 0},     {"-", 0},     {"1 ", 0},  {"1a", 0},    {"$G", 0},    {"abc", 0},
      {"\x1b", 0}, {"0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(print::ReadTypedInteger(c.text), c.value) << "[" << c.text << "]";
}

// A field covers start to start + width - 1. Filename's defaults, 5 and 14, cover columns 5 to 18,
// so Size may start at 19 but not at 18. Date starts at 30: Size at 20 is clear of it with width
// 10 (20 to 29) and touches it with width 11.
TEST_F(PrintSettingsEditorTest, OverlapRule) {
  const struct {
    const char* name;
    int sizeStart, sizeWidth;
    bool overlaps;
  } cases[] = {
      {"right after Filename's last column", 19, 9, false},
      {"on Filename's last column", 18, 9, true},
      {"same start as Filename", 5, 1, true},
      {"ends on Date's first column", 20, 11, true},
      {"ends just before Date", 20, 10, false},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    Settings.printStart[settings::Size] = static_cast<std::int16_t>(c.sizeStart);
    Settings.printWidth[settings::Size] = static_cast<std::int16_t>(c.sizeWidth);
    Run("", [] { print::CheckPrintOverlap(); });
    EXPECT_EQ(Tones(), c.overlaps ? 2 : 0) << c.name;
  }
  // Unselected fields take no part.
  Settings = settings::BuiltInDefaults();
  Settings.printStart[settings::Volume] = 5;
  Run("", [] { print::CheckPrintOverlap(); });
  EXPECT_EQ(Tones(), 0);
}

// The order comes from exchanging entries, which does not keep equal starts in field order. With F
// 5, S 5, D 1, C 40, exchanging F with the smaller D gives D S F C, so S now precedes F although
// both start at 5. A stable sort would give D F S C and fail the first case.
TEST_F(PrintSettingsEditorTest, OrderLineFollowsTheExchangeRule) {
  const struct {
    std::array<std::int16_t, 7> starts;  // Filename .. Path, then unused
    const char* marks;                   // Filename .. Path
    const char* order;
  } cases[] = {
      {{5, 5, 1, 40, 0, 0, 0}, "**** ", "D S F C     "},
      {{5, 20, 30, 40, 0, 0, 0}, "**** ", "F S D C     "},
      {{40, 30, 20, 10, 1, 2, 0}, "******", "V P C D S F "},
      {{5, 20, 30, 40, 0, 0, 0}, "      ", "            "},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    for (int field = 1; field <= 6; ++field) {
      Settings.printStart[field] = c.starts[field - 1];
      // Settings counts fields from 1, the table from 0. The five-character mark strings reach
      // their terminating zero at Path, which counts as unmarked.
      Settings.printMark[field] = c.marks[field - 1] == '*' ? '*' : ' ';
    }
    print::ShowPrintOrder();
    EXPECT_EQ(Text(62, 6, 12), c.order) << c.order;
  }
}

// Extreme numbers, out-of-range colours and a mark of 26 must neither stop the drawing nor upset
// the overlap check. The few texts compared show that the rows still stand in place and that the
// mark 26 is drawn as a blank.
TEST_F(PrintSettingsEditorTest, ValuesFromADefFileDrawWithoutFault) {
  Settings.printStart = {0, 0, -32768, 32767, 0, 0, 0, 0};
  Settings.printWidth = {0, 0, 32767, -1, 0, 0, 0, 0};
  Settings.printMark = {' ', '*', '*', '*', '*', '*', '*', 26};
  Settings.colours = {300, -1, 255, 4000, -32768, 16, 17, 99, 32767};
  Run("", [] {
    print::DrawPrintSettings();
    print::CheckPrintOverlap();
  });
  EXPECT_EQ(Text(47, 10, 10), "*Filename ");
  EXPECT_EQ(Text(62, 10, 1), "0");
  EXPECT_EQ(Text(47, 16, 12), " Lines/Page ");
}
