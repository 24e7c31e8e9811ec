/*
 * Checks how a pending I/O result becomes a message on the bottom two screen rows. A test plants a
 * code with SetIOResult, calls CheckIO inside a scripted run, since the message waits for a key,
 * and then reads the screen cells back. The pending result is state shared by the whole process,
 * so the fixture empties it before a test starts.
 */
#include "shell/io_errors.hpp"

#include <string>

#include "platform/dos.hpp"
#include "platform/files.hpp"
#include "platform/screen.hpp"
#include "shell/screen_helpers.hpp"
#include "support/screen_test.hpp"

using testing_support::ScreenTest;

class IOErrorsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Takes and drops a result left by an earlier test; otherwise the first CheckIO here could
    // show a message nobody planted.
    platform::TakeIOResult();
  }
};

TEST_F(IOErrorsTest, NothingPendingShowsNothing) {
  shell::WriteMenuText(1, 23, "  View");
  EXPECT_FALSE(shell::CheckIO());
  EXPECT_EQ(Text(1, 23, 6), "  View");
}

TEST_F(IOErrorsTest, TheMessageIsCentredInCapitalsAndTheKeyStaysWaiting) {
  platform::SetIOResult(platform::kWriteProtected);
  bool answer = false;
  int key = 0;
  Run("q", [&] {
    answer = shell::CheckIO();
    // KeyWaiting is asked first, so that a message which swallowed the q gives 0 here instead of a
    // wait on an empty script.
    key = platform::KeyWaiting() ? platform::GetKey() : 0;
  });
  EXPECT_TRUE(answer);
  EXPECT_EQ(key, 'q');
  const std::string message = "DISK IS WRITE PROTECTED";
  // The message has 23 characters, which leaves 57 blanks: 28 go left and the odd one goes right.
  EXPECT_EQ(Row(23), std::string(28, ' ') + message + std::string(29, ' ')) << Grid();
  EXPECT_EQ(Row(24), std::string(19, ' ') + " Correct and press any key to continue ..." + std::string(19, ' '));
  // Capitals show in the highlight colour of the message lines.
  EXPECT_EQ(Attr(29, 23), 0x3E);
  EXPECT_EQ(Attr(21, 24), 0x3E);
  EXPECT_EQ(Attr(22, 24), 0x3A);
  // The first CheckIO used up the result, so a second one finds nothing pending.
  EXPECT_FALSE(shell::CheckIO());
}

TEST_F(IOErrorsTest, EveryCodeHasItsMessage) {
  struct Case {
    int code;
    const char* shown;
  } cases[] = {
      {2, "FILE NOT FOUND"}, {3, "PATH NOT FOUND"}, {4, "TOO MANY OPEN FILES"}, {5, "ACCESS DENIED"},
      {15, "INVALID DRIVE"}, {100, "DISK READ ERROR"}, {101, "DISK WRITE ERROR - DISK FULL ?"},
      {106, "IMPROPER NUMERIC FORMAT"}, {150, "DISK IS WRITE PROTECTED"}, {151, "UNKNOWN UNIT"},
      {152, "DRIVE NOT READY"}, {153, "UNKOWN COMMAND"}, {154, "CRC ERROR IN DATA"},
      {155, "BAD DRIVE REQUEST STRUCTURE LENGTH"}, {156, "DISK SEEK ERROR"}, {157, "UNKNOWN MEDIA TYPE"},
      {158, "SECTOR NOT FOUND"}, {159, "PRINTER OUT OF PAPER"}, {160, "DEVICE WRITE FAULT"},
      {161, "DEVICE READ FAULT"}, {162, "HARDWARE FAILURE"}, {200, "DIVISION BY ZERO"},
      {103, "UNRECOGNIZED ERROR"}, {1, "UNRECOGNIZED ERROR"}, {163, "UNRECOGNIZED ERROR"},
  };
  for (const Case& c : cases) {
    platform::SetIOResult(c.code);
    Run("x", [] { shell::CheckIO(); });
    const std::string shown = c.shown;
    // ACCESS DENIED has 13 characters, so left is 67 / 2 = 33 and the text starts at column 34.
    const std::size_t left = (80 - shown.size()) / 2;
    EXPECT_EQ(Text(static_cast<int>(left) + 1, 23, static_cast<int>(shown.size())), shown) << c.code << "\n" << Grid();
    EXPECT_EQ(Text(1, 23, static_cast<int>(left)), std::string(left, ' ')) << c.code;
  }
}
