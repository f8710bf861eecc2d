// CloseForm without the application shell (see form_stand_in.h).
#include "form_stand_in.h"

void (*CloseFormListener)(FormHandle form, std::int32_t closeCode) = nullptr;

void CloseForm(FormHandle form, std::int32_t closeCode) {
  if (CloseFormListener != nullptr) CloseFormListener(form, closeCode);
}
