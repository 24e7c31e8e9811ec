// Lists a generated FAT32 image of 100,000 files in 1,000 directories through the program's
// FAT reader, and times `mdir -/ -a` on the same image in the same run.
//   fat_listing_bench [DIRECTORY]   (default: the system's temporary directory)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "platform/fat_volume.hpp"

namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesPerDirectory = 100;

// Makes the image with mkfs.fat and mcopy from a tree of empty files.
void Generate(const std::string& directory, const std::string& image) {
  const std::string tree = directory + "/tree";
  std::filesystem::remove_all(tree);
  for (int d = 0; d < kDirectories; ++d) {
    char name[16];
    std::snprintf(name, sizeof name, "/D%03d", d);
    const std::string folder = tree + name;
    std::filesystem::create_directories(folder);
    for (int f = 0; f < kFilesPerDirectory; ++f) {
      std::snprintf(name, sizeof name, "/F%05d.TXT", f);
      std::FILE* file = std::fopen((folder + name).c_str(), "w");
      if (file == nullptr) std::exit(1);
      std::fprintf(file, "%d", f);
      std::fclose(file);
    }
  }
  const std::string command = "export TZ=UTC MTOOLS_SKIP_CHECK=1; rm -f '" + image + "' && mkfs.fat -F 32 -s 1 -C '" + image +
                              "' 200000 >/dev/null && cd '" + tree + "' && mcopy -s -i '" + image + "' * ::";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the image (mkfs.fat and mtools are needed)\n");
    std::exit(1);
  }
  std::filesystem::remove_all(tree);
}

// The best of three runs, in milliseconds.
double BestOfThree(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Lists the directory and every directory below it, as the directory scan walks a disk.
long ListTree(platform::FatVolume& volume, platform::VolumePath& path) {
  std::vector<platform::VolumeEntry> entries;
  if (volume.ListDirectory(path, entries) != 0) std::exit(1);
  long count = static_cast<long>(entries.size());
  for (const auto& entry : entries) {
    if (!(entry.attributes & platform::kDirectory) || entry.name == "." || entry.name == "..") continue;
    path.push_back(entry.name);
    count += ListTree(volume, path);
    path.pop_back();
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string image = directory + "/fat32_listing.img";
  Generate(directory, image);

  long entries = 0;
  std::uint64_t free = 0;
  const double ours = BestOfThree([&] {
    // A fresh volume each time: nothing cached from the run before.
    platform::FatVolume volume(image);
    if (volume.Ready() != 0) std::exit(1);
    platform::VolumePath root;
    entries = ListTree(volume, root);
    volume.FreeClusters(free);
  });
  const std::string mdir = "MTOOLS_SKIP_CHECK=1 mdir -/ -a -i '" + image + "' :: >/dev/null";
  const double theirs = BestOfThree([&] {
    if (std::system(mdir.c_str()) != 0) std::exit(1);
  });
  std::printf("FAT32 image of %d files in %d directories (%ld entries listed, %llu free clusters)\n",
              kDirectories * kFilesPerDirectory, kDirectories, entries, static_cast<unsigned long long>(free));
  std::printf("  FAT reader:    %8.1f ms\n", ours);
  std::printf("  mdir -/ -a:    %8.1f ms\n", theirs);
  std::printf("  ratio:         %8.2f x mdir\n", ours / theirs);
  std::filesystem::remove(image);
  return 0;
}
