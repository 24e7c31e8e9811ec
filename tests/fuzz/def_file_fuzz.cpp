// Feeds arbitrary bytes to ReadDefaults as a DEF file, then writes the settings it read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_support.hpp"
#include "platform/files.hpp"
#include "settings/def_file.hpp"
#include "shell/main_program.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::AnsweringBackend backend;
  platform::SetBackend(&backend);
  shell::SetStartUpValues();
  fuzz_support::EnterFolder("def_file_fuzz", "IN.DEF", "OUT.DEF");
  std::ofstream("IN.DEF", std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  settings::ReadDefaults("IN.DEF");
  if (platform::PendingIOResult() != 0) std::abort();  // nothing may stay pending
  settings::WriteDefaults("OUT.DEF");
  if (platform::PendingIOResult() != 0) std::abort();
  return 0;
}
