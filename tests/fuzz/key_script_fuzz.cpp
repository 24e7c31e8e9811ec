// Feeds arbitrary text to the key-script parser: it gives a script or a one-line reason,
// and every key of a script is a key code that a backend can deliver.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/backend.hpp"
#include "platform/key_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto script = platform::ParseKeyScript(text, error);
  if (!script) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  for (const platform::ScriptStep& step : script->steps)
    for (int key : step.keys)
      if (key < 0 || key >= platform::kExtendedKey + 0x100) std::abort();
  return 0;
}
