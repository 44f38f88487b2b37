/*
 * Places a window's child controls by 96-DPI design positions and supplies the Win32 helpers this
 * rests on. Place and PlaceAutoSized only record entries; nothing moves until Apply reads the
 * parent's DPI and client size, remakes the font if the DPI differs, and moves the controls in
 * recorded order. Positions are worked out afresh from the design values, so repeated calls add up
 * no rounding errors. Apply has to run again after a change of size or DPI.
 */
#include "enrolla/win32/layout.h"

namespace enrolla {
namespace {

// Negative so that CreateFontW takes it as character height, not cell height; Scale keeps the
// sign, so 192 DPI gives -34.
constexpr int kFontHeight = -17;

// MulDiv rounds to the nearest integer: 15 units at 120 DPI are 18.75, hence 19 pixels.
int Scale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }

// Gives null when user32.dll lacks the export, so callers must test the result before calling it.
template <class Fn>
Fn User32Entry(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

UINT WindowDpi(HWND hwnd) {
  // Looked up at run time: older systems lack the per-window DPI.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Entry<GetDpiForWindowFn>("GetDpiForWindow");
  UINT dpi = getDpiForWindow && hwnd ? getDpiForWindow(hwnd) : 0;
  // Reached without the export, without a window, or when the call fails; the screen's DPI stands
  // in.
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
  }
  // Never returns 0, because Apply divides by this value.
  return dpi ? dpi : 96;
}

// Must run before the process creates a window. If the per-monitor call is missing or refused,
// control falls through to the older system-wide awareness.
void BecomeDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  using SetAwareFn = BOOL(WINAPI*)();
  if (const auto setContext = User32Entry<SetContextFn>("SetProcessDpiAwarenessContext")) {
    if (setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))  // per monitor, version 2
      return;
  }
  if (const auto setAware = User32Entry<SetAwareFn>("SetProcessDPIAware")) setAware();
}

SIZE WindowSizeFor(SIZE designClient, DWORD style, DWORD exStyle, UINT dpi) {
  // The adjustment pushes left and top below zero by the frame's thickness, so the outer size is
  // the difference of the edges, not right and bottom alone.
  RECT r{0, 0, Scale(designClient.cx, dpi), Scale(designClient.cy, dpi)};
  using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32Entry<AdjustFn>("AdjustWindowRectExForDpi");
  if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void CentreOnScreen(HWND hwnd) {
  RECT window{};
  GetWindowRect(hwnd, &window);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
  // The work area need not start at 0: on a monitor spanning 1920 to 3840, a window 800 wide goes
  // to 1920 + (1920 - 800) / 2 = 2480.
  const RECT& area = info.rcWork;
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  SetWindowPos(hwnd, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The first registration of a class name fixes its procedure and icon. Later calls with that name
// create windows of the first class, so a name must stay with one procedure.
HWND CreateFormWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* caption, DWORD style, DWORD exStyle,
                      HWND owner, void* self, HICON icon) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hIcon = icon;
  // Windows expects a system colour used as a class brush to be its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = className;
  // A second window of the class finds it registered already.
  RegisterClassExW(&windowClass);
  return CreateWindowExW(exStyle, className, caption, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         owner, nullptr, instance, self);
}

HWND CreateChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id, DWORD exStyle) {
  // For a child window the menu parameter carries the control id.
  return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

std::wstring WideText(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::u16string WindowTextOf(HWND hwnd) {
  // One more than the length, for the terminator GetWindowTextW writes. The length may be an
  // overestimate, so the text is then cut to the count actually copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return std::u16string(text.begin(), text.end());
}

// WM_SETFONT does not hand over ownership, so the font is deleted here and the controls must not
// draw with it afterwards.
Layout::~Layout() {
  if (font_) DeleteObject(font_);
}

// The right and bottom of design hold width and height, not edges.
void Layout::Place(HWND control, RECT design, unsigned anchors) {
  entries_.push_back(Entry{control, design, anchors, false});
}

void Layout::PlaceAutoSized(HWND control, POINT position, int height, unsigned anchors) {
  // The width of 0 is a placeholder that Apply replaces with the measured text width.
  entries_.push_back(Entry{control, RECT{position.x, position.y, 0, height}, anchors, true});
}

void Layout::Apply(HWND parent) {
  const UINT dpi = WindowDpi(parent);
  // Controls receive the font only when it is remade, so they should be placed before the first
  // Apply.
  if (!font_ || fontDpi_ != dpi) {
    HFONT font =
        CreateFontW(Scale(kFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    // The controls switch to the new font before the old one is deleted, so none is left with a
    // dead handle.
    for (const Entry& e : entries_) SendMessageW(e.control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (font_) DeleteObject(font_);
    font_ = font;
    fontDpi_ = dpi;
  }
  RECT client{};
  GetClientRect(parent, &client);
  // The growth of the client area over its design size, in design units.
  const int grownX = MulDiv(client.right, 96, static_cast<int>(dpi)) - design_.cx;
  // At 144 DPI a client height of 900 pixels is 600 units; over a design height of 500 that is
  // 100. A smaller window gives a negative number.
  const int grownY = MulDiv(client.bottom, 96, static_cast<int>(dpi)) - design_.cy;
  HDC dc = GetDC(parent);
  HGDIOBJ previous = SelectObject(dc, font_);
  for (const Entry& e : entries_) {
    int x = e.design.left;
    int y = e.design.top;
    int width = e.design.right;
    int height = e.design.bottom;
    if (e.autoSized) {
      const std::wstring text = WideText(WindowTextOf(e.control));
      SIZE extent{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      // Converted back to design units because Scale is applied below: 150 pixels at 144 DPI
      // become 100 + 2 units.
      width = MulDiv(extent.cx, 96, static_cast<int>(dpi)) + 2;
    }
    // Anchored to both sides a control stretches, to the right alone it moves, otherwise it stays.
    // With grownX 100, x 10 and width 200 become width 300 or x 110.
    if (e.anchors & kRight) {
      if (e.anchors & kLeft)
        width += grownX;
      else
        x += grownX;
    }
    if (e.anchors & kBottom) {
      if (e.anchors & kTop)
        height += grownY;
      else
        y += grownY;
    }
    // Shrinking the window can drive a stretched size below zero, so it stops at 0.
    MoveWindow(e.control, Scale(x, dpi), Scale(y, dpi), Scale(width < 0 ? 0 : width, dpi),
               Scale(height < 0 ? 0 : height, dpi), TRUE);
  }
  // The font must leave the device context before it can be deleted later.
  SelectObject(dc, previous);
  ReleaseDC(parent, dc);
}

}  // namespace enrolla
