// Plug-in removal. (Being written: placeholder so the tree builds.)
#include "removal.h"

std::int32_t RemovePluginFiles(const FormHandle& form, void*) {
  CloseForm(form, 1);
  return 0;
}
