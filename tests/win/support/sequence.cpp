// Names for handles and messages in test output (see sequence.h).
#include "sequence.h"

#include <map>

namespace {

std::map<std::uintptr_t, std::string>& HandleNames() {
  static std::map<std::uintptr_t, std::string> names;
  return names;
}

}  // namespace

void NameHandle(const void* handle, const std::string& name) {
  HandleNames()[reinterpret_cast<std::uintptr_t>(handle)] = name;
}

void ForgetHandleNames() {
  HandleNames().clear();
}

std::string DescribeHandle(std::uintptr_t value) {
  if (value == 0) return "0";
  auto found = HandleNames().find(value);
  if (found != HandleNames().end()) return found->second;
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

std::string DescribeMessage(UINT message) {
  static const std::map<UINT, const char*> names = {
      {WM_CREATE, "WM_CREATE"},
      {WM_DESTROY, "WM_DESTROY"},
      {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_CLOSE, "WM_CLOSE"},
      {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
      {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_ENABLE, "WM_ENABLE"},
      {WM_ACTIVATE, "WM_ACTIVATE"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_SYSCOLORCHANGE, "WM_SYSCOLORCHANGE"},
      {WM_THEMECHANGED, "WM_THEMECHANGED"},
      {WM_CTLCOLOREDIT, "WM_CTLCOLOREDIT"},
      {WM_CTLCOLORLISTBOX, "WM_CTLCOLORLISTBOX"},
      {WM_CTLCOLORBTN, "WM_CTLCOLORBTN"},
      {WM_CTLCOLORSTATIC, "WM_CTLCOLORSTATIC"},
      {WM_CTLCOLORDLG, "WM_CTLCOLORDLG"},
      {WM_CTLCOLORMSGBOX, "WM_CTLCOLORMSGBOX"},
      {WM_CTLCOLORSCROLLBAR, "WM_CTLCOLORSCROLLBAR"},
      {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_APP, "WM_APP"},
      {0x37F, "PreTranslateMsg"},
  };
  auto found = names.find(message);
  if (found != names.end()) return found->second;
  std::ostringstream out;
  out << "message 0x" << std::hex << message;
  return out.str();
}
