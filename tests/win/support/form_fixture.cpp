// The test form and subclassed controls of the form contents' Wine tests (see form_fixture.h).
#include "form_fixture.h"

#include "forms.h"
#include "message_log.h"
#include "sequence.h"

namespace {

constexpr char TestFormClass[] = "FormsTestForm";
// The test form's creation parameters, while it is being created.
constexpr char ParamsProperty[] = "FORMS_TEST_PARAMS";

struct TestFormParams {
  const std::function<void(HWND)>* OnCreate;
  const std::function<void(HWND)>* OnChildCreated;
};

LRESULT CALLBACK TestFormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    const auto* params = static_cast<const TestFormParams*>(create->lpCreateParams);
    SetPropA(window, ParamsProperty, const_cast<TestFormParams*>(params));
    AttachWindowRecord(window);
    SetTagProperty(window, "");
    SetTagProperty2(window, "");
    if (*params->OnCreate) (*params->OnCreate)(window);
    // The parameters live only as long as the creation.
    RemovePropA(window, ParamsProperty);
  } else if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_CREATE) {
    const auto* params = static_cast<const TestFormParams*>(GetPropA(window, ParamsProperty));
    if (params != nullptr && *params->OnChildCreated) {
      (*params->OnChildCreated)(reinterpret_cast<HWND>(lParam));
    }
  } else if (message == WM_DESTROY) {
    if (void* record = GetPropA(window, RecordProperty)) {
      HeapFree(GetProcessHeap(), 0, record);
      ReleaseTagProperties(window);
      RemovePropA(window, RecordProperty);
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterTestFormClass() {
  static const bool registered = [] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TestFormProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = TestFormClass;
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

HWND CreateTestForm(const std::function<void(HWND)>& onCreate,
                    const std::function<void(HWND)>& onChildCreated) {
  EXPECT_TRUE(RegisterTestFormClass());
  TestFormParams params{&onCreate, &onChildCreated};
  HWND form = CreateWindowExA(0, TestFormClass, "", WS_POPUP, 0, 0, 342, 245, nullptr, nullptr,
                              GetModuleHandleA(nullptr), &params);
  NameHandle(form, "form");
  return form;
}

WindowRecord* SubclassControl(HWND control) {
  WindowRecord* record = AttachWindowRecord(control);
  record->PrevWindowProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlSubclassProc)));
  record->WindowHandle = control;
  SetTagProperty(control, "");
  SetTagProperty2(control, "");
  return record;
}

void AnswerTestMessage(MessageLog& log) {
  log.Intercept = [](HWND, UINT message, WPARAM, LPARAM, LRESULT* answer) {
    if (message != TestMessage) return false;
    *answer = TestMessageAnswer;
    return true;
  };
}
