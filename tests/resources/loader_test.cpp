// The built exe's resources as the system's own readers see them: the loader finds the banner by
// the mixed-case name the form uses, builds the icon from the group, and the version functions
// return the texts in the right characters. Runs under Wine in the exe's own folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The exe beside the current directory, by the name the build gives it.
const wchar_t kExe[] = L".\\CorelDRAWZentrova_\x5378\x8F7D\x7A0B\x5E8F.exe";

// Frees the exe loaded as a data file.
class AutoFreeLibrary {
 public:
  explicit AutoFreeLibrary(HMODULE module) : module_(module) {}
  ~AutoFreeLibrary() {
    if (module_) FreeLibrary(module_);
  }
  AutoFreeLibrary(const AutoFreeLibrary&) = delete;
  AutoFreeLibrary& operator=(const AutoFreeLibrary&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

class ExeResources : public ::testing::Test {
 protected:
  ExeResources() : exe_(LoadLibraryExW(kExe, nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  void SetUp() override { ASSERT_NE(exe_.get(), nullptr) << "error " << GetLastError(); }
  AutoFreeLibrary exe_;
};

TEST_F(ExeResources, BannerLoadsByTheFormsMixedCaseNameAtItsOwnSize) {
  HBITMAP banner = static_cast<HBITMAP>(
      LoadImageA(exe_.get(), "YFM_Picture1_0_PICTURE", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(banner, nullptr) << "error " << GetLastError();
  DIBSECTION dib = {};
  ASSERT_EQ(static_cast<int>(sizeof dib), GetObjectA(banner, sizeof dib, &dib));
  EXPECT_EQ(342, dib.dsBm.bmWidth);
  EXPECT_EQ(245, dib.dsBm.bmHeight);
  EXPECT_EQ(24, dib.dsBm.bmBitsPixel);
  DeleteObject(banner);
}

TEST_F(ExeResources, IconGroupPicksIcon1AndItBuildsA32By32Icon) {
  HRSRC group = FindResourceA(exe_.get(), "AAAAA_APPICON", MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  auto* dir = static_cast<BYTE*>(LockResource(LoadResource(exe_.get(), group)));
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(1, LookupIconIdFromDirectoryEx(dir, TRUE, 32, 32, 0));

  HRSRC image = FindResourceA(exe_.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(3));  // RT_ICON
  ASSERT_NE(image, nullptr);
  DWORD size = SizeofResource(exe_.get(), image);
  auto* bits = static_cast<BYTE*>(LockResource(LoadResource(exe_.get(), image)));
  HICON icon = CreateIconFromResourceEx(bits, size, TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
  ASSERT_NE(icon, nullptr) << "error " << GetLastError();
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP colour = {};
  ASSERT_NE(info.hbmColor, nullptr);
  GetObjectA(info.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(32, colour.bmWidth);
  EXPECT_EQ(32, colour.bmHeight);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

class VersionInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(kExe, &handle);
    ASSERT_NE(size, 0u) << "error " << GetLastError();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(kExe, 0, size, block_.data()));
  }
  // The value at `path`, or false when the block has none.
  bool Query(const wchar_t* path, void** value, UINT* length) {
    return VerQueryValueW(block_.data(), path, value, length) != FALSE;
  }
  std::vector<BYTE> block_;
};

TEST_F(VersionInfo, FixedInfo) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(Query(L"\\", &value, &length));
  ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
  EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
  EXPECT_EQ(0u, fixed->dwFileVersionLS);
  EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
  EXPECT_EQ(0u, fixed->dwProductVersionLS);
  EXPECT_EQ(0x3Fu, fixed->dwFileFlagsMask);
  EXPECT_EQ(0u, fixed->dwFileFlags);
  EXPECT_EQ(static_cast<DWORD>(VOS__WINDOWS32), fixed->dwFileOS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
  EXPECT_EQ(0u, fixed->dwFileSubtype);
  EXPECT_EQ(0u, fixed->dwFileDateMS);
  EXPECT_EQ(0u, fixed->dwFileDateLS);
}

// Compared as code units, so that a failure prints them as numbers.
std::vector<unsigned> Units(const std::wstring& text) {
  return {text.begin(), text.end()};
}

TEST_F(VersionInfo, StringsReadBackInTheRightCharacters) {
  const struct {
    const wchar_t* path;
    const wchar_t* expected;
  } cases[] = {
      {L"\\StringFileInfo\\040904E4\\FileVersion", L"1.0.0.0"},
      {L"\\StringFileInfo\\040904E4\\ProductVersion", L"1.0.0.0"},
      {L"\\StringFileInfo\\040904E4\\Internal Name", L"CorelDRAWZentrova_\x5378\x8F7D\x7A0B\x5E8F"},
      {L"\\StringFileInfo\\040904E4\\Original Filename",
       L"CorelDRAWZentrova_\x5378\x8F7D\x7A0B\x5E8F.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(Query(c.path, &value, &length));
    EXPECT_EQ(Units(c.expected), Units(static_cast<const wchar_t*>(value)));
  }
}

TEST_F(VersionInfo, NoTranslationTable) {
  void* value = nullptr;
  UINT length = 0;
  EXPECT_FALSE(Query(L"\\VarFileInfo\\Translation", &value, &length));
}

}  // namespace
