// Plug-in removal: for each supported version, its "ConfigDir" value is read, the pattern derived
// from it (plugin_files.h) searched and every plain file it names deleted. Failures make the
// removal do less, silently; only the fatal file codes end the process.
#include "removal.h"

namespace {

// Deletes one found file; a failed deletion (its code) ends the pattern.
std::uint32_t DeleteFoundFile(void* /*context*/, std::string_view path,
                              std::uint32_t /*attributes*/) {
  // path is NUL-terminated in the search's work area.
  const auto deleted = GuardedPlatformCall([&] { return platform::DeleteFileA(path.data()); });
  return deleted.Failed ? deleted.Code : 0;
}

}  // namespace

std::int32_t RemovePluginFiles(const FormHandle& form, void* /*createParams*/) {
  for (const PluginTarget& target : PluginTargets) {
    const RegistryText configDir =
        ReadRegistryString(platform::kHkeyLocalMachine, target.KeyPath, ConfigDirValueName, {});
    PluginPattern pattern;
    if (DerivePluginPattern(target, configDir, &pattern)) DeleteFilesByPattern(pattern.View());
  }
  CloseForm(form, 1);
  return 0;
}

void DeleteFilesByPattern(std::string_view pattern) {
  const SearchResult result = VisitFiles(pattern, FilesVisited::Plain, DeleteFoundFile, nullptr);
  // The search is closed by now; a fatal code from a search step or a deletion ends the process.
  // A path too long to pass counts as a failed deletion, and ends the pattern quietly.
  if ((result.End == SearchEnd::FindFirst || result.End == SearchEnd::FindNext ||
       result.End == SearchEnd::Visitor) &&
      IsFatalFileError(result.Code)) {
    platform::ExitProcess(255);
  }
}
