/*
 * Feeds key strings to the mask editor and checks the drawn box, the position of the select bar,
 * and the masks and flags left in the global Settings. Run drives the editor on the fixture's
 * screen; Text and Attr then read cells by column and row, and CurrentEntry turns the bar's colour
 * back into an entry number. The table-driven tests put Settings back to the built-in defaults
 * before each case, since the editor changes it in place.
 */
#include "settings/mask_editor.hpp"

#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using settings::Settings;
using testing_support::ScreenTest;

namespace {
using testing_support::kSelect;
using testing_support::kWindow;
}  // namespace

class MaskEditorTest : public ScreenTest {
 protected:
  // The entry in the select colours (1 to 9 include, 10 to 18 exclude), or 0.
  int CurrentEntry() const {
    // A second cell in the select colours gives -1, and a further one keeps it, since -1 counts as
    // found. Two bars at once therefore match no entry number.
    int found = 0;
    for (int i = 1; i <= 9; ++i) {
      // Columns 62 and 49 are the first cells of the twelve-wide include and exclude fields;
      // exclude mask 1 is thus entry 10, on row 7.
      if (Attr(62, 6 + i) == kSelect) found = found ? -1 : i;
      if (Attr(49, 6 + i) == kSelect) found = found ? -1 : 9 + i;
    }
    return found;
  }
};

TEST_F(MaskEditorTest, BoxWithTheDefaults) {
  EXPECT_FALSE(Run("", [] { settings::MaskEditor(); }));
  EXPECT_EQ(Text(46, 4, 31), "┌───────  Mask Settings ──────┐");
  EXPECT_EQ(Text(46, 5, 31), "│    Exclude       Include    │");
  EXPECT_EQ(Text(46, 6, 31), "│                             │");
  EXPECT_EQ(Text(46, 16, 31), "├─────────────────────────────┤");
  EXPECT_EQ(Text(46, 17, 31), "│      »...«    selected      │");
  EXPECT_EQ(Text(46, 18, 31), "└─────────────────────────────┘");
  EXPECT_EQ(Attr(46, 4), kWindow);
  const char* includes[] = {"*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC", "*.ZIP", "", "", ""};
  for (int i = 1; i <= 9; ++i) {
    const std::string include = includes[i - 1];
    EXPECT_EQ(Text(46, 6 + i, 31), "│" + std::string(14, ' ') + "│" + std::string(12 - include.size(), ' ') + include + "  │")
        << i;
    EXPECT_EQ(Attr(62, 6 + i), kWindow) << i;
  }
  EXPECT_EQ(CurrentEntry(), 10);
  // Column 60 is the last of the exclude field's twelve cells, 49 to 60, so the bar reaches across
  // the field even for a blank mask.
  EXPECT_EQ(Attr(60, 7), kSelect);
  EXPECT_EQ(Text(1, 23, 40), "  Include-list  Exclude-list  Clear item");
  EXPECT_EQ(Text(1, 24, 80),
            "  UP/DN arrow moves bar                                          <ESC> to end   ");
}

TEST_F(MaskEditorTest, MarksAroundTheListsInForce) {
  const struct {
    const char* keys;
    const char* row5;
  } cases[] = {
      {"", "│    Exclude       Include    │"},    {"I", "│    Exclude      »Include«   │"},
      {"II", "│    Exclude       Include    │"},  {"e", "│   »Exclude«      Include    │"},
      {"EI", "│   »Exclude«     »Include«   │"},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    Run(c.keys, [] { settings::MaskEditor(); });
    EXPECT_EQ(Text(46, 5, 31), c.row5) << c.keys;
  }
  Settings = settings::BuiltInDefaults();
  Run("eI", [] { settings::MaskEditor(); });
  EXPECT_TRUE(Settings.excludeActive);
  EXPECT_TRUE(Settings.includeActive);
}

// Up and Down step by one and wrap, so 1 goes up to 18. Left and Right both move nine entries on
// the ring: 10 gives 1 either way, and 12 gives 3. Clearing a mask or ending an entry, with Esc
// too, moves on to the next: <Left><Up> reaches 18, and C there lands on 1.
TEST_F(MaskEditorTest, TheEighteenEntriesFormOneRing) {
  const struct {
    const char* keys;
    int entry;
  } cases[] = {
      {"", 10},
      {"<Up>", 9},
      {"<Down>", 11},
      {"<Left>", 1},
      {"<Right>", 1},
      {"<Left><Up>", 18},
      {"<Left><Up><Down>", 1},
      {"<End>", 9},
      {"<End><Down>", 10},
      {"<End><Right>", 18},
      {"<End><Home>", 10},
      {"<Down><Down><Left>", 3},
      {"<Down><Down><Left><Right>", 12},
      {"c", 11},
      {"<End>C", 10},
      {"<Left><Up>C", 1},
      {"<Enter><Enter>", 11},
      {"<Left><Up><Enter><Esc>", 1},
      {"<PgDn>x<F1>", 10},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    platform::ResetScreen();
    Run(c.keys, [] { settings::MaskEditor(); });
    EXPECT_EQ(CurrentEntry(), c.entry) << c.keys;
  }
}

TEST_F(MaskEditorTest, ClearEmptiesTheMask) {
  // Left takes the bar from entry 10 to entry 1, whose *.COM becomes an empty string, not twelve
  // blanks.
  Run("<Left>C", [] { settings::MaskEditor(); });
  EXPECT_EQ(Settings.includeMasks[0], "");
  EXPECT_EQ(Text(62, 7, 12), std::string(12, ' '));
  Run("<End>C", [] { settings::MaskEditor(); });
  EXPECT_EQ(Settings.includeMasks[8], "");
}

TEST_F(MaskEditorTest, EnteringAMask) {
  const struct {
    const char* keys;  // on exclude mask 1
    std::string stored;
  } cases[] = {
      {"<Enter>*.bak<Enter>", "*.BAK"},
      {"<Enter>*.bak<Esc>", std::string(12, ' ')},
      {"<Enter><Enter>", std::string(12, ' ')},
      {"<Enter> x<Enter>", std::string(12, ' ')},
      {"<Enter>!x<Enter>", "!X"},
      // Twelve characters at most; the line editor keeps the last one typed at the limit.
      {"<Enter>abcdefghijklmn<Enter>", "ABCDEFGHIJKN"},
      {"<Enter>ü.txt<Enter>", "ü.TXT"},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    platform::ResetScreen();
    Run(c.keys, [] { settings::MaskEditor(); });
    // The letters a to z are stored as capitals while ü stays as it is; the expected text is
    // converted because Settings holds code page 437 bytes.
    EXPECT_EQ(Settings.excludeMasks[0], platform::Utf8ToCp437(c.stored)) << c.keys;
  }
  // The typed mask shows right-justified; the prompt stands on row 23 while typing.
  Settings = settings::BuiltInDefaults();
  // The snapshot comes before Enter, so it still shows the mask in lower case. After Enter, five
  // characters stand behind seven blanks, and the bar has gone on to entry 11.
  Run("<Enter>*.bak<Snap><Enter>", [] { settings::MaskEditor(); });
  ASSERT_GE(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find("input new mask spec -> *.bak"), std::string::npos);
  EXPECT_EQ(Text(49, 7, 12), "       *.BAK");
  EXPECT_EQ(Attr(49, 7), kWindow);
}

TEST_F(MaskEditorTest, EnterOnTheLastIncludeGoesToTheFirstExclude) {
  Run("<End><Enter>*.pas<Enter>", [] { settings::MaskEditor(); });
  EXPECT_EQ(Settings.includeMasks[8], "*.PAS");
  EXPECT_EQ(CurrentEntry(), 10);
}
