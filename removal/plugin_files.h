// Where the plug-in's files are: the table of supported host versions and, for each, the path
// derived from its "ConfigDir" value. The uninstaller deletes what that path names; the check
// program reports it. Nothing here deletes a file.
//
// Portable. The plumbing it uses: registry_read.h (the read) and file_search.h (the search).
#pragma once

#include <cstdint>
#include <string_view>

#include "file_search.h"
#include "registry_read.h"

// ---- The versions -----------------------------------------------------------------------------

// One supported host version: where its installation is recorded and which file to delete there.
struct PluginTarget {
  std::string_view Version;
  std::string_view KeyPath;       // under HKEY_LOCAL_MACHINE, as stored (leading backslash)
  std::string_view RelativePath;  // appended to the trimmed "ConfigDir" value
};

inline constexpr std::string_view ConfigDirValueName = "ConfigDir";

inline constexpr PluginTarget PluginTargets[5] = {
    {"9.0", "\\SOFTWARE\\COREL\\CorelDRAW\\9.0", "Programs\\crlweb91.dll"},
    {"12.0", "\\SOFTWARE\\COREL\\CorelDRAW\\12.0", "Programs\\CRLCMNRES.dll"},
    {"13.0", "\\SOFTWARE\\COREL\\CorelDRAW\\13.0", "Draw\\Plugins\\CorelDRAWZentrova.cpg"},
    {"14.0", "\\SOFTWARE\\COREL\\CorelDRAW\\14.0", "Draw\\Plugins\\CorelDRAWZentrova.cpg"},
    {"15.0", "\\SOFTWARE\\COREL\\CorelDRAW\\15.0", "Draw\\Plugins\\CorelDRAWZentrova.cpg"},
};

constexpr std::uint32_t LongestRelativePath() {
  std::uint32_t longest = 0;
  for (const PluginTarget& target : PluginTargets) {
    if (target.RelativePath.size() > longest) {
      longest = static_cast<std::uint32_t>(target.RelativePath.size());
    }
  }
  return longest;
}

// Bytes dropped from the end of every "ConfigDir" value before the relative path is appended.
// A value shorter than this (but not empty) is not a folder this program ever wrote: its row is
// skipped.
inline constexpr std::uint32_t ConfigDirTrimBytes = 6;

// ---- From a version's "ConfigDir" to the pattern the removal searches -------------------------

// A derived pattern. It may be longer than MaxPatternBytes; the search refuses such a one.
struct PluginPattern {
  char Bytes[RegistryBufferSize + LongestRelativePath()];
  std::uint32_t Length;

  std::string_view View() const { return {Bytes, Length}; }
};

// The version's pattern: its "ConfigDir" value, as the registry read gave it, less exactly its last
// six bytes, as they are, then the row's relative path. Nothing is normalised: no separator is
// added or removed, and nothing is expanded. Answers false, with no pattern, for an empty value
// (the version is not installed) and for one shorter than six bytes.
bool DerivePluginPattern(const PluginTarget& target, const RegistryText& configDir,
                         PluginPattern* pattern);

// One version as the check program sees it: its "ConfigDir" value as read, with how the read
// ended, and the pattern derived from it.
struct PluginLocation {
  RegistryRead ConfigDir;
  bool HasPattern;  // false: the value is empty (not installed) or shorter than six bytes
  PluginPattern Pattern;

  std::string_view PatternView() const { return Pattern.View(); }
};

// Reads the version's "ConfigDir" under HKEY_LOCAL_MACHINE, as the removal reads it, and derives
// its pattern.
void LocatePlugin(const PluginTarget& target, PluginLocation* location);
