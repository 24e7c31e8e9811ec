#pragma once
// Deterministic generators of benchmark data: directory trees, catalog files of any size with
// a matching export for the peer that imports one, and the name lists the text tools sort.

#include <cstdint>
#include <string>

namespace bench {

// A tree of `files` empty-sized files (sizes are set with truncate, sparse) spread evenly over
// `directories` directories in two levels; 8.3 names, fixed dates.
void MakeTree(const std::string& root, long files, long directories);

// The shape of a generated catalog: volumes, directories per volume, entries per directory.
struct CatalogShape {
  long volumes = 250;
  long directories = 8;
  long entries = 500;
  long commentEvery = 10;  // one node in this many carries a comment; 0 for none
  long Entries() const { return volumes * directories * entries; }
  long Nodes() const { return volumes * (1 + directories * (1 + entries)); }
};

// Writes the catalog file, and beside it the same tree as an import file for the disk-usage
// peer (`.json`), the entry names one a line (`.names`) and the path keys one a line (`.paths`).
void WriteCatalog(const std::string& path, const CatalogShape& shape);

}  // namespace bench
