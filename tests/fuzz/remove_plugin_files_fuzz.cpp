// libFuzzer target: RemovePluginFiles over arbitrary registry contents for the five versions,
// with the derived target files (and neighbours) planted where the contents point, and an
// optional failure of any one call. Checks that only derived paths are searched and deleted, that
// every path handed to the platform is whole (the search's directory part plus the full found
// name) and within MAX_PATH, that keys and searches are closed, that the error mode is only
// changed inside guarded calls, and that the run exits with 255 exactly on a fatal code.
//
// Input, byte by byte (missing bytes read as 0):
//   flags: bit 0 the current directory of C: is C:\Work; bit 1 a failure is injected
//   if injected: k (1-255), code index (into kCodes, or the byte itself past its end), effect
//   then for each of the five versions:
//     kind: bit 0 key exists, bit 1 "ConfigDir" exists, bits 2-4 type index, bit 5 plant the
//           target file, bit 6 it is read-only, bit 7 it is hidden
//     neighbours: bits 0-1 their count, bit 2 the first is an alias of the target (its 8.3 short
//     name is the target's name, so the search finds it under its own, longer, name);
//     value length (2 bytes, little-endian, at most 1200), value bytes,
//     and per neighbour a name length (1 byte) and the name: a file beside the target.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "removal.h"

namespace {

using fake::Fake;
using fake::Op;

constexpr std::uint32_t kCodes[] = {0, 2, 3, 5, 6, 18, 32, 87, 123, 206, 234, 7, 9, 10};
constexpr std::uint32_t kCallerMode = 0x0004;

// The pattern a version's stored value leads to, as the removal must derive it.
std::string DerivedPattern(const std::string& stored, bool present, const PluginTarget& target) {
  if (!present || stored.size() > RegistryBufferSize) return "";
  const std::string value = stored.substr(0, stored.find('\0'));
  if (value.size() < ConfigDirTrimBytes) return "";
  const std::string pattern =
      value.substr(0, value.size() - ConfigDirTrimBytes) + std::string(target.RelativePath);
  return pattern.size() <= MaxPatternBytes ? pattern : "";
}

std::string DirectoryPart(const std::string& pattern) {
  const std::size_t separator = pattern.find_last_of(":\\");
  return separator == std::string::npos ? "" : pattern.substr(0, separator + 1);
}

void TryAddFile(const std::string& path, std::uint32_t attributes,
                std::string_view shortName = "") {
  try {
    Fake().AddFile(path, attributes, shortName);
  } catch (const std::invalid_argument&) {
    // A place no file can be made: the version simply has nothing there.
  }
}

}  // namespace

std::string FuzzFailureContext() {
  return fake::Fake().LogText();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader in{data, size};
  Fake().Reset();

  const std::uint8_t flags = in.Byte();
  if (flags & 1) Fake().SetCurrentDirectory("C:\\Work");
  if (flags & 2) {
    const std::uint64_t k = in.Byte();
    const std::uint8_t codeIndex = in.Byte();
    const std::uint32_t code = codeIndex < std::size(kCodes) ? kCodes[codeIndex] : codeIndex;
    Fake().Inject(fake::AtCall(
        k, code, (in.Byte() & 1) ? fake::Effect::SucceedWithError : fake::Effect::Fail));
  }

  std::set<std::string> patterns;   // every pattern the removal may search
  std::set<std::string> deletable;  // what those patterns resolve to
  for (const PluginTarget& target : PluginTargets) {
    const std::uint8_t kind = in.Byte();
    const std::uint8_t neighbourByte = in.Byte();
    const int neighbours = neighbourByte & 3;
    std::string stored;
    const bool present = PlantConfigDir(in, target, kind, &stored);
    const std::string pattern = DerivedPattern(stored, present, target);
    const std::optional<std::string> resolved =
        pattern.empty() ? std::nullopt : Fake().CanonicalPath(pattern);
    if (!pattern.empty()) patterns.insert(pattern);
    if (resolved) deletable.insert(*resolved);
    for (int i = 0; i < neighbours; ++i) {
      const std::string name = in.Bytes(in.Byte());
      if (!resolved || name.empty() || name.find('\\') != std::string::npos) continue;
      const std::string folder = resolved->substr(0, resolved->rfind('\\') + 1);
      const bool alias = i == 0 && (neighbourByte & 4);
      // An alias is the target itself as far as the system is concerned.
      if (alias) deletable.insert(folder + fake::Upper(name));
      TryAddFile(
          folder + name, fake::kAttrArchive,
          alias ? std::string_view(target.RelativePath).substr(target.RelativePath.rfind('\\') + 1)
                : std::string_view());
    }
    if (resolved && (kind & 0x20)) {
      TryAddFile(*resolved, ((kind & 0x40) ? fake::kAttrReadOnly : 0) |
                                ((kind & 0x80) ? fake::kAttrHidden : 0));
    }
  }
  Fake().errorMode = kCallerMode;

  std::optional<std::uint32_t> exitCode;
  try {
    CHECK(RemovePluginFiles(nullptr, nullptr) == 0);
  } catch (const fake::ExitRequested& exit) {
    exitCode = exit.code;
  }

  bool fatalSeen = false;
  std::string directory;  // of the search in progress
  std::string lastFound;
  for (const fake::Call& call : Fake().log) {
    if (!fake::CanFail(call.op)) continue;
    CHECK(call.errorMode == (fake::IsFileOp(call.op) ? 0x8001u : kCallerMode));
    if (call.op == Op::FindFirstFileA) {
      CHECK(patterns.count(call.text) == 1);
      directory = DirectoryPart(call.text);
    }
    if (call.op == Op::FindFirstFileA || call.op == Op::FindNextFileA) lastFound = call.found;
    if (call.op == Op::DeleteFileA) {
      CHECK(call.text == directory + lastFound);
      CHECK(call.text.size() < platform::kMaxPath);
    }
    if (call.op == Op::FindFirstFileA || call.op == Op::DeleteFileA ||
        call.op == Op::FindNextFileA) {
      fatalSeen = fatalSeen || IsFatalFileError(call.lastError);
    }
  }
  for (const std::string& path : Fake().deletedCanonical) CHECK(deletable.count(path) == 1);
  CHECK(Fake().overlongPathArguments == 0);
  CHECK(Fake().openKeys.empty() && Fake().openSearches.empty());
  CHECK(Fake().errorMode == kCallerMode);
  CHECK(exitCode.has_value() == fatalSeen);
  if (exitCode) {
    CHECK(*exitCode == 255);
    CHECK(Fake().openSearchesAtExit == 0 && Fake().openKeysAtExit == 0);
    CHECK(Fake().log.back().op == Op::ExitProcess);
    CHECK(Fake().closedForms.empty());
  } else {
    CHECK(Fake().closedForms.size() == 1 && Fake().closedForms[0].second == 1);
  }
  return 0;
}
