#pragma once
// Text files and byte files opened by DOS names, with the pending result of the last failed
// operation: while a result is pending, reads and writes do nothing (a read gives nothing);
// opening and closing still run. Saving never destroys the previous file before the new one
// is complete.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/memory.hpp"

struct stat;

namespace platform {

// The pending I/O result: 0 when none. Set through SetIOResult.
inline int PendingIOCode = 0;

// The pending I/O result: 0 when none.
int PendingIOResult();
// Reads and clears the pending result.
int TakeIOResult();
// Records a failure unless one is pending already.
void SetIOResult(int code);
// The DOS code of a failed system call: ENOENT 2, EMFILE 4, EACCES 5, ENOSPC 101, EROFS 150,
// ENXIO 152, EIO 100 when reading and 160 when writing, and so on.
int DosCodeOfErrno(int error, bool writing);

// What a host file was when it was read or written: enough to tell that another writer has
// changed or replaced it since. A stamp with no host path stands for no file that is known.
struct FileStamp {
  SystemString hostPath;  // the file a DOS name led to
  bool exists = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t seconds = 0, nanoseconds = 0;  // the last modification
  bool operator==(const FileStamp&) const = default;
};

// The host file that the DOS name leads to now; exists is false when there is none.
FileStamp StampOf(std::string_view dosName);
// True when the file that `recorded` stands for has been changed or replaced by another
// writer since, or has appeared where there was none: the DOS name still leads to the same
// host path, and a file is there that the stamp is not of.
bool ChangedSince(const FileStamp& recorded, std::string_view dosName);
// Fills in the stamp of an existing file from its status.
void StampFrom(const struct stat& info, FileStamp& stamp);

// Removes the temporaries of the saves still under way; the shutdown path of an ending signal
// calls it, since those saves will not finish.
void RemoveUnfinishedFiles();

class TextFile {
 public:
  TextFile();
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens an existing file for reading.
  void OpenRead(std::string_view dosName);
  // Creates the file for writing, replacing an existing one when it is closed whole.
  void Create(std::string_view dosName);
  bool IsOpen() const;
  // Reading: the next character without taking it, or -1 at the end of the file (a Ctrl-Z
  // ends a text file too) and while a result is pending.
  // The hot paths are loops around a cold refill, so that a reading loop keeps the buffer
  // position in a register.
  int Peek() {
    for (;;) {
      if (next_ != end_ && PendingIOCode == 0) [[likely]]
        return *next_;
      if (!Refill()) return -1;
    }
  }
  int Get() {
    for (;;) {
      const char8_t* at = next_;
      if (at != end_ && PendingIOCode == 0) [[likely]] {
        next_ = at + 1;
        return *at;
      }
      if (!Refill()) return -1;
    }
  }
  // The characters read ahead and not yet taken, refilled when none are left: empty at the
  // end of the file and while a result is pending. Skip takes `count` of them, so that a
  // reader can scan a whole run of characters at once. A CR always follows them in memory,
  // and 12 more bytes may be read past them, so that a scan for the end of a line needs no
  // bound and a short field can be copied in one piece.
  static constexpr std::size_t kReadablePastBuffered = 12;
  std::string_view Buffered() {
    if (PendingIOCode != 0 || (next_ == end_ && !Refill())) return {};
    return {reinterpret_cast<const char*>(next_), static_cast<std::size_t>(end_ - next_)};
  }
  void Skip(std::size_t count) { next_ += count; }
  // The place in the file of the next character to be read.
  std::uint64_t Offset() const;
  // Goes on reading from `offset` as if every character before it had been taken: the file is
  // read in the same parts as from the start, so that a failure falls where it would.
  void ReadFrom(std::uint64_t offset);
  // Positioned reads of the file opened for reading, beside the reading through the buffer:
  // its size, whether ReadAt may run on other threads than the reader's, and up to `count`
  // bytes from `offset` (`got` says how many). ReadAt answers 0 or the DOS code of a failure
  // and leaves no result pending.
  std::uint64_t Size() const;
  bool ReadsBesideOthers() const;
  int ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) const;
  // Writing.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // the text and CR LF
  // Closes the file; a created file replaces the old one only when every write succeeded.
  void Close();
  // The file as it was opened for reading, or as the last Close of a created file left it;
  // without a host path when it is not a host file or the save failed.
  const FileStamp& Stamp() const { return stamp_; }

 private:
  struct State;
  // Puts the complete, synced temporary in the place of the target: 0 or the code of the
  // failure. Where the target cannot be replaced it is written in place, and `written` then
  // has the target's status; `keep` says that the temporary must stay, the in-place write
  // having failed.
  int Replace(struct stat& written, bool& keep);
  // Reads the next part of the file: false at its end and while a result is pending.
  [[gnu::cold, gnu::noinline]] bool Refill();
  std::unique_ptr<State> state_;
  FileStamp stamp_;
  // The unread part of the read buffer. char8_t may not alias other objects, so that a loop
  // of Get keeps these in registers.
  const char8_t* next_ = nullptr;
  const char8_t* end_ = nullptr;
};

class ByteFile {
 public:
  ByteFile();
  ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  // Opens an existing file for reading.
  void Open(std::string_view dosName);
  bool IsOpen() const;
  std::uint64_t Size();
  void Seek(std::uint64_t position);
  std::uint64_t Position() const;
  // Reads up to `count` bytes; answers how many were read.
  std::size_t Read(void* buffer, std::size_t count);
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
