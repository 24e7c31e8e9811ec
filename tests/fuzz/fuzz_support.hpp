#pragma once
// What the fuzz targets of the program's text files share: a backend that never waits and
// a folder of their own to put the input in.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/backend.hpp"

namespace fuzz_support {

// Always has a key waiting, so that a message never waits.
class AnsweringBackend : public platform::Backend {
 public:
  void Present(const platform::ScreenBuffer&) override {}
  bool KeyWaiting() override { return true; }
  void WaitForKey() override {}
  int ReadKey() override { return 13; }
  void Pause(int) override {}
  void StartTone(int) override {}
  void StopTone() override {}
};

// Makes a folder of its own (in memory where there is a tmpfs) the current directory; the
// files named are removed with it at exit.
inline void EnterFolder(const char* prefix, std::string first, std::string second) {
  static std::string folder;
  static std::string files[2];
  if (folder.empty()) {
    for (std::string base : {"/dev/shm/", "/tmp/"}) {
      std::string name = base + prefix + ".XXXXXX";
      if (mkdtemp(name.data()) != nullptr) {
        folder = name;
        break;
      }
    }
    if (folder.empty()) std::abort();
    files[0] = folder + "/" + first;
    files[1] = folder + "/" + second;
    std::atexit([] {
      for (const std::string& file : files) unlink(file.c_str());
      rmdir(folder.c_str());
    });
  }
  if (chdir(folder.c_str()) != 0) std::abort();
}

}  // namespace fuzz_support
