#pragma once
// The catalog file: the tree below the root as text, one line per node and one per comment,
// depth first, its structure carried by three flag letters per record.

#include <string>
#include <string_view>

#include "catalog/tree.hpp"
#include "platform/files.hpp"

namespace catalog {

// True after a failed create, read or write of the catalog file.
inline bool CatalogIOError = false;
// The catalog file as it was read, started as a new file or last written: a save asks before
// it replaces a file that another writer has changed since.
inline platform::FileStamp CatalogFileStamp;

// Free memory at or below which the reader stops adding nodes.
inline constexpr std::int64_t kReadMemoryReserve = 322;

// A text read from a disk (a label, an archive member's name) as it may stand in the file:
// line ends and the end-of-file mark, which would break the line-based file, become "_";
// every other byte stays.
inline std::string LineSafeText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe)
    if (c == '\r' || c == '\n' || c == '\x1A') c = '_';
  return safe;
}

// Start-up values: no catalog, no failed catalog I/O, no catalog file read.
void ResetCatalogState();

// What the reader and the writer tell their caller as they go. The dialogs show the free
// memory, a failed read or write, and the short-memory message; by default nothing is shown
// and a failure's result stays pending for the caller.
struct FileReport {
  // The free memory as it stood after the node last read: every few hundred nodes, and before
  // anything else is reported and at the end, so that every screen that is shown has the
  // figure after the last node.
  void (*showMemory)(std::int64_t freeBytes) = [](std::int64_t) {};
  // After each written line, and each read line that left a result pending: whether its
  // result failed. It may show and take it.
  bool (*failed)() = [] { return platform::PendingIOCode != 0; };
  // Once, when memory ran short before the whole catalog was read.
  void (*outOfMemory)() = [] {};
};

// Writes the records of the node's children, with every chain below them, to the open file.
// After a failed line nothing more is written and CatalogIOError is set.
void WriteCatalogChain(const CatalogNode* node, platform::TextFile& file, const FileReport& report = {});
// Reads one chain of records, with everything below it, from the open file and attaches it
// to the parent in file order. Stops on a failed read (CatalogIOError), on short memory
// (CatalogOutOfMemory) and where the file ends.
void ReadCatalogChain(CatalogNode* parent, platform::TextFile& file, const FileReport& report = {});

}  // namespace catalog
