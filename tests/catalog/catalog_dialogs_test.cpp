/*
 * Drives the dialogs that read and write a catalog file, the prompt to save changes, and the main
 * menu's way out, first in process and then through the built program. The tests watch three
 * things together: the screen, the files in the test's directory, and shared state such as
 * CurrentCatalogName, CatalogChanged and CatalogIOError. Run gives true when the command came back
 * and false when the script ended while it still waited for a key. The recurring rule is that
 * neither the file on disk nor unsaved changes may be lost without a clear answer.
 */
#include "catalog/catalog_dialogs.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "catalog/catalog_file.hpp"
#include "catalog/example_catalog.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"
#include "shell/main_program.hpp"
#include "support/screen_test.hpp"

using namespace catalog;
using namespace catalog_testing;
using testing_support::ReadFileBytes;

namespace {

class CatalogDialogTest : public testing_support::DirectoryScreenTest {
 protected:
  void SetUp() override {
    // The base fixture sets up first, so that the empty catalog is made in an environment that is
    // ready.
    DirectoryScreenTest::SetUp();
    NewCatalog();
  }
};

TEST_F(CatalogDialogTest, ReadDialogFrameAndDefaultName) {
  Run("", [] {});
  settings::Settings.defaultCatalog = "WORK.CAT";
  // Follows the change of the setting, so that the new catalog starts under the new default name.
  NewCatalog();
  Run("<Snap>", [] { ReadCatalogCommand(17, 8); });
  EXPECT_EQ(Text(17, 8, 46), "┌────────── Read Catalog from disk ──────────┐");
  EXPECT_EQ(Text(17, 9, 46), "│                                            │");
  EXPECT_EQ(Text(17, 10, 46), "│  Enter catalog name (default=WORK.CAT    ) │");
  EXPECT_EQ(Text(17, 11, 46), "│ -->                                        │");
  EXPECT_EQ(Text(17, 14, 46), "└────────────────────────────────────────────┘");
  EXPECT_EQ(Attr(17, 8), 0x1A);
  EXPECT_EQ(Text(33, 24, 13), "<ESC> to exit");
}

// The setting is in lower case while the file is WORK.CAT; the name has to be upper-cased both for
// the lookup and for CurrentCatalogName.
TEST_F(CatalogDialogTest, ReadWithEnterTakesTheDefaultUpperCased) {
  WriteFileBytes("WORK.CAT", kExample);
  settings::Settings.defaultCatalog = "work.cat";
  NewCatalog();
  EXPECT_TRUE(Run("<Enter>", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_EQ(CurrentCatalogName, "WORK.CAT");
  ASSERT_NE(CatalogRoot->firstChild, nullptr);
  EXPECT_EQ(CatalogRoot->firstChild->name.view(), "WORK1:");
  EXPECT_FALSE(CatalogChanged);
  EXPECT_EQ(Text(17, 8, 46), std::string(46, ' '));
}

TEST_F(CatalogDialogTest, MissingFileAsksNewFileAndNShowsTheDialogAgain) {
  // The x is ignored and N returns to the name question, now offering the refused name as default.
  // The run ends false because the dialog is still open.
  EXPECT_FALSE(Run("none.cat<Enter><Snap>xN<Snap>", [] { ReadCatalogCommand(17, 8); }));
  ASSERT_GE(Snapshots().size(), 2u);
  EXPECT_NE(Snapshots()[0].find("New File? (Y/N)"), std::string::npos);
  EXPECT_NE(Snapshots()[0].find("--> NONE.CAT"), std::string::npos);
  EXPECT_NE(Snapshots()[1].find("(default=NONE.CAT    )"), std::string::npos);
  // The failed open must not leave an I/O result behind for a later operation to trip over.
  EXPECT_EQ(platform::PendingIOResult(), 0);
  EXPECT_TRUE(Run("<Enter>y", [] { ReadCatalogCommand(17, 8); }));
  // A new Read command offers CATALOG.CAT again; the refused NONE.CAT lasted only as long as its
  // dialog.
  EXPECT_EQ(CurrentCatalogName, "CATALOG.CAT");
  EXPECT_EQ(Text(32, 13, 15), std::string(15, ' '));
  EXPECT_TRUE(Run("new.cat<Enter>y", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_EQ(CurrentCatalogName, "NEW.CAT");
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(CatalogDialogTest, NewFilePromptBlinks) {
  Run("<Enter>", [] { ReadCatalogCommand(17, 8); });
  EXPECT_EQ(Text(32, 13, 15), "New File? (Y/N)");
  // This is the dialog's colour 1Ah with the blink bit, 80h, added.
  EXPECT_EQ(Attr(32, 13), 0x9A);
  EXPECT_EQ(Text(23, 11, 11), "CATALOG.CAT");
}

// The default file exists and could be read, yet Esc must leave it alone.
TEST_F(CatalogDialogTest, EscLeavesAnEmptyCatalogWithTheDefaultName) {
  WriteFileBytes("CATALOG.CAT", kExample);
  EXPECT_TRUE(Run("<Esc>", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_EQ(CatalogRoot->firstChild, nullptr);
  EXPECT_EQ(CurrentCatalogName, "CATALOG.CAT");
}

TEST_F(CatalogDialogTest, DamagedFileIsDiscardedAndTheNameReturnsToTheDefault) {
  // The third line begins with X where a number belongs. The first two lines are sound, but their
  // nodes must not survive as half a catalog.
  WriteFileBytes("BAD.CAT", "24 0 0 FTTV:\r\n1 1 1 FTFA\r\nX 1 1 FFFB\r\n");
  EXPECT_TRUE(Run("bad.cat<Enter><Snap>x", [] { ReadCatalogCommand(17, 8); }));
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find("IMPROPER NUMERIC FORMAT"), std::string::npos);
  EXPECT_EQ(CatalogRoot->firstChild, nullptr);
  EXPECT_EQ(CurrentCatalogName, "CATALOG.CAT");
  // The error flag stays set after the message, while the pending I/O result is already cleared.
  EXPECT_TRUE(CatalogIOError);
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(CatalogDialogTest, ShortMemoryShowsItsMessageOnceAndStartsANewCatalog) {
  std::string file = "24 0 0 FTTV1:\r\n";
  // These nodes are far more than 20000 bytes can hold, and another volume follows them, so the
  // reader could run into the shortage again if it went on.
  for (int i = 0; i < 2000; ++i) file += "1 1 1 FTFNODE\r\n";
  WriteFileBytes("BIG.CAT", file + "1 1 1 FFFLAST\r\n24 0 0 FFFV2:\r\n");
  platform::SetFreeMemory(20000);
  // The single x answers one message. A second message would leave the run waiting and make it
  // false.
  EXPECT_TRUE(Run("big.cat<Enter><Snap>x", [] { ReadCatalogCommand(17, 8); }));
  platform::SetFreeMemory(std::int64_t{1} << 30);
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find(" NOT ENOUGH MEMORY TO READ THIS CATALOG "), std::string::npos);
  EXPECT_EQ(CatalogRoot->firstChild, nullptr);
  EXPECT_EQ(Text(30, 23, 23), "...one moment please...");
}

TEST_F(CatalogDialogTest, WriteDialogUsesTheNameAsTyped) {
  BuildExample(CatalogRoot);
  CatalogChanged = true;
  // Unlike Read, which turns names into capitals, Write keeps the mixed case in both the file name
  // and CurrentCatalogName.
  Run("<Snap>Mixed.cat<Enter>", [] { WriteCatalogCommand(17, 8); });
  ASSERT_FALSE(Snapshots().empty());
  EXPECT_NE(Snapshots()[0].find("┌────────── Write Catalog to disk ───────────┐"), std::string::npos);
  EXPECT_NE(Snapshots()[0].find("│ Enter catalog name (default= CATALOG.CAT ) │"), std::string::npos);
  EXPECT_EQ(CurrentCatalogName, "Mixed.cat");
  EXPECT_EQ(ReadFileBytes("Mixed.cat"), kExample);
  EXPECT_FALSE(CatalogChanged);
  EXPECT_FALSE(CatalogIOError);
}

TEST_F(CatalogDialogTest, WriteDialogEscWritesNothing) {
  BuildExample(CatalogRoot);
  CatalogChanged = true;
  // A name is already typed when Esc comes; it must neither create a file nor become the current
  // name.
  EXPECT_TRUE(Run("a.cat<Esc>", [] { WriteCatalogCommand(17, 8); }));
  EXPECT_FALSE(std::filesystem::exists("a.cat"));
  EXPECT_TRUE(CatalogChanged);
  EXPECT_EQ(CurrentCatalogName, "CATALOG.CAT");
}

TEST_F(CatalogDialogTest, FailedSaveKeepsTheOldFileAndTheChangedFlag) {
  WriteFileBytes("KEEP.CAT", kExample);
  BuildExample(CatalogRoot);
  // The extra volumes make the catalog much larger than the 1024 bytes allowed below.
  for (int i = 0; i < 200; ++i) Append(CatalogRoot, "VOLUME" + std::to_string(i), 0x18, 1e6, 0, "a comment");
  CatalogChanged = true;
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ended = Run("KEEP.CAT<Enter>x", [] { WriteCatalogCommand(17, 8); });
  // The limit applies to the whole process, so it is lifted before any check below can write
  // output of its own.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(ended);
  EXPECT_NE(Row(23).find("DISK WRITE ERROR - DISK FULL ?"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("KEEP.CAT"), kExample);
  EXPECT_TRUE(CatalogChanged);
  EXPECT_TRUE(CatalogIOError);
  EXPECT_EQ(platform::PendingIOResult(), 0);
  // KEEP.CAT is the only directory entry left, so a failed save leaves no partial or temporary
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST_F(CatalogDialogTest, SaveChangesPromptDrawsNothingWhenUnchanged) {
  // Starts as the opposite of the expected result, so that the true must come from the prompt. The
  // empty script shows that no key was read.
  bool answer = false;
  EXPECT_TRUE(Run("", [&] { answer = SaveChangesPrompt(17, 8); }));
  EXPECT_TRUE(answer);
}

TEST_F(CatalogDialogTest, SaveChangesPromptFrameAndAnswers) {
  CatalogChanged = true;
  bool answer = true;
  // The q is ignored and Esc aborts. False tells the caller not to go on with what would discard
  // the catalog.
  Run("<Snap>q<Esc>", [&] { answer = SaveChangesPrompt(17, 8); });
  EXPECT_FALSE(answer);
  const std::string& box = Snapshots().at(0);
  EXPECT_NE(box.find("│ Changes have been made to the current      │"), std::string::npos);
  EXPECT_NE(box.find("│ catalog-- do you wish to save it to disk   │"), std::string::npos);
  EXPECT_NE(box.find("│ before continuing? (Y/N)                   │"), std::string::npos);
  EXPECT_NE(box.find("<ESC> to abort"), std::string::npos);
  EXPECT_EQ(Text(17, 8, 46), std::string(46, ' '));

  // N lets the caller continue but saves nothing, so the changed flag stays set.
  Run("n", [&] { answer = SaveChangesPrompt(17, 8); });
  EXPECT_TRUE(answer);
  EXPECT_TRUE(CatalogChanged);

  BuildExample(CatalogRoot);
  // Y leads on to the write dialog, where Enter accepts the default name.
  Run("y<Enter>", [&] { answer = SaveChangesPrompt(17, 8); });
  EXPECT_TRUE(answer);
  EXPECT_FALSE(CatalogChanged);
  EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), kExample);
}

TEST_F(CatalogDialogTest, SaveChangesPromptBlinksAtItsPlace) {
  CatalogChanged = true;
  Run("", [] { SaveChangesPrompt(17, 8); });
  EXPECT_EQ(Text(38, 12, 5), "(Y/N)");
  EXPECT_EQ(Attr(38, 12), 0x9A);
  // Only the (Y/N) blinks; the column just before it has the plain colour.
  EXPECT_EQ(Attr(37, 12), 0x1A);
  EXPECT_EQ(Text(17, 14, 46), "└────────────────────────────────────────────┘");
}

TEST_F(CatalogDialogTest, SaveThatDidNotHappenKeepsTheCatalog) {
  BuildExample(CatalogRoot);
  CatalogChanged = true;
  bool answer = true;
  // Y alone is not enough: Esc in the write dialog means that nothing was saved, so the prompt
  // must answer false.
  EXPECT_TRUE(Run("y<Esc>", [&] { answer = SaveChangesPrompt(17, 8); }));
  EXPECT_FALSE(answer);
  // A directory takes the place of the file to be saved, which makes the write fail. Read must
  // then give up and keep the catalog in memory.
  std::filesystem::create_directory("DIR.CAT");
  EXPECT_TRUE(Run("ydir.cat<Enter>x", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_NE(Row(23).find("ACCESS DENIED"), std::string::npos);
  ASSERT_NE(CatalogRoot->firstChild, nullptr);
  EXPECT_TRUE(CatalogChanged);
  // The failed name stays the default; a save under another name then lets the program end.
  EXPECT_FALSE(Run("<Esc>ygood.cat<Enter><Snap>", [&] { shell::MainMenu(); }));
  EXPECT_EQ(ReadFileBytes("good.cat"), kExample);
  EXPECT_NE(Snapshots().at(0).find("EXIT TO DOS"), std::string::npos);
}

TEST_F(CatalogDialogTest, ReadOffersToSaveFirstAndEscKeepsTheCatalog) {
  BuildExample(CatalogRoot);
  CatalogChanged = true;
  // Esc answers the save prompt that comes before the read dialog, so no file name is ever asked
  // for.
  EXPECT_TRUE(Run("<Esc>", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_NE(CatalogRoot->firstChild, nullptr);
  EXPECT_TRUE(CatalogChanged);
}

TEST_F(CatalogDialogTest, LeavingWithChangesOffersToSaveFirst) {
  CatalogChanged = true;
  // The first Esc brings up the save prompt in place of the exit question; the second cancels
  // leaving and returns to the menu.
  EXPECT_FALSE(Run("<Esc><Snap><Esc><Snap>", [] { shell::MainMenu(); }));
  ASSERT_GE(Snapshots().size(), 2u);
  EXPECT_NE(Snapshots()[0].find("│ before continuing? (Y/N)                   │"), std::string::npos);
  EXPECT_EQ(Snapshots()[0].find("EXIT TO DOS"), std::string::npos);
  EXPECT_EQ(Snapshots()[1].find("EXIT TO DOS"), std::string::npos);
  EXPECT_NE(Snapshots()[1].find("  Read  Write"), std::string::npos);
  // N declines the save, after which the usual exit question still has to be answered with y.
  EXPECT_TRUE(Run("<Esc>n<Snap>y", [] { shell::MainMenu(); }));
  EXPECT_NE(Snapshots().at(0).find("EXIT TO DOS"), std::string::npos);
}

// A catalog file that another writer changed or replaced since it was read, or that appeared
// under a name started as a new file, is not overwritten unasked: N keeps it and fails the save.
TEST_F(CatalogDialogTest, FileChangedOnDiskIsOverwrittenOnlyOnY) {
  // With readFirst false the catalog starts as a new file, and the change then creates a file of
  // that name. The copy made with cp -p has the same bytes and modification time, so the second
  // case shows that a replaced file counts as changed even when its content does not differ.
  struct Case {
    const char* what;
    bool readFirst;
    const char* change;  // a shell command run on the catalog after it was read
  } cases[] = {
      {"rewritten", true, "printf '24        0 0 FFFTHEIRS:\\r\\n' > CATALOG.CAT"},
      {"replaced by an editor's copy", true, "cp -p CATALOG.CAT copy && mv copy CATALOG.CAT"},
      {"appeared", false, "printf '24        0 0 FFFTHEIRS:\\r\\n' > CATALOG.CAT"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("CATALOG.CAT");
    NewCatalog();
    if (c.readFirst) WriteFileBytes("CATALOG.CAT", kExample);
    // The additional y accepts the New File question when there is nothing to read.
    ASSERT_TRUE(Run(c.readFirst ? "<Enter>" : "<Enter>y", [] { ReadCatalogCommand(17, 8); })) << c.what;
    ASSERT_EQ(std::system(c.change), 0) << c.what;
    // Taken after the change, so it holds the other writer's version, which each refusal below
    // must preserve.
    const std::string before = ReadFileBytes("CATALOG.CAT");
    CatalogChanged = true;
    // The script ends at the overwrite question, which keeps it on the screen for the checks that
    // follow.
    EXPECT_FALSE(Run("<Enter><Snap>", [] { WriteCatalogCommand(17, 8); })) << c.what;
    // The text is 48 characters long, so 16 blanks on each side centre it in the 80 columns and
    // its first letter is in column 17.
    EXPECT_EQ(Row(23), std::string(16, ' ') + "CATALOG FILE CHANGED ON DISK - OVERWRITE ? (Y/N)" + std::string(16, ' '))
        << c.what;
    // In capitals: all highlighted, as CheckIO's messages are.
    const int hot = settings::Settings.colours[settings::MenuBackground] * 16 +
                    settings::Settings.colours[settings::MenuHighlights];
    EXPECT_EQ(Attr(17, 23), hot) << c.what;
    // N, also when Y asked the save first: the other writer's file stays, the changes too.
    EXPECT_TRUE(Run("Y<Enter>N", [] { EXPECT_FALSE(SaveChangesPrompt(17, 8)); })) << c.what;
    EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), before) << c.what;
    EXPECT_TRUE(CatalogChanged) << c.what;
    EXPECT_TRUE(CatalogIOError) << c.what;
    // Esc at the overwrite question counts as a refusal, just like N.
    EXPECT_TRUE(Run("<Enter><Esc>", [] { WriteCatalogCommand(17, 8); })) << c.what;
    EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), before) << c.what;
    // Y saves, and a save after it asks nothing.
    EXPECT_TRUE(Run("<Enter>y", [] { WriteCatalogCommand(17, 8); })) << c.what;
    EXPECT_FALSE(CatalogChanged) << c.what;
    // A catalog started as new has no volumes and is written as an empty file.
    EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), c.readFirst ? kExample : "") << c.what;
    CatalogChanged = true;
    // The script has no key for a question, so true shows that the program took its own last save
    // as the known state of the file.
    EXPECT_TRUE(Run("<Enter>", [] { WriteCatalogCommand(17, 8); })) << c.what;
    EXPECT_FALSE(CatalogChanged) << c.what;
  }
  // A catalog saved through a link is known by the link's name: a change after the save is seen.
  WriteFileBytes("real.cat", kExample);
  ASSERT_EQ(::symlink("real.cat", "LINK.CAT"), 0);
  Run("", [] { NewCatalog(); });
  ASSERT_TRUE(Run("link.cat<Enter>", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_TRUE(Run("<Enter>", [] { WriteCatalogCommand(17, 8); }));
  // The change is made to the file behind the link. That the next save asks also shows that the
  // earlier one left the link in place; otherwise LINK.CAT would be a separate, unchanged file.
  WriteFileBytes("real.cat", "24        0 0 FFFTHEIRS:\r\n");
  EXPECT_FALSE(Run("<Enter>", [] { WriteCatalogCommand(17, 8); }));
  EXPECT_NE(Row(23).find("CATALOG FILE CHANGED ON DISK"), std::string::npos);
}

// Two programs on one catalog: A reads it, B (run from A's Os-shell) reads and saves it, or an
// editor replaces it; A's W then asks, and N leaves the other's file byte for byte.
TEST_F(CatalogDialogTest, ProgramAsksBeforeOverwritingAnotherWritersSave) {
  const std::string volix = testing_support::VolixBinary();
  // The first writer is the program itself, which adds a comment and saves; the second replaces
  // the file with an identical copy.
  for (const std::string& other : {"'" + volix + "' --keys 'x<Enter>VCb note<Enter><Esc>W<Enter><Esc>y' >/dev/null",
                                  std::string("cp -p CATALOG.CAT copy && mv copy CATALOG.CAT")}) {
    WriteFileBytes("CATALOG.CAT", kExample);
    // What the other writer left, kept aside to compare byte for byte.
    WriteFileBytes("other.sh", "#!/bin/sh\n" + other + " && cp CATALOG.CAT theirs\n");
    // The script is started as a program through COMSPEC, so it needs execute permission.
    std::filesystem::permissions("other.sh", std::filesystem::perms::owner_all);
    // The comment typed in View gives A something to save, and O runs the other writer while A
    // holds its catalog. After W the N refuses to overwrite; the later N declines the save offered
    // on leaving, and y ends the program.
    const std::string command = "cd '" + directory_ + "' && COMSPEC='" + directory_ + "/other.sh' '" + volix +
                                "' --keys 'x<Enter>VCa note<Enter>O<Esc>W<Enter><Snap>N<Esc>Ny' > screens.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << other;
    EXPECT_NE(ReadFileBytes("screens.txt").find("CATALOG FILE CHANGED ON DISK - OVERWRITE ? (Y/N)"), std::string::npos)
        << other;
    const std::string theirs = ReadFileBytes("theirs");
    EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), theirs) << other;
    // The copy must still equal the example, while B's file must contain B's comment; otherwise
    // the comparison above would prove little.
    if (other.starts_with("cp")) EXPECT_EQ(theirs, kExample);
    else EXPECT_NE(theirs.find("b note"), std::string::npos);
  }
}

// The built program: the catalog read with R and written with W under another name.
TEST_F(CatalogDialogTest, ProgramReadsAndWritesTheExampleUnchanged) {
  WriteFileBytes("EXAMPLE.CAT", kExample);
  std::string output;
  // Nothing was changed, so Esc leads straight to the exit question, with no offer to save. The
  // written copy must match the source byte for byte.
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x<Esc>Rexample.cat<Enter>Wcopy.cat<Enter><Esc>y"}, output, directory_), 0);
  EXPECT_EQ(ReadFileBytes(directory_ + "/copy.cat"), kExample);
  EXPECT_EQ(ReadFileBytes(directory_ + "/EXAMPLE.CAT"), kExample);
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x<Esc>Wempty.cat<Enter><Esc>y"}, output, directory_), 0);
  EXPECT_TRUE(std::filesystem::exists(directory_ + "/empty.cat"));
  // Writing an empty catalog creates a file of zero bytes; it does not skip the save.
  EXPECT_EQ(ReadFileBytes(directory_ + "/empty.cat"), "");
}

// Runs the program on BIG.CAT under a file-size limit of one block; answers its screen output.
std::string RunVolixUnderFileLimit(const std::string& directory, const std::string& keys) {
  // The limit is set in a child shell, so the test process is unaffected. With sh -c the program
  // and its keys arrive as $0 and $1, which spares a further level of quoting, and exec lets the
  // program take the shell's place under the limit.
  const std::string command = "cd '" + directory + "' && sh -c 'ulimit -f 1; exec \"$0\" --keys \"$1\" BIG.CAT' '" +
                              testing_support::VolixBinary() + "' '" + keys + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  // Called once the output has been read to its end, so the program is not cut off while still
  // writing.
  pclose(pipe);
  return output;
}

TEST_F(CatalogDialogTest, ProgramSaveThatMeetsAFileLimitKeepsTheOldFile) {
  std::string big;
  // Each volume takes at least 38 bytes with its comment, so the hundred come to over 3800 bytes,
  // well beyond one block.
  for (int i = 0; i < 100; ++i) big += "24   123904 0 TTFVOLUME" + std::to_string(i) + ":\r\nA comment\r\n";
  big += "24   123904 0 FFFLAST:\r\n";
  WriteFileBytes("BIG.CAT", big);
  // The x after the snapshot dismisses the error message. The catalog itself was not edited, so
  // Esc and y are enough to leave.
  const std::string output = RunVolixUnderFileLimit(directory_, "x<Enter>W<Enter><Snap>x<Esc>y");
  EXPECT_NE(output.find("DISK WRITE ERROR - DISK FULL ?"), std::string::npos);
  EXPECT_NE(output.find("Correct and press any key to continue ..."), std::string::npos);
  EXPECT_EQ(ReadFileBytes(directory_ + "/BIG.CAT"), big);
  // BIG.CAT stands alone in the directory, so the program cleaned up whatever it had begun to
  // write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), std::filesystem::directory_iterator()), 1);
}

}  // namespace
