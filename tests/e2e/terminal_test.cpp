// The built program in a pseudo-terminal of 80 x 25, fed keys as a terminal sends them, its
// screen read back through libvterm.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <string_view>

#include "support/terminal_session.hpp"
#include "support/test_files.hpp"

namespace {

// ANSI colour numbers as the terminal receives them.
constexpr int kCyan = 6, kLightGreen = 10, kYellow = 11, kBlue = 4;

using testing_support::TerminalSession;

constexpr std::string_view kEsc = "\x1b";

class TerminalTest : public ::testing::Test {
 protected:
  // Starts the program and passes the title screen; the Read dialog waits in its edit field.
  void StartAtReadDialog(const std::string& terminalType = "xterm-256color") {
    session.Start(terminalType);
    ASSERT_TRUE(session.WaitForText(25, 24, "Press any key to continue")) << session.Grid();
    session.Key(" ");
    ASSERT_TRUE(session.WaitForText(29, 8, "Read Catalog from disk")) << session.Grid();
    session.Settle();
  }

  // From the Read dialog: Esc leaves it for the main menu.
  void GoToMainMenu(const std::string& terminalType = "xterm-256color") {
    StartAtReadDialog(terminalType);
    session.Key(kEsc);
    ASSERT_TRUE(session.WaitForText(3, 23, "View")) << session.Grid();
  }

  // A catalog of one volume with two files, read at start-up and shown in the browser.
  void ViewACatalog() {
    std::ofstream(session.directory + "/CATALOG.CAT", std::ios::binary)
        << "24   123904 0 FFTWORK1:\r\n"
           "0        0 0 TFT\r\n"
           "WORK1:\r\n"
           "32     1234 5228 FTFREADME.TXT\r\n"
           "32    20480 5228 FFFTOOLS.ZIP\r\n";
    StartAtReadDialog();
    session.Key("\r");  // reads the catalog offered
    ASSERT_TRUE(session.WaitForText(3, 23, "View")) << session.Grid();
    session.Key("v");
    ASSERT_TRUE(session.WaitForText(9, 3, "README.TXT")) << session.Grid();
  }

  TerminalSession session;
};

TEST_F(TerminalTest, MenuLinesShowTheirColours) {
  GoToMainMenu();
  EXPECT_TRUE(session.altScreen);
  // "  View  Update ...": capitals in yellow, the rest in light green, on cyan
  EXPECT_EQ(session.Foreground(3, 23), kYellow);
  EXPECT_EQ(session.Foreground(4, 23), kLightGreen);
  EXPECT_EQ(session.Background(3, 23), kCyan);
  EXPECT_EQ(session.Background(4, 23), kCyan);
  EXPECT_EQ(session.Background(80, 24), kCyan);
  EXPECT_EQ(session.Text(65, 24, 13), "<ESC> to quit");
  EXPECT_FALSE(session.cursorVisible);
}

TEST_F(TerminalTest, AnEightColourTerminalShowsBrightTextAsBold) {
  GoToMainMenu("xterm");
  EXPECT_EQ(session.Foreground(3, 23), kYellow - 8);
  EXPECT_TRUE(session.Cell(3, 23).attrs.bold);
  EXPECT_EQ(session.Foreground(4, 23), kLightGreen - 8);
  EXPECT_TRUE(session.Cell(4, 23).attrs.bold);
  EXPECT_EQ(session.Background(3, 23), kCyan);
  session.Key(kEsc);
  ASSERT_TRUE(session.WaitForText(34, 11, "EXIT TO DOS")) << session.Grid();
  EXPECT_TRUE(session.Blinks(34, 11));
  EXPECT_EQ(session.Text(27, 10, 3), "┌──");
}

TEST_F(TerminalTest, ExitBoxShowsBoxGlyphsAndBlinksAndYesRestoresTheTerminal) {
  session.ShellPrints("user@host:~$ volix\r\n");
  GoToMainMenu();
  session.Key(kEsc);  // a lone Esc, told from a sequence by its delay
  ASSERT_TRUE(session.WaitForText(34, 11, "EXIT TO DOS")) << session.Grid();
  EXPECT_EQ(session.Text(27, 10, 25), "┌───────────────────────┐");
  EXPECT_EQ(session.Text(27, 12, 25), "│                       │");
  EXPECT_EQ(session.Text(27, 14, 25), "└───────────────────────┘");
  EXPECT_TRUE(session.Blinks(34, 11));
  EXPECT_TRUE(session.Blinks(44, 11));
  EXPECT_FALSE(session.Blinks(33, 11));
  EXPECT_FALSE(session.Blinks(31, 13));
  EXPECT_EQ(session.Background(27, 10), kBlue);

  session.Key("n");  // No: back in the menu, the box gone
  EXPECT_EQ(session.Text(27, 10, 25), std::string(25, ' ')) << session.Grid();
  session.Key(kEsc);
  ASSERT_TRUE(session.WaitForText(34, 11, "EXIT TO DOS")) << session.Grid();
  session.Send("Y");
  const int status = session.WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(session.altScreen);
  EXPECT_TRUE(session.cursorVisible);
  EXPECT_EQ(session.Text(1, 1, 18), "user@host:~$ volix") << session.Grid();
  EXPECT_TRUE(session.InOrdinaryMode());
}

TEST_F(TerminalTest, LineEditorTakesCursorKeysDelAndAltC) {
  StartAtReadDialog();
  const auto field = [&] { return session.Text(23, 11, 8); };
  for (const char* key : {"a", "b", "c", "d"}) session.Key(key);
  EXPECT_EQ(field(), "abcd    ");
  session.Key("\x1b[H");  // Home
  session.Key("x");
  EXPECT_EQ(field(), "xabcd   ");
  session.Key("\x1b[C");  // Right
  session.Key("\x1b[3~");  // Del
  EXPECT_EQ(field(), "xacd    ");
  session.Key("\x1bOF");  // End, in its SS3 form
  session.Key("\x1b[D");  // Left
  session.Key("\x7f");  // Backspace
  EXPECT_EQ(field(), "xad     ");
  EXPECT_TRUE(session.cursorVisible);
  EXPECT_EQ(session.Cursor().col + 1, 25);  // after "xa"
  EXPECT_EQ(session.Cursor().row + 1, 11);
  session.Key("\xc3\xbc");  // ü, typed in UTF-8
  EXPECT_EQ(field(), "xaüd    ");
  session.Key("\x1b" "c");  // Alt-C clears the field
  EXPECT_EQ(field(), "        ");
  session.Key("q");
  session.Key("\xe2\x8c\x82");  // ⌂, code 127, shown by its glyph
  EXPECT_EQ(field(), "q⌂      ") << session.Grid();
}

TEST_F(TerminalTest, FunctionAndCursorKeysMoveACommentInTheBrowser) {
  ViewACatalog();
  // codes 27 and 26 of the menu line shown by their glyphs
  EXPECT_NE(session.Row(24).find("buffer ←→ comments"), std::string::npos) << session.Row(24);
  const auto comment = [&] { return session.Text(35, 11, 5); };
  session.Key("c");
  ASSERT_TRUE(session.WaitForText(35, 3, "README.TXT")) << session.Grid();
  for (const char* key : {"H", "E", "L", "L", "O", "\r"}) session.Key(key);
  EXPECT_EQ(comment(), "HELLO") << session.Grid();
  session.Key("\x1b[20~");  // F9: the comment into the buffer
  session.Key("\x1bOB");    // Down, in its SS3 form
  ASSERT_TRUE(session.WaitForText(35, 3, "TOOLS.ZIP")) << session.Grid();
  EXPECT_EQ(comment(), "     ") << session.Grid();
  session.Key("\x1b[21~");  // F10: the buffer into this entry's comment
  EXPECT_EQ(comment(), "HELLO") << session.Grid();
  session.Key("\x1b[A");  // Up: the first entry kept its own
  ASSERT_TRUE(session.WaitForText(35, 3, "README.TXT")) << session.Grid();
  EXPECT_EQ(comment(), "HELLO");
}

TEST_F(TerminalTest, TheOsShellGetsTheTerminalInItsOrdinaryModeAndTheScreenComesBack) {
  ViewACatalog();
  session.Key("o");
  ASSERT_TRUE(session.WaitFor([&] { return !session.altScreen; })) << session.Grid();
  EXPECT_TRUE(session.cursorVisible);
  EXPECT_TRUE(session.InOrdinaryMode());
  session.Send("exit\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.altScreen && session.Text(9, 3, 10) == "README.TXT"; })) << session.Grid();
  session.Settle();
  EXPECT_EQ(session.Text(3, 23, 4), "Info") << session.Grid();
  EXPECT_FALSE(session.cursorVisible);
  const int selected = session.Background(9, 3);
  session.Key("\x1b[B");  // keys arrive decoded as before: Down moves the selection
  EXPECT_EQ(session.Background(9, 4), selected) << session.Grid();
  EXPECT_NE(session.Background(9, 3), selected);
}

TEST_F(TerminalTest, ASmallTerminalShowsANoticeAndALargerOneRepaints) {
  GoToMainMenu();
  session.Resize(20, 60);
  const auto showsNotice = [&] {
    const std::string grid = session.Grid();
    return grid.find("too small") != std::string::npos && grid.find("needs 80 x 25, it has 60 x 20") != std::string::npos;
  };
  ASSERT_TRUE(session.WaitFor(showsNotice)) << session.Grid();
  session.Send(kEsc);  // typed blind over the notice: lost
  session.Settle();
  session.Resize(30, 100);
  ASSERT_TRUE(session.WaitForText(3, 23, "View")) << session.Grid();
  EXPECT_EQ(session.Grid().find("too small"), std::string::npos) << session.Grid();
  EXPECT_EQ(session.Foreground(3, 23), kYellow);
  EXPECT_EQ(session.Text(81, 23, 20), std::string(20, ' '));
  EXPECT_EQ(session.Text(34, 11, 11), std::string(11, ' ')) << session.Grid();
  session.Key(kEsc);
  EXPECT_TRUE(session.WaitForText(34, 11, "EXIT TO DOS")) << session.Grid();
}

TEST_F(TerminalTest, AStopFromOutsideHandsTheTerminalBackUntilTheProgramContinues) {
  GoToMainMenu();
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitFor([&] { return !session.altScreen; })) << session.Grid();
  EXPECT_TRUE(session.cursorVisible);
  EXPECT_TRUE(session.InOrdinaryMode());
  ASSERT_TRUE(session.WaitUntilStopped());
  session.Signal(SIGCONT);
  ASSERT_TRUE(session.WaitFor([&] { return session.altScreen && session.Text(3, 23, 4) == "View"; })) << session.Grid();
  EXPECT_EQ(session.Foreground(3, 23), kYellow);
  session.Settle();
  EXPECT_FALSE(session.cursorVisible);  // hidden again, as the menu has it
  session.Key(kEsc);
  EXPECT_TRUE(session.WaitForText(34, 11, "EXIT TO DOS")) << session.Grid();
}

TEST_F(TerminalTest, EndingSignalsRestoreTheTerminal) {
  for (int signal : {SIGTERM, SIGHUP, SIGSEGV}) {
    TerminalSession signalled;
    signalled.Start();
    ASSERT_TRUE(signalled.WaitForText(25, 24, "Press any key to continue")) << signalled.Grid();
    ASSERT_TRUE(signalled.altScreen);
    signalled.Signal(signal);
    const int status = signalled.WaitForEnd();
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(signalled.altScreen) << "signal " << signal;
    EXPECT_TRUE(signalled.cursorVisible) << "signal " << signal;
    EXPECT_TRUE(signalled.InOrdinaryMode()) << "signal " << signal;
  }
}

// With unsaved changes, an interrupt first writes the catalog to CATALOG.SAV; the message
// comes on the user's own screen, once the terminal is back.
TEST_F(TerminalTest, AnInterruptWithUnsavedChangesLeavesTheCatalogInARecoveryFile) {
  ViewACatalog();
  session.Key("c");
  session.Send("kept");
  session.Key("\r");
  session.Signal(SIGINT);
  const int status = session.WaitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(session.altScreen);
  EXPECT_TRUE(session.InOrdinaryMode());
  EXPECT_NE(session.Grid().find("volix: ended by an interrupt; the unsaved catalog was written to"), std::string::npos)
      << session.Grid();
  EXPECT_NE(testing_support::ReadFileBytes(session.directory + "/CATALOG.SAV").find("README.TXT\r\nkept\r\n"), std::string::npos);
  EXPECT_EQ(testing_support::ReadFileBytes(session.directory + "/CATALOG.CAT").find("kept"), std::string::npos);  // the user's file as it was
}

TEST_F(TerminalTest, AClosedTerminalWithUnsavedChangesLeavesTheCatalogInARecoveryFile) {
  ViewACatalog();
  session.Key("c");
  session.Send("kept");
  session.Key("\r");
  session.CloseTerminal();
  const int status = session.WaitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
  EXPECT_NE(testing_support::ReadFileBytes(session.directory + "/CATALOG.SAV").find("README.TXT\r\nkept\r\n"), std::string::npos);
}

TEST(TerminalStart, WithoutATerminalTheProgramRefusesWithStatus2) {
  std::string output;
  EXPECT_EQ(testing_support::RunVolix({}, output), 2);
  EXPECT_EQ(output, "");
}

}  // namespace
