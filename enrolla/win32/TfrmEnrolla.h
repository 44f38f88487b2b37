// Enrolla's main window on Windows, built with user32 and the common controls: the same rows,
// buttons, captions and sizes as the Qt window on Linux, over the same EnrollaLogic. Positions are
// given in the 96-DPI design units of the window and scaled to the monitor's DPI.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "enrolla/enrolla_logic.h"
#include "enrolla/win32/layout.h"

namespace enrolla {

class TfrmEnrolla {
 public:
  explicit TfrmEnrolla(std::vector<std::u16string> args, EnrollaServices services = {});
  ~TfrmEnrolla();
  TfrmEnrolla(const TfrmEnrolla&) = delete;
  TfrmEnrolla& operator=(const TfrmEnrolla&) = delete;

  // Shows the window, handles the arguments and runs the message loop until the window closes.
  int Run(int show);

  EnrollaLogic& Logic() { return logic_; }

  HWND Handle = nullptr;
  HWND ControlLabel = nullptr;
  HWND ControlStatusLabel = nullptr;
  HWND Control1Label = nullptr;
  HWND Control1StatusLabel = nullptr;
  HWND Control1VersionLabel = nullptr;
  HWND Control1PathLabel = nullptr;
  HWND RegisterV1Btn = nullptr;
  HWND Control2Label = nullptr;
  HWND Control2StatusLabel = nullptr;
  HWND Control2VersionLabel = nullptr;
  HWND Control2PathLabel = nullptr;
  HWND RegisterV2Btn = nullptr;
  HWND ListControlsBtn = nullptr;
  // The auto-close timer is the window's timer of this id, enabled by the command line.
  static constexpr UINT_PTR AutoCloseTimer = 1;

  // The window's own hint, shown by the controls that show hints and have none of their own.
  static constexpr wchar_t kHint[] = L"Show a list of all registered ActiveX controls";

  void FormCreate();
  void FormShow();
  void RegisterV1BtnClick();
  void RegisterV2BtnClick();
  void ListControlsBtnClick();
  void AutoCloseTimerTrigger();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void Guarded(const std::function<void()>& step);
  void ShowRows();
  void SetHint(HWND control, const std::wstring& text);

  std::vector<std::u16string> args_;
  EnrollaLogic logic_;
  Layout layout_;
  HWND tooltips_ = nullptr;
};

}  // namespace enrolla
