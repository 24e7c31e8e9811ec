#pragma once
// The catalog tree: one root, volume nodes below it, directory and archive directory nodes
// below the volumes (all of a volume's directories, at any depth, with the path in the
// comment), and entry and member nodes below those.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.hpp"

namespace catalog {

inline constexpr std::size_t kNameLength = 12;
inline constexpr std::size_t kCommentLength = 80;
// The attributes of a volume node: directory and volume label together.
inline constexpr std::uint8_t kVolumeAttributes = platform::kDirectory | platform::kVolumeLabel;

// A node's name: up to 12 code page 437 characters held inside the node; longer texts are cut.
class NodeName {
 public:
  NodeName() = default;
  NodeName(std::string_view text) { *this = text; }  // NOLINT: a name is assigned from texts everywhere
  NodeName& operator=(std::string_view text);
  // The first `length` characters (cut at 12) of the 12 bytes at `bytes`, which must all be
  // readable: copied as one piece.
  void AssignPadded(const char* bytes, std::size_t length) {
    std::memcpy(bytes_, bytes, kNameLength);
    length_ = static_cast<std::uint8_t>(length < kNameLength ? length : kNameLength);
  }
  std::string_view view() const { return {bytes_, length_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  // Byte-wise order and equality in a few word operations, as when the reader sorts or pairs
  // a directory's entries (no call to compare bytes for each pair).
  static bool Less(const NodeName& a, const NodeName& b) {
    const std::uint64_t aHigh = a.High(), bHigh = b.High();
    if (aHigh != bHigh) return aHigh < bHigh;
    const std::uint32_t aLow = a.Low(), bLow = b.Low();
    if (aLow != bLow) return aLow < bLow;
    return a.length_ < b.length_;
  }
  static bool Same(const NodeName& a, const NodeName& b) {
    return a.length_ == b.length_ && a.High() == b.High() && a.Low() == b.Low();
  }

 private:
  // The first eight and the last four bytes as numbers whose first byte is the highest, the
  // bytes past the name's end taken as 0: the bytes are ordered as the numbers are, and a name
  // that is equal to another up to the shorter one's end is told apart by its length.
  std::uint64_t High() const {
    std::uint64_t word;
    std::memcpy(&word, bytes_, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return length_ >= 8 ? word : word & ~(~std::uint64_t{0} >> (8 * length_));
  }
  std::uint32_t Low() const {
    std::uint32_t word;
    std::memcpy(&word, bytes_ + 8, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    const unsigned kept = length_ > 8 ? length_ - 8u : 0u;
    return kept >= 4 ? word : word & ~(~std::uint32_t{0} >> (8 * kept));
  }

  char bytes_[kNameLength]{};
  std::uint8_t length_ = 0;
};

// An optional text of up to 80 characters owned by its node: none, or a text (maybe empty).
// It is held as the number of its block in the catalog's comment store, which takes half the
// room of a pointer in every node.
class NodeComment {
 public:
  NodeComment() = default;
  NodeComment(const NodeComment&) = delete;
  NodeComment& operator=(const NodeComment&) = delete;
  NodeComment(NodeComment&& other) noexcept : block_(other.block_) { other.block_ = 0; }
  NodeComment& operator=(NodeComment&& other) noexcept {
    if (this != &other) {
      reset();
      block_ = other.block_;
      other.block_ = 0;
    }
    return *this;
  }
  ~NodeComment() { reset(); }
  bool has_value() const { return block_ != 0; }
  explicit operator bool() const { return has_value(); }
  // The text; empty when there is none.
  std::string_view view() const;
  // Gives the node a comment (cut to 80 characters).
  void assign(std::string_view text);
  // Removes the comment: the node has none.
  void reset();

 private:
  std::uint32_t block_ = 0;  // 0 for none; the block's first byte is the length, then the characters
};

// A node's size, a double (exact to 2^53) held in four bytes: whole sizes below 3.75 GiB (most
// files) and -1 (a directory) as they are, any other value in the catalog's store of sizes,
// known by its number there. It reads and is set as a double.
class NodeSize {
 public:
  NodeSize() = default;
  NodeSize(const NodeSize&) = delete;
  NodeSize& operator=(const NodeSize&) = delete;
  NodeSize(NodeSize&& other) noexcept : held_(other.held_) { other.held_ = 0; }
  NodeSize& operator=(NodeSize&& other) noexcept {
    if (this != &other) {
      Release();
      held_ = other.held_;
      other.held_ = 0;
    }
    return *this;
  }
  ~NodeSize() { Release(); }
  NodeSize& operator=(double value) {
    // A whole size, -0 excepted, is held as it is.
    if (value >= 0 && value < kFirstStored && !std::signbit(value) &&
        value == static_cast<double>(static_cast<std::uint32_t>(value))) {
      Release();
      held_ = static_cast<std::uint32_t>(value);
      return *this;
    }
    return AssignOther(value);
  }
  // The held form of -1, a directory's size.
  static constexpr std::uint32_t kHeldMinusOne = 0xFFFFFFFF;
  // A whole size below 3.75 GiB (the largest that a line in the writer's layout holds is
  // 99,999,999), or kHeldMinusOne, which the node holds itself: set without a double's tests.
  void SetHeld(std::uint32_t value) {
    Release();
    held_ = value;
  }
  operator double() const {  // NOLINT: read as a double
    if (held_ < kFirstStored) return held_;
    return held_ == kHeldMinusOne ? -1.0 : Stored();
  }
  // Whether the size is a whole number held in the node, nearly every size; then `value`.
  bool Whole(std::uint32_t& value) const {
    value = held_;
    return held_ < kFirstStored;
  }

 private:
  static constexpr std::uint32_t kFirstStored = 0xF0000000;
  void Release() {
    if (held_ >= kFirstStored && held_ != kHeldMinusOne) ReleaseStored();
  }
  // Holds -1, or any value but a whole size, in the node or the store.
  NodeSize& AssignOther(double value);
  double Stored() const;
  void ReleaseStored();

  std::uint32_t held_ = 0;  // the size, kHeldMinusOne, or kFirstStored plus the number in the store
};

struct CatalogNode;
// The number of a node in the node pool (0 for none), and the node of a number.
inline std::uint32_t NodeNumber(const CatalogNode* node);
inline CatalogNode* NodeOfNumber(std::uint32_t number);

// A link to a node held as its number in the node pool, which takes half the room of a
// pointer; it reads and is set as a pointer.
class NodeLink {
 public:
  NodeLink() = default;
  NodeLink(CatalogNode* node) : number_(NodeNumber(node)) {}  // NOLINT: set as a pointer
  NodeLink(std::nullptr_t) {}                                  // NOLINT: set as a pointer
  NodeLink& operator=(CatalogNode* node) {
    number_ = NodeNumber(node);
    return *this;
  }
  // A cleared link needs no look-up of a chunk.
  NodeLink& operator=(std::nullptr_t) {
    number_ = 0;
    return *this;
  }
  operator CatalogNode*() const { return NodeOfNumber(number_); }  // NOLINT: read as a pointer
  CatalogNode* operator->() const { return NodeOfNumber(number_); }

 private:
  std::uint32_t number_ = 0;
};

struct CatalogNode {
  NodeName name;
  std::uint8_t attributes = 0;
  std::uint16_t date = 0;
  NodeSize size;
  NodeLink nextSibling;
  NodeLink firstChild;
  NodeLink parent;
  NodeComment comment;
};

// What every link reads of the node pool, which keeps it: the first node of each chunk by the
// chunk's place, and the chunk of the node whose number was asked for last. A node's number
// is its chunk's place (from 1) times 8192, plus the node's place in it.
struct NodePoolIndex {
  CatalogNode* const* chunkStarts = nullptr;
  std::uintptr_t lastStart = 0, lastEnd = 0;
  std::uint32_t lastChunk = 0;  // the chunk's place, as it stands in a number
};
inline NodePoolIndex PoolIndex;
inline constexpr unsigned kNodeSlotBits = 13;

// The number of a node outside the chunk of the node asked for last.
std::uint32_t NodeNumberElsewhere(const CatalogNode* node);

inline std::uint32_t NodeNumber(const CatalogNode* node) {
  // A node linked mostly lies in the chunk of the one linked before it.
  const auto address = reinterpret_cast<std::uintptr_t>(node);
  const NodePoolIndex& index = PoolIndex;
  if (address >= index.lastStart && address < index.lastEnd)
    return index.lastChunk | static_cast<std::uint32_t>((address - index.lastStart) / sizeof(CatalogNode));
  return NodeNumberElsewhere(node);
}

inline CatalogNode* NodeOfNumber(std::uint32_t number) {
  if (number == 0) return nullptr;
  return PoolIndex.chunkStarts[(number >> kNodeSlotBits) - 1] + (number & ((1u << kNodeSlotBits) - 1));
}

// Nodes come from a pool so that a large catalog costs little more than the nodes themselves;
// a node linked to as a parent must be one of them.
CatalogNode* NewNode();
// Gives a node (not its children or chain) back to the pool; its comment is freed.
void DeleteNode(CatalogNode* node);

// The tree and its flags.
inline CatalogNode* CatalogRoot = nullptr;
inline std::string CurrentCatalogName;
inline bool CatalogChanged = false;
inline bool CatalogOutOfMemory = false;

// Discards the catalog and starts an empty one named after the default catalog.
void NewCatalog();
// Links the node into the parent's chain at its place in name order (before equal names).
void InsertChildSorted(CatalogNode* node, CatalogNode* parent);
// Nodes gathered for one parent before they are linked in, chained through `nextSibling`, so
// that gathering them takes no memory of its own.
class NodeBatch {
 public:
  void Add(CatalogNode* node) {
    node->nextSibling = lastAdded_;
    lastAdded_ = node;
  }
  // The nodes from the last added back to the first; the batch is empty afterwards.
  CatalogNode* Take() {
    CatalogNode* const nodes = lastAdded_;
    lastAdded_ = nullptr;
    return nodes;
  }

 private:
  CatalogNode* lastAdded_ = nullptr;
};
// Links the batch's nodes into the parent's chain as InsertChildSorted would, one after
// another in the order they were added, in O((n + m) log n) rather than a walk of the chain
// for each, and without taking memory.
void InsertChildrenSorted(NodeBatch& batch, CatalogNode* parent);
// The first child of the parent whose name equals the text exactly, or none.
CatalogNode* FindChild(std::string_view name, const CatalogNode* parent);
// The volume part of a catalog path: up to its second colon when it holds two or more, else up
// to its first, else empty (a volume read from a path, such as C:\UTIL:, has a colon inside).
std::string_view VolumePart(std::string_view path);
// The directory or archive directory node whose path is the text, or none.
CatalogNode* FindDirectory(std::string_view path);
// Frees the node with all its descendants and unlinks it from its parent's chain.
void FreeSubtree(CatalogNode* node);
// Byte-wise order of names: unsigned values, a proper prefix first.
inline bool NameLess(std::string_view a, std::string_view b) { return a < b; }
inline bool NameLess(const NodeName& a, const NodeName& b) { return NodeName::Less(a, b); }

}  // namespace catalog
