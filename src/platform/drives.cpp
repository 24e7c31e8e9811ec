#include "platform/drives.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/cd_sectors.hpp"
#include "platform/cd_volume.hpp"
#include "platform/dos.hpp"
#include "platform/dos_names.hpp"
#include "platform/ending_signal.hpp"
#include "platform/fat_volume.hpp"
#include "platform/files.hpp"
#include "platform/host_volume.hpp"

namespace platform {
namespace {

enum class PathKind { Missing, Directory, Image, CdImage, Other };

PathKind KindOf(const std::string& hostPath, struct stat& info) {
  if (::stat(hostPath.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode)) return PathKind::Image;
  return PathKind::Other;
}

// A mapped path whose volume is made for what is there when it is used, so that a stick
// mounted or a diskette image written after start-up is found.
class MappedVolume : public Volume {
 public:
  explicit MappedVolume(std::string hostPath) : hostPath_(std::move(hostPath)) {}

  int Ready() override {
    Volume* volume = Current();
    return volume ? volume->Ready() : kDriveNotReady;
  }
  int ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) override {
    entries.clear();
    Volume* volume = Current();
    return volume ? volume->ListDirectory(path, entries) : kDriveNotReady;
  }
  int FindDirectory(const VolumePath& path, VolumePath& names) override {
    Volume* volume = Current();
    return volume ? volume->FindDirectory(path, names) : kDriveNotReady;
  }
  bool FoundHostNames(VolumePath& names) const override { return volume_ && volume_->FoundHostNames(names); }
  int OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) override {
    Volume* volume = Current();
    return volume ? volume->OpenFile(path, file) : kDriveNotReady;
  }
  int FindLabel(std::string& name) override {
    Volume* volume = Current();
    return volume ? volume->FindLabel(name) : kDriveNotReady;
  }
  int CreateLabel(std::string_view name) override {
    Volume* volume = Current();
    return volume ? volume->CreateLabel(name) : kDriveNotReady;
  }
  int RenameLabel(std::string_view name) override {
    Volume* volume = Current();
    return volume ? volume->RenameLabel(name) : kDriveNotReady;
  }
  int FreeClusters(std::uint64_t& clusters) override {
    Volume* volume = Current();
    return volume ? volume->FreeClusters(clusters) : kDriveNotReady;
  }
  int GetGeometry(Geometry& geometry) override {
    Volume* volume = Current();
    return volume ? volume->GetGeometry(geometry) : kDriveNotReady;
  }
  int HostPath(const VolumePath& path, bool creating, std::string& hostPath) override {
    Volume* volume = Current();
    return volume ? volume->HostPath(path, creating, hostPath) : kDriveNotReady;
  }
  void WalkTree(bool walking) override {
    if (Volume* volume = Current()) volume->WalkTree(walking);
    walking_ = walking;
  }

 private:
  Volume* Current() {
    // What lies at the path is not swapped in the middle of a walk.
    if (walking_ && volume_) return volume_.get();
    struct stat info {};
    PathKind kind = KindOf(hostPath_, info);
    if (kind == PathKind::Image) {
      // An image is told by its content anew only when the file is another one or changed.
      const std::uint64_t identity[4] = {info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size),
                                         static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                                             static_cast<std::uint64_t>(info.st_mtim.tv_nsec)};
      if (!std::equal(identity, identity + 4, imageIdentity_)) {
        std::copy(identity, identity + 4, imageIdentity_);
        cdImage_ = IsCdImage(hostPath_);
      }
      if (cdImage_) kind = PathKind::CdImage;
    }
    if (kind != kind_ || !volume_) {
      kind_ = kind;
      volume_.reset();
      if (kind == PathKind::Directory) volume_ = std::make_unique<HostVolume>(hostPath_);
      else if (kind == PathKind::Image) volume_ = std::make_unique<FatVolume>(hostPath_);
      else if (kind == PathKind::CdImage) volume_ = std::make_unique<CdVolume>(hostPath_);
    }
    return volume_.get();
  }

  std::string hostPath_;
  PathKind kind_ = PathKind::Missing;
  std::uint64_t imageIdentity_[4] = {};
  bool cdImage_ = false;
  std::unique_ptr<Volume> volume_;
  bool walking_ = false;
};

// The names of a DOS path, split at "\" and "/".
VolumePath SplitPath(std::string_view path) {
  VolumePath names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

void EnsureDrives() {
  if (DrivesConfigured) return;
  std::string ignored;
  ConfigureDrives({}, ignored);
}

// Splits off a drive letter and colon: the drive meant, or -1 with 15 for an unmapped one.
int DriveOf(std::string_view& path, int& code) {
  EnsureDrives();
  code = 0;
  if (path.size() < 2 || path[1] != ':') return CurrentDriveIndex;
  const char letter = UpperCaseName(path.substr(0, 1))[0];
  path.remove_prefix(2);
  const int drive = letter - 'A';
  if (drive < 0 || drive >= 26 || !Drives[static_cast<std::size_t>(drive)].volume) {
    code = kInvalidDrive;
    return -1;
  }
  return drive;
}

// The path of names from the root that `path` means on the drive: from the root when it
// begins with a separator, else from the drive's current directory; "." and ".." resolved,
// trailing blanks of each name dropped.
int AbsolutePath(const Drive& drive, std::string_view path, VolumePath& names) {
  // Of the current directory only the names that no ".." takes back are copied: the walk of a
  // tree climbs with ".." after every directory.
  std::size_t kept = path.empty() || (path.front() != '\\' && path.front() != '/') ? drive.current.size() : 0;
  VolumePath added;
  // The names are taken from the path as they stand: a walk changes directory twice for each
  // directory it reads.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
    std::string_view name = path.substr(start, end - start);
    start = end + 1;
    // DOS names end at their first trailing blank, as the blank-padded 8.3 form does.
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!added.empty()) added.pop_back();
      else if (kept > 0) --kept;
      else return kPathNotFound;
      continue;
    }
    added.emplace_back(name);
  }
  names.assign(drive.current.begin(), drive.current.begin() + static_cast<std::ptrdiff_t>(kept));
  names.insert(names.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return 0;
}

std::string ProcessDirectory() {
  char here[4096];
  return ::getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string();
}

// Makes the directory of `names` the drive's current one: 0 or the code of the failure.
int Settle(Drive& drive, const VolumePath& names) {
  VolumePath shown;
  const int code = drive.volume->FindDirectory(names, shown);
  if (code != 0) return code;
  // A host directory is current by its host names, which stay valid while 8.3 names shift.
  if (!drive.volume->FoundHostNames(drive.current)) drive.current = shown;
  drive.shown = std::move(shown);
  return 0;
}

// The drive with its current directory brought up to date with the process's.
Drive& DriveAt(int index) {
  Drive& drive = Drives[static_cast<std::size_t>(index)];
  if (!drive.followsProcess) return drive;
  std::string here = ProcessDirectory();
  if (here.empty() || here == drive.processDirectory) return drive;
  if (Settle(drive, SplitPath(here)) != 0) Settle(drive, {});
  drive.processDirectory = std::move(here);
  return drive;
}

void TellProcess(Drive& drive) {
  std::string hostPath;
  if (!drive.followsProcess || drive.volume->HostPath(drive.current, false, hostPath) != 0) return;
  if (::chdir(hostPath.c_str()) == 0) drive.processDirectory = ProcessDirectory();
}

}  // namespace

std::unique_ptr<Volume> MapPath(const std::string& hostPath) { return std::make_unique<MappedVolume>(hostPath); }

bool ConfigureDrives(const std::vector<std::pair<char, std::string>>& mappings, std::string& error) {
  // Set up at start, before any thread of the program's own.
  MakeWalkDescriptorRoom();
  for (Drive& drive : Drives) drive = Drive{};
  DrivesConfigured = true;
  CurrentDriveIndex = 2;
  const std::string here = ProcessDirectory();
  Drives[2].volume = std::make_unique<HostVolume>("/");
  Drives[2].followsProcess = true;
  for (int floppy = 0; floppy < 2; ++floppy) {
    const std::string device = floppy == 0 ? "/dev/fd0" : "/dev/fd1";
    struct stat info {};
    if (KindOf(device, info) != PathKind::Missing) Drives[static_cast<std::size_t>(floppy)].volume = MapPath(device);
  }
  for (const auto& [letter, path] : mappings) {
    const char upper = UpperCaseName(std::string_view(&letter, 1))[0];
    if (upper < 'A' || upper > 'Z') {
      error = std::string("--drive ") + letter + ": a drive is a letter from A to Z";
      return false;
    }
    if (path.empty()) {
      error = std::string("--drive ") + upper + ": no path given";
      return false;
    }
    struct stat info {};
    if (KindOf(path, info) == PathKind::Other) {
      error = std::string("--drive ") + upper + "=" + path + ": not a directory, an image or a device";
      return false;
    }
    std::string absolute = path;
    if (absolute.front() != '/' && !here.empty()) absolute = here + "/" + path;
    Drives[static_cast<std::size_t>(upper - 'A')] = Drive{MapPath(absolute), {}, {}, false, {}, {}};
  }
  return true;
}

int ResolveName(std::string_view dosName, Volume*& volume, VolumePath& path) {
  int code = 0;
  const int drive = DriveOf(dosName, code);
  if (drive < 0) return code;
  Drive& entry = DriveAt(drive);
  if ((code = AbsolutePath(entry, dosName, path)) != 0) return code;
  volume = entry.volume.get();
  return volume->Ready();
}

std::string HostPathOf(std::string_view dosName) {
  Volume* volume = nullptr;
  VolumePath path;
  std::string hostPath;
  if (ResolveName(dosName, volume, path) == 0 && volume->HostPath(path, true, hostPath) == 0) return hostPath;
  return std::string(dosName);
}

int CurrentDrive() {
  EnsureDrives();
  return CurrentDriveIndex;
}

void SelectDrive(int drive) {
  EnsureDrives();
  if (drive < 0 || drive >= 26 || !Drives[static_cast<std::size_t>(drive)].volume) return;
  CurrentDriveIndex = drive;
}

namespace {

void RememberReported(Drive& drive) {
  constexpr std::size_t kRemembered = 16;
  auto& reported = drive.reported;
  std::erase_if(reported, [&](const auto& pair) { return pair.first == drive.shown; });
  if (reported.size() == kRemembered) reported.erase(reported.begin());
  reported.emplace_back(drive.shown, drive.current);
}

// The names that find a directory CurrentDirectory reported under these 8.3 names, or the
// names themselves.
const VolumePath& FoundAgain(const Drive& drive, const VolumePath& names) {
  for (const auto& [shown, current] : drive.reported)
    if (shown.size() == names.size() &&
        std::equal(shown.begin(), shown.end(), names.begin(), [](const std::string& a, const std::string& b) {
          return UpperCaseName(a) == UpperCaseName(b);
        }))
      return current;
  return names;
}

}  // namespace

std::string CurrentDirectory() {
  EnsureDrives();
  std::string text = std::string(1, static_cast<char>('A' + CurrentDriveIndex)) + ":\\";
  Drive& drive = DriveAt(CurrentDriveIndex);
  const VolumePath& names = drive.shown;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? "\\" : "") + names[i];
  RememberReported(drive);
  return text;
}

int ChangeDirectory(std::string_view path) {
  int code = 0;
  const int drive = DriveOf(path, code);
  if (drive >= 0) {
    Drive& entry = DriveAt(drive);
    VolumePath names;
    code = AbsolutePath(entry, path, names);
    if (code == 0) code = entry.volume->Ready();
    if (code == 0) code = Settle(entry, FoundAgain(entry, names));
    if (code == 0) {
      CurrentDriveIndex = drive;
      TellProcess(entry);
    }
  }
  if (code != 0) SetIOResult(code);
  return code;
}

int FindFirstEntry(std::string_view pattern, std::uint8_t attributeMask, SearchRecord& record) {
  // Each directory of a disk or tree read is a step of long work.
  PollEndingSignal();
  EnsureDrives();
  record.entries.clear();
  record.next = 0;
  record.endCode = kNoMoreFiles;
  Drive& drive = DriveAt(CurrentDriveIndex);
  std::vector<VolumeEntry> listed;
  const int code = drive.volume->ListDirectory(drive.current, listed);
  if (code != 0 && listed.empty()) return code;
  // DOS lists an entry when each of its hidden, system and directory bits is in the mask.
  const std::uint8_t kept = kHidden | kSystem | kDirectory;
  // "*.*", the pattern of every listing of the walk, is matched once for all the entries.
  const bool everyName = MatchesEveryName(pattern);
  for (VolumeEntry& entry : listed)
    if ((entry.attributes & kept & ~attributeMask) == 0 && (everyName || MatchesPattern(entry.name, pattern)))
      record.entries.push_back({entry.attributes, entry.time, entry.date, entry.size, std::move(entry.name)});
  if (record.entries.empty())
    return code != 0 ? code : pattern.find_first_of("*?") == std::string_view::npos ? kFileNotFound : kNoMoreFiles;
  // The entries before damage are delivered, then the damage ends the listing.
  if (code != 0) record.endCode = code;
  return FindNextEntry(record);
}

int FindNextEntry(SearchRecord& record) {
  if (record.next >= record.entries.size()) return record.endCode;
  SearchRecord::Entry& entry = record.entries[record.next++];
  record.attributes = entry.attributes;
  record.time = entry.time;
  record.date = entry.date;
  record.size = entry.size;
  record.name = entry.name;
  return 0;
}

namespace {

int walkDepth = 0;  // TreeWalks alive; the outermost one is the walk
int walkDrive = 0;

}  // namespace

TreeWalk::TreeWalk() {
  EnsureDrives();
  if (walkDepth++ > 0) return;
  walkDrive = CurrentDriveIndex;
  if (Volume* volume = Drives[static_cast<std::size_t>(walkDrive)].volume.get()) volume->WalkTree(true);
}

TreeWalk::~TreeWalk() {
  if (--walkDepth > 0) return;
  if (Volume* volume = Drives[static_cast<std::size_t>(walkDrive)].volume.get()) volume->WalkTree(false);
}

int FindVolumeLabel(std::string& name) {
  EnsureDrives();
  return Drives[static_cast<std::size_t>(CurrentDriveIndex)].volume->FindLabel(name);
}

int CreateVolumeLabel(std::string_view name) {
  EnsureDrives();
  return Drives[static_cast<std::size_t>(CurrentDriveIndex)].volume->CreateLabel(name);
}

int RenameVolumeLabel(std::string_view name) {
  EnsureDrives();
  return Drives[static_cast<std::size_t>(CurrentDriveIndex)].volume->RenameLabel(name);
}

Geometry DriveGeometry() {
  EnsureDrives();
  Geometry geometry;
  if (Drives[static_cast<std::size_t>(CurrentDriveIndex)].volume->GetGeometry(geometry) != 0) return Geometry{};
  return geometry;
}

std::uint64_t DriveFreeClusters() {
  EnsureDrives();
  std::uint64_t clusters = 0;
  if (Drives[static_cast<std::size_t>(CurrentDriveIndex)].volume->FreeClusters(clusters) != 0) return 0;
  return clusters;
}

DosDate TodayDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  if (::localtime_r(&now, &local) == nullptr) return DosDate{};
  return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace platform
