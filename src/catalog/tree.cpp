#include "catalog/tree.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/cp437.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"

using namespace platform::literals;

namespace catalog {

NodeName& NodeName::operator=(std::string_view text) {
  length_ = static_cast<std::uint8_t>(std::min(text.size(), kNameLength));
  std::copy_n(text.data(), length_, bytes_);  // an empty view may have no data at all
  return *this;
}

namespace {

// Room that a pool holds free for reuse, which the free-memory figure counts as free.
class PoolRoom {
 public:
  void Add(std::size_t bytes) {
    bytes_ += bytes;
    platform::AddPoolRoom(static_cast<std::int64_t>(bytes));
  }
  void Take(std::size_t bytes) {
    bytes_ -= bytes;
    platform::AddPoolRoom(-static_cast<std::int64_t>(bytes));
  }
  // The pool gives its blocks back to the heap.
  void Clear() { Take(bytes_); }

 private:
  std::size_t bytes_ = 0;
};

// Comment blocks: a length byte and the characters, each of its exact size (but room for
// the link of the free list it may join) carved from large slabs, so that a comment costs its
// own length and no allocator header or rounding. A block is known by its number: the slab's
// place (from 1) times 65536, plus the block's place in the slab. Freed blocks wait on a
// free list of their size; when the last comment goes, the slabs go too.
class CommentStore {
 public:
  std::uint32_t Allocate(std::size_t bytes) {
    bytes = std::max(bytes, kLinkSize);
    ++live_;
    if (std::uint32_t& free = freeLists_[bytes]; free != 0) {
      room_.Take(bytes);
      const std::uint32_t block = free;
      std::memcpy(&free, At(block), kLinkSize);
      return block;
    }
    if (slabs_.empty() || slabUsed_ + bytes > slabSize_) {
      room_.Take(slabSize_ - slabUsed_);  // the old slab's tail stays unused
      // Slabs grow with the catalog, so that a small one takes little memory, and never
      // beyond the budget.
      slabSize_ = std::max(bytes, std::min(std::clamp(total_ / 2, kSmallestSlab, kLargestSlab), platform::HeapRoom()));
      slabs_.push_back(std::make_unique_for_overwrite<char[]>(slabSize_));
      total_ += slabSize_;
      slabUsed_ = 0;
      room_.Add(slabSize_);
    }
    const auto block = static_cast<std::uint32_t>(slabs_.size() << kPlaceBits | slabUsed_);
    slabUsed_ += bytes;
    room_.Take(bytes);
    return block;
  }
  char* At(std::uint32_t block) const { return slabs_[(block >> kPlaceBits) - 1].get() + (block & kPlaceMask); }
  void Release(std::uint32_t block, std::size_t bytes) {
    bytes = std::max(bytes, kLinkSize);
    std::uint32_t& list = freeLists_[bytes];
    std::memcpy(At(block), &list, kLinkSize);  // blocks lie at any byte
    list = block;
    room_.Add(bytes);
    if (--live_ == 0) {
      room_.Clear();
      *this = CommentStore{};
    }
  }

 private:
  static constexpr std::size_t kLinkSize = sizeof(std::uint32_t);
  static constexpr unsigned kPlaceBits = 16;
  static constexpr std::uint32_t kPlaceMask = (1u << kPlaceBits) - 1;
  static constexpr std::size_t kSmallestSlab = 256;
  static constexpr std::size_t kLargestSlab = 64 * 1024 - 64;  // with the allocator's header, 16 pages
  static_assert(kLargestSlab <= kPlaceMask);

  // The store's own record of its slabs, like the system's record of memory blocks, lies
  // outside the figure: near a spent budget, its growth would count where no comment is.
  platform::SystemVector<std::unique_ptr<char[]>> slabs_;
  std::size_t slabSize_ = 0, slabUsed_ = 0, total_ = 0;
  std::size_t live_ = 0;
  std::uint32_t freeLists_[1 + kCommentLength + 1]{};  // by block size
  PoolRoom room_;  // the free blocks and the rest of the last slab
};

// Lives to the end of the process, as the node pool does.
CommentStore& comments = *new CommentStore;

}  // namespace

std::string_view NodeComment::view() const {
  if (block_ == 0) return {};
  const char* const block = comments.At(block_);
  return {block + 1, static_cast<std::uint8_t>(block[0])};
}

void NodeComment::assign(std::string_view text) {
  const std::size_t length = std::min(text.size(), kCommentLength);
  const std::uint32_t number = comments.Allocate(length + 1);
  char* const block = comments.At(number);
  block[0] = static_cast<char>(length);
  std::copy_n(text.data(), length, block + 1);
  reset();
  block_ = number;
}

void NodeComment::reset() {
  if (block_ == 0) return;
  comments.Release(block_, static_cast<std::uint8_t>(comments.At(block_)[0]) + std::size_t{1});
  block_ = 0;
}

namespace {

// Sizes that a node cannot hold itself, by number. The numbers given back wait on a free list
// threaded through their slots, so that giving one back never allocates; when the last size
// goes, the store's memory goes too.
struct SizeStore {
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::vector<double> values;
  std::uint64_t firstFree = kNone;
  std::size_t live = 0;
};
SizeStore& sizes = *new SizeStore;  // lives to the end of the process, as the node pool does

}  // namespace

NodeSize& NodeSize::AssignOther(double value) {
  if (value == -1.0) {
    Release();
    held_ = kHeldMinusOne;
    return *this;
  }
  if (held_ < kFirstStored || held_ == kHeldMinusOne) {
    std::uint64_t number = sizes.firstFree;
    if (number != SizeStore::kNone) {
      std::memcpy(&sizes.firstFree, &sizes.values[number], sizeof number);
    } else {
      if (sizes.values.size() >= kHeldMinusOne - kFirstStored) throw std::bad_alloc();
      number = sizes.values.size();
      sizes.values.push_back(0);
    }
    ++sizes.live;
    held_ = kFirstStored + static_cast<std::uint32_t>(number);
  }
  sizes.values[held_ - kFirstStored] = value;
  return *this;
}

double NodeSize::Stored() const { return sizes.values[held_ - kFirstStored]; }

void NodeSize::ReleaseStored() {
  const std::uint64_t number = held_ - kFirstStored;
  std::memcpy(&sizes.values[number], &sizes.firstFree, sizeof number);
  sizes.firstFree = number;
  held_ = 0;
  if (--sizes.live == 0) sizes = SizeStore{};
}

namespace {

// The node pool: chunks of room for nodes that grow with the catalog, nodes made one by one
// in the last chunk as they are handed out (so that a large chunk's pages can be made
// resident ahead of the nodes that are filled in), and a free list threaded through
// `nextSibling`. When the last node goes, the chunks go too: every node in them has been
// given back by then, its comment freed, so nothing is left for a node's destructor to do.
struct NodePool {
  // Where a chunk lies, for finding the chunk of a node.
  struct Place {
    std::uintptr_t start, end;
    std::uint32_t chunk;
  };
  // The pool's own records lie outside the figure, as the comment store's do.
  platform::SystemVector<std::unique_ptr<std::byte[]>> chunks;
  platform::SystemVector<CatalogNode*> starts;  // the first node of each chunk, for PoolIndex
  platform::SystemVector<Place> places;  // in the order of their addresses
  CatalogNode* next = nullptr;   // the room not yet handed out in the last chunk
  CatalogNode* limit = nullptr;
  std::size_t live = 0;
  std::size_t total = 0;  // nodes in all chunks
  CatalogNode* freeList = nullptr;
  PoolRoom room;  // the nodes not handed out
};
constexpr unsigned kSlotBits = kNodeSlotBits;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;

// The pool lives to the end of the process and is not taken apart at exit: the system takes
// back the memory of a million nodes at once, where destroying them one by one would not.
NodePool& pool = *new NodePool;

// The largest chunk: as many nodes as fill 64 pages together with the
// allocator's header, so that a large catalog's chunks waste no page each.
constexpr std::size_t kLargestChunk = (64 * 4096 - 64) / sizeof(CatalogNode);
static_assert(kLargestChunk <= kSlotMask);
constexpr std::size_t kPrefaultedSize = 64 * 1024;

bool Holds(const NodePool::Place& place, std::uintptr_t address) { return address >= place.start && address < place.end; }

// A new last chunk, half as large as all before it, but never beyond the budget.
void GrowPool() {
  const std::size_t count = std::max<std::size_t>(
      1, std::min(std::clamp<std::size_t>(pool.total / 2, 16, kLargestChunk), platform::HeapRoom() / sizeof(CatalogNode)));
  const std::size_t bytes = count * sizeof(CatalogNode);
  pool.chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
  const auto start = reinterpret_cast<std::uintptr_t>(pool.chunks.back().get());
  const auto place = std::upper_bound(pool.places.begin(), pool.places.end(), start,
                                      [](std::uintptr_t at, const NodePool::Place& p) { return at < p.start; });
  pool.places.insert(place, {start, start + bytes, static_cast<std::uint32_t>(pool.chunks.size())});
  pool.next = reinterpret_cast<CatalogNode*>(pool.chunks.back().get());
  pool.starts.push_back(pool.next);
  PoolIndex.chunkStarts = pool.starts.data();
  pool.limit = pool.next + count;
  pool.total += count;
  pool.room.Add(bytes);
  if (bytes >= kPrefaultedSize) platform::PrefaultAhead(pool.next, bytes);
}

}  // namespace

std::uint32_t NodeNumberElsewhere(const CatalogNode* node) {
  if (node == nullptr) return 0;
  const auto address = reinterpret_cast<std::uintptr_t>(node);
  const auto after = std::upper_bound(pool.places.begin(), pool.places.end(), address,
                                      [](std::uintptr_t at, const NodePool::Place& p) { return at < p.start; });
  // Only the pool's nodes are ever linked to.
  if (after == pool.places.begin() || !Holds(*(after - 1), address)) std::abort();
  const NodePool::Place& place = *(after - 1);
  PoolIndex.lastStart = place.start;
  PoolIndex.lastEnd = place.end;
  PoolIndex.lastChunk = place.chunk << kSlotBits;
  return NodeNumber(node);
}

CatalogNode* NewNode() {
  CatalogNode* node;
  if (pool.freeList != nullptr) {
    node = pool.freeList;
    pool.freeList = node->nextSibling;
    *node = CatalogNode{};
  } else {
    if (pool.next == pool.limit) GrowPool();
    node = new (pool.next++) CatalogNode{};
  }
  ++pool.live;
  pool.room.Take(sizeof(CatalogNode));
  return node;
}

namespace {

// Puts a node on the pool's free list, its comment freed; its other links are the caller's.
void GiveBack(CatalogNode* node) {
  node->comment.reset();
  node->size = 0.0;  // a size in the store goes back to it, so that the store empties with the pool
  node->nextSibling = pool.freeList;
  pool.freeList = node;
}

// Counts nodes given back; when none is left, the pool gives its memory back.
void CountGivenBack(std::size_t count) {
  pool.room.Add(count * sizeof(CatalogNode));
  pool.live -= count;
  if (pool.live == 0) {
    pool.room.Clear();
    pool = NodePool{};
    PoolIndex = NodePoolIndex{};
  }
}

}  // namespace

void DeleteNode(CatalogNode* node) {
  GiveBack(node);
  node->firstChild = nullptr;
  node->parent = nullptr;
  CountGivenBack(1);
}

void NewCatalog() {
  if (CatalogRoot != nullptr) FreeSubtree(CatalogRoot);
  CatalogRoot = NewNode();
  CatalogRoot->name = "root";
  CatalogRoot->comment.assign("");
  CurrentCatalogName = settings::Settings.defaultCatalog;
  CatalogChanged = false;
  CatalogOutOfMemory = false;
}

void InsertChildSorted(CatalogNode* node, CatalogNode* parent) {
  node->parent = parent;
  CatalogNode* previous = nullptr;
  CatalogNode* current = parent->firstChild;
  while (current != nullptr && NameLess(current->name, node->name)) {
    previous = current;
    current = current->nextSibling;
  }
  node->nextSibling = current;
  if (previous == nullptr) parent->firstChild = node;
  else previous->nextSibling = node;
}

namespace {

// Merges two chains in name order; of equal names, those of `first` go first.
CatalogNode* MergeChains(CatalogNode* first, CatalogNode* second) {
  NodeLink merged;
  NodeLink* tail = &merged;
  while (first != nullptr && second != nullptr) {
    CatalogNode*& next = NameLess(second->name, first->name) ? second : first;
    *tail = next;
    tail = &next->nextSibling;
    next = next->nextSibling;
  }
  *tail = first != nullptr ? first : second;
  return merged;
}

// Cuts the run at the head of the chain off it: the nodes up to the first that comes before
// the one ahead of it, or a run of names that fall all the way, turned round so that it rises.
// Only names that fall strictly are turned, so that equal names keep their order.
CatalogNode* TakeRun(CatalogNode*& chain) {
  CatalogNode* const head = chain;
  CatalogNode* last = head;
  CatalogNode* next = head->nextSibling;
  if (next != nullptr && NameLess(next->name, head->name)) {
    CatalogNode* risen = head;
    head->nextSibling = nullptr;
    while (next != nullptr && NameLess(next->name, risen->name)) {
      CatalogNode* const after = next->nextSibling;
      next->nextSibling = risen;
      risen = next;
      next = after;
    }
    chain = next;
    return risen;
  }
  while (next != nullptr && !NameLess(next->name, last->name)) {
    last = next;
    next = next->nextSibling;
  }
  last->nextSibling = nullptr;
  chain = next;
  return head;
}

// Sorts a chain by name, keeping the order of equal names: a merge sort over the runs already
// in the chain (a listing comes mostly in order, or in reverse), runs[k] holding 2^k of them,
// each earlier in the chain than those of lower k.
CatalogNode* SortChain(CatalogNode* chain) {
  CatalogNode* runs[64] = {};
  while (chain != nullptr) {
    CatalogNode* run = TakeRun(chain);
    std::size_t k = 0;
    for (; runs[k] != nullptr; ++k) {
      run = MergeChains(runs[k], run);
      runs[k] = nullptr;
    }
    runs[k] = run;
  }
  CatalogNode* sorted = nullptr;
  for (CatalogNode* run : runs)
    if (run != nullptr) sorted = MergeChains(run, sorted);
  return sorted;
}

}  // namespace

void InsertChildrenSorted(NodeBatch& batch, CatalogNode* parent) {
  // One at a time, a later node goes before every equal name, earlier new ones included. The
  // batch holds them last first, so a sort that keeps that order, and a merge that puts them
  // before the existing equal names, give the same chain.
  CatalogNode* const nodes = batch.Take();
  for (CatalogNode* node = nodes; node != nullptr; node = node->nextSibling) node->parent = parent;
  parent->firstChild = MergeChains(SortChain(nodes), parent->firstChild);
}

CatalogNode* FindChild(std::string_view name, const CatalogNode* parent) {
  if (name.size() > kNameLength) return nullptr;
  for (CatalogNode* child = parent->firstChild; child != nullptr; child = child->nextSibling)
    if (child->name.view() == name) return child;
  return nullptr;
}

std::string_view VolumePart(std::string_view path) {
  const std::size_t firstColon = path.find(':');
  if (firstColon == std::string_view::npos) return {};
  const std::size_t secondColon = path.find(':', firstColon + 1);
  return path.substr(0, (secondColon != std::string_view::npos ? secondColon : firstColon) + 1);
}

CatalogNode* FindDirectory(std::string_view path) {
  path = path.substr(0, kCommentLength);
  const CatalogNode* volume = FindChild(VolumePart(path), CatalogRoot);
  if (volume == nullptr) return nullptr;
  for (CatalogNode* child = volume->firstChild; child != nullptr; child = child->nextSibling)
    if (child->comment && child->comment.view() == path) return child;
  return nullptr;
}

void FreeSubtree(CatalogNode* node) {
  if (CatalogNode* parent = node->parent) {
    NodeLink* link = &parent->firstChild;
    while (*link != nullptr && *link != node) link = &(*link)->nextSibling;
    if (*link == node) *link = node->nextSibling;
  }
  // Depth first, needing neither the call stack nor memory of its own, however deep or long
  // the tree (a volume discarded for want of memory is freed without taking any): a node freed
  // while its children are keeps in its child link where its chain goes on, and in its parent
  // link the node above it that does the same.
  if (node == CatalogRoot) CatalogRoot = nullptr;
  node->nextSibling = nullptr;
  CatalogNode* pending = node;
  CatalogNode* above = nullptr;
  std::size_t freed = 0;
  while (pending != nullptr || above != nullptr) {
    if (pending == nullptr) {
      CatalogNode* const done = above;
      pending = done->firstChild;
      above = done->parent;
      done->firstChild = nullptr;
      done->parent = nullptr;
      continue;
    }
    CatalogNode* const current = pending;
    CatalogNode* const child = current->firstChild;
    pending = current->nextSibling;
    GiveBack(current);
    ++freed;
    if (child != nullptr) {
      current->firstChild = pending;
      current->parent = above;
      above = current;
      pending = child;
    } else {
      current->firstChild = nullptr;
      current->parent = nullptr;
    }
  }
  CountGivenBack(freed);
}

}  // namespace catalog
