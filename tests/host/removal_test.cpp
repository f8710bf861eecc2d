// Host tests of the plug-in removal against the in-memory registry and file system: reading
// "ConfigDir" values, deleting by pattern under the guarded-call discipline, and the whole run
// over the five versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "removal.h"

namespace {

using fake::Effect;
using fake::Fake;
using fake::Injection;
using fake::Op;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

using fake::InstallVersion;
using fake::kGuardMode;

using Texts = std::vector<std::string>;

// The fixture drives the removal code against one shared fake machine, reached through Fake(), and
// then reads that machine's state and call log to judge the run. Files, registry, injected faults,
// last error and log all live there, so rows of a table inside one test see what earlier rows left
// unless the loop resets the machine or clears the log. The static helpers turn a result into
// something comparable: text, an exit code, a check for open handles, or a check of the calls
// around a file operation.
class RemovalTest : public testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }

  // The log covers the calls since the last Reset or log.clear(), so after a table-driven test it
  // shows the last row's calls, which need not be the row that failed; the SCOPED_TRACE text names
  // that one.
  void TearDown() override {
    if (HasFailure()) std::cerr << "Platform calls:\n" << Fake().LogText();
  }

  static std::string Read(platform::RegKey root, std::string_view keyPath,
                          std::string_view valueName, std::string_view defaultText) {
    // The text is copied while the object returned by ReadRegistryString is still alive, so the
    // view taken from it never outlives it.
    return std::string(ReadRegistryString(root, keyPath, valueName, defaultText).View());
  }

  // Runs DeleteFilesByPattern; answers the exit code if it ended the process.
  static std::optional<std::uint32_t> Delete(std::string_view pattern) {
    // In the fake, ending the process throws ExitRequested, which lets the test go on after a
    // fatal code. Unwinding runs destructors that a real process exit would skip, so checks made
    // after this catch cannot tell whether a handle was closed before the exit; the AtExit
    // counters are there for that.
    try {
      DeleteFilesByPattern(pattern);
    } catch (const fake::ExitRequested& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  static void ExpectNothingOpen() {
    EXPECT_EQ(0u, Fake().openKeys.size());
    EXPECT_EQ(0u, Fake().openSearches.size());
  }

  // Every file call sat inside SetErrorMode(0x8001), SetLastError(0) ... GetLastError,
  // SetErrorMode(previous), and the mode after the run is the one before it.
  static void ExpectGuardDiscipline(std::uint32_t modeBefore) {
    // The check rests on fixed offsets around each file call. For a file call at index 7, entry 5
    // must set the guard mode, 6 clear the last error, 8 read it and 9 restore the mode. A
    // platform call slipped in between, even a harmless one, breaks the pattern.
    const std::vector<fake::Call>& log = Fake().log;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (!fake::IsFileOp(log[i].op)) continue;
      SCOPED_TRACE("call " + std::to_string(i + 1) + ": " + fake::Describe(log[i]));
      EXPECT_EQ(kGuardMode, log[i].errorMode);
      // The index is unsigned, so i - 2 would wrap to a huge number for a file call among the
      // first two entries. These two assertions must come before the lookups; when one fails it
      // leaves this helper, not the calling test.
      ASSERT_GE(i, 2u);
      ASSERT_LT(i + 2, log.size());
      EXPECT_EQ(Op::SetErrorMode, log[i - 2].op);
      EXPECT_EQ(kGuardMode, log[i - 2].number);
      EXPECT_EQ(Op::SetLastError, log[i - 1].op);
      EXPECT_EQ(0u, log[i - 1].number);
      EXPECT_EQ(Op::GetLastError, log[i + 1].op);
      EXPECT_EQ(Op::SetErrorMode, log[i + 2].op);
      // SetErrorMode answers the mode it replaced, and that answer must be what the second call
      // passes back. With mode 2 in force, the first call returns 2 and the last one must set 2,
      // not a fixed value.
      EXPECT_EQ(static_cast<std::uint32_t>(log[i - 2].result), log[i + 2].number);
    }
    EXPECT_EQ(modeBefore, Fake().errorMode);
  }
};

// ---- ReadRegistryString -----------------------------------------------------------------------

TEST_F(RemovalTest, KeyPathLosesItsLeadingAndTrailingBackslashRunsOnly) {
  // The second value sits directly under the root, so a key path that shrinks to nothing can be
  // told from one that failed to open: the first reads "in the root", the second gives the
  // default.
  Fake().SetString(kHkeyLocalMachine, "A\\B", "V", "in A\\B");
  Fake().SetString(kHkeyLocalMachine, "", "V", "in the root");
  struct Row {
    std::string keyPath;
    std::optional<std::string> subKey;  // nothing: a null sub-key
    std::string expected;
  };
  // The first row is three backslashes, A\B and two more; both runs go and the one in the middle
  // stays. The third row shows that letter case reaches the open call unchanged, while the lookup
  // itself ignores case and still finds A\B.
  const Row rows[] = {
      {"\\\\\\A\\B\\\\", "A\\B", "in A\\B"},
      {"A\\B", "A\\B", "in A\\B"},
      {"\\a\\b", "a\\b", "in A\\B"},
      {"\\\\\\", std::nullopt, "in the root"},
      {"", std::nullopt, "in the root"},
      {"\\A\\\\B", "A\\\\B", "default"},  // inner backslashes stay, and name no key here
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("key path \"" + row.keyPath + "\"");
    // The registry is kept from row to row; the log is emptied so that opens[0] is this row's
    // call.
    Fake().log.clear();
    EXPECT_EQ(row.expected, Read(kHkeyLocalMachine, row.keyPath, "V", "default"));
    const auto opens = Fake().Calls(Op::RegOpenKeyExA);
    ASSERT_EQ(1u, opens.size());
    // A null sub-key is checked apart from its text, because value_or("") makes null and an empty
    // string look alike in the next comparison.
    EXPECT_EQ(!row.subKey.has_value(), opens[0]->textIsNull);
    EXPECT_EQ(row.subKey.value_or(""), opens[0]->text);
    EXPECT_EQ(kHkeyLocalMachine, opens[0]->handle);
    // KEY_READ exactly, written out: with a registry-view flag a 32-bit process on 64-bit
    // Windows would read the wrong view and find nothing.
    EXPECT_EQ(0x20019u, opens[0]->number);
    ExpectNothingOpen();
  }
}

TEST_F(RemovalTest, RootZeroReadsCurrentUser) {
  // The same key and value exist under both roots with different data, so the text read back shows
  // which root was used, and the handle check confirms it.
  Fake().SetString(kHkeyCurrentUser, "K", "V", "user");
  Fake().SetString(kHkeyLocalMachine, "K", "V", "machine");
  struct Row {
    platform::RegKey root, opened;
    std::string expected;
  };
  const Row rows[] = {{0, kHkeyCurrentUser, "user"},
                      {kHkeyCurrentUser, kHkeyCurrentUser, "user"},
                      {kHkeyLocalMachine, kHkeyLocalMachine, "machine"}};
  for (const Row& row : rows) {
    SCOPED_TRACE("root " + std::to_string(row.root));
    Fake().log.clear();
    EXPECT_EQ(row.expected, Read(row.root, "K", "V", ""));
    ASSERT_EQ(1u, Fake().Calls(Op::RegOpenKeyExA).size());
    EXPECT_EQ(row.opened, Fake().Calls(Op::RegOpenKeyExA)[0]->handle);
  }
}

TEST_F(RemovalTest, ValueDataOfAnyTypeIsTakenAsBytesUpToTheFirstNul) {
  // This is the most data a read accepts, counted with any NUL that was stored. A text of 1023
  // bytes plus its NUL still fits; 1024 bytes plus a NUL are 1025 and give the default, while 1024
  // bytes without a NUL come back whole.
  const std::string k1024(1024, 'k');
  struct Row {
    const char* what;
    std::uint32_t type;
    std::string data;
    std::string expected;
  };
  // The explicit lengths matter: built from a plain literal, a std::string would end at the first
  // NUL and lose the bytes under test. The number 5 is stored as 05 00 00 00, so cutting at the
  // first NUL leaves the single byte 05, and the number 0 leaves an empty text rather than the
  // default.
  const Row rows[] = {
      {"REG_SZ with its NUL", platform::kRegSz, std::string("C:\\X\0", 5), "C:\\X"},
      {"REG_DWORD 5", fake::kRegDword, std::string("\x05\0\0\0", 4), "\x05"},
      {"REG_DWORD 0", fake::kRegDword, std::string(4, '\0'), ""},
      {"REG_EXPAND_SZ, unexpanded", fake::kRegExpandSz, std::string("%TEMP%\\x\0", 9), "%TEMP%\\x"},
      {"REG_MULTI_SZ: its first string", fake::kRegMultiSz, std::string("a\0b\0\0", 5), "a"},
      {"NUL inside", fake::kRegBinary, std::string("ab\0cd", 5), "ab"},
      {"1024 bytes, no NUL: all of them", fake::kRegBinary, k1024, k1024},
      {"1023 bytes and a NUL", platform::kRegSz, std::string(1023, 'k') + '\0',
       std::string(1023, 'k')},
      {"1024 bytes and a NUL: too long", platform::kRegSz, k1024 + '\0', "DEFAULT"},
      {"1025 bytes: too long", fake::kRegBinary, k1024 + "k", "DEFAULT"},
      // The data is what the query reported, not what the default left in the buffer.
      {"no bytes at all", platform::kRegSz, "", ""},
      {"two bytes without NUL", fake::kRegBinary, "AB", "AB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().SetValue(kHkeyCurrentUser, "K", "V", row.type, row.data);
    EXPECT_EQ(row.expected, Read(0, "K", "V", "DEFAULT"));
    ExpectNothingOpen();
  }
}

// A null value name asks Windows for the key's unnamed value, which is why an empty name has to
// arrive as null. The second read uses lower case to show that names are matched without regard to
// case.
TEST_F(RemovalTest, ValueNameIsPassedAsTextOrAsNullWhenEmpty) {
  Fake().SetString(kHkeyCurrentUser, "K", "", "unnamed");
  Fake().SetString(kHkeyCurrentUser, "K", "ConfigDir", "named");
  EXPECT_EQ("unnamed", Read(0, "K", "", "d"));
  EXPECT_EQ("named", Read(0, "K", "configdir", "d"));
  EXPECT_EQ("d", Read(0, "K", "Other", "d"));
  const auto queries = Fake().Calls(Op::RegQueryValueExA);
  ASSERT_EQ(3u, queries.size());
  EXPECT_TRUE(queries[0]->textIsNull);
  EXPECT_EQ("configdir", queries[1]->text);
  // Each query must offer the full buffer size again. The size argument of RegQueryValueExA is
  // overwritten with the length of the data, so a size carried over from an earlier read would be
  // too small.
  for (const fake::Call* query : queries) EXPECT_EQ(RegistryBufferSize, query->number);
}

// The key "Missing" is never created, so each row falls back to its default text. A default may
// hold 1023 bytes, one less than registry data may; in the 1024-byte row the dropped byte is the
// final "e", which shows that the cut takes the end and not the start.
TEST_F(RemovalTest, DefaultTextIsCutAt1023BytesAndAtItsFirstNul) {
  struct Row {
    const char* what;
    std::string defaultText;
    std::string expected;
  };
  const Row rows[] = {
      {"empty", "", ""},
      {"1023 bytes", std::string(1023, 'd'), std::string(1023, 'd')},
      {"1024 bytes", std::string(1023, 'd') + "e", std::string(1023, 'd')},
      {"2000 bytes", std::string(2000, 'd'), std::string(1023, 'd')},
      {"NUL at the fourth byte", std::string("abc\0def", 7), "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.expected, Read(0, "Missing", "V", row.defaultText));
  }
}

TEST_F(RemovalTest, NamesThatCannotBePassedWholeAreNotReadAtAll) {
  const std::string key1023(1023, 'K');
  Fake().SetString(kHkeyCurrentUser, key1023, "V", "long key");
  Fake().SetString(kHkeyCurrentUser, "K", std::string(1023, 'N'), "long name");
  // This value is bait for the two NUL rows. Passed on as C strings, "A\0B" would open key A and
  // "V\0W" would query value V, and either would return "A only" in place of the default.
  Fake().SetString(kHkeyCurrentUser, "A", "V", "A only");
  struct Row {
    const char* what;
    std::string keyPath;
    std::string valueName;
    bool opened;
    std::string expected;
  };
  // The limit applies to what is left after the backslashes are stripped: the second row passes
  // 1026 bytes in, loses three and still opens its key. One more real byte, 1024, and nothing is
  // opened.
  const Row rows[] = {
      {"key path of 1023 bytes", key1023, "V", true, "long key"},
      {"1023 bytes inside backslashes", "\\\\" + key1023 + "\\", "V", true, "long key"},
      {"key path of 1024 bytes", key1023 + "K", "V", false, "default"},
      {"NUL in the key path", std::string("A\0B", 3), "V", false, "default"},
      {"value name of 1023 bytes", "K", std::string(1023, 'N'), true, "long name"},
      {"value name of 1024 bytes", "K", std::string(1024, 'N'), false, "default"},
      {"NUL in the value name", "A", std::string("V\0W", 3), false, "default"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().log.clear();
    EXPECT_EQ(row.expected, Read(0, row.keyPath, row.valueName, "default"));
    // A name that is refused must be refused before the open, for the value name as much as for
    // the key path, so neither call shows up in the log.
    EXPECT_EQ(row.opened ? 1u : 0u, Fake().Calls(Op::RegOpenKeyExA).size());
    EXPECT_EQ(row.opened ? 1u : 0u, Fake().Calls(Op::RegQueryValueExA).size());
    ExpectNothingOpen();
  }
}

TEST_F(RemovalTest, KeyIsClosedOnEveryPathAndFailedQueriesGiveTheDefault) {
  struct Row {
    const char* what;
    std::optional<Op> failing;
    std::uint32_t code;
    std::string data;
    std::size_t closes;
    std::string expected;
  };
  const Row rows[] = {
      {"value read", std::nullopt, 0, "value", 1, "value"},
      {"value missing", std::nullopt, 0, "", 1, "default"},
      {"open fails", Op::RegOpenKeyExA, 5, "value", 0, "default"},
      // The failed query leaves a mark in the buffer; none of it may come back.
      {"query fails", Op::RegQueryValueExA, 5, "value", 1, "default"},
      {"query fails with 234", Op::RegQueryValueExA, 234, "value", 1, "default"},
      {"close fails", Op::RegCloseKey, 6, "value", 1, "value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    // Empty data stands for a value that does not exist. The key is added in either case, so the
    // "value missing" row gets past the open and fails at the query, which is the path where a
    // forgotten close would leave a key open.
    if (!row.data.empty()) Fake().SetString(kHkeyCurrentUser, "K", "V", row.data);
    Fake().AddKey(kHkeyCurrentUser, "K");
    if (row.failing) Fake().Inject(fake::When(*row.failing, "", row.code));
    EXPECT_EQ(row.expected, Read(0, "K", "V", "default"));
    const auto opens = Fake().Calls(Op::RegOpenKeyExA);
    const auto closes = Fake().Calls(Op::RegCloseKey);
    ASSERT_EQ(row.closes, closes.size());
    // Only the row whose open fails expects no close. In the others the handle closed must be the
    // one the open returned, so a count of one is not enough.
    if (row.closes == 1) {
      EXPECT_EQ(opens[0]->opened, closes[0]->handle);
    }
    ExpectNothingOpen();
  }
}

// ---- GuardedPlatformCall ----------------------------------------------------------------------

TEST_F(RemovalTest, GuardedCallFailsExactlyWhenTheLastErrorIsSet) {
  struct Row {
    int answer;
    std::uint32_t code;
    bool failed;
  };
  // The code alone decides, not the answer. An answer of 0 with no code is no failure, as in the
  // second row, and an answer of 1 with code 32 is one, as in the third. The answer is handed back
  // unchanged in both cases.
  const Row rows[] = {{1, 0, false}, {0, 0, false}, {1, 32, true}, {0, 2, true}};
  Fake().lastError = 1234;  // stale: the guard clears it before the call
  Fake().errorMode = 0x0002;
  for (const Row& row : rows) {
    SCOPED_TRACE("answer " + std::to_string(row.answer) + ", code " + std::to_string(row.code));
    std::uint32_t modeDuringCall = 0;
    const auto result = GuardedPlatformCall([&] {
      // The mode has to be captured inside the call, because the guard has put the old one back by
      // the time it returns.
      modeDuringCall = Fake().errorMode;
      if (row.code != 0) platform::SetLastError(row.code);
      return row.answer;
    });
    EXPECT_EQ(row.answer, result.Value);
    EXPECT_EQ(row.failed, result.Failed);
    EXPECT_EQ(row.code, result.Code);
    EXPECT_EQ(kGuardMode, modeDuringCall);
    EXPECT_EQ(0x0002u, Fake().errorMode);
  }
}

// ---- DeleteFilesByPattern ---------------------------------------------------------------------

TEST_F(RemovalTest, PatternsThatDoNotFitAreRefusedWithoutAnyPlatformCall) {
  // The directory part is 3 + 200 + 1 = 204 bytes. The longest accepted pattern is 256 bytes, and
  // when it ends in a backslash the added "*.*" brings it to 259, which with its NUL exactly fills
  // the 260 characters of MAX_PATH.
  const std::string dir = "C:\\" + std::string(200, 'd') + "\\";
  struct Row {
    const char* what;
    std::string pattern;
    std::optional<std::string> searched;  // the FindFirstFileA pattern, if any call is made
  };
  const Row rows[] = {
      {"empty", "", std::nullopt},
      {"257 bytes", dir + std::string(257 - dir.size(), 'f'), std::nullopt},
      {"NUL inside", std::string("C:\\a\0b", 6), std::nullopt},
      {"256 bytes", dir + std::string(256 - dir.size(), 'f'),
       dir + std::string(256 - dir.size(), 'f')},
      {"256 bytes ending in a backslash", dir + std::string(255 - dir.size(), 'f') + "\\",
       dir + std::string(255 - dir.size(), 'f') + "\\*.*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().log.clear();
    EXPECT_EQ(std::nullopt, Delete(row.pattern));
    EXPECT_EQ(row.searched ? Texts{*row.searched} : Texts{}, Fake().Texts(Op::FindFirstFileA));
    // A refused pattern leaves the log quite empty, so the length and NUL checks come before even
    // the error mode is touched.
    if (!row.searched) {
      EXPECT_TRUE(Fake().log.empty());
    }
    EXPECT_EQ(0u, Fake().overlongPathArguments);
  }
}

TEST_F(RemovalTest, FolderPatternDeletesItsPlainFilesAndLeavesTheRest) {
  Fake().AddFile("C:\\Temp\\a.txt", fake::kAttrArchive);
  Fake().AddFile("C:\\Temp\\b.txt", fake::kAttrHidden);
  Fake().AddFile("C:\\Temp\\c.txt", fake::kAttrSystem);
  Fake().AddFile("C:\\Temp\\d.txt", fake::kAttrNormal);
  Fake().AddFile("C:\\Temp\\noext", 0);
  Fake().AddFile("C:\\Temp\\Sub\\inner.txt");
  Fake().AddFile("C:\\Other.txt");

  EXPECT_EQ(std::nullopt, Delete("C:\\Temp\\"));

  EXPECT_EQ(Texts{"C:\\Temp\\*.*"}, Fake().Texts(Op::FindFirstFileA));
  // The wildcard "*.*" also matches a name without a dot, so "noext" goes too. The hidden and
  // system files are passed over without a deletion attempt, and the search does not go down into
  // Sub.
  EXPECT_EQ((Texts{"C:\\Temp\\a.txt", "C:\\Temp\\d.txt", "C:\\Temp\\noext"}),
            Fake().Texts(Op::DeleteFileA));
  EXPECT_EQ(
      (Texts{"C:\\Other.txt", "C:\\Temp\\b.txt", "C:\\Temp\\c.txt", "C:\\Temp\\Sub\\inner.txt"}),
      Fake().Files());
  EXPECT_TRUE(Fake().Exists("C:\\Temp\\Sub"));
  // ".", "..", a, b, c, d, noext, Sub: seven successful steps, then the end of the list.
  EXPECT_EQ(8u, Fake().Calls(Op::FindNextFileA).size());
  EXPECT_EQ(platform::kErrorNoMoreFiles, Fake().Calls(Op::FindNextFileA).back()->lastError);
  EXPECT_EQ(1u, Fake().Calls(Op::FindClose).size());
  ExpectNothingOpen();
}

TEST_F(RemovalTest, AttributeBits0x1EAreSkippedAndReadOnlyIsNot) {
  struct Row {
    std::uint32_t attributes;
    bool attempted;
  };
  // A file is skipped when its attributes share a bit with 0x1E. For 0x27 the overlap is 0x06, so
  // it is skipped; for 0x21 it is 0, so a deletion is tried, although the read-only bit then makes
  // it fail.
  const Row rows[] = {
      {0x00, true},  {0x01, true},  {0x20, true},   {0x21, true},  {0x80, true},
      {0x100, true}, {0x800, true}, {0x2000, true}, {0x02, false}, {0x04, false},
      {0x08, false}, {0x22, false}, {0x27, false},  {0x10, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("attributes " + std::to_string(row.attributes));
    Fake().Reset();
    if (row.attributes & fake::kAttrDirectory) {
      Fake().AddDirectory("C:\\A\\f", row.attributes);
    } else {
      Fake().AddFile("C:\\A\\f", row.attributes);
    }
    Delete("C:\\A\\f");
    EXPECT_EQ(row.attempted ? Texts{"C:\\A\\f"} : Texts{}, Fake().Texts(Op::DeleteFileA));
    // An attempt is not yet a removal: the file is gone only if it was tried and is not read-only.
    // The entries that are skipped must still be there.
    EXPECT_EQ(row.attempted && !(row.attributes & fake::kAttrReadOnly), !Fake().Exists("C:\\A\\f"));
    ExpectNothingOpen();
  }
}

TEST_F(RemovalTest, DrivePatternDeletesInThatDrivesCurrentDirectory) {
  Fake().AddFile("C:\\root.dat");
  Fake().AddFile("C:\\Work\\x.dat");
  Fake().AddFile("C:\\Work\\h.dat", fake::kAttrHidden);
  Fake().AddFile("D:\\Cwd\\y.dat");
  Fake().AddFile("D:\\d.dat");
  Fake().SetCurrentDirectory("D:\\Cwd");
  Fake().SetCurrentDirectory("C:\\Work");  // C: is the current drive; D: keeps D:\Cwd

  // A pattern ending in a colon gets "*.*" without a backslash, so it stays relative to the
  // drive's current directory. The found name is joined the same way: "C:" and "x.dat" give
  // "C:x.dat", which is C:\Work\x.dat here, and C:\root.dat is not touched.
  Delete("C:");
  Delete("D:");

  EXPECT_EQ((Texts{"C:*.*", "D:*.*"}), Fake().Texts(Op::FindFirstFileA));
  EXPECT_EQ((Texts{"C:x.dat", "D:y.dat"}), Fake().Texts(Op::DeleteFileA));
  EXPECT_EQ((Texts{"C:\\root.dat", "C:\\Work\\h.dat", "D:\\d.dat"}), Fake().Files());
  ExpectNothingOpen();
}

// The system takes "/" as a separator when it searches, but only ":" and "\" end the directory
// part the found name is glued to: a pattern with a slash deletes beside where it searched.
TEST_F(RemovalTest, OnlyColonAndBackslashEndTheDirectoryPart) {
  struct Row {
    const char* what;
    std::string pattern;
    Texts deletes;
    Texts left;
  };
  const Row rows[] = {
      {"backslash", "C:\\T\\a.log", {"C:\\T\\a.log"}, {"C:\\a.log"}},
      {"colon", "C:a.log", {"C:a.log"}, {"C:\\T\\a.log"}},
      {"slash after a backslash", "C:\\T/a.log", {"C:\\a.log"}, {"C:\\T\\a.log"}},
      {"slash after a colon", "C:T/a.log", {"C:a.log"}, {"C:\\T\\a.log"}},
      {"slash only", "T/a.log", {"a.log"}, {"C:\\T\\a.log"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    Fake().AddFile("C:\\T\\a.log");
    Fake().AddFile("C:\\a.log");
    Fake().SetCurrentDirectory("C:\\");

    EXPECT_EQ(std::nullopt, Delete(row.pattern));

    EXPECT_EQ(Texts{row.pattern}, Fake().Texts(Op::FindFirstFileA));
    EXPECT_EQ(row.deletes, Fake().Texts(Op::DeleteFileA));
    EXPECT_EQ(row.left, Fake().Files());
    ExpectNothingOpen();
  }
}

TEST_F(RemovalTest, FirstFailedDeletionEndsThePattern) {
  struct Row {
    const char* what;
    std::uint32_t bAttributes;
    std::uint32_t injectedCode;  // on b.log's deletion; 0 = none
  };
  const Row rows[] = {
      {"b.log read-only", fake::kAttrReadOnly, 0},
      {"b.log in use", fake::kAttrArchive, 32},
      {"b.log access denied", fake::kAttrArchive, 5},
  };
  // b.log lies between a.log, which must already be gone, and c.log, which must never be tried.
  // The first row gets its failure from the file's own attribute, the others from an injected
  // code.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    Fake().AddFile("C:\\T\\a.log");
    Fake().AddFile("C:\\T\\b.log", row.bAttributes);
    Fake().AddFile("C:\\T\\c.log");
    Fake().AddFile("C:\\T\\d.txt");
    if (row.injectedCode) Fake().Inject(fake::When(Op::DeleteFileA, "b.log", row.injectedCode));

    EXPECT_EQ(std::nullopt, Delete("C:\\T\\*.log"));

    EXPECT_EQ((Texts{"C:\\T\\a.log", "C:\\T\\b.log"}), Fake().Texts(Op::DeleteFileA));
    EXPECT_EQ((Texts{"C:\\T\\b.log", "C:\\T\\c.log", "C:\\T\\d.txt"}), Fake().Files());
    // After the failed deletion: only the close, nothing else.
    ASSERT_EQ(Op::FindClose, Fake().log[Fake().log.size() - 3].op);
    // The one step is the move from a.log to b.log; after b.log fails the search is not advanced
    // again.
    EXPECT_EQ(1u, Fake().Calls(Op::FindNextFileA).size());
    ExpectNothingOpen();
  }
}

TEST_F(RemovalTest, FailedOrEmptySearchesEndTheOperation) {
  Fake().AddFile("C:\\T\\a.log");
  Fake().AddFile("C:\\T\\h.log", fake::kAttrHidden);
  struct Row {
    const char* what;
    std::string pattern;
    std::optional<Injection> injection;
    Texts deletes;
    std::size_t closes;
    std::size_t nexts;
  };
  // The two numbers at the end of a row are the expected closes and the expected FindNextFileA
  // calls. An error code ends the search even if the call itself succeeded: in "next succeeds with
  // an error" the step is made, but only a.log is deleted.
  const Row rows[] = {
      {"missing file", "C:\\T\\x.log", std::nullopt, {}, 0, 0},
      {"missing folder", "C:\\Nowhere\\x.log", std::nullopt, {}, 0, 0},
      // A search handle that came with an error is still closed.
      {"handle with an error",
       "C:\\T\\a.log",
       fake::When(Op::FindFirstFileA, "", 2, Effect::SucceedWithError),
       {},
       1,
       0},
      // No handle and no error: nothing was opened, nothing more is done.
      {"no handle, no error", "C:\\T\\a.log", fake::When(Op::FindFirstFileA, "", 0), {}, 0, 0},
      {"next fails", "C:\\T\\*.log", fake::When(Op::FindNextFileA, "", 5), Texts{"C:\\T\\a.log"}, 1,
       1},
      {"next succeeds with an error", "C:\\T\\*.log",
       fake::When(Op::FindNextFileA, "", 32, Effect::SucceedWithError), Texts{"C:\\T\\a.log"}, 1,
       1},
      // A "no more" without an error code would otherwise repeat the stale hidden entry forever.
      {"next fails without an error",
       "C:\\T\\h.log",
       fake::When(Op::FindNextFileA, "", 0, Effect::Fail, false),
       {},
       1,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().log.clear();
    // The machine is not reset between rows, so an injection left over has to be removed here or
    // it could strike in a later row.
    Fake().injections.clear();
    if (row.injection) Fake().Inject(*row.injection);
    EXPECT_EQ(std::nullopt, Delete(row.pattern));
    EXPECT_EQ(row.deletes, Fake().Texts(Op::DeleteFileA));
    EXPECT_EQ(row.closes, Fake().Calls(Op::FindClose).size());
    EXPECT_EQ(row.nexts, Fake().Calls(Op::FindNextFileA).size());
    if (row.closes == 1) {
      EXPECT_EQ(Fake().Calls(Op::FindFirstFileA)[0]->opened,
                Fake().Calls(Op::FindClose)[0]->handle);
    }
    ExpectNothingOpen();
    // Some rows delete a.log, so it is put back for the next one.
    Fake().AddFile("C:\\T\\a.log");
  }
}

TEST_F(RemovalTest, FoundPathThatWouldNotFitIsNeverCutAndEndsThePattern) {
  // The directory part "C:\ddd...\" is 204 bytes; a full path may have 259.
  const std::string dir = "C:\\" + std::string(200, 'd') + "\\";
  struct Row {
    std::size_t nameLength;
    bool fits;
  };
  // With 204 bytes of directory, a name of 55 gives a path of 259 and fits, while 56 gives 260 and
  // does not. The last row uses 255 bytes, the longest name a Windows file system entry normally
  // has.
  for (const Row& row : {Row{55, true}, Row{56, false}, Row{255, false}}) {
    SCOPED_TRACE("name of " + std::to_string(row.nameLength) + " bytes");
    Fake().Reset();
    // The leading "b" places the long name between "a" and "c" in the listing. That "c" survives
    // then shows that the search ended there, rather than the long name being skipped.
    const std::string name = "b" + std::string(row.nameLength - 1, 'n');
    Fake().AddFile(dir + "a");
    Fake().AddFile(dir + name);
    Fake().AddFile(dir + "c");

    EXPECT_EQ(std::nullopt, Delete(dir));

    if (row.fits) {
      EXPECT_EQ((Texts{dir + "a", dir + name, dir + "c"}), Fake().Texts(Op::DeleteFileA));
    } else {
      EXPECT_EQ(Texts{dir + "a"}, Fake().Texts(Op::DeleteFileA));
      EXPECT_EQ((Texts{dir + name, dir + "c"}), Fake().Files());
      // A guarded call is followed by GetLastError and SetErrorMode, so a close that is the last
      // guarded call sits third from the end of the log.
      EXPECT_EQ(Op::FindClose, Fake().log[Fake().log.size() - 3].op);
    }
    EXPECT_EQ(1u, Fake().Calls(Op::FindClose).size());
    EXPECT_EQ(0u, Fake().overlongPathArguments);
    ExpectNothingOpen();
  }
}

TEST_F(RemovalTest, FatalCodesCloseTheSearchThenExitWith255) {
  struct Row {
    Op op;
    Effect effect;
    bool searchOpen;  // whether the failing call leaves a search to close
  };
  const Row places[] = {
      {Op::FindFirstFileA, Effect::Fail, false},
      {Op::FindFirstFileA, Effect::SucceedWithError, true},
      {Op::DeleteFileA, Effect::Fail, true},
      {Op::FindNextFileA, Effect::Fail, true},
  };
  for (const Row& place : places) {
    // The codes 7, 9 and 10 end the process; the others are ordinary failures, some of them direct
    // neighbours such as 6, 8 and 11, so a test for a range instead of the three values would be
    // caught. Each of the four places is tried with each code.
    for (std::uint32_t code : {7u, 9u, 10u, 2u, 5u, 6u, 8u, 11u, 18u}) {
      SCOPED_TRACE(std::string(fake::OpName(place.op)) +
                   (place.effect == Effect::Fail ? " fails" : " succeeds") + " with " +
                   std::to_string(code));
      Fake().Reset();
      Fake().AddFile("C:\\T\\a.log");
      Fake().AddFile("C:\\T\\b.log");
      Fake().Inject(fake::When(place.op, "", code, place.effect));
      const bool fatal = code == 7 || code == 9 || code == 10;

      EXPECT_EQ(fatal ? std::optional<std::uint32_t>(255) : std::nullopt, Delete("C:\\T\\*.log"));

      const auto closes = Fake().Calls(Op::FindClose);
      EXPECT_EQ(place.searchOpen ? 1u : 0u, closes.size());
      if (fatal) {
        // This count was taken at the moment of the exit. The check for open handles further down
        // runs after unwinding and would also pass if a destructor had closed the search too late.
        EXPECT_EQ(0u, Fake().openSearchesAtExit);
        EXPECT_EQ(Op::ExitProcess, Fake().log.back().op);
        // The close comes before the exit and is the only close, even once unwinding runs.
        if (place.searchOpen) {
          // Both pointers lead into the same log vector, so the lower address is the earlier call.
          EXPECT_LT(closes[0], &Fake().log.back());
        }
      }
      ExpectNothingOpen();
    }
  }
}

TEST_F(RemovalTest, FailedCloseIsIgnoredEvenWithAFatalCode) {
  Fake().AddFile("C:\\T\\a.log");
  // Code 7 would end the process if a search or a deletion left it. On the close it must change
  // nothing: no exit, no second close, and the file deleted before it stays deleted.
  Fake().Inject(fake::When(Op::FindClose, "", 7));
  EXPECT_EQ(std::nullopt, Delete("C:\\T\\"));
  EXPECT_EQ(1u, Fake().Calls(Op::FindClose).size());
  EXPECT_FALSE(Fake().Exists("C:\\T\\a.log"));
}

TEST_F(RemovalTest, EveryFileCallRunsUnderTheGuardAndTheModeIsRestored) {
  Fake().AddFile("C:\\T\\a.log");
  Fake().AddFile("C:\\T\\b.log", fake::kAttrHidden);
  Fake().AddFile("C:\\T\\c.log");
  // A mode other than zero is needed here: if the guard simply reset the mode to 0 instead of
  // restoring it, a run that started from 0 would not show it.
  Fake().errorMode = 0x0002;
  Fake().lastError = 1234;  // a stale code that must not make the search look failed

  Delete("C:\\T\\");

  EXPECT_EQ((Texts{"C:\\T\\b.log"}), Fake().Files());
  ExpectGuardDiscipline(0x0002);
}

// ---- RemovePluginFiles ------------------------------------------------------------------------

TEST_F(RemovalTest, PathIsTheValueLessSixBytesThenTheRelativePath) {
  struct Row {
    const char* what;
    int row;
    std::uint32_t type;
    std::string value;
    std::optional<std::string> pattern;  // what DeleteFilesByPattern searches, if anything
  };
  const std::string long1024(1024, 'L');
  // "D:\Corel\Config" less six bytes is "D:\Corel\", and the relative path follows. With a
  // trailing backslash the cut falls one byte later and leaves "D:\Corel\C", hence "CPrograms".
  // Exactly six bytes leave an empty prefix, and fewer than six give no pattern at all. A value of
  // 1024 bytes leaves 1018, far over the 256 a pattern may have.
  const Row rows[] = {
      {"row 3", 3, platform::kRegSz, std::string("D:\\Corel\\Config\0", 16),
       "D:\\Corel\\Draw\\Plugins\\CorelDRAWZentrova.cpg"},
      {"row 1, trailing backslash", 1, platform::kRegSz, std::string("D:\\Corel\\Config\\\0", 17),
       "D:\\Corel\\CPrograms\\crlweb91.dll"},
      {"row 2", 2, platform::kRegSz, std::string("E:\\CorelDRAW12\\Config\0", 22),
       "E:\\CorelDRAW12\\Programs\\CRLCMNRES.dll"},
      {"row 5, six bytes", 5, platform::kRegSz, std::string("Config\0", 7),
       "Draw\\Plugins\\CorelDRAWZentrova.cpg"},
      {"row 4, REG_EXPAND_SZ", 4, fake::kRegExpandSz, std::string("%X%\\Corel\\Config\0", 17),
       "%X%\\Corel\\Draw\\Plugins\\CorelDRAWZentrova.cpg"},
      {"one byte", 1, platform::kRegSz, std::string("C\0", 2), std::nullopt},
      {"five bytes", 2, platform::kRegSz, std::string("C:\\ab\0", 6), std::nullopt},
      {"REG_DWORD 5: one byte", 3, fake::kRegDword, std::string("\x05\0\0\0", 4), std::nullopt},
      {"empty", 4, platform::kRegSz, std::string("\0", 1), std::nullopt},
      {"1024 bytes: the pattern is too long", 5, fake::kRegBinary, long1024, std::nullopt},
      {"longer than 1024 bytes: not read", 1, fake::kRegBinary, long1024 + "L", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    // Rows count from 1 and the table from 0. The table's key paths begin with a backslash, which
    // reading strips before the open, so the value is stored under the path without it. The other
    // four versions are absent, so at most one search can occur.
    Fake().SetValue(kHkeyLocalMachine, PluginTargets[row.row - 1].KeyPath.substr(1), "ConfigDir",
                    row.type, row.value);
    // The handle is an invented number that is only compared, never used: it must come back
    // unchanged when the form is closed.
    FormHandle form = reinterpret_cast<FormHandle>(0x1234);

    EXPECT_EQ(0, RemovePluginFiles(form, nullptr));

    EXPECT_EQ(row.pattern ? Texts{*row.pattern} : Texts{}, Fake().Texts(Op::FindFirstFileA));
    if (!row.pattern) {
      EXPECT_EQ(0u, Fake().FileCallCount());
    }
    // The form closes once, with 1, whether or not the row led to a search; a version that yields
    // no path is not an error for the run.
    ASSERT_EQ(1u, Fake().closedForms.size());
    EXPECT_EQ(form, Fake().closedForms[0].first);
    EXPECT_EQ(1, Fake().closedForms[0].second);
  }
}

TEST_F(RemovalTest, NoVersionInstalledMeansNoFileCallsAndTheFormCloses) {
  FormHandle form = reinterpret_cast<FormHandle>(0x5678);
  // Three near misses: a version outside the table without a value, another outside it with a
  // usable folder, and a listed version that exists only under the current user. The two files
  // below lie where a wrong version or a wrong root would lead.
  Fake().AddKey(kHkeyLocalMachine, "SOFTWARE\\COREL\\CorelDRAW\\10.0");
  Fake().SetString(kHkeyLocalMachine, "SOFTWARE\\COREL\\CorelDRAW\\11.0", "ConfigDir",
                   "C:\\Corel11\\Config");
  Fake().SetString(kHkeyCurrentUser, "SOFTWARE\\COREL\\CorelDRAW\\13.0", "ConfigDir",
                   "C:\\User13\\Config");
  Fake().AddFile("C:\\Corel11\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
  Fake().AddFile("C:\\User13\\Draw\\Plugins\\CorelDRAWZentrova.cpg");

  EXPECT_EQ(0, RemovePluginFiles(form, nullptr));

  EXPECT_EQ((Texts{"SOFTWARE\\COREL\\CorelDRAW\\9.0", "SOFTWARE\\COREL\\CorelDRAW\\12.0",
                   "SOFTWARE\\COREL\\CorelDRAW\\13.0", "SOFTWARE\\COREL\\CorelDRAW\\14.0",
                   "SOFTWARE\\COREL\\CorelDRAW\\15.0"}),
            Fake().Texts(Op::RegOpenKeyExA));
  for (const fake::Call* open : Fake().Calls(Op::RegOpenKeyExA)) {
    EXPECT_EQ(kHkeyLocalMachine, open->handle);
  }
  EXPECT_EQ(0u, Fake().FileCallCount());
  EXPECT_EQ(2u, Fake().Files().size());
  ASSERT_EQ(1u, Fake().closedForms.size());
  EXPECT_EQ(form, Fake().closedForms[0].first);
  EXPECT_EQ(1, Fake().closedForms[0].second);
}

TEST_F(RemovalTest, AllFiveVersionsRemoveExactlyTheirPluginFiles) {
  InstallVersion(1, "C:\\Corel9\\Config");
  InstallVersion(2, "C:\\Corel12\\Config");
  InstallVersion(3, "D:\\Shared\\Config");
  InstallVersion(4, "D:\\Shared\\Config");  // shares row 3's folder: its search finds nothing left
  InstallVersion(5, "C:\\Corel15\\Config");
  const Texts targets = {"C:\\Corel9\\Programs\\crlweb91.dll",
                         "C:\\Corel12\\Programs\\CRLCMNRES.dll",
                         "D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg",
                         "C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg"};
  // These files would fall to a small mistake: another file in a target's folder, names that
  // merely start with a target's name, and a target's own name in the Config folder instead of the
  // Draw\Plugins one.
  const Texts neighbours = {
      "C:\\Corel12\\Programs\\other.dll", "C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg.bak",
      "C:\\Corel9\\Programs\\crlweb91.dll.old", "D:\\Shared\\Config\\CorelDRAWZentrova.cpg"};
  for (const std::string& path : targets) Fake().AddFile(path);
  for (const std::string& path : neighbours) Fake().AddFile(path);
  Fake().errorMode = 0x0004;

  EXPECT_EQ(0, RemovePluginFiles(nullptr, nullptr));

  EXPECT_EQ((Texts{"C:\\Corel9\\Programs\\crlweb91.dll", "C:\\Corel12\\Programs\\CRLCMNRES.dll",
                   "D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg",
                   "D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg",
                   "C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg"}),
            Fake().Texts(Op::FindFirstFileA));
  // Five searches lead to four deletions, in table order. The fourth search repeats the third
  // one's path and ends with "file not found", which must not keep the fifth from running.
  EXPECT_EQ(targets, Fake().deleted);
  EXPECT_EQ(platform::kErrorFileNotFound, Fake().Calls(Op::FindFirstFileA)[3]->lastError);
  Texts left = neighbours;
  // Files() lists paths in sorted order, so the expected list is sorted as well and does not
  // depend on how it was written above.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, Fake().Files());
  for (const fake::Call* query : Fake().Calls(Op::RegQueryValueExA)) {
    EXPECT_EQ("ConfigDir", query->text);
  }
  EXPECT_EQ(5u, Fake().Calls(Op::RegCloseKey).size());
  ExpectNothingOpen();
  ExpectGuardDiscipline(0x0004);
  ASSERT_EQ(1u, Fake().closedForms.size());
  EXPECT_EQ(1, Fake().closedForms[0].second);
}

TEST_F(RemovalTest, FailuresOfOneVersionDoNotStopTheNext) {
  InstallVersion(1, "C:\\Corel9\\Config");
  InstallVersion(2, "C:\\Corel12\\Config");
  InstallVersion(3, "C:\\Corel13\\Config");
  Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrReadOnly);
  Fake().AddFile("C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
  // The text picks the call to fail by a part of its argument, and "9.0" occurs in just one of the
  // five key paths. Version 1 thus fails at the registry and version 2 at its read-only file, yet
  // version 3 is still handled.
  Fake().Inject(fake::When(Op::RegOpenKeyExA, "9.0", 5));

  EXPECT_EQ(0, RemovePluginFiles(nullptr, nullptr));

  EXPECT_EQ(Texts{"C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg"}, Fake().deleted);
  EXPECT_EQ(1u, Fake().closedForms.size());
  ExpectNothingOpen();
}

TEST_F(RemovalTest, FatalCodeStopsTheRunWithoutClosingTheForm) {
  InstallVersion(1, "C:\\Corel9\\Config");
  InstallVersion(2, "C:\\Corel12\\Config");
  InstallVersion(3, "C:\\Corel13\\Config");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
  Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll");
  Fake().AddFile("C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
  // The fault strikes the second version, so the run has something finished before it and
  // something untouched after it: the first file stays deleted, the third is never reached.
  Fake().Inject(fake::When(Op::DeleteFileA, "CRLCMNRES", 9));

  std::optional<std::uint32_t> exitCode;
  try {
    RemovePluginFiles(nullptr, nullptr);
  } catch (const fake::ExitRequested& exit) {
    exitCode = exit.code;
  }

  // An empty optional is not equal to 255, so this also fails if the run returns normally.
  EXPECT_EQ(255u, exitCode);
  EXPECT_EQ(Texts{"C:\\Corel9\\Programs\\crlweb91.dll"}, Fake().deleted);
  EXPECT_EQ(2u, Fake().Calls(Op::RegOpenKeyExA).size());  // rows 3 to 5 are never read
  EXPECT_TRUE(Fake().closedForms.empty());
  EXPECT_EQ(0u, Fake().openSearchesAtExit);
  EXPECT_EQ(0u, Fake().openKeysAtExit);
}

// ---- The fake itself ---------------------------------------------------------------------------

// The removal is only as well tested as the machine it runs on is faithful.
TEST_F(RemovalTest, FakeHoldsNoNameWithASlashAndLeavesAnInjectedCodeOnEveryFailure) {
  // The system reads '/' as a separator, so no file or folder name holds one.
  EXPECT_THROW(Fake().AddFile("C:\\T\\a/b.log"), std::invalid_argument);
  EXPECT_THROW(Fake().AddFile("C:\\T/U\\a.log"), std::invalid_argument);
  EXPECT_TRUE(Fake().Files().empty());

  // A missing file fails its deletion with its own code; an injected one takes its place.
  Fake().AddDirectory("C:\\T");
  // With either effect the deletion answers 0, because x.log does not exist; what counts is that
  // the injected 32 replaces the fake's own "file not found" code.
  for (Effect effect : {Effect::Fail, Effect::SucceedWithError}) {
    SCOPED_TRACE(effect == Effect::Fail ? "fail" : "succeed with an error");
    Fake().Inject(fake::When(Op::DeleteFileA, "", 32, effect));
    EXPECT_EQ(0, platform::DeleteFileA("C:\\T\\x.log"));
    EXPECT_EQ(32u, Fake().lastError);
    EXPECT_TRUE(Fake().log.back().injected);
  }
  // Each injection served one call, so this deletion runs without one and reports the fake's own
  // code again.
  EXPECT_EQ(0, platform::DeleteFileA("C:\\T\\x.log"));
  EXPECT_EQ(platform::kErrorFileNotFound, Fake().lastError);
}

}  // namespace
