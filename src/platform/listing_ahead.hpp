#pragma once
// The directories below the ones a tree walk has reached, listed on worker threads before the
// walk asks for them. The walk goes depth first in the order of the 8.3 names, so a directory's
// place in it is the sequence of the 8.3 names of its path (its walk key), and the workers take
// the queued directory that comes first. Each listing is handed over once, and only while its
// directory is still as it was read; the whole set lives for one walk.

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/host_listing.hpp"
#include "platform/memory.hpp"
#include "platform/threads.hpp"

namespace platform {

class ListingAhead {
 public:
  // Like the volume that owns it, outside the free-memory figure.
  static void* operator new(std::size_t size) { return SystemAllocator<char>().allocate(size); }
  static void operator delete(void* block) { std::free(block); }

  // Starts `workers` threads; of the listings held, at most `descriptors` keep their
  // directory open for the walk.
  ListingAhead(unsigned workers, std::size_t descriptors);
  // The listings held and in the making, at most: each may hold a descriptor.
  static constexpr std::size_t kHeldDirectories = 512;
  // Stops the workers and joins them; listings not taken are dropped.
  ~ListingAhead();
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;

  // The walk key of the entry `shortName` inside the directory of key `key`, made in the
  // block of `key`: a key built name by name down a path grows one string.
  static SystemString KeyBelow(SystemString key, std::string_view shortName);
  // Queues the subdirectories of `listing`, the directory at `hostPath` whose walk key is `key`.
  void QueueBelow(std::string_view key, std::string_view hostPath, const HostListing& listing);
  // Hands over the listing of the directory of walk key `key` at `hostPath`, waiting for the
  // worker at it; false when none was made. Whether the directory is still as it was read is
  // the caller's to tell (StillCurrent). Directories that come before it in the walk are
  // dropped: the walk has passed them.
  bool Take(std::string_view key, std::string_view hostPath, HostListing& listing);
  // Has a worker close the descriptor of a directory the walk has left: closing a directory
  // that was read frees what the system kept of its reading, work the walk need not wait for.
  void CloseLater(Descriptor directory);

 private:
  enum class State { Queued, Listing, Listed };
  struct Item {
    SystemString hostPath;
    State state = State::Queued;
    HostListing listing;
  };
  using Items = std::map<SystemString, Item, std::less<>, SystemAllocator<std::pair<const SystemString, Item>>>;
  using Queued = std::set<std::string_view, std::less<>, SystemAllocator<std::string_view>>;
  using Descriptors = SystemVector<Descriptor>;

  void Work();
  // True when the listings held and in the making leave room for one more.
  bool Room();
  // The items of the subdirectories of `listing`, made before the lock is taken.
  static Items SubdirectoriesOf(std::string_view key, std::string_view hostPath, const HostListing& listing);
  // Queues the items of `below` that the walk has not passed; the rest stay in it.
  void QueueLocked(Items& below);
  // Wakes as many idle workers as there are `work` items queued that they may begin.
  void WakeWorkers(std::size_t work);
  // The queued item that a worker may begin: the first in the walk's order, unless that is
  // the directory the walk asks for next, which the walk lists itself sooner than a worker
  // could hand it over.
  Queued::iterator NextForWorker();
  // Takes the item out, to be freed once the lock is let go.
  Items::node_type Drop(Items::iterator item);

  SpinningMutex mutex_;
  Condition workWaiting_, listed_;
  Items items_;
  // The keys of the items not yet begun, in the order of the walk.
  Queued queued_;
  bool walkWaiting_ = false;  // for the item a worker is at
  bool resting_ = false;      // the workers wait for the walk to take what they hold
  SystemString passed_;  // the walk key taken last: nothing before it is asked for again
  bool begun_ = false;   // a key has been taken
  bool stopping_ = false;
  std::size_t held_ = 0;         // items being listed or listed and not yet taken
  std::size_t heldEntries_ = 0;  // the entries of the listed ones
  std::size_t descriptors_;
  Descriptors walkClosing_;  // the walk's, handed over with its next Take
  Descriptors closing_;      // for the next worker that begins an item
  std::vector<std::thread, SystemAllocator<std::thread>> workers_;
};

}  // namespace platform
