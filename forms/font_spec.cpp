// Font specification fields and numbers. (Being written.)
#include "font_spec.h"
