#pragma once
// Part of the main program, volix_app.
// The catalog outside the screen: --find, --export and --list read the catalog with the
// program's own reader, after the DEF file of the current directory, and print to standard
// output.

#include "shell/command_line.hpp"

namespace shell {

// Runs the mode of the command line and answers its exit status: 0, or for --find 1 when
// nothing matched; 2 (with the reason on standard error) when the catalog cannot be read or
// the output cannot be written.
int RunCommandMode(const CommandLine& line);

}  // namespace shell
