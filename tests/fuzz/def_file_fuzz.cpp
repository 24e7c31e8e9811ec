// Feeds arbitrary bytes to the DEF file reader, then writes the settings it took, reads that
// file back and writes it again: nothing may stay pending, and the two saves must be the
// same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "platform/files.hpp"
#include "settings/def_file.hpp"
#include "settings/settings.hpp"

namespace {

std::string FileBytes(const char* name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::StartInput(settings::ResetSettings);
  fuzz_support::WriteInput("FUZZ.DEF", data, size);
  settings::ReadDefaults("FUZZ.DEF");
  if (platform::PendingIOResult() != 0) std::abort();
  settings::WriteDefaults("AGAIN.DEF");
  if (platform::PendingIOResult() != 0) std::abort();
  const std::string first = FileBytes("AGAIN.DEF");
  settings::ReadDefaults("AGAIN.DEF");
  settings::WriteDefaults("AGAIN.DEF");
  if (first.empty() || first != FileBytes("AGAIN.DEF")) {
    std::fprintf(stderr, "a DEF file read back and written again differs\n");
    std::abort();
  }
  return 0;
}
