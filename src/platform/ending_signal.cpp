#include "platform/ending_signal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace platform {
namespace {

int wakePipe[2] = {-1, -1};

void OnEndingSignal(int signal) { RecordEndingSignal(signal); }

}  // namespace

void CatchEndingSignals() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  // A signal ignored when the program started (SIGHUP under nohup) stays ignored.
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void RecordEndingSignal(int signal) {
  if (EndingSignal == 0) EndingSignal = signal;
  if (wakePipe[1] < 0) return;
  const int savedErrno = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
  errno = savedErrno;
}

int EndingSignalWakeFd() { return wakePipe[0]; }

void TakeEndingSignal() {
  const int signal = EndingSignal;
  if (signal == 0) return;
  // The shutdown path waits for no key, but a second signal while it writes must not start
  // it again: the first one is finished, and the second is left recorded.
  static bool ending = false;
  if (ending) return;
  ending = true;
  if (EndingSignalHandler != nullptr) EndingSignalHandler(signal);
  EndBySignal(signal);
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace platform
