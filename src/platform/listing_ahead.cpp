#include "platform/listing_ahead.hpp"

#include <fcntl.h>

#include <climits>
#include <new>
#include <system_error>

#include "platform/threads.hpp"

namespace platform {
namespace {

// Listings held ahead of the walk, in directories and in entries: enough to keep the workers
// busy while the walk catches up, few enough that a walk of a whole disk is not held in memory.
constexpr std::size_t kHeldEntries = 65536;

}  // namespace

ListingAhead::ListingAhead(unsigned workers, std::size_t descriptors) : descriptors_(descriptors) {
  // The threads' start-up records are released by the threads themselves, outside the figure.
  OutsideFigure system;
  const SignalsKeptOff keptOff;
  workers_.reserve(workers);
  try {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer workers, or none: the walk lists what they do not.
  }
}

ListingAhead::~ListingAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workWaiting_.NotifyAll();
  for (std::thread& worker : workers_) worker.join();
}

SystemString ListingAhead::KeyBelow(SystemString key, std::string_view shortName) {
  // 8.3 names hold no control characters, so a separator below them all keeps the order of
  // the keys that of the walk: a directory before its subdirectories, and those by name.
  key += '\x01';
  key += shortName;
  return key;
}

void ListingAhead::QueueBelow(std::string_view key, std::string_view hostPath, const HostListing& listing) {
  Items below = SubdirectoriesOf(key, hostPath, listing);
  std::lock_guard lock(mutex_);
  QueueLocked(below);
}

void ListingAhead::CloseLater(Descriptor directory) {
  // Workers that rest take none for a while: past a few, or where descriptors are few, the
  // walk closes its own.
  constexpr std::size_t kClosedLater = 16;
  if (walkClosing_.size() < std::min(kClosedLater, descriptors_)) walkClosing_.push_back(std::move(directory));
}

ListingAhead::Items ListingAhead::SubdirectoriesOf(std::string_view key, std::string_view hostPath,
                                                   const HostListing& listing) {
  Items below;
  if (listing.table == nullptr) return below;
  const NameTable& table = *listing.table;
  for (const auto& [index, device, inode] : table.directories) {
    SystemString path(JoinedHostPath(hostPath, table.hostNames[index]));
    // The workers open directories by path; one too long for that the walk reaches itself,
    // down from its parent's descriptor.
    if (path.size() >= PATH_MAX) continue;
    below.try_emplace(KeyBelow(SystemString(key), table.shortNames[index]), Item{std::move(path), State::Queued, {}});
  }
  return below;
}

void ListingAhead::QueueLocked(Items& below) {
  std::size_t added = 0;
  for (auto item = below.begin(); item != below.end();) {
    const auto next = std::next(item);
    if (!begun_ || std::string_view(item->first) > std::string_view(passed_)) {
      // The node moves over whole: nothing is allocated while the lock is held.
      const auto inserted = items_.insert(below.extract(item));
      if (inserted.inserted) queued_.insert(inserted.position->first);
      added += inserted.inserted;
    }
    item = next;
  }
  WakeWorkers(added);
}

void ListingAhead::WakeWorkers(std::size_t work) {
  // The directory the walk lists itself is no work for them.
  if (work > 0 && begun_) {
    const auto next = items_.upper_bound(std::string_view(passed_));
    if (next != items_.end() && next->second.state == State::Queued) --work;
  }
  if (!Room()) return;
  if (work >= workers_.size()) workWaiting_.NotifyAll();
  else
    while (work-- > 0) workWaiting_.NotifyOne();
}

ListingAhead::Queued::iterator ListingAhead::NextForWorker() {
  auto first = queued_.begin();
  if (first == queued_.end() || !begun_) return first;
  // The directory that the walk asks for next is the first one after the one it took last.
  const auto next = items_.upper_bound(std::string_view(passed_));
  if (next != items_.end() && std::string_view(next->first) == *first) ++first;
  return first;
}

bool ListingAhead::Room() {
  // Once full, the workers rest until the walk has taken half of what they held: waking them
  // for every listing taken would cost more than it gains.
  if (held_ >= kHeldDirectories || heldEntries_ >= kHeldEntries) resting_ = true;
  else if (held_ <= kHeldDirectories / 2 && heldEntries_ <= kHeldEntries / 2) resting_ = false;
  return !resting_;
}

ListingAhead::Items::node_type ListingAhead::Drop(Items::iterator item) {
  if (item->second.state == State::Listed) {
    --held_;
    heldEntries_ -= item->second.listing.entries.size();
  }
  if (item->second.state == State::Queued) queued_.erase(item->first);
  return items_.extract(item);
}

bool ListingAhead::Take(std::string_view key, std::string_view hostPath, HostListing& listing) {
  bool taken = false;
  // What the walk has passed is freed after the lock is let go.
  Items passed;
  {
    std::unique_lock lock(mutex_);
    const bool resting = !Room();
    // Workers still at a passed directory drop it themselves when they are done.
    for (auto item = items_.begin(); item != items_.end() && std::string_view(item->first) < key;) {
      const auto next = std::next(item);
      if (item->second.state != State::Listing) passed.insert(Drop(item));
      item = next;
    }
    passed_.assign(key);
    begun_ = true;
    if (closing_.empty()) closing_.swap(walkClosing_);
    const auto item = items_.find(key);
    if (item != items_.end() && item->second.state == State::Queued) {
      // Not yet begun: the walk lists it sooner itself.
      passed.insert(Drop(item));
    } else if (item != items_.end()) {
      walkWaiting_ = true;
      listed_.Wait(lock, [&] { return item->second.state == State::Listed; });
      walkWaiting_ = false;
      taken = std::string_view(item->second.hostPath) == hostPath;
      --held_;
      heldEntries_ -= item->second.listing.entries.size();
      if (taken) listing = std::move(item->second.listing);
      passed.insert(items_.extract(item));
    }
    if (resting) WakeWorkers(queued_.size());
  }
  return taken;
}

void ListingAhead::Work() {
  KeepThreadOutsideFigure();
  LocalTimes times;
  std::unique_lock lock(mutex_);
  for (;;) {
    workWaiting_.Wait(lock, [&] { return stopping_ || (Room() && NextForWorker() != queued_.end()); });
    if (stopping_) return;
    const auto next = NextForWorker();
    const auto item = items_.find(*next);
    queued_.erase(next);
    item->second.state = State::Listing;
    ++held_;
    Descriptors closing;
    closing.swap(closing_);
    lock.unlock();
    closing.clear();
    HostListing listing;
    Items below;
    try {
      // An item being listed is neither changed nor erased by anyone else: its key and path
      // may be read without the lock.
      const std::string hostPath(item->second.hostPath);
      ReadHostListing({AT_FDCWD, hostPath.c_str()}, ParentEntry::Renewed, times, listing);
      below = SubdirectoriesOf(item->first, hostPath, listing);
    } catch (const std::bad_alloc&) {
      // Without its time of reading the listing is never current: the walk reads it again.
      listing = HostListing{};
      below.clear();
    }
    lock.lock();
    if (stopping_) return;
    item->second.state = State::Listed;
    if (begun_ && std::string_view(item->first) < std::string_view(passed_)) {
      Drop(item);
      continue;
    }
    heldEntries_ += listing.entries.size();
    // Past the descriptors allowed, the walk opens the directory itself.
    if (held_ > descriptors_) listing.directory = Descriptor();
    item->second.listing = std::move(listing);
    try {
      QueueLocked(below);
    } catch (const std::bad_alloc&) {
      // The walk lists the subdirectories that were not queued itself.
    }
    if (walkWaiting_) listed_.NotifyOne();
  }
}

}  // namespace platform
