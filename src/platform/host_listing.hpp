#pragma once
// One host directory as DOS lists it: its host names with their 8.3 names, and its entries
// with DOS attributes, dates and sizes. It is read on the program's thread or, ahead of a tree
// walk, on a worker thread; everything it holds lives in system memory, outside the
// free-memory figure.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/descriptor.hpp"
#include "platform/memory.hpp"
#include "platform/volume.hpp"

namespace platform {

// The DOS date and time of a local date and time, held to 1980 to 2107.
void LocalTimeToDos(long year, long month, long day, long hour, long minute, long second, std::uint16_t& date,
                    std::uint16_t& time);
// A DOS date and time of a host time stamp, in local time, held to 1980 to 2107.
void HostTimeToDos(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time);

// HostTimeToDos for many time stamps: the local time of a stamp inside a span of time already
// known to keep one UTC offset is worked out without asking the time zone again. A span is
// known only for the zone in force when it was learnt, so one lives no longer than one
// listing or one walk.
class LocalTimes {
 public:
  void ToDos(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time);

 private:
  // True when the stamp has the offset of the span.
  bool KeepsOffset(std::int64_t seconds) const;
  // Seconds from `from` to `to` all keep the offset `offset`; empty while `from` > `to`.
  std::int64_t from_ = 1, to_ = 0;
  long offset_ = 0;
};

// The host names of a directory in byte order and their 8.3 names, found by 8.3 name.
struct NameTable {
  static void* operator new(std::size_t size) { return SystemAllocator<char>().allocate(size); }
  static void operator delete(void* block) { std::free(block); }
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  NameTable() = default;
  // The names point into the table's own text.
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  // Every name, each followed by a NUL, in one block: a table of a large directory is made and
  // freed in a few allocations, not one for each long name.
  SystemVector<char> text;
  SystemVector<std::string_view> hostNames, shortNames;
  // The entries that a listing found to be directories a walk enters (neither links nor
  // system entries), in the order of their 8.3 names, with the identity each had then; none
  // when the table was read without a listing.
  struct Subdirectory {
    std::uint32_t index;
    dev_t device;
    ino_t inode;
  };
  SystemVector<Subdirectory> directories;
  // Made when first asked (FindShortName).
  std::unordered_map<std::string_view, std::size_t, NameHash, std::equal_to<>,
                     SystemAllocator<std::pair<const std::string_view, std::size_t>>>
      byShortName;
};

// The index of the entry whose 8.3 name is `shortName`, or the table's size.
std::size_t FindShortName(NameTable& table, std::string_view shortName);

// Where a directory is opened from: the entry `name` of the directory open as the descriptor
// `at`, or with `at` AT_FDCWD the path `name`. Walking down from descriptors, no path grows
// past the system's limit however deep the tree.
struct HostPlace {
  int at;
  const char* name;
};

// Opens the directory at `place` for reading its entries, with its status in `identity`; none
// when it cannot be opened (errno tells why).
Descriptor OpenHostDirectory(HostPlace place, struct stat& identity);

// Reads the entries of the directory open as `directory` into `block`: the bytes of whole
// records (struct dirent64), 0 at the end, negative on an error.
long ReadDirectoryBlock(int directory, char* block, std::size_t size);

// Calls `visit` with the host name of each entry of the open directory but "." and "..", read
// straight from the system a block at a time.
template <class Visit>
void VisitHostNames(int directory, Visit&& visit) {
  alignas(dirent64) char block[32768];
  for (long got; (got = ReadDirectoryBlock(directory, block, sizeof block)) > 0;)
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(name);
    }
}

// The name table of the directory at `place` as it is now, with the directory's own status
// when its reading began in `identity`; none when it cannot be read (errno tells why).
std::unique_ptr<NameTable> ReadNameTable(HostPlace place, struct stat& identity);

struct HostListing {
  int code = 0;  // 0, 5 when the directory may not be read, 3 when it is gone
  struct stat identity {};  // the directory when its reading began
  timespec begun {};        // the file system's clock then
  std::unique_ptr<NameTable> table;
  SystemVector<VolumeEntry> entries;  // in the order of the table, "." and ".." first in a subdirectory
  // The directory as it was read, kept open so that a walk finds its entries from here
  // without opening it again.
  Descriptor directory;
};

// What a listing says of the directory's parent: nothing (the root of a volume), its status
// asked while reading, or a ".." entry that the caller brings up to date (RenewParentEntry).
enum class ParentEntry { None, Asked, Renewed };

// Reads the directory at `place` (a subdirectory of its volume lists "." and ".." too, as
// `parent` says) and answers the listing's code. Pseudo file systems mounted in it are left out.
int ReadHostListing(HostPlace place, ParentEntry parent, LocalTimes& times, HostListing& listing);

// Brings the ".." entry of a subdirectory's listing up to date with its parent's status: the
// parent may have changed since the listing was made, while its subdirectory did not.
void RenewParentEntry(const struct stat& parent, LocalTimes& times, HostListing& listing);

// True when the directory, whose status is `now`, still names the entries that `listing` read:
// it is the same directory, no entry has come, gone or been renamed, and its permissions are
// as they were since its reading began, with no such change hidden in the tick of the clock
// in which that began.
bool StillCurrent(const HostListing& listing, const struct stat& now);

// The host path of `name` inside the directory `directory`.
std::string JoinedHostPath(std::string_view directory, std::string_view name);
// Makes the host path of a directory that of its entry `name`.
template <class String>
void AppendHostName(String& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

}  // namespace platform
