#include "platform/terminal_backend.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/emergency.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "support/test_files.hpp"

namespace {

int terminalFd = -1;
int markerFd = -1;

// Tells the test whether the terminal was back in its ordinary mode when the handler ran.
void RecordingHandler() {
  termios mode{};
  const bool ordinary = tcgetattr(terminalFd, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
  const char marker = ordinary ? 'R' : 'N';
  [[maybe_unused]] ssize_t written = write(markerFd, &marker, 1);
}

struct Ending {
  int status = 0;
  std::string marker;  // what the emergency handler wrote
  std::string output;  // what the program sent to the terminal
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `body` in a child that holds a terminal backend on a fresh pseudo-terminal of the given
// type, with the recording emergency handler; `afterStart` runs in the parent once the backend
// has drawn.
Ending RunOnTerminal(const std::function<void(platform::TerminalBackend&)>& body,
                     const std::function<void(int master)>& afterStart, const char* terminalType = "xterm-256color",
                     const Environment& environment = {}) {
  Ending ending;
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return ending;
  int markerPipe[2];
  if (pipe(markerPipe) != 0) return ending;
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    close(markerPipe[0]);
    setenv("TERM", terminalType, 1);
    setenv("LANG", "C.UTF-8", 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    terminalFd = slave;
    markerFd = markerPipe[1];
    platform::TerminalBackend backend(slave, slave);
    std::string error;
    if (!backend.Start(error)) _exit(10);
    platform::SetEmergencyHandler(RecordingHandler);
    platform::SetBackend(&backend);
    platform::ResetScreen();
    platform::WriteAt("ready", 1, 1, 0x07);
    platform::PresentScreen();
    body(backend);
    _exit(11);
  }
  close(slave);
  close(markerPipe[1]);
  char buffer[4096];
  bool masterOpen = true, started = false;
  for (;;) {
    pollfd descriptors[2] = {{masterOpen ? master : -1, POLLIN, 0}, {markerPipe[0], POLLIN, 0}};
    if (poll(descriptors, 2, 5000) <= 0) break;
    if (masterOpen && (descriptors[0].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) ending.output.append(buffer, static_cast<std::size_t>(got));
      if (!started && ending.output.find("ready") != std::string::npos) {
        started = true;
        afterStart(master);
        if (fcntl(master, F_GETFD) < 0) masterOpen = false;  // closed by afterStart
      }
      if (got <= 0) masterOpen = false;
    }
    if ((descriptors[1].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t got = read(markerPipe[0], buffer, sizeof buffer);
      if (got <= 0) break;
      ending.marker.append(buffer, static_cast<std::size_t>(got));
    }
  }
  waitpid(child, &ending.status, 0);
  close(markerPipe[0]);
  if (masterOpen) close(master);
  return ending;
}

TEST(TerminalBackendTest, AnEndingSignalGivesTheTerminalBackBeforeTheEmergencyHandler) {
  for (int signal : {SIGTERM, SIGINT, SIGABRT}) {
    const Ending ending = RunOnTerminal([signal](platform::TerminalBackend&) { raise(signal); }, [](int) {});
    ASSERT_TRUE(WIFSIGNALED(ending.status)) << "signal " << signal << " status " << ending.status;
    EXPECT_EQ(WTERMSIG(ending.status), signal);
    EXPECT_EQ(ending.marker, "R") << "signal " << signal;
    EXPECT_NE(ending.output.rfind("\x1b[?1049l"), std::string::npos) << "the alternate screen is left";
  }
}

TEST(TerminalBackendTest, ALostTerminalEndsTheRunAsAHangup) {
  const Ending ending = RunOnTerminal([](platform::TerminalBackend& backend) { backend.ReadKey(); },
                                      [](int master) { close(master); });
  ASSERT_TRUE(WIFSIGNALED(ending.status)) << "status " << ending.status;
  EXPECT_EQ(WTERMSIG(ending.status), SIGHUP);
  EXPECT_EQ(ending.marker.size(), 1u);  // the handler ran once
}

// Sends what the child reports, as the numbers of the keys it read up to a "z".
void ReportKeysUntilZ(platform::TerminalBackend& backend) {
  std::string keys;
  for (int key; (key = backend.ReadKey()) != 'z';) keys += std::to_string(key) + " ";
  [[maybe_unused]] ssize_t written = write(markerFd, keys.data(), keys.size());
}

std::function<void(int)> Typing(const std::string& bytes) {
  return [bytes](int master) { [[maybe_unused]] ssize_t written = write(master, bytes.data(), bytes.size()); };
}

// Every key string of each entry arrives as its key: among them the VT100's F5 to F10, the
// FreeBSD console's Del (127, elsewhere Backspace) and the VT52's Up (ESC A, elsewhere Alt-A).
TEST(TerminalBackendTest, EachTerminalTypeTakesTheKeyStringsOfItsOwnEntry) {
  using namespace platform;
  struct EntryKey {
    const char* capability;
    int scan;
  };
  constexpr EntryKey kEntryKeys[] = {
      {"kf1", kScanF1},     {"kf2", kScanF1 + 1}, {"kf3", kScanF1 + 2}, {"kf4", kScanF1 + 3}, {"kf5", kScanF1 + 4},
      {"kf6", kScanF1 + 5}, {"kf7", kScanF1 + 6}, {"kf8", kScanF1 + 7}, {"kf9", kScanF9},     {"kf10", kScanF10},
      {"khome", kScanHome}, {"kend", kScanEnd},   {"kich1", kScanIns},  {"kdch1", kScanDel},  {"kpp", kScanPgUp},
      {"knp", kScanPgDn},   {"kcuu1", kScanUp},   {"kcud1", kScanDown}, {"kcub1", kScanLeft}, {"kcuf1", kScanRight},
  };
  for (const char* type : {"xterm", "xterm-256color", "screen", "screen-256color", "tmux-256color", "rxvt-unicode",
                           "vt100", "vt220", "linux", "putty", "cons25", "vt52"}) {
    std::string sent, expected;
    for (const EntryKey& key : kEntryKeys) {
      const std::string bytes = testing_support::TerminfoString(type, key.capability);
      if (bytes.empty()) continue;
      sent += bytes;
      expected += std::to_string(kExtendedKey + key.scan) + " ";
    }
    ASSERT_FALSE(sent.empty()) << "no terminfo entry for " << type;
    const Ending ending = RunOnTerminal(ReportKeysUntilZ, Typing(sent + "z"), type);
    EXPECT_EQ(ending.marker, expected) << type;
  }
}

// In a Latin-1 locale typed bytes are Latin-1: é, ü and ½ are 82h, 81h and ABh of code page 437.
TEST(TerminalBackendTest, ALatin1TerminalTypesLatin1) {
  const testing_support::TestLocale& latin1 = testing_support::Latin1Locale();
  ASSERT_FALSE(latin1.directory.empty()) << "localedef could not make " << latin1.name;
  const Ending ending = RunOnTerminal(ReportKeysUntilZ, Typing("\xe9\xfc\xbd" "az"), "xterm",
                                      {{"LANG", latin1.name}, {"LOCPATH", latin1.directory}});
  EXPECT_EQ(ending.marker, "130 129 171 97 ");
}

// The cursor's shapes in the Linux console's own sequences, and its own cursor at the end;
// elsewhere the steady underline and block of the terminal's Ss.
TEST(TerminalBackendTest, TheCursorTakesItsShapeInTheTerminalsOwnWay) {
  const auto showShapes = [](platform::TerminalBackend& backend) {
    for (std::uint16_t shape : {platform::kCursorUnderline, std::uint16_t{0x0007}, platform::kCursorHidden, std::uint16_t{0x0407}}) {
      platform::SetCursorShape(shape);
      platform::PresentScreen();
    }
    backend.Stop();
  };
  const std::string console = RunOnTerminal(showShapes, [](int) {}, "linux").output;
  const std::size_t underline = console.find("\x1b[?25h\x1b[?0c\x1b[?2c");
  const std::size_t block = console.find("\x1b[?6c", underline);
  const std::size_t hidden = console.find("\x1b[?25l\x1b[?1c", block);
  const std::size_t half = console.find("\x1b[?4c", hidden);
  EXPECT_TRUE(underline != std::string::npos && block != std::string::npos && hidden != std::string::npos && half != std::string::npos);
  EXPECT_NE(console.find("\x1b[?25h\x1b[?0c", half), std::string::npos) << "the console's own cursor at the end";

  const std::string xterm = RunOnTerminal(showShapes, [](int) {}, "xterm-256color").output;
  const std::size_t steadyUnderline = xterm.find("\x1b[4 q");
  EXPECT_NE(steadyUnderline, std::string::npos);
  EXPECT_NE(xterm.find("\x1b[2 q", steadyUnderline), std::string::npos);
}

}  // namespace
