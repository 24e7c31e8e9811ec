#pragma once
// Running a program and the program's environment.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The texts of the program's environment block, "NAME=value" each, in order.
std::vector<std::string_view> EnvironmentTexts();

// Runs the program directly (never through a shell command line) with the arguments and
// waits for it to end. With a real terminal the backend hands the terminal over while it runs;
// without one the child reads from /dev/null and writes to standard error. Answers 0 when the
// program ran (its exit status is not looked at), else the DOS code of the failed start:
// 2 no such program, 5 not allowed to run it, 8 not enough memory.
// `notice` is shown on the terminal above the child's output.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string_view notice = {});

}  // namespace platform
