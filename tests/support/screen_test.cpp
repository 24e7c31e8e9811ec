/*
 * Runs program code against a headless backend and reads the resulting screen from the platform's
 * cell buffer. Run parses the script, installs the backend and calls the body; when the keys run
 * out, the backend's callback throws ScriptEnded, which unwinds the body back into Run. The
 * backend stays installed afterwards, until TearDown detaches it before the fixture that owns it
 * is destroyed.
 */
#include "support/screen_test.hpp"

#include <cstdio>
#include <filesystem>

#include "platform/cp437.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"

namespace testing_support {

void ScreenTest::SetUp() {
  platform::ResetScreen();
  platform::SetFreeMemory(std::int64_t{1} << 30);
  platform::TakeIOResult();
  ResetModules();
}

void ScreenTest::TearDown() {
  platform::SetBackend(nullptr);
  if (HasFailure()) std::fprintf(stderr, "Screen at the failure:\n%s", Grid().c_str());
}

bool ScreenTest::Run(const std::string& script, const std::function<void()>& body) {
  std::string error;
  auto parsed = platform::ParseKeyScript(script, error);
  EXPECT_TRUE(parsed.has_value()) << error;
  // EXPECT_TRUE records a failure but goes on, so the empty result must be caught here.
  if (!parsed) return false;
  snapshots_.clear();
  backend_ = std::make_unique<platform::HeadlessBackend>(
      std::move(*parsed), true, [this](const std::string& s) { snapshots_.push_back(s); },
      [] { throw ScriptEnded{}; });
  platform::SetBackend(backend_.get());
  try {
    body();
  } catch (const ScriptEnded&) {
    return false;
  }
  return true;
}

std::string ScreenTest::Row(int row) const { return Text(1, row, 80); }

std::string ScreenTest::Text(int column, int row, int length) const {
  std::string bytes;
  // Columns past 80 are cut off: Text(78, 1, 10) gives three characters. The row is not checked.
  for (int c = column; c < column + length && c <= 80; ++c)
    bytes.push_back(static_cast<char>(platform::Screen().cells[row - 1][c - 1].character));
  return platform::Cp437ToUtf8(bytes);
}

std::uint8_t ScreenTest::Attr(int column, int row) const {
  return platform::Screen().cells[row - 1][column - 1].attribute;
}

std::string ScreenTest::Grid() const {
  std::string grid;
  for (int row = 1; row <= 25; ++row) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d|", row);
    grid += label + Row(row) + "|\n";
  }
  return grid;
}

void DirectoryScreenTest::SetUp() {
  ScreenTest::SetUp();
  directory_ = MakeTempDirectory();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(directory_);
}

void DirectoryScreenTest::TearDown() {
  // Leave the directory before removing it, so that the next test starts in one that exists.
  std::filesystem::current_path(previous_);
  std::filesystem::remove_all(directory_);
  ScreenTest::TearDown();
}

}  // namespace testing_support
