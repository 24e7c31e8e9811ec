// The built program in a pseudo-terminal of 80 x 25, fed keys as a terminal sends them, its
// screen read back through libvterm.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "support/screen_test.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// ANSI colour numbers as the terminal receives them.
constexpr int kCyan = 6, kLightGreen = 10, kYellow = 11, kBlue = 4;

class TerminalSession {
 public:
  explicit TerminalSession(int rows = 25, int columns = 80) : rows_(rows), columns_(columns) {
    terminal_ = vterm_new(rows, columns);
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    callbacks_.settermprop = &TerminalSession::OnProperty;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }

  ~TerminalSession() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(terminal_);
  }

  // What the user's shell had shown before the program starts.
  void ShowBefore(std::string_view text) { vterm_input_write(terminal_, text.data(), text.size()); }

  // The program's working directory, fresh for each session.
  const std::string directory = testing_support::MakeTempDirectory();

  // Starts the program in its directory, on a terminal of the given type.
  void Start(const std::string& terminalType = "xterm-256color") {
    const std::string binary = testing_support::VolixBinary();
    winsize size{static_cast<unsigned short>(rows_), static_cast<unsigned short>(columns_), 0, 0};
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setenv("TERM", terminalType.c_str(), 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LINES");
      unsetenv("COLUMNS");
      unsetenv("COMSPEC");
      setenv("SHELL", "/bin/sh", 1);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  void Send(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Sends a key and lets the program answer it before the next: menus discard keys typed
  // ahead. The program's answer shows only once it waits for the next key.
  void Key(std::string_view bytes) {
    Send(bytes);
    ReadOutput(5000);
    Settle();
  }

  // Reads the program's output until `condition` holds; false when it does not within 10 s.
  bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (Clock::now() > deadline || closed_) return false;
      ReadOutput(100);
    }
    return true;
  }

  bool WaitForText(int column, int row, const std::string& text) {
    return WaitFor([&] { return Text(column, row, static_cast<int>(Utf8Length(text))) == text; });
  }

  // Reads output until none has come for 150 ms.
  void Settle() {
    while (ReadOutput(150)) {
    }
  }

  // Reads until the program has ended; answers its wait status.
  int WaitForEnd() {
    while (master_ >= 0 && ReadOutput(10000)) {
    }
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return status;
  }

  void Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(terminal_, rows, columns);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }

  void Signal(int signal) { kill(child_, signal); }

  // Closes the terminal under the program, as a window closed by its user.
  void CloseTerminal() {
    close(master_);
    master_ = -1;
  }

  // Waits until the program has stopped; false when it ended instead.
  bool WaitUntilStopped() {
    int status = 0;
    return waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
  }

  // Characters of a row from a column, both from 1 (UTF-8).
  std::string Text(int column, int row, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) AppendUtf8(out, Cell(column + i, row).chars[0]);
    return out;
  }
  std::string Row(int row) const { return Text(1, row, columns_); }
  std::string Grid() const {
    std::string grid;
    for (int row = 1; row <= rows_; ++row) grid += Row(row) + "\n";
    return grid;
  }

  VTermScreenCell Cell(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // The colour index of a cell's text or background; -1 when it is not an indexed colour.
  int Foreground(int column, int row) const { return IndexOf(Cell(column, row).fg); }
  int Background(int column, int row) const { return IndexOf(Cell(column, row).bg); }
  bool Blinks(int column, int row) const { return Cell(column, row).attrs.blink != 0; }

  VTermPos Cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return position;
  }
  bool altScreen = false;
  bool cursorVisible = true;

  // True when the terminal is back in its ordinary mode: lines edited and echoed, keyboard
  // signals on, output processed.
  bool InOrdinaryMode() const {
    termios mode{};
    if (tcgetattr(master_, &mode) != 0) return false;
    const tcflag_t local = ICANON | ECHO | ISIG;
    return (mode.c_lflag & local) == local && (mode.c_iflag & ICRNL) != 0 && (mode.c_oflag & OPOST) != 0;
  }

 private:
  static int OnProperty(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<TerminalSession*>(user);
    if (property == VTERM_PROP_ALTSCREEN) self->altScreen = value->boolean != 0;
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
    return 1;
  }

  static int IndexOf(VTermColor colour) { return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1; }

  static std::size_t Utf8Length(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
  }

  static void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c == 0) c = ' ';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Feeds what the program wrote within `timeoutMs` to the terminal; false when nothing came
  // or the program has closed the terminal.
  bool ReadOutput(int timeoutMs) {
    pollfd descriptor{master_, POLLIN, 0};
    if (poll(&descriptor, 1, timeoutMs) <= 0) return false;
    char buffer[8192];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    vterm_input_write(terminal_, buffer, static_cast<std::size_t>(got));
    char answer[256];
    const std::size_t answered = vterm_output_read(terminal_, answer, sizeof answer);
    if (answered > 0) [[maybe_unused]] ssize_t written = write(master_, answer, answered);
    return true;
  }

  int rows_, columns_;
  VTerm* terminal_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  pid_t child_ = -1;
  bool closed_ = false;
};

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
  session.ShowBefore("user@host:~$ volix\r\n");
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
