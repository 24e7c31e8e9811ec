#pragma once
// The built program in a pseudo-terminal, fed keys as a terminal sends them, its screen read
// back through libvterm. Positions are columns and rows from 1.

#include <sys/types.h>
#include <vterm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

class TerminalSession {
 public:
  explicit TerminalSession(int rows = 25, int columns = 80);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // What the user's shell shows, before the program starts or after it has ended.
  void ShellPrints(std::string_view text);

  // The program's working directory, fresh for each session.
  const std::string directory;

  // Environment variables set for the program, after TERM and LANG=C.UTF-8; an empty value
  // unsets its variable.
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts the program in its directory, on a terminal of the given type, with the arguments.
  void Start(const std::string& terminalType = "xterm-256color", const std::vector<std::string>& arguments = {},
             const Environment& environment = {});

  // Makes the terminal one of 8-bit Latin-1 characters instead of UTF-8, before Start.
  void SpeakLatin1() { latin1_ = true; }
  // Every byte the program has sent to the terminal.
  const std::string& Output() const { return output_; }

  void Send(std::string_view bytes);

  // Sends a key and lets the program answer it before the next: menus discard keys typed
  // ahead. The program's answer shows only once it waits for the next key.
  void Key(std::string_view bytes);
  // Sends a key that changes nothing on the screen, and gives the program time to take it.
  void QuietKey(std::string_view bytes);

  // Reads the program's output until `condition` holds; false when it does not within 10 s.
  bool WaitFor(const std::function<bool()>& condition);
  bool WaitForText(int column, int row, const std::string& text);

  // Reads output until none has come for 150 ms.
  void Settle();

  // Reads until the program has ended; answers its wait status.
  int WaitForEnd();

  void Resize(int rows, int columns);
  void Signal(int signal);

  // Closes the terminal under the program, as a window closed by its user.
  void CloseTerminal();

  // Waits until the program has stopped; false when it ended instead.
  bool WaitUntilStopped();

  // Characters of a row from a column (UTF-8).
  std::string Text(int column, int row, int length) const;
  std::string Row(int row) const { return Text(1, row, columns_); }
  std::string Grid() const;

  VTermScreenCell Cell(int column, int row) const;
  // The colour index of a cell's text or background; -1 when it is not an indexed colour.
  int Foreground(int column, int row) const;
  int Background(int column, int row) const;
  bool Blinks(int column, int row) const;

  VTermPos Cursor() const;
  bool altScreen = false;
  bool cursorVisible = true;

  // True when the terminal is back in its ordinary mode: lines edited and echoed, keyboard
  // signals on, output processed.
  bool InOrdinaryMode() const;

 private:
  static int OnProperty(VTermProp property, VTermValue* value, void* user);

  // Feeds what the program wrote within `timeoutMs` to the terminal; false when nothing came
  // or the program has closed the terminal.
  bool ReadOutput(int timeoutMs);

  int rows_, columns_;
  VTerm* terminal_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  pid_t child_ = -1;
  bool closed_ = false;
  bool latin1_ = false;
  std::string output_;
};

}  // namespace testing_support
