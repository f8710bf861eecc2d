// The form's controls. Not built yet: the form gets no controls for now.
#include "forms.h"

void CreateFormControls(HWND) {}
