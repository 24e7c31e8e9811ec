/*
 * Reads files, makes temporary directories, and runs the built program and terminal tools for the
 * tests. MakeTempDirectory notes each path in one global object, whose destructor removes them
 * when the test program ends; the Latin-1 locale is built in such a directory too. RunVolix
 * captures output through a pipe, without a terminal.
 */
#include "support/test_files.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Both paths are compiled in: an environment set through the test properties can be lost.
std::string VolixBinary() { return VOLIX_BINARY_PATH; }

std::string FixtureFolder(const std::string& name) { return std::string(VOLIX_FIXTURES_DIR) + "/" + name; }

// Standard error is not captured. The result is -1 without a pipe, 126 when the directory cannot
// be entered, 127 when the program cannot be executed, and 128 plus the signal number when one
// ends it: 139 for signal 11.
int RunVolix(const std::vector<std::string>& arguments, std::string& output, const std::string& workingDirectory) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    std::string binary = VolixBinary();
    argv.push_back(binary.data());
    // execv wants writable pointers, so they point into copies, which must stay unchanged until
    // the call.
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of output. Reading to
  // that end before waitpid keeps the child from blocking on a full pipe.
  close(pipeEnds[1]);
  output.clear();
  std::array<char, 65536> buffer;
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer.data(), buffer.size())) > 0) output.append(buffer.data(), static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// The directories made for the tests, removed when the test program ends.
struct MadeDirectories {
  std::vector<std::string> paths;
  ~MadeDirectories() {
    // With an error code remove_all reports failures without throwing, which would end the program
    // from a destructor.
    std::error_code ignored;
    for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
  }
};

MadeDirectories madeDirectories;

}  // namespace

std::string MakeTempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "volix-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the result points into pattern and is copied on return.
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) return std::string();
  madeDirectories.paths.emplace_back(made);
  return made;
}

std::string TerminfoString(const std::string& terminalType, const std::string& capability) {
  const std::string command = "tput -T '" + terminalType + "' " + capability + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::string();
  std::string value;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) value.append(buffer, got);
  // A failing tput discards whatever it printed.
  return pclose(pipe) == 0 ? value : std::string();
}

const TestLocale& Latin1Locale() {
  static const TestLocale locale = [] {
    TestLocale made{MakeTempDirectory(), "en_US.ISO-8859-1"};
    const std::string command = "localedef -i en_US -f ISO-8859-1 '" + made.directory + "/" + made.name + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) made.directory.clear();
    return made;
  }();
  return locale;
}

}  // namespace testing_support
