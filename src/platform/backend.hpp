#pragma once
// The boundary between the screen kit and the world: a backend presents the cell buffer
// and supplies keys. The terminal backend drives a real terminal; the headless backend
// plays a key script and writes snapshots.

#include <cstdint>
#include <string_view>

namespace platform {

struct ScreenBuffer;

// A key as a backend delivers it: a character code 0..255, or kExtendedKey + scan code.
inline constexpr int kExtendedKey = 0x100;

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the buffer (characters, attributes, cursor position and shape).
  virtual void Present(const ScreenBuffer& screen) = 0;
  // True when a key is waiting; never waits.
  virtual bool KeyWaiting() = 0;
  // Waits until a key is waiting, without taking it.
  virtual void WaitForKey() = 0;
  // Waits for a key and takes it.
  virtual int ReadKey() = 0;
  virtual void Pause(int milliseconds) = 0;
  virtual void StartTone(int frequency) = 0;
  virtual void StopTone() = 0;
  // Hands the terminal back to a child program, with a notice line (code page 437) shown
  // above it, and takes it again afterwards.
  virtual void Suspend(std::string_view /*notice*/) {}
  virtual void Resume() {}
  // True when there is a real terminal that a child program can use.
  virtual bool HasTerminal() const { return false; }
};

// The backend in use; the program sets it once at start-up (tests set their own).
Backend& ActiveBackend();
void SetBackend(Backend* backend);

}  // namespace platform
