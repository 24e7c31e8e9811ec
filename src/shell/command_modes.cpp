#include "shell/command_modes.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>

#include "browser/find.hpp"
#include "browser/list_building.hpp"
#include "browser/sort.hpp"
#include "catalog/catalog_dialogs.hpp"
#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "platform/backend.hpp"
#include "platform/cp437.hpp"
#include "platform/files.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "print/list_layout.hpp"
#include "print/print_command.hpp"
#include "settings/def_file.hpp"
#include "settings/settings.hpp"
#include "shell/catalog_export.hpp"
#include "shell/io_errors.hpp"
#include "shell/main_program.hpp"
#include "shell/text_utils.hpp"

using catalog::CatalogNode;

namespace shell {
namespace {

constexpr int kFailure = 2;
constexpr int kMessageRow = 23;

// A backend without a screen: nothing is shown and no key is ever waiting. A wait for a key
// is answered at once with Esc, and the message line as it stands then is kept: it holds
// what CheckIO or ShowMessage has to tell.
class OffscreenBackend : public platform::Backend {
 public:
  void Present(const platform::ScreenBuffer&) override {}
  bool KeyWaiting() override { return false; }
  void WaitForKey() override { KeepMessage(); }
  int ReadKey() override {
    KeepMessage();
    return platform::kKeyEsc;
  }
  void Pause(int) override {}
  void StartTone(int) override {}
  void StopTone() override {}

  // The first message kept since the last call, trimmed; empty when there was none.
  std::string TakeMessage() { return std::exchange(message_, std::string()); }

 private:
  void KeepMessage() {
    if (!message_.empty()) return;
    std::string line;
    for (const platform::Cell& cell : platform::Screen().cells[kMessageRow - 1]) line += static_cast<char>(cell.character);
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) message_ = line.substr(first, line.find_last_not_of(' ') + 1 - first);
  }

  std::string message_;
};

int Fail(const std::string& message) {
  std::cerr << "volix: " << message << "\n";
  return kFailure;
}

// Reads the catalog as the Read command does, after the DEF file; false with the reason in
// `error` when it is not read whole.
bool LoadCatalog(const std::string& name, OffscreenBackend& backend, std::string& error) {
  SetStartUpValues();
  settings::ReadDefaults(settings::Settings.defFileName);
  catalog::NewCatalog();
  catalog::CurrentCatalogName = UpperCaseText(platform::Utf8ToCp437(name));
  platform::TextFile file;
  file.OpenRead(catalog::CurrentCatalogName);
  if (const int code = platform::TakeIOResult(); code != 0) {
    error = IOErrorMessage(code);
    return false;
  }
  // Messages as the Read dialog gives them, but no memory line: nobody sees this screen.
  catalog::FileReport report = catalog::kScreenReport;
  report.showMemory = [](std::int64_t) {};
  catalog::ReadCatalogChain(catalog::CatalogRoot, file, report);
  file.Close();
  platform::TakeIOResult();
  if (!catalog::CatalogIOError && !catalog::CatalogOutOfMemory) return true;
  error = backend.TakeMessage();
  if (error.empty()) error = "the catalog could not be read whole";
  return false;
}

// The list that View shows: every listed entry and member, sorted by name when auto-sort is on.
std::optional<browser::EntryList> CatalogList() {
  std::optional<browser::EntryList> list = browser::BuildCatalogList(browser::CountCatalogEntries());
  if (list && settings::Settings.autoSort)
    browser::SortEntries(*list, browser::SortField::Filename, browser::SortOrder::Ascending);
  return list;
}

// Every entry that Find and Next-find reach, one after another, in the list's order.
int RunFind(const CommandLine& line, const browser::EntryList& list, Output& out) {
  browser::FindText = UpperCaseText(platform::Utf8ToCp437(line.findPattern));
  const browser::FindModeKind mode = line.findComments ? browser::FindComments : browser::FindFilenames;
  bool found = false;
  for (std::int64_t at = 0, next; (next = browser::FindNext(list, at, mode)) != at; at = next) {
    PutFindLine(out, list[next]);
    found = true;
  }
  return found ? 0 : 1;
}

// The list printed into a list file of a folder of its own, then copied to the output.
int RunList(const browser::EntryList& list, OffscreenBackend& backend, Output& out) {
  const char* temporary = std::getenv("TMPDIR");
  std::string folder = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/volix-list-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return Fail("cannot make a temporary folder in " + folder);
  const std::string file = folder + "/LIST.LST";
  print::listFileName = platform::Utf8ToCp437(file);
  print::listFileOutput = true;
  print::PrintList(list);
  std::error_code ignored;
  std::string message = backend.TakeMessage();
  std::string text;
  if (message.empty() && !ReadWholeFile(file, text)) message = "the list file cannot be read back";
  std::filesystem::remove_all(folder, ignored);
  if (!message.empty()) return Fail("cannot write the list: " + message);
  out.Put(text);
  return 0;
}

// The volume of the catalog named `label`, with or without its colon, in any case.
const CatalogNode* FindVolume(std::string_view label) {
  const std::string wanted = UpperCaseText(label);
  for (const CatalogNode* volume = catalog::CatalogRoot->firstChild; volume != nullptr; volume = volume->nextSibling) {
    const std::string name = UpperCaseText(volume->name);
    if (name == wanted || UpperCaseText(VolumeLabel(volume)) == wanted) return volume;
  }
  return nullptr;
}

int RunMode(const CommandLine& line, OffscreenBackend& backend, Output& out) {
  if (line.mode == CommandMode::ExportCsv) {
    WriteCatalogCsv(out);
    return 0;
  }
  if (line.mode == CommandMode::ExportNcdu) {
    const CatalogNode* volume = nullptr;
    if (line.volume && (volume = FindVolume(platform::Utf8ToCp437(*line.volume))) == nullptr)
      return Fail("no volume " + *line.volume + " in " + *line.catalog);
    WriteNcduExport(out, volume, platform::Utf8ToCp437(*line.catalog));
    return 0;
  }
  const std::optional<browser::EntryList> list = CatalogList();
  if (!list) return Fail(*line.catalog + ": " + backend.TakeMessage());
  return line.mode == CommandMode::Find ? RunFind(line, *list, out) : RunList(*list, backend, out);
}

}  // namespace

int RunCommandMode(const CommandLine& line) {
  OffscreenBackend backend;
  platform::SetBackend(&backend);
  SetMemoryBudget(line);
  std::string error;
  int status = kFailure;
  if (!LoadCatalog(*line.catalog, backend, error)) {
    Fail(*line.catalog + ": " + error);
  } else {
    Output out(stdout);
    status = RunMode(line, backend, out);
    if (!out.Flush()) status = Fail("cannot write the output");
  }
  platform::SetBackend(nullptr);
  return status;
}

}  // namespace shell
