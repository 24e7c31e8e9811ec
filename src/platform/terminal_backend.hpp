#pragma once
// The terminal backend: the cell buffer shown on a real terminal through ncursesw, code page
// 437 as Unicode glyphs (or in the locale's own character set, see terminal_glyphs.hpp), the
// 16 colours (bright ones as bold where the terminal has only 8), bit 7 as blink and the
// cursor's shape; keys read and decoded from the terminal's bytes with its terminfo entry's
// key strings.
// Only cells that changed since the last present are sent. A terminal smaller than 80 x 25
// shows a notice instead until it is large enough. Start and Stop leave the user's terminal
// as it was, and so do the signals that end the program and the loss of the terminal.

#include <cstdio>
#include <string>

#include "platform/backend.hpp"
#include "platform/memory.hpp"
#include "platform/key_decoder.hpp"
#include "platform/screen.hpp"
#include "platform/terminal_glyphs.hpp"

struct screen;  // the ncurses SCREEN, known only to the source

namespace platform {

class TerminalBackend : public Backend {
 public:
  // Works on the terminal at the two descriptors (normally standard input and output).
  TerminalBackend(int inputFd, int outputFd);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Takes the terminal over: its own mode, the alternate screen, the signal handlers. Only
  // one backend can hold a terminal at a time. False, with a one-line reason in `error`, when
  // the terminal cannot be used.
  bool Start(std::string& error);
  // Gives the terminal back as it was at Start; done by the destructor and at exit too.
  void Stop();

  void Present(const ScreenBuffer& screen) override;
  bool KeyWaiting() override;
  void WaitForKey() override;
  int ReadKey() override;
  void Pause(int milliseconds) override;
  void StartTone(int frequency) override;
  void StopTone() override {}
  void Suspend(std::string_view notice) override;
  void Resume() override;
  bool HasTerminal() const override { return true; }

 private:
  // The terminal's bytes, read as they come, with the bytes given back by the decoder.
  class InputSource : public ByteSource {
   public:
    explicit InputSource(int fd) : fd_(fd) {}
    int Next(int timeoutMs) override;
    void PushBack(int byte) override { pushedBack_.push_back(byte); }
    // True when a byte can be taken without waiting.
    bool Ready();

   private:
    bool Fill(int timeoutMs);
    int fd_;
    KeyQueue pushedBack_;
    unsigned char buffer_[512];
    int begin_ = 0, end_ = 0;
  };

  enum class ColourMode { None, Eight, Sixteen };

  // Brings the terminal up to date with the last buffer presented (or shows the notice).
  void Draw();
  void DrawCell(int row, int column, Cell cell);
  void DrawCursor();
  // The sequence that gives a visible cursor of `scanLines` of a character's 8 its size.
  std::string CursorSizeCode(int scanLines) const;
  // The cursor shown, in the terminal's own style.
  void RestoreUserCursor();
  void ShowSizeNotice();
  // Acts on a resize, a continue after a stop, and wake-ups from the signal handlers.
  void TakeSignalNews();
  void SetUpColours();
  // The glyph of every code page 437 code: Unicode, or the locale's own set with the terminal's
  // alternate characters and ASCII for what it lacks.
  void SetUpGlyphs(bool utf8);
  // Code page 437 text as the terminal's bytes, for lines written past ncurses.
  std::string TerminalText(std::string_view text) const;
  // Decodes every key that has arrived into the queue (keys typed over the notice are lost).
  void TakeArrivedKeys();

  int inputFd_, outputFd_;
  bool started_ = false;
  ::screen* screen_ = nullptr;
  std::FILE* inFile_ = nullptr;  // the terminal's descriptors as ncurses takes them
  std::FILE* outFile_ = nullptr;
  InputSource input_;
  KeyQueue keys_;
  TerminalKeys keyStrings_;
  TerminalGlyph glyphs_[256]{};
  ScreenBuffer latest_{};
  Cell shown_[kScreenRows][kScreenColumns]{};
  bool repaintAll_ = true;
  bool tooSmall_ = false;
  int rows_ = kScreenRows, columns_ = kScreenColumns;
  int shownCursorShape_ = -1;  // the scan lines of the cursor shown, 0 hidden, -1 not known
  ColourMode colourMode_ = ColourMode::None;
  std::string cursorShapeCode_;  // the terminal's "set cursor style" capability, if any
  std::string hideCursor_, showCursor_, blockCursor_;
  bool consoleCursor_ = false;  // the cursor is sized as the Linux console sizes it
};

}  // namespace platform
