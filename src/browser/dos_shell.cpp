#include "browser/dos_shell.hpp"

#include <string>
#include <vector>

#include "platform/exec.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using settings::Settings;

namespace browser {
namespace {

// The message of a result code, as the shell shows it.
std::string ResultMessage(int result) {
  switch (result) {
    case -1: return "Insufficient memory to store free list.";
    case -2: return "  DOS setblock error before EXEC call  ";
    case -3: return "  DOS setblock error after EXEC call   ";
    case -4: return "Insufficient memory to run DOS command.";
    default: return std::to_string(result);
  }
}

void ClearScreen() {
  platform::SetBackground(Settings.colours[settings::ScreenBackground]);
  platform::SetTextColour(Settings.colours[settings::ScreenText]);
  platform::SetWindow(1, 1, 80, 25);
  platform::ClearWindow();
}

}  // namespace

std::string EnvironmentValue(std::string_view name) {
  if (name.empty()) return {};
  std::string key;
  for (char c : name) key.push_back(shell::UpCaseChar(c));
  if (key.back() != '=') key.push_back('=');
  for (std::string_view text : platform::EnvironmentTexts())
    if (text.starts_with(key)) return std::string(text.substr(key.size(), 255));
  return {};
}

namespace {

constexpr std::string_view kReturnNotice = "Type <EXIT> to return to Volix";

// The interpreter of RunCommandInterpreter, with a notice shown on the terminal above it.
int StartInterpreter(std::string_view command, std::string_view notice) {
  std::string program = EnvironmentValue("COMSPEC");
  if (program.empty()) program = EnvironmentValue("SHELL");
  if (program.empty()) program = "/bin/sh";
  std::vector<std::string> arguments;
  if (!command.empty()) arguments = {"/C", std::string(command.substr(0, 124))};
  return platform::RunProgram(program.substr(0, 127), arguments, notice);
}

}  // namespace

int RunCommandInterpreter(std::string_view command) { return StartInterpreter(command, {}); }

void DosShell() {
  platform::SavedRect copy;
  const bool copied = platform::SaveRect(1, 1, 80, 25, true, copy);
  // Without a copy the screen stays in the program's own buffer, to be shown again afterwards.
  if (copied) {
    ClearScreen();
    platform::WriteAt(kReturnNotice, 1, 30, 0x0C);
    platform::SetCursorPos(1, 2);
  }
  shell::ShowCursor();
  // The terminal is handed over on the user's own screen, so the notice is shown there too.
  const int result = StartInterpreter("", kReturnNotice);
  // The screen under a failure message comes back from a copy held on the stack when the heap
  // could not give one.
  const platform::ScreenBuffer untouched = platform::Screen();
  if (result != 0) {
    ClearScreen();
    platform::SetCursorPos(22, 13);
    platform::WriteText(ResultMessage(result));
    platform::SetCursorPos(22, 15);
    platform::WriteText("        Press any key to continue      ");
    shell::HideCursor();
    platform::WaitForKey();
  }
  if (copied) platform::RestoreRect(1, 1, 80, 25, true, copy);
  else platform::Screen() = untouched;
  platform::SetWindow(1, 1, 80, 24);
  shell::HideCursor();
}

}  // namespace browser
