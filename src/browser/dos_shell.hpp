#pragma once
// The browser's Os-shell command: the command interpreter on the real terminal, and back.

#include <string>
#include <string_view>

namespace browser {

// Saves the screen, runs the command interpreter for interactive use, reports a failed start,
// and restores the screen.
void DosShell();
// Runs the command interpreter (COMSPEC, else SHELL, else /bin/sh); an empty command starts it
// for interactive use, any other is passed as "/C" and the command. Answers 0 when it ran, else
// the DOS code of the failed start.
int RunCommandInterpreter(std::string_view command);
// The value of an environment variable (the name upper-cased, "=" part of the compared text),
// at most 255 characters; empty when there is none.
std::string EnvironmentValue(std::string_view name);

}  // namespace browser
