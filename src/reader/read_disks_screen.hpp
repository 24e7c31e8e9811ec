#pragma once
// The read-disks screen of the Update command: one diskette after another is read into the
// catalog as a volume; it also relabels the disk in the source drive, and in path mode reads
// any directory as a volume of its own.

#include <optional>
#include <string>

namespace reader {

// Shown as "Last Vol. Read"; kept between visits to the screen.
inline std::string LastVolumeRead;
// True only while a path-mode read is under way.
inline bool PathMode = false;
// The path typed for the path-mode read under way.
inline std::string VolumePath;
// While the screen runs, the directory that was current when it opened, empty otherwise:
// reading makes the source's directories current, and the shutdown path of a signal goes back
// here, so that it writes beside the catalog and not into the disk being read.
inline std::string ReadStartDirectory;
// The longest path read as a volume: its colon always fits into the 12 of a volume name.
inline constexpr int kVolumePathLength = 11;

// Start-up values of the reader: every file scanned, no volume read, no path mode.
void ResetReaderState();

// Runs the screen until Esc; restores the drive and directory that were current when it opened.
void ReadDisksScreen();
// Reads one volume from the source (a drive letter, or "*" for a path to be typed), settles a
// clash with a catalogued volume of the same name, and puts the volume into the catalog or
// discards it. Returns the text for "Last Vol. Read" ("<no label>" or the volume name), or
// nothing when the read failed before the volume was identified.
std::optional<std::string> ReadDisk(std::string source);

}  // namespace reader
