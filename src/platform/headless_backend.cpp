/*
 * Drives the program from scripted steps and hands pictures of the screen to a sink as text.
 * WaitForKey and ReadKey both go through ArriveKeys, which runs steps until one puts keys in the
 * queue they share. Keys left in the queue hold the script back.
 */
#include "platform/headless_backend.hpp"

#include <utility>

#include "platform/cp437.hpp"
#include "platform/screen.hpp"

namespace platform {

std::string SnapshotText(const ScreenBuffer& screen, bool withAttributes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for three UTF-8 bytes per cell, 80 * 3 = 240, plus 160 hexadecimal digits when attributes
  // are wanted.
  out.reserve(kScreenRows * (withAttributes ? 400 : 240));
  for (const auto& row : screen.cells) {
    for (const Cell& cell : row) AppendGlyphUtf8(out, cell.character);
    out.push_back('\n');
    if (!withAttributes) continue;
    for (const Cell& cell : row) {
      out.push_back(kHex[cell.attribute >> 4]);
      out.push_back(kHex[cell.attribute & 0x0F]);
    }
    out.push_back('\n');
  }
  out += "\f\n";
  return out;
}

HeadlessBackend::HeadlessBackend(KeyScript script, bool withAttributes,
                                 std::function<void(const std::string&)> snapshotSink,
                                 std::function<void()> onScriptEnd)
    : script_(std::move(script)),
      withAttributes_(withAttributes),
      snapshotSink_(std::move(snapshotSink)),
      onScriptEnd_(std::move(onScriptEnd)) {}

void HeadlessBackend::Present(const ScreenBuffer&) {}

// Polling never advances the script; new keys arrive only through WaitForKey or ReadKey.
bool HeadlessBackend::KeyWaiting() { return !arrived_.empty(); }

void HeadlessBackend::ArriveKeys() {
  while (arrived_.empty()) {
    // A used-up script yields one last snapshot before the handler runs, again on each later wait
    // if the handler returns.
    if (nextStep_ >= script_.steps.size()) {
      snapshotSink_(SnapshotText(Screen(), withAttributes_));
      onScriptEnd_();
      return;
    }
    const ScriptStep& step = script_.steps[nextStep_++];
    if (step.kind == ScriptStep::Kind::Snap) snapshotSink_(SnapshotText(Screen(), withAttributes_));
    else arrived_.insert(arrived_.end(), step.keys.begin(), step.keys.end());
  }
}

void HeadlessBackend::WaitForKey() { ArriveKeys(); }

int HeadlessBackend::ReadKey() {
  ArriveKeys();
  if (arrived_.empty()) return 27;  // only when the end-of-script handler returns
  const int key = arrived_.front();
  arrived_.pop_front();
  return key;
}

}  // namespace platform
