/*
 * Checks how environment values are looked up, how the interpreter named by COMSPEC is started,
 * and what happens to the screen around it. The interpreters are small scripts in a temporary
 * directory. One that runs leaves a file beside itself, and that file is the proof that it
 * started. COMSPEC belongs to the whole process, so tests that start a shell set it through a
 * scope object that puts it back.
 */
#include "browser/dos_shell.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "support/screen_test.hpp"

using testing_support::ScreenTest;

namespace {

// Sets COMSPEC for one test and puts the old value back.
class ComspecScope {
 public:
  // An empty old_ means COMSPEC was not set at all, which differs from set but blank, so the
  // destructor knows whether to restore or unset it.
  explicit ComspecScope(const std::string& value) {
    if (const char* old = getenv("COMSPEC")) old_ = old;
    setenv("COMSPEC", value.c_str(), 1);
  }
  ~ComspecScope() {
    if (old_) setenv("COMSPEC", old_->c_str(), 1);
    else unsetenv("COMSPEC");
  }

 private:
  std::optional<std::string> old_;
};

std::string WriteScript(const std::string& directory, const std::string& body, bool executable) {
  const std::string path = directory + "/shell.sh";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), executable ? 0755 : 0644);
  return path;
}

}  // namespace

TEST(EnvironmentValue, LooksUpTheUpperCasedNameWithItsEqualsSign) {
  // COMSPECX begins with the name looked for. A lookup comparing without the equals sign would
  // answer "wrong" here.
  setenv("COMSPECX", "wrong", 1);
  unsetenv("COMSPEC");
  EXPECT_EQ(browser::EnvironmentValue("comspec"), "");
  setenv("COMSPEC", "/bin/true", 1);
  EXPECT_EQ(browser::EnvironmentValue("comspec"), "/bin/true");
  EXPECT_EQ(browser::EnvironmentValue("COMSPEC="), "/bin/true");
  EXPECT_EQ(browser::EnvironmentValue(""), "");
  // A value of 300 characters comes back cut to its limit of 255.
  setenv("VOLIXLONG", std::string(300, 'v').c_str(), 1);
  EXPECT_EQ(browser::EnvironmentValue("volixlong").size(), 255u);
  unsetenv("COMSPECX");
  unsetenv("VOLIXLONG");
}

TEST(RunCommandInterpreter, GivesTheDosCodeOfAFailedStart) {
  const std::string directory = testing_support::MakeTempDirectory();
  {
    ComspecScope comspec(directory + "/missing");
    EXPECT_EQ(browser::RunCommandInterpreter(""), 2);
  }
  {
    // Mode 0644 leaves the file in place but not executable: DOS code 5, access denied, against 2
    // for a file not found.
    ComspecScope comspec(WriteScript(directory, "exit 0", false));
    EXPECT_EQ(browser::RunCommandInterpreter(""), 5);
  }
  {
    // The script's own exit status 7 is not passed on: 0 says that the start succeeded.
    ComspecScope comspec(WriteScript(directory, "echo ran > \"$(dirname \"$0\")/ran.txt\"; exit 7", true));
    EXPECT_EQ(browser::RunCommandInterpreter(""), 0);
    EXPECT_TRUE(std::filesystem::exists(directory + "/ran.txt"));
  }
  std::filesystem::remove_all(directory);
}

class DosShellTest : public ScreenTest {};

TEST_F(DosShellTest, AFailedStartIsShownAndTheScreenComesBack) {
  ComspecScope comspec("/nonexistent/volix-shell");
  platform::WriteAt("browser screen", 5, 5, 0x1A);
  // The snapshot catches the notice while it waits; x dismisses it, so the checks on row 5 see the
  // restored screen.
  Run("<Snap>x", [] { browser::DosShell(); });
  ASSERT_FALSE(Snapshots().empty());
  const std::string& shown = Snapshots()[0];
  EXPECT_NE(shown.find(std::string(21, ' ') + "2"), std::string::npos);
  EXPECT_NE(shown.find("        Press any key to continue      "), std::string::npos);
  EXPECT_EQ(Text(5, 5, 14), "browser screen");
  EXPECT_EQ(Attr(5, 5), 0x1A);
  EXPECT_EQ(platform::Screen().cursorShape, platform::kCursorHidden);
}

TEST_F(DosShellTest, WithoutMemoryForTheCopyTheShellStillRuns) {
  const std::string directory = testing_support::MakeTempDirectory();
  ComspecScope comspec(WriteScript(directory, "touch \"$(dirname \"$0\")/done\"", true));
  platform::WriteAt("browser screen", 5, 5, 0x1A);
  // A copy of 80 by 25 cells at two bytes each needs 4000 bytes, so 100 cannot hold it.
  platform::SetFreeMemory(100);
  Run("", [] { browser::DosShell(); });
  EXPECT_TRUE(std::filesystem::exists(directory + "/done"));
  EXPECT_EQ(Text(5, 5, 14), "browser screen");
  std::filesystem::remove_all(directory);
}
