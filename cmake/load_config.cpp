// The load configuration every program linked like the shipped exe carries, for the one field
// that matters here: DependentLoadFlags. Windows 10 1607 (RS1) and later resolve the program's
// own imports with these flags, and older Windows ignores them (Microsoft's page
// "/DEPENDENTLOADFLAG (Set default dependent load flags)"), so LOAD_LIBRARY_SEARCH_SYSTEM32 keeps a
// DLL of a system DLL's name that lies beside the program (in Downloads, say) from being loaded in
// place of the system's, before the entry point could do anything about it.
//
// GNU ld does not point the optional header's load configuration directory at this structure;
// scripts/uninstaller_tools/load_config.py does that after the link (link_like_shipped_exe).
//
// The 32-bit structure ends after SecurityCookie, 64 bytes: the size Windows XP's loader
// expects of it. Without SEHandlerTable and SEHandlerCount the program declares no table of
// exception handlers, as before it had a load configuration at all, and Windows checks its
// handlers as it did then. Every other field is zero: no cookie, no heap or loader settings.
#include <cstddef>
#include <cstdint>

namespace {

#if defined(_WIN64)
using Pointer = std::uint64_t;
#else
using Pointer = std::uint32_t;
#endif

struct LoadConfiguration {
  std::uint32_t Size;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint32_t GlobalFlagsClear;
  std::uint32_t GlobalFlagsSet;
  std::uint32_t CriticalSectionDefaultTimeout;
  Pointer DeCommitFreeBlockThreshold;
  Pointer DeCommitTotalFreeThreshold;
  Pointer LockPrefixTable;
  Pointer MaximumAllocationSize;
  Pointer VirtualMemoryThreshold;
#if defined(_WIN64)
  Pointer ProcessAffinityMask;
  std::uint32_t ProcessHeapFlags;
#else
  std::uint32_t ProcessHeapFlags;
  Pointer ProcessAffinityMask;
#endif
  std::uint16_t CSDVersion;
  std::uint16_t DependentLoadFlags;
  Pointer EditList;
  Pointer SecurityCookie;
#if defined(_WIN64)
  // Unused on x64; kept so the size is one that 64-bit Windows has always read.
  Pointer SEHandlerTable;
  Pointer SEHandlerCount;
#endif
};

#if defined(_WIN64)
static_assert(offsetof(LoadConfiguration, DependentLoadFlags) == 78, "x64 layout");
static_assert(sizeof(LoadConfiguration) == 112, "x64 layout");
#else
static_assert(offsetof(LoadConfiguration, DependentLoadFlags) == 54, "x86 layout");
static_assert(sizeof(LoadConfiguration) == 64, "the size Windows XP expects");
#endif

constexpr std::uint16_t kSearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

constexpr LoadConfiguration Make() {
  LoadConfiguration configuration{};
  configuration.Size = sizeof configuration;
  configuration.DependentLoadFlags = kSearchSystem32;
  return configuration;
}

}  // namespace

// The name Microsoft's linkers give it; link_like_shipped_exe keeps it from being dropped.
extern "C" const LoadConfiguration _load_config_used = Make();
