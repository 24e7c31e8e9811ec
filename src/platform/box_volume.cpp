/*
 * Presents a folder of disk images as one drive holding one image at a time. The constructor
 * gathers and sorts the image names, and Insert mounts the one at the current position through
 * MapPath; volume calls are then forwarded to that mounted volume, or answer kDriveNotReady when
 * there is none. ConfigureBox puts such a volume into the shared Drives table, where DriveBox and
 * NextDiskette find it again by its dynamic type.
 */
#include "platform/box_volume.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/cd_sectors.hpp"
#include "platform/dos.hpp"
#include "platform/drives.hpp"
#include "platform/fat_volume.hpp"

namespace platform {
namespace {

// 160K to 2.88M: a diskette image whose boot sector is wiped is still a diskette, which the
// drive then finds of unknown media type.
constexpr std::array<std::uint64_t, 9> kDisketteSizes = {163840, 184320, 327680, 368640, 737280,
                                                         1228800, 1474560, 1720320, 2949120};

// Sets `size` only on success. Because stat follows symbolic links, a link to a regular file
// passes too.
bool IsRegularFile(const std::string& path, std::uint64_t& size) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

}  // namespace

// Tests run from cheapest to dearest: a file of exactly 1474560 bytes is accepted by size alone,
// its content unread, and only what is neither a listed size nor a CD image is opened as a FAT
// volume.
bool IsDiskImage(const std::string& path) {
  std::uint64_t size = 0;
  if (!IsRegularFile(path, size)) return false;
  if (std::find(kDisketteSizes.begin(), kDisketteSizes.end(), size) != kDisketteSizes.end()) return true;
  // A cue sheet's disc is its BIN file, which the box takes by its own content.
  const CdImageKind cd = KindOfCdImage(path);
  if (cd == CdImageKind::CueSheet) return false;
  if (cd != CdImageKind::None) return true;
  const int fat = FatVolume(path).Ready();
  return fat != kUnknownMedia && fat != kDriveNotReady;
}

// A folder that cannot be opened gives a box with no images, so the drive is not ready.
BoxVolume::BoxVolume(const std::string& folder) : folder_(folder) {
  if (DIR* directory = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (IsDiskImage(folder + "/" + std::string(name))) images_.emplace_back(name);
    }
    closedir(directory);
  }
  // readdir promises no order, so sorting fixes the sequence of images. It is byte-wise: DISK10
  // comes before DISK2.
  std::sort(images_.begin(), images_.end());
  Insert();
}

std::string_view BoxVolume::ImageName() const { return inserted_ ? std::string_view(images_[position_]) : std::string_view(); }

// The position stops one past the last image, which stands for an empty drive. With two images,
// position 1 moves to 2 and further calls leave it there.
void BoxVolume::Next() {
  if (position_ < images_.size()) ++position_;
  Insert();
}

// The old volume is released before the next is mapped, so past the end nothing stays inserted.
void BoxVolume::Insert() {
  inserted_.reset();
  if (position_ < images_.size()) inserted_ = MapPath(std::string(folder_) + "/" + std::string(images_[position_]));
}

int BoxVolume::Ready() { return inserted_ ? inserted_->Ready() : kDriveNotReady; }

int BoxVolume::ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) {
  // Cleared here so that an empty drive leaves no entries from an earlier listing.
  entries.clear();
  return inserted_ ? inserted_->ListDirectory(path, entries) : kDriveNotReady;
}

int BoxVolume::FindDirectory(const VolumePath& path, VolumePath& names) {
  return inserted_ ? inserted_->FindDirectory(path, names) : kDriveNotReady;
}

int BoxVolume::OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) {
  return inserted_ ? inserted_->OpenFile(path, file) : kDriveNotReady;
}

int BoxVolume::FindLabel(std::string& name) { return inserted_ ? inserted_->FindLabel(name) : kDriveNotReady; }

int BoxVolume::CreateLabel(std::string_view name) { return inserted_ ? inserted_->CreateLabel(name) : kDriveNotReady; }

int BoxVolume::RenameLabel(std::string_view name) { return inserted_ ? inserted_->RenameLabel(name) : kDriveNotReady; }

int BoxVolume::FreeClusters(std::uint64_t& clusters) {
  return inserted_ ? inserted_->FreeClusters(clusters) : kDriveNotReady;
}

int BoxVolume::GetGeometry(Geometry& geometry) { return inserted_ ? inserted_->GetGeometry(geometry) : kDriveNotReady; }

// The images are diskettes, whatever lies beside them in the folder: nothing is written.
int BoxVolume::HostPath(const VolumePath&, bool, std::string&) { return inserted_ ? kWriteProtected : kDriveNotReady; }

void BoxVolume::WalkTree(bool walking) {
  if (inserted_) inserted_->WalkTree(walking);
}

// On failure `error` holds the message and the drive table is untouched. Lower-case letters are
// folded, so 'b' fills slot 1.
bool ConfigureBox(char letter, const std::string& folder, std::string& error) {
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  const std::string option = std::string("--box ") + upper + "=" + folder;
  if (upper < 'A' || upper > 'Z') {
    error = std::string("--box ") + letter + ": a drive is a letter from A to Z";
    return false;
  }
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    error = option + ": not a folder";
    return false;
  }
  if (DIR* directory = opendir(folder.c_str())) {
    closedir(directory);
  } else {
    error = option + ": the folder cannot be read";
    return false;
  }
  // Made absolute so that a later change of working directory does not lose the images; `folder`
  // cannot be empty here, since stat would have failed.
  std::string absolute = folder;
  if (absolute.front() != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) absolute = std::string(here) + "/" + folder;
  }
  // The table must be configured before the box takes its slot, replacing whatever volume was
  // there.
  if (!DrivesConfigured) ConfigureDrives({}, error);
  Drives[static_cast<std::size_t>(upper - 'A')] = Drive{std::make_unique<BoxVolume>(absolute), {}, {}, false, {}, {}};
  return true;
}

// None for a number outside 0 to 25 or a drive that is not a box; an empty box still gives
// contents, with an empty name.
std::optional<BoxContents> DriveBox(int drive) {
  if (drive < 0 || drive >= 26) return std::nullopt;
  const auto* box = dynamic_cast<const BoxVolume*>(Drives[static_cast<std::size_t>(drive)].volume.get());
  if (box == nullptr) return std::nullopt;
  return BoxContents{std::string(box->ImageName()), box->Position(), box->Count()};
}

void NextDiskette(int drive) {
  if (drive < 0 || drive >= 26) return;
  Drive& entry = Drives[static_cast<std::size_t>(drive)];
  auto* box = dynamic_cast<BoxVolume*>(entry.volume.get());
  if (box == nullptr) return;
  box->Next();
  // Cleared even when no image follows, so nothing kept for the previous diskette carries over.
  entry.current.clear();
  entry.shown.clear();
  entry.reported.clear();
}

}  // namespace platform
