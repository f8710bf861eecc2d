// The font cache and font creation against the real gdi32: what is cached and when the system is
// called, the fonts' attributes as their specification text gives them, and the character set.
//
// Which faces exist is up to the Wine prefix: it has no Windows fonts, only what fontconfig finds
// on the machine (the DejaVu families here). So the tests enumerate the installed families and
// pick one, rather than naming a Windows face.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font_fields.h"
#include "forms.h"
#include "call_log.h"

// Not declared for the oldest Windows the build targets; user32 exports it from Vista on, and
// every Wine the tests run under has it.
extern "C" __declspec(dllimport) BOOL WINAPI SetProcessDPIAware();

namespace {

int CALLBACK CollectFace(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM faces) {
  auto* list = reinterpret_cast<std::vector<std::string>*>(faces);
  if (list->empty() || list->back() != font->lfFaceName) list->push_back(font->lfFaceName);
  return 1;
}

int CALLBACK CollectCharset(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM charsets) {
  reinterpret_cast<std::vector<BYTE>*>(charsets)->push_back(font->lfCharSet);
  return 1;
}

std::vector<BYTE> CharsetsOf(const std::string& face) {
  std::vector<BYTE> charsets;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesA(screen, face.c_str(), CollectCharset, reinterpret_cast<LPARAM>(&charsets));
  ReleaseDC(nullptr, screen);
  return charsets;
}

// An installed face whose fonts enumerate with more than one character set, the last one other
// than the first: with it a test can tell the last enumerated font from the first.
std::string InstalledFace() {
  static const std::string face = [] {
    std::vector<std::string> faces;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesA(screen, nullptr, CollectFace, reinterpret_cast<LPARAM>(&faces));
    ReleaseDC(nullptr, screen);
    for (const std::string& candidate : faces) {
      const std::vector<BYTE> charsets = CharsetsOf(candidate);
      if (charsets.size() >= 2 && charsets.front() != charsets.back()) return candidate;
    }
    return std::string();
  }();
  return face;
}

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

LOGFONTA Describe(HFONT font) {
  LOGFONTA described = {};
  EXPECT_EQ(static_cast<int>(sizeof described), GetObjectA(font, sizeof described, &described));
  return described;
}

class FontCache : public testing::Test {
 protected:
  void SetUp() override {
    ResetFontCache();
    face_ = InstalledFace();
    ASSERT_FALSE(face_.empty()) << "the prefix has no face with several character sets";
    // Finding the face called the system too: only the code under test counts.
    calls_.Calls.clear();
    calls_.FailCreateFontA = [this] { return failCreateFonts_ > 0 && failCreateFonts_-- > 0; };
    calls_.FailHeapReAlloc = [this] {
      if (passReAllocations_ > 0) {
        --passReAllocations_;
        return false;
      }
      return failReAllocations_ > 0 && failReAllocations_-- > 0;
    };
  }
  void TearDown() override { ReleaseFontCache(); }

  std::string Spec(const char* rest) const { return face_ + rest; }

  // How often the code under test called the function since the log was last cleared.
  int Calls(const char* function) const { return static_cast<int>(calls_.Count(function)); }
  // Every call font creation may make.
  int FontCalls() const {
    return Calls("GetDC") + Calls("ReleaseDC") + Calls("GetDeviceCaps") +
           Calls("EnumFontFamiliesA") + Calls("CreateFontA");
  }

  std::string face_;
  CallLog calls_{Hooked::GetDC,       Hooked::ReleaseDC,         Hooked::GetDeviceCaps,
                 Hooked::CreateFontA, Hooked::EnumFontFamiliesA, Hooked::HeapAlloc,
                 Hooked::HeapReAlloc, Hooked::HeapFree};
  int failCreateFonts_ = 0;    // how many of the next CreateFontA calls fail
  int passReAllocations_ = 0;  // how many HeapReAlloc calls succeed before failReAllocations_ fail
  int failReAllocations_ = 0;
};

TEST_F(FontCache, StartsWithTheEmptyEntry) {
  ASSERT_EQ(1u, FontCacheCount);
  EXPECT_EQ(nullptr, FontCacheSpecs[0].Bytes);
  EXPECT_EQ(0u, FontCacheSpecs[0].Length);
  EXPECT_EQ(nullptr, FontCacheHandles[0]);
}

// The empty specification matches entry 0, which holds no font: every request is a miss that
// makes nothing, calls nothing and appends another (empty, no font) entry.
TEST_F(FontCache, EmptySpecificationMakesNoFont) {
  for (std::uint32_t request = 1; request <= 3; ++request) {
    SCOPED_TRACE(testing::Message() << "request " << request);
    EXPECT_EQ(nullptr, GetSpecFont(""));
    ASSERT_EQ(1 + request, FontCacheCount);
    EXPECT_EQ(0u, FontCacheSpecs[request].Length);
    EXPECT_EQ(nullptr, FontCacheHandles[request]);
  }
  EXPECT_EQ(0, FontCalls());
}

TEST_F(FontCache, MakesAFontOnceAndAnswersItFromTheCache) {
  const std::string spec = Spec(",10,,,,700");
  HFONT font = GetSpecFont(spec);
  ASSERT_NE(nullptr, font);
  EXPECT_EQ(1, Calls("CreateFontA"));
  EXPECT_EQ(1, Calls("GetDC"));
  EXPECT_EQ(1, Calls("ReleaseDC"));
  EXPECT_EQ(1, Calls("EnumFontFamiliesA"));
  ASSERT_EQ(2u, FontCacheCount);
  EXPECT_EQ(spec, std::string(FontCacheSpecs[1].Bytes, FontCacheSpecs[1].Length));
  EXPECT_EQ(font, FontCacheHandles[1]);

  calls_.Calls.clear();
  EXPECT_EQ(font, GetSpecFont(spec));
  EXPECT_EQ(font, GetSpecFont(std::string(spec)));  // the same bytes from another buffer
  EXPECT_EQ(0, FontCalls()) << "answered without any call to the system";
  EXPECT_EQ(2u, FontCacheCount);
}

// Letter case and spaces count: each variant is an entry and a font of its own.
TEST_F(FontCache, ComparesSpecificationsByteForByte) {
  std::string lower = face_;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const std::string variants[] = {face_ + ",10",       lower + ",10",  face_ + " ,10",
                                  " " + face_ + ",10", face_ + ", 10", face_ + ",10 "};
  std::vector<HFONT> fonts;
  for (const std::string& spec : variants) {
    SCOPED_TRACE(spec);
    HFONT font = GetSpecFont(spec);
    ASSERT_NE(nullptr, font);
    for (HFONT earlier : fonts) EXPECT_NE(earlier, font);
    fonts.push_back(font);
  }
  EXPECT_EQ(static_cast<int>(std::size(variants)), Calls("CreateFontA"));
  EXPECT_EQ(1 + std::size(variants), FontCacheCount);
  for (std::size_t i = 0; i < std::size(variants); ++i) {
    SCOPED_TRACE(variants[i]);
    EXPECT_EQ(fonts[i], GetSpecFont(variants[i]));
  }
  EXPECT_EQ(static_cast<int>(std::size(variants)), Calls("CreateFontA"));
}

// The font's attributes as the fields give them; the height from the screen's resolution.
TEST_F(FontCache, ReadsTheFieldsOfTheSpecification) {
  const int dpi = ScreenDpi();
  struct Row {
    const char* Rest;  // after the face
    std::int32_t Points;
    LONG Weight;
    BYTE Italic, Underline, StrikeOut;
  };
  const Row rows[] = {
      {",8", 8, 0, 0, 0, 0},  // only a face and a size: weight 0, no styles
      {",9", 9, 0, 0, 0, 0},
      {",8.5", 8, 0, 0, 0, 0},
      {",9.5", 10, 0, 0, 0, 0},
      {",9.5,,,,700,1,1,1", 10, 700, 1, 1, 1},
      {",12,x,y,z,400,0,1", 12, 400, 0, 1, 0},  // fields 3 to 5 are not read
      {",&HA,,,,&H190,,,1", 10, 400, 0, 0, 1},
      {",0", 0, 0, 0, 0, 0},
      {",", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
      {",big", 0, 0, 0, 0, 0},
      {",-12", -12, 0, 0, 0, 0},
      {",\t 11pt,,,,  600", 11, 600, 0, 0, 0},
  };
  for (const Row& row : rows) {
    const std::string spec = Spec(row.Rest);
    SCOPED_TRACE(spec);
    HFONT font = GetSpecFont(spec);
    ASSERT_NE(nullptr, font);
    const LOGFONTA described = Describe(font);
    EXPECT_EQ(FontHeightForPoints(dpi, row.Points), described.lfHeight);
    EXPECT_EQ(0, described.lfWidth);
    EXPECT_EQ(0, described.lfEscapement);
    EXPECT_EQ(0, described.lfOrientation);
    EXPECT_EQ(row.Weight, described.lfWeight);
    EXPECT_EQ(row.Italic, described.lfItalic);
    EXPECT_EQ(row.Underline, described.lfUnderline);
    EXPECT_EQ(row.StrikeOut, described.lfStrikeOut);
    EXPECT_EQ(OUT_TT_PRECIS, described.lfOutPrecision);
    EXPECT_EQ(CLIP_DEFAULT_PRECIS, described.lfClipPrecision);
    EXPECT_EQ(DEFAULT_QUALITY, described.lfQuality);
    EXPECT_EQ(DEFAULT_PITCH | FF_DONTCARE, described.lfPitchAndFamily);
    EXPECT_EQ(face_, described.lfFaceName);
  }
}

// Set by the run at another resolution below: the resolution its screen must have.
constexpr char kScreenDpiVariable[] = "UNINSTALLER_TEST_SCREEN_DPI";

// -(dpi * points / 72), the remainder dropped: at 120 dpi, 8 and 10 points are 13.3 and 16.7
// pixels, so -13 and -16, where rounding would give -17 for 10.
TEST_F(FontCache, ConvertsPointsAtTheScreensResolution) {
  if (const char* asked = std::getenv(kScreenDpiVariable)) {
    // Newer systems (Windows 8.1 on, Wine 10) show a program that does not declare itself
    // DPI-aware 96 dpi whatever the setting; older ones (XP, Wine 8) show every program the
    // setting. The run at another resolution takes the older view, where the heights differ.
    ASSERT_TRUE(SetProcessDPIAware());
    ASSERT_EQ(std::atoi(asked), ScreenDpi()) << "the screen's resolution was not changed";
  }
  const int dpi = ScreenDpi();
  const struct {
    int Dpi, Points;
    LONG Height;
  } rows[] = {
      {96, 8, -10},  {96, 9, -12},  {96, 10, -13},  {96, 72, -96},
      {120, 8, -13}, {120, 9, -15}, {120, 10, -16}, {120, 72, -120},
  };
  ASSERT_TRUE(dpi == 96 || dpi == 120) << "no heights for a screen of " << dpi << " dpi";
  for (const auto& row : rows) {
    if (row.Dpi != dpi) continue;
    SCOPED_TRACE(testing::Message() << row.Points << " pt at " << dpi << " dpi");
    HFONT font = GetSpecFont(Spec(",") + std::to_string(row.Points));
    EXPECT_EQ(row.Height, Describe(font).lfHeight);
  }
}

// Sets the user's display resolution (the value the display settings write) for the life of the
// guard, then puts the old value back, or takes it away if there was none.
class ScreenDpiSetting {
 public:
  explicit ScreenDpiSetting(DWORD dpi) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof old_;
    had_ = RegQueryValueExA(key_, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&old_),
                            &size) == ERROR_SUCCESS;
    set_ = RegSetValueExA(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                          sizeof dpi) == ERROR_SUCCESS;
  }
  ~ScreenDpiSetting() {
    if (key_ == nullptr) return;
    if (had_) {
      RegSetValueExA(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
    } else {
      RegDeleteValueA(key_, kValue);
    }
    RegCloseKey(key_);
  }
  ScreenDpiSetting(const ScreenDpiSetting&) = delete;
  ScreenDpiSetting& operator=(const ScreenDpiSetting&) = delete;

  bool Set() const { return set_; }

 private:
  static constexpr char kValue[] = "LogPixels";
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
  bool set_ = false;
};

// Runs this test program again with the given arguments, its output going where this one's goes;
// answers its exit code, or -1 when it could not be started or did not end in time.
int RunThisProgramAgain(const std::string& arguments, DWORD limitMs) {
  char path[MAX_PATH] = {};
  if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return -1;
  std::string command = std::string("\"") + path + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::fflush(stdout);
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// The screen's resolution is read when a process starts: the heights at 120 dpi are checked by a
// second run of this program, started once the setting is 120.
TEST(FontHeights, FollowTheScreensResolutionAt120Dpi) {
  ScreenDpiSetting setting(120);
  ASSERT_TRUE(setting.Set());
  SetEnvironmentVariableA(kScreenDpiVariable, "120");
  const int code =
      RunThisProgramAgain("--gtest_filter=FontCache.ConvertsPointsAtTheScreensResolution", 12000);
  SetEnvironmentVariableA(kScreenDpiVariable, nullptr);
  EXPECT_EQ(0, code) << "the run at 120 dpi failed (its output is above)";
}

// The character set of the last font the face enumerates; 0 for a face that is not installed,
// which still gives a font.
TEST_F(FontCache, TakesTheCharsetOfTheLastEnumeratedFont) {
  const std::vector<BYTE> charsets = CharsetsOf(face_);
  ASSERT_FALSE(charsets.empty());
  const LOGFONTA installed = Describe(GetSpecFont(Spec(",10")));
  EXPECT_EQ(charsets.back(), installed.lfCharSet);
  EXPECT_NE(charsets.front(), installed.lfCharSet);

  const std::string missing = "No Such Face Zq";
  ASSERT_TRUE(CharsetsOf(missing).empty());
  HFONT font = GetSpecFont(missing + ",10");
  ASSERT_NE(nullptr, font);
  const LOGFONTA substituted = Describe(font);
  EXPECT_EQ(ANSI_CHARSET, substituted.lfCharSet);
  EXPECT_EQ(missing, substituted.lfFaceName);
}

TEST_F(FontCache, CharsetCallbackKeepsTheLastCharsetAndGoesOn) {
  DWORD cell = 77;
  LOGFONTA font = {};
  for (BYTE charset : {BYTE{0}, BYTE{204}, BYTE{163}}) {
    font.lfCharSet = charset;
    EXPECT_EQ(
        1, FontCharsetCallback(&font, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&cell)));
    EXPECT_EQ(charset, cell);
  }
}

TEST_F(FontCache, EmptyFaceCallsNothingButSpacesMakeAFont) {
  EXPECT_EQ(nullptr, CreateFaceFont("", 10, 400, 0, 0, 0));
  EXPECT_EQ(0, FontCalls());
  HFONT spaces = CreateFaceFont("  ", 10, 400, 0, 0, 0);
  EXPECT_NE(nullptr, spaces);
  EXPECT_EQ(1, Calls("CreateFontA"));
  DeleteObject(spaces);
}

// Creating a font keeps nothing on the heap: the copy of the face handed to the system is freed
// before the font is answered, whether or not the face is installed.
TEST_F(FontCache, FontCreationLeavesNoHeapBlockBehind) {
  const std::string faces[] = {face_, "No Such Face Zq", "  "};
  for (const std::string& face : faces) {
    SCOPED_TRACE("face \"" + face + "\"");
    calls_.Calls.clear();
    HFONT font = CreateFaceFont(face, 10, 400, 0, 0, 0);
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(std::vector<void*>{}, calls_.LiveBlocks());
    DeleteObject(font);
  }
}

// A failed creation is cached as no font and retried on the next request; once a font has been
// made it is the one answered, without another creation, although the failed entry comes first.
TEST_F(FontCache, RetriesAFailedCreationAndThenKeepsTheFont) {
  const std::string spec = Spec(",10");
  failCreateFonts_ = 1;
  EXPECT_EQ(nullptr, GetSpecFont(spec));
  EXPECT_EQ(1, Calls("CreateFontA"));
  ASSERT_EQ(2u, FontCacheCount);
  EXPECT_EQ(nullptr, FontCacheHandles[1]);

  HFONT font = GetSpecFont(spec);
  ASSERT_NE(nullptr, font);
  EXPECT_EQ(2, Calls("CreateFontA"));
  ASSERT_EQ(3u, FontCacheCount);
  EXPECT_EQ(font, FontCacheHandles[2]);

  calls_.Calls.clear();
  for (int request = 0; request < 3; ++request) EXPECT_EQ(font, GetSpecFont(spec));
  EXPECT_EQ(0, FontCalls());
  EXPECT_EQ(3u, FontCacheCount);
}

// When the lists cannot grow, the font is still answered; the cache stays as it was, with its
// contents, and the next request makes and keeps a font.
TEST_F(FontCache, AnswersTheFontWhenTheCacheCannotGrow) {
  const std::string kept = Spec(",9");
  ASSERT_NE(nullptr, GetSpecFont(kept));
  struct Row {
    const char* Failing;
    int Passing;  // reallocations that succeed before the failing one
    const char* Rest;
  };
  const Row rows[] = {{"the list of specification texts", 0, ",11"}, {"the handle list", 1, ",12"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Failing);
    const std::string spec = Spec(row.Rest);
    const std::uint32_t count = FontCacheCount;
    calls_.Calls.clear();
    passReAllocations_ = row.Passing;
    failReAllocations_ = 1;
    HFONT font = GetSpecFont(spec);
    EXPECT_EQ(0, failReAllocations_) << "the failure was reached";
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(1, Calls("CreateFontA"));
    ASSERT_EQ(count, FontCacheCount);
    EXPECT_EQ(kept, std::string(FontCacheSpecs[1].Bytes, FontCacheSpecs[1].Length));
    EXPECT_NE(nullptr, FontCacheHandles[1]);

    HFONT again = GetSpecFont(spec);
    EXPECT_NE(nullptr, again);
    EXPECT_EQ(2, Calls("CreateFontA"));
    EXPECT_EQ(count + 1, FontCacheCount);
    EXPECT_EQ(again, GetSpecFont(spec));
    EXPECT_EQ(2, Calls("CreateFontA"));
  }
}

// The lists go at shutdown; the fonts stay valid until the process ends.
TEST_F(FontCache, ReleasesTheListsButNotTheFonts) {
  HFONT font = GetSpecFont(Spec(",10"));
  ASSERT_NE(nullptr, font);
  ReleaseFontCache();
  EXPECT_EQ(0u, FontCacheCount);
  EXPECT_EQ(nullptr, FontCacheSpecs);
  EXPECT_EQ(nullptr, FontCacheHandles);
  EXPECT_EQ(OBJ_FONT, GetObjectType(font));

  ResetFontCache();
  ASSERT_EQ(1u, FontCacheCount);
  EXPECT_EQ(nullptr, FontCacheHandles[0]);
  EXPECT_NE(font, GetSpecFont(Spec(",10"))) << "a new cache makes a new font";
}

}  // namespace
