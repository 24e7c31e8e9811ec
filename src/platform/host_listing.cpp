#include "platform/host_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/dos.hpp"
#include "platform/dos_date.hpp"
#include "platform/dos_names.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

// A local date and time, broken down.
struct LocalFields {
  long year, month, day, hour, minute, second;
  bool operator==(const LocalFields&) const = default;
};

void DosOf(const LocalFields& local, std::uint16_t& date, std::uint16_t& time) {
  if (local.year < 1980) {
    date = PackDosDate(1980, 1, 1);
    time = 0;
    return;
  }
  if (local.year > 2107) {
    date = PackDosDate(2107, 12, 31);
    time = PackDosTime(23, 59, 58);
    return;
  }
  date = PackDosDate(static_cast<int>(local.year), static_cast<int>(local.month), static_cast<int>(local.day));
  time = PackDosTime(static_cast<int>(local.hour), static_cast<int>(local.minute), static_cast<int>(local.second));
}

LocalFields FieldsOf(const std::tm& local) {
  return {local.tm_year + 1900L, local.tm_mon + 1L, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// The date and time that lie `seconds` after 1 January 1970 0:00, in the proleptic Gregorian
// calendar (days to civil dates as in H. Hinnant's algorithm).
LocalFields FieldsOf(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned long>(days - era * 146097);
  const unsigned long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned long shiftedMonth = (5 * dayOfYear + 2) / 153;
  const long month = static_cast<long>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  const long year = static_cast<long>(yearOfEra) + static_cast<long>(era) * 400 + (month <= 2 ? 1 : 0);
  const long day = static_cast<long>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  return {year, month, day, static_cast<long>(rest / 3600), static_cast<long>(rest / 60 % 60),
          static_cast<long>(rest % 60)};
}

bool Earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// File systems of the kernel's own (proc, sysfs and the like) hold no files to catalogue.
bool IsPseudoFileSystem(int directory, const char* name) {
  const int descriptor = ::openat(directory, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct statfs info {};
  const bool known = ::fstatfs(descriptor, &info) == 0;
  ::close(descriptor);
  if (!known) return false;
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

VolumeEntry EntryOf(std::string_view name, const struct stat& info, std::uint8_t attributes, LocalTimes& times) {
  VolumeEntry entry;
  entry.name = name;
  entry.attributes = attributes;
  times.ToDos(info.st_mtim.tv_sec, entry.date, entry.time);
  entry.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  return entry;
}

// The name table of an open directory.
// The host names of a directory in byte order, in one block of text, each followed by a NUL.
struct HostNames {
  std::vector<char> text;
  std::vector<std::string_view> sorted;
};

HostNames ReadHostNames(int directory) {
  HostNames names;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length of each name
  VisitHostNames(directory, [&](std::string_view name) {
    spans.emplace_back(names.text.size(), name.size());
    names.text.insert(names.text.end(), name.begin(), name.end());
    names.text.push_back('\0');
  });
  names.sorted.reserve(spans.size());
  for (const auto& [offset, length] : spans) names.sorted.emplace_back(names.text.data() + offset, length);
  std::sort(names.sorted.begin(), names.sorted.end());
  return names;
}

// The name table of a directory's host names: they join their 8.3 names, worked out from
// them, in the table's text.
std::unique_ptr<NameTable> NameTableOf(const HostNames& names) {
  const std::vector<char>& hostText = names.text;
  const std::vector<std::string_view>& hostNames = names.sorted;
  const std::vector<std::string> shortNames = ShortNames(hostNames);
  auto table = std::make_unique<NameTable>();
  std::size_t size = hostText.size();
  for (const std::string& name : shortNames) size += name.size() + 1;
  table->text.reserve(size);
  table->text.assign(hostText.begin(), hostText.end());
  table->hostNames.reserve(hostNames.size());
  for (const std::string_view name : hostNames)
    table->hostNames.emplace_back(table->text.data() + (name.data() - hostText.data()), name.size());
  table->shortNames.reserve(shortNames.size());
  for (const std::string& name : shortNames) {
    const std::size_t offset = table->text.size();
    table->text.insert(table->text.end(), name.begin(), name.end());
    table->text.push_back('\0');
    table->shortNames.emplace_back(table->text.data() + offset, name.size());
  }
  return table;
}

// What the status of one entry of a table gives its listing.
struct EntryStatus {
  bool listed = false;     // false: gone since its name was read, or a pseudo file system
  bool directory = false;  // a directory that a walk enters
  dev_t device = 0;
  ino_t inode = 0;
  VolumeEntry entry;
};

// The status of the entry `name` (followed by a NUL) of the directory open as `descriptor`
// on the device `device`; its 8.3 name is the table's to give (AddEntry).
void StatEntry(int descriptor, dev_t device, std::string_view name, LocalTimes& times, EntryStatus& status) {
  status.listed = false;
  const char* hostName = name.data();
  struct stat info {};
  if (::fstatat(descriptor, hostName, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  const bool link = S_ISLNK(info.st_mode);
  // A link that leads nowhere is no file of this disk: a system entry.
  if (link && ::fstatat(descriptor, hostName, &info, 0) != 0) info.st_mode = S_IFLNK | (info.st_mode & 07777);
  status.directory = S_ISDIR(info.st_mode) && !link;
  if (status.directory && info.st_dev != device && IsPseudoFileSystem(descriptor, hostName)) return;
  status.listed = true;
  status.device = info.st_dev;
  status.inode = info.st_ino;
  status.entry = EntryOf({}, info, AttributesOf(info, link, name), times);
}

void AddEntry(EntryStatus& status, std::size_t index, HostListing& listing) {
  if (!status.listed) return;
  status.entry.name = listing.table->shortNames[index];
  if (status.directory) listing.table->directories.push_back({static_cast<std::uint32_t>(index), status.device, status.inode});
  listing.entries.push_back(std::move(status.entry));
}

// A directory of many entries has their status read by threads beside the caller, which
// works out their 8.3 names meanwhile; a share each of at least this many entries: one thread
// would keep a walk waiting for it alone, and on a cold disk, where each status may be a read,
// reads under way at once are what counts.
constexpr std::size_t kEntriesPerHelper = 256;
constexpr std::size_t kHelpers = 8;

// Reads the status of every name into `statuses` on helper threads while `meanwhile` runs.
template <class Meanwhile>
void StatEntriesBeside(int descriptor, dev_t device, const HostNames& names, LocalTimes& times,
                       SystemVector<EntryStatus>& statuses, Meanwhile&& meanwhile) {
  const std::size_t count = names.sorted.size();
  const std::size_t shares = std::min({count / kEntriesPerHelper, kHelpers, std::size_t{UsableCores()}});
  const auto stat = [&, count, shares](std::size_t share, LocalTimes& own) {
    for (std::size_t i = count * share / shares; i < count * (share + 1) / shares; ++i)
      StatEntry(descriptor, device, names.sorted[i], own, statuses[i]);
  };
  std::vector<std::thread, SystemAllocator<std::thread>> helpers;
  std::size_t begun = 0;
  if (shares > 1) {
    // The threads' start-up records are released by the threads themselves, outside the figure.
    OutsideFigure system;
    const SignalsKeptOff keptOff;
    helpers.reserve(shares);
    try {
      for (; begun < shares; ++begun)
        helpers.emplace_back([&stat, begun] {
          KeepThreadOutsideFigure();
          LocalTimes own;
          stat(begun, own);
        });
    } catch (const std::system_error&) {
      // The shares no thread was had for are read here.
    }
  }
  meanwhile();
  for (std::size_t share = begun; share < shares; ++share) stat(share, times);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

Descriptor OpenHostDirectory(HostPlace place, struct stat& identity) {
  Descriptor directory(::openat(place.at, place.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.IsOpen() && ::fstat(directory.Get(), &identity) != 0) return Descriptor();
  return directory;
}

long ReadDirectoryBlock(int directory, char* block, std::size_t size) {
  return static_cast<long>(::getdents64(directory, block, size));
}

void LocalTimeToDos(long year, long month, long day, long hour, long minute, long second, std::uint16_t& date,
                    std::uint16_t& time) {
  DosOf(LocalFields{year, month, day, hour, minute, second}, date, time);
}

void HostTimeToDos(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) {
  const auto stamp = static_cast<std::time_t>(seconds);
  std::tm local {};
  if (::localtime_r(&stamp, &local) == nullptr) return DosOf(LocalFields{1980, 1, 1, 0, 0, 0}, date, time);
  DosOf(FieldsOf(local), date, time);
}

void LocalTimes::ToDos(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) {
  // Two stamps at most a week apart with the same offset have it in between as well: no zone
  // changes its offset and back again within a week. A stamp near the span stretches it by
  // a week at once, so that stamps in a row seldom ask the zone.
  constexpr std::int64_t kWeek = 7 * 86400;
  // Spans are learnt only around the years of DOS dates, far from where sums could overflow.
  constexpr std::int64_t kLatest = std::int64_t{1} << 33;  // the year 2242
  if (seconds < 0 || seconds > kLatest) return HostTimeToDos(seconds, date, time);
  if (from_ <= to_ && seconds > to_ && seconds - to_ <= kWeek && KeepsOffset(to_ + kWeek)) to_ += kWeek;
  if (from_ <= to_ && seconds < from_ && from_ - seconds <= kWeek && KeepsOffset(from_ - kWeek)) from_ -= kWeek;
  if (from_ <= seconds && seconds <= to_) return DosOf(FieldsOf(seconds + offset_), date, time);
  const auto stamp = static_cast<std::time_t>(seconds);
  std::tm local {};
  if (::localtime_r(&stamp, &local) == nullptr) return DosOf(LocalFields{1980, 1, 1, 0, 0, 0}, date, time);
  DosOf(FieldsOf(local), date, time);
  from_ = 1;
  to_ = 0;
  // A zone that counts leap seconds puts its local times no fixed offset away: nothing to learn.
  if (FieldsOf(seconds + local.tm_gmtoff) != FieldsOf(local)) return;
  from_ = to_ = seconds;
  offset_ = local.tm_gmtoff;
}

bool LocalTimes::KeepsOffset(std::int64_t seconds) const {
  const auto stamp = static_cast<std::time_t>(seconds);
  std::tm local {};
  return ::localtime_r(&stamp, &local) != nullptr && local.tm_gmtoff == offset_ &&
         FieldsOf(seconds + offset_) == FieldsOf(local);
}

std::size_t FindShortName(NameTable& table, std::string_view shortName) {
  // Most tables are only ever asked by host name: the index by 8.3 name is made when needed.
  if (table.byShortName.empty() && !table.shortNames.empty()) {
    table.byShortName.reserve(table.shortNames.size());
    for (std::size_t i = 0; i < table.shortNames.size(); ++i) table.byShortName.emplace(table.shortNames[i], i);
  }
  const auto hit = table.byShortName.find(shortName);
  return hit == table.byShortName.end() ? table.shortNames.size() : hit->second;
}

std::unique_ptr<NameTable> ReadNameTable(HostPlace place, struct stat& identity) {
  const Descriptor directory = OpenHostDirectory(place, identity);
  if (!directory.IsOpen()) return nullptr;
  return NameTableOf(ReadHostNames(directory.Get()));
}

int ReadHostListing(HostPlace place, ParentEntry parent, LocalTimes& times, HostListing& listing) {
  listing.entries.clear();
  ::clock_gettime(CLOCK_REALTIME_COARSE, &listing.begun);
  listing.directory = OpenHostDirectory(place, listing.identity);
  if (!listing.directory.IsOpen()) return listing.code = errno == EACCES ? kAccessDenied : kPathNotFound;
  const int descriptor = listing.directory.Get();
  const dev_t device = listing.identity.st_dev;
  const HostNames names = ReadHostNames(descriptor);
  SystemVector<EntryStatus> statuses;
  if (names.sorted.size() >= 2 * kEntriesPerHelper) {
    statuses.resize(names.sorted.size());
    StatEntriesBeside(descriptor, device, names, times, statuses, [&] { listing.table = NameTableOf(names); });
  } else {
    listing.table = NameTableOf(names);
  }
  const NameTable& table = *listing.table;
  listing.entries.reserve(table.hostNames.size() + 2);
  if (parent != ParentEntry::None) {
    // A ".." to be renewed holds the directory's own status until then.
    struct stat above = listing.identity;
    if (parent == ParentEntry::Asked && ::fstatat(descriptor, "..", &above, 0) != 0) above = listing.identity;
    listing.entries.push_back(EntryOf(".", listing.identity, kDirectory, times));
    listing.entries.push_back(EntryOf("..", above, kDirectory, times));
  }
  EntryStatus status;
  for (std::size_t i = 0; i < table.hostNames.size(); ++i) {
    if (statuses.empty()) StatEntry(descriptor, device, table.hostNames[i], times, status);
    AddEntry(statuses.empty() ? status : statuses[i], i, listing);
  }
  // Sorted here, mostly on a worker thread, so that the walk finds each directory it enters
  // without indexing all the entries of its parent.
  std::sort(listing.table->directories.begin(), listing.table->directories.end(),
            [&](const NameTable::Subdirectory& a, const NameTable::Subdirectory& b) {
              return table.shortNames[a.index] < table.shortNames[b.index];
            });
  return listing.code = 0;
}

void RenewParentEntry(const struct stat& parent, LocalTimes& times, HostListing& listing) {
  if (listing.entries.size() < 2 || listing.entries[1].name != "..") return;
  listing.entries[1] = EntryOf("..", parent, kDirectory, times);
}

bool StillCurrent(const HostListing& listing, const struct stat& now) {
  const struct stat& then = listing.identity;
  if (now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_mode != then.st_mode ||
      !SameTime(now.st_mtim, then.st_mtim) || !SameTime(now.st_ctim, then.st_ctim))
    return false;
  // Time stamps in whole seconds come from file systems that may keep them in steps of two.
  timespec latest = then.st_ctim;
  if (Earlier(latest, then.st_mtim)) latest = then.st_mtim;
  if (latest.tv_nsec == 0) latest.tv_sec += 2;
  return Earlier(latest, listing.begun);
}

std::string JoinedHostPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  AppendHostName(path, name);
  return path;
}

}  // namespace platform
