#pragma once
// Part of the main program, volix_app.
// The program's frame: start-up, the title screen, the main menu loop and leaving.

#include <string>
#include <vector>

#include "shell/command_line.hpp"

namespace shell {

// Sets every start-up value of the program, before the DEF file is read.
void SetStartUpValues();
// The title screen; waits until a key is waiting and leaves it for the next key read.
void TitleScreen();
// The EXIT TO DOS box (after the save-changes prompt); true when the user confirms with Y.
bool ExitConfirm();
// Runs the main menu until the user leaves.
void MainMenu();
// The program from the settings on: start-up (given the catalog parameter), the menu, leaving.
void RunProgram(const std::vector<std::string>& parameters);
// Reads the whole of a file into `text`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);
// The memory budget of the run, set once the backend is in place, so that --memory gives the
// same free figure at start-up whatever the length of a key script.
void SetMemoryBudget(const CommandLine& line);
// The whole program: the command line, the backend, then RunProgram. Returns the exit status.
int Main(int argc, char** argv);

}  // namespace shell
