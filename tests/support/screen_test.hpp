#pragma once
// Screen tests: program code run in-process on the headless backend with a key script.
// Positions are columns and rows from 1, as the screens number them.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless_backend.hpp"
#include "support/test_files.hpp"

namespace testing_support {

// Sets the start-up values of the modules above the platform that the test program links.
// Each test program defines it: support/program_start_up.cpp for those that link the whole
// program, a start_up.cpp of its own for the others.
void ResetModules();

// The attributes of the built-in colours: window text on the window, the selection bar, screen
// text on the screen.
inline constexpr std::uint8_t kWindow = 0x1A, kSelect = 0x74, kScreen = 0x0F;

// Thrown when the program waits for a key and the script is used up.
struct ScriptEnded {};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Plays the script while `body` runs; returns true when body ran to its end, false when the
  // script ran out first.
  bool Run(const std::string& script, const std::function<void()>& body);

  // The text of a screen row (UTF-8), or part of it.
  std::string Row(int row) const;
  std::string Text(int column, int row, int length) const;
  std::uint8_t Attr(int column, int row) const;
  // The whole 80 x 25 grid, for failure messages.
  std::string Grid() const;
  // Snapshots written by <Snap> and at the end of the script.
  const std::vector<std::string>& Snapshots() const { return snapshots_; }
  int Tones() const { return backend_ ? backend_->TonesSounded() : 0; }

 private:
  std::unique_ptr<platform::HeadlessBackend> backend_;
  std::vector<std::string> snapshots_;
};

// A screen test that runs in a fresh temporary directory of its own, made the current one.
class DirectoryScreenTest : public ScreenTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string directory_;

 private:
  std::string previous_;
};

}  // namespace testing_support
