#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dos.hpp"
#include "platform/drives.hpp"
#include "platform/ending_signal.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

// A text file is written through the whole buffer and read through its two halves.
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kBufferSlack = 16;
constexpr std::size_t kHalfSize = kBufferSize / 2 - kBufferSlack;
static_assert(kBufferSlack >= 1 + TextFile::kReadablePastBuffered);

// What an open file holds is the system's, as DOS's file tables and buffers were: it stays
// outside the heap whose bytes the free-memory figure counts.
struct SystemRecord {
  static void* operator new(std::size_t size) { return SystemAllocator<char>().allocate(size); }
  static void operator delete(void* block) { std::free(block); }
};

// Opens a file of any drive for reading; 0 or the code of the failure.
int OpenForReading(std::string_view dosName, std::unique_ptr<VolumeFile>& file) {
  if (dosName.empty()) return kFileNotFound;
  Volume* volume = nullptr;
  VolumePath path;
  const int code = ResolveName(dosName, volume, path);
  return code != 0 ? code : volume->OpenFile(path, file);
}

// The host path of a file to be created: 150 on a volume that cannot be written.
int PathToCreate(std::string_view dosName, std::string& hostPath) {
  if (dosName.empty()) return kPathNotFound;
  Volume* volume = nullptr;
  VolumePath path;
  const int code = ResolveName(dosName, volume, path);
  if (code != 0) return code;
  if (path.empty()) return kAccessDenied;
  return volume->HostPath(path, true, hostPath);
}

bool WriteAll(int descriptor, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(descriptor, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---- saving

// The temporaries of the saves under way, removed should the program end before they finish.
SystemVector<SystemString>& UnfinishedFiles() {
  static SystemVector<SystemString> files;
  return files;
}

void ForgetUnfinished(const SystemString& temporary) {
  auto& files = UnfinishedFiles();
  files.erase(std::remove(files.begin(), files.end(), temporary), files.end());
}

// The host's name as temporaries carry it, with nothing in it that a file name may not hold.
std::string HostNameForFiles() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host";
  std::string host = name;
  std::replace(host.begin(), host.end(), '/', '_');
  return host;
}

// The start of the names of the temporaries of `name` made on this host: the process's number
// and ".tmp" follow it.
std::string TemporaryPrefix(std::string_view name) {
  std::string prefix = ".";
  prefix.append(name).append(".volix-").append(HostNameForFiles()).append("-");
  return prefix;
}

// Removes the temporaries of `prefix` in the directory that a process of this host left behind
// when it ended in the middle of a save (killed, or the machine went down); those of live
// processes, and any other file, stay.
void RemoveDeadTemporaries(const std::string& directory, const std::string& prefix) {
  DIR* listing = ::opendir(directory.empty() ? "/" : directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    const auto process = static_cast<pid_t>(std::stol(std::string(number)));
    if (process == ::getpid() || process <= 0 || ::kill(process, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

// Makes the temporary of a save of `target`, beside it: its descriptor, or -1 with errno.
int MakeTemporary(const std::string& target, std::string& temporary) {
  const std::size_t slash = target.rfind('/');
  const std::string directory = target.substr(0, slash);
  const std::string prefix = TemporaryPrefix(std::string_view(target).substr(slash + 1));
  RemoveDeadTemporaries(directory, prefix);
  temporary = directory + "/" + prefix + std::to_string(::getpid()) + ".tmp";
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  int descriptor = ::open(temporary.c_str(), flags, 0600);
  // One of this name that no save of ours holds was left by an earlier process of this number.
  const auto& unfinished = UnfinishedFiles();
  if (descriptor < 0 && errno == EEXIST &&
      std::find(unfinished.begin(), unfinished.end(), SystemString(temporary)) == unfinished.end() &&
      ::unlink(temporary.c_str()) == 0)
    descriptor = ::open(temporary.c_str(), flags, 0600);
  return descriptor;
}

bool ReadAll(int descriptor, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::pread(descriptor, bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the finished temporary's bytes into the target itself, where the file system refuses
// to replace it (a bind-mounted file, a target on another file system). That is no longer
// atomic, so the bytes are read back before the temporary may go. 0, with the target's status
// in `info`, or the code of the failure.
int CopyInPlace(int temporary, const std::string& target, struct stat& info) {
  if (::fstat(temporary, &info) != 0) return DosCodeOfErrno(errno, false);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const int out = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (out < 0) return DosCodeOfErrno(errno, true);
  int code = 0;
  SystemVector<unsigned char> block(kBufferSize), back(kBufferSize);
  if (::fstat(out, &info) != 0 || !S_ISREG(info.st_mode)) code = kAccessDenied;
  for (std::uint64_t at = 0; code == 0 && at < size; at += kBufferSize) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, size - at));
    if (!ReadAll(temporary, at, block.data(), count)) code = DosCodeOfErrno(errno, false);
    else if (::lseek(out, static_cast<off_t>(at), SEEK_SET) < 0 || !WriteAll(out, block.data(), count))
      code = DosCodeOfErrno(errno, true);
  }
  if (code == 0 && (::ftruncate(out, static_cast<off_t>(size)) != 0 || ::fsync(out) != 0))
    code = DosCodeOfErrno(errno, true);
  for (std::uint64_t at = 0; code == 0 && at < size; at += kBufferSize) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, size - at));
    if (!ReadAll(temporary, at, block.data(), count) || !ReadAll(out, at, back.data(), count))
      code = DosCodeOfErrno(errno, false);
    else if (std::memcmp(block.data(), back.data(), count) != 0)
      code = kDeviceWriteFault;
  }
  if (code == 0 && ::fstat(out, &info) != 0) code = DosCodeOfErrno(errno, false);
  if (::close(out) != 0 && code == 0) code = DosCodeOfErrno(errno, true);
  return code;
}

// Opens the file for reading into a fresh state of a text or byte file; a failure is left
// pending and the state stays empty.
template <typename State>
void OpenSource(std::string_view dosName, std::unique_ptr<State>& state) {
  std::unique_ptr<VolumeFile> source;
  const int code = OpenForReading(dosName, source);
  if (code != 0) return SetIOResult(code);
  state = std::make_unique<State>();
  state->source = std::move(source);
}

}  // namespace

void StampFrom(const struct stat& info, FileStamp& stamp) {
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.seconds = info.st_mtim.tv_sec;
  stamp.nanoseconds = info.st_mtim.tv_nsec;
}

FileStamp StampOf(std::string_view dosName) {
  FileStamp stamp;
  std::string hostPath;
  if (PathToCreate(dosName, hostPath) != 0) return stamp;
  stamp.hostPath = SystemString(hostPath);
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) == 0) StampFrom(info, stamp);
  return stamp;
}

bool ChangedSince(const FileStamp& recorded, std::string_view dosName) {
  if (recorded.hostPath.empty()) return false;
  const FileStamp now = StampOf(dosName);
  return now.exists && now.hostPath == recorded.hostPath && now != recorded;
}

void RemoveUnfinishedFiles() {
  for (const SystemString& temporary : UnfinishedFiles()) ::unlink(temporary.c_str());
  UnfinishedFiles().clear();
}

int PendingIOResult() { return PendingIOCode; }

int TakeIOResult() {
  const int code = PendingIOCode;
  PendingIOCode = 0;
  return code;
}

void SetIOResult(int code) {
  if (PendingIOCode == 0) PendingIOCode = code;
}

int DosCodeOfErrno(int error, bool writing) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EXDEV:
    case EEXIST: return kAccessDenied;
    case ENOMEM: return kNotEnoughMemory;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kDiskWriteError;
    case EROFS: return kWriteProtected;
    case ENXIO:
    case ENOMEDIUM:
    case ENODEV: return kDriveNotReady;
    case EIO: return writing ? kDeviceWriteFault : kDiskReadError;
    default: return writing ? kDiskWriteError : kDiskReadError;
  }
}

// ---- text files

// Reads the next half of a text file's buffer, on a thread of its own made at the first
// request, while the reader takes the other half. The thread ends with the file.
class ReadAhead {
 public:
  ReadAhead() = default;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    if (!started_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_ = kQuit;
    }
    changed_.notify_all();
    pthread_join(thread_, nullptr);
  }
  // Asks for the half at `offset`; when no thread can be had, the refill reads it itself.
  void Ask(VolumeFile& file, std::uint64_t offset, unsigned char* into) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_ && !(started_ = StartThread(&ReadAhead::Run, this, thread_))) return;
    file_ = &file;
    offset_ = offset;
    into_ = into;
    state_ = kAsked;
    asked_ = true;
    lock.unlock();
    changed_.notify_all();
  }
  // Whether a half was asked for and not yet taken (the reader's own thread alone asks).
  bool Asked() const { return asked_; }
  // Waits for the half asked for: its code, and in `got` its length.
  int Take(std::size_t& got) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return state_ == kDone; });
    state_ = kIdle;
    asked_ = false;
    got = got_;
    return code_;
  }

 private:
  enum State { kIdle, kAsked, kDone, kQuit };
  static void* Run(void* self) {
    auto& ahead = *static_cast<ReadAhead*>(self);
    std::unique_lock<std::mutex> lock(ahead.mutex_);
    for (;;) {
      ahead.changed_.wait(lock, [&] { return ahead.state_ == kAsked || ahead.state_ == kQuit; });
      if (ahead.state_ == kQuit) return nullptr;
      lock.unlock();
      std::size_t got = 0;
      const int code = ahead.file_->ReadAt(ahead.offset_, ahead.into_, kHalfSize, got);
      lock.lock();
      ahead.got_ = got;
      ahead.code_ = code;
      if (ahead.state_ == kAsked) ahead.state_ = kDone;
      ahead.changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = kIdle;
  VolumeFile* file_ = nullptr;
  std::uint64_t offset_ = 0;
  unsigned char* into_ = nullptr;
  std::size_t got_ = 0;
  int code_ = 0;
  pthread_t thread_{};
  bool started_ = false;
  bool asked_ = false;
};

struct TextFile::State : SystemRecord {
  std::unique_ptr<VolumeFile> source;  // reading
  std::uint64_t readOffset = 0;
  bool ended = false;
  int half = 0;  // the half that the next refill takes
  std::uint64_t bufferedOffset = 0;  // the place in the file of the part last read
  const unsigned char* buffered = nullptr;  // and where that part lies
  int descriptor = -1;                 // writing: the temporary file
  SystemString target, temporary;
  SystemString named;  // the host path of the name saved under, before links are followed
  bool failed = false;
  std::size_t used = 0;
  // Each half with room after it for the CR that follows the characters read, and for a
  // reader's fixed-size copies that start within them.
  SystemVector<unsigned char> buffer = SystemVector<unsigned char>(kBufferSize);
  unsigned char* Half(int index) { return buffer.data() + static_cast<std::size_t>(index) * (kHalfSize + kBufferSlack); }
  // Last, so that it ends, and a read in flight with it, before the buffer and the file go.
  ReadAhead ahead;
};

TextFile::TextFile() = default;

// A file created and never closed was not finished: the old file stays as it was.
TextFile::~TextFile() {
  if (state_ && state_->descriptor >= 0) {
    ::close(state_->descriptor);
    ::unlink(state_->temporary.c_str());
    ForgetUnfinished(state_->temporary);
  }
}

bool TextFile::IsOpen() const { return state_ != nullptr; }

void TextFile::OpenRead(std::string_view dosName) {
  Close();
  stamp_ = FileStamp{};
  OpenSource(dosName, state_);
  std::string hostPath;
  if (state_ && state_->source->Stamp(stamp_) && PathToCreate(dosName, hostPath) == 0)
    stamp_.hostPath = SystemString(hostPath);
  else
    stamp_ = FileStamp{};
}

bool TextFile::Refill() {
  PollEndingSignal();
  if (PendingIOCode != 0 || !state_ || !state_->source || state_->ended) return false;
  State& s = *state_;
  unsigned char* const block = s.Half(s.half);
  std::size_t got = 0;
  int code;
  if (s.ahead.Asked()) {
    code = s.ahead.Take(got);
  } else {
    code = s.source->ReadAt(s.readOffset, block, kHalfSize, got);
  }
  if (code != 0) {
    SetIOResult(code);
    s.ended = true;
    return false;
  }
  s.bufferedOffset = s.readOffset;
  s.buffered = block;
  s.readOffset += got;
  next_ = reinterpret_cast<const char8_t*>(block);
  end_ = next_ + got;
  // DOS text files end at a Ctrl-Z.
  if (const void* stop = std::memchr(next_, 26, got)) {
    end_ = static_cast<const char8_t*>(stop);
    s.ended = true;
  }
  if (got == 0) s.ended = true;
  // The sentinel of Buffered: nothing reads past the end, a Ctrl-Z included, once it is met.
  block[end_ - next_] = '\r';
  s.half = 1 - s.half;
  // A half read whole: the file likely goes on, into the other half while this one is taken.
  if (!s.ended && got == kHalfSize && s.source->ReadsBesideOthers())
    s.ahead.Ask(*s.source, s.readOffset, s.Half(s.half));
  return next_ != end_;
}

std::uint64_t TextFile::Offset() const {
  if (!state_ || state_->buffered == nullptr) return 0;
  return state_->bufferedOffset + static_cast<std::uint64_t>(next_ - reinterpret_cast<const char8_t*>(state_->buffered));
}

void TextFile::ReadFrom(std::uint64_t offset) {
  if (!state_ || !state_->source) return;
  State& s = *state_;
  if (s.ahead.Asked()) {
    std::size_t got = 0;
    s.ahead.Take(got);
  }
  s.readOffset = offset / kHalfSize * kHalfSize;
  s.ended = false;
  next_ = end_ = nullptr;
  if (Refill()) next_ += std::min<std::uint64_t>(offset - s.bufferedOffset, static_cast<std::uint64_t>(end_ - next_));
}

std::uint64_t TextFile::Size() const { return state_ && state_->source ? state_->source->Size() : 0; }

bool TextFile::ReadsBesideOthers() const { return state_ && state_->source && state_->source->ReadsBesideOthers(); }

int TextFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) const {
  got = 0;
  return state_ && state_->source ? state_->source->ReadAt(offset, buffer, count, got) : kDiskReadError;
}

void TextFile::Create(std::string_view dosName) {
  Close();
  // A file-size limit must show as a write error, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string target;
  const int code = PathToCreate(dosName, target);
  if (code != 0) return SetIOResult(code);
  const SystemString named(target);
  // Saving over a link replaces the file it points to, not the link; a link that leads to no
  // file is not replaced either.
  struct stat old {};
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    target = real;
    std::free(real);
  } else if (::lstat(target.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
    return SetIOResult(kAccessDenied);
  }
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  // Only an ordinary file is replaced: a save never puts a file where a device, a FIFO or a
  // socket was. A file its owner may not write is read-only to DOS, also for the superuser.
  if (replacing && (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0))
    return SetIOResult(kAccessDenied);
  std::string temporary;
  const int descriptor = MakeTemporary(target, temporary);
  if (descriptor < 0) return SetIOResult(errno == ENOENT ? kPathNotFound : DosCodeOfErrno(errno, true));
  UnfinishedFiles().emplace_back(temporary);
  // The new file keeps the old one's permissions; a new file gets those a new file gets.
  mode_t mode = old.st_mode & 07777;
  if (!replacing) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(descriptor, mode);
  // Where the system allows it (saving as the superuser), the file keeps its owner too.
  if (replacing) static_cast<void>(::fchown(descriptor, old.st_uid, old.st_gid) == 0);
  state_ = std::make_unique<State>();
  state_->descriptor = descriptor;
  state_->target = std::move(target);
  state_->named = named;
  state_->temporary = std::move(temporary);
}

void TextFile::Write(std::string_view text) {
  if (!state_ || state_->descriptor < 0 || PendingIOCode != 0) return;
  State& s = *state_;
  while (!text.empty()) {
    if (s.used == kBufferSize) {
      PollEndingSignal();
      if (!WriteAll(s.descriptor, s.buffer.data(), s.used)) {
        s.failed = true;
        return SetIOResult(DosCodeOfErrno(errno, true));
      }
      s.used = 0;
    }
    const std::size_t n = std::min(text.size(), kBufferSize - s.used);
    std::memcpy(s.buffer.data() + s.used, text.data(), n);
    s.used += n;
    text.remove_prefix(n);
  }
}

void TextFile::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void TextFile::Close() {
  next_ = end_ = nullptr;
  if (!state_) return;
  State& s = *state_;
  if (s.descriptor >= 0) {
    stamp_ = FileStamp{};
    // A write skipped while another failure was pending leaves the file incomplete too.
    const bool whole = !s.failed && PendingIOCode == 0;
    int code = 0;
    struct stat written {};
    if (whole && !WriteAll(s.descriptor, s.buffer.data(), s.used)) code = DosCodeOfErrno(errno, true);
    else if (whole && (::fsync(s.descriptor) != 0 || ::fstat(s.descriptor, &written) != 0))
      code = DosCodeOfErrno(errno, true);
    bool keep = false;  // the temporary, complete, is all there is of the new file
    if (whole && code == 0) code = Replace(written, keep);
    if (::close(s.descriptor) != 0 && whole && code == 0) code = DosCodeOfErrno(errno, true);
    if (code == 0) {
      StampFrom(written, stamp_);
      stamp_.hostPath = s.named;
    }
    if ((!whole || code != 0) && !keep) ::unlink(s.temporary.c_str());
    ForgetUnfinished(s.temporary);
    if (code != 0) SetIOResult(code);
  }
  state_.reset();
}

int TextFile::Replace(struct stat& written, bool& keep) {
  State& s = *state_;
  // Something other than an ordinary file that has come under the name meanwhile stays.
  struct stat there {};
  if (::stat(s.target.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) return kAccessDenied;
  if (::rename(s.temporary.c_str(), s.target.c_str()) == 0) return 0;
  if (errno != EBUSY && errno != EXDEV) return DosCodeOfErrno(errno, true);
  const int code = CopyInPlace(s.descriptor, std::string(s.target), written);
  if (code == 0) ::unlink(s.temporary.c_str());
  keep = code != 0;
  return code;
}

// ---- byte files

struct ByteFile::State : SystemRecord {
  std::unique_ptr<VolumeFile> source;
  std::uint64_t position = 0;
};

ByteFile::ByteFile() = default;
ByteFile::~ByteFile() = default;

void ByteFile::Open(std::string_view dosName) {
  Close();
  OpenSource(dosName, state_);
}

bool ByteFile::IsOpen() const { return state_ != nullptr; }

std::uint64_t ByteFile::Size() { return state_ ? state_->source->Size() : 0; }

void ByteFile::Seek(std::uint64_t position) {
  if (state_ && PendingIOCode == 0) state_->position = position;
}

std::uint64_t ByteFile::Position() const { return state_ ? state_->position : 0; }

std::size_t ByteFile::Read(void* buffer, std::size_t count) {
  PollEndingSignal();
  if (!state_ || PendingIOCode != 0) return 0;
  std::size_t got = 0;
  const int code = state_->source->ReadAt(state_->position, buffer, count, got);
  if (code != 0) SetIOResult(code);
  state_->position += got;
  return got;
}

void ByteFile::Close() { state_.reset(); }

}  // namespace platform
