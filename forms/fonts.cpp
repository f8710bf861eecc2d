// The font cache and font creation.
//
// The cache owns every font it has made, for the life of the process: a font handed to a window is
// borrowed, so no window and no clean-up ever deletes one. Its two lists live on the process heap
// and grow by one entry per miss, reallocated with their contents kept.
#include "forms.h"

#include <cstring>

#include "font_fields.h"

FontCacheText* FontCacheSpecs = nullptr;
HFONT* FontCacheHandles = nullptr;
std::uint32_t FontCacheCount = 0;

namespace {

// The screen's device context, got when the guard is made and released when it goes.
struct AutoReleaseScreenDC {
  HDC Handle = GetDC(nullptr);

  AutoReleaseScreenDC() = default;
  AutoReleaseScreenDC(const AutoReleaseScreenDC&) = delete;
  AutoReleaseScreenDC& operator=(const AutoReleaseScreenDC&) = delete;
  ~AutoReleaseScreenDC() {
    if (Handle != nullptr) ReleaseDC(nullptr, Handle);
  }
};

// A process-heap block (or null), freed when the guard goes unless Keep took it over first.
struct AutoHeapFree {
  void* Block;

  explicit AutoHeapFree(void* block) : Block(block) {}
  AutoHeapFree(const AutoHeapFree&) = delete;
  AutoHeapFree& operator=(const AutoHeapFree&) = delete;
  ~AutoHeapFree() {
    if (Block != nullptr) HeapFree(GetProcessHeap(), 0, Block);
  }

  // The block, which the caller now owns: the guard frees nothing.
  void* Keep() {
    void* block = Block;
    Block = nullptr;
    return block;
  }
};

// Byte for byte: letter case and spaces count.
bool SameText(const FontCacheText& cached, std::string_view spec) {
  return cached.Length == spec.size() &&
         (spec.empty() || std::memcmp(cached.Bytes, spec.data(), spec.size()) == 0);
}

// The list resized to count entries, its contents kept; null (the old list untouched) on failure.
template <typename T>
T* ResizeList(T* list, std::uint32_t count) {
  const SIZE_T bytes = count * sizeof(T);
  void* block = list == nullptr ? HeapAlloc(GetProcessHeap(), 0, bytes)
                                : HeapReAlloc(GetProcessHeap(), 0, list, bytes);
  return static_cast<T*>(block);
}

// Appends (spec, font). When memory runs out the cache is left exactly as it was and false is
// answered: the caller still gets its font, it is only not remembered.
bool AppendFontCacheEntry(std::string_view spec, HFONT font) {
  AutoHeapFree bytes(nullptr);
  if (!spec.empty()) {
    bytes.Block = HeapAlloc(GetProcessHeap(), 0, spec.size());
    if (bytes.Block == nullptr) return false;
    std::memcpy(bytes.Block, spec.data(), spec.size());
  }
  FontCacheText* specs = ResizeList(FontCacheSpecs, FontCacheCount + 1);
  if (specs == nullptr) return false;
  FontCacheSpecs = specs;
  // On failure the list of specification texts keeps one spare entry; the count still says what
  // is valid.
  HFONT* handles = ResizeList(FontCacheHandles, FontCacheCount + 1);
  if (handles == nullptr) return false;
  FontCacheHandles = handles;
  FontCacheSpecs[FontCacheCount] = FontCacheText{static_cast<char*>(bytes.Keep()), spec.size()};
  FontCacheHandles[FontCacheCount] = font;
  ++FontCacheCount;
  return true;
}

}  // namespace

HFONT GetSpecFont(std::string_view spec) {
  // Entries without a font are misses. Skipping them, rather than stopping at the first equal
  // entry, matters after a failed creation: the font made on the next request is then found,
  // instead of a new font being made (and kept for ever) on every request after it.
  for (std::uint32_t i = 0; i < FontCacheCount; ++i) {
    if (FontCacheHandles[i] != nullptr && SameText(FontCacheSpecs[i], spec)) {
      return FontCacheHandles[i];
    }
  }
  const std::int32_t strikeOut = ReadSpecNumber(SpecField(spec, 9));
  const std::int32_t underline = ReadSpecNumber(SpecField(spec, 8));
  const std::int32_t italic = ReadSpecNumber(SpecField(spec, 7));
  const std::int32_t weight = ReadSpecNumber(SpecField(spec, 6));
  const std::int32_t points = ReadSpecNumber(SpecField(spec, 2));
  HFONT font = CreateFaceFont(SpecField(spec, 1), points, weight, italic, underline, strikeOut);
  AppendFontCacheEntry(spec, font);
  return font;
}

HFONT CreateFaceFont(std::string_view face, std::int32_t points, std::int32_t weight,
                     std::int32_t italic, std::int32_t underline, std::int32_t strikeOut) {
  // A face of spaces is not empty and does make a font.
  if (face.empty()) return nullptr;

  // The system wants the face NUL-terminated; it is copied whole, whatever its length.
  AutoHeapFree name(HeapAlloc(GetProcessHeap(), 0, face.size() + 1));
  if (name.Block == nullptr) return nullptr;
  char* faceName = static_cast<char*>(name.Block);
  std::memcpy(faceName, face.data(), face.size());
  faceName[face.size()] = '\0';

  std::int32_t dpi = 0;
  DWORD charset = ANSI_CHARSET;  // stays so when the face is not installed
  {
    AutoReleaseScreenDC screen;
    dpi = GetDeviceCaps(screen.Handle, LOGPIXELSY);
    EnumFontFamiliesA(screen.Handle, faceName, FontCharsetCallback,
                      reinterpret_cast<LPARAM>(&charset));
  }
  return CreateFontA(FontHeightForPoints(dpi, points), 0, 0, 0, weight, static_cast<DWORD>(italic),
                     static_cast<DWORD>(underline), static_cast<DWORD>(strikeOut), charset,
                     OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, faceName);
}

int CALLBACK FontCharsetCallback(const LOGFONTA* font, const TEXTMETRICA*, DWORD,
                                 LPARAM charsetCell) {
  *reinterpret_cast<DWORD*>(charsetCell) = font->lfCharSet;
  return 1;  // go on: the last font enumerated decides
}

void ResetFontCache() {
  ReleaseFontCache();
  FontCacheSpecs = ResizeList<FontCacheText>(nullptr, 1);
  FontCacheHandles = ResizeList<HFONT>(nullptr, 1);
  if (FontCacheSpecs == nullptr || FontCacheHandles == nullptr) {
    ReleaseFontCache();
    return;
  }
  FontCacheSpecs[0] = FontCacheText{nullptr, 0};
  FontCacheHandles[0] = nullptr;
  FontCacheCount = 1;
}

void ReleaseFontCache() {
  HANDLE heap = GetProcessHeap();
  for (std::uint32_t i = 0; i < FontCacheCount; ++i) {
    if (FontCacheSpecs[i].Bytes != nullptr) HeapFree(heap, 0, FontCacheSpecs[i].Bytes);
  }
  if (FontCacheSpecs != nullptr) HeapFree(heap, 0, FontCacheSpecs);
  if (FontCacheHandles != nullptr) HeapFree(heap, 0, FontCacheHandles);
  FontCacheSpecs = nullptr;
  FontCacheHandles = nullptr;
  FontCacheCount = 0;
}
