/*
 * Passes each piece of printed text to the list file or, through a small buffer, to the printer,
 * as listFileOutput stands at that call. SendText and SendLine share Send, whose false result
 * means Esc or a failed write. A printer send first has to get through PrinterReady, and it
 * empties the buffer before it returns, so no text stays behind between sends.
 */
#include "print/printer_output.hpp"

#include "platform/dos.hpp"
#include "platform/files.hpp"
#include "platform/keys.hpp"
#include "platform/printer.hpp"
#include "platform/screen.hpp"
#include "print/list_layout.hpp"
#include "print/print_command.hpp"
#include "shell/io_errors.hpp"
#include "shell/screen_helpers.hpp"

namespace print {
namespace {

void ClearMenuLines() {
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
}

// Empties the buffer to the printer. A character the printer does not take (not selected)
// fails the write; what is left in the buffer is dropped, so that the next print starts clean.
bool FlushDevice() {
  const int waiting = PrinterDevice.waiting;
  PrinterDevice.waiting = 0;
  for (int i = 0; i < waiting; ++i) {
    if ((platform::PrinterSendChar(PrinterDevice.buffer[i]) & platform::kPrinterSelected) == 0) {
      // Leaves a pending I/O error for the CheckIO call in Send, as a failed file write would.
      platform::SetIOResult(platform::kDeviceWriteFault);
      return false;
    }
  }
  return true;
}

// A text of 300 characters goes out as 128, 128 and 44, the last part by the closing flush.
bool WriteToDevice(std::string_view text) {
  for (char c : text) {
    if (PrinterDevice.waiting == static_cast<int>(sizeof PrinterDevice.buffer) && !FlushDevice()) return false;
    PrinterDevice.buffer[PrinterDevice.waiting++] = c;
  }
  return FlushDevice();
}

bool Send(std::string_view text, bool lineEnd) {
  if (listFileOutput) {
    if (lineEnd) ListFile.WriteLine(text);
    else ListFile.Write(text);
    // Esc is looked for after a file write, but before a printer write, inside PrinterReady.
    if (shell::CheckIO()) return false;
    return !EscapePressed();
  }
  if (!PrinterReady()) return false;
  if (!WriteToDevice(text) || (lineEnd && !WriteToDevice("\r\n"))) {
    shell::CheckIO();
    return false;
  }
  return true;
}

}  // namespace

void OpenPrinterDevice(std::uint16_t port) {
  static constexpr const char* kPortNames[] = {"LPT1", "LPT2", "LPT3"};
  PrinterDevice = PrinterDeviceRecord{};
  PrinterDevice.port = port;
  PrinterDevice.portName = port < 3 ? kPortNames[port] : "";
  PrinterDevice.open = true;
}

bool EscapePressed() {
  if (!platform::KeyWaiting()) return false;
  return platform::GetKey() == platform::kKeyEsc;
}

// After a key at the prompt the status is read again, so the loop ends only when the printer
// reports no error or the user presses Esc.
bool PrinterReady() {
  bool ready;
  while (true) {
    if ((platform::PrinterStatus() & platform::kPrinterIOError) == 0) {
      ready = !EscapePressed();
      break;
    }
    ClearMenuLines();
    shell::WriteMenuText(18, 23, "          PRINTER NOT READY                  ");
    shell::WriteMenuText(18, 24, "... please fix and press any key to continue.");
    if (shell::GetFreshKey() == platform::kKeyEsc) {
      ready = false;
      break;
    }
  }
  ClearMenuLines();
  return ready;
}

bool SendText(std::string_view text) { return Send(text, false); }
bool SendLine(std::string_view text) { return Send(text, true); }

}  // namespace print
