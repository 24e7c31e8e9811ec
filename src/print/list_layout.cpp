/*
 * Lays catalog entries out in columns, page by page, and sends them to the printer or, when
 * listFileOutput is set, to the list file. PrintList starts a page whenever its line counter
 * passes the page length, and builds each row as a blank line into which the selected fields are
 * copied. Titles and rows share the marks, start columns and widths in Settings, so they line up.
 * A send that answers false stops the run, and EndRun then closes the file or ends the printer
 * job.
 */
#include "print/list_layout.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/dos.hpp"
#include "platform/dos_date.hpp"
#include "platform/printer.hpp"
#include "print/print_command.hpp"
#include "print/printer_output.hpp"
#include "shell/io_errors.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using settings::PrintField;
using settings::Settings;

namespace print {
namespace {

constexpr int kMaxLineWidth = 255;

bool Selected(int field) { return Settings.printMark[field] == '*'; }

// Start columns and widths below 1 (only a DEF file can hold them) count as 1.
int StartOf(int field) { return std::max<int>(Settings.printStart[field], 1); }
int WidthOf(int field) { return std::max<int>(Settings.printWidth[field], 1); }

// The widest reach of the selected fields, 0 when none is selected. Columns count from 1, so a
// field at 15 of width 10 ends in column 24 and gives 25, which leaves one blank after it.
int LineWidth() {
  int width = 0;
  for (int field = settings::Filename; field <= settings::Path; ++field)
    if (Selected(field)) width = std::max(width, StartOf(field) + WidthOf(field));
  return std::min(width, kMaxLineWidth);
}

// Copies the first `width` characters of the text into the line from column `start` on,
// dropping what falls beyond the line.
void CopyField(std::string& line, std::string_view text, int start, int width) {
  for (int i = 0; i < width && i < static_cast<int>(text.size()); ++i) {
    const int column = start + i;
    if (column > static_cast<int>(line.size())) break;
    line[static_cast<std::size_t>(column - 1)] = text[static_cast<std::size_t>(i)];
  }
}

std::string WholeNumber(double value, int width) {
  return shell::PadLeft(std::to_string(static_cast<long long>(std::llround(value))), width);
}

// For these entries the size field is printed as free space.
bool IsVolumeOrDirectory(const catalog::CatalogNode* node) { return (node->attributes & (platform::kDirectory | platform::kVolumeLabel)) != 0; }

std::string DateText(std::uint16_t date) {
  const platform::DosDate day = platform::UnpackDosDate(date);
  // The year is counted from 1900, so 1995 is printed as 95.
  return shell::PadLeft(std::to_string(day.month), 2) + "-" + shell::PadLeft(std::to_string(day.day), 2) + "-" +
         shell::PadLeft(std::to_string(day.year - 1900), 2);
}

// The parent node's comment serves as the path of its entries; an entry without a parent has an
// empty one.
std::string_view ParentPath(const catalog::CatalogNode* node) {
  return node->parent != nullptr ? node->parent->comment.view() : std::string_view();
}

std::string FieldText(int field, const catalog::CatalogNode* entry) {
  const int width = WidthOf(field);
  switch (field) {
    case settings::Filename: return shell::FitText(entry->name.view(), width);
    case settings::Size:
      if (IsVolumeOrDirectory(entry)) return shell::FitText(WholeNumber(entry->size, 8) + "  bytes of Free Space", width);
      return shell::PadLeft(WholeNumber(entry->size, 8), width);
    case settings::Date: return shell::PadLeft(DateText(entry->date), width);
    case settings::Comments: return shell::FitText(entry->comment.view(), width);
    case settings::Volume: {
      // The volume is what stands before the colon of the parent's path: "DISK1:\UTIL" gives
      // "DISK1", and a path without a colon leaves the column blank.
      const std::string_view path = ParentPath(entry);
      const std::size_t colon = path.find(':');
      return shell::FitText(colon == std::string_view::npos ? std::string_view() : path.substr(0, colon), width);
    }
    default: return shell::FitText(ParentPath(entry), width);
  }
}

std::string ColumnTitle(int field, bool volumeTitles) {
  const int width = WidthOf(field);
  switch (field) {
    case settings::Filename: return shell::FitText(volumeTitles ? "Volume" : "Filename", width);
    case settings::Size: return shell::PadLeft(volumeTitles ? "Free Space" : "Size", width);
    case settings::Date: return shell::PadLeft("Date", width);
    case settings::Comments: return shell::FitText("  Comments", width);
    case settings::Volume: return shell::FitText("Volume", width);
    default: return shell::FitText("Path", width);
  }
}

std::string EntryLine(const catalog::CatalogNode* entry, int lineWidth) {
  std::string line(static_cast<std::size_t>(lineWidth), ' ');
  for (int field = settings::Filename; field <= settings::Path; ++field) {
    if (!Selected(field)) continue;
    // Must come before FieldText and CopyField, which both read the width again through WidthOf.
    LimitPrintWidth(static_cast<PrintField>(field));
    CopyField(line, FieldText(field, entry), StartOf(field), WidthOf(field));
  }
  return line;
}

// The continuation lines of a comment longer than its column; false when a send failed.
bool SendCommentContinuation(const catalog::CatalogNode* entry, int& lineCounter) {
  if (!Selected(settings::Comments)) return true;
  const std::string_view comment = entry->comment.view();
  const std::size_t width = static_cast<std::size_t>(WidthOf(settings::Comments));
  // EntryLine has printed the first `width` characters, so this goes on from there: a comment of
  // 100 characters in a column of 40 adds lines from offsets 40 and 80. One that fits adds none.
  // WidthOf is at least 1, so the loop always advances.
  for (std::size_t start = width; start < comment.size(); start += width) {
    for (int i = 0; i < StartOf(settings::Comments); ++i)
      if (!SendText(" ")) return false;
    if (!SendLine(shell::FitText(comment.substr(start, width), static_cast<int>(width)))) return false;
    // Counted so that the caller's next page check allows for these lines; no page is broken
    // within a comment.
    ++lineCounter;
  }
  return true;
}

// Ends a run whether it was completed or stopped by a failed send. Clearing listFileOutput sends
// the next run to the printer unless it is set again.
void EndRun() {
  if (listFileOutput) {
    ListFile.Close();
    shell::CheckIO();
    listFileOutput = false;
  } else if (!platform::PrinterEndJob()) {
    // A printer command that failed has not printed, however well it took the characters.
    platform::SetIOResult(platform::kDeviceWriteFault);
    shell::CheckIO();
  }
}

}  // namespace

// Lowers the width in Settings itself, so the cut outlasts this call. A width over its limit drops
// to the cut value, which may be below the limit: at index 1 a width of 14 stays, while 15 becomes
// 12. The range check also keeps other fields from indexing the tables.
void LimitPrintWidth(PrintField field) {
  static constexpr int kLimit[] = {0, 14, 10, 10, 80, 14, 65};
  static constexpr int kCutTo[] = {0, 12, 10, 10, 80, 14, 65};
  if (field < settings::Filename || field > settings::Path) return;
  if (Settings.printWidth[field] > kLimit[field]) Settings.printWidth[field] = static_cast<std::int16_t>(kCutTo[field]);
}

bool PrintPageHeader(int pageNumber, const catalog::CatalogNode* firstEntry) {
  const platform::DosDate today = platform::TodayDate();
  const int width = LineWidth();
  std::string title = shell::FitText("CATALOG LIST of " + catalog::CurrentCatalogName + "         " + " DATE: " +
                                         std::to_string(today.month) + "/" + std::to_string(today.day) + "/" +
                                         std::to_string(today.year),
                                     width);
  // Keeps the first two digits of the page number; the text then replaces the right end of the
  // title.
  const std::string page = "Page " + std::to_string(pageNumber).substr(0, 2);
  // A line too narrow for the page text goes without it.
  if (static_cast<int>(page.size()) <= width) title.replace(title.size() - page.size(), page.size(), page);
  if (!SendLine(title) || !SendLine(" ")) return false;
  std::string titles(static_cast<std::size_t>(width), ' ');
  // The first entry on the page decides the titles for the whole page.
  const bool volumeTitles = IsVolumeOrDirectory(firstEntry);
  for (int field = settings::Filename; field <= settings::Path; ++field) {
    if (!Selected(field)) continue;
    LimitPrintWidth(static_cast<PrintField>(field));
    CopyField(titles, ColumnTitle(field, volumeTitles), StartOf(field), WidthOf(field));
  }
  if (!SendLine(titles)) return false;
  // The rule goes out dash by dash, and the empty SendLine then ends its line.
  for (int i = 0; i < width; ++i)
    if (!SendText("-")) return false;
  return SendLine("");
}

void PrintList(const browser::EntryList& list) {
  // The setup characters are for the printer alone, so a list file never receives them.
  if (!listFileOutput)
    for (char c : Settings.printerSetup)
      if (!SendText(std::string_view(&c, 1))) return EndRun();
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(26, 24, "press <ESC> to abort printing");
  if (listFileOutput) {
    ListFile.Create(listFileName);
    // A list file that cannot be created ends the run before anything is sent.
    if (shell::CheckIO()) {
      ListFile.Close();
      listFileOutput = false;
      return;
    }
  }
  const int lineWidth = LineWidth();
  const int pageLength = Settings.printWidth[settings::LinesPerPage];
  int pageNumber = 0;
  // Starts past the page length, so that the first entry brings out the first header.
  int lineCounter = pageLength + 1;
  for (const catalog::CatalogNode* entry : list.entries) {
    if (lineCounter > pageLength) {
      // A form feed parts pages, so none goes before the first.
      if (pageNumber > 0 && !SendLine("\f")) return EndRun();
      ++pageNumber;
      if (!PrintPageHeader(pageNumber, entry)) return EndRun();
      // The header has taken four lines: title, blank line, column titles and rule.
      lineCounter = 4;
    }
    if (!SendLine(EntryLine(entry, lineWidth))) return EndRun();
    ++lineCounter;
    if (!SendCommentContinuation(entry, lineCounter)) return EndRun();
  }
  // Ejects the last page, even after an empty list, which prints no header. The result can be
  // ignored because EndRun follows either way.
  if (!listFileOutput) SendText("\f");
  EndRun();
}

}  // namespace print
