#pragma once
// The DOS services that the program calls, over drives A: to Z: that are host directories or
// FAT volumes. The services answer the DOS code of a failure; ChangeDirectory also leaves it
// as the pending I/O result (files.hpp), as file operations do.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/memory.hpp"

namespace platform {

// DOS result codes that the services give.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kImproperNumericFormat = 106;
inline constexpr int kWriteProtected = 150;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kUnknownMedia = 157;
inline constexpr int kSectorNotFound = 158;
inline constexpr int kDeviceWriteFault = 160;

// DOS attribute bits.
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;

// Sets up the drive table: C: is the host root with the start directory current, A: and B:
// the diskette devices when present, then each mapping of --drive in order. False with a
// one-line reason when a mapping cannot be made.
bool ConfigureDrives(const std::vector<std::pair<char, std::string>>& mappings, std::string& error);

int CurrentDrive();  // 0 is A:
// Makes the drive current; a drive that does not exist leaves the current one.
void SelectDrive(int drive);
// The current directory of the current drive, as "C:\PATH" ("C:\" at the root).
std::string CurrentDirectory();
// Changes the current directory (a drive letter and colon also select that drive).
// Answers 0 or the DOS code of the failure, which is also left pending.
int ChangeDirectory(std::string_view path);

// One record of a directory listing, as DOS delivers it in the transfer area.
struct SearchRecord {
  std::uint8_t attributes = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint64_t size = 0;
  std::string name;  // the 8.3 name, with its dot
  // The listing in progress.
  struct Entry {
    std::uint8_t attributes;
    std::uint16_t time, date;
    std::uint64_t size;
    std::string name;
  };
  std::vector<Entry, SystemAllocator<Entry>> entries;  // outside the free-memory figure, as the DTA was
  std::size_t next = 0;
  int endCode = 18;  // what FindNextEntry answers after the last entry: 18, or the damage met
};
// Lists the current directory: entries matching the pattern whose hidden, system and
// directory bits are all in the mask. Answers 0, 2 or 18 when nothing is left, another code
// on a failure.
int FindFirstEntry(std::string_view pattern, std::uint8_t attributeMask, SearchRecord& record);
int FindNextEntry(SearchRecord& record);

// While one lives, the directory scan walks the tree below the current directory of the
// current drive (one inside another is part of the same walk): the drive may list directories
// ahead of the walk on threads of its own. A listing made ahead names the entries the
// directory holds when the walk asks for it, each with its size and date as they were at a
// moment of this walk; nothing made ahead outlives the walk.
class TreeWalk {
 public:
  TreeWalk();
  ~TreeWalk();
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;
};

// The volume label of the current drive: 0 with its 11 name bytes, or the code of the
// failure (18 when the disk has none).
int FindVolumeLabel(std::string& name);
int CreateVolumeLabel(std::string_view name);
int RenameVolumeLabel(std::string_view name);

struct Geometry {
  std::uint64_t sectorsPerCluster = 0;
  std::uint64_t bytesPerSector = 0;
};
Geometry DriveGeometry();
std::uint64_t DriveFreeClusters();

struct DosDate {
  int year = 1980, month = 1, day = 1;
};
DosDate TodayDate();

}  // namespace platform
