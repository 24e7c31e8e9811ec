#pragma once
// LPT1 on Linux: a device or file written as a printer is written, or a pipe to a command.
// The status byte follows the device: selected while writes succeed, I/O error while the
// printer cannot be opened.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Status bits of the printer service.
inline constexpr std::uint8_t kPrinterTimeOut = 0x01;
inline constexpr std::uint8_t kPrinterIOError = 0x08;
inline constexpr std::uint8_t kPrinterSelected = 0x10;
inline constexpr std::uint8_t kPrinterNotBusy = 0x80;

// Chooses LPT1: the --printer value (PATH, or "|COMMAND"), else /dev/usb/lp0 or /dev/lp0 when
// writable, else a pipe to lpr when it exists, else no printer.
void ConfigurePrinter(const std::optional<std::string>& option);
// The status of LPT1; opens the printer when it is not open yet.
std::uint8_t PrinterStatus();
// Sends one character; answers the status after it.
std::uint8_t PrinterSendChar(char c);
// Ends a print job: a pipe is closed so that its command prints what it got; the next
// character opens the printer again. False when the command of the pipe failed: it could not
// start or ended with a status other than 0.
bool PrinterEndJob();

}  // namespace platform
