// The component's window and life: construction and destruction, the window procedure, layout of
// the web view inside the window, focus in and out of the engine, and closing the engine and its
// browser process.
#include <cmath>
#include <limits>

#include "engine/EdgeInternal.h"
#include "engine/LumiqWebView2.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/window.h"
#include "support/SupportLog.h"

namespace lumiq {

TCustomLumiqEdgeBrowser::TCustomLumiqEdgeBrowser(HWND parent) : FParentWindow(parent) {}

TCustomLumiqEdgeBrowser::~TCustomLumiqEdgeBrowser() {
  WriteLogLine(0, "Destroying control " + HandleText(FHandle));
  try {
    CloseWebView();
  } catch (...) {
  }
  FAlive.reset();
  FDestroying = true;
  if (FHandle) DestroyWindow(std::exchange(FHandle, nullptr));
}

// ---- window ---------------------------------------------------------------------------------

HWND TCustomLumiqEdgeBrowser::Handle() {
  if (!FHandle && !FDestroying) CreateWnd();
  return FHandle;
}

void TCustomLumiqEdgeBrowser::CreateWnd() {
  RECT bounds{0, 0, 0, 0};
  if (FParentWindow) GetClientRect(FParentWindow, &bounds);
  FHandle = CreateVirtualWindow(
      FParentWindow, bounds, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return WndProc(hwnd, message, wParam, lParam);
      },
      nullptr, FVisible);
  if (FWebView) {
    // The window was re-created under a running engine: the engine moves into the new window.
    FLastURI = LocationURL();
    WriteLogLine(0, "Recreating window " + HandleText(FHandle));
    ReinitializeWebView();
  } else {
    WriteLogLine(0, "Creating window " + HandleText(FHandle));
  }
}

void TCustomLumiqEdgeBrowser::RecreateWnd() {
  if (!FHandle) return;
  const HWND old = std::exchange(FHandle, nullptr);
  FDestroying = true;
  DestroyWindow(old);
  FDestroying = false;
  CreateWnd();
}

void TCustomLumiqEdgeBrowser::SetParentWindow(HWND parent) {
  FParentWindow = parent;
  RecreateWnd();
}

void TCustomLumiqEdgeBrowser::SetBounds(int left, int top, int width, int height) {
  MoveWindow(Handle(), left, top, width, height, TRUE);
}

void TCustomLumiqEdgeBrowser::SetVisible(bool visible) {
  FVisible = visible;
  if (FHandle) ShowWindow(FHandle, visible ? SW_SHOW : SW_HIDE);
}

LRESULT TCustomLumiqEdgeBrowser::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (FDestroying) return DefWindowProc(hwnd, message, wParam, lParam);
  // Owner code runs inside these messages; nothing of it may escape into the message loop.
  try {
    switch (message) {
      case WM_CREATE:
        if (!FHandle) FHandle = hwnd;
        return 0;
      case WM_SIZE:
        if (!FHandle) FHandle = hwnd;
        Resize();
        return 0;
      case WM_SETFOCUS:
        DoEnter();
        return 0;
      case WM_KILLFOCUS:
        DoExit();
        return 0;
      case WM_SHOWWINDOW:
        VisibilityChanged(wParam != 0);
        return 0;
      case WM_SYSCOMMAND_MESSAGE:
        // Minimizing hides the engine's view and restoring shows it; the command goes no further.
        if (FController && (wParam & 0xFFF0) == SC_MINIMIZE_COMMAND) RecordResult(FController->put_IsVisible(FALSE));
        if (FController && (wParam & 0xFFF0) == SC_RESTORE_COMMAND) RecordResult(FController->put_IsVisible(TRUE));
        return 0;
      default:
        break;
    }
  } catch (...) {
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

void TCustomLumiqEdgeBrowser::VisibilityChanged(bool visible) {
  FVisible = visible;
  if (FController) RecordResult(FController->put_IsVisible(visible ? TRUE : FALSE));
}

// ---- layout ---------------------------------------------------------------------------------

void TCustomLumiqEdgeBrowser::SetSizeRatio(double v) {
  FSizeRatio = v;
  Resize();
}

namespace {
// (extent × ratio) + origin, truncated towards zero; a ratio that gives no representable edge
// (not a number, or beyond the coordinate range) is clamped rather than overflowing.
LONG ScaledEdge(LONG origin, LONG end, double ratio) {
  const double edge = std::trunc(static_cast<double>(end - origin) * ratio + origin);
  if (std::isnan(edge)) return origin;
  if (edge <= std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  if (edge >= std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(edge);
}
}  // namespace

void TCustomLumiqEdgeBrowser::Resize() {
  if (!FController || !FHandle) return;
  RECT r{};
  GetClientRect(FHandle, &r);
  r.right = ScaledEdge(r.left, r.right, FSizeRatio);
  r.bottom = ScaledEdge(r.top, r.bottom, FSizeRatio);
  RecordResult(FController->put_Bounds(r));
}

// ---- focus ----------------------------------------------------------------------------------

void TCustomLumiqEdgeBrowser::DoEnter() {
  if (OnEnter) OnEnter(this);
  // When the engine itself reported the focus, sending it back into the engine would loop.
  if (!FFocusEventFlag && FController) RecordResult(FController->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

void TCustomLumiqEdgeBrowser::DoExit() {
  if (OnExit) OnExit(this);
}

void TCustomLumiqEdgeBrowser::SetFocus() {
  ::SetFocus(Handle());
  if (FController) RecordResult(FController->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

void TCustomLumiqEdgeBrowser::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON Reason) {
  if (FController) RecordResult(FController->MoveFocus(Reason));
}

void TCustomLumiqEdgeBrowser::HandOverFocus(HWND target) {
  SetLastError(0);
  if (!::SetFocus(target) && GetLastError() != 0) FLastWindowsError = GetLastError();
}

void TCustomLumiqEdgeBrowser::FocusNextObject() {
  if (FNextFocusWindowHandle) HandOverFocus(FNextFocusWindowHandle);
}

void TCustomLumiqEdgeBrowser::FocusPreviousObject() {
  if (FPreviousFocusWindowHandle) HandOverFocus(FPreviousFocusWindowHandle);
}

// ---- closing --------------------------------------------------------------------------------

void TCustomLumiqEdgeBrowser::CloseWebView() {
  if (FWebView) {
    WriteLogLine(0, "CloseWebView " + HandleText(FHandle));
    // Whatever a removal does, the web view is released and no handler of it runs any more.
    edge::Finally release([this] {
      FDevToolsProtocolEventReceivedTokenMap.clear();
      if (FSubscriptionsLive) *FSubscriptionsLive = false;
      FSubscriptionsLive.reset();
      FWebView = nullptr;
      FBrowserControlState = TBrowserControlState::None;
    });
    RemoveWebViewEvents();
    RemoveDevToolsEvents();
  }
  if (FController) {
    edge::Finally release([this] { FController = nullptr; });
    const ComPtr<ICoreWebView2Controller> controller = FController;
    RemoveControllerEvents();
    controller->Close();
  }
  FControllerOptions = nullptr;
}

void TCustomLumiqEdgeBrowser::CloseBrowserProcess() {
  const UINT32 pid = BrowserProcessID();
  WriteLogLine(0, "Initializing CloseBrowserProcess, PID is " + std::to_string(pid));
  CloseWebView();
  // An engine that names this very process must not make the component end its own host.
  if (pid != 0 && pid != GetCurrentProcessId()) {
    UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    if (process && WaitForSingleObject(process.get(), 2000) == WAIT_TIMEOUT) {
      WriteLogLine(0, std::string_view("Terminating process."));
      // Termination completes after the call returns; what follows (a new engine on the same user
      // data folder) must find the process gone, so its end is awaited, within the same bound.
      if (TerminateProcess(process.get(), 1)) WaitForSingleObject(process.get(), 2000);
    }
  }
  WriteLogLine(0, "Post CloseBrowserProcess, PID is " + std::to_string(BrowserProcessID()));
}

}  // namespace lumiq
