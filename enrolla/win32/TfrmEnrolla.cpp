/*
 * Drives the main window: one row per build, showing its registration state beside a button, with
 * EnrollaLogic doing the work and this class copying its rows to the screen. WindowProc ties the
 * window handle to the object and passes messages to HandleMessage, which builds the controls on
 * WM_CREATE and routes clicks and the timer. Calls into the logic go through Guarded, which
 * refreshes the rows and reports an exception in a box. After construction, Run shows the window,
 * processes the arguments and pumps messages until WM_DESTROY posts the quit.
 */
#include "enrolla/win32/TfrmEnrolla.h"

#include <commctrl.h>

#include "enrolla/messages.h"
#include "enrolla/win32/TfrmRegisterListControls.h"
#include "platform/strings.h"

namespace enrolla {
namespace {

constexpr wchar_t kWindowClass[] = L"TfrmEnrolla";
constexpr SIZE kClientSize{655, 319};
// The system's minimum size of the whole window (frame included) at 96 DPI.
constexpr SIZE kMinimumWindowSize{667, 373};
constexpr int kLabelHeight = 21;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// The button IDs come back in the low word of wParam with WM_COMMAND, where HandleMessage tells
// the buttons apart.
constexpr int kRegisterV1Id = 101;
constexpr int kRegisterV2Id = 102;
constexpr int kListControlsId = 103;

}  // namespace

TfrmEnrolla::TfrmEnrolla(std::vector<std::u16string> args, EnrollaServices services)
    : args_(std::move(args)),
      logic_([&] {
        // The callback reads Handle when it is called, not here, where it is still null. It
        // replaces any startAutoClose the caller supplied, and the timer fires 1000 ms after it is
        // set.
        services.startAutoClose = [this] { SetTimer(Handle, AutoCloseTimer, 1000, nullptr); };
        return std::move(services);
      }()),
      layout_(kClientSize) {
  // WM_CREATE is handled inside this call and already uses logic_ and layout_, so both have to be
  // initialised before the constructor's body.
  CreateFormWindow(kWindowClass, WindowProc, L"Enrolla", kStyle, 0, nullptr, this,
                   LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
}

TfrmEnrolla::~TfrmEnrolla() {
  // A window that was closed earlier has left Handle null through WM_NCDESTROY, so it is not
  // destroyed twice.
  if (Handle) DestroyWindow(Handle);
}

void TfrmEnrolla::CreateControls() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  auto label = [&](const wchar_t* caption) {
    // SS_NOTIFY lets a label show its hint.
    return CreateChild(Handle, WC_STATICW, caption, SS_LEFT | SS_NOPREFIX | SS_NOTIFY);
  };
  auto button = [&](const wchar_t* caption, int id) {
    return CreateChild(Handle, WC_BUTTONW, caption, WS_TABSTOP | BS_PUSHBUTTON, id);
  };
  // ShowRows soon replaces the captions in the two build rows; the two heading labels and the list
  // button keep the ones given here.
  ControlLabel = label(L"Control");
  ControlStatusLabel = label(L"Status");
  Control1Label = label(L"Lumiq");
  Control1StatusLabel = label(L"Status");
  Control1VersionLabel = label(L"Version");
  Control1PathLabel = label(L"Path");
  RegisterV1Btn = button(L"Register", kRegisterV1Id);
  Control2Label = label(L"Lumiq");
  Control2StatusLabel = label(L"Status");
  Control2VersionLabel = label(L"Version");
  Control2PathLabel = label(L"Path");
  RegisterV2Btn = button(L"Register", kRegisterV2Id);
  ListControlsBtn = button(L"List ActiveX Controls", kListControlsId);

  // The version and path labels stretch up to the buttons' column and right edge.
  constexpr unsigned kTopRight = kTop | kRight;
  constexpr unsigned kStretch = kLeft | kTop | kRight;
  layout_.PlaceAutoSized(ControlLabel, {24, 12}, kLabelHeight);
  layout_.PlaceAutoSized(ControlStatusLabel, {296, 12}, kLabelHeight, kTopRight);
  layout_.PlaceAutoSized(Control1Label, {24, 50}, kLabelHeight);
  layout_.PlaceAutoSized(Control1StatusLabel, {296, 56}, kLabelHeight, kTopRight);
  // In design units this label ends at 24 + 382 = 406, 12 short of the buttons at 418. The path
  // label ends at 24 + 576 = 600, level with the buttons' right edge at 418 + 182.
  layout_.Place(Control1VersionLabel, {24, 77, 382, kLabelHeight}, kStretch);
  layout_.Place(Control1PathLabel, {24, 104, 576, kLabelHeight}, kStretch);
  layout_.Place(RegisterV1Btn, {418, 48, 182, 38}, kTopRight);
  layout_.PlaceAutoSized(Control2Label, {24, 160}, kLabelHeight);
  layout_.PlaceAutoSized(Control2StatusLabel, {296, 160}, kLabelHeight, kTopRight);
  layout_.Place(Control2VersionLabel, {24, 187, 382, kLabelHeight}, kStretch);
  layout_.Place(Control2PathLabel, {24, 214, 576, kLabelHeight}, kStretch);
  layout_.Place(RegisterV2Btn, {418, 153, 182, 38}, kTopRight);
  layout_.Place(ListControlsBtn, {418, 252, 182, 38}, kTopRight);

  tooltips_ =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle, nullptr, instance, nullptr);
  // Only these show hints; without a hint of their own they show the window's.
  for (HWND control : {Control1PathLabel, Control2PathLabel, ListControlsBtn}) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND says that uId is a window handle, and TTF_SUBCLASS lets the tooltip watch the
    // control's mouse messages itself, so the message loop needs no relaying.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Handle;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<LPWSTR>(kHint);
    SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// The tooltip finds the entry by the pair hwnd and uId, so both must match what CreateControls
// registered; a control not registered there has no hint to change.
void TfrmEnrolla::SetHint(HWND control, const std::wstring& text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Handle;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<LPWSTR>(text.c_str());
  SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

int TfrmEnrolla::Run(int show) {
  if (!Handle) return 1;
  ShowWindow(Handle, show);
  UpdateWindow(Handle);
  // The arguments are handled only after the window has been shown and painted, so the user sees
  // it while they are being processed.
  FormShow();
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Handles dialog keys such as Tab between the buttons. A message it has processed must not be
    // translated or dispatched again.
    if (IsDialogMessageW(Handle, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // After WM_QUIT, wParam holds the code given to PostQuitMessage, which is 0 from WM_DESTROY.
  return static_cast<int>(msg.wParam);
}

// Called from WM_CREATE once the controls exist, because Guarded ends by writing into them. A
// failure in the logic is reported and the window still opens.
void TfrmEnrolla::FormCreate() {
  Guarded([this] { logic_.ShowRegisteredControls(); });
  SetWindowTextW(Handle, L"Enrolla (64 bit)");
}

void TfrmEnrolla::FormShow() {
  Guarded([this] { logic_.processCommandLine(args_); });
}

void TfrmEnrolla::RegisterV1BtnClick() {
  Guarded([this] { logic_.RegisterButtonClick(Build::V1); });
}

void TfrmEnrolla::RegisterV2BtnClick() {
  Guarded([this] { logic_.RegisterButtonClick(Build::V2); });
}

void TfrmEnrolla::ListControlsBtnClick() {
  // The list window lives only for this call: it is created and filled by the constructor and gone
  // when ShowModal returns.
  TfrmRegisterListControls list(Handle);
  list.ShowModal();
}

void TfrmEnrolla::AutoCloseTimerTrigger() {
  // Destroying the window leads through WM_DESTROY to the end of Run's loop, so the timer closes
  // the whole program.
  KillTimer(Handle, AutoCloseTimer);
  DestroyWindow(Handle);
}

// Runs a step and refreshes the rows whether it succeeds or throws. On failure the refresh comes
// first, so the rows behind the error box already show the state the step left. Catching here also
// keeps a standard exception from the step from passing through the window procedure into the
// system.
void TfrmEnrolla::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    ShowRows();
    ShowError(lumiq::Utf8ToUtf16(e.what()));
    return;
  }
  ShowRows();
}

void TfrmEnrolla::ShowRows() {
  struct RowControls {
    Build build;
    HWND file, status, version, path, button;
  };
  for (const RowControls& w : {RowControls{Build::V1, Control1Label, Control1StatusLabel, Control1VersionLabel,
                                           Control1PathLabel, RegisterV1Btn},
                               RowControls{Build::V2, Control2Label, Control2StatusLabel, Control2VersionLabel,
                                           Control2PathLabel, RegisterV2Btn}}) {
    const ControlRow& row = logic_.Row(w.build);
    SetWindowTextW(w.file, WideText(row.fileName).c_str());
    SetWindowTextW(w.status, WideText(row.status).c_str());
    SetWindowTextW(w.version, WideText(row.version).c_str());
    SetWindowTextW(w.path, WideText(row.path).c_str());
    // A row without a path hint gets the window's hint back, so one from an earlier state does not
    // linger.
    SetHint(w.path, row.pathHint.empty() ? std::wstring(kHint) : WideText(row.pathHint));
    SetWindowTextW(w.button, WideText(row.button).c_str());
  }
  // Labels that size themselves follow their new texts.
  layout_.Apply(Handle);
}

LRESULT CALLBACK TfrmEnrolla::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TfrmEnrolla*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->Handle = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TfrmEnrolla*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as the first WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object
  // is attached yet; they get the default handling.
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  const LRESULT result = self->HandleMessage(message, wParam, lParam);
  // WM_NCDESTROY is the last message of a window. HandleMessage still needs Handle for it, so the
  // link is cut only afterwards.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->Handle = nullptr;
  }
  return result;
}

LRESULT TfrmEnrolla::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // The controls come first because both the resize, through WM_SIZE, and FormCreate work on
      // them. The size is computed from the client area, so that the area inside the frame matches
      // the design at the window's DPI.
      CreateControls();
      const SIZE size = WindowSizeFor(kClientSize, kStyle, 0, WindowDpi(Handle));
      SetWindowPos(Handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      CentreOnScreen(Handle);
      FormCreate();
      return 0;
    }
    case WM_SIZE:
      layout_.Apply(Handle);
      return 0;
    case WM_DPICHANGED: {
      // The system proposes a rectangle suited to the new DPI. The layout is applied afterwards in
      // any case, since its scale changes even if the window's size does not.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(Handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      layout_.Apply(Handle);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      const UINT dpi = WindowDpi(Handle);
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // At 120 DPI the minimum becomes 667 * 120 / 96 = 834 by 373 * 120 / 96 = 466 pixels,
      // rounded by MulDiv.
      info->ptMinTrackSize.x = MulDiv(kMinimumWindowSize.cx, static_cast<int>(dpi), 96);
      info->ptMinTrackSize.y = MulDiv(kMinimumWindowSize.cy, static_cast<int>(dpi), 96);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      // Transparent text lets the returned brush show behind the labels. It is a system brush,
      // which must not be deleted, so nothing is kept or freed.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
          case kRegisterV1Id:
            RegisterV1BtnClick();
            return 0;
          case kRegisterV2Id:
            RegisterV2BtnClick();
            return 0;
          case kListControlsId:
            ListControlsBtnClick();
            return 0;
          default:
            break;
        }
      }
      break;
    case WM_TIMER:
      if (wParam == AutoCloseTimer) {
        AutoCloseTimerTrigger();
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(Handle, message, wParam, lParam);
}

}  // namespace enrolla
