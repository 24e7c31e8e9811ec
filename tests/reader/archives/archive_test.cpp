/*
 * Hangs a volume, a \WORK folder and an archive entry into a fresh catalog, runs a member reader
 * on that entry and turns what it left in the tree into text lines for comparing. SetUp makes the
 * catalog and the volume, Read adds the folder and the entry, and Directory, Members and Note look
 * at the result. NewVolume gives the next Read an empty volume, so that Directory cannot find the
 * node of an earlier archive.
 */
#include "reader/archives/archive_test.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/memory.hpp"

namespace archive_test {

// Low byte first: 0x1234 is stored as 34 12. Put32 and Put64 build on this, low half first.
void Put16(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, std::uint32_t value) {
  Put16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(bytes, static_cast<std::uint16_t>(value >> 16));
}

void Put64(std::string& bytes, std::uint64_t value) {
  Put32(bytes, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  Put32(bytes, static_cast<std::uint32_t>(value >> 32));
}

std::string MemberLine(std::string_view name, double size, std::uint16_t date, std::uint8_t attributes) {
  char figures[64];
  // "A.TXT", 5, 0x1A81 and 0x20 give "A.TXT 5 1A81 20".
  std::snprintf(figures, sizeof figures, " %.0f %04X %02X", size, date, attributes);
  return std::string(name) + figures;
}

void ArchiveTest::SetUp() {
  DirectoryScreenTest::SetUp();
  catalog::NewCatalog();
  NewVolume();
}

void ArchiveTest::TearDown() {
  catalog::FreeSubtree(catalog::CatalogRoot);
  DirectoryScreenTest::TearDown();
}

void ArchiveTest::NewVolume() {
  // entry_ hangs below the volume and goes with it, so Note() has to be called before this.
  if (volume_ != nullptr) catalog::FreeSubtree(volume_);
  volume_ = catalog::NewNode();
  volume_->name = "WORK1:";
  volume_->attributes = 0x18;
  catalog::InsertChildSorted(volume_, catalog::CatalogRoot);
}

void ArchiveTest::WriteFile(const std::string& name, std::string_view bytes) const {
  std::ofstream out(directory_ + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int ArchiveTest::Shell(const std::string& command) const {
  const std::string line = "export TZ=UTC && cd '" + directory_ + "' && " + command;
  return std::system(line.c_str());
}

bool ArchiveTest::Read(Reader reader, const std::string& name, const std::string& script, std::int64_t freeMemory) {
  catalog::CatalogNode* folder = catalog::NewNode();
  folder->comment.assign("\\WORK");
  catalog::InsertChildSorted(folder, volume_);
  entry_ = catalog::NewNode();
  entry_->name = name;
  catalog::InsertChildSorted(entry_, folder);
  return Run(script, [&] {
    // Set in the callback and not before Run, so that the figure holds when the reader starts; 0
    // leaves the memory alone.
    if (freeMemory != 0) platform::SetFreeMemory(freeMemory);
    reader(volume_, "\\WORK", entry_);
  });
}

const catalog::CatalogNode* ArchiveTest::Directory() const {
  // The archive's node is a sibling of the \WORK folder and is told from it by its comment.
  for (const catalog::CatalogNode* node = volume_->firstChild; node != nullptr; node = node->nextSibling)
    if (node->comment.view() != "\\WORK") return node;
  return nullptr;
}

std::vector<std::string> ArchiveTest::Members() const {
  std::vector<std::string> lines;
  if (const catalog::CatalogNode* directory = Directory())
    for (const catalog::CatalogNode* m = directory->firstChild; m != nullptr; m = m->nextSibling)
      lines.push_back(MemberLine(m->name.view(), m->size, m->date, m->attributes));
  return lines;
}

std::string ArchiveTest::Note() const { return std::string(entry_->comment.view()); }

}  // namespace archive_test
