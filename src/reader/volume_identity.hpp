#pragma once
// One volume read from a disk or a path: reading it, naming an unlabelled disk (typed or as a
// generated serial label, optionally written onto the disk), carrying the comments of an
// already catalogued volume of the same name over, and turning its relative directory paths
// into catalog paths.

#include <string>
#include <string_view>

#include "catalog/tree.hpp"

namespace reader {

// The longest volume label; the catalog name adds a colon.
inline constexpr std::size_t kVolumeLabelLength = 11;

// Makes the source current (a drive letter, or in path mode the typed path) and fills the
// volume node with its identity and tree. False after a reported failure: the directory could
// not be changed to, or memory ran short.
bool ReadVolume(catalog::CatalogNode* volume, const std::string& source);
// The label dialog. May rename the volume node and write the label onto the disk in the
// current drive; false when the user left it with Esc (the node is then unchanged).
bool LabelDialog(catalog::CatalogNode* volume);
// Creates or replaces the label of the disk in the current drive with the text up to its
// first colon. A label the disk refuses is reported.
void WriteVolumeLabel(std::string_view text);
// Moves the comments of the catalogued volume of the same name to the new volume node (not
// yet in the catalog, its paths still relative), then frees the old volume. Directories pair
// up by path and their entries by name, the k-th new one of a path or name with the k-th old
// one in chain order. A fresh damage note stays where the old entry had no comment, and an old
// damage note goes where the new read gave none.
void UpdateVolume(catalog::CatalogNode* volume);
// Puts the volume's name in front of the path of each of its directory nodes.
void PrefixVolumePaths(catalog::CatalogNode* volume);

}  // namespace reader
