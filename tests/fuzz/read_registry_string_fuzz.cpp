// libFuzzer target: ReadRegistryString over arbitrary stored values (bytes, type, size), key
// paths, value names, default texts, roots and registry failures. Checks what it hands to the
// registry, that it closes what it opens, and that its text is exactly the data the query
// reported (cut at the first NUL) or else the default (cut at 1023 bytes and the first NUL).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fake_platform.h"
#include "fuzz_check.h"
#include "removal.h"

namespace {

using fake::Fake;
using fake::Op;

std::string CutAtNul(std::string text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

std::string Trim(const std::string& path) {
  const std::size_t first = path.find_first_not_of('\\');
  if (first == std::string::npos) return "";
  return path.substr(first, path.find_last_not_of('\\') - first + 1);
}

}  // namespace

std::string FuzzFailureContext() {
  return fake::Fake().LogText();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Fake().Reset();

  const platform::RegKey roots[] = {0, platform::kHkeyCurrentUser, platform::kHkeyLocalMachine,
                                    0x1234};
  const platform::RegKey root = roots[in.ConsumeIntegralInRange<int>(0, 3)];
  const platform::RegKey effectiveRoot = root == 0 ? platform::kHkeyCurrentUser : root;
  const std::string storedPath = in.ConsumeRandomLengthString(64);
  const std::string storedName = in.ConsumeRandomLengthString(32);
  const std::uint32_t type = in.ConsumeIntegral<std::uint32_t>();
  // The path asked for: the stored one inside runs of backslashes, or anything at all.
  std::string keyPath;
  if (in.ConsumeBool()) {
    keyPath = std::string(in.ConsumeIntegralInRange<int>(0, 3), '\\') + storedPath +
              std::string(in.ConsumeIntegralInRange<int>(0, 3), '\\');
  } else {
    keyPath = in.ConsumeRandomLengthString(1100);
  }
  const std::string valueName = in.ConsumeBool() ? storedName : in.ConsumeRandomLengthString(1100);
  const std::string defaultText = in.ConsumeRandomLengthString(1100);
  if (in.ConsumeBool()) {
    fake::Injection injection = fake::AtCall(in.ConsumeIntegralInRange<std::uint64_t>(1, 3),
                                             in.ConsumeIntegral<std::uint32_t>());
    Fake().Inject(injection);
  }
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  try {
    Fake().SetValue(effectiveRoot, storedPath, storedName, type, bytes);
  } catch (const std::invalid_argument&) {
    // Not a key path the registry could hold (an empty element): nothing is stored.
  }

  const RegistryText result = ReadRegistryString(root, keyPath, valueName, defaultText);

  CHECK(result.Length <= RegistryBufferSize);
  CHECK(result.Bytes[result.Length] == '\0');
  CHECK(std::string(result.Bytes, result.Length).find('\0') == std::string::npos);
  CHECK(Fake().openKeys.empty());

  const std::string defaultExpected = CutAtNul(defaultText.substr(0, RegistryBufferSize - 1));
  const std::string trimmed = Trim(keyPath);
  const bool passable =
      trimmed.size() < RegistryNameBufferSize && trimmed.find('\0') == std::string::npos &&
      valueName.size() < RegistryNameBufferSize && valueName.find('\0') == std::string::npos;
  const auto opens = Fake().Calls(Op::RegOpenKeyExA);
  const auto queries = Fake().Calls(Op::RegQueryValueExA);
  const auto closes = Fake().Calls(Op::RegCloseKey);
  std::string expected = defaultExpected;
  if (!passable) {
    CHECK(Fake().log.empty());
  } else {
    CHECK(opens.size() == 1);
    CHECK(opens[0]->textIsNull == trimmed.empty());
    CHECK(opens[0]->text == trimmed);
    CHECK(opens[0]->handle == effectiveRoot);
    CHECK(opens[0]->number == 0x20019);  // KEY_READ, with no registry-view flag
    if (opens[0]->result != 0) {
      CHECK(Fake().log.size() == 1);
    } else {
      CHECK(queries.size() == 1 && closes.size() == 1);
      CHECK(queries[0]->handle == opens[0]->opened && closes[0]->handle == opens[0]->opened);
      CHECK(queries[0]->textIsNull == valueName.empty());
      CHECK(queries[0]->text == valueName);
      CHECK(queries[0]->number == RegistryBufferSize);
      // Only one value exists, so a successful query read it.
      if (queries[0]->result == 0) expected = CutAtNul(bytes.substr(0, RegistryBufferSize));
    }
  }
  CHECK(result.View() == expected);
  return 0;
}
