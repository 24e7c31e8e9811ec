// The screen kit's costs that do not depend on any catalog: a whole screen drawn and presented
// through the terminal backend to a pseudo-terminal (every cell changed, and nothing changed),
// and one key through the headless backend (script parsed, key delivered, GetKey).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/backend.hpp"
#include "platform/headless_backend.hpp"
#include "platform/key_script.hpp"
#include "platform/screen.hpp"
#include "platform/terminal_backend.hpp"

namespace {

// A pseudo-terminal of 80 x 25 whose output is read away as fast as it comes, as a terminal
// emulator would.
class DrainedTerminal {
 public:
  DrainedTerminal() {
    winsize size{25, 80, 0, 0};
    openpty(&master_, &slave_, nullptr, nullptr, &size);
    reader_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        pollfd descriptor{master_, POLLIN, 0};
        if (poll(&descriptor, 1, 20) <= 0) continue;
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) bytes_ += static_cast<std::size_t>(got);
      }
    });
  }
  ~DrainedTerminal() {
    stop_ = true;
    reader_.join();
    close(slave_);
    close(master_);
  }
  int Slave() const { return slave_; }
  std::size_t Bytes() const { return bytes_; }

 private:
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> bytes_{0};
  std::thread reader_;
};

// Fills every cell, in one of two patterns that differ in every cell.
void DrawFullScreen(int pattern) {
  std::string line(platform::kScreenColumns, ' ');
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 0; column < platform::kScreenColumns; ++column)
      line[static_cast<std::size_t>(column)] = static_cast<char>(pattern == 0 ? 'A' + (row + column) % 26 : 0xB0 + column % 48);
    platform::WriteAt(line, row, 1, pattern == 0 ? 0x1E : 0x3A);
  }
}

void PresentThroughTerminal(benchmark::State& state, bool changeEveryCell) {
  setenv("TERM", "xterm-256color", 1);
  DrainedTerminal terminal;
  platform::TerminalBackend backend(terminal.Slave(), terminal.Slave());
  std::string error;
  if (!backend.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  platform::SetBackend(&backend);
  platform::ResetScreen();
  DrawFullScreen(1);
  platform::PresentScreen();
  const std::size_t bytesBefore = terminal.Bytes();
  int pattern = 0;
  for (auto _ : state) {
    if (changeEveryCell) {
      DrawFullScreen(pattern);
      pattern ^= 1;
    }
    platform::PresentScreen();
  }
  state.counters["bytes_sent"] =
      benchmark::Counter(static_cast<double>(terminal.Bytes() - bytesBefore), benchmark::Counter::kAvgIterations);
  platform::SetBackend(nullptr);
  backend.Stop();
}

void BM_FullRepaint(benchmark::State& state) { PresentThroughTerminal(state, true); }
void BM_UnchangedPresent(benchmark::State& state) { PresentThroughTerminal(state, false); }

void BM_HeadlessKey(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    std::optional<platform::KeyScript> script = platform::ParseKeyScript("<F10>", error);
    platform::HeadlessBackend backend(std::move(*script), false, [](const std::string&) {}, [] {});
    platform::SetBackend(&backend);
    benchmark::DoNotOptimize(platform::GetKey());
    benchmark::DoNotOptimize(platform::GetKey());
    platform::SetBackend(nullptr);
  }
}

BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedPresent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeadlessKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
