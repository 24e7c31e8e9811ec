#include "catalog/tree.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <numeric>

#include "platform/cp437.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"

using namespace platform::literals;

namespace catalog {

NodeName& NodeName::operator=(std::string_view text) {
  length_ = static_cast<std::uint8_t>(std::min(text.size(), kNameLength));
  std::copy_n(text.data(), length_, bytes_);  // an empty view may have no data at all
  return *this;
}

namespace {

// Comment blocks: a length byte and the characters, each of its exact size (but room for
// the link of the free list it may join) carved from large slabs, so that a comment costs its
// own length and no allocator header or rounding. Freed blocks wait on a free list of their
// size; when the last comment goes, the slabs go too.
class CommentStore {
 public:
  char* Allocate(std::size_t bytes) {
    bytes = std::max(bytes, kLinkSize);
    ++live_;
    if (char*& free = freeLists_[bytes]; free != nullptr) {
      char* const block = free;
      free = NextFree(block);
      return block;
    }
    if (slabs_.empty() || slabUsed_ + bytes > slabSize_) {
      // Slabs grow with the catalog, so that a small one takes little memory.
      slabSize_ = std::clamp(total_ / 2, kSmallestSlab, kLargestSlab);
      slabs_.push_back(std::make_unique_for_overwrite<char[]>(slabSize_));
      total_ += slabSize_;
      slabUsed_ = 0;
    }
    char* const block = slabs_.back().get() + slabUsed_;
    slabUsed_ += bytes;
    return block;
  }
  void Release(char* block, std::size_t bytes) {
    char*& list = freeLists_[std::max(bytes, kLinkSize)];
    std::memcpy(block, &list, kLinkSize);  // blocks lie at any byte
    list = block;
    if (--live_ == 0) *this = CommentStore{};
  }

 private:
  static constexpr std::size_t kLinkSize = sizeof(char*);
  static constexpr std::size_t kSmallestSlab = 256;
  static constexpr std::size_t kLargestSlab = 64 * 1024 - 64;  // with the allocator's header, 16 pages
  static char* NextFree(const char* block) {
    char* next;
    std::memcpy(&next, block, kLinkSize);
    return next;
  }

  std::vector<std::unique_ptr<char[]>> slabs_;
  std::size_t slabSize_ = 0, slabUsed_ = 0, total_ = 0;
  std::size_t live_ = 0;
  char* freeLists_[1 + kCommentLength + 1]{};  // by block size
};

// Lives to the end of the process, as the node pool does.
CommentStore& comments = *new CommentStore;

}  // namespace

std::string_view NodeComment::view() const {
  if (block_ == nullptr) return {};
  return {block_ + 1, static_cast<std::uint8_t>(block_[0])};
}

void NodeComment::assign(std::string_view text) {
  const std::size_t length = std::min(text.size(), kCommentLength);
  char* block = comments.Allocate(length + 1);
  block[0] = static_cast<char>(length);
  std::copy_n(text.data(), length, block + 1);
  reset();
  block_ = block;
}

void NodeComment::reset() {
  if (block_ == nullptr) return;
  comments.Release(block_, static_cast<std::uint8_t>(block_[0]) + std::size_t{1});
  block_ = nullptr;
}

namespace {

// The node pool: chunks of room for nodes that grow with the catalog, nodes made one by one
// in the last chunk as they are handed out (so that a large chunk's pages can be made
// resident ahead of the nodes that are filled in), and a free list threaded through
// `nextSibling`. When the last node goes, the chunks go too: every node in them has been
// given back by then, its comment freed, so nothing is left for a node's destructor to do.
struct NodePool {
  std::vector<std::unique_ptr<std::byte[]>> chunks;
  CatalogNode* next = nullptr;   // the room not yet handed out in the last chunk
  CatalogNode* limit = nullptr;
  std::size_t live = 0;
  std::size_t total = 0;  // nodes in all chunks
  CatalogNode* freeList = nullptr;
};

// The pool lives to the end of the process and is not taken apart at exit: the system takes
// back the memory of a million nodes at once, where destroying them one by one would not.
NodePool& pool = *new NodePool;

// The largest chunk: as many nodes as fill 64 pages together with the
// allocator's header, so that a large catalog's chunks waste no page each.
constexpr std::size_t kLargestChunk = (64 * 4096 - 64) / sizeof(CatalogNode);
constexpr std::size_t kPrefaultedSize = 64 * 1024;

// A new last chunk, half as large as all before it.
void GrowPool() {
  const std::size_t count = std::clamp<std::size_t>(pool.total / 2, 16, kLargestChunk);
  const std::size_t bytes = count * sizeof(CatalogNode);
  pool.chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
  pool.next = reinterpret_cast<CatalogNode*>(pool.chunks.back().get());
  pool.limit = pool.next + count;
  pool.total += count;
  if (bytes >= kPrefaultedSize) platform::PrefaultAhead(pool.next, bytes);
}

}  // namespace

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
  return node;
}

void DeleteNode(CatalogNode* node) {
  node->comment.reset();
  node->firstChild = nullptr;
  node->parent = nullptr;
  node->nextSibling = pool.freeList;
  pool.freeList = node;
  if (--pool.live == 0) pool = NodePool{};
}

void NewCatalog() {
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(30, 23, "...one moment please...");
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

void InsertChildrenSorted(const std::vector<CatalogNode*>& nodes, CatalogNode* parent) {
  // One at a time, a later node goes before every equal name, earlier new ones included:
  // so equal names of new nodes stand in reverse order, all before the existing ones.
  std::vector<std::size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::string_view nameA = nodes[a]->name, nameB = nodes[b]->name;
    if (nameA != nameB) return NameLess(nameA, nameB);
    return a > b;
  });
  CatalogNode* previous = nullptr;
  CatalogNode* existing = parent->firstChild;
  CatalogNode** link = &parent->firstChild;
  for (std::size_t index : order) {
    CatalogNode* node = nodes[index];
    node->parent = parent;
    while (existing != nullptr && NameLess(existing->name, node->name)) {
      previous = existing;
      existing = existing->nextSibling;
    }
    link = previous == nullptr ? &parent->firstChild : &previous->nextSibling;
    node->nextSibling = existing;
    *link = node;
    previous = node;
  }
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
  // The walk keeps its own stack, so that a long chain or a deep tree never exhausts the call stack.
  if (CatalogNode* parent = node->parent) {
    CatalogNode** link = &parent->firstChild;
    while (*link != nullptr && *link != node) link = &(*link)->nextSibling;
    if (*link == node) *link = node->nextSibling;
  }
  std::vector<CatalogNode*> pending{node};
  while (!pending.empty()) {
    CatalogNode* current = pending.back();
    pending.pop_back();
    for (CatalogNode* child = current->firstChild; child != nullptr;) {
      CatalogNode* next = child->nextSibling;
      pending.push_back(child);
      child = next;
    }
    DeleteNode(current);
  }
  if (node == CatalogRoot) CatalogRoot = nullptr;
}

}  // namespace catalog
