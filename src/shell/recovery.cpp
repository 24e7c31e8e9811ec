#include "shell/recovery.hpp"

#include <csignal>
#include <cstdio>
#include <string_view>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "platform/backend.hpp"
#include "platform/drives.hpp"
#include "platform/ending_signal.hpp"
#include "platform/files.hpp"
#include "print/print_command.hpp"
#include "reader/read_disks_screen.hpp"
#include "settings/settings.hpp"
#include "shell/io_errors.hpp"
#include "shell/text_utils.hpp"

namespace shell {
namespace {

// The host path upper-cased: DOS names find host files without regard to case, so two
// spellings of one path are one file as soon as either exists.
std::string FileIdentity(std::string_view dosName) { return UpperCaseText(platform::HostPathOf(dosName)); }

// The name without its extension: the part after the last dot of its last component goes.
std::string_view WithoutExtension(std::string_view name) {
  const std::size_t component = name.find_last_of("\\/:");
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (component != std::string_view::npos && dot < component)) return name;
  return name.substr(0, dot);
}

}  // namespace

std::string RecoveryFileName() {
  const std::string_view catalogName =
      catalog::CurrentCatalogName.empty() ? std::string_view("CATALOG.CAT") : std::string_view(catalog::CurrentCatalogName);
  const std::string named[] = {FileIdentity(catalogName), FileIdentity(settings::Settings.defFileName),
                               FileIdentity(print::listFileName)};
  const std::string base(WithoutExtension(catalogName));
  for (const char* extension : {".SAV", ".SV1", ".SV2"}) {
    const std::string candidate = base + extension;
    const std::string identity = FileIdentity(candidate);
    if (identity != named[0] && identity != named[1] && identity != named[2]) return candidate;
  }
  return base + ".SV3";  // the three named files took the three names before it
}

int WriteRecoveryFile(std::string& hostPath) {
  const std::string name = RecoveryFileName();
  hostPath = platform::HostPathOf(name);
  platform::TakeIOResult();
  platform::TextFile file;
  file.Create(name);
  if (file.IsOpen()) {
    catalog::WriteCatalogChain(catalog::CatalogRoot, file);
    file.Close();
  }
  return platform::TakeIOResult();
}

void EndOnSignal(int signal) {
  // A save the signal came in the middle of will not finish: its temporary goes.
  platform::RemoveUnfinishedFiles();
  if (!reader::ReadStartDirectory.empty()) {
    platform::ChangeDirectory(reader::ReadStartDirectory);
    platform::TakeIOResult();
  }
  std::string hostPath;
  int result = -1;
  if (catalog::CatalogChanged && catalog::CatalogRoot != nullptr) result = WriteRecoveryFile(hostPath);
  platform::ActiveBackend().Suspend({});
  const char* name = signal == SIGHUP ? "a hangup" : signal == SIGINT ? "an interrupt" : "a termination signal";
  if (result == 0)
    std::fprintf(stderr, "volix: ended by %s; the unsaved catalog was written to %s\n", name, hostPath.c_str());
  else if (result > 0)
    std::fprintf(stderr, "volix: ended by %s; the unsaved catalog could not be written to %s: %.*s\n", name,
                 hostPath.c_str(), static_cast<int>(IOErrorMessage(result).size()), IOErrorMessage(result).data());
  else
    std::fprintf(stderr, "volix: ended by %s\n", name);
  platform::EndBySignal(signal);
}

}  // namespace shell
