// The font cache when the process heap refuses one of its two lists at start: the cache is left
// empty, holding no block, and still works.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "call_log.h"
#include "forms.h"

namespace {

class FontCacheStart : public testing::Test {
 protected:
  void TearDown() override { ReleaseFontCache(); }
};

TEST_F(FontCacheStart, WhenAListIsRefusedTheCacheIsEmptyHoldsNoBlockAndStartsOnItsFirstMiss) {
  struct Case {
    const char* Refused;
    SIZE_T Size;
  };
  const Case cases[] = {
      {"the text list", sizeof(FontCacheText)},
      {"the handle list", sizeof(HFONT)},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.Refused);
    ReleaseFontCache();
    {
      CallLog log({Hooked::HeapAlloc, Hooked::HeapFree});
      const SIZE_T size = refused.Size;
      log.FailHeapAlloc = [size](SIZE_T asked) { return asked == size; };
      ResetFontCache();
      const std::vector<Call> allocations = log.Of("HeapAlloc");
      ASSERT_TRUE(std::any_of(allocations.begin(), allocations.end(), [size](const Call& call) {
        return call.Args[2] == size && call.Result == 0;
      })) << "the list was asked for, and refused";
      EXPECT_EQ(std::vector<void*>{}, log.LiveBlocks());
    }
    EXPECT_EQ(0u, FontCacheCount);
    EXPECT_EQ(nullptr, FontCacheSpecs);
    EXPECT_EQ(nullptr, FontCacheHandles);

    // The next request makes its font and is remembered: the cache starts then.
    HFONT font = GetSpecFont("Arial,10");
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(1u, FontCacheCount);
    EXPECT_EQ(font, GetSpecFont("Arial,10"));
    EXPECT_EQ(1u, FontCacheCount);
  }
}

}  // namespace
