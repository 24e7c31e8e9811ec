#pragma once
// Directory trees made for the disk-reading tests, with sizes and dates that the tests set.

#include <cstdint>
#include <string>

namespace reader_test {

// Makes the file (and its folders) with `size` bytes, modified at noon UTC of the day.
void MakeFile(const std::string& path, std::size_t size, int year = 1990, int month = 3, int day = 12);
// Sets the modification time of the file or folder to noon UTC of the day.
void SetDate(const std::string& path, int year, int month, int day);
// Makes the folder and its parents.
void MakeFolder(const std::string& path);
// Makes a 1.44 MB FAT12 diskette image with the label (none when empty); false when mkfs.fat fails.
bool MakeDiskette(const std::string& path, const std::string& label);
// Runs the program's code in UTC, so that DOS dates are UTC days.
void UseUtc();

}  // namespace reader_test
