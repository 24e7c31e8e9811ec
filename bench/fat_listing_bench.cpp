// Lists a generated FAT32 image of 100,000 files in 1,000 directories as the directory scan
// does, through the DOS services over drive A: and the program's FAT reader, and times
// `mdir -/ -a` on the same image in the same run.
//   fat_listing_bench [DIRECTORY]   (default: the system's temporary directory)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "best_of_three.hpp"
#include "generators.hpp"
#include "platform/dos.hpp"

namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesPerDirectory = 100;

// Lists the current directory, then changes into each subdirectory and back, as the
// directory scan walks a disk. Answers the number of entries listed.
long ListTree() {
  std::vector<std::string> subdirectories;
  long count = 0;
  platform::SearchRecord record;
  for (int code = platform::FindFirstEntry("*.*", 0x12, record); code == 0; code = platform::FindNextEntry(record)) {
    ++count;
    if ((record.attributes & platform::kDirectory) && record.name[0] != '.') subdirectories.push_back(record.name);
  }
  for (const std::string& name : subdirectories) {
    if (platform::ChangeDirectory(name) != 0) std::exit(1);
    count += ListTree();
    platform::ChangeDirectory("..");
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string image = directory + "/fat32_listing.img";
  if (!bench::MakeFatImage(image, kDirectories, kFilesPerDirectory, "BENCH")) return 1;

  long entries = 0;
  std::uint64_t free = 0;
  const double ours = BestOfThree([&] {
    // A fresh drive table each time: nothing cached from the run before.
    std::string error;
    if (!platform::ConfigureDrives({{'A', image}}, error) || platform::ChangeDirectory("A:\\") != 0) std::exit(1);
    entries = ListTree();
    free = platform::DriveFreeClusters();
  });
  const std::string mdir = "MTOOLS_SKIP_CHECK=1 mdir -/ -a -i '" + image + "' :: >/dev/null";
  const double theirs = BestOfThree([&] {
    if (std::system(mdir.c_str()) != 0) std::exit(1);
  });
  std::printf("FAT32 image of %d files in %d directories (%ld entries listed, %llu free clusters)\n",
              kDirectories * kFilesPerDirectory, kDirectories, entries, static_cast<unsigned long long>(free));
  std::printf("  volix (DOS services over the FAT reader): %8.1f ms\n", ours);
  std::printf("  mdir -/ -a:                               %8.1f ms\n", theirs);
  std::printf("  ratio:                                    %8.2f x mdir\n", ours / theirs);
  std::filesystem::remove(image);
  return 0;
}
