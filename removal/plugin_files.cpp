// Where the plug-in's files are: the pattern derived from a version's "ConfigDir" value
// (plugin_files.h).
#include "plugin_files.h"

#include <cstddef>
#include <cstring>

bool DerivePluginPattern(const PluginTarget& target, const RegistryText& configDir,
                         PluginPattern* pattern) {
  pattern->Length = 0;
  // Empty: the version is not installed. One to five bytes: not a folder, so there is nothing
  // sensible to drop six bytes from.
  if (configDir.Length < ConfigDirTrimBytes) return false;

  // The last six bytes are dropped as they are, with no separator added or removed.
  const std::size_t kept = configDir.Length - ConfigDirTrimBytes;
  std::memcpy(pattern->Bytes, configDir.Bytes, kept);
  std::memcpy(pattern->Bytes + kept, target.RelativePath.data(), target.RelativePath.size());
  pattern->Length = static_cast<std::uint32_t>(kept + target.RelativePath.size());
  return true;
}

void LocatePlugin(const PluginTarget& target, PluginLocation* location) {
  location->ConfigDir =
      ReadRegistryValue(platform::kHkeyLocalMachine, target.KeyPath, ConfigDirValueName, {});
  location->HasPattern = DerivePluginPattern(target, location->ConfigDir.Text, &location->Pattern);
}
