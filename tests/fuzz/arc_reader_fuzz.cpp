// The ARC member reader on arbitrary bytes.

#include "archive_fuzz.hpp"
#include "reader/archives/arc_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return archive_fuzz::ReadArchive(reader::ReadArcMembers, data, size);
}
