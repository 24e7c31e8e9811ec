#pragma once
// Part of the main program, volix_app.
// Ending on a signal from outside without losing the catalog: a changed catalog is first
// written to a recovery file beside the current catalog.

#include <string>

namespace shell {

// The DOS name of the recovery file: the current catalog's name with the extension ".SAV";
// when that is the name of a file the user named (the catalog, the DEF file, the list file),
// ".SV1" to ".SV3" instead, the first that is none of them.
std::string RecoveryFileName();
// Writes the whole catalog to the recovery file. Answers the DOS result (0 when written);
// `hostPath` gets the file's path on the host, for the message.
int WriteRecoveryFile(std::string& hostPath);
// The shutdown path of a recorded ending signal: writes a changed catalog to the recovery
// file, gives the terminal back, says on standard error what became of the catalog, and
// ends by the signal's default action (status 128 + its number in a shell).
[[noreturn]] void EndOnSignal(int signal);

}  // namespace shell
