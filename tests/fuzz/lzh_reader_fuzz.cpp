// The LZH member reader on arbitrary bytes.

#include "archive_fuzz.hpp"
#include "reader/archives/lzh_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return archive_fuzz::ReadArchive(reader::ReadLzhMembers, data, size);
}
