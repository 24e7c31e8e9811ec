#pragma once
// A box of diskettes held as a folder of image files: the drive's "diskettes" are the folder's
// FAT and CD images in name order, told by their content. One image is in the drive at a
// time; the read-disks screen puts the next one in when a read of the drive ends, as the user
// would swap diskettes. Once the box is used up the drive is empty.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/memory.hpp"
#include "platform/volume.hpp"

namespace platform {

// True when the file holds a diskette or CD image, damaged or not: a FAT or ISO 9660 volume
// by its first sectors, a Nero image, or a file of a standard diskette size. What a box
// takes; a cue sheet is left out, as the BIN file it names is taken itself.
bool IsDiskImage(const std::string& path);

class BoxVolume : public Volume {
 public:
  // The images of `folder` (a directory), in name order; the first one is in the drive.
  explicit BoxVolume(const std::string& folder);

  std::size_t Count() const { return images_.size(); }
  // 1 for the first image; Count() + 1 once the box is used up.
  std::size_t Position() const { return position_ + 1; }
  // The file name of the image in the drive; empty once the box is used up.
  std::string_view ImageName() const;
  // Takes the image out and puts the next one in (none after the last).
  void Next();

  int Ready() override;
  int ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) override;
  int FindDirectory(const VolumePath& path, VolumePath& names) override;
  int OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) override;
  int FindLabel(std::string& name) override;
  int CreateLabel(std::string_view name) override;
  int RenameLabel(std::string_view name) override;
  int FreeClusters(std::uint64_t& clusters) override;
  int GetGeometry(Geometry& geometry) override;
  int HostPath(const VolumePath& path, bool creating, std::string& hostPath) override;
  void WalkTree(bool walking) override;

 private:
  void Insert();

  SystemString folder_;
  SystemVector<SystemString> images_;
  std::size_t position_ = 0;
  std::unique_ptr<Volume> inserted_;  // none once the box is used up
};

// Maps drive `letter` to a box of the images in `folder`. False with a one-line reason when
// the folder cannot be read.
bool ConfigureBox(char letter, const std::string& folder, std::string& error);

// What the box in a drive (0 is A:) holds: the image in the drive, its place and the count.
struct BoxContents {
  std::string imageName;  // empty once the box is used up
  std::size_t position = 0;
  std::size_t count = 0;
};
// Nothing when the drive holds no box.
std::optional<BoxContents> DriveBox(int drive);
// Puts the next image of the drive's box in; the drive's current directory goes back to the
// root, as with any change of diskette. Nothing happens on a drive without a box.
void NextDiskette(int drive);

}  // namespace platform
