#include "platform/printer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/ending_signal.hpp"

namespace platform {
namespace {

enum class PrinterKind { None, Path, Pipe };

struct Printer {
  PrinterKind kind = PrinterKind::None;
  std::string target;  // the path, or the command of a pipe
  int fd = -1;
  pid_t child = -1;  // the command of a pipe
};

Printer printer;

bool ExecutableOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    const std::size_t end = directories.find(':', start);
    const std::string directory = directories.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!directory.empty() && access((directory + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Starts the command of a pipe printer with its standard input on a pipe. The command is the
// user's own printer option, so it runs through /bin/sh as a command line would.
bool OpenPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (child == 0) {
    dup2(ends[0], STDIN_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", printer.target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[0]);
  printer.fd = ends[1];
  printer.child = child;
  return true;
}

bool OpenPrinter() {
  if (printer.fd >= 0) return true;
  switch (printer.kind) {
    case PrinterKind::None: return false;
    case PrinterKind::Path:
      printer.fd = open(printer.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
      return printer.fd >= 0;
    case PrinterKind::Pipe: return OpenPipe();
  }
  return false;
}

// Closes the printer; false when it was a pipe whose command failed (it could not start, or
// ended with a status other than 0).
bool ClosePrinter() {
  if (printer.fd >= 0) close(printer.fd);
  printer.fd = -1;
  int status = 0;
  if (printer.child > 0) {
    while (waitpid(printer.child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  printer.child = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void ConfigurePrinter(const std::optional<std::string>& option) {
  // A printer that goes away must give a failed write, not end the program.
  signal(SIGPIPE, SIG_IGN);
  ClosePrinter();
  printer = Printer{};
  if (option) {
    if (option->starts_with("|")) printer = Printer{PrinterKind::Pipe, option->substr(1)};
    else printer = Printer{PrinterKind::Path, *option};
    return;
  }
  for (const char* device : {"/dev/usb/lp0", "/dev/lp0"})
    if (access(device, W_OK) == 0) {
      printer = Printer{PrinterKind::Path, device};
      return;
    }
  if (ExecutableOnPath("lpr")) printer = Printer{PrinterKind::Pipe, "lpr"};
}

std::uint8_t PrinterStatus() {
  if (!OpenPrinter()) return kPrinterIOError;
  return kPrinterSelected | kPrinterNotBusy;
}

std::uint8_t PrinterSendChar(char c) {
  if (!OpenPrinter()) return kPrinterIOError;
  ssize_t written;
  // A printer that takes nothing holds the write until a signal ends the program.
  do {
    PollEndingSignal();
    written = write(printer.fd, &c, 1);
  } while (written < 0 && errno == EINTR);
  if (written == 1) return kPrinterSelected | kPrinterNotBusy;
  ClosePrinter();
  return kPrinterIOError | kPrinterTimeOut;
}

bool PrinterEndJob() { return printer.kind != PrinterKind::Pipe || ClosePrinter(); }

}  // namespace platform
