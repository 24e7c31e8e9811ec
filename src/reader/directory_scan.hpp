#pragma once
// Turns the disk in the current drive into catalog nodes: the volume node's identity (label and
// free space), and a depth-first walk that lists every directory below the current one into
// directory nodes directly under the volume node.

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/tree.hpp"
#include "platform/dos.hpp"
#include "platform/files.hpp"

namespace reader {

// The pattern of every listing; "*.*" from start-up on.
inline std::string ScanPattern;
// Normal, read-only, archive, hidden and directory entries: never system files or the label.
inline constexpr std::uint8_t kScanAttributes = platform::kHidden | platform::kDirectory;
// Free memory at or below which a listing stops and the read counts as short of memory.
inline constexpr std::int64_t kScanMemoryReserve = 5000;

enum class Archive { None, Arc, Zip, Lzh };

// Runs a DOS call whose failure is an answer rather than an error (no label, the end of a
// listing, a directory that cannot be entered) and returns its code. The result it leaves
// pending is taken back, unless an earlier one was pending already.
template <typename Call>
int QuietCall(Call call) {
  const bool pendingBefore = platform::PendingIOResult() != 0;
  const int code = call();
  if (!pendingBefore) platform::TakeIOResult();
  return code;
}

// The label search on the current drive: true with the label's eleven name bytes in `name`.
bool FindLabel(std::string& name);

// Free bytes of the current drive.
double ReadFreeSpace();
// Names the fresh volume node after the disk's label (or, in path mode, the typed path) with
// a colon, and gives it the free space as its size (0 in path mode). Line ends and the
// end-of-file mark inside a label become "_".
void ReadVolumeIdentity(catalog::CatalogNode* volume);
// Which member reader applies to the file (none while archive reading is off).
Archive ArchiveKind(std::string_view name);
// Lists the current directory into the directory node's children, in name order. Sets
// CatalogOutOfMemory when free memory ran down to the reserve.
void ScanDirectory(catalog::CatalogNode* directory);
// Creates and lists the directory node of the current directory, whose path below the
// volume's start is `path`, then descends into its subdirectories and reads its archives.
// Returns with the current directory where it was.
void ScanTree(catalog::CatalogNode* volume, const std::string& path);

}  // namespace reader
