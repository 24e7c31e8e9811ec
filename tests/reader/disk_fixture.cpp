/*
 * Makes the files, folders and diskette images that the reader tests scan; MakeFile leaves the
 * dating to SetDate, which reckons in UTC, as the tested code does after UseUtc.
 */
#include "reader/disk_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace reader_test {

void MakeFile(const std::string& path, std::size_t size, int year, int month, int day) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  // The stream above is a temporary, closed at the end of its statement; a write flushed after
  // this call would replace the date.
  SetDate(path, year, month, day);
}

void SetDate(const std::string& path, int year, int month, int day) {
  std::tm noon{};
  noon.tm_year = year - 1900;
  noon.tm_mon = month - 1;
  noon.tm_mday = day;
  noon.tm_hour = 12;
  const timespec times[2] = {{timegm(&noon), 0}, {timegm(&noon), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

bool MakeDiskette(const std::string& path, const std::string& label) {
  const std::string command = "mkfs.fat -C -n '" + label + "' '" + path + "' 1440 >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace reader_test
