/*
 * Shows the registered controls in a list box and holds the caller until the window closes. The
 * constructor creates the window, and the WM_CREATE it triggers builds, sizes and fills the list,
 * so the content is ready before ShowModal makes it visible. ShowModal disables the owner and runs
 * its own message loop, which ends when WindowProc sets closed_ on the window's last message. An
 * object serves one showing: once closed, Handle is null and a further ShowModal returns at once.
 */
#include "enrolla/win32/TfrmRegisterListControls.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "enrolla/control_list.h"
#include "enrolla/messages.h"
#include "platform/strings.h"

namespace enrolla {
namespace {

constexpr wchar_t kWindowClass[] = L"TfrmRegisterListControls";
constexpr SIZE kClientSize{642, 297};
// Height of a list line in 96-DPI units, scaled again whenever the DPI changes.
constexpr int kItemHeight = 21;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

}  // namespace

// WM_CREATE uses layout_ during the call below, so it is initialised before the body runs.
TfrmRegisterListControls::TfrmRegisterListControls(HWND owner) : owner_(owner), layout_(kClientSize) {
  // The caption of the window's design; FormCreate replaces it.
  CreateFormWindow(kWindowClass, WindowProc, L"List Registered ActiveX Controls", kStyle, WS_EX_DLGMODALFRAME, owner,
                   this);
}

TfrmRegisterListControls::~TfrmRegisterListControls() {
  if (Handle) DestroyWindow(Handle);
}

void TfrmRegisterListControls::ShowModal() {
  if (!Handle) return;
  if (owner_) EnableWindow(owner_, FALSE);
  ShowWindow(Handle, SW_SHOWNORMAL);
  MSG msg{};
  // closed_ is tested before GetMessageW, because after the window is gone that call could block
  // until some unrelated message arrived.
  while (!closed_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(Handle, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // A quit that arrives while the window is open belongs to the program's own loop.
  if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
  if (owner_) {
    // A disabled window takes no mouse or keyboard input, so the owner is enabled again before it
    // is made active.
    EnableWindow(owner_, TRUE);
    SetActiveWindow(owner_);
  }
}

void TfrmRegisterListControls::FormCreate() {
  SetWindowTextW(Handle, L"List Registered ActiveX Controls (64 bit)");
  ShowList();
}

void TfrmRegisterListControls::ShowList() {
  // Drawing is off while the list is emptied and filled, so it does not repaint for each name.
  // Every way out of this method has to turn it on again.
  SendMessageW(ListBox1, WM_SETREDRAW, FALSE, 0);
  SendMessageW(ListBox1, LB_RESETCONTENT, 0, 0);
  std::vector<std::u16string> names;
  try {
    ListRegisteredControls(names);
  } catch (const std::exception& e) {
    // The list stays empty; the user learns why.
    SendMessageW(ListBox1, WM_SETREDRAW, TRUE, 0);
    ShowError(lumiq::Utf8ToUtf16(e.what()));
    return;
  }
  if (!names.empty()) {
    // The list box is created without LBS_SORT and keeps the order in which names are added, so
    // they are sorted beforehand.
    SortNames(names);
    for (const std::u16string& name : names)
      SendMessageW(ListBox1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(name).c_str()));
  }
  SendMessageW(ListBox1, WM_SETREDRAW, TRUE, 0);
  // Turning drawing on again does not repaint what changed meanwhile, so the list is marked for
  // repainting here.
  InvalidateRect(ListBox1, nullptr, TRUE);
}

LRESULT CALLBACK TfrmRegisterListControls::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TfrmRegisterListControls*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->Handle = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TfrmRegisterListControls*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  const LRESULT result = self->HandleMessage(message, wParam, lParam);
  // Handle and closed_ change only after HandleMessage has finished with the last message. Setting
  // closed_ here ends ShowModal's loop however the window came to be destroyed.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->Handle = nullptr;
    self->closed_ = true;
  }
  return result;
}

LRESULT TfrmRegisterListControls::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // Sorted by the program itself (in the user's locale), read-only: nothing can be chosen.
      ListBox1 = CreateChild(Handle, WC_LISTBOXW, nullptr, WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_NOSEL,
                             0, WS_EX_CLIENTEDGE);
      layout_.Place(ListBox1, {12, 12, 583, 273}, kLeft | kTop | kRight | kBottom);
      const UINT dpi = WindowDpi(Handle);
      const SIZE size = WindowSizeFor(kClientSize, kStyle, WS_EX_DLGMODALFRAME, dpi);
      SetWindowPos(Handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      CentreOnScreen(Handle);
      // The list must have its place and item height before FormCreate fills it.
      layout_.Apply(Handle);
      // At 120 DPI a line is 21 * 120 / 96 = 26 pixels high, rounded by MulDiv.
      SendMessageW(ListBox1, LB_SETITEMHEIGHT, 0, MulDiv(kItemHeight, static_cast<int>(dpi), 96));
      FormCreate();
      return 0;
    }
    case WM_SIZE:
      layout_.Apply(Handle);
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(Handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      layout_.Apply(Handle);
      // The high word of wParam carries the new DPI. The layout moves the list box but does not
      // set its line height, so that is sent separately.
      SendMessageW(ListBox1, LB_SETITEMHEIGHT, 0, MulDiv(kItemHeight, static_cast<int>(HIWORD(wParam)), 96));
      return 0;
    }
    case WM_CLOSE:
      // Unlike the main window, this one posts no quit message when destroyed, so closing it ends
      // only ShowModal's loop and the program runs on.
      DestroyWindow(Handle);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(Handle, message, wParam, lParam);
}

}  // namespace enrolla
