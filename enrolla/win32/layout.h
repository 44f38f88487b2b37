// Placement of a window's child controls at their design positions (96-DPI units) with anchors, the
// way the controls of a form designed at a fixed size follow its edges, scaled to the DPI of the
// monitor the window is on; and the window font at that DPI.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace enrolla {

enum Anchor : unsigned { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };

// The DPI of the window's monitor (96 where the system cannot tell).
UINT WindowDpi(HWND hwnd);
// Declares the process aware of each monitor's DPI, for systems whose manifest support is older.
void BecomeDpiAware();
// Outer size of a window whose client area is the given design size at the DPI.
SIZE WindowSizeFor(SIZE designClient, DWORD style, DWORD exStyle, UINT dpi);
// Centres the window on the work area of its monitor.
void CentreOnScreen(HWND hwnd);
std::wstring WideText(const std::u16string& text);
// Registers a top-level window class of this program (button-face background, arrow cursor) and
// creates a window of it, handing `self` to the window procedure through WM_NCCREATE.
HWND CreateFormWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* caption, DWORD style, DWORD exStyle,
                      HWND owner, void* self, HICON icon = nullptr);
// A child control of the window, created at no size: the layout places it.
HWND CreateChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id = 0,
                 DWORD exStyle = 0);
std::u16string WindowTextOf(HWND hwnd);

class Layout {
 public:
  explicit Layout(SIZE designClient) : design_(designClient) {}
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // design: x, y, width and height in design units.
  void Place(HWND control, RECT design, unsigned anchors = kLeft | kTop);
  // A label that takes the width of its text (the height stays the design height).
  void PlaceAutoSized(HWND control, POINT position, int height, unsigned anchors = kLeft | kTop);
  // Makes the window font (Tahoma, character height 17 at 96 DPI) for the DPI, gives it to every
  // placed control and lays them out in the parent's client area.
  void Apply(HWND parent);
  HFONT Font() const { return font_; }

 private:
  struct Entry {
    HWND control;
    RECT design;
    unsigned anchors;
    bool autoSized;
  };
  SIZE design_;
  std::vector<Entry> entries_;
  HFONT font_ = nullptr;
  UINT fontDpi_ = 0;
};

}  // namespace enrolla
