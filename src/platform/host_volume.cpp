#include "platform/host_volume.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/cp437.hpp"
#include "platform/dos_names.hpp"
#include "platform/files.hpp"

namespace platform {
namespace {

class HostFile : public VolumeFile {
 public:
  HostFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
  ~HostFile() override { ::close(descriptor_); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  std::uint64_t Size() const override { return size_; }

  int ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    while (got < count) {
      const ssize_t n = ::pread(descriptor_, static_cast<char*>(buffer) + got, count - got,
                                static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosCodeOfErrno(errno, false);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return 0;
  }

 private:
  int descriptor_;
  std::uint64_t size_;
};

std::string Joined(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool SameDirectory(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// File systems of the kernel's own (proc, sysfs and the like) hold no files to catalogue.
bool IsPseudoFileSystem(const std::string& hostPath) {
  struct statfs info {};
  if (::statfs(hostPath.c_str(), &info) != 0) return false;
  constexpr unsigned long kMagics[] = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x1cd1,      // devpts
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x6165676c,  // pstore
      0xcafe4a11,  // bpf
      0x62656570,  // configfs
      0x65735543,  // fusectl
      0x19800202,  // mqueue
      0x42494e4d,  // binfmt_misc
      0xf97cff8c,  // selinuxfs
      0xde5e81e4,  // efivarfs
      0x6e736673,  // nsfs
      0x0187,      // autofs
      0x67596969,  // rpc_pipefs
      0x958458f6,  // hugetlbfs
  };
  const auto magic = static_cast<unsigned long>(info.f_type) & 0xffffffffUL;
  return std::find(std::begin(kMagics), std::end(kMagics), magic) != std::end(kMagics);
}

std::uint8_t AttributesOf(const struct stat& info, bool link, std::string_view hostName) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes = link ? kDirectory | kSystem : kDirectory;
  else if (S_ISREG(info.st_mode)) attributes = kArchive;
  else attributes = kSystem;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  if (!hostName.empty() && hostName.front() == '.') attributes |= kHidden;
  return attributes;
}

VolumeEntry EntryOf(std::string name, const struct stat& info, std::uint8_t attributes) {
  VolumeEntry entry;
  entry.name = std::move(name);
  entry.attributes = attributes;
  HostTimeToDos(info.st_mtim.tv_sec, entry.date, entry.time);
  entry.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  return entry;
}

}  // namespace

int OpenHostFile(const std::string& hostPath, std::unique_ptr<VolumeFile>& file) {
  const int descriptor = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return DosCodeOfErrno(errno, false);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return kAccessDenied;
  }
  file = std::make_unique<HostFile>(descriptor, static_cast<std::uint64_t>(info.st_size));
  return 0;
}

void HostTimeToDos(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) {
  const auto stamp = static_cast<std::time_t>(seconds);
  std::tm local {};
  if (::localtime_r(&stamp, &local) == nullptr || local.tm_year < 80) {
    date = (1 << 5) | 1;  // 1 January 1980
    time = 0;
    return;
  }
  if (local.tm_year > 207) {
    date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

HostVolume::HostVolume(std::string root) : root_(root) {}

int HostVolume::Ready() {
  struct stat info {};
  return ::stat(root_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : kDriveNotReady;
}

const HostVolume::NameTable* HostVolume::TableOf(Step* step, bool afresh) {
  const SystemString& directory = step ? step->hostPath : root_;
  struct stat& identity = step ? step->identity : rootIdentity_;
  std::unique_ptr<NameTable>& table = step ? step->table : rootTable_;
  struct stat now {};
  if (::stat(directory.c_str(), &now) != 0) return nullptr;
  if (table && !afresh && SameDirectory(identity, now)) return table.get();
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return nullptr;
  auto fresh = std::make_unique<NameTable>();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") fresh->hostNames.emplace_back(name);
  }
  ::closedir(listing);
  std::sort(fresh->hostNames.begin(), fresh->hostNames.end());
  const std::vector<std::string> shortNames = ShortNames({fresh->hostNames.begin(), fresh->hostNames.end()});
  fresh->shortNames.assign(shortNames.begin(), shortNames.end());
  fresh->byShortName.reserve(shortNames.size());
  for (std::size_t i = 0; i < shortNames.size(); ++i) fresh->byShortName.emplace(fresh->shortNames[i], i);
  identity = now;
  table = std::move(fresh);
  return table.get();
}

bool HostVolume::FindInTable(const NameTable& table, std::string_view name, std::string& hostName,
                             std::string& shortName) {
  const std::string upper = UpperCaseName(name);
  std::size_t index = table.hostNames.size();
  // The 8.3 name first, then the host name in any case.
  if (const auto hit = table.byShortName.find(SystemString(upper)); hit != table.byShortName.end()) index = hit->second;
  for (std::size_t k = 0; index == table.hostNames.size() && k < table.hostNames.size(); ++k)
    if (UpperCaseName(HostNameToCp437(table.hostNames[k])) == upper) index = k;
  if (index == table.hostNames.size()) return false;
  hostName = table.hostNames[index];
  shortName = table.shortNames[index];
  return true;
}

std::string HostVolume::ShortNameOf(Step* directory, std::string_view hostName) {
  if (!(directory ? directory->table : rootTable_)) {
    // A valid 8.3 name is its own 8.3 name unless another entry has the same upper-cased
    // form: with no table kept, one pass over the listing tells, where building the table of
    // a large directory (a parent of the process's directory, such as /tmp) would cost the
    // 8.3 names of all its entries.
    const std::string cp437 = HostNameToCp437(hostName);
    if (IsShortName(cp437) && Cp437ToUtf8(cp437) == hostName) {
      const std::string upper = UpperCaseName(cp437);
      if (DIR* listing = ::opendir((directory ? directory->hostPath : root_).c_str())) {
        bool alone = true;
        while (const dirent* entry = ::readdir(listing)) {
          const std::string_view name = entry->d_name;
          if (alone && name != hostName && name.size() >= upper.size() && UpperCaseName(HostNameToCp437(name)) == upper)
            alone = false;
        }
        ::closedir(listing);
        if (alone) return upper;
      }
    }
  }
  for (bool afresh : {false, true}) {
    const NameTable* table = TableOf(directory, afresh);
    if (table == nullptr) break;
    const auto at = std::lower_bound(table->hostNames.begin(), table->hostNames.end(), hostName,
                                     [](const SystemString& a, std::string_view b) { return std::string_view(a) < b; });
    if (at != table->hostNames.end() && std::string_view(*at) == hostName)
      return std::string(table->shortNames[static_cast<std::size_t>(at - table->hostNames.begin())]);
  }
  // A directory that may be entered but not read has no table to ask.
  return UpperCaseName(HostNameToCp437(hostName));
}

int HostVolume::Resolve(const VolumePath& path, bool creating, std::string& hostPath, VolumePath* shortNames) {
  // The steps already resolved that this path goes through.
  std::size_t reused = 0;
  while (reused < path.size() && reused < chain_.size() &&
         (path[reused] == std::string_view(chain_[reused].hostName) ||
          UpperCaseName(path[reused]) == std::string_view(chain_[reused].shortName)))
    ++reused;
  if (reused > 0) {
    struct stat now {};
    const Step& deepest = chain_[reused - 1];
    if (::stat(deepest.hostPath.c_str(), &now) != 0 || now.st_ino != deepest.identity.st_ino ||
        now.st_dev != deepest.identity.st_dev)
      reused = 0;
  }
  // A path that ends above the kept steps leaves those below it for a later path back down
  // (the walk of a tree asks for the root between its directories); one that turns aside
  // drops them.
  if (reused < path.size()) chain_.resize(reused);
  depth_ = reused;
  if (shortNames) {
    shortNames->clear();
    // A step kept by a resolution that did not ask for 8.3 names learns its own now.
    for (std::size_t i = 0; i < depth_; ++i) {
      if (chain_[i].shortName.empty())
        chain_[i].shortName = SystemString(ShortNameOf(i > 0 ? &chain_[i - 1] : nullptr, chain_[i].hostName));
      shortNames->emplace_back(chain_[i].shortName);
    }
  }
  hostPath = reused > 0 ? chain_[reused - 1].hostPath : root_;
  for (std::size_t i = reused; i < path.size(); ++i) {
    const bool last = i + 1 == path.size();
    const std::string& name = path[i];
    const std::string upper = UpperCaseName(name);
    const std::string hostName = Cp437ToUtf8(name);
    const std::string parent(chain_.empty() ? root_ : chain_.back().hostPath);
    struct stat info {};
    std::string found, foundShort;
    Step* parentStep = chain_.empty() ? nullptr : &chain_.back();
    // A host name as it stands comes first: it is never the 8.3 name of another entry, and
    // it stays valid while other names of the directory come and go.
    if (::lstat(Joined(parent, hostName).c_str(), &info) == 0) {
      found = hostName;
      if (shortNames || !last) foundShort = ShortNameOf(parentStep, hostName);
    } else if (const NameTable* table = TableOf(parentStep, false)) {
      // Time stamps of directories are coarse: a name missing from a kept table is looked
      // for again in a fresh one.
      if (!FindInTable(*table, name, found, foundShort) && (table = TableOf(parentStep, true)))
        FindInTable(*table, name, found, foundShort);
    }
    if (found.empty()) {
      if (!last) return kPathNotFound;
      if (!creating) return kFileNotFound;
      hostPath = Joined(parent, hostName);
      return 0;
    }
    hostPath = Joined(parent, found);
    if (::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      chain_.push_back(Step{SystemString(foundShort), SystemString(found), SystemString(hostPath), info, nullptr});
      depth_ = chain_.size();
      if (shortNames) shortNames->push_back(foundShort);
    } else if (!last) {
      return kPathNotFound;
    }
  }
  return 0;
}

bool HostVolume::ResolvedDirectory(std::string_view hostPath) const {
  return std::string_view(depth_ == 0 ? root_ : chain_[depth_ - 1].hostPath) == hostPath;
}

int HostVolume::ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) {
  entries.clear();
  if (Ready() != 0) return kDriveNotReady;
  std::string directory;
  if (Resolve(path, false, directory, nullptr) != 0 || !ResolvedDirectory(directory))
    return kPathNotFound;
  // A listing always reads the directory afresh.
  const NameTable* table = TableOf(depth_ == 0 ? nullptr : &chain_[depth_ - 1], true);
  if (table == nullptr) return errno == EACCES ? kAccessDenied : kPathNotFound;
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return errno == EACCES ? kAccessDenied : kPathNotFound;
  struct stat here {};
  ::fstat(descriptor, &here);
  entries.reserve(table->hostNames.size() + 2);
  if (depth_ > 0) {
    struct stat parent {};
    if (::fstatat(descriptor, "..", &parent, 0) != 0) parent = here;
    entries.push_back(EntryOf(".", here, kDirectory));
    entries.push_back(EntryOf("..", parent, kDirectory));
  }
  for (std::size_t i = 0; i < table->hostNames.size(); ++i) {
    const SystemString& hostName = table->hostNames[i];
    struct stat info {};
    if (::fstatat(descriptor, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool link = S_ISLNK(info.st_mode);
    // A link that leads nowhere is no file of this disk: a system entry.
    if (link && ::fstatat(descriptor, hostName.c_str(), &info, 0) != 0) info.st_mode = S_IFLNK | (info.st_mode & 07777);
    if (S_ISDIR(info.st_mode) && !link && info.st_dev != here.st_dev && IsPseudoFileSystem(Joined(directory, hostName)))
      continue;
    entries.push_back(EntryOf(std::string(table->shortNames[i]), info, AttributesOf(info, link, hostName)));
  }
  ::close(descriptor);
  return 0;
}

int HostVolume::FindDirectory(const VolumePath& path, VolumePath& names) {
  if (Ready() != 0) return kDriveNotReady;
  std::string hostPath;
  if (Resolve(path, false, hostPath, &names) != 0 || !ResolvedDirectory(hostPath))
    return kPathNotFound;
  return 0;
}

int HostVolume::OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) {
  if (Ready() != 0) return kDriveNotReady;
  std::string hostPath;
  const int code = Resolve(path, false, hostPath, nullptr);
  return code != 0 ? code : OpenHostFile(hostPath, file);
}

int HostVolume::FindLabel(std::string&) { return Ready() != 0 ? kDriveNotReady : kNoMoreFiles; }
int HostVolume::CreateLabel(std::string_view) { return Ready() != 0 ? kDriveNotReady : kAccessDenied; }
int HostVolume::RenameLabel(std::string_view) { return Ready() != 0 ? kDriveNotReady : kAccessDenied; }

int HostVolume::FreeClusters(std::uint64_t& clusters) {
  struct statvfs info {};
  if (::statvfs(root_.c_str(), &info) != 0) return kDriveNotReady;
  clusters = info.f_bavail;
  return 0;
}

int HostVolume::GetGeometry(Geometry& geometry) {
  struct statvfs info {};
  if (::statvfs(root_.c_str(), &info) != 0) return kDriveNotReady;
  geometry.sectorsPerCluster = 1;
  geometry.bytesPerSector = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return 0;
}

int HostVolume::HostPath(const VolumePath& path, bool creating, std::string& hostPath) {
  if (Ready() != 0) return kDriveNotReady;
  return Resolve(path, creating, hostPath, nullptr);
}

}  // namespace platform
