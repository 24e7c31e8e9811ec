#include "settings/def_file.hpp"

#include <cstdint>
#include <string>

#include "platform/files.hpp"
#include "platform/text_reader.hpp"
#include "settings/settings.hpp"
#include "shell/io_errors.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

namespace settings {
namespace {

constexpr std::size_t kNameLength = 80;
constexpr std::size_t kAutoDiskNameLength = 5;
constexpr char kMissingMark = 26;

// A number field taken character by character: an optional sign, then decimal digits or "$"
// and hexadecimal digits. The low 16 bits of the value depend only on the low 16 bits of
// each step, so they are kept however long the number is.
class DefNumber {
 public:
  void Take(std::string_view piece) {
    for (const char c : piece) TakeCharacter(c);
  }
  bool Empty() const { return state_ == State::Nothing; }
  bool Valid() const { return state_ == State::Digits; }
  std::int16_t Value() const { return static_cast<std::int16_t>(negative_ ? -bits_ : bits_); }

 private:
  enum class State { Nothing, Sign, HexMark, Digits, Invalid };

  void TakeCharacter(char c) {
    if (state_ == State::Invalid) return;
    if (state_ == State::Nothing && (c == '-' || c == '+')) {
      negative_ = c == '-';
      state_ = State::Sign;
      return;
    }
    if ((state_ == State::Nothing || state_ == State::Sign) && c == '$') {
      base_ = 16;
      state_ = State::HexMark;
      return;
    }
    const int digit = DigitValue(c);
    if (digit < 0) {
      state_ = State::Invalid;
      return;
    }
    bits_ = static_cast<std::uint16_t>(bits_ * base_ + digit);
    state_ = State::Digits;
  }
  int DigitValue(char c) const {
    if (c >= '0' && c <= '9') return c - '0';
    if (base_ == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (base_ == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  State state_ = State::Nothing;
  bool negative_ = false;
  int base_ = 10;
  std::uint16_t bits_ = 0;
};

// The fields of the file in order. Once a number has failed to parse, every later field
// reads as nothing: 0, an empty text, the mark 26.
class DefReader {
 public:
  explicit DefReader(platform::TextFile& file) : input_(file) {}

  std::string Text(std::size_t limit) {
    std::string text;
    if (!failed_) {
      text = input_.TakeLine(scratch_, limit);
      input_.SkipLine();
    }
    return text;
  }
  std::int16_t Number() {
    if (failed_) return 0;
    DefNumber number;
    input_.TakeRunPieces([&](std::string_view piece) { number.Take(piece); });
    if (number.Empty()) return 0;  // the file has ended
    if (!number.Valid()) {
      failed_ = true;
      return 0;
    }
    return number.Value();
  }
  bool Switch() {
    const bool on = Number() != 0;
    EndLine();
    return on;
  }
  std::int16_t NumberLine() {
    const std::int16_t value = Number();
    EndLine();
    return value;
  }
  char Mark() {
    if (failed_) return kMissingMark;
    const int c = input_.Get();
    return c < 0 ? kMissingMark : static_cast<char>(c);
  }
  void EndLine() {
    if (!failed_) input_.SkipLine();
  }

 private:
  platform::TextReader input_;
  std::string scratch_;
  bool failed_ = false;
};

// A print-layout line: the mark, then the start and the width right-aligned in 4. Two things
// are written so that the line reads back as it was held: a mark of code 26 (what a file cut
// short leaves) is written as a blank, both meaning "not selected", since a 26 would end the
// file there; and a width of 4 characters or more gets a blank in front, so that it does not
// run into the start.
std::string PrintLayoutLine(char mark, std::int16_t start, std::int16_t width) {
  std::string line(1, mark == kMissingMark ? ' ' : mark);
  line += shell::PadLeft(std::to_string(start), 4);
  const std::string widthText = std::to_string(width);
  line += shell::PadLeft(widthText, widthText.size() >= 4 ? static_cast<int>(widthText.size()) + 1 : 4);
  return line;
}

}  // namespace

void ReadDefaults(std::string_view fileName) {
  platform::TextFile file;
  file.OpenRead(fileName);
  DefFileStamp = file.IsOpen() ? file.Stamp() : platform::StampOf(fileName);
  if (file.IsOpen()) {
    DefReader reader(file);
    Settings.defaultCatalog = reader.Text(kNameLength);
    for (auto& colour : Settings.colours) colour = reader.NumberLine();
    Settings.titleScreen = reader.Switch();
    Settings.autoSort = reader.Switch();
    Settings.archiveRead = reader.Switch();
    Settings.includeActive = reader.Switch();
    Settings.excludeActive = reader.Switch();
    for (int field = Filename; field <= LinesPerPage; ++field) {
      Settings.printMark[field] = reader.Mark();
      Settings.printStart[field] = reader.Number();
      Settings.printWidth[field] = reader.Number();
      reader.EndLine();
    }
    for (int i = 0; i < kMasks; ++i) {
      Settings.excludeMasks[i] = reader.Text(kMaskLength);
      Settings.includeMasks[i] = reader.Text(kMaskLength);
    }
    reader.Text(kNameLength);  // the name the file was written under
    Settings.autoDiskName = reader.Text(kAutoDiskNameLength);
    file.Close();
  }
  platform::TakeIOResult();  // a damaged or unreadable DEF file is not reported
}

void WriteDefaults(std::string_view fileName) {
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  if (platform::ChangedSince(DefFileStamp, fileName) &&
      !shell::AskOnMessageLines("DEF FILE CHANGED ON DISK - OVERWRITE ? (Y/N)"))
    return;
  platform::TextFile file;
  file.Create(fileName);
  if (shell::CheckIO()) return;
  file.WriteLine(Settings.defaultCatalog);
  for (std::int16_t colour : Settings.colours) file.WriteLine(std::to_string(colour));
  for (bool on : {Settings.titleScreen, Settings.autoSort, Settings.archiveRead, Settings.includeActive,
                  Settings.excludeActive})
    file.WriteLine(on ? "1" : "0");
  for (int field = Filename; field <= LinesPerPage; ++field)
    file.WriteLine(PrintLayoutLine(Settings.printMark[field], Settings.printStart[field], Settings.printWidth[field]));
  for (int i = 0; i < kMasks; ++i) {
    file.WriteLine(Settings.excludeMasks[i]);
    file.WriteLine(Settings.includeMasks[i]);
  }
  file.WriteLine(fileName);
  file.WriteLine(Settings.autoDiskName);
  // A failed line shows here, once: the old file is replaced only when the new one is whole.
  file.Close();
  if (!shell::CheckIO()) DefFileStamp = file.Stamp();
}

}  // namespace settings
