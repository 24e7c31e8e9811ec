#include "platform/host_volume.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cp437.hpp"
#include "platform/files.hpp"

namespace platform {
namespace {

class HostFile : public VolumeFile {
 public:
  HostFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
  ~HostFile() override { ::close(descriptor_); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  std::uint64_t Size() const override { return size_; }

  int ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    while (got < count) {
      const ssize_t n = ::pread(descriptor_, static_cast<char*>(buffer) + got, count - got,
                                static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosCodeOfErrno(errno, false);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return 0;
  }

 private:
  int descriptor_;
  std::uint64_t size_;
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool Exists(const std::string& hostPath) {
  struct stat info {};
  return ::lstat(hostPath.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat info {};
  return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Joined(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The entry of `directory` whose host name is `name` without regard to case; empty when none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(listing)) {
    if (SameIgnoringCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

}  // namespace

int OpenHostFile(const std::string& hostPath, std::unique_ptr<VolumeFile>& file) {
  const int descriptor = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT && !IsDirectory(hostPath.substr(0, hostPath.rfind('/') + 1))) return kPathNotFound;
    return DosCodeOfErrno(errno, false);
  }
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return kAccessDenied;
  }
  file = std::make_unique<HostFile>(descriptor, static_cast<std::uint64_t>(info.st_size));
  return 0;
}

int ResolveHostPath(const std::string& base, const VolumePath& path, bool creating, std::string& hostPath) {
  std::string current = base.empty() ? "/" : base;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool last = i + 1 == path.size();
    if (path[i].empty() || path[i] == ".") continue;
    if (path[i] == "..") {
      const std::size_t cut = current.find_last_of('/');
      if (current.size() > base.size() && cut != std::string::npos) current.resize(cut > 0 ? cut : 1);
      continue;
    }
    const std::string name = Cp437ToUtf8(path[i]);
    std::string next = Joined(current, name);
    if (!Exists(next)) {
      const std::string found = FindIgnoringCase(current, name);
      if (!found.empty()) next = Joined(current, found);
      else if (!last) return kPathNotFound;
      else if (!creating) return kFileNotFound;
    }
    if (!last && !IsDirectory(next)) return kPathNotFound;
    current = std::move(next);
  }
  hostPath = std::move(current);
  return 0;
}

}  // namespace platform
