#include "platform/backend.hpp"

#include <cstdlib>

#include "platform/headless_backend.hpp"

namespace platform {
namespace {

Backend* activeBackend = nullptr;

// Until a backend is set, the program runs headless with no keys at all.
Backend& DefaultBackend() {
  static HeadlessBackend backend(KeyScript{}, false, [](const std::string&) {}, [] { std::exit(3); });
  return backend;
}

}  // namespace

Backend& ActiveBackend() { return activeBackend != nullptr ? *activeBackend : DefaultBackend(); }
void SetBackend(Backend* backend) { activeBackend = backend; }

}  // namespace platform
