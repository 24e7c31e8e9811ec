#pragma once
// The DEF file: the settings record as a text file of 42 lines, read at start-up and on
// request, written on request.

#include <string_view>

#include "platform/files.hpp"

namespace settings {

// The DEF file as it was read, found missing or last written: a save asks before it replaces
// a file that another writer has changed since.
inline platform::FileStamp DefFileStamp;

// Reads the named file into Settings, field by field in file order; a file that does not
// open changes nothing. Shows no message and leaves no I/O error pending.
void ReadDefaults(std::string_view fileName);
// Writes every field to the named file, with the name itself as line 41. A failure to
// create or to write it is reported through CheckIO, and the old file stays as it was.
void WriteDefaults(std::string_view fileName);

}  // namespace settings
