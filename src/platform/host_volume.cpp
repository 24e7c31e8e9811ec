#include "platform/host_volume.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/cp437.hpp"
#include "platform/dos_names.hpp"
#include "platform/files.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

class HostFile : public VolumeFile {
 public:
  HostFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
  ~HostFile() override { ::close(descriptor_); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool ReadsBesideOthers() const override { return true; }
  bool Stamp(FileStamp& stamp) const override {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) return false;
    StampFrom(info, stamp);
    return true;
  }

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

bool SameDirectory(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

int OpenHostFile(HostPlace place, std::unique_ptr<VolumeFile>& file) {
  // Only ordinary files are read: a FIFO would hold the program until a writer came, and a
  // device could be read for ever; they are not even opened, since opening some devices acts.
  struct stat info {};
  if (::fstatat(place.at, place.name, &info, 0) != 0) return DosCodeOfErrno(errno, false);
  if (!S_ISREG(info.st_mode)) return kAccessDenied;
  // Not blocking, should the name have become a FIFO since.
  const int descriptor = ::openat(place.at, place.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return DosCodeOfErrno(errno, false);
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return kAccessDenied;
  }
  file = std::make_unique<HostFile>(descriptor, static_cast<std::uint64_t>(info.st_size));
  return 0;
}

HostVolume::HostVolume(std::string root) : root_(root) {}

HostPlace HostVolume::PlaceOf(const Step* step) {
  if (step == nullptr) return {AT_FDCWD, root_.c_str()};
  return {DirectoryAt(static_cast<std::size_t>(step - chain_.data())), step->hostName.c_str()};
}

int HostVolume::DirectoryAt(std::size_t depth) {
  if (depth == 0) return rootDirectory_.Get();
  Step& step = chain_[depth - 1];
  // A step of a walk is opened when it is listed; one that is not yet is opened here.
  if (!step.directory.IsOpen())
    step.directory = Descriptor(::openat(DirectoryAt(depth - 1), step.hostName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return step.directory.Get();
}

int HostVolume::Ready() {
  // A walk began on a ready volume; should its directory go meanwhile, the walk's paths fail.
  if (walking_) return 0;
  struct stat info {};
  return ::stat(root_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : kDriveNotReady;
}

NameTable* HostVolume::TableOf(Step* step, bool afresh) {
  const HostPlace place = PlaceOf(step);
  struct stat& identity = step ? step->identity : rootIdentity_;
  std::unique_ptr<NameTable>& table = step ? step->table : rootTable_;
  struct stat now {};
  if (::fstatat(place.at, place.name, &now, 0) != 0) return nullptr;
  if (table && !afresh && SameDirectory(identity, now)) return table.get();
  std::unique_ptr<NameTable> fresh = ReadNameTable(place, now);
  if (fresh == nullptr) return nullptr;
  identity = now;
  table = std::move(fresh);
  return table.get();
}

std::size_t HostVolume::FindInTable(NameTable& table, std::string_view name) {
  const std::string upper = UpperCaseName(name);
  // The 8.3 name first, then the host name in any case.
  std::size_t index = FindShortName(table, upper);
  for (std::size_t k = 0; index == table.hostNames.size() && k < table.hostNames.size(); ++k)
    if (UpperCaseName(HostNameToCp437(table.hostNames[k])) == upper) index = k;
  return index;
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
      struct stat identity {};
      if (const Descriptor listing = OpenHostDirectory(PlaceOf(directory), identity); listing.IsOpen()) {
        bool alone = true;
        VisitHostNames(listing.Get(), [&](std::string_view name) {
          if (alone && name != hostName && name.size() >= upper.size() && UpperCaseName(HostNameToCp437(name)) == upper)
            alone = false;
        });
        if (alone) return upper;
      }
    }
  }
  for (bool afresh : {false, true}) {
    // During a walk the table that its listing left is the directory's as the walk saw it.
    const std::unique_ptr<NameTable>& kept = directory ? directory->table : rootTable_;
    const NameTable* table = walking_ && kept && !afresh ? kept.get() : TableOf(directory, afresh);
    if (table == nullptr) break;
    const auto at = std::lower_bound(table->hostNames.begin(), table->hostNames.end(), hostName,
                                     [](std::string_view a, std::string_view b) { return a < b; });
    if (at != table->hostNames.end() && std::string_view(*at) == hostName)
      return std::string(table->shortNames[static_cast<std::size_t>(at - table->hostNames.begin())]);
  }
  // A directory that may be entered but not read has no table to ask.
  return UpperCaseName(HostNameToCp437(hostName));
}

const NameTable::Subdirectory* HostVolume::ListedDirectory(const NameTable& table, std::string_view shortName) {
  const auto at = std::lower_bound(
      table.directories.begin(), table.directories.end(), shortName,
      [&](const NameTable::Subdirectory& entry, std::string_view name) { return table.shortNames[entry.index] < name; });
  return at != table.directories.end() && table.shortNames[at->index] == shortName ? &*at : nullptr;
}

const SystemString& HostVolume::KeyAt(std::size_t depth) {
  static const SystemString kRoot;
  if (depth == 0) return kRoot;
  Step& step = chain_[depth - 1];
  if (step.key.empty()) {
    if (step.shortName.empty())
      step.shortName = SystemString(ShortNameOf(depth > 1 ? &chain_[depth - 2] : nullptr, step.hostName));
    step.key = ListingAhead::KeyBelow(KeyAt(depth - 1), step.shortName);
  }
  return step.key;
}

bool HostVolume::TakeListedAhead(Step& step) {
  if (!ahead_) return false;
  HostListing& listing = step.listedAhead;
  if (!ahead_->Take(KeyAt(chain_.size()), step.hostPath, listing)) return false;
  // The listing's own descriptor tells the directory's status now without a lookup, and one
  // that kept none its name does; that it is the directory the parent's listing named, the
  // identity that listing gave tells.
  struct stat now {};
  const bool known = listing.directory.IsOpen()
                         ? ::fstat(listing.directory.Get(), &now) == 0
                         : ::fstatat(DirectoryAt(chain_.size() - 1), step.hostName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (known && now.st_dev == step.identity.st_dev && now.st_ino == step.identity.st_ino && now.st_nlink > 0 &&
      StillCurrent(listing, now))
    return true;
  listing = HostListing{};
  return false;
}

int HostVolume::Resolve(const VolumePath& path, bool creating, SystemString& hostPath, VolumePath* shortNames) {
  // The steps already resolved that this path goes through.
  std::size_t reused = 0;
  while (reused < path.size() && reused < chain_.size() &&
         (path[reused] == std::string_view(chain_[reused].hostName) ||
          UpperCaseName(path[reused]) == std::string_view(chain_[reused].shortName)))
    ++reused;
  if (reused > 0 && !walking_) {
    struct stat now {};
    const Step& deepest = chain_[reused - 1];
    if (::stat(deepest.hostPath.c_str(), &now) != 0 || now.st_ino != deepest.identity.st_ino ||
        now.st_dev != deepest.identity.st_dev)
      reused = 0;
  }
  // A path that ends above the kept steps leaves those below it for a later path back down
  // (the walk of a tree asks for the root between its directories); one that turns aside
  // drops them.
  if (reused < path.size()) {
    if (ahead_)
      for (std::size_t i = reused; i < chain_.size(); ++i) ahead_->CloseLater(std::move(chain_[i].directory));
    chain_.resize(reused);
  }
  depth_ = reused;
  // Outside a walk the root is looked up again, as every path was; a walk keeps the one it began at.
  if (reused == 0 && (!walking_ || !rootDirectory_.IsOpen()))
    rootDirectory_ = Descriptor(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  lastName_.clear();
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
    // The chain is not changed before the step is added below.
    const std::string_view parent(chain_.empty() ? root_ : chain_.back().hostPath);
    const int parentDirectory = DirectoryAt(chain_.size());
    struct stat info {};
    std::string hostName, found, foundShort;
    Step* parentStep = chain_.empty() ? nullptr : &chain_.back();
    const NameTable* kept = walking_ ? (parentStep ? parentStep->table : rootTable_).get() : nullptr;
    const NameTable::Subdirectory* listed = kept ? ListedDirectory(*kept, name) : nullptr;
    if (listed != nullptr) {
      // A directory of the walk, found by the 8.3 name its parent's listing gave it. Its
      // listing made ahead shows that it is still there; without one a stat of its name does.
      const std::string_view listedName = kept->hostNames[listed->index], shortName = kept->shortNames[listed->index];
      hostPath.assign(parent);
      AppendHostName(hostPath, listedName);
      lastName_.assign(listedName);
      chain_.push_back(Step{SystemString(shortName), lastName_, hostPath, {}, nullptr, Descriptor(), {}, {}});
      Step& step = chain_.back();
      step.identity.st_dev = listed->device;
      step.identity.st_ino = listed->inode;
      step.identity.st_mode = S_IFDIR;
      if (!TakeListedAhead(step) &&
          (::fstatat(parentDirectory, lastName_.c_str(), &step.identity, AT_SYMLINK_NOFOLLOW) != 0 ||
           !S_ISDIR(step.identity.st_mode))) {
        chain_.pop_back();
        if (!last) return kPathNotFound;
        continue;
      }
      depth_ = chain_.size();
      if (shortNames) shortNames->emplace_back(shortName);
      continue;
    } else if (hostName = Cp437ToUtf8(name); ::fstatat(parentDirectory, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      // A host name as it stands comes first: it is never the 8.3 name of another entry, and
      // it stays valid while other names of the directory come and go.
      found = hostName;
      if (shortNames || !last) foundShort = ShortNameOf(parentStep, hostName);
    } else if (NameTable* table = TableOf(parentStep, false)) {
      // Time stamps of directories are coarse: a name missing from a kept table is looked
      // for again in a fresh one.
      std::size_t at = FindInTable(*table, name);
      if (at == table->hostNames.size() && (table = TableOf(parentStep, true))) at = FindInTable(*table, name);
      if (table && at < table->hostNames.size()) {
        found = table->hostNames[at];
        foundShort = table->shortNames[at];
      }
    }
    if (found.empty()) {
      if (!last) return kPathNotFound;
      if (!creating) return kFileNotFound;
      hostPath = JoinedHostPath(parent, hostName);
      return 0;
    }
    // Built in place: the path of the caller keeps its block from one resolution to the next.
    hostPath.assign(parent);
    AppendHostName(hostPath, found);
    lastName_ = SystemString(found);
    // A directory of the walk, or a name found as it stands and no link, has its status already.
    const bool known = (found == hostName && !S_ISLNK(info.st_mode) && info.st_ino != 0) || S_ISDIR(info.st_mode);
    Descriptor directory;
    if ((known || ::fstatat(parentDirectory, found.c_str(), &info, 0) == 0) && S_ISDIR(info.st_mode))
      directory = Descriptor(::openat(parentDirectory, found.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.IsOpen()) {
      chain_.push_back(
          Step{SystemString(foundShort), SystemString(found), SystemString(hostPath), info, nullptr, std::move(directory), {}, {}});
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
  SystemString& directory = resolvedPath_;
  if (Resolve(path, false, directory, nullptr) != 0 || !ResolvedDirectory(directory)) return kPathNotFound;
  HostListing listing;
  Step* step = depth_ == 0 ? nullptr : &chain_[depth_ - 1];
  // A listing always reads the directory afresh: ahead of the walk, taken when the walk found
  // the directory, or now.
  if (step != nullptr && step->listedAhead.table != nullptr) {
    listing = std::move(step->listedAhead);
    step->listedAhead = HostListing{};
    RenewParentEntry(ParentStatus(listing.identity), walkTimes_, listing);
  } else {
    LocalTimes times;
    ReadHostListing(PlaceOf(step), depth_ > 0 ? ParentEntry::Asked : ParentEntry::None, walking_ ? walkTimes_ : times,
                    listing);
    if (ahead_ && listing.code == 0) ahead_->QueueBelow(KeyAt(depth_), directory, listing);
  }
  if (listing.code != 0) return listing.code;
  // The names of the directory are those of its listing from now on; during a walk the
  // directory is found from the descriptor its listing read, which needs no other open.
  (step ? step->identity : rootIdentity_) = listing.identity;
  (step ? step->table : rootTable_) = std::move(listing.table);
  if (walking_ && listing.directory.IsOpen()) (step ? step->directory : rootDirectory_) = std::move(listing.directory);
  entries.assign(listing.entries.begin(), listing.entries.end());
  return 0;
}


struct stat HostVolume::ParentStatus(const struct stat& unknown) {
  // A parent listed by the walk has the status it had then, which is the one its listing
  // and the catalog show; any other is asked now.
  const struct stat& listed = depth_ >= 2 ? chain_[depth_ - 2].identity : rootIdentity_;
  if (listed.st_ino != 0) return listed;
  struct stat parent {};
  if (::fstatat(DirectoryAt(depth_), "..", &parent, 0) != 0) parent = unknown;
  return parent;
}

void HostVolume::WalkTree(bool walking) {
  ahead_.reset();
  walking_ = walking;
  // Each directory down to the walk's deepest is held open: a walk may take as many
  // descriptors as the system lets it, and gives the rest of the program the usual limit back.
  if (walking && ::getrlimit(RLIMIT_NOFILE, &descriptorLimit_) == 0) {
    rlimit raised = descriptorLimit_;
    raised.rlim_cur = raised.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &raised);
  } else if (!walking && descriptorLimit_.rlim_max != 0) {
    ::setrlimit(RLIMIT_NOFILE, &descriptorLimit_);
    descriptorLimit_ = {};
  }
  walkTimes_ = LocalTimes{};
  // Workers keep ahead of the walk wherever a second core can run them, and on a cold disk
  // keep as many reads under way at once as there are workers, however few the cores; on
  // one core they could only take turns with the walk.
  const unsigned kWorkers = getenv("VW") ? atoi(getenv("VW")) : 8;
  if (!walking || UsableCores() <= 1) return;
  // Listings made ahead keep at most a quarter of the descriptors allowed open, past a few for
  // the rest of the program: the others stay for the workers and for the directories the walk
  // is in, as deep as the tree goes.
  constexpr std::size_t kProgramDescriptors = 64;
  rlimit allowed {};
  const std::size_t limit = ::getrlimit(RLIMIT_NOFILE, &allowed) == 0 ? allowed.rlim_cur : 0;
  ahead_ = std::make_unique<ListingAhead>(kWorkers, limit > kProgramDescriptors ? (limit - kProgramDescriptors) / 4 : 0);
}

void MakeWalkDescriptorRoom() {
  // The table of descriptors grows as they are opened; grown while threads share it, each
  // step waits for a grace period of the system (some milliseconds, and every worker with
  // it). Grown while the process has one thread, it does not wait.
  constexpr std::size_t kRoom = 1024;
  rlimit allowed {};
  if (::getrlimit(RLIMIT_NOFILE, &allowed) != 0) return;
  const auto highest = static_cast<int>(std::min<rlim_t>(allowed.rlim_cur, kRoom) - 1);
  const Descriptor any(::open("/", O_PATH | O_CLOEXEC));
  const Descriptor grown(::fcntl(any.Get(), F_DUPFD_CLOEXEC, highest));
}

int HostVolume::FindDirectory(const VolumePath& path, VolumePath& names) {
  if (Ready() != 0) return kDriveNotReady;
  SystemString& hostPath = resolvedPath_;
  if (Resolve(path, false, hostPath, &names) != 0 || !ResolvedDirectory(hostPath))
    return kPathNotFound;
  return 0;
}

bool HostVolume::FoundHostNames(VolumePath& names) const {
  names.resize(depth_);
  for (std::size_t i = 0; i < depth_; ++i) names[i].assign(chain_[i].hostName);
  return true;
}

int HostVolume::OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) {
  if (Ready() != 0) return kDriveNotReady;
  SystemString& hostPath = resolvedPath_;
  const int code = Resolve(path, false, hostPath, nullptr);
  if (code != 0) return code;
  if (ResolvedDirectory(hostPath)) return kAccessDenied;
  return OpenHostFile({DirectoryAt(depth_), lastName_.c_str()}, file);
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
  const int code = Resolve(path, creating, resolvedPath_, nullptr);
  hostPath.assign(resolvedPath_);
  return code;
}

}  // namespace platform
