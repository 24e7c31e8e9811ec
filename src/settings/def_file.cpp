#include "settings/def_file.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/files.hpp"
#include "settings/settings.hpp"
#include "shell/io_errors.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_reader.hpp"
#include "shell/text_utils.hpp"

namespace settings {
namespace {

constexpr std::size_t kNameLength = 80;
constexpr std::size_t kAutoDiskNameLength = 5;
constexpr char kMissingMark = 26;

// An optional sign, then decimal digits or "$" and hexadecimal digits; the value is kept
// modulo 2^16 however long the number is.
bool ParseDefNumber(std::string_view run, std::int16_t& value) {
  std::size_t at = 0;
  const bool negative = !run.empty() && run[0] == '-';
  if (!run.empty() && (run[0] == '-' || run[0] == '+')) at = 1;
  int base = 10;
  if (at < run.size() && run[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == run.size()) return false;
  std::uint16_t bits = 0;
  for (; at < run.size(); ++at) {
    int digit;
    const char c = run[at];
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    bits = static_cast<std::uint16_t>(bits * base + digit);
  }
  if (negative) bits = static_cast<std::uint16_t>(-bits);
  value = static_cast<std::int16_t>(bits);
  return true;
}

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
    std::int16_t value = 0;
    if (failed_) return 0;
    const std::string_view run = input_.TakeRun(scratch_, 255);
    if (!run.empty() && !ParseDefNumber(run, value)) {
      failed_ = true;
      return 0;
    }
    return value;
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
  shell::TextReader input_;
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
  shell::CheckIO();
}

}  // namespace settings
