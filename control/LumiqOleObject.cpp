// The control embedded in a container: siting with ambient properties, verbs, in-place and UI
// activation in the container's window, the keyboard inside the page, the placeholder picture,
// extents and quick activation. Persistence is in LumiqPersist.cpp.
#include "control/LumiqOleObject.h"

#include <algorithm>
#include <cstddef>

#include "control/Lumiqfrm.h"
#include "platform/combase.h"
#include "platform/keyboard.h"
#include "platform/window.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

// HIMETRIC units (0.01 mm) per logical inch; the control's window is laid out at 96 pixels per inch.
constexpr LONG kHimetricPerInch = 2540;
constexpr LONG kPixelsPerInch = 96;
// The product is formed in 64 bits, because above 845465 pixels it no longer fits a LONG. The
// division drops the fraction: 96 pixels give 2540, and 100 pixels give 2645 rather than 2645.83.
LONG PixelsToHimetric(LONG px) {
  return static_cast<LONG>((static_cast<LONGLONG>(px) * kHimetricPerInch) / kPixelsPerInch);
}

// Keys that a dialog-based container would take for its own navigation (Tab, arrows, Enter, paging,
// Home/End, Backspace and Delete) while the page needs them for its fields and scrolling.
constexpr WPARAM kPageKeys[] = {0x08 /*Back*/, 0x09 /*Tab*/,   0x0D /*Return*/, 0x21 /*Prior*/,
                                0x22 /*Next*/, 0x23 /*End*/,   0x24 /*Home*/,   0x25 /*Left*/,
                                0x26 /*Up*/,   0x27 /*Right*/, 0x28 /*Down*/,   0x2E /*Delete*/};

// WM_CHAR belongs here because the characters of a key press arrive as messages of their own,
// after the key-down.
bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP ||
         message == WM_CHAR;
}

}  // namespace

// Until the container sets an extent or a rectangle, the control reports the form's default size
// converted to HIMETRIC.
TLumiqOleObject::TLumiqOleObject(TLumiq& control, IUnknown* outer)
    : FControl(control), FOuter(outer), FExtent{PixelsToHimetric(kFormWidth), PixelsToHimetric(kFormHeight)} {}

TLumiqOleObject::~TLumiqOleObject() = default;

// Only picks the pointer: it adds no reference, and on a miss it leaves *ppv untouched. IOleWindow
// is a base of two of the interfaces here, so a direct cast would be ambiguous; the same one of
// them answers each time.
bool TLumiqOleObject::Query(REFIID riid, void** ppv) {
  if (riid == IID_IOleObject) {
    *ppv = static_cast<IOleObject*>(this);
  } else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject) {
    *ppv = static_cast<IOleInPlaceObject*>(this);
  } else if (riid == IID_IOleInPlaceActiveObject) {
    *ppv = static_cast<IOleInPlaceActiveObject*>(this);
  } else if (riid == IID_IOleControl) {
    *ppv = static_cast<IOleControl*>(this);
  } else if (riid == IID_IViewObject || riid == IID_IViewObject2) {
    *ppv = static_cast<IViewObject2*>(this);
  } else if (riid == IID_IPersist || riid == IID_IPersistStreamInit) {
    *ppv = static_cast<IPersistStreamInit*>(this);
  } else if (riid == IID_IPersistPropertyBag) {
    *ppv = static_cast<IPersistPropertyBag*>(this);
  } else if (riid == IID_IQuickActivate) {
    *ppv = static_cast<IQuickActivate*>(this);
  } else if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2) {
    *ppv = static_cast<IProvideClassInfo2*>(this);
  } else {
    return false;
  }
  return true;
}

// A control without a site starts its engine at once. With a site it waits until it is both
// activated and in user mode, so a form open in a designer doesn't start a browser. The answer is
// stored because FinishDeferredStart acts only on a start that was put off here.
bool TLumiqOleObject::DefersEngineStart() {
  FStartDeferred = FClientSite && !(FState != TOleState::Loaded && FUserMode);
  if (FStartDeferred) WriteLogLine(0, "Control is not active in user mode yet, finishing its creation when it is.");
  return FStartDeferred;
}

// Runs after each event that can meet the missing condition, an activation or an ambient change,
// and does nothing until both conditions hold.
void TLumiqOleObject::FinishDeferredStart() {
  if (!FStartDeferred || FState == TOleState::Loaded || !FUserMode) return;
  // Cleared before the call, so a nested activation or ambient change during the start can't start
  // the engine twice.
  FStartDeferred = false;
  FControl.FinishInPlaceObject();
}

// ---- ambient properties -------------------------------------------------------------------------

Variant TLumiqOleObject::AmbientProperty(DISPID id) {
  // An empty variant is the answer for each kind of failure: no site, a site without IDispatch, or
  // a property the container doesn't supply. Callers test for VT_EMPTY and keep their own default.
  Variant result;
  if (!FClientSite) return result;
  ComPtr<IDispatch> ambient;
  if (FAILED(FClientSite->QueryInterface(IID_IDispatch, ambient.put_void())) || !ambient) return result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A failed call may leave something in the result, so it is cleared again to keep the rule that
  // failure means empty.
  if (FAILED(ambient->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.ReleaseAndGetAddressOf(), nullptr,
                             nullptr)))
    result.ReleaseAndGetAddressOf();
  return result;
}

void TLumiqOleObject::ReadAmbientProperties(DISPID changed) {
  // DISPID_UNKNOWN means that several properties may have changed, so each one is read again. Any
  // other id refreshes just that property.
  const auto wanted = [changed](DISPID id) { return changed == DISPID_UNKNOWN || changed == id; };
  if (wanted(DISPID_AMBIENT_USERMODE)) {
    Variant mode = AmbientProperty(DISPID_AMBIENT_USERMODE);
    // User mode is assumed unless the container clearly says otherwise: no answer, or one that
    // can't be converted to a boolean, counts as true.
    FUserMode = mode.Type() == VT_EMPTY || FAILED(mode.ChangeType(VT_BOOL)) || mode.Get().boolVal != VARIANT_FALSE;
  }
  if (wanted(DISPID_AMBIENT_LOCALEID)) {
    Variant locale = AmbientProperty(DISPID_AMBIENT_LOCALEID);
    // Without a usable answer the previous locale stays; the display name and the background
    // colour below follow the same rule.
    if (locale.Type() != VT_EMPTY && SUCCEEDED(locale.ChangeType(VT_I4)))
      FLocaleID = static_cast<LCID>(locale.Get().lVal);
  }
  if (wanted(DISPID_AMBIENT_DISPLAYNAME)) {
    Variant name = AmbientProperty(DISPID_AMBIENT_DISPLAYNAME);
    if (name.Type() != VT_EMPTY && SUCCEEDED(name.ChangeType(VT_BSTR)))
      FDisplayName = Bstr(BstrView(name.Get().bstrVal)).Str();
  }
  if (wanted(DISPID_AMBIENT_BACKCOLOR)) {
    Variant color = AmbientProperty(DISPID_AMBIENT_BACKCOLOR);
    if (color.Type() != VT_EMPTY && SUCCEEDED(color.ChangeType(VT_UI4))) {
      // The form follows the container's background while it still shows the previous one.
      const OLE_COLOR next = color.Get().ulVal;
      // A form colour that differs from the last ambient one was chosen separately and is kept. If
      // the ambient goes from white to grey, a white form turns grey and a blue one stays blue. On
      // the first read there is no earlier value, so the form's colour stays as it is.
      if (FHasAmbientBackColor && FControl.FFormProperties.Color == FAmbientBackColor)
        FControl.FFormProperties.Color = next;
      // Stored after the comparison, which needs the previous value.
      FAmbientBackColor = next;
      FHasAmbientBackColor = true;
    }
  }
}

// ---- IOleObject ---------------------------------------------------------------------------------

STDMETHODIMP TLumiqOleObject::SetClientSite(IOleClientSite* pClientSite) {
  FClientSite = pClientSite;
  if (!FClientSite) {
    // Without a container there is no design mode, so a value left by the last site must not
    // linger.
    FUserMode = true;
    return S_OK;
  }
  ReadAmbientProperties(DISPID_UNKNOWN);
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::GetClientSite(IOleClientSite** ppClientSite) { return FClientSite.CopyTo(ppClientSite); }

STDMETHODIMP TLumiqOleObject::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP TLumiqOleObject::Close(DWORD dwSaveOption) {
  // The three save options are 0, 1 and 2, so one upper bound covers the range.
  if (dwSaveOption > OLECLOSE_PROMPTSAVE) return E_INVALIDARG;
  // Saving, deactivating and notifying all call into the container, which may drop its last
  // reference on the way. The outer object is held until the end.
  ComPtr<IUnknown> keep(FOuter);
  // Saving comes first, while the control is still active and its site is in place. The prompt
  // option saves a changed control just as save-if-dirty does, without asking.
  if (dwSaveOption != OLECLOSE_NOSAVE && FClientSite && IsDirty() == S_OK) FClientSite->SaveObject();
  InPlaceDeactivate();
  // The sinks may release the control's last reference from another holder: take them first.
  auto sinks = std::move(FAdviseSinks);
  // A vector that was moved from has no promised content; clearing it makes it empty for certain.
  // A sink that calls Unadvise from OnClose then finds no entry and can't disturb the loop below.
  FAdviseSinks.clear();
  for (auto& [cookie, sink] : sinks) sink->OnClose();
  sinks.clear();
  FViewSink = nullptr;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
STDMETHODIMP TLumiqOleObject::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
  // Callers may release an out pointer without looking at the result, so it is null even though
  // the call is not supported.
  if (ppmk) *ppmk = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP TLumiqOleObject::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP TLumiqOleObject::GetClipboardData(DWORD, IDataObject** ppDataObject) {
  if (ppDataObject) *ppDataObject = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TLumiqOleObject::DoVerb(LONG iVerb, LPMSG, IOleClientSite* pActiveSite, LONG, HWND hwndParent,
                                     LPCRECT lprcPosRect) {
  ComPtr<IUnknown> keep(FOuter);
  // The control has no separate window to open, so the open verb activates it in place like the
  // primary one.
  switch (iVerb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_OPEN:
    case OLEIVERB_UIACTIVATE:
      return InPlaceActivate(true, pActiveSite, hwndParent, lprcPosRect);
    case OLEIVERB_INPLACEACTIVATE:
      return InPlaceActivate(false, pActiveSite, hwndParent, lprcPosRect);
    case OLEIVERB_HIDE:
      // UI activation is given up before the window goes, so the container's frame doesn't keep a
      // hidden object as its active one. The control stays in-place active and can be shown again.
      UIDeactivate();
      HideWindow();
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;
    default:
      break;
  }
  // The control has no verbs of its own and publishes no property pages. An unknown positive verb
  // does what the primary verb does, as containers expect.
  if (iVerb > 0) {
    const HRESULT hr = InPlaceActivate(true, pActiveSite, hwndParent, lprcPosRect);
    // Success is reported as OLEOBJ_S_INVALIDVERB, which tells the container that the verb was
    // unknown although the control was activated.
    return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
  }
  // Reached by negative verbs not listed above, for example OLEIVERB_PROPERTIES (-7), which
  // activate nothing.
  return E_NOTIMPL;
}

STDMETHODIMP TLumiqOleObject::EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) {
  if (!ppEnumOleVerb) return E_POINTER;
  *ppEnumOleVerb = nullptr;
  // Tells the container that there are no verbs to put in a menu, so it needs no enumerator.
  return OLEOBJ_E_NOVERBS;
}

STDMETHODIMP TLumiqOleObject::Update() { return S_OK; }
STDMETHODIMP TLumiqOleObject::IsUpToDate() { return S_OK; }

STDMETHODIMP TLumiqOleObject::GetUserClassID(CLSID* pClsid) {
  if (!pClsid) return E_POINTER;
  *pClsid = CLSID_Lumiq;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) {
  if (!pszUserType) return E_POINTER;
  // The name comes from the class's registration, so it changes with the registry and not with
  // this code.
  return OleRegGetUserType(CLSID_Lumiq, dwFormOfType, pszUserType);
}

STDMETHODIMP TLumiqOleObject::SetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
  if (!psizel) return E_POINTER;
  if (dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (psizel->cx < 0 || psizel->cy < 0) return E_INVALIDARG;
  // Only the reported size changes here. The window is moved and sized by SetObjectRects, when the
  // container answers with a new rectangle.
  FExtent = *psizel;
  NotifyViewChange();
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::GetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
  if (!psizel) return E_POINTER;
  if (dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *psizel = FExtent;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) {
  if (!pdwConnection) return E_POINTER;
  *pdwConnection = 0;
  if (!pAdvSink) return E_INVALIDARG;
  // The cookie is stored with the sink and raised only afterwards, so the number returned is the
  // one Unadvise looks for.
  FAdviseSinks.emplace_back(FNextAdviseCookie, ComPtr<IAdviseSink>(pAdvSink));
  *pdwConnection = FNextAdviseCookie++;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::Unadvise(DWORD dwConnection) {
  auto it = std::find_if(FAdviseSinks.begin(), FAdviseSinks.end(),
                         [dwConnection](const auto& entry) { return entry.first == dwConnection; });
  if (it == FAdviseSinks.end()) return OLE_E_NOCONNECTION;
  // The reference is moved out and dropped only when the function returns. Releasing the sink may
  // call back into this object, and by then the list no longer holds the entry.
  ComPtr<IAdviseSink> gone = std::move(it->second);
  FAdviseSinks.erase(it);
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::EnumAdvise(IEnumSTATDATA** ppenumAdvise) {
  if (ppenumAdvise) *ppenumAdvise = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TLumiqOleObject::GetMiscStatus(DWORD, DWORD* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  *pdwStatus = kLumiqMiscStatus;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- in-place activation ------------------------------------------------------------------------

HRESULT TLumiqOleObject::InPlaceActivate(bool uiActivate, IOleClientSite* activeSite, HWND, LPCRECT posRect) {
  // The placing is done only from the loaded state. A control that is already in place skips to
  // the last line, where it may still become UI active.
  if (FState == TOleState::Loaded) {
    // The site set through SetClientSite wins; the one passed with the verb is used only when none
    // is set.
    IOleClientSite* site = FClientSite ? FClientSite.Get() : activeSite;
    if (!site) return E_UNEXPECTED;
    ComPtr<IOleInPlaceSite> inPlaceSite;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, inPlaceSite.put_void())) || !inPlaceSite) return E_NOINTERFACE;
    // The site says no with S_FALSE, which is a success code, so a FAILED test would take a
    // refusal for consent.
    if (inPlaceSite->CanInPlaceActivate() != S_OK) return OLE_E_NOT_INPLACEACTIVE;
    HRESULT hr = inPlaceSite->OnInPlaceActivate();
    if (FAILED(hr)) return hr;
    // Kept only once the site has accepted the activation, so a refusal leaves the object loaded
    // with no site to undo.
    FInPlaceSite = inPlaceSite;
    HWND parent = nullptr;
    FInPlaceSite->GetWindow(&parent);
    RECT pos{0, 0, kFormWidth, kFormHeight};
    RECT clip = pos;
    OLEINPLACEFRAMEINFO frameInfo{};
    // The container reads the structure's size from this member, so it must be set before the
    // call.
    frameInfo.cb = sizeof(frameInfo);
    // Frame, document window and rectangles come from this one call. If it fails, both window
    // pointers are cleared and the rectangle given with the verb is used, where there is one.
    if (FAILED(FInPlaceSite->GetWindowContext(FFrame.put(), FUIWindow.put(), &pos, &clip, &frameInfo))) {
      FFrame = nullptr;
      FUIWindow = nullptr;
      if (posRect) pos = clip = *posRect;
    }
    const HWND form = FControl.FormHandle();
    if (parent) ReparentVirtualWindow(form, parent);
    // The state changes before the window is placed and shown, because FinishDeferredStart below
    // refuses to run while the state is still loaded.
    FState = TOleState::InPlaceActive;
    // The form is placed and sized while still hidden, so it appears in its final position.
    SetObjectRects(&pos, &clip);
    ShowWindow(form, SW_SHOW);
    if (FClientSite) FClientSite->ShowObject();
    // Comes last, so that a browser whose creation was put off starts in a form that already has
    // its parent, size and visibility.
    FinishDeferredStart();
  }
  return uiActivate ? UIActivate() : S_OK;
}

HRESULT TLumiqOleObject::UIActivate() {
  if (FState == TOleState::UIActive) return S_OK;
  if (!FInPlaceSite) return E_UNEXPECTED;
  // The container may refuse here. The control then stays in-place active, and the frame never
  // hears of it.
  HRESULT hr = FInPlaceSite->OnUIActivate();
  if (FAILED(hr)) return hr;
  FState = TOleState::UIActive;
  // The focus moves after the state has changed; TranslateAccelerator forwards keys only in the UI
  // active state with the focus inside the form.
  SetFocus(FControl.FormHandle());
  const Bstr name(FDisplayName.empty() ? std::u16string_view(u"Lumiq") : std::u16string_view(FDisplayName));
  if (FFrame) {
    FFrame->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), name.Get());
    // Null asks for no border space: the control brings no toolbars, so the container can keep its
    // own.
    FFrame->SetBorderSpace(nullptr);
  }
  if (FUIWindow) {
    FUIWindow->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), name.Get());
    FUIWindow->SetBorderSpace(nullptr);
  }
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::UIDeactivate() {
  if (FState != TOleState::UIActive) return S_OK;
  ComPtr<IUnknown> keep(FOuter);
  // The state drops before the container is called, so a nested UIDeactivate from one of these
  // calls returns at once.
  FState = TOleState::InPlaceActive;
  if (FUIWindow) FUIWindow->SetActiveObject(nullptr, nullptr);
  if (FFrame) FFrame->SetActiveObject(nullptr, nullptr);
  // FALSE says that there is no undo state to keep, in line with ReactivateAndUndo, which is not
  // supported.
  if (FInPlaceSite) FInPlaceSite->OnUIDeactivate(FALSE);
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::InPlaceDeactivate() {
  if (FState == TOleState::Loaded) return S_OK;
  ComPtr<IUnknown> keep(FOuter);
  // The levels are left in order, UI activation first, while the frame and site pointers it needs
  // are still set.
  UIDeactivate();
  FState = TOleState::Loaded;
  HideWindow();
  // The container's window may go before the control: the control's window leaves it.
  ReparentVirtualWindow(FControl.FormHandle(), nullptr);
  // The member is emptied before the last callback. If the container activates the control again
  // from there, the new site is stored and not overwritten when this call ends.
  ComPtr<IOleInPlaceSite> site = std::move(FInPlaceSite);
  FFrame = nullptr;
  FUIWindow = nullptr;
  if (site) site->OnInPlaceDeactivate();
  return S_OK;
}

void TLumiqOleObject::HideWindow() {
  const HWND form = FControl.FormHandle();
  // The site hears only of a real change, so hiding an already hidden window, as after the hide
  // verb, notifies nobody twice.
  if (IsWindowVisible(form)) {
    ShowWindow(form, SW_HIDE);
    if (FClientSite) FClientSite->OnShowWindow(FALSE);
  }
}

STDMETHODIMP TLumiqOleObject::SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) {
  if (!lprcPosRect) return E_POINTER;
  (void)lprcClipRect;  // the control's window is a child of the container's: the system clips it
  // A rectangle with its edges swapped gives a size of 0 instead of a negative one.
  const LONG width = std::max<LONG>(0, lprcPosRect->right - lprcPosRect->left);
  const LONG height = std::max<LONG>(0, lprcPosRect->bottom - lprcPosRect->top);
  // The form's size message lays the browser component out in the new client area.
  MoveWindow(FControl.FormHandle(), lprcPosRect->left, lprcPosRect->top, width, height, TRUE);
  // The extent follows the window: 300 by 150 pixels become 7937 by 3968 HIMETRIC. The view sink
  // is told only when that differs from the stored extent, so moving the control without resizing
  // it is silent.
  const SIZEL extent{PixelsToHimetric(width), PixelsToHimetric(height)};
  if (extent.cx != FExtent.cx || extent.cy != FExtent.cy) {
    FExtent = extent;
    NotifyViewChange();
  }
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::ReactivateAndUndo() { return E_NOTIMPL; }

STDMETHODIMP TLumiqOleObject::GetWindow(HWND* phwnd) {
  if (!phwnd) return E_POINTER;
  *phwnd = FControl.FormHandle();
  return *phwnd ? S_OK : E_FAIL;
}

STDMETHODIMP TLumiqOleObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---- the keyboard -------------------------------------------------------------------------------

STDMETHODIMP TLumiqOleObject::TranslateAccelerator(LPMSG lpmsg) {
  if (!lpmsg) return E_POINTER;
  // S_FALSE gives the message back to the container for its own handling. Outside UI activation
  // the control claims no keys.
  if (!IsKeyMessage(lpmsg->message) || FState != TOleState::UIActive) return S_FALSE;
  const HWND form = FControl.FormHandle();
  const HWND focus = GetFocus();
  // The focus may lie in the form or in one of its children, such as the browser's window.
  // Elsewhere the key isn't the page's.
  if (!focus || (focus != form && !IsChild(form, focus))) return S_FALSE;
  // Characters pass in full, other keys only when listed. Tab (0x09) therefore goes to the page,
  // while the key-down of F5 (0x74) goes back to the container.
  if (lpmsg->message != WM_CHAR &&
      std::find(std::begin(kPageKeys), std::end(kPageKeys), lpmsg->wParam) == std::end(kPageKeys))
    return S_FALSE;
  // The page gets the key where it has the focus, before the container's dialog navigation.
  SendMessage(focus, lpmsg->message, lpmsg->wParam, lpmsg->lParam);
  // Ends the container's handling of the message; otherwise Tab would also move its dialog focus.
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP TLumiqOleObject::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP TLumiqOleObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP TLumiqOleObject::EnableModeless(BOOL) { return S_OK; }

// ---- IOleControl --------------------------------------------------------------------------------

STDMETHODIMP TLumiqOleObject::GetControlInfo(CONTROLINFO* pCI) {
  if (!pCI) return E_POINTER;
  // No mnemonics: the page handles its own access keys once it has the focus.
  pCI->hAccel = nullptr;
  pCI->cAccel = 0;
  pCI->dwFlags = 0;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::OnMnemonic(MSG* pMsg) { return pMsg ? S_OK : E_POINTER; }

STDMETHODIMP TLumiqOleObject::OnAmbientPropertyChange(DISPID dispID) {
  ComPtr<IUnknown> keep(FOuter);
  // The mode is read before the deferred start is tried, because a switch to user mode may be just
  // what it was waiting for.
  ReadAmbientProperties(dispID);
  FinishDeferredStart();
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::FreezeEvents(BOOL bFreeze) {
  // Calls nest: after two freezes it takes two releases for the count to return to 0. A release
  // too many is ignored, so it can't cancel a later freeze.
  if (bFreeze)
    ++FControl.FFreezeEvents;
  else if (FControl.FFreezeEvents > 0)
    --FControl.FFreezeEvents;
  return S_OK;
}

// ---- IViewObject2 -------------------------------------------------------------------------------

STDMETHODIMP TLumiqOleObject::Draw(DWORD dwDrawAspect, LONG lindex, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw,
                                   LPCRECTL lprcBounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  // Printing gets the same picture as the screen; icon and thumbnail aspects are refused.
  if (dwDrawAspect != DVASPECT_CONTENT && dwDrawAspect != DVASPECT_DOCPRINT) return DV_E_DVASPECT;
  if (lindex != -1) return DV_E_LINDEX;
  if (!lprcBounds || !hdcDraw) return E_INVALIDARG;
  return DrawControlPlaceholder(
      hdcDraw, *lprcBounds, FDisplayName.empty() ? std::u16string_view(u"Lumiq") : std::u16string_view(FDisplayName));
}

STDMETHODIMP TLumiqOleObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** ppColorSet) {
  if (!ppColorSet) return E_POINTER;
  *ppColorSet = nullptr;
  return S_FALSE;
}

STDMETHODIMP TLumiqOleObject::Freeze(DWORD, LONG, void*, DWORD* pdwFreeze) {
  if (pdwFreeze) *pdwFreeze = 0;
  return E_NOTIMPL;
}
STDMETHODIMP TLumiqOleObject::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP TLumiqOleObject::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) {
  // There is one view sink at a time: a new one replaces the old, and null ends the notifications.
  FViewSink = pAdvSink;
  FViewAspects = aspects;
  FViewAdvf = advf;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) {
  // The caller may want only some of the values, so each pointer may be null.
  if (pAspects) *pAspects = FViewAspects;
  if (pAdvf) *pAdvf = FViewAdvf;
  if (ppAdvSink) FViewSink.CopyTo(ppAdvSink);
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE*, LPSIZEL lpsizel) {
  if (lindex != -1) return DV_E_LINDEX;
  return GetExtent(dwDrawAspect, lpsizel);
}

void TLumiqOleObject::NotifyViewChange() {
  if (FViewSink && (FViewAspects & DVASPECT_CONTENT)) {
    // The sink may call SetAdvise from inside the notification and replace the member, so a local
    // reference holds it until the call returns.
    ComPtr<IAdviseSink> sink = FViewSink;
    sink->OnViewChange(DVASPECT_CONTENT, -1);
  }
}

// ---- IQuickActivate -----------------------------------------------------------------------------

STDMETHODIMP TLumiqOleObject::QuickActivate(QACONTAINER* pQaContainer, QACONTROL* pQaControl) {
  if (!pQaContainer || !pQaControl) return E_POINTER;
  // The first published layout of each structure ends before these members.
  if (pQaContainer->cbSize < offsetof(QACONTAINER, pOleControlSite) ||
      pQaControl->cbSize < offsetof(QACONTROL, dwPointerActivationPolicy))
    return E_INVALIDARG;
  ComPtr<IUnknown> keep(FOuter);
  // Reads the ambient values from the site as usual; those in the container's structure then
  // overwrite the user mode, locale and background colour.
  HRESULT hr = SetClientSite(pQaContainer->pClientSite);
  if (FAILED(hr)) return hr;
  // The container hands the ambient values it would answer: they need no round trip.
  FUserMode = (pQaContainer->dwAmbientFlags & QACONTAINER_USERMODE) != 0;
  FLocaleID = static_cast<LCID>(pQaContainer->lcid);
  FAmbientBackColor = pQaContainer->colorBack;
  FHasAmbientBackColor = true;
  // A null sink leaves one set earlier in place.
  if (pQaContainer->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, pQaContainer->pAdviseSink);
  // Zero means no connection. Both cookies are cleared first, so the container never reads
  // leftover memory as a cookie when it passes no event sink.
  pQaControl->dwEventCookie = 0;
  pQaControl->dwPropNotifyCookie = 0;
  if (pQaContainer->pUnkEventSink) {
    ComPtr<IConnectionPoint> point;
    hr = FControl.FindConnectionPoint(DIID_ILumiqEvents, point.put());
    if (SUCCEEDED(hr)) hr = point->Advise(pQaContainer->pUnkEventSink, &pQaControl->dwEventCookie);
    // A failed connection ends the activation, but the site and ambient values set above remain.
    if (FAILED(hr)) return hr;
  }
  pQaControl->dwMiscStatus = kLumiqMiscStatus;
  pQaControl->dwViewStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
  // A caller built with the older layout has no room for this member, and writing it would run
  // past its structure.
  if (pQaControl->cbSize >= sizeof(QACONTROL)) pQaControl->dwPointerActivationPolicy = 0;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::SetContentExtent(LPSIZEL pSizel) { return SetExtent(DVASPECT_CONTENT, pSizel); }
STDMETHODIMP TLumiqOleObject::GetContentExtent(LPSIZEL pSizel) { return GetExtent(DVASPECT_CONTENT, pSizel); }

// ---- IProvideClassInfo2 -------------------------------------------------------------------------

STDMETHODIMP TLumiqOleObject::GetClassInfo(ITypeInfo** ppTI) {
  return LoadClassTypeInfo(LIBID_LumiqAx2, 2, 0, CLSID_Lumiq, ppTI);
}

STDMETHODIMP TLumiqOleObject::GetGUID(DWORD dwGuidKind, GUID* pGUID) {
  if (!pGUID) return E_POINTER;
  // The default event interface is the only kind of GUID that can be asked for. Other kinds fail
  // with a null GUID in the result.
  if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *pGUID = GUID_NULL;
    return E_INVALIDARG;
  }
  *pGUID = DIID_ILumiqEvents;
  return S_OK;
}

}  // namespace lumiq
