/*
 * Supplies the archive readers with bytes and turns archive members into catalog nodes.
 * ArchiveFile keeps one window of the file and answers Fetch from it while the wanted bytes lie
 * inside; after a failure it returns nothing more, and the reader asks Failed. MemberList gathers
 * the accepted members and links them when it is destroyed. Windows up to the shared size lie in
 * one static buffer, so reads from two open archives must not be mixed.
 */
#include "reader/archives/archive_common.hpp"

#include <algorithm>
#include <array>

#include "catalog/catalog_file.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "reader/masks.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

namespace reader {

namespace {

// Headers lie close together in archives of small members, so one read serves many of them.
constexpr std::size_t kReadAheadBytes = 8192;
// The largest ZIP archive comment and the end record.
constexpr std::size_t kSharedBytes = 65535 + 22;
std::array<std::uint8_t, kSharedBytes> sharedWindow;

}  // namespace

// Each turn adds a blank on both sides, so a shorter text of odd length ends at 79 characters and
// one of even length at 80.
void ShowAbortMessage(std::string_view text) {
  std::string padded(text);
  while (padded.size() < 79) padded = " " + padded + " ";
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(1, 23, padded);
  shell::WriteMenuText(20, 24, kAbortedText);
  platform::WaitForKey();
}

ArchiveFile::ArchiveFile(const catalog::CatalogNode& entry) {
  file_.Open(entry.name.view());
  if (!file_.IsOpen() || platform::PendingIOResult() != 0) {
    // The open error is taken here, or a later, unrelated check would find it.
    platform::TakeIOResult();
    file_.Close();
    ShowAbortMessage("ERROR - contents of" + std::string(entry.name.view()) + " not cataloged");
    return;
  }
  open_ = true;
  size_ = file_.Size();
  if (platform::PendingIOResult() != 0) {
    platform::TakeIOResult();
    // The file stays open but counts as failed, so a reader can note damage instead of taking it
    // for an empty file.
    failed_ = true;
    size_ = 0;
  }
}

ArchiveFile::~ArchiveFile() {
  if (open_) file_.Close();
}

platform::ByteSpan ArchiveFile::Fetch(std::uint64_t position, std::size_t count) {
  if (failed_ || position >= size_) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - position));
  // The start is compared first because the unsigned difference would wrap for an earlier
  // position. With a window of 8192 bytes from 0, 29 bytes at 8180 would need 8209 and cause a new
  // read.
  if (position >= windowStart_ && position - windowStart_ + count <= windowSize_)
    return {window_ + (position - windowStart_), count};
  const auto ahead = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kReadAheadBytes), size_ - position));
  // A bad sector in the bytes read ahead must not cost the bytes asked for.
  if (!ReadWindow(position, ahead, true) && !(ahead > count && ReadWindow(position, count, true))) {
    failed_ = true;
    return {};
  }
  return {window_, std::min(count, windowSize_)};
}

platform::ByteSpan ArchiveFile::Load(std::uint64_t position, std::size_t count) {
  if (failed_ || position >= size_) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - position));
  if (!ReadWindow(position, count, false)) {
    failed_ = true;
    return {};
  }
  return {window_, windowSize_};
}

bool ArchiveFile::ReadWindow(std::uint64_t position, std::size_t count, bool shared) {
  // The swap gives back the old block's memory, which clear() need not do, before a new block is
  // taken.
  std::vector<std::uint8_t>().swap(block_);
  if (!shared || count > sharedWindow.size()) block_.resize(count);
  std::uint8_t* target = block_.empty() ? sharedWindow.data() : block_.data();
  // The old window is void from here on: its bytes may be overwritten, and after a failed read
  // Fetch must not find them.
  windowSize_ = 0;
  file_.Seek(position);
  const std::size_t got = file_.Read(target, count);
  if (platform::TakeIOResult() != 0) return false;
  window_ = target;
  windowSize_ = std::min(got, count);
  windowStart_ = position;
  return true;
}

catalog::CatalogNode* AddArchiveDirectory(catalog::CatalogNode* volume, std::string_view path,
                                          const catalog::CatalogNode& entry) {
  const std::string text = std::string(path) + "\\" + std::string(entry.name.view());
  catalog::CatalogNode* directory = catalog::NewNode();
  directory->comment.assign(text);
  platform::WriteAt(shell::FitText(text, 43), 15, 24,
                    settings::ColourAttribute(settings::WindowBackground, settings::WindowText));
  catalog::InsertChildSorted(directory, volume);
  return directory;
}

// Replaces whatever comment the entry had.
void NoteDamage(catalog::CatalogNode* entry, std::string_view note) { entry->comment.assign(note); }

bool MemberMemoryShort() {
  if (platform::FreeMemory() >= kMemberMemory) return false;
  ShowAbortMessage(kLowMemoryText);
  return true;
}

// Runs on a reader's early return as well, so the members added before a stop are kept.
MemberList::~MemberList() { catalog::InsertChildrenSorted(members_, directory_); }

void MemberList::Add(std::string_view name, std::uint8_t attributes, double size, std::uint16_t date) {
  // The masks see the stored name, before MemberNameText cuts it or changes characters in it.
  if (!PassesMemberMasks(name)) return;
  catalog::CatalogNode* member = catalog::NewNode();
  member->name = MemberNameText(name);
  member->attributes = attributes;
  member->size = size;
  member->date = date;
  members_.Add(member);
  shell::ShowFreeMemory();
}

std::string MemberNameText(std::string_view stored) { return catalog::LineSafeText(stored.substr(0, catalog::kNameLength)); }

}  // namespace reader
