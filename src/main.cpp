/*
 * Hands the command line to shell::Main and exits with its result.
 */
#include "shell/main_program.hpp"

int main(int argc, char** argv) { return shell::Main(argc, argv); }
