// The sweep: every fixture archive, truncated and bit-flipped copies of them, random bytes named
// .ZIP, .LZH and .ARC, all in one directory read through the program; then damaged FAT images
// read as drive A:. No run may crash or hang; the catalog written after the read must be read
// back and written again byte for byte; random bytes and truncated archives carry the
// readers' damage notes. Everything is made from fixed seeds.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/tree.hpp"
#include "reader/archives/arc_reader.hpp"
#include "reader/archives/lzh_reader.hpp"
#include "reader/archives/zip_reader.hpp"
#include "support/fat_images.hpp"
#include "support/screen_test.hpp"

using testing_support::ReadFileBytes;

namespace {

namespace fs = std::filesystem;

constexpr const char* kNotes[] = {"*** CORRUPTED ARCHIVE ***", "*** THIS LZH FILE MAY BE CORRUPTED ***"};

void PutBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Flips `count` bits at places chosen by the generator.
std::string Flipped(std::string bytes, std::mt19937& random, int count) {
  for (int i = 0; bytes.size() > 0 && i < count; ++i) bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
  return bytes;
}

// Runs the program under a time limit; answers its exit status, 124 when it hung, and 128 + the
// signal when it crashed.
int Volix(const std::string& work, const std::string& arguments, const std::string& keys) {
  std::ofstream(work + "/keys.txt") << keys;
  const std::string command = "cd '" + work + "' && TZ=UTC timeout -s KILL 300 '" + testing_support::VolixBinary() +
                              "' --keys-file keys.txt --screen screen.txt " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Sweep {
  std::vector<std::string> sound, damaged, random;  // file names in SWEEP
};

// Fills the directory with the archives: the fixtures when present, archives made here by zip,
// arc and jlha, and their damaged copies.
Sweep MakeSweep(const fs::path& directory) {
  fs::create_directories(directory);
  const fs::path stage = directory.parent_path() / "stage";
  fs::create_directories(stage / "DIR");
  PutBytes(stage / "A.TXT", "hello");
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "line " + std::to_string(i) + "\n";
  PutBytes(stage / "DIR" / "C.TXT", lines);
  std::vector<fs::path> sources;
  const std::string tools = "cd '" + stage.string() + "' && export TZ=UTC && zip -q -r made.zip A.TXT DIR && zip -q -0 stored.zip A.TXT" +
                            " && arc a made.arc A.TXT >/dev/null && (cd DIR && arc a ../dir.arc C.TXT >/dev/null)" +
                            " && jlha a0q made0.lzh A.TXT DIR/C.TXT && jlha a1q made1.lzh A.TXT && jlha a2q made2.lzh DIR/C.TXT";
  EXPECT_EQ(std::system(tools.c_str()), 0);
  for (const char* made : {"made.zip", "stored.zip", "made.arc", "dir.arc", "made0.lzh", "made1.lzh", "made2.lzh"})
    sources.push_back(stage / made);
  const std::string fixtures = testing_support::FixtureFolder("");
  EXPECT_TRUE(fs::is_directory(fixtures)) << fixtures;  // a missing folder also throws below
  std::vector<fs::path> found;
  for (const auto& item : fs::recursive_directory_iterator(fixtures)) {
    std::string extension = item.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (item.is_regular_file() && (extension == ".zip" || extension == ".lzh" || extension == ".lzs" || extension == ".arc"))
      found.push_back(item.path());
  }
  std::sort(found.begin(), found.end());  // the directory's order is not fixed; the seeds' use is
  sources.insert(sources.end(), found.begin(), found.end());

  Sweep sweep;
  std::mt19937 random(20261222);
  int number = 0;
  for (const fs::path& source : sources) {
    std::string extension = source.extension().string().substr(1, 3);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == "LZS") extension = "LZH";
    const std::string bytes = ReadFileBytes(source.string());
    char stem[12];
    std::snprintf(stem, sizeof stem, "%04d", ++number % 10000);
    const std::string sound = std::string("S") + stem + "." + extension;
    PutBytes(directory / sound, bytes);
    sweep.sound.push_back(sound);
    for (const auto& [prefix, copy] : {std::pair<const char*, std::string>{"H", bytes.substr(0, bytes.size() / 2)},
                                        {"C", bytes.substr(0, std::min<std::size_t>(bytes.size(), 30))},
                                        {"F", Flipped(bytes, random, 8)}}) {
      const std::string name = prefix + std::string(stem) + "." + extension;
      PutBytes(directory / name, copy);
      sweep.damaged.push_back(name);
    }
  }
  for (const char* extension : {"ZIP", "LZH", "ARC"})
    for (std::size_t size : {1, 21, 22, 100, 5000, 70000}) {
      const std::string name = "R" + std::to_string(size) + "." + extension;
      PutBytes(directory / name, RandomBytes(random, size));
      sweep.random.push_back(name);
    }
  return sweep;
}

// The comment of each entry of the catalog file, by name (an entry without one has "").
std::map<std::string, std::string> EntryComments(const std::string& catalog) {
  std::map<std::string, std::string> comments;
  std::size_t at = 0;
  while (at < catalog.size()) {
    const std::size_t end = catalog.find("\r\n", at);
    const std::string line = catalog.substr(at, end - at);
    at = end + 2;
    // attributes, size, date, a blank, three flags, the name
    std::size_t field = line.find_first_not_of(' ');
    for (int i = 0; i < 3; ++i) {
      field = line.find(' ', field);
      field = line.find_first_not_of(' ', field);
    }
    if (field == std::string::npos || field + 3 > line.size()) continue;
    const bool hasComment = line[field] == 'T';
    const std::string name = line.substr(field + 3);
    std::string comment;
    if (hasComment) {
      const std::size_t next = catalog.find("\r\n", at);
      comment = catalog.substr(at, next - at);
      at = next + 2;
    }
    if (!name.empty()) comments[name] = comment;
  }
  return comments;
}

bool IsNote(const std::string& comment) { return comment == kNotes[0] || comment == kNotes[1]; }

class SweepTest : public testing_support::DirectoryScreenTest {
 protected:
  // The note that the member reader itself gives the archive, read in this process.
  std::string ReaderNote(const fs::path& archive) {
    fs::copy_file(archive, directory_ + "/" + archive.filename().string(), fs::copy_options::overwrite_existing);
    catalog::NewCatalog();
    catalog::CatalogNode* volume = catalog::NewNode();
    volume->name = "D:\\SWEEP:";
    volume->attributes = 0x18;
    catalog::InsertChildSorted(volume, catalog::CatalogRoot);
    catalog::CatalogNode* folder = catalog::NewNode();
    folder->comment.assign("\\");
    catalog::InsertChildSorted(folder, volume);
    catalog::CatalogNode* entry = catalog::NewNode();
    entry->name = archive.filename().string();
    catalog::InsertChildSorted(entry, folder);
    const std::string extension = archive.extension().string();
    const auto reader = extension == ".ZIP" ? reader::ReadZipMembers : extension == ".LZH" ? reader::ReadLzhMembers : reader::ReadArcMembers;
    Run("", [&] { reader(volume, "\\", entry); });
    const std::string note(entry->comment.view());
    catalog::FreeSubtree(catalog::CatalogRoot);
    catalog::CatalogRoot = nullptr;
    fs::remove(directory_ + "/" + archive.filename().string());
    return note;
  }
};

// A folder for a run whose path holds 8.3 names only: the start directory that the read-disks
// screen goes back to keeps its DOS name whatever other programs make beside it meanwhile.
std::string ShortNamedDirectory() {
  char pattern[] = "/tmp/VSXXXXXX";
  return mkdtemp(pattern) != nullptr ? std::string(pattern) : std::string();
}

TEST_F(SweepTest, DamagedArchivesAreNotedAsTheReadersNoteThemAndTheCatalogSurvives) {
  const std::string root = ShortNamedDirectory();
  ASSERT_FALSE(root.empty());
  const std::string work = root + "/WORK";
  fs::create_directories(work);
  const Sweep sweep = MakeSweep(root + "/DISK/SWEEP");

  // Title, a new catalog, Update in path mode on the directory, leave, write, exit.
  ASSERT_EQ(Volix(work, "--drive 'D=" + root + "/DISK'", "<Enter><Enter>Yu*<Enter>d:\\sweep<Enter><Esc>w<Enter><Esc>y"), 0)
      << ReadFileBytes(work + "/screen.txt").substr(0, 4000);
  const std::string catalog = ReadFileBytes(work + "/CATALOG.CAT");
  const auto comments = EntryComments(catalog);

  // Every file is catalogued, with the note its reader gives it on its own.
  int noted[3] = {0, 0, 0};
  const std::vector<std::string>* groups[3] = {&sweep.sound, &sweep.damaged, &sweep.random};
  for (int group = 0; group < 3; ++group)
    for (const std::string& name : *groups[group]) {
      ASSERT_EQ(comments.count(name), 1u) << name;
      const std::string& comment = comments.at(name);
      EXPECT_EQ(comment, ReaderNote(root + "/DISK/SWEEP/" + name)) << name;
      noted[group] += IsNote(comment);
    }
  std::printf("sweep: %zu files: %zu sound (%d noted), %zu damaged (%d noted), %zu random (%d noted); crashes 0\n",
              sweep.sound.size() + sweep.damaged.size() + sweep.random.size(), sweep.sound.size(), noted[0],
              sweep.damaged.size(), noted[1], sweep.random.size(), noted[2]);
  EXPECT_GT(noted[1], 0);

  // The catalog read back and written again is the same file.
  ASSERT_EQ(Volix(work, "", "<Enter><Enter>wAGAIN.CAT<Enter><Esc>y"), 0) << ReadFileBytes(work + "/screen.txt").substr(0, 4000);
  EXPECT_TRUE(ReadFileBytes(work + "/AGAIN.CAT") == catalog) << "the catalog read back differs";
  fs::remove_all(root);
}

TEST_F(SweepTest, DamagedFatImagesAsDrivesNeverCrashOrHang) {
  const std::string root = ShortNamedDirectory();
  ASSERT_FALSE(root.empty());
  const std::string work = root + "/WORK";
  fs::create_directories(work);
  std::vector<std::string> images;
  std::mt19937 random(1222);
  for (const char* mkfs : {"-C disk.img 1440", "-F 16 -C disk.img 8000", "-F 32 -C disk.img 40000"}) {
    ASSERT_EQ(testing_support::MakeFilledImage(root, mkfs, ""), "");
    const std::string bytes = ReadFileBytes(root + "/disk.img");
    const std::string base = root + "/" + std::to_string(images.size());
    // Cut short, the boot sector and the first FAT and root sectors flipped, and noise.
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"half", bytes.substr(0, bytes.size() / 2)},
        {"cut", bytes.substr(0, 20000)},
        {"boot", Flipped(bytes.substr(0, 512), random, 16) + bytes.substr(512)},
        {"tables", bytes.substr(0, 512) + Flipped(bytes.substr(512, 40000), random, 200) + bytes.substr(40512)},
        {"all", Flipped(bytes, random, 2000)},
    };
    for (const auto& [what, copy] : copies) {
      images.push_back(base + what + ".img");
      PutBytes(images.back(), copy);
    }
  }
  images.push_back(root + "/noise.img");
  PutBytes(images.back(), RandomBytes(random, 1474560));
  for (const std::string& image : images) {
    // Update, drive A:, read; the keys after it answer a label prompt or a message and leave.
    const int status = Volix(work, "--drive 'A=" + image + "'", "<Enter><Enter>Yua<Enter><Esc><Esc><Esc>w<Enter><Esc>y");
    EXPECT_TRUE(status == 0 || status == 3) << image << " ended with " << status << "\n"
                                            << ReadFileBytes(work + "/screen.txt").substr(0, 2000);
  }
  std::printf("sweep: %zu damaged FAT images read\n", images.size());
  fs::remove_all(root);
}

}  // namespace
