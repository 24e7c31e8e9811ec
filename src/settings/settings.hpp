#pragma once
// The settings record: every preference of the run, in one plain record that the screens
// read and write directly. Filled with the built-in defaults at start-up, then from the DEF file.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.hpp"

namespace settings {

enum ColourItem : int {
  ScreenBackground = 0,
  ScreenText,
  WindowBackground,
  WindowText,
  SelectBackground,
  SelectText,
  MenuBackground,
  MenuText,
  MenuHighlights,
};
inline constexpr int kColourItems = 9;

// Indexed from 1, as the print layout numbers its items.
enum PrintField : int {
  Filename = 1,
  Size,
  Date,
  Comments,
  Volume,
  Path,
  LinesPerPage,
};
inline constexpr int kPrintFields = 7;
// The letter of each print field, in PrintField order (LinesPerPage has none).
inline constexpr std::string_view kPrintFieldLetters = "FSDCVP";

inline constexpr int kMasks = 9;
inline constexpr std::size_t kMaskLength = 12;

struct SettingsRecord {
  std::array<std::int16_t, kColourItems> colours{};
  std::array<std::int16_t, kPrintFields + 1> printStart{};  // [1..7]
  std::array<std::int16_t, kPrintFields + 1> printWidth{};  // [1..7]
  std::array<char, kPrintFields + 1> printMark{};           // [1..7]
  std::array<std::string, kMasks> includeMasks;
  std::array<std::string, kMasks> excludeMasks;
  bool includeActive = false;
  bool excludeActive = false;
  bool titleScreen = true;
  bool autoSort = false;
  bool archiveRead = true;
  std::string defaultCatalog;  // at most 80 characters
  std::string defFileName;     // at most 80 characters
  std::string autoDiskName;    // at most 5 characters
  std::string printerSetup;    // up to 20 bytes
  bool printerSetupError = false;
};

// The one settings record of the run.
inline SettingsRecord Settings;

// The display names of the colour items, shown by the colour editor.
inline constexpr std::array<std::string_view, kColourItems> colourItemNames = {
    "Screen background", "Screen text", "Window background", "Window text",    "Select background",
    "Select text",       "Menu background", "Menu text",     "Menu highlights",
};

// The built-in defaults of every field.
inline SettingsRecord BuiltInDefaults() {
  SettingsRecord s;
  s.colours = {0, 15, 1, 10, 7, 4, 3, 10, 14};
  s.printStart = {0, 5, 20, 30, 40, 0, 0, 0};
  s.printWidth = {0, 14, 9, 9, 40, 14, 65, 60};
  s.printMark = {' ', '*', '*', '*', '*', ' ', ' ', '*'};
  const std::string blanks(kMaskLength, ' ');
  s.includeMasks = {"*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC", "*.ZIP", blanks, blanks, blanks};
  s.excludeMasks.fill(blanks);
  s.includeActive = false;
  s.excludeActive = false;
  s.titleScreen = true;
  s.autoSort = false;
  s.archiveRead = true;
  s.defaultCatalog = "CATALOG.CAT";
  s.defFileName = "VOLIX.DEF";
  s.autoDiskName = "DISK";
  return s;
}

// Start-up value: the built-in defaults, before the DEF file is read.
inline void ResetSettings() { Settings = BuiltInDefaults(); }

// The attribute byte of a background and a text colour item: background x 16 + text, unmasked.
inline std::uint8_t ColourAttribute(ColourItem background, ColourItem text) {
  return static_cast<std::uint8_t>(Settings.colours[background] * 16 + Settings.colours[text]);
}

}  // namespace settings
