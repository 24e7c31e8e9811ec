// The built program on catalog files written by the tests: what the browser and Delete-volumes
// change reaches the catalog file that is written afterwards.

#include <fstream>
#include <string>

#include "platform/cp437.hpp"
#include "support/screen_test.hpp"

using testing_support::ReadFileBytes;
using testing_support::RunVolix;

namespace {

using namespace platform::literals;

// Records: attributes, size, date, then T or F for a comment line following, a next sibling and
// children, then the name. Two volumes: GAMES: with PONG.COM, WORK1: with README.TXT, ZAP.COM and the subdirectory UTIL
// holding A.EXE. In the catalog list (tree order): 1 PONG.COM, 2 A.EXE, 3 README.TXT,
// 4 UTIL, 5 ZAP.COM.
const std::string kCatalog =
    "24   362496 0 FTTGAMES:\r\n"
    "0        0 0 TFT\r\n"
    "GAMES:\r\n"
    "32      900 5228 FFFPONG.COM\r\n"
    "24   123904 0 FFTWORK1:\r\n"
    "0        0 0 TTT\r\n"
    "WORK1:\\UTIL\r\n"
    "32     5000 5228 FFFA.EXE\r\n"
    "0        0 0 TFT\r\n"
    "WORK1:\r\n"
    "32     1234 5228 FTFREADME.TXT\r\n"
    "16       -1 5228 FTFUTIL\r\n"
    "32      300 5228 FFFZAP.COM\r\n";

class BrowserWorkflowTest : public testing_support::DirectoryScreenTest {
 protected:
  // Runs the program on CATALOG.CAT: the title screen's key, Enter to read the catalog, then
  // the keys; answers the exit status.
  int Volix(const std::string& keys) {
    std::ofstream(directory_ + "/CATALOG.CAT", std::ios::binary) << kCatalog;
    std::string output;
    return RunVolix({"--keys", "x<Enter>" + keys}, output, directory_);
  }
  std::string Written() const { return ReadFileBytes(directory_ + "/CATALOG.CAT"); }
};

TEST_F(BrowserWorkflowTest, CatalogReadsBackAsWritten) {
  EXPECT_EQ(Volix("W<Enter><Esc>y"), 0);
  EXPECT_EQ(Written(), kCatalog);
}

TEST_F(BrowserWorkflowTest, ErasedEntriesAreGoneFromTheCatalogWrittenAfterView) {
  // README.TXT at level 1, then A.EXE in WORK1:\UTIL through the volume list and the root
  // directory of WORK1:, where the bar starts on UTIL since README.TXT is erased.
  EXPECT_EQ(Volix("v<Down><Down>EYV<Down>DDEY<Esc><Esc><Esc><Esc>W<Enter><Esc>y"), 0);
  const std::string written = Written();
  EXPECT_EQ(written.find("README.TXT"), std::string::npos);
  EXPECT_EQ(written.find("A.EXE"), std::string::npos);
  EXPECT_EQ(written.find("»DELETED«"_cp), std::string::npos);
  EXPECT_NE(written.find("FFFPONG.COM"), std::string::npos);
  EXPECT_NE(written.find("WORK1:\\UTIL\r\n"), std::string::npos);
  EXPECT_NE(written.find("16       -1 5228 FTFUTIL\r\n"), std::string::npos);
}

TEST_F(BrowserWorkflowTest, WriteDuringViewKeepsTheErasedMark) {
  EXPECT_EQ(Volix("v<Down><Down>EYW<Enter><Esc><Esc>ny"), 0);
  const std::string written = Written();
  EXPECT_NE(written.find("32        0 0 FTF" + std::string("»DELETED«"_cp) + "\r\n"), std::string::npos);
  EXPECT_EQ(written.find("README.TXT"), std::string::npos);
}

TEST_F(BrowserWorkflowTest, CommentsReachTheCatalogFile) {
  EXPECT_EQ(Volix("vCFirst<PgDn>Second<Enter>,<End>.<Esc>W<Enter><Esc>y"), 0);
  const std::string written = Written();
  EXPECT_NE(written.find("TFFPONG.COM\r\nFirst\r\n"), std::string::npos);
  EXPECT_NE(written.find("TFFA.EXE\r\nSecond\r\n"), std::string::npos);
  EXPECT_NE(written.find("TFFZAP.COM\r\nSecond\r\n"), std::string::npos);
}

TEST_F(BrowserWorkflowTest, DeleteVolumesRemovesTheVolumeWithAllItHolds) {
  EXPECT_EQ(Volix("D<Down>D<Snap>Y<Esc>W<Enter><Esc>y"), 0);
  EXPECT_EQ(Written(),
            "24   362496 0 FFTGAMES:\r\n"
            "0        0 0 TFT\r\n"
            "GAMES:\r\n"
            "32      900 5228 FFFPONG.COM\r\n");
  // Esc at the confirmation deletes nothing.
  EXPECT_EQ(Volix("DD<Esc><Esc>y"), 0);
  EXPECT_EQ(Written(), kCatalog);
}

}  // namespace
