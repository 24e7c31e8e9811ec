/*
 * Starts another program with fork and execv, waits for it, and tells a failed start from a
 * program that ran. A close-on-exec pipe carries the difference: StartChild either becomes the
 * program, which closes the pipe unwritten, or sends its errno, which DosCodeOfStartFailure turns
 * into a DOS code. RunProgram ignores the keyboard signals and suspends the backend before the
 * fork, and undoes both in reverse order afterwards.
 */
#include "platform/exec.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/backend.hpp"
#include "platform/dos.hpp"

extern char** environ;

namespace platform {
namespace {

int DosCodeOfStartFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kFileNotFound;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return kNotEnoughMemory;
    default: return kAccessDenied;
  }
}

// In the child: the terminal or /dev/null as input, default signal handling, then the program.
// A failed exec reports its errno through the pipe.
[[noreturn]] void StartChild(const std::string& program, const std::vector<std::string>& arguments, bool onTerminal,
                             int reportFd) {
  // Ignored signals stay ignored across exec, and RunProgram ignores SIGINT and SIGQUIT before the
  // fork; without this reset the keyboard could not interrupt the program.
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!onTerminal) {
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  const int error = errno;
  [[maybe_unused]] ssize_t written = write(reportFd, &error, sizeof error);
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  _exit(127);
}

}  // namespace

std::vector<std::string_view> EnvironmentTexts() {
  std::vector<std::string_view> texts;
  // The views point into the environment block itself, so a later change to the environment can
  // leave them dangling.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) texts.emplace_back(*entry);
  return texts;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string_view notice) {
  Backend& backend = ActiveBackend();
  const bool onTerminal = backend.HasTerminal();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return kNotEnoughMemory;
  // While the child owns the terminal, its keyboard signals are its own, as with system().
  struct sigaction ignore {}, oldInterrupt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInterrupt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  if (onTerminal) backend.Suspend(notice);
  const pid_t child = fork();
  if (child == 0) StartChild(program, arguments, onTerminal, report[1]);
  int result = 0;
  if (child < 0) {
    result = kNotEnoughMemory;
  } else {
    // While the parent holds this end open, the read below would never see end-of-file after a
    // successful exec.
    close(report[1]);
    report[1] = -1;
    int error = 0;
    ssize_t got;
    do got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A started program leaves got at 0, so even its own exit status of 127 still answers 0.
    if (got == static_cast<ssize_t>(sizeof error)) result = DosCodeOfStartFailure(error);
  }
  if (report[1] >= 0) close(report[1]);
  close(report[0]);
  if (onTerminal) backend.Resume();
  sigaction(SIGINT, &oldInterrupt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

}  // namespace platform
