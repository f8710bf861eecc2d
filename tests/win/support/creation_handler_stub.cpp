// Stands in for the plug-in removal as the form's creation handler in the Wine tests of the
// shell and the form contents, so that each test decides what happens during the form's creation
// (by default: nothing, and the form survives it).
#include "creation_handler_stub.h"

std::function<std::int32_t(HWND form, void* createParams)> StubCreationHandler;
int StubCreationHandlerCalls = 0;

std::int32_t RemovePluginFiles(const FormHandle& form, void* createParams) {
  ++StubCreationHandlerCalls;
  return StubCreationHandler ? StubCreationHandler(form, createParams) : 0;
}
