#pragma once
// Deterministic generators of benchmark data: directory trees, catalog files of any size with
// a matching export for the peer that imports one, the name lists the text tools sort, ZIP and
// LZH archives and FAT32 images. Every benchmark makes its data here.

#include <cstdint>
#include <string>

namespace bench {

// A tree of `files` files (sizes set with truncate, sparse) spread evenly over exactly
// `directories` directories counting the root: top folders of up to 49 subfolders each; 8.3
// names, fixed dates. One directory puts every file in the root.
void MakeTree(const std::string& root, long files, long directories);

// A ZIP of `members` stored members of a few bytes each, in 97 folders; more than 65,535
// members get the Zip64 end records.
void WriteZip(const std::string& path, long members);

// An LZH of `members` level-2 headers, the name in an extended header, 200 stored bytes each.
void WriteLzh(const std::string& path, long members);

// A FAT32 image labelled `label` of `directories` folders of `filesPerDirectory` small files,
// made with mkfs.fat and mcopy; false (with a message) when they fail.
bool MakeFatImage(const std::string& image, long directories, long filesPerDirectory, const std::string& label);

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
