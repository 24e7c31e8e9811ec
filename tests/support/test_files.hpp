#pragma once
// Files, folders and the built program, for tests at every layer.

#include <string>
#include <vector>

namespace testing_support {

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Runs the built program with arguments; returns its exit status and fills `output` with
// what it wrote to standard output.
int RunVolix(const std::vector<std::string>& arguments, std::string& output, const std::string& workingDirectory = "");
// The path of the built program.
std::string VolixBinary();
// The folder tests/fixtures/NAME of the checkout, which holds archives made by other programs.
std::string FixtureFolder(const std::string& name);
// A fresh temporary directory, removed at the end of the test program.
std::string MakeTempDirectory();

// A string capability of a terminal type's terminfo entry, as tput gives it; empty when the
// entry lacks it.
std::string TerminfoString(const std::string& terminalType, const std::string& capability);

// A locale that the C library finds in `directory` when LOCPATH names it, as LANG=`name`.
struct TestLocale {
  std::string directory;
  std::string name;
};
// The Latin-1 locale en_US.ISO-8859-1, made with localedef once per test program; the
// directory is empty when localedef cannot make it.
const TestLocale& Latin1Locale();

}  // namespace testing_support
