#include "shell/main_program.hpp"
#include "support/screen_test.hpp"

// The test programs that link the whole program start every module as the program does.
void testing_support::ResetModules() { shell::SetStartUpValues(); }
