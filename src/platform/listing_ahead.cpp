#include "platform/listing_ahead.hpp"

#include <new>

namespace platform {
namespace {

// Listings held ahead of the walk, in directories and in entries: enough to keep the workers
// busy while the walk catches up, few enough that a walk of a whole disk is not held in memory.
constexpr std::size_t kHeldDirectories = 512;
constexpr std::size_t kHeldEntries = 65536;

}  // namespace

ListingAhead::ListingAhead(unsigned workers) {
  // The threads' start-up records are released by the threads themselves, outside the figure.
  OutsideFigure system;
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

ListingAhead::~ListingAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workWaiting_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

SystemString ListingAhead::KeyBelow(std::string_view key, std::string_view shortName) {
  // 8.3 names hold no control characters, so a separator below them all keeps the order of
  // the keys that of the walk: a directory before its subdirectories, and those by name.
  SystemString below(key);
  below += '\x01';
  below += shortName;
  return below;
}

void ListingAhead::QueueBelow(std::string_view key, std::string_view hostPath, const HostListing& listing) {
  {
    std::lock_guard lock(mutex_);
    QueueBelowLocked(key, hostPath, listing);
  }
  workWaiting_.notify_all();
}

void ListingAhead::QueueBelowLocked(std::string_view key, std::string_view hostPath, const HostListing& listing) {
  if (listing.table == nullptr) return;
  const NameTable& table = *listing.table;
  for (const std::uint32_t index : listing.subdirectories) {
    SystemString below = KeyBelow(key, table.shortNames[index]);
    if (begun_ && std::string_view(below) <= std::string_view(passed_)) continue;
    const std::string path = JoinedHostPath(hostPath, table.hostNames[index]);
    items_.try_emplace(std::move(below), Item{SystemString(path), State::Queued, {}});
  }
}

bool ListingAhead::Room() const { return held_ < kHeldDirectories && heldEntries_ < kHeldEntries; }

void ListingAhead::Drop(Items::iterator item) {
  if (item->second.state == State::Listed) {
    --held_;
    heldEntries_ -= item->second.listing.entries.size();
  }
  items_.erase(item);
}

bool ListingAhead::Take(std::string_view key, std::string_view hostPath, HostListing& listing) {
  {
    std::unique_lock lock(mutex_);
    // Workers still at a passed directory drop it themselves when they are done.
    for (auto item = items_.begin(); item != items_.end() && std::string_view(item->first) < key;) {
      const auto next = std::next(item);
      if (item->second.state != State::Listing) Drop(item);
      item = next;
    }
    passed_ = SystemString(key);
    begun_ = true;
    const auto item = items_.find(key);
    if (item == items_.end()) return false;
    // Not yet begun: the walk lists it sooner itself.
    if (item->second.state == State::Queued) {
      items_.erase(item);
      return false;
    }
    listed_.wait(lock, [&] { return item->second.state == State::Listed; });
    const bool same = std::string_view(item->second.hostPath) == hostPath;
    --held_;
    heldEntries_ -= item->second.listing.entries.size();
    if (same) listing = std::move(item->second.listing);
    items_.erase(item);
    if (!same) return false;
  }
  workWaiting_.notify_all();
  struct stat now {};
  return ::stat(std::string(hostPath).c_str(), &now) == 0 && StillCurrent(listing, now);
}

void ListingAhead::Work() {
  KeepThreadOutsideFigure();
  LocalTimes times;
  std::unique_lock lock(mutex_);
  for (;;) {
    Items::iterator item = items_.end();
    workWaiting_.wait(lock, [&] {
      if (stopping_) return true;
      if (!Room()) return false;
      item = items_.begin();
      while (item != items_.end() && item->second.state != State::Queued) ++item;
      return item != items_.end();
    });
    if (stopping_) return;
    item->second.state = State::Listing;
    ++held_;
    const std::string hostPath(item->second.hostPath);
    lock.unlock();
    HostListing listing;
    try {
      ReadHostListing(hostPath, true, times, listing);
    } catch (const std::bad_alloc&) {
      // Without its time of reading the listing is never current: the walk reads it again.
      listing = HostListing{};
    }
    lock.lock();
    if (stopping_) return;
    if (begun_ && std::string_view(item->first) < std::string_view(passed_)) {
      --held_;
      items_.erase(item);
      continue;
    }
    item->second.state = State::Listed;
    heldEntries_ += listing.entries.size();
    item->second.listing = std::move(listing);
    QueueBelowLocked(item->first, hostPath, item->second.listing);
    listed_.notify_all();
    workWaiting_.notify_all();
  }
}

}  // namespace platform
