/*
 * Key strings go through Run into the colour editor or its sample box, and the tests then read
 * back the screen cells and Settings.colours. Run answers false when the keys run out with the
 * editor still waiting, which leaves its screen up for inspection, and true once the editor has
 * returned. Settings is global and the editor changes it in place, so tests that loop over cases
 * reset it and the screen first.
 */
#include "settings/colour_editor.hpp"

#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using settings::Settings;
using testing_support::ScreenTest;

class ColourEditorTest : public ScreenTest {};

TEST_F(ColourEditorTest, EntryScreen) {
  EXPECT_FALSE(Run("", [] { settings::ColourEditor(); }));
  EXPECT_EQ(Text(1, 21, 26), "Set: Screen background ─┘ ");
  EXPECT_EQ(Attr(1, 21), 0x0F);
  EXPECT_EQ(Attr(25, 21), 0x0F);
  EXPECT_EQ(Text(27, 21, 54), std::string(54, ' '));
  EXPECT_EQ(Text(1, 23, 48), std::string(14, ' ') + "use arrows to select feature/color");
  EXPECT_EQ(Text(65, 24, 13), "<ESC> to exit");
  EXPECT_EQ(Text(9, 7, 28), "┌───── Screen Colors ──────┐");
  // The colour row: blanks in the backgrounds 0 to 7, full blocks in the colours 8 to 15.
  for (int colour = 0; colour < 16; ++colour) {
    // Each colour has a cell three columns wide: colour 0 fills columns 24 to 26 and colour 15
    // fills 69 to 71.
    for (int column = 24 + 3 * colour; column <= 26 + 3 * colour; ++column) {
      if (colour < 8) {
        EXPECT_EQ(Text(column, 20, 1), " ") << colour;
        EXPECT_EQ(Attr(column, 20) >> 4, colour) << colour;
      } else {
        EXPECT_EQ(Text(column, 20, 1), "█") << colour;
        EXPECT_EQ(Attr(column, 20), colour) << colour;
      }
    }
  }
}

TEST_F(ColourEditorTest, SampleBoxPositionsAndColours) {
  Run("", [] { settings::DrawColourPreview(9, 7); });
  EXPECT_EQ(Text(9, 8, 28), "│                          │");
  EXPECT_EQ(Text(9, 18, 28), "└──────────────────────────┘");
  EXPECT_EQ(Attr(9, 7), 0x0F);
  EXPECT_EQ(Text(12, 9, 22), "┌────────────────────┐");
  EXPECT_EQ(Text(12, 11, 22), "│    Window Items    │");
  EXPECT_EQ(Text(12, 15, 22), "└────────────────────┘");
  // An attribute holds the background in its high four bits and the text colour in the low four:
  // 1Ah is window background 1 with window text 10.
  EXPECT_EQ(Attr(12, 9), 0x1A);
  EXPECT_EQ(Text(13, 13, 20), "   Selected Items   ");
  EXPECT_EQ(Attr(13, 13), 0x74);
  EXPECT_EQ(Text(10, 17, 26), "        Menu Items        ");
  EXPECT_EQ(Attr(10, 17), 0x3A);
  EXPECT_EQ(Attr(18, 17), 0x3E);
  EXPECT_EQ(Attr(23, 17), 0x3E);
  EXPECT_EQ(Attr(19, 17), 0x3A);
}

TEST_F(ColourEditorTest, KeysStepTheValueAndPickTheItem) {
  // Both steps wrap: left from value 0 gives 15, and up from item 0 gives item 8, whose default is
  // 14. The capitals M, K, H and P act as right, left, up and down, being the second bytes of the
  // PC arrow key codes; lower case does nothing.
  const struct {
    const char* keys;
    int item;
    int value;  // of that item
  } cases[] = {
      {"<Right>", 0, 1},          {"<Left>", 0, 15},       {" ", 0, 1},
      {"<BS>", 0, 15},            {"<Left><Right>", 0, 0}, {"<Up>", 8, 14},
      {"<Up><Down>", 0, 0},       {"<Down>", 1, 15},       {"<Down><Right>", 1, 0},
      {"M", 0, 1},                {"K", 0, 15},            {"H", 8, 14},
      {"P", 1, 15},               {"m", 0, 0},             {"k", 0, 0},
      {"<Down><Down><Down><Down><Down><Down><Down><Down><Down>", 0, 0},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    platform::ResetScreen();
    Run(c.keys, [] { settings::ColourEditor(); });
    EXPECT_EQ(Text(1, 23 - 2, 23), "Set: " + std::string(settings::colourItemNames[c.item]) +
                                       std::string(18 - settings::colourItemNames[c.item].size(), ' '))
        << c.keys;
    EXPECT_EQ(Settings.colours[c.item], c.value) << c.keys;
    // The pointer's corner stands under the middle of the value's cell.
    EXPECT_EQ(Text(25 + 3 * c.value, 21, 1), "┘") << c.keys;
    // The line starts at column 24 and grows three columns per step: value 14 gives 43 dashes, up
    // to column 66, and the corner at 67.
    EXPECT_EQ(Text(24, 21, 3 * c.value + 1), std::string() + [&] {
      std::string line;
      for (int i = 0; i < 3 * c.value + 1; ++i) line += "─";
      return line;
    }()) << c.keys;
  }
}

TEST_F(ColourEditorTest, ChangesShowAtOnceInTheSampleBox) {
  // Window background (item 2) stepped from 1 to 10, the colour of the window text.
  Run("<Down><Down><Right><Right><Right><Right><Right><Right><Right><Right><Right>", [] { settings::ColourEditor(); });
  EXPECT_EQ(Settings.colours[settings::WindowBackground], 10);
  EXPECT_EQ(Attr(12, 9), 0xAA);  // frame text on its own colour: invisible
  EXPECT_EQ(Attr(14, 11), 0xAA);
}

TEST_F(ColourEditorTest, EscClearsTheEditorRows) {
  EXPECT_TRUE(Run("<Right><Esc>", [] { settings::ColourEditor(); }));
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_EQ(Row(21), std::string(80, ' '));
  // This cell showed colour 2 while the editor was open. It is cleared to background 0, although
  // the screen background has just been set to 1.
  EXPECT_EQ(Attr(30, 20) & 0x70, 0);
  EXPECT_EQ(Settings.colours[settings::ScreenBackground], 1);
}

TEST_F(ColourEditorTest, ColoursFromADefFileDrawAndStepIntoRange) {
  // A step starts from the low four bits of the stored number: 300 counts as 12, so right gives 13
  // and left 11; -1 counts as 15 and wraps to 0. Without a step the stored number stays as it is.
  const struct {
    std::int16_t stored;
    const char* keys;
    int after;
  } cases[] = {
      {300, "<Right>", 13}, {300, "<Left>", 11}, {-1, "<Right>", 0}, {-32768, "<Left>", 15},
      {32767, "", 32767},   {16, "<Right>", 1},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    Settings.colours.fill(c.stored);
    platform::ResetScreen();
    Run(c.keys, [] { settings::ColourEditor(); });
    EXPECT_EQ(Settings.colours[settings::ScreenBackground], c.after) << c.stored << c.keys;
    EXPECT_EQ(Text(1, 21, 22), "Set: Screen background");
  }
}
