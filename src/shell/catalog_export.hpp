#pragma once
// Part of the main program, volix_app.
// The catalog as other programs read it: the lines that --find prints, CSV, and the JSON
// export format of ncdu (which gdu reads too). Names and comments go out in UTF-8.

#include <cstdio>
#include <string>
#include <string_view>

#include "catalog/tree.hpp"

namespace shell {

// Text for a stream, written in large pieces.
class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { Flush(); }

  void Put(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kPiece) Flush();
  }
  void Put(char c) {
    buffer_ += c;
    if (buffer_.size() >= kPiece) Flush();
  }
  // Code page 437 text as UTF-8.
  void PutText(std::string_view cp437);
  // Writes what is buffered; false when a write has failed, now or before.
  bool Flush();

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  std::FILE* stream_;
  std::string buffer_;
};

// A volume node's name without the colon that ends it.
std::string_view VolumeLabel(const catalog::CatalogNode* volume);

// The line of an entry or member node that --find prints: volume, path, name, size (<DIR> for
// a directory), date (YYYY-MM-DD, empty for none), attributes (RHSVDA, "-" where clear) and
// comment, separated by tabs, ended by a line feed.
void PutFindLine(Output& out, const catalog::CatalogNode* entry);

// Every volume of the catalog and every entry and member below it, in the catalog's order, as
// CSV (RFC 4180, CR LF) with a header line: volume, path, name, kind (volume, directory, file
// or member), size, date, attributes, comment.
void WriteCatalogCsv(Output& out);

// The volume, or with none every volume as a directory of a root named `rootName`, in ncdu's
// JSON export format: directories nested as their paths say (paths that are the same, also
// after being cut to 80 characters, are one directory), and each archive whose members were
// read as a directory of its members in place of the archive file.
void WriteNcduExport(Output& out, const catalog::CatalogNode* volume, std::string_view rootName);

}  // namespace shell
