// The form's window procedure. (Being written.)
#include "app.h"
