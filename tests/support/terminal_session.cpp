/*
 * Runs the built program on a pseudo-terminal and plays the terminal for it. ReadOutput takes the
 * program's bytes, feeds them to libvterm and sends back the emulator's replies. Nothing reads in
 * the background, so the screen advances only while Key, QuietKey, WaitFor, Settle or WaitForEnd
 * is reading. Start comes before any of these.
 */
#include "support/terminal_session.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "support/test_files.hpp"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

int IndexOf(VTermColor colour) { return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1; }

// Counts the bytes that are not continuation bytes (10xxxxxx): C3 A9 is one character.
std::size_t Utf8Length(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// A cell never written holds 0 and is shown as a blank. 2500h takes the last branch and becomes E2
// 94 80.
void AppendUtf8(std::string& out, std::uint32_t c) {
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

}  // namespace

TerminalSession::TerminalSession(int rows, int columns) : directory(MakeTempDirectory()), rows_(rows), columns_(columns) {
  terminal_ = vterm_new(rows, columns);
  vterm_set_utf8(terminal_, 1);
  screen_ = vterm_obtain_screen(terminal_);
  // libvterm keeps the pointers to callbacks_ and to this session, so both must stay in place
  // while the terminal lives; hence the deleted copying. Callbacks not set here stay null.
  callbacks_.settermprop = &TerminalSession::OnProperty;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

TerminalSession::~TerminalSession() {
  // WaitForEnd sets child_ to -1, so a process already reaped is not killed here under a reused
  // number.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(terminal_);
}

void TerminalSession::ShellPrints(std::string_view text) { vterm_input_write(terminal_, text.data(), text.size()); }

void TerminalSession::Start(const std::string& terminalType, const std::vector<std::string>& arguments,
                            const Environment& environment) {
  const std::string binary = VolixBinary();
  winsize size{static_cast<unsigned short>(rows_), static_cast<unsigned short>(columns_), 0, 0};
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  ASSERT_GE(child_, 0);
  if (child_ == 0) {
    setenv("TERM", terminalType.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    // Curses libraries let these two override the size of the pseudo-terminal.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    unsetenv("COMSPEC");
    setenv("SHELL", "/bin/sh", 1);
    // Applied last, so that a test can replace or unset the defaults above, TERM included.
    for (const auto& [name, value] : environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // The child is a copy of the test program: exit would run its static destructors, which remove
    // the temporary directories the parent still uses. _exit skips them.
    _exit(127);
  }
}

void TerminalSession::Send(std::string_view bytes) {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void TerminalSession::Key(std::string_view bytes) {
  Send(bytes);
  // Waits up to 5 s for the first bytes of the answer, then until output pauses. A key without any
  // answer would cost that whole time, which is why QuietKey waits 300 ms instead.
  ReadOutput(5000);
  Settle();
}

void TerminalSession::QuietKey(std::string_view bytes) {
  Send(bytes);
  ReadOutput(300);
  Settle();
}

bool TerminalSession::WaitFor(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // The condition is tested again after the read that finds the terminal closed, so the last
  // output still counts.
  while (!condition()) {
    if (Clock::now() > deadline || closed_) return false;
    ReadOutput(100);
  }
  return true;
}

bool TerminalSession::WaitForText(int column, int row, const std::string& text) {
  return WaitFor([&] { return Text(column, row, static_cast<int>(Utf8Length(text))) == text; });
}

void TerminalSession::Settle() {
  while (ReadOutput(150)) {
  }
}

int TerminalSession::WaitForEnd() {
  // Output must be drained before waiting, as a program blocked on a full terminal buffer would
  // not end. The loop stops when the program's side is closed or after 10 s of silence; waitpid
  // then blocks until the program ends.
  while (master_ >= 0 && ReadOutput(10000)) {
  }
  int status = 0;
  waitpid(child_, &status, 0);
  child_ = -1;
  return status;
}

void TerminalSession::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(terminal_, rows, columns);
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  // The kernel answers a changed size with SIGWINCH to the foreground process group. The redraw is
  // read by a later call, when the emulator already has the new size.
  ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalSession::Signal(int signal) { kill(child_, signal); }

void TerminalSession::CloseTerminal() {
  close(master_);
  // Keeps WaitForEnd and the destructor from using the closed descriptor.
  master_ = -1;
}

bool TerminalSession::WaitUntilStopped() {
  int status = 0;
  return waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
}

std::string TerminalSession::Text(int column, int row, int length) const {
  std::string out;
  for (int i = 0; i < length; ++i) AppendUtf8(out, Cell(column + i, row).chars[0]);
  return out;
}

std::string TerminalSession::Grid() const {
  std::string grid;
  for (int row = 1; row <= rows_; ++row) grid += Row(row) + "\n";
  return grid;
}

VTermScreenCell TerminalSession::Cell(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

int TerminalSession::Foreground(int column, int row) const { return IndexOf(Cell(column, row).fg); }
int TerminalSession::Background(int column, int row) const { return IndexOf(Cell(column, row).bg); }
bool TerminalSession::Blinks(int column, int row) const { return Cell(column, row).attrs.blink != 0; }

// The position is libvterm's own, counted from 0: the top left corner is row 0, column 0, where
// Cell takes 1, 1.
VTermPos TerminalSession::Cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position;
}

bool TerminalSession::InOrdinaryMode() const {
  termios mode{};
  if (tcgetattr(master_, &mode) != 0) return false;
  const tcflag_t local = ICANON | ECHO | ISIG;
  return (mode.c_lflag & local) == local && (mode.c_iflag & ICRNL) != 0 && (mode.c_oflag & OPOST) != 0;
}

int TerminalSession::OnProperty(VTermProp property, VTermValue* value, void* user) {
  auto* self = static_cast<TerminalSession*>(user);
  if (property == VTERM_PROP_ALTSCREEN) self->altScreen = value->boolean != 0;
  if (property == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
  return 1;
}

bool TerminalSession::ReadOutput(int timeoutMs) {
  pollfd descriptor{master_, POLLIN, 0};
  if (poll(&descriptor, 1, timeoutMs) <= 0) return false;
  char buffer[8192];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) {
    closed_ = true;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(got));
  std::string shown(buffer, static_cast<std::size_t>(got));
  // The emulator stays in UTF-8 mode, so Latin-1 bytes are converted for it: E9h becomes C3 A9.
  // output_ keeps the bytes as sent.
  if (latin1_) {
    // Each byte from 80h is the Latin-1 character of that number (80h to 9Fh its C1 control).
    shown.clear();
    for (unsigned char byte : std::string_view(buffer, static_cast<std::size_t>(got))) AppendUtf8(shown, byte);
  }
  vterm_input_write(terminal_, shown.data(), shown.size());
  // Replies to the program's queries, such as one for the cursor position, gather in libvterm and
  // must be sent back, as the program may wait for them.
  char answer[256];
  const std::size_t answered = vterm_output_read(terminal_, answer, sizeof answer);
  if (answered > 0) [[maybe_unused]] ssize_t written = write(master_, answer, answered);
  return true;
}

}  // namespace testing_support
