// Lists a host directory of 100,000 files through the DOS services, as the directory scan
// does (FindFirstEntry and FindNextEntry with "*.*" and 12h), and times `find -printf` with
// the name, size and time of every entry on the same directory in the same run.
//   host_listing_bench [DIRECTORY]   (default: the system's temporary directory)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "best_of_three.hpp"
#include "platform/dos.hpp"

namespace {

constexpr int kFiles = 100000;

// Long lower-case names, so that every entry needs an alias, and a few valid 8.3 names.
void Generate(const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (int f = 0; f < kFiles; ++f) {
    char name[48];
    if (f % 10 == 0) std::snprintf(name, sizeof name, "/f%06d.txt", f);
    else std::snprintf(name, sizeof name, "/holiday photograph %06d.jpeg", f);
    const int descriptor = ::open((folder + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (descriptor < 0) std::exit(1);
    ::close(descriptor);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string folder = directory + "/host_listing";
  Generate(folder);
  std::string error;
  if (!platform::ConfigureDrives({{'D', folder}}, error) || platform::ChangeDirectory("D:\\") != 0) {
    std::fprintf(stderr, "cannot map the directory: %s\n", error.c_str());
    return 1;
  }
  long entries = 0;
  const double ours = BestOfThree([&] {
    platform::SearchRecord record;
    entries = 0;
    for (int code = platform::FindFirstEntry("*.*", 0x12, record); code == 0; code = platform::FindNextEntry(record))
      ++entries;
  });
  const std::string find = "find '" + folder + "' -mindepth 1 -maxdepth 1 -printf '%f %s %T@\\n' >/dev/null";
  const double theirs = BestOfThree([&] {
    if (std::system(find.c_str()) != 0) std::exit(1);
  });
  std::printf("host directory of %d files (%ld entries listed)\n", kFiles, entries);
  std::printf("  DOS listing:   %8.1f ms\n", ours);
  std::printf("  find -printf:  %8.1f ms\n", theirs);
  std::printf("  ratio:         %8.2f x find (target 1.5)\n", ours / theirs);
  std::filesystem::remove_all(folder);
  return 0;
}
