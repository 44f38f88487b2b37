// The modal window on Windows that lists every registered ActiveX control by name, sorted, read-only.
#pragma once

#include <windows.h>

#include "enrolla/win32/layout.h"

namespace enrolla {

class TfrmRegisterListControls {
 public:
  explicit TfrmRegisterListControls(HWND owner);
  ~TfrmRegisterListControls();
  TfrmRegisterListControls(const TfrmRegisterListControls&) = delete;
  TfrmRegisterListControls& operator=(const TfrmRegisterListControls&) = delete;

  // Shows the window and returns when it is closed; the owner is disabled meanwhile.
  void ShowModal();

  HWND Handle = nullptr;
  HWND ListBox1 = nullptr;

  void FormCreate();
  void ShowList();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND owner_;
  Layout layout_;
  bool closed_ = false;
};

}  // namespace enrolla
