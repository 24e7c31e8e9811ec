#pragma once
// Part of the screen kit, volix_kit.
// Reporting the pending result of the last file or device operation.

#include <string_view>

#include "platform/files.hpp"

namespace shell {

// The message of a DOS, file-handling or device result code ("Unrecognized Error" for others).
std::string_view IOErrorMessage(int code);
// Takes and clears the pending result and shows it as CheckIO does.
bool ReportIOResult();
// Takes and clears the pending result. When there was one, shows its message in capitals,
// centred on row 23 with the continue prompt on row 24, waits until a key is waiting (the key
// stays for the next key read) and answers true; otherwise shows nothing and answers false.
// Inline, as a catalog read checks after every record.
inline bool CheckIO() { return platform::PendingIOCode != 0 && ReportIOResult(); }

}  // namespace shell
