// The font cache and font creation. (Being written: the cache does not exist yet.)
#include "forms.h"

void ResetFontCache() {}
void ReleaseFontCache() {}
