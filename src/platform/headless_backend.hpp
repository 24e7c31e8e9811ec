#pragma once
// The headless backend: no output but snapshots; keys come from a key script, one at a
// time, whenever the program waits for a key with none waiting.

#include <cstdio>
#include <functional>
#include <string>

#include "platform/backend.hpp"
#include "platform/memory.hpp"
#include "platform/key_script.hpp"

namespace platform {

// The screen as a snapshot: 25 lines of 80 characters in UTF-8, each followed (with
// `withAttributes`) by a line of 160 hexadecimal digits, the attributes of its cells;
// then a line holding only a form feed.
std::string SnapshotText(const ScreenBuffer& screen, bool withAttributes);

class HeadlessBackend : public Backend {
 public:
  // `snapshotSink` receives every snapshot; `onScriptEnd` runs when the program waits for a
  // key and the script is used up (the program's own handler ends the run with status 3).
  HeadlessBackend(KeyScript script, bool withAttributes, std::function<void(const std::string&)> snapshotSink,
                  std::function<void()> onScriptEnd);

  void Present(const ScreenBuffer& screen) override;
  bool KeyWaiting() override;
  void WaitForKey() override;
  int ReadKey() override;
  void Pause(int) override {}
  void StartTone(int) override { ++tones_; }
  void StopTone() override {}

  int TonesSounded() const { return tones_; }

 private:
  // Lets the script go on until keys have arrived: snapshots are written on the way.
  void ArriveKeys();

  KeyScript script_;
  std::size_t nextStep_ = 0;
  KeyQueue arrived_;
  bool withAttributes_;
  std::function<void(const std::string&)> snapshotSink_;
  std::function<void()> onScriptEnd_;
  int tones_ = 0;
};

}  // namespace platform
