#include "platform/terminal_backend.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdio_ext.h>
#include <string>
#include <thread>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "platform/cp437.hpp"
#include "platform/emergency.hpp"
#include "platform/ending_signal.hpp"
#include "platform/keys.hpp"
#include "platform/terminal_glyphs.hpp"

namespace platform {
namespace {

// What the signal handlers need, prepared at Start so that they only write and set modes.
struct SignalState {
  TerminalBackend* holder = nullptr;
  int inputFd = -1, outputFd = -1;
  termios userMode{};     // the terminal's mode before Start
  termios programMode{};  // the mode the program runs in
  char leaveSequence[256]{};
  std::size_t leaveLength = 0;
  char enterSequence[256]{};
  std::size_t enterLength = 0;
  int wakePipe[2] = {-1, -1};
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t ending = 0;
};
SignalState signalState;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousActions[NSIG];

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Puts the user's terminal back: the user's tty mode, attributes off, the cursor shown in its
// own style, the normal screen. Safe inside a signal handler.
void GiveTerminalBack() {
  tcsetattr(signalState.inputFd, TCSANOW, &signalState.userMode);
  WriteAll(signalState.outputFd, signalState.leaveSequence, signalState.leaveLength);
}

void Wake() {
  const int savedErrno = errno;
  const char byte = 0;
  [[maybe_unused]] ssize_t written = write(signalState.wakePipe[1], &byte, 1);
  errno = savedErrno;
}

// The terminal first, then the emergency handler, then the signal's own default action. When
// the program has a shutdown path, SIGTERM, SIGHUP and SIGINT are only recorded instead: the
// next wait for a key saves what is unsaved and gives the terminal back (ending_signal.hpp).
void OnEndingSignal(int signal) {
  if (EndingSignalHandler != nullptr && (signal == SIGTERM || signal == SIGHUP || signal == SIGINT)) {
    struct sigaction again {};  // SA_RESETHAND took the handler away; a second signal finds it
    again.sa_handler = OnEndingSignal;
    again.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&again.sa_mask);
    sigaction(signal, &again, nullptr);
    RecordEndingSignal(signal);
    Wake();
    return;
  }
  if (signalState.ending == 0) {
    signalState.ending = 1;
    GiveTerminalBack();
    if (EmergencyHandler != nullptr) EmergencyHandler();
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void OnResize(int) {
  signalState.resized = 1;
  Wake();
}

// A stop from outside: the terminal goes back to the user while stopped, and is taken again
// (and repainted) when the program continues.
void OnStop(int) {
  const int savedErrno = errno;
  GiveTerminalBack();
  kill(getpid(), SIGSTOP);
  tcsetattr(signalState.inputFd, TCSADRAIN, &signalState.programMode);
  WriteAll(signalState.outputFd, signalState.enterSequence, signalState.enterLength);
  signalState.continued = 1;
  signalState.resized = 1;
  Wake();
  errno = savedErrno;
}

// The terminal is gone (closed, or reading fails): as a hangup, which the program's shutdown
// path ends; without one, the terminal is given back and the hangup's default action ends it.
[[noreturn]] void LoseTerminal() {
  RecordEndingSignal(SIGHUP);
  if (EndingSignalHandler != nullptr) TakeEndingSignal();
  OnEndingSignal(SIGHUP);
  std::_Exit(1);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, &previousActions[signal]);
}

void InstallSignalHandlers() {
  for (int signal : kEndingSignals) Install(signal, OnEndingSignal, SA_RESETHAND | SA_NODEFER);
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGTSTP, OnStop, SA_RESTART);
}

void RemoveSignalHandlers() {
  for (int signal : kEndingSignals) sigaction(signal, &previousActions[signal], nullptr);
  sigaction(SIGWINCH, &previousActions[SIGWINCH], nullptr);
  sigaction(SIGTSTP, &previousActions[SIGTSTP], nullptr);
}

// A terminfo string capability of the terminal in use; empty when it lacks it.
std::string Capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<const char*>(-1) ? value : "";
}

void AppendCapability(std::string& out, const char* name) { out += Capability(name); }

template <std::size_t N>
void Keep(const std::string& sequence, char (&into)[N], std::size_t& length) {
  length = std::min(sequence.size(), N);
  std::memcpy(into, sequence.data(), length);
}

// DOS colour numbers (blue 1, green 2, cyan 3, red 4 ...) as ANSI colour numbers.
int AnsiColour(int dosColour) {
  constexpr int kAnsi[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kAnsi[dosColour & 7] + (dosColour & 8);
}

void ExitHook() {
  if (signalState.holder != nullptr) signalState.holder->Stop();
}

bool UsesUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Takes the character set of the user's locale; true when the terminal speaks UTF-8. The C and
// POSIX locales (LANG unset, as in many containers and SSH sessions) and a locale that is not
// installed say nothing of the terminal, which is then taken to speak UTF-8. Only the character
// type is taken: numbers are read and written the same in every locale.
bool TakeCharacterSet() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  const bool saysNothing = chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0;
  if (UsesUtf8()) return true;
  if (!saysNothing) return false;
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return true;
}

// The bytes of a Unicode character in the locale's character set; empty when the set lacks it.
std::string LocaleBytes(char32_t character) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(character), &state);
  return length == static_cast<std::size_t>(-1) ? std::string() : std::string(bytes, length);
}

// Whether TERM names a terminal that can be driven: known to terminfo and able to place the
// cursor. Nothing is sent to the terminal.
bool UsableTerminalType(int outputFd, std::string& error) {
  const char* type = std::getenv("TERM");
  const std::string advice = ": set TERM to the type of your terminal (for example xterm, linux or vt100), or run with --keys";
  if (type == nullptr || *type == 0) {
    error = "TERM is not set" + advice;
    return false;
  }
  int status = 0;
  if (setupterm(type, outputFd, &status) != OK) {
    error = std::string("the terminal type \"") + type + "\" is not known here" + advice;
    return false;
  }
  const bool placesCursor = !Capability("cup").empty();
  del_curterm(cur_term);
  if (!placesCursor) error = std::string("the terminal type \"") + type + "\" cannot place the cursor" + advice;
  return placesCursor;
}

// The terminal's size: its window size, else what ncurses took at the start from LINES and
// COLUMNS, else from the terminfo entry (80 x 24 when neither has it), or at the last resize.
void TerminalSize(int fd, int& rowCount, int& columnCount) {
  winsize size{};
  const bool told = ioctl(fd, TIOCGWINSZ, &size) == 0;
  rowCount = told && size.ws_row > 0 ? size.ws_row : LINES;
  columnCount = told && size.ws_col > 0 ? size.ws_col : COLS;
}

// The key strings of the terminfo entry in use and, outside UTF-8, the bytes of the locale's
// characters that code page 437 has.
TerminalKeys TerminalKeyStrings(bool utf8) {
  struct EntryKey {
    const char* capability;
    int scan;
  };
  constexpr EntryKey kEntryKeys[] = {
      {"kf1", kScanF1},        {"kf2", kScanF1 + 1},    {"kf3", kScanF1 + 2},     {"kf4", kScanF1 + 3},
      {"kf5", kScanF1 + 4},    {"kf6", kScanF1 + 5},    {"kf7", kScanF1 + 6},     {"kf8", kScanF1 + 7},
      {"kf9", kScanF9},        {"kf10", kScanF10},      {"khome", kScanHome},     {"kend", kScanEnd},
      {"kich1", kScanIns},     {"kdch1", kScanDel},     {"kpp", kScanPgUp},       {"knp", kScanPgDn},
      {"kcuu1", kScanUp},      {"kcud1", kScanDown},    {"kcub1", kScanLeft},     {"kcuf1", kScanRight},
  };
  TerminalKeys keys;
  keys.utf8 = utf8;
  for (const EntryKey& entry : kEntryKeys)
    if (std::string bytes = Capability(entry.capability); !bytes.empty()) keys.strings.push_back({bytes, kExtendedKey + entry.scan});
  if (utf8) return keys;
  for (int code = 1; code < 256; ++code) {
    if (kCp437Glyphs[code] < 0x80) continue;
    std::string bytes = LocaleBytes(kCp437Glyphs[code]);
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) >= 0x80) keys.strings.push_back({bytes, code});
  }
  return keys;
}

// The letters of the terminal's alternate character set: the first of each pair of its acsc.
std::string AlternateLetters() {
  const std::string acsc = Capability("acsc");
  std::string letters;
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) letters += acsc[i];
  return letters;
}

}  // namespace

int TerminalBackend::InputSource::Next(int timeoutMs) {
  if (!pushedBack_.empty()) {
    const int byte = pushedBack_.back();
    pushedBack_.pop_back();
    return byte;
  }
  if (begin_ == end_ && !Fill(timeoutMs)) return -1;
  return buffer_[begin_++];
}

bool TerminalBackend::InputSource::Ready() { return !pushedBack_.empty() || begin_ < end_ || Fill(0); }

// Reads what has arrived, waiting at most `timeoutMs`; false when nothing came in time.
bool TerminalBackend::InputSource::Fill(int timeoutMs) {
  // A signal (a resize) must not cut the Esc delay short, or a sequence would fall apart.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd descriptor{fd_, POLLIN, 0};
  int ready;
  while ((ready = poll(&descriptor, 1, timeoutMs)) < 0 && errno == EINTR) {
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
  }
  if (ready <= 0) return false;
  const ssize_t got = read(fd_, buffer_, sizeof buffer_);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (got <= 0) LoseTerminal();
  begin_ = 0;
  end_ = static_cast<int>(got);
  return true;
}

TerminalBackend::TerminalBackend(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd), input_(inputFd) {}

TerminalBackend::~TerminalBackend() { Stop(); }

bool TerminalBackend::Start(std::string& error) {
  if (signalState.holder != nullptr) {
    error = "the terminal is in use already";
    return false;
  }
  termios userMode{};
  if (!isatty(inputFd_) || !isatty(outputFd_) || tcgetattr(inputFd_, &userMode) != 0) {
    error = "standard input and output must be a terminal (or run with --keys)";
    return false;
  }
  const bool utf8 = TakeCharacterSet();
  if (!UsableTerminalType(outputFd_, error)) return false;
  // Our handlers go in first, so that ncurses leaves the signals to them.
  signalState.inputFd = inputFd_;
  signalState.outputFd = outputFd_;
  signalState.userMode = userMode;
  signalState.leaveLength = signalState.enterLength = 0;
  signalState.ending = 0;
  InstallSignalHandlers();
  inFile_ = fdopen(dup(inputFd_), "r");
  outFile_ = fdopen(dup(outputFd_), "w");
  screen_ = inFile_ != nullptr && outFile_ != nullptr ? newterm(nullptr, outFile_, inFile_) : nullptr;
  if (screen_ == nullptr) {
    const char* type = std::getenv("TERM");
    error = std::string("cannot use the terminal of type \"") + (type != nullptr ? type : "") + "\"";
    if (inFile_ != nullptr) std::fclose(inFile_);
    if (outFile_ != nullptr) {
      __fpurge(outFile_);  // what ncurses began to send would leave half a sequence behind
      std::fclose(outFile_);
    }
    inFile_ = outFile_ = nullptr;
    RemoveSignalHandlers();
    return false;
  }
  set_term(screen_);
  raw();  // every key reaches the program, Ctrl-C and Ctrl-Z too
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // the keys are decoded here, from the bytes
  typeahead(-1);          // a screen update is never cut short by keys waiting
  scrollok(stdscr, FALSE);
  SetUpColours();
  SetUpGlyphs(utf8);
  keyStrings_ = TerminalKeyStrings(utf8);
  cursorShapeCode_ = Capability("Ss");
  hideCursor_ = Capability("civis");
  showCursor_ = Capability("cnorm");
  blockCursor_ = Capability("cvvis");
  consoleCursor_ = showCursor_.find("\x1b[?0c") != std::string::npos;

  std::string leave;
  AppendCapability(leave, "sgr0");
  if (!cursorShapeCode_.empty()) leave += tiparm(cursorShapeCode_.c_str(), 0);  // the user's own cursor style
  AppendCapability(leave, "cnorm");
  AppendCapability(leave, "rmcup");
  std::string enter;
  AppendCapability(enter, "smcup");
  tcgetattr(inputFd_, &signalState.programMode);
  Keep(leave, signalState.leaveSequence, signalState.leaveLength);
  Keep(enter, signalState.enterSequence, signalState.enterLength);
  if (signalState.wakePipe[0] < 0 && pipe2(signalState.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
    signalState.wakePipe[0] = signalState.wakePipe[1] = -1;
  signalState.resized = 1;
  signalState.holder = this;
  static const bool exitHookSet = std::atexit(ExitHook) == 0;
  (void)exitHookSet;
  started_ = true;
  repaintAll_ = true;
  shownCursorShape_ = -1;
  return true;
}

void TerminalBackend::Stop() {
  if (!started_) return;
  started_ = false;
  RemoveSignalHandlers();
  RestoreUserCursor();
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  std::fclose(inFile_);
  std::fclose(outFile_);
  inFile_ = outFile_ = nullptr;
  tcsetattr(inputFd_, TCSADRAIN, &signalState.userMode);
  signalState.holder = nullptr;
}

void TerminalBackend::SetUpColours() {
  colourMode_ = ColourMode::None;
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colourMode_ = ColourMode::Sixteen;
    for (int background = 0; background < 8; ++background)
      for (int text = 0; text < 16; ++text)
        init_pair(static_cast<short>(1 + background * 16 + text), static_cast<short>(AnsiColour(text)),
                  static_cast<short>(AnsiColour(background)));
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    // Pair 0 cannot be defined; it is black on black through the default colours.
    colourMode_ = ColourMode::Eight;
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int pair = 1; pair < 64; ++pair)
      init_pair(static_cast<short>(pair), static_cast<short>(AnsiColour(pair % 8)), static_cast<short>(AnsiColour(pair / 8)));
  }
}

void TerminalBackend::DrawCell(int row, int column, Cell cell) {
  const int text = cell.attribute & 0x0F;
  const int background = (cell.attribute >> 4) & 0x07;
  attr_t attributes = (cell.attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
  short pair = 0;
  switch (colourMode_) {
    case ColourMode::Sixteen: pair = static_cast<short>(1 + background * 16 + text); break;
    case ColourMode::Eight:
      pair = static_cast<short>(background * 8 + (text & 7));
      if (text >= 8) attributes |= A_BOLD;
      break;
    case ColourMode::None:
      if (text >= 8) attributes |= A_BOLD;
      if (background != 0) attributes |= A_REVERSE;
      break;
  }
  const TerminalGlyph& wanted = glyphs_[cell.character];
  if (wanted.alternate) attributes |= A_ALTCHARSET;
  const wchar_t glyph[2] = {static_cast<wchar_t>(wanted.character), 0};
  cchar_t shown;
  setcchar(&shown, glyph, attributes, pair, nullptr);
  mvadd_wch(row, column, &shown);  // the bottom right cell answers ERR, but is drawn
}

void TerminalBackend::SetUpGlyphs(bool utf8) {
  const std::string alternateLetters = AlternateLetters();
  const auto inCharacterSet = [](char32_t character) { return !LocaleBytes(character).empty(); };
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<unsigned char>(code);
    glyphs_[code] = utf8 ? TerminalGlyph{kCp437Glyphs[code], false} : LocaleGlyph(byte, inCharacterSet, alternateLetters);
  }
}

std::string TerminalBackend::TerminalText(std::string_view text) const {
  std::string out;
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    const TerminalGlyph& glyph = glyphs_[code];
    out += glyph.alternate ? std::string(1, NearestAscii(code)) : LocaleBytes(glyph.character);
  }
  return out;
}

void TerminalBackend::Present(const ScreenBuffer& screen) {
  latest_ = screen;
  Draw();
}

void TerminalBackend::Draw() {
  if (!started_) return;
  if (tooSmall_) {
    ShowSizeNotice();
    return;
  }
  if (repaintAll_) erase();
  for (int row = 0; row < kScreenRows; ++row) {
    const Cell* wanted = latest_.cells[row];
    Cell* onScreen = shown_[row];
    // The dirty range of the row: from its first to its last changed cell.
    int first = 0, last = kScreenColumns - 1;
    if (!repaintAll_) {
      while (first < kScreenColumns && wanted[first] == onScreen[first]) ++first;
      while (last >= first && wanted[last] == onScreen[last]) --last;
    }
    for (int column = first; column <= last; ++column) {
      if (!repaintAll_ && wanted[column] == onScreen[column]) continue;
      DrawCell(row, column, wanted[column]);
      onScreen[column] = wanted[column];
    }
  }
  repaintAll_ = false;
  DrawCursor();
}

// The cursor's visibility and style are sent here rather than through ncurses, so that they
// are sent again whenever the terminal may have lost them (after a child program or a stop).
void TerminalBackend::DrawCursor() {
  const std::uint16_t shape = latest_.cursorShape;
  const int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
  const bool hidden = (shape & kCursorHidden) != 0;
  // The scan lines the cursor covers, of the 8 of a character: 2 an underline, 8 a block.
  const int scanLines = hidden ? 0 : std::clamp(end - start + 1, 1, 8);
  if (!hidden) move(latest_.cursorRow - 1, latest_.cursorColumn - 1);
  if (hidden && hideCursor_.empty()) move(kScreenRows - 1, kScreenColumns - 1);  // out of the way
  refresh();
  if (scanLines == shownCursorShape_) return;
  const std::string code = hidden ? hideCursor_ : showCursor_ + CursorSizeCode(scanLines);
  WriteAll(outputFd_, code.data(), code.size());
  shownCursorShape_ = scanLines;
}

std::string TerminalBackend::CursorSizeCode(int scanLines) const {
  // The Linux console sizes its cursor with "ESC [ ? n c": 2 an underline, 3 a lower third,
  // 4 a lower half, 5 two thirds, 6 a block.
  if (consoleCursor_) {
    const int size = scanLines <= 2 ? 2 : scanLines <= 3 ? 3 : scanLines <= 4 ? 4 : scanLines <= 6 ? 5 : 6;
    return "\x1b[?" + std::to_string(size) + "c";
  }
  // Elsewhere a cursor of three lines or more is a block, a thinner one an underline.
  const bool block = scanLines >= 3;
  std::string code = block ? blockCursor_ : "";
  if (!cursorShapeCode_.empty()) code += tiparm(cursorShapeCode_.c_str(), block ? 2 : 4);  // steady block, steady underline
  return code;
}

void TerminalBackend::RestoreUserCursor() {
  std::string code = showCursor_;
  if (!cursorShapeCode_.empty()) code += tiparm(cursorShapeCode_.c_str(), 0);
  WriteAll(outputFd_, code.data(), code.size());
  shownCursorShape_ = -1;
}

void TerminalBackend::ShowSizeNotice() {
  erase();
  attrset(A_NORMAL);
  const std::string notice[] = {
      "The terminal is too small for Volix.",
      "It needs 80 x 25, it has " + std::to_string(columns_) + " x " + std::to_string(rows_) + ".",
      "Please make it larger.",
  };
  const int top = std::max(0, rows_ / 2 - 1);
  for (int i = 0; i < 3 && top + i < rows_; ++i) {
    const int width = static_cast<int>(notice[i].size());
    mvaddnstr(top + i, std::max(0, (columns_ - width) / 2), notice[i].c_str(), columns_);
  }
  refresh();
  WriteAll(outputFd_, hideCursor_.data(), hideCursor_.size());
  shownCursorShape_ = -1;
}

void TerminalBackend::TakeSignalNews() {
  char drained[64];
  while (signalState.wakePipe[0] >= 0 && read(signalState.wakePipe[0], drained, sizeof drained) > 0) {
  }
  if (signalState.continued != 0) {
    signalState.continued = 0;
    clearok(curscr, TRUE);
    repaintAll_ = true;
    shownCursorShape_ = -1;
  }
  if (signalState.resized == 0) return;
  signalState.resized = 0;
  TerminalSize(outputFd_, rows_, columns_);
  resizeterm(rows_, columns_);
  tooSmall_ = rows_ < kScreenRows || columns_ < kScreenColumns;
  clearok(curscr, TRUE);
  repaintAll_ = true;
  Draw();
}

void TerminalBackend::TakeArrivedKeys() {
  while (input_.Ready()) {
    const int key = DecodeKey(input_, keyStrings_);
    if (key != kNoKey && !tooSmall_) keys_.push_back(key);
  }
}

bool TerminalBackend::KeyWaiting() {
  TakeSignalNews();
  TakeArrivedKeys();
  return !keys_.empty();
}

void TerminalBackend::WaitForKey() {
  for (;;) {
    TakeSignalNews();
    TakeArrivedKeys();
    if (!keys_.empty()) return;
    TakeEndingSignal();
    pollfd descriptors[3] = {{inputFd_, POLLIN, 0}, {signalState.wakePipe[0], POLLIN, 0}, {EndingSignalWakeFd(), POLLIN, 0}};
    poll(descriptors, 3, -1);
  }
}

int TerminalBackend::ReadKey() {
  WaitForKey();
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void TerminalBackend::Pause(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TerminalBackend::StartTone(int) { beep(); }

void TerminalBackend::Suspend(std::string_view notice) {
  if (!started_) return;
  RestoreUserCursor();
  endwin();
  if (notice.empty()) return;
  const std::string line = "\r\n\x1b[91m" + TerminalText(notice) + "\x1b[0m\r\n";
  WriteAll(outputFd_, line.data(), line.size());
}

void TerminalBackend::Resume() {
  if (!started_) return;
  reset_prog_mode();
  clearok(curscr, TRUE);
  repaintAll_ = true;
  shownCursorShape_ = -1;
  signalState.resized = 1;  // the child may have left the terminal at another size
  TakeSignalNews();
}

}  // namespace platform
