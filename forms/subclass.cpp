// The subclass procedure installed on every control. (Being written.)
#include "forms.h"
