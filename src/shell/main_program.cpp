/*
 * Takes the process from its command line to its exit status. Main parses the arguments, answers
 * help and version at once, sets up drives and boxes, and hands a mode other than Screen to
 * RunCommandMode. For the screen it picks the terminal, or the headless backend when a key script
 * is given; both runners set the backend, then the memory budget, then call RunProgram. RunProgram
 * resets the state, reads the DEF file, lets the catalog parameter override it, and stays in
 * MainMenu until ExitConfirm agrees. Status 0 is a normal end, 2 a usage or start failure, 3 the
 * script-end callback.
 */
#include "shell/main_program.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "browser/browser_commands.hpp"
#include "browser/erase.hpp"
#include "browser/find.hpp"
#include "browser/list_box.hpp"
#include "browser/list_building.hpp"
#include "catalog/catalog_dialogs.hpp"
#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "platform/box_volume.hpp"
#include "platform/cp437.hpp"
#include "platform/dos.hpp"
#include "platform/ending_signal.hpp"
#include "platform/files.hpp"
#include "platform/headless_backend.hpp"
#include "platform/keys.hpp"
#include "platform/memory.hpp"
#include "platform/printer.hpp"
#include "platform/screen.hpp"
#include "platform/terminal_backend.hpp"
#include "print/print_command.hpp"
#include "print/printer_output.hpp"
#include "reader/directory_scan.hpp"
#include "reader/read_disks_screen.hpp"
#include "settings/def_file.hpp"
#include "settings/set_defaults_menu.hpp"
#include "settings/settings.hpp"
#include "shell/command_line.hpp"
#include "shell/command_modes.hpp"
#include "shell/recovery.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;
using settings::Settings;

namespace shell {

void SetStartUpValues() {
  settings::ResetSettings();
  settings::DefFileStamp = {};
  platform::TakeIOResult();  // none pending
  catalog::ResetCatalogState();
  reader::ResetReaderState();
  browser::ResetBrowserState();
  print::ResetPrintState();
}

void TitleScreen() {
  platform::SetBackground(0);
  // The window covers row 25 just for this clearing; the screens work in rows 1 to 24, which
  // ClearArea sets again after its own clearing.
  platform::SetWindow(1, 1, 80, 25);
  platform::ClearWindow();
  platform::SetWindow(1, 1, 80, 24);
  constexpr std::string_view kBanner[] = {
      "██╗   ██╗ ██████╗ ██╗     ██╗██╗  ██╗"_cp,
      "██║   ██║██╔═══██╗██║     ██║╚██╗██╔╝"_cp,
      "╚██╗ ██╔╝██║   ██║██║     ██║ ╚███╔╝ "_cp,
      " ╚████╔╝ ╚██████╔╝███████╗██║ ██╔██╗ "_cp,
      "  ╚═══╝   ╚═════╝ ╚══════╝╚═╝██╔╝ ██╗"_cp,
  };
  WriteLines(kBanner, 25, 3, 0x0B);
  platform::WriteAt("Version 1.0", 4, 64, 0x0F);
  platform::WriteAt("22 Dec 2026", 6, 64, 0x07);
  platform::WriteAt("The disk catalog manager", 9, 29, 0x07);
  constexpr std::string_view kNotice[] = {
      "Notice: This program is provided as it is, without warranty of any kind. The",
      "authors accept no liability for damages of any kind, direct or indirect, that",
      "arise from its use, including the loss of data, disks or files. Keep backup",
      "copies of your catalogs and of the disks that you catalogue.",
  };
  WriteLines(kNotice, 3, 17, 0x0A);
  // Overdraws the first word of the notice in another colour, at the same row 17 and column 3, so
  // it must follow WriteLines.
  platform::WriteAt("Notice:", 17, 3, 0x0E);
  platform::WriteAt("Press any key to continue", 24, 25, 0x0F);
  platform::WaitForKey();
}

bool ExitConfirm() {
  WriteMenuText(1, 23, "");
  WriteMenuText(1, 24, "");
  // False keeps the program running: the save prompt can call off the exit before the box is
  // drawn.
  if (!catalog::SaveChangesPrompt(17, 8)) return false;
  DrawAttribute = settings::ColourAttribute(settings::WindowBackground, settings::WindowText);
  constexpr std::string_view kFrame[] = {
      "┌───────────────────────┐"_cp,
      "│      EXIT TO DOS      │"_cp,
      "│                       │"_cp,
      "│    Confirm: (Y/N)?    │"_cp,
      "└───────────────────────┘"_cp,
  };
  WriteLines(kFrame, 27, 10, DrawAttribute);
  // Writes the title again over the frame: column 27 plus the border and six blanks is 34. Adding
  // 128 sets the top bit of the attribute, the blink bit of text mode; background 1 and text 15
  // give 16 + 15 + 128 = 159.
  platform::WriteAt("EXIT TO DOS", 11, 34,
                    static_cast<std::uint8_t>(Settings.colours[settings::WindowBackground] * 16 +
                                              Settings.colours[settings::WindowText] + 128));
  char key;
  // Another key, Esc included, just asks again. GetFreshKey drops type-ahead, so a Y typed before
  // the box appeared cannot confirm the exit.
  do key = UpCaseChar(static_cast<char>(GetFreshKey()));
  while (key != 'Y' && key != 'N');
  ClearArea(27, 10, 80, 14, settings::ScreenBackground);
  return key == 'Y';
}

void MainMenu() {
  bool quit = false;
  while (!quit) {
    quit = false;
    // Drawn afresh on every round, since a command leaves its own picture behind. Rows 23 and 24
    // are left to WriteMenuText, which blanks the rest of its row.
    ClearArea(1, 1, 80, 22, settings::ScreenBackground);
    ShowFreeMemory();
    WriteMenuText(1, 23, "  View  Update  Delete-volumes  Set-defaults");
    WriteMenuText(1, 24, "  Read  Write");
    // Must come after the text at column 1: WriteMenuText blanks to the end of the row, so the
    // other order would erase this one.
    WriteMenuText(65, 24, "<ESC> to quit");
    const char key = UpCaseChar(static_cast<char>(GetFreshKey()));
    switch (key) {
      case 'V': browser::ViewCatalog(); break;
      case 'D': browser::DeleteVolumes(); break;
      case 'U': reader::ReadDisksScreen(); break;
      case 'S': settings::SetDefaultsMenu(); break;
      case 'R': catalog::ReadCatalogCommand(17, 8); break;
      case 'W': catalog::WriteCatalogCommand(17, 8); break;
      case platform::kKeyEsc: quit = ExitConfirm(); break;
      default: break;
    }
  }
}

void RunProgram(const std::vector<std::string>& parameters) {
  print::OpenPrinterDevice(0);
  // Taken before the first clearing, so that the attribute and cursor found at the start can be
  // put back at the end.
  const std::uint8_t savedAttribute = platform::AttrAtCursor();
  const platform::CursorState savedCursor = platform::SaveCursor();
  platform::SetWindow(1, 1, 80, 25);
  platform::ClearWindow();
  platform::SetWindow(1, 1, 80, 24);
  HideCursor();
  // The reset comes first: a later one would wipe what ReadDefaults takes from the DEF file.
  SetStartUpValues();
  settings::ReadDefaults(Settings.defFileName);
  // Set after ReadDefaults so that the parameter wins over the catalog of the DEF file.
  // UpperCaseText works on code page 437 text, hence the conversion first; it keeps at most 80
  // characters.
  if (!parameters.empty()) Settings.defaultCatalog = UpperCaseText(platform::Utf8ToCp437(parameters.front()));
  if (Settings.titleScreen) TitleScreen();
  ClearArea(1, 1, 80, 24, settings::ScreenBackground);
  catalog::StartNewCatalog();
  catalog::ReadCatalogCommand(17, 8);
  MainMenu();
  ShowCursor();
  platform::RestoreCursor(savedCursor);
  // The attribute is back before the clearing, so that the screen is left in the colours found at
  // the start.
  platform::SetTextAttribute(savedAttribute);
  platform::SetWindow(1, 1, 80, 24);
  platform::ClearWindow();
  platform::PresentScreen();
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  // Binary mode keeps the bytes as they are. When the file cannot be opened, `text` keeps its old
  // value; an empty file gives an empty text and true.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  return true;
}

void SetMemoryBudget(const CommandLine& line) {
  // Tests whether a figure was given, not its value, so a given 0 is used as 0.
  if (line.memory) platform::SetFreeMemory(*line.memory);
  else platform::SetBudgetFromSystem();
}

namespace {

int UsageError(const std::string& message) {
  std::cerr << "volix: " << message << "\n" << UsageText();
  return 2;
}

// The program on the headless backend, playing the key script of the command line.
int RunHeadless(const CommandLine& line, const std::vector<std::string>& parameters) {
  std::string scriptText = line.keys.value_or("");
  // A script file replaces the text of the keys option when both are given.
  if (line.keysFile && !ReadWholeFile(*line.keysFile, scriptText))
    return UsageError("cannot read the key script " + *line.keysFile);
  std::string error;
  std::optional<platform::KeyScript> script = platform::ParseKeyScript(scriptText, error);
  if (!script) return UsageError(error);

  std::FILE* screenOut = stdout;
  if (line.screenFile) {
    screenOut = std::fopen(line.screenFile->c_str(), "wb");
    if (screenOut == nullptr) return UsageError("cannot write the screen file " + *line.screenFile);
  }
  const auto sink = [screenOut](const std::string& snapshot) {
    std::fwrite(snapshot.data(), 1, snapshot.size(), screenOut);
    std::fflush(screenOut);
  };
  // Ends the process on the spot: RunProgram does not return and the lines after it do not run.
  // Status 3 tells this from leaving by the menu, which gives 0.
  const auto scriptEnd = [] { std::exit(3); };
  platform::HeadlessBackend backend(std::move(*script), line.attributes, sink, scriptEnd);
  platform::SetBackend(&backend);
  SetMemoryBudget(line);
  RunProgram(parameters);
  std::fflush(screenOut);
  // The backend is a local object, so the pointer to it is withdrawn before it is destroyed.
  platform::SetBackend(nullptr);
  return 0;
}

// The program on the terminal of standard input and output.
int RunOnTerminal(const CommandLine& line, const std::vector<std::string>& parameters) {
  platform::TerminalBackend backend(0, 1);
  std::string error;
  // A terminal that cannot start is no fault of the command line, so the usage text is left out,
  // though the status is 2 as well.
  if (!backend.Start(error)) {
    std::cerr << "volix: " << error << "\n";
    return 2;
  }
  platform::SetBackend(&backend);
  SetMemoryBudget(line);
  RunProgram(parameters);
  platform::SetBackend(nullptr);
  backend.Stop();
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string error;
  const std::optional<CommandLine> line = ParseCommandLine(arguments, error);
  if (!line) return UsageError(error);
  if (line->help) {
    std::cout << UsageText();
    return 0;
  }
  if (line->version) {
    std::cout << VersionText();
    return 0;
  }
  if (!platform::ConfigureDrives(line->drives, error)) return UsageError(error);
  for (const auto& [letter, folder] : line->boxes)
    if (!platform::ConfigureBox(letter, folder, error)) return UsageError(error);
  // The command modes leave here, before the printer is configured and the ending signals are
  // caught.
  if (line->mode != CommandMode::Screen) return RunCommandMode(*line);
  platform::ConfigurePrinter(line->printer);
  std::vector<std::string> parameters;
  if (line->catalog) parameters.push_back(*line->catalog);
  // A signal to end is acted on at the next wait for a key or step of long work, where the
  // catalog can be saved.
  platform::EndingSignalHandler = EndOnSignal;
  // The handler is set before signals are caught, so that a signal recorded from here on finds it
  // in place.
  platform::CatchEndingSignals();
  if (!line->keys && !line->keysFile) return RunOnTerminal(*line, parameters);
  return RunHeadless(*line, parameters);
}

}  // namespace shell
