// In-memory registry and file system behind platform.h (see fake_platform.h for what it models),
// and the record of the forms the removal closed.
#include "fake_platform.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fake {

namespace {

using platform::RegKey;
using platform::SearchHandle;

// The roots the removal and its tests open keys under.
constexpr RegKey kPredefinedRoots[] = {platform::kHkeyCurrentUser, platform::kHkeyLocalMachine};

bool IsPredefinedRoot(RegKey key) {
  return std::find(std::begin(kPredefinedRoots), std::end(kPredefinedRoots), key) !=
         std::end(kPredefinedRoots);
}

std::string RootName(RegKey root) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(root));
  return buffer;
}

std::vector<std::string_view> SplitBackslashes(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('\\', start);
    parts.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Case-insensitive "*" / "?" matching; "*.*" matches every name, as on Windows.
bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  const std::string p = Upper(pattern);
  const std::string n = Upper(name);
  std::size_t pi = 0, ni = 0, starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool IsInvalidNameByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || c == '<' || c == '>' || c == '"' || c == '|';
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

std::string CallText(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

Call NewCall(Op op, std::string text = "", bool textIsNull = false, std::uintptr_t handle = 0,
             std::uint32_t number = 0) {
  Call call;
  call.op = op;
  call.text = std::move(text);
  call.textIsNull = textIsNull;
  call.handle = handle;
  call.number = number;
  return call;
}

platform::FindData MakeFindData(std::string_view name, std::uint32_t attributes) {
  platform::FindData data = {};
  data.dwFileAttributes = attributes;
  std::memcpy(data.cFileName, name.data(), name.size());
  return data;
}

}  // namespace

const char* OpName(Op op) {
  switch (op) {
    case Op::RegOpenKeyExA:
      return "RegOpenKeyExA";
    case Op::RegQueryValueExA:
      return "RegQueryValueExA";
    case Op::RegCloseKey:
      return "RegCloseKey";
    case Op::FindFirstFileA:
      return "FindFirstFileA";
    case Op::FindNextFileA:
      return "FindNextFileA";
    case Op::FindClose:
      return "FindClose";
    case Op::DeleteFileA:
      return "DeleteFileA";
    case Op::SetErrorMode:
      return "SetErrorMode";
    case Op::SetLastError:
      return "SetLastError";
    case Op::GetLastError:
      return "GetLastError";
    case Op::ExitProcess:
      return "ExitProcess";
    case Op::GetStdHandle:
      return "GetStdHandle";
    case Op::WriteFile:
      return "WriteFile";
    case Op::GetConsoleMode:
      return "GetConsoleMode";
    case Op::WriteConsoleW:
      return "WriteConsoleW";
    case Op::GetConsoleProcessList:
      return "GetConsoleProcessList";
    case Op::ReadConsoleInputW:
      return "ReadConsoleInputW";
    case Op::MultiByteToWideChar:
      return "MultiByteToWideChar";
    case Op::WideCharToMultiByte:
      return "WideCharToMultiByte";
    case Op::GetUserDefaultUILanguage:
      return "GetUserDefaultUILanguage";
  }
  return "?";
}

bool IsFileOp(Op op) {
  return op == Op::FindFirstFileA || op == Op::FindNextFileA || op == Op::FindClose ||
         op == Op::DeleteFileA;
}

bool IsConsoleOp(Op op) {
  return op == Op::GetConsoleMode || op == Op::WriteConsoleW || op == Op::GetConsoleProcessList ||
         op == Op::ReadConsoleInputW || op == Op::MultiByteToWideChar ||
         op == Op::WideCharToMultiByte;
}

bool CanFail(Op op) {
  return IsFileOp(op) || IsConsoleOp(op) || op == Op::RegOpenKeyExA || op == Op::RegQueryValueExA ||
         op == Op::RegCloseKey || op == Op::GetStdHandle || op == Op::WriteFile;
}

std::string Describe(const Call& call) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, " handle=%#llx number=%#x mode=%#x -> %lld err=%u",
                static_cast<unsigned long long>(call.handle), call.number, call.errorMode,
                static_cast<long long>(call.result), call.lastError);
  std::string text = OpName(call.op);
  text += call.textIsNull ? "(null)" : "(\"" + call.text + "\")";
  text += numbers;
  if (!call.found.empty()) text += " found=\"" + call.found + "\"";
  if (call.injected) text += " [injected]";
  return text;
}

Injection When(Op op, std::string textContains, std::uint32_t code, Effect effect, bool once) {
  Injection injection;
  injection.op = op;
  injection.textContains = std::move(textContains);
  injection.code = code;
  injection.effect = effect;
  injection.once = once;
  return injection;
}

Injection OnHandle(Op op, std::uintptr_t handle, std::uint32_t code, bool once) {
  Injection injection;
  injection.op = op;
  injection.handle = handle;
  injection.code = code;
  injection.once = once;
  return injection;
}

Injection AtCall(std::uint64_t nth, std::uint32_t code, Effect effect) {
  Injection injection;
  injection.nth = nth;
  injection.code = code;
  injection.effect = effect;
  return injection;
}

FakePlatform& Fake() {
  static FakePlatform instance;
  return instance;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

namespace {

const char* IconvName(std::uint32_t codePage) {
  switch (codePage) {
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 950:
      return "CP950";
    case 1252:
      return "CP1252";
    case 65001:
      return "UTF-8";
  }
  throw std::invalid_argument("a code page the fake does not convert: " + std::to_string(codePage));
}

// Converts with iconv; where it meets what it cannot convert, writes `instead` and goes on after
// `skip(in, left)` bytes of the input.
template <typename Skip>
std::string Convert(const char* to, const char* from, std::string_view input,
                    std::string_view instead, Skip skip) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string result;
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  while (inLeft != 0) {
    char buffer[4096];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
    result.append(buffer, static_cast<std::size_t>(out - buffer));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    result += instead;
    const std::size_t skipped = std::min(inLeft, skip(in, inLeft));
    in += skipped;
    inLeft -= skipped;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return result;
}

std::u16string FromUtf16Le(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

std::string ToUtf16Le(std::u16string_view units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

}  // namespace

std::u16string Decode(std::uint32_t codePage, std::string_view bytes) {
  return FromUtf16Le(Convert("UTF-16LE", IconvName(codePage), bytes, std::string("\xFD\xFF", 2),
                             [](const char*, std::size_t) { return std::size_t{1}; }));
}

std::string Encode(std::uint32_t codePage, std::u16string_view units) {
  const std::string to = std::string(IconvName(codePage)) + "//TRANSLIT";
  return Convert(to.c_str(), "UTF-16LE", ToUtf16Le(units), "?", [](const char* in, std::size_t) {
    // One character: a surrogate pair takes two units.
    const auto high = static_cast<unsigned char>(in[1]);
    return std::size_t{high >= 0xD8 && high <= 0xDB ? 4u : 2u};
  });
}

std::string Utf8(std::u16string_view units) {
  return Convert("UTF-8", "UTF-16LE", ToUtf16Le(units), "\xEF\xBF\xBD",
                 [](const char*, std::size_t) { return std::size_t{2}; });
}

std::u16string Utf16(std::string_view utf8) {
  return Decode(65001, utf8);
}

platform::InputRecord KeyRecord(std::uint16_t virtualKey, bool down) {
  return {platform::kKeyEvent, down ? 1 : 0, virtualKey};
}

platform::InputRecord EventRecord(std::uint16_t eventType) {
  return {eventType, 0, 0};
}

void InstallVersion(int row, std::string_view configDir) {
  Fake().SetString(platform::kHkeyLocalMachine, PluginTargets[row - 1].KeyPath.substr(1),
                   "ConfigDir", configDir);
}

// ---- Set-up and inspection --------------------------------------------------------------------

void FakePlatform::Reset() {
  *this = FakePlatform();
  entries["C:"] = {"C:", "", kAttrDirectory, ""};
  driveDirectories['C'] = "C:";
}

void FakePlatform::AddKey(RegKey root, std::string_view path) {
  std::string key = RootName(root);
  keys[key];
  if (path.empty()) return;
  for (std::string_view part : SplitBackslashes(path)) {
    if (part.empty()) throw std::invalid_argument("empty key path element");
    key += '\\';
    key += Upper(part);
    keys[key];
  }
}

void FakePlatform::SetValue(RegKey root, std::string_view path, std::string_view name,
                            std::uint32_t type, std::string_view bytes) {
  AddKey(root, path);
  const std::string key = path.empty() ? RootName(root) : RootName(root) + "\\" + Upper(path);
  keys[key].values[Upper(name)] = {std::string(name), type, std::string(bytes)};
}

void FakePlatform::SetString(RegKey root, std::string_view path, std::string_view name,
                             std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\0');
  SetValue(root, path, name, platform::kRegSz, bytes);
}

void FakePlatform::AddDirectory(std::string_view path, std::uint32_t attributes) {
  if (path.size() < 2 || path[1] != ':') throw std::invalid_argument("not an absolute path");
  std::string key = Upper(path.substr(0, 2));
  std::string shown(path.substr(0, 2));
  if (!entries.count(key)) entries[key] = {shown, "", kAttrDirectory, ""};
  if (!driveDirectories.count(key[0])) driveDirectories[key[0]] = key;
  std::string_view rest = path.substr(2);
  while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  if (rest.empty()) return;
  const std::vector<std::string_view> parts = SplitBackslashes(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // '/' is a separator to the system, never part of a name.
    if (parts[i].empty() || parts[i].size() >= platform::kMaxPath ||
        parts[i].find('/') != std::string_view::npos) {
      throw std::invalid_argument("bad path element");
    }
    key += "\\" + Upper(parts[i]);
    shown += "\\" + std::string(parts[i]);
    const bool last = i + 1 == parts.size();
    if (!entries.count(key)) {
      entries[key] = {shown, std::string(parts[i]),
                      last ? (attributes | kAttrDirectory) : kAttrDirectory, ""};
    }
  }
}

void FakePlatform::AddFile(std::string_view path, std::uint32_t attributes,
                           std::string_view shortName) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos || slash + 1 == path.size()) {
    throw std::invalid_argument("a file needs a directory and a name");
  }
  AddDirectory(path.substr(0, slash));
  const std::string_view name = path.substr(slash + 1);
  if (name.size() >= platform::kMaxPath) throw std::invalid_argument("name too long");
  // Names the system could never hold: no search could deliver them whole ('/' would be read
  // as a separator).
  if (name == "." || name == ".." || HasWildcard(name) || name.find_first_of(":/") != name.npos ||
      std::any_of(name.begin(), name.end(), IsInvalidNameByte)) {
    throw std::invalid_argument("not a valid file name");
  }
  const std::string parent = Upper(path.substr(0, slash == 2 ? 2 : slash));
  const std::string shown = entries[parent].path + "\\" + std::string(name);
  entries[parent + "\\" + Upper(name)] = {shown, std::string(name), attributes & ~kAttrDirectory,
                                          std::string(shortName)};
}

void FakePlatform::SetCurrentDirectory(std::string_view path) {
  AddDirectory(path);
  const std::optional<std::string> canonical = CanonicalPath(path);
  if (!canonical) throw std::invalid_argument("cannot resolve the directory");
  currentDrive = (*canonical)[0];
  driveDirectories[currentDrive] = *canonical;
}

namespace {

// Resolves a path against the fake's drives and current directories to an upper-case full path
// ("C:" for a root). Fails with a Win32 code; wildcards are invalid anywhere in the path.
std::optional<std::string> Resolve(const FakePlatform& fake, std::string_view path,
                                   std::uint32_t* error) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  if (text.rfind("\\\\", 0) == 0) {
    *error = kErrorBadNetPath;
    return std::nullopt;
  }
  char drive = fake.currentDrive;
  std::string_view rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = Upper(rest.substr(0, 1))[0];
    if (letter < 'A' || letter > 'Z') {
      *error = kErrorInvalidName;
      return std::nullopt;
    }
    drive = letter;
    rest.remove_prefix(2);
  }
  std::vector<std::string> parts;
  if (rest.empty() || rest.front() != '\\') {
    const auto current = fake.driveDirectories.find(drive);
    if (current != fake.driveDirectories.end()) {
      std::string_view inner = std::string_view(current->second).substr(2);
      for (std::string_view part : SplitBackslashes(inner)) {
        if (!part.empty()) parts.emplace_back(part);
      }
    }
  }
  for (std::string_view part : SplitBackslashes(rest)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (HasWildcard(part) || part.find(':') != std::string_view::npos ||
        std::any_of(part.begin(), part.end(), IsInvalidNameByte)) {
      *error = kErrorInvalidName;
      return std::nullopt;
    }
    if (part.size() > 255) {
      *error = platform::kErrorFilenameExcedRange;
      return std::nullopt;
    }
    parts.push_back(Upper(part));
  }
  std::string full(1, drive);
  full += ':';
  for (const std::string& part : parts) full += "\\" + part;
  if (full.size() + (parts.empty() ? 1 : 0) >= platform::kMaxPath) {
    *error = platform::kErrorFilenameExcedRange;
    return std::nullopt;
  }
  return full;
}

}  // namespace

std::optional<std::string> FakePlatform::CanonicalPath(std::string_view path) const {
  std::uint32_t error = 0;
  return Resolve(*this, path, &error);
}

bool FakePlatform::Exists(std::string_view path) const {
  const std::optional<std::string> canonical = CanonicalPath(path);
  return canonical && entries.count(*canonical) != 0;
}

std::vector<std::string> FakePlatform::Files() const {
  std::vector<std::string> files;
  for (const auto& [key, entry] : entries) {
    if ((entry.attributes & kAttrDirectory) == 0) files.push_back(entry.path);
  }
  return files;
}

std::vector<const Call*> FakePlatform::Calls(Op op) const {
  std::vector<const Call*> calls;
  for (const Call& call : log) {
    if (call.op == op) calls.push_back(&call);
  }
  return calls;
}

std::vector<std::string> FakePlatform::Texts(Op op) const {
  std::vector<std::string> texts;
  for (const Call* call : Calls(op)) texts.push_back(call->text);
  return texts;
}

std::size_t FakePlatform::FileCallCount() const {
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(), [](const Call& call) { return IsFileOp(call.op); }));
}

std::string FakePlatform::LogText() const {
  std::string text;
  for (std::size_t i = 0; i < log.size(); ++i) {
    text += std::to_string(i + 1) + ": " + Describe(log[i]) + "\n";
  }
  return text;
}

namespace {

// Logs the call and finds the injection that applies to it, if any.
const Injection* Begin(Call& call) {
  FakePlatform& fake = Fake();
  call.errorMode = fake.errorMode;
  if (!CanFail(call.op)) return nullptr;
  // A loop that never ends shows up as a failure, not as a hung test.
  if (++fake.failableCalls > fake.callBudget) throw std::runtime_error("call budget exceeded");
  for (auto& pending : fake.injections) {
    const Injection& rule = pending.injection;
    if (pending.spent) continue;
    if (rule.nth != 0 && rule.nth != fake.failableCalls) continue;
    if (rule.op && *rule.op != call.op) continue;
    if (rule.handle && *rule.handle != call.handle) continue;
    if (rule.number && *rule.number != call.number) continue;
    if (!rule.textContains.empty() &&
        Upper(call.text).find(Upper(rule.textContains)) == std::string::npos) {
      continue;
    }
    if (rule.once) pending.spent = true;
    call.injected = true;
    return &rule;
  }
  return nullptr;
}

void End(Call& call, std::int64_t result) {
  FakePlatform& fake = Fake();
  call.result = result;
  call.lastError = fake.lastError;
  fake.log.push_back(std::move(call));
}

// One platform call in progress: logged as it starts, with the injection that hit it, if any;
// every way out goes through Answer, Fail or Succeed, which finish the log entry.
class Step {
 public:
  explicit Step(Op op, std::string text = "", bool textIsNull = false, std::uintptr_t handle = 0,
                std::uint32_t number = 0)
      : call_(NewCall(op, std::move(text), textIsNull, handle, number)), injection_(Begin(call_)) {}

  Call& call() { return call_; }
  const Injection* injection() const { return injection_; }

  // The injection makes the call fail before doing anything. A registry call answers with the
  // injected code whatever the effect; a file or console call fails only under Effect::Fail.
  bool InjectedFailure() const {
    if (injection_ == nullptr) return false;
    const bool registry = call_.op == Op::RegOpenKeyExA || call_.op == Op::RegQueryValueExA ||
                          call_.op == Op::RegCloseKey;
    return registry ? injection_->code != 0 : injection_->effect == Effect::Fail;
  }

  // Ends the call with its answer, the last-error value untouched (registry calls answer with
  // their status; the others cannot fail).
  template <typename Result>
  Result Answer(Result answer) {
    End(call_, static_cast<std::int64_t>(answer));
    return answer;
  }

  // Fails a file call with code, or with the injected code where an injection hit the call (under
  // SucceedWithError the injected code is the one left behind, whatever the call's own outcome).
  template <typename Result>
  Result Fail(std::uint32_t code, Result answer) {
    Fake().lastError = injection_ != nullptr ? injection_->code : code;
    return Answer(answer);
  }

  // A file call that did its work: an injected SucceedWithError leaves its code behind.
  template <typename Result>
  Result Succeed(Result answer) {
    if (injection_ != nullptr) Fake().lastError = injection_->code;
    return Answer(answer);
  }

 private:
  Call call_;
  const Injection* injection_;
};

bool TooLong(const char* path) {
  if (std::strlen(path) < platform::kMaxPath) return false;
  ++Fake().overlongPathArguments;
  return true;
}

}  // namespace

}  // namespace fake

// ---- The platform operations ------------------------------------------------------------------

namespace platform {

using fake::Effect;
using fake::Fake;
using fake::Op;
using fake::Step;

std::int32_t RegOpenKeyExA(RegKey root, const char* subKey, std::uint32_t /*options*/,
                           std::uint32_t access, RegKey* key) {
  Step step(Op::RegOpenKeyExA, fake::CallText(subKey), subKey == nullptr, root, access);
  if (step.InjectedFailure()) return step.Answer<std::int32_t>(step.injection()->code);

  fake::FakePlatform& state = Fake();
  std::string base;
  if (fake::IsPredefinedRoot(root)) {
    base = fake::RootName(root);
  } else if (const auto open = state.openKeys.find(root); open != state.openKeys.end()) {
    base = open->second;
  } else {
    return step.Answer<std::int32_t>(kErrorInvalidHandle);
  }
  std::string target = base;
  if (subKey != nullptr && *subKey != '\0') {
    if (*subKey == '\\') return step.Answer<std::int32_t>(fake::kErrorBadPathname);
    for (std::string_view part : fake::SplitBackslashes(subKey)) {
      if (part.empty()) return step.Answer<std::int32_t>(kErrorFileNotFound);
      target += "\\" + fake::Upper(part);
    }
  }
  if (!state.keys.count(target)) return step.Answer<std::int32_t>(kErrorFileNotFound);
  const RegKey handle = state.nextKey;
  state.nextKey += 4;
  state.openKeys[handle] = target;
  *key = handle;
  step.call().opened = handle;
  return step.Answer<std::int32_t>(kErrorSuccess);
}

std::int32_t RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* reserved,
                              std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
  Step step(Op::RegQueryValueExA, fake::CallText(valueName), valueName == nullptr, key,
            size != nullptr ? *size : 0);
  if (step.InjectedFailure()) {
    // What a failed query leaves in the buffer is undefined: leave a mark there.
    if (data != nullptr && size != nullptr) std::memset(data, 'J', *size);
    return step.Answer<std::int32_t>(step.injection()->code);
  }

  fake::FakePlatform& state = Fake();
  std::string node;
  if (fake::IsPredefinedRoot(key)) {
    node = fake::RootName(key);
  } else if (const auto open = state.openKeys.find(key); open != state.openKeys.end()) {
    node = open->second;
  } else {
    return step.Answer<std::int32_t>(kErrorInvalidHandle);
  }
  if (reserved != nullptr) return step.Answer<std::int32_t>(fake::kErrorInvalidParameter);
  const auto found = state.keys.find(node);
  if (found == state.keys.end()) return step.Answer<std::int32_t>(kErrorFileNotFound);
  const auto value = found->second.values.find(fake::Upper(fake::CallText(valueName)));
  if (value == found->second.values.end()) return step.Answer<std::int32_t>(kErrorFileNotFound);

  const std::string& bytes = value->second.bytes;
  if (type != nullptr) *type = value->second.type;
  if (data == nullptr) {
    if (size != nullptr) *size = static_cast<std::uint32_t>(bytes.size());
    return step.Answer<std::int32_t>(kErrorSuccess);
  }
  if (size == nullptr) return step.Answer<std::int32_t>(998);  // ERROR_NOACCESS
  if (bytes.size() > *size) {
    // Windows may have copied part of the data before it gave up.
    std::memcpy(data, bytes.data(), *size);
    *size = static_cast<std::uint32_t>(bytes.size());
    return step.Answer<std::int32_t>(kErrorMoreData);
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *size = static_cast<std::uint32_t>(bytes.size());
  return step.Answer<std::int32_t>(kErrorSuccess);
}

std::int32_t RegCloseKey(RegKey key) {
  Step step(Op::RegCloseKey, "", false, key);
  const bool wasOpen = Fake().openKeys.erase(key) != 0;
  if (step.InjectedFailure()) return step.Answer<std::int32_t>(step.injection()->code);
  if (!wasOpen && !fake::IsPredefinedRoot(key))
    return step.Answer<std::int32_t>(kErrorInvalidHandle);
  return step.Answer<std::int32_t>(kErrorSuccess);
}

SearchHandle FindFirstFileA(const char* pattern, FindData* data) {
  Step step(Op::FindFirstFileA, pattern);
  if (step.InjectedFailure()) return step.Fail(0, kInvalidSearch);
  fake::FakePlatform& state = Fake();
  if (fake::TooLong(pattern)) return step.Fail(kErrorFilenameExcedRange, kInvalidSearch);

  std::string text(pattern);
  std::replace(text.begin(), text.end(), '/', '\\');
  const std::size_t separator = text.find_last_of(":\\");
  const std::string directory = separator == std::string::npos ? "" : text.substr(0, separator + 1);
  const std::string namePattern =
      separator == std::string::npos ? text : text.substr(separator + 1);

  std::uint32_t error = 0;
  const std::optional<std::string> resolved = fake::Resolve(state, directory, &error);
  if (!resolved) return step.Fail(error, kInvalidSearch);
  const auto folder = state.entries.find(*resolved);
  if (folder == state.entries.end() || (folder->second.attributes & fake::kAttrDirectory) == 0) {
    return step.Fail(kErrorPathNotFound, kInvalidSearch);
  }
  if (namePattern.empty()) return step.Fail(kErrorFileNotFound, kInvalidSearch);
  if (std::any_of(namePattern.begin(), namePattern.end(), fake::IsInvalidNameByte)) {
    return step.Fail(fake::kErrorInvalidName, kInvalidSearch);
  }

  fake::Search search;
  if (resolved->size() > 2) {  // not a drive's root
    for (const char* dot : {".", ".."}) {
      if (fake::Matches(namePattern, dot)) {
        search.entries.push_back(fake::MakeFindData(dot, fake::kAttrDirectory));
      }
    }
  }
  const std::string prefix = *resolved + "\\";
  for (auto it = state.entries.lower_bound(prefix);
       it != state.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
    const fake::FileEntry& entry = it->second;
    if (fake::Matches(namePattern, entry.name) ||
        (!entry.shortName.empty() && fake::Matches(namePattern, entry.shortName))) {
      search.entries.push_back(fake::MakeFindData(it->second.name, it->second.attributes));
    }
  }
  if (search.entries.empty()) return step.Fail(kErrorFileNotFound, kInvalidSearch);

  *data = search.entries[0];
  search.next = 1;
  step.call().found = data->cFileName;
  const SearchHandle handle = state.nextSearch;
  state.nextSearch += 4;
  state.openSearches[handle] = std::move(search);
  step.call().opened = handle;
  return step.Succeed(handle);
}

std::int32_t FindNextFileA(SearchHandle search, FindData* data) {
  Step step(Op::FindNextFileA, "", false, search);
  if (step.InjectedFailure()) return step.Fail(0, 0);
  fake::FakePlatform& state = Fake();
  const auto open = state.openSearches.find(search);
  if (open == state.openSearches.end()) return step.Fail(kErrorInvalidHandle, 0);
  fake::Search& entries = open->second;
  if (entries.next >= entries.entries.size()) return step.Fail(kErrorNoMoreFiles, 0);
  *data = entries.entries[entries.next++];
  step.call().found = data->cFileName;
  return step.Succeed(1);
}

std::int32_t FindClose(SearchHandle search) {
  Step step(Op::FindClose, "", false, search);
  const bool wasOpen = Fake().openSearches.erase(search) != 0;
  if (step.InjectedFailure()) return step.Fail(0, 0);
  if (!wasOpen) return step.Fail(kErrorInvalidHandle, 0);
  return step.Succeed(1);
}

std::int32_t DeleteFileA(const char* path) {
  Step step(Op::DeleteFileA, path);
  if (step.InjectedFailure()) return step.Fail(0, 0);
  fake::FakePlatform& state = Fake();
  if (fake::TooLong(path)) return step.Fail(kErrorFilenameExcedRange, 0);
  std::uint32_t error = 0;
  const std::optional<std::string> resolved = fake::Resolve(state, path, &error);
  if (!resolved) return step.Fail(error, 0);
  const auto entry = state.entries.find(*resolved);
  if (entry == state.entries.end()) {
    const std::string parent = resolved->substr(0, resolved->rfind('\\'));
    return step.Fail(state.entries.count(parent) ? kErrorFileNotFound : kErrorPathNotFound, 0);
  }
  if (entry->second.attributes & (fake::kAttrDirectory | fake::kAttrReadOnly)) {
    return step.Fail(kErrorAccessDenied, 0);
  }
  state.deleted.push_back(entry->second.path);
  state.deletedCanonical.push_back(*resolved);
  state.entries.erase(entry);
  return step.Succeed(1);
}

std::uint32_t SetErrorMode(std::uint32_t mode) {
  Step step(Op::SetErrorMode, "", false, 0, mode);
  const std::uint32_t previous = Fake().errorMode;
  Fake().errorMode = mode;
  return step.Answer(previous);
}

void SetLastError(std::uint32_t code) {
  Step step(Op::SetLastError, "", false, 0, code);
  Fake().lastError = code;
  step.Answer(0);
}

std::uint32_t GetLastError() {
  Step step(Op::GetLastError);
  return step.Answer(Fake().lastError);
}

void ExitProcess(std::uint32_t code) {
  Step step(Op::ExitProcess, "", false, 0, code);
  fake::FakePlatform& state = Fake();
  state.exitCode = code;
  state.openSearchesAtExit = state.openSearches.size();
  state.openKeysAtExit = state.openKeys.size();
  step.Answer(0);
  throw fake::ExitRequested{code};
}

FileHandle GetStdHandle(std::uint32_t which) {
  Step step(Op::GetStdHandle, "", false, 0, which);
  if (step.InjectedFailure()) return step.Fail(0, kInvalidFileHandle);
  if (which != kStdInputHandle && which != kStdOutputHandle && which != kStdErrorHandle) {
    return step.Fail(kErrorInvalidHandle, kInvalidFileHandle);
  }
  if (!Fake().hasStandardHandles) return step.Succeed(FileHandle{0});
  return step.Succeed(which == kStdInputHandle    ? fake::kStandardInput
                      : which == kStdOutputHandle ? fake::kStandardOutput
                                                  : fake::kStandardError);
}

namespace {

bool IsConsoleHandle(FileHandle handle) {
  const fake::FakePlatform& state = Fake();
  if (!state.hasStandardHandles) return false;
  return (handle == fake::kStandardInput && state.inputIsConsole) ||
         (handle == fake::kStandardOutput && state.outputIsConsole) ||
         (handle == fake::kStandardError && state.errorIsConsole);
}

bool HasConsole() {
  const fake::FakePlatform& state = Fake();
  return state.hasStandardHandles &&
         (state.inputIsConsole || state.outputIsConsole || state.errorIsConsole);
}

std::uint32_t CodePage(std::uint32_t codePage) {
  return codePage == kCodePageAnsi ? Fake().ansiCodePage : codePage;
}

}  // namespace

std::int32_t WriteFile(FileHandle file, const void* bytes, std::uint32_t size,
                       std::uint32_t* written, void* /*overlapped*/) {
  const std::uint32_t taken = size < Fake().writeLimit ? size : Fake().writeLimit;
  Step step(Op::WriteFile, std::string(static_cast<const char*>(bytes), taken), false, file, size);
  *written = 0;
  if (step.InjectedFailure()) return step.Fail(0, 0);
  const std::string_view text(static_cast<const char*>(bytes), taken);
  if (IsConsoleHandle(file) && file != fake::kStandardInput) {
    // Bytes to a console are characters of its code page.
    Fake().console += fake::Decode(Fake().consoleCodePage, text);
    *written = taken;
    return step.Succeed(1);
  }
  std::string* stream = file == fake::kStandardOutput  ? &Fake().standardOutput
                        : file == fake::kStandardError ? &Fake().standardError
                                                       : nullptr;
  if (stream == nullptr || !Fake().hasStandardHandles) return step.Fail(kErrorInvalidHandle, 0);
  stream->append(text);
  *written = taken;
  return step.Succeed(1);
}

std::int32_t GetConsoleMode(FileHandle console, std::uint32_t* mode) {
  Step step(Op::GetConsoleMode, "", false, console);
  if (step.InjectedFailure()) return step.Fail(0, 0);
  if (!IsConsoleHandle(console)) return step.Fail(kErrorInvalidHandle, 0);
  *mode = console == fake::kStandardInput ? 0x1F7u : 0x3u;  // a new console's modes
  return step.Succeed(1);
}

std::int32_t WriteConsoleW(FileHandle console, const char16_t* units, std::uint32_t count,
                           std::uint32_t* written, void* /*reserved*/) {
  const std::uint32_t taken = count < Fake().consoleWriteLimit ? count : Fake().consoleWriteLimit;
  Step step(Op::WriteConsoleW, fake::Utf8({units, taken}), false, console, count);
  *written = 0;
  if (step.InjectedFailure()) return step.Fail(0, 0);
  if (!IsConsoleHandle(console) || console == fake::kStandardInput) {
    return step.Fail(kErrorInvalidHandle, 0);
  }
  Fake().console.append(units, taken);
  *written = taken;
  return step.Succeed(1);
}

std::uint32_t GetConsoleProcessList(std::uint32_t* processIds, std::uint32_t count) {
  Step step(Op::GetConsoleProcessList, "", false, 0, count);
  if (step.InjectedFailure()) return step.Fail(0, 0u);
  const std::uint32_t attached = Fake().consoleProcesses;
  if (!HasConsole() || attached == 0) return step.Fail(kErrorInvalidHandle, 0u);
  if (processIds == nullptr || count == 0) return step.Fail(fake::kErrorInvalidParameter, 0u);
  if (attached <= count) {
    for (std::uint32_t i = 0; i < attached; ++i) processIds[i] = 0x100 + 4 * i;
  }
  return step.Succeed(attached);
}

std::int32_t ReadConsoleInputW(FileHandle input, InputRecord* records, std::uint32_t length,
                               std::uint32_t* read) {
  Step step(Op::ReadConsoleInputW, "", false, input, length);
  *read = 0;
  if (step.InjectedFailure()) return step.Fail(0, 0);
  if (input != fake::kStandardInput || !IsConsoleHandle(input)) {
    return step.Fail(kErrorInvalidHandle, 0);
  }
  auto& queued = Fake().consoleInput;
  if (queued.empty()) {
    step.Answer(0);
    throw std::logic_error(
        "ReadConsoleInputW with no input queued: the program would wait for ever");
  }
  std::vector<InputRecord>& batch = queued.front();
  const std::size_t taken = std::min<std::size_t>(batch.size(), length);
  std::copy(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(taken), records);
  batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(taken));
  if (batch.empty()) queued.pop_front();
  *read = static_cast<std::uint32_t>(taken);
  return step.Succeed(1);
}

std::int32_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t /*flags*/, const char* bytes,
                                 std::int32_t byteCount, char16_t* units, std::int32_t unitCount) {
  Step step(Op::MultiByteToWideChar,
            byteCount > 0 ? std::string(bytes, static_cast<std::size_t>(byteCount)) : "", false, 0,
            codePage);
  if (step.InjectedFailure()) return step.Fail(0, 0);
  if (bytes == nullptr || byteCount <= 0 || unitCount < 0) {
    return step.Fail(fake::kErrorInvalidParameter, 0);
  }
  const std::u16string wide =
      fake::Decode(CodePage(codePage), {bytes, static_cast<std::size_t>(byteCount)});
  const auto size = static_cast<std::int32_t>(wide.size());
  if (unitCount == 0) return step.Succeed(size);
  if (size > unitCount) return step.Fail(fake::kErrorInsufficientBuffer, 0);
  std::copy(wide.begin(), wide.end(), units);
  return step.Succeed(size);
}

std::int32_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t /*flags*/,
                                 const char16_t* units, std::int32_t unitCount, char* bytes,
                                 std::int32_t byteCount, const char* /*defaultChar*/,
                                 std::int32_t* usedDefaultChar) {
  Step step(Op::WideCharToMultiByte,
            unitCount > 0 ? fake::Utf8({units, static_cast<std::size_t>(unitCount)}) : "", false, 0,
            codePage);
  if (step.InjectedFailure()) return step.Fail(0, 0);
  if (units == nullptr || unitCount <= 0 || byteCount < 0) {
    return step.Fail(fake::kErrorInvalidParameter, 0);
  }
  const std::string narrow =
      fake::Encode(CodePage(codePage), {units, static_cast<std::size_t>(unitCount)});
  if (usedDefaultChar != nullptr) *usedDefaultChar = 0;
  const auto size = static_cast<std::int32_t>(narrow.size());
  if (byteCount == 0) return step.Succeed(size);
  if (size > byteCount) return step.Fail(fake::kErrorInsufficientBuffer, 0);
  std::copy(narrow.begin(), narrow.end(), bytes);
  return step.Succeed(size);
}

std::uint16_t GetUserDefaultUILanguage() {
  Step step(Op::GetUserDefaultUILanguage);
  return step.Answer(Fake().uiLanguage);
}

}  // namespace platform

// ---- The form the removal closes --------------------------------------------------------------

// The host has no window system: closing a form is recorded, as the removal asked for it.
void CloseForm(FormHandle form, std::int32_t closeCode) {
  fake::Fake().closedForms.emplace_back(form, closeCode);
}
