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

#include "platform/emergency.hpp"
#include "platform/screen.hpp"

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

// Runs `body` in a child that holds a terminal backend on a fresh pseudo-terminal with the
// recording emergency handler; `afterStart` runs in the parent once the backend has drawn.
Ending RunOnTerminal(const std::function<void(platform::TerminalBackend&)>& body,
                     const std::function<void(int master)>& afterStart) {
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
    setenv("TERM", "xterm-256color", 1);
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

}  // namespace
