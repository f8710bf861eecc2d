// The fixture of the shell's Wine tests: application variables set as at start-up, the creation
// handler doing nothing (so a form survives its creation), and a clean thread queue before and
// after each test, so that no quit message leaks from one test into the next modal loop.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "app.h"
#include "app_records.h"
#include "form_proc.h"
#include "show_form.h"
#include "creation_handler_stub.h"
#include "sequence.h"
#include "test_windows.h"

class AppShellTest : public testing::Test {
 protected:
  void SetUp() override {
    InitAppVariables();
    InitControlIds();
    FormCloseCode = 0;
    StubCreationHandler = nullptr;
    StubCreationHandlerCalls = 0;
    TestWindowHandler = nullptr;
    DrainQueue();
  }

  void TearDown() override {
    StubCreationHandler = nullptr;
    TestWindowHandler = nullptr;
    FormCloseCode = 0;
    DrainQueue();
    ForgetHandleNames();
  }

  // A form that survives its creation, shown without a loop (modal flag 0).
  static HWND MakeForm(HWND parent = nullptr) {
    return reinterpret_cast<HWND>(ShowYFMForm(parent, 0, 0));
  }
};
