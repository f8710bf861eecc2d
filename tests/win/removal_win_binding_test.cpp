// The removal over its Win32 binding, against the real (Wine) registry and file system. Each test
// makes its own scratch key under HKEY_CURRENT_USER and its own scratch folder under the temp
// directory, and removes them again.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "removal.h"

namespace {

using Names = std::vector<std::string>;

// HKCU\Software\<unique name>: created empty, deleted with everything under it.
class ScratchKey {
 public:
  ScratchKey() {
    path_ = "Software\\RemovalWinTest" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(counter_++);
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key_, nullptr));
  }
  ~ScratchKey() {
    RegCloseKey(key_);
    DeleteTree(HKEY_CURRENT_USER, path_);
  }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  const std::string& Path() const { return path_; }
  void Set(const char* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())));
  }

 private:
  static void DeleteTree(HKEY root, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      // Names first, deletions after: enumerating index 0 until it fails would never end if
      // one sub-key could not be deleted.
      std::vector<std::string> names;
      char name[256];
      for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        names.push_back(name);
      }
      RegCloseKey(key);
      for (const std::string& sub : names) DeleteTree(root, path + "\\" + sub);
    }
    RegDeleteKeyA(root, path.c_str());
  }

  static inline int counter_ = 0;
  std::string path_;
  HKEY key_ = nullptr;
};

// A fresh folder under the temp directory, removed with its contents.
class ScratchFolder {
 public:
  ScratchFolder() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + "removal_win_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(counter_++);
    EXPECT_TRUE(CreateDirectoryA(path_.c_str(), nullptr));
  }
  ~ScratchFolder() { RemoveTree(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  void AddFile(const std::string& name, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const {
    const HANDLE file = CreateFileA((*this / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << name;
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesA((*this / name).c_str(), attributes)) << name;
  }
  void AddFolder(const std::string& name) const {
    ASSERT_TRUE(CreateDirectoryA((*this / name).c_str(), nullptr)) << name;
  }
  // Names in the folder (not "." and ".."), in the order the system lists them.
  Names List(const std::string& sub = "") const {
    Names names;
    WIN32_FIND_DATAA found;
    const HANDLE search =
        FindFirstFileA((sub.empty() ? *this / "*" : *this / (sub + "\\*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }

 private:
  static void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = path + "\\" + name;
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(child);
        } else {
          DeleteFileA(child.c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
  }

  static inline int counter_ = 0;
  std::string path_;
};

Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RemovalWin, PredefinedRootsAndHandlesMatchWin32) {
  EXPECT_EQ(reinterpret_cast<platform::RegKey>(HKEY_CURRENT_USER), platform::kHkeyCurrentUser);
  EXPECT_EQ(reinterpret_cast<platform::RegKey>(HKEY_LOCAL_MACHINE), platform::kHkeyLocalMachine);
  EXPECT_EQ(reinterpret_cast<platform::SearchHandle>(INVALID_HANDLE_VALUE),
            platform::kInvalidSearch);
}

TEST(RemovalWin, ReadsValuesOfEveryKindThroughTheRealRegistry) {
  ScratchKey scratch;
  const std::string k1024(1024, 'k');
  scratch.Set("Dword", REG_DWORD, std::string("\x05\0\0\0", 4));
  scratch.Set("Expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9));
  scratch.Set("Sz", REG_SZ, std::string("C:\\Corel\\Config\0", 16));
  // REG_BINARY: stored without the extra NUL Wine adds to REG_SZ data.
  scratch.Set("Exact", REG_BINARY, k1024);
  scratch.Set("Longer", REG_BINARY, k1024 + "k");
  scratch.Set("", REG_SZ, std::string("unnamed\0", 8));
  struct Row {
    const char* name;
    std::string expected;
  };
  const Row rows[] = {
      {"Dword", "\x05"}, {"Expand", "%TEMP%\\x"}, {"sz", "C:\\Corel\\Config"},
      {"Exact", k1024},  {"Longer", "default"},   {"Missing", "default"},
      {"", "unnamed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("value \"") + row.name + "\"");
    EXPECT_EQ(row.expected, ReadRegistryString(0, scratch.Path(), row.name, "default").View());
  }
}

// The query reports the value's type and byte count back through its in/out arguments: the
// removal takes exactly that many bytes as the value.
TEST(RemovalWin, QueryReportsTypeAndSizeBack) {
  ScratchKey scratch;
  scratch.Set("Bin", REG_BINARY, std::string("\x01\x02\0\x04\x05\x06\x07", 7));
  scratch.Set("Dword", REG_DWORD, std::string("\x05\0\0\0", 4));
  scratch.Set("Empty", REG_BINARY, "");
  platform::RegKey key = 0;
  ASSERT_EQ(0, platform::RegOpenKeyExA(platform::kHkeyCurrentUser, scratch.Path().c_str(), 0,
                                       platform::kKeyRead, &key));
  struct Row {
    const char* name;
    std::uint32_t bufferSize;
    std::int32_t status;
    std::uint32_t type;
    std::uint32_t size;  // reported back: the value's size, also when the buffer is too small
  };
  const Row rows[] = {
      {"Bin", 1024, 0, REG_BINARY, 7},
      {"Dword", 1024, 0, REG_DWORD, 4},
      {"Empty", 1024, 0, REG_BINARY, 0},
      {"Bin", 3, static_cast<std::int32_t>(platform::kErrorMoreData), REG_BINARY, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " into " + std::to_string(row.bufferSize) + " bytes");
    std::uint8_t data[1024] = {};
    std::uint32_t type = platform::kRegSz;
    std::uint32_t size = row.bufferSize;
    EXPECT_EQ(row.status, platform::RegQueryValueExA(key, row.name, nullptr, &type, data, &size));
    EXPECT_EQ(row.type, type);
    EXPECT_EQ(row.size, size);
  }
  EXPECT_EQ(0, platform::RegCloseKey(key));
}

TEST(RemovalWin, KeyPathIsTrimmedOfBackslashRunsBeforeOpening) {
  ScratchKey scratch;
  HKEY sub;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, (scratch.Path() + "\\A\\B").c_str(),
                                           0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExA(sub, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("found"), 6));
  RegCloseKey(sub);

  EXPECT_EQ("found",
            ReadRegistryString(0, "\\\\\\" + scratch.Path() + "\\A\\B\\\\", "V", "d").View());
  EXPECT_EQ(
      "d",
      ReadRegistryString(platform::kHkeyLocalMachine, scratch.Path() + "\\A\\B", "V", "d").View());
}

TEST(RemovalWin, FolderPatternDeletesPlainFilesOnly) {
  ScratchFolder folder;
  folder.AddFile("plain1.txt");
  folder.AddFile("plain2", FILE_ATTRIBUTE_ARCHIVE);
  folder.AddFile("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  folder.AddFile("system.txt", FILE_ATTRIBUTE_SYSTEM);
  folder.AddFolder("Sub");
  folder.AddFile("Sub\\inner.txt");

  DeleteFilesByPattern(folder.Path() + "\\");

  EXPECT_EQ((Names{"Sub", "hidden.txt", "system.txt"}), Sorted(folder.List()));
  EXPECT_EQ(Names{"inner.txt"}, folder.List("Sub"));
}

TEST(RemovalWin, ReadOnlyFileStopsTheRunWhereTheSystemListsIt) {
  ScratchFolder folder;
  folder.AddFile("a.log");
  folder.AddFile("b.log", FILE_ATTRIBUTE_READONLY);
  folder.AddFile("c.log");
  folder.AddFile("d.txt");
  // The system decides the order; whatever it lists before b.log goes, the rest stays.
  Names listed = folder.List();
  listed.erase(std::remove(listed.begin(), listed.end(), "d.txt"), listed.end());
  const auto readOnly = std::find(listed.begin(), listed.end(), "b.log");
  ASSERT_NE(listed.end(), readOnly);
  Names expected(readOnly, listed.end());
  expected.push_back("d.txt");

  DeleteFilesByPattern(folder / "*.log");

  EXPECT_EQ(Sorted(expected), Sorted(folder.List()));
}

TEST(RemovalWin, DrivePatternDeletesInTheDrivesCurrentDirectory) {
  ScratchFolder folder;
  folder.AddFile("x.dat");
  folder.AddFile("h.dat", FILE_ATTRIBUTE_HIDDEN);
  char previous[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryA(sizeof previous, previous));
  // Only with the scratch folder as the current directory may "X:" be searched here.
  ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));

  DeleteFilesByPattern(folder.Path().substr(0, 2));

  SetCurrentDirectoryA(previous);
  EXPECT_EQ(Names{"h.dat"}, folder.List());
}

TEST(RemovalWin, GuardedCallsRunUnderTheirModeAndRestoreTheCallersMode) {
  ScratchFolder folder;
  folder.AddFile("a.txt");
  const UINT sentinel = SEM_NOGPFAULTERRORBOX;
  const UINT original = SetErrorMode(sentinel);

  const auto inside = GuardedPlatformCall([] {
    const UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    return mode;
  });
  const UINT afterProbe = SetErrorMode(sentinel);
  DeleteFilesByPattern(folder.Path() + "\\");
  DeleteFilesByPattern(folder / "missing.txt");
  DeleteFilesByPattern(folder.Path() + "\\nowhere\\x.txt");
  const UINT afterRuns = SetErrorMode(original);

  EXPECT_EQ(static_cast<UINT>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), inside.Value);
  EXPECT_FALSE(inside.Failed);
  EXPECT_EQ(sentinel, afterProbe);
  EXPECT_EQ(sentinel, afterRuns);
  EXPECT_TRUE(folder.List().empty());
}

TEST(RemovalWin, RealCallsReportThroughTheLastErrorCode) {
  ScratchFolder folder;
  platform::FindData found;
  struct Row {
    const char* what;
    std::string pattern;
    std::uint32_t code;
  };
  const Row rows[] = {
      {"missing file", folder / "missing.txt", platform::kErrorFileNotFound},
      {"missing folder", folder / "nowhere\\x.txt", platform::kErrorPathNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto first =
        GuardedPlatformCall([&] { return platform::FindFirstFileA(row.pattern.c_str(), &found); });
    EXPECT_EQ(platform::kInvalidSearch, first.Value);
    EXPECT_EQ(row.code, first.Code);
  }

  folder.AddFile("only.txt");
  const auto first = GuardedPlatformCall(
      [&] { return platform::FindFirstFileA((folder / "only.txt").c_str(), &found); });
  ASSERT_FALSE(first.Failed);
  EXPECT_EQ("only.txt", std::string(found.cFileName));
  const auto next =
      GuardedPlatformCall([&] { return platform::FindNextFileA(first.Value, &found); });
  EXPECT_EQ(0, next.Value);
  EXPECT_EQ(platform::kErrorNoMoreFiles, next.Code);
  EXPECT_FALSE(GuardedPlatformCall([&] { return platform::FindClose(first.Value); }).Failed);
}

// A failed step of a search leaves the caller's find data as the last successful step left it.
TEST(RemovalWin, FailedNextStepLeavesTheFindDataAlone) {
  ScratchFolder folder;
  folder.AddFile("only.txt", FILE_ATTRIBUTE_READONLY);
  platform::FindData found;
  std::memset(&found, 0x5A, sizeof found);
  const platform::SearchHandle search =
      platform::FindFirstFileA((folder / "only.txt").c_str(), &found);
  ASSERT_NE(platform::kInvalidSearch, search);
  EXPECT_NE(0u, found.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ("only.txt", std::string(found.cFileName));
  const platform::FindData first = found;

  EXPECT_EQ(0, platform::FindNextFileA(search, &found));
  EXPECT_EQ(platform::kErrorNoMoreFiles, platform::GetLastError());
  EXPECT_EQ(first.dwFileAttributes, found.dwFileAttributes);
  EXPECT_EQ(0, std::memcmp(first.cFileName, found.cFileName, sizeof found.cFileName));
  EXPECT_NE(0, platform::FindClose(search));
}

}  // namespace
