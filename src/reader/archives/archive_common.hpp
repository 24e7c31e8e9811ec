#pragma once
// What the ARC, ZIP and LZH member readers share: the archive file with its buffered reads,
// the archive directory node, the member nodes, the messages and the memory rules.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tree.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"

namespace reader {

inline constexpr std::string_view kLowMemoryText = "TOO LITTLE MEMORY FOR THIS OPERATION";
inline constexpr std::string_view kAbortedText = " Previous operation was aborted ";
inline constexpr std::string_view kCorruptedArchive = "*** CORRUPTED ARCHIVE ***";
inline constexpr std::string_view kCorruptedLzh = "*** THIS LZH FILE MAY BE CORRUPTED ***";

// True when the comment is exactly one of the readers' damage notes.
inline bool IsDamageNote(std::string_view comment) { return comment == kCorruptedArchive || comment == kCorruptedLzh; }

// Free memory at or below which the ARC and LZH readers skip an archive before its first member.
inline constexpr std::int64_t kArchiveSkipMemory = 5000;
// Free memory below which a walk stops with the low-memory message.
inline constexpr std::int64_t kMemberMemory = 82;

// The readers' message on rows 23 and 24; waits until a key is waiting, without taking it.
void ShowAbortMessage(std::string_view text);

// An archive opened by its entry's name in the current directory, read through a window of
// buffered bytes. A seek or read failure is taken from the pending I/O result and remembered,
// so that the reader can note the damage and the scan goes on undisturbed. Reads of up to
// 65,557 bytes (the ZIP tail) go to one buffer that the readers share, as one archive is open at
// a time, outside the free-memory figure like the system's file buffers; larger reads and
// loaded blocks (a ZIP's central directory) take memory.
class ArchiveFile {
 public:
  // Opens the file; when that fails, shows "ERROR - contents of" NAME " not cataloged".
  explicit ArchiveFile(const catalog::CatalogNode& entry);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  bool IsOpen() const { return open_; }
  std::uint64_t Size() const { return size_; }
  bool Failed() const { return failed_; }
  // Up to `count` bytes from `position` on: fewer at the end of the file, none after a failure.
  // The bytes stay valid until the next Fetch or Load.
  platform::ByteSpan Fetch(std::uint64_t position, std::size_t count);
  // Like Fetch, but always into a block of memory taken for it, which free memory counts.
  platform::ByteSpan Load(std::uint64_t position, std::size_t count);

 private:
  // Reads `count` bytes from the position into the window, in the shared buffer when they fit
  // and `shared` is set; false when the read failed.
  bool ReadWindow(std::uint64_t position, std::size_t count, bool shared);

  platform::ByteFile file_;
  bool open_ = false;
  bool failed_ = false;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> block_;  // the bytes of a read too large for the shared buffer
  const std::uint8_t* window_ = nullptr;
  std::size_t windowSize_ = 0;
  std::uint64_t windowStart_ = 0;
};

// Creates the archive directory node (comment: the path, "\" and the archive's name), shows
// its path on the read-disks screen and inserts it into the volume.
catalog::CatalogNode* AddArchiveDirectory(catalog::CatalogNode* volume, std::string_view path,
                                          const catalog::CatalogNode& entry);

// Gives the archive's entry node the reader's damage note.
void NoteDamage(catalog::CatalogNode* entry, std::string_view note);

// True, after showing the low-memory message, when too little memory is left for one more member.
bool MemberMemoryShort();

// The member nodes of one archive, linked into the archive directory node in name order
// (as one InsertChildSorted each would) when the list goes out of scope.
class MemberList {
 public:
  explicit MemberList(catalog::CatalogNode* directory) : directory_(directory) {}
  ~MemberList();
  MemberList(const MemberList&) = delete;
  MemberList& operator=(const MemberList&) = delete;

  // Catalogues a member when the member test accepts its name, and refreshes the memory line.
  void Add(std::string_view name, std::uint8_t attributes, double size, std::uint16_t date);

 private:
  catalog::CatalogNode* directory_;
  catalog::NodeBatch members_;
};

// A stored name as a node name: line ends and the end-of-file mark, which would break the
// line-oriented catalog file, become "_".
std::string MemberNameText(std::string_view stored);

}  // namespace reader
