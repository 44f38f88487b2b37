// Sites the control in the system's ATL control host, a container this project did not write: a
// window of class "AtlAxWin" whose text is the control's ProgID creates, sites and activates the
// control the way dialogs of ATL programs do. Checks what such a host relies on and prints one
// "ok:" or "FAIL:" line per check; the exit code is the number of failures.
//   usage: atl_host_test.exe [ProgID]
// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
// clang-format on

#include <cstdio>
#include <string>

namespace {

// Doubles as the process exit code, so 0 means that each check that ran passed. Code 100 is kept
// apart for COM failing to start.
int g_failures = 0;

void Check(bool passed, const char* what) {
  std::printf("%s: %s\n", passed ? "ok" : "FAIL", what);
  if (!passed) ++g_failures;
  // Flushed per line, so the results so far survive if a later call into the control crashes or
  // hangs while output goes to a file or pipe.
  std::fflush(stdout);
}

// Owns one interface pointer.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  // A copy would release the same reference twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  // For out parameters: the old reference is released first, so it can't leak when the callee
  // overwrites the pointer. The callee hands over a reference it has already counted, so nothing
  // is added here.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Handles what is queued; bounded, so a window that keeps asking to be painted is reported rather
// than hanging the test.
void PumpMessages() {
  MSG msg;
  for (int handled = 0; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++handled) {
    // Messages 0 to 9999 are dispatched; the next one is taken off the queue, reported and
    // dropped. Windows regenerates WM_PAINT for as long as a window's update region is not empty,
    // which would keep this loop running.
    if (handled == 10000) {
      wchar_t name[64] = {};
      GetClassNameW(msg.hwnd, name, 64);
      std::printf("  the queue does not drain: message %#x for a window of class %ls\n", msg.message, name);
      Check(false, "the message queue drains");
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  // A RECT has the layout of two POINTs, so a count of 2 converts both corners from screen
  // coordinates in one call.
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The misc-status flags registered for the class's content aspect; -1 when absent.
long long RegisteredMiscStatus(REFCLSID clsid) {
  wchar_t guid[64] = {};
  StringFromGUID2(clsid, guid, 64);
  const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\MiscStatus\\1";
  wchar_t value[32] = {};
  // In bytes, as RegGetValueW expects. A value that is not a string or does not fit also ends in
  // -1.
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return -1;
  // The flags are stored as decimal text: "131473" gives 131473, which is 0x20191.
  return std::wcstoll(value, nullptr, 10);
}

struct Interface {
  const IID* iid;
  const char* name;
};

// What ATL, MFC and form designers query for before and while they site a control.
const Interface kInterfaces[] = {
    {&IID_IOleObject, "answers IOleObject"},
    {&IID_IOleInPlaceObject, "answers IOleInPlaceObject"},
    {&IID_IOleInPlaceActiveObject, "answers IOleInPlaceActiveObject"},
    {&IID_IOleControl, "answers IOleControl"},
    {&IID_IViewObject2, "answers IViewObject2"},
    {&IID_IPersistStreamInit, "answers IPersistStreamInit"},
    {&IID_IPersistPropertyBag, "answers IPersistPropertyBag"},
    {&IID_IQuickActivate, "answers IQuickActivate"},
    {&IID_IProvideClassInfo2, "answers IProvideClassInfo2"},
    {&IID_IConnectionPointContainer, "answers IConnectionPointContainer"},
    {&IID_IDispatch, "answers IDispatch"},
};

void CheckDispatch(IUnknown* control) {
  Ref<IDispatch> dispatch;
  // Silent, because the interface table in wmain has already reported a missing IDispatch.
  if (FAILED(control->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) return;
  LPOLESTR name = const_cast<LPOLESTR>(L"Caption");
  DISPID id = DISPID_UNKNOWN;
  Check(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id) == S_OK, "IDispatch finds Caption");

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"Sited by ATL");
  // A property put has to pass its new value as an argument named DISPID_PROPERTYPUT, hence one
  // argument and one named argument below.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  Check(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr) ==
            S_OK,
        "IDispatch writes Caption while sited");
  // The caller of Invoke still owns its arguments, so the string is freed here.
  VariantClear(&value);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const HRESULT hr =
      dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  // The type is tested before bstrVal is read, and null before the wstring is built, since
  // constructing one from null is undefined.
  Check(hr == S_OK && result.vt == VT_BSTR && result.bstrVal && std::wstring(result.bstrVal) == L"Sited by ATL",
        "IDispatch reads back the written Caption");
  VariantClear(&result);
}

void CheckInPlace(IUnknown* control, HWND host) {
  Ref<IOleInPlaceObject> inPlace;
  if (FAILED(control->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid()))) return;
  HWND window = nullptr;
  Check(inPlace->GetWindow(&window) == S_OK && IsWindow(window), "in place active with a window of its own");
  // The remaining checks all need a real window handle.
  if (!IsWindow(window)) return;
  Check(window != host, "the control's window is not the host's");
  Check(GetParent(window) == host, "the control's window is a child of the AtlAxWin window");
  Check((GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0, "the control's window has the child style");
  Check(IsWindowVisible(window) != FALSE, "the control's window is visible");

  // Right and bottom are exclusive edges: 231 by 123 at 7,9 gives 7,9-238,132. Offset and size
  // both differ from a control filling the 400 by 280 host, so ignoring either one shows. The same
  // rectangle serves as the clip, so nothing is cut off.
  const RECT pos{7, 9, 7 + 231, 9 + 123};
  Check(inPlace->SetObjectRects(&pos, &pos) == S_OK, "SetObjectRects succeeds");
  // Lets a move or resize that the control carries out through posted messages finish before it is
  // measured.
  PumpMessages();
  const RECT now = RectInParent(window);
  Check(now.left == pos.left && now.top == pos.top && now.right == pos.right && now.bottom == pos.bottom,
        "SetObjectRects moves and resizes the control's window in the host");
  if (now.left != pos.left || now.right != pos.right)
    std::printf("  window at %ld,%ld-%ld,%ld\n", now.left, now.top, now.right, now.bottom);
}

// Posts no WM_QUIT when the frame is destroyed; PumpMessages ends on an empty queue and needs
// none.
LRESULT CALLBACK TopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* progId = argc > 1 ? argv[1] : L"LumiqAx2.Lumiq";
  if (FAILED(CoInitialize(nullptr))) return 100;

  // Stays loaded until the process ends, because the AtlAxWin window procedure lives in it.
  HMODULE atl = LoadLibraryW(L"atl.dll");
  using InitFn = BOOL(WINAPI*)();
  using GetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);
  const auto init =
      atl ? reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit"))) : nullptr;
  const auto getControl =
      atl ? reinterpret_cast<GetControlFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl"))) : nullptr;
  Check(init && getControl, "atl.dll exports AtlAxWinInit and AtlAxGetControl");
  if (!init || !getControl) return g_failures;
  // Has to precede the creation of the host window, which looks the class up by name.
  Check(init() != FALSE, "AtlAxWinInit registers the AtlAxWin class");

  WNDCLASSW top{};
  top.lpfnWndProc = TopProc;
  top.hInstance = GetModuleHandleW(nullptr);
  top.lpszClassName = L"LumiqAtlHostTest";
  RegisterClassW(&top);
  // Frame and host both need WS_VISIBLE: IsWindowVisible, used in CheckInPlace, is true only when
  // all ancestors are visible too.
  HWND frame = CreateWindowExW(0, top.lpszClassName, L"ATL host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                               40, 40, 480, 360, nullptr, nullptr, top.hInstance, nullptr);
  HWND host = CreateWindowExW(0, L"AtlAxWin", progId, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 400, 280, frame,
                              nullptr, top.hInstance, nullptr);
  Check(host != nullptr, "the AtlAxWin window is created with the ProgID as its text");
  PumpMessages();

  {
    // The inner scope releases every reference to the control before the frame is destroyed and
    // COM is shut down.
    Ref<IUnknown> control;
    const HRESULT hr = host ? getControl(host, control.Put()) : E_FAIL;
    Check(SUCCEEDED(hr) && control, "AtlAxGetControl gives the control");
    if (control) {
      for (const Interface& i : kInterfaces) {
        // Declared inside the loop, so each answer is released before the next query.
        Ref<IUnknown> answer;
        Check(control->QueryInterface(*i.iid, answer.PutVoid()) == S_OK && answer, i.name);
      }
      Ref<IOleObject> object;
      CLSID clsid{};
      if (SUCCEEDED(control->QueryInterface(IID_IOleObject, object.PutVoid())) &&
          SUCCEEDED(CLSIDFromProgID(progId, &clsid))) {
        DWORD misc = 0;
        // The DWORD is widened to a non-negative long long, so the -1 of a missing registration
        // can't match any flags.
        Check(object->GetMiscStatus(DVASPECT_CONTENT, &misc) == S_OK &&
                  static_cast<long long>(misc) == RegisteredMiscStatus(clsid),
              "GetMiscStatus answers the registered misc-status flags");
        Ref<IOleClientSite> site;
        Check(object->GetClientSite(site.Put()) == S_OK && site, "the host is the control's client site");
      }
      CheckInPlace(control.Get(), host);
      CheckDispatch(control.Get());
    }
  }

  // The host deactivates and releases the control with its window.
  DestroyWindow(frame);
  PumpMessages();
  Check(!IsWindow(host), "the host window goes with its frame");
  CoUninitialize();
  // The PASS format has no conversion, so the extra argument is ignored.
  std::printf(g_failures ? "%d failure(s)\n" : "PASS\n", g_failures);
  return g_failures;
}
