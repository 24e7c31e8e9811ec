#pragma once
// Member readers run on archive files in a temporary directory of their own, which is the
// current directory while a test runs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tree.hpp"
#include "support/screen_test.hpp"

namespace archive_test {

using Reader = void (*)(catalog::CatalogNode*, std::string_view, catalog::CatalogNode*);

// Little-endian bytes for building archives by hand.
void Put16(std::string& bytes, std::uint16_t value);
void Put32(std::string& bytes, std::uint32_t value);
void Put64(std::string& bytes, std::uint64_t value);

class ArchiveTest : public testing_support::DirectoryScreenTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file into the test's directory.
  void WriteFile(const std::string& name, std::string_view bytes) const;
  // Runs a shell command in the test's directory with TZ=UTC; answers its exit status.
  int Shell(const std::string& command) const;
  // Runs the reader on the named archive as the scan would for the directory \WORK; answers
  // true when it ended without waiting for a key. A `freeMemory` figure is set right before.
  bool Read(Reader reader, const std::string& name, const std::string& script = "", std::int64_t freeMemory = 0);

  // The archive directory node the last Read made, or none.
  const catalog::CatalogNode* Directory() const;
  // The members in chain order, one "NAME SIZE DATE ATTRIBUTES" line each (date and attributes in hex).
  std::vector<std::string> Members() const;
  // The archive entry's comment ("" when none).
  std::string Note() const;

  // Replaces the volume by a fresh one, for the next archive of a table.
  void NewVolume();

  catalog::CatalogNode* volume_ = nullptr;
  catalog::CatalogNode* entry_ = nullptr;
};

// One member line as Members() gives it.
std::string MemberLine(std::string_view name, double size, std::uint16_t date, std::uint8_t attributes);

}  // namespace archive_test
