#pragma once
// Printer output: everything the catalog list prints goes through SendText and SendLine, to
// the list file or to the printer on LPT1, with a readiness test before every printer write
// and Esc to stop.

#include <cstdint>
#include <string>
#include <string_view>

namespace print {

// The text device bound to a printer port, with its buffer of 128 characters.
struct PrinterDeviceRecord {
  std::uint16_t port = 0;
  std::string portName;
  char buffer[128]{};
  int waiting = 0;
  bool open = false;
};
inline PrinterDeviceRecord PrinterDevice;

// Binds the device to the port (0 is LPT1) with an empty buffer; touches no hardware.
void OpenPrinterDevice(std::uint16_t port);
// True when the printer may be written to and the user has not pressed Esc; holds the print at
// the PRINTER NOT READY prompt while the printer reports an I/O error.
bool PrinterReady();
// True when a key is waiting and it is Esc; any other waiting key is taken and dropped.
bool EscapePressed();
// Send the text (SendLine with CR LF); false when the print must stop.
bool SendText(std::string_view text);
bool SendLine(std::string_view text);

}  // namespace print
