// The interfaces and structures of OLE embedding, declared with the system's names, interface ids
// and method order: what a container and an embedded control say to each other when the control
// is sited, activated in place, drawn and persisted. Reached through platform/oleembed.h.
#pragma once

#include "platform/connection.h"
#include "platform/oleauto.h"
#include "platform/queue.h"
#include "platform/stream.h"
#include "platform/unknown.h"
#include "platform/window.h"

using HDC = void*;
using HMENU = void*;
using HOLEMENU = void*;
using HACCEL = void*;
using HPALETTE = void*;
using ULONG_PTR = std::uintptr_t;
using LPMSG = MSG*;
using LPCRECT = const RECT*;

struct SIZEL {
  LONG cx;
  LONG cy;
};
using SIZE = SIZEL;
using LPSIZEL = SIZEL*;
// Distinct from RECT, so a rectangle received through SetObjectRects has to be copied field by
// field before it can be handed to IViewObject::Draw.
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPCRECTL = const RECTL*;
// TransformCoords pairs this type, in whole HIMETRIC units, with POINTF, in the container's own
// units, which may be fractional.
struct POINTL {
  LONG x;
  LONG y;
};
struct POINTF {
  FLOAT x;
  FLOAT y;
};
using BORDERWIDTHS = RECT;
using LPCBORDERWIDTHS = const RECT*;

// The container fills elements 0, 2 and 4 in InsertMenus and the control fills 1, 3 and 5. A width
// is the number of menus in that group, not a size in pixels.
struct OLEMENUGROUPWIDTHS {
  LONG width[6];
};
// The caller sets cb to the size of the structure before GetWindowContext. cAccelEntries gives the
// length of the table behind haccel.
struct OLEINPLACEFRAMEINFO {
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};
// cb is set by the caller before GetControlInfo. The container may keep the answer, so a control
// that changes its mnemonics has to call IOleControlSite::OnControlInfoChanged.
struct CONTROLINFO {
  ULONG cb;
  HACCEL hAccel;
  USHORT cAccel;
  DWORD dwFlags;
};
// These types appear below only behind pointers, so a declaration is enough. Code that
// dereferences one needs its full definition first.
struct DVTARGETDEVICE;
struct LOGPALETTE;
struct FORMATETC;
struct STGMEDIUM;
struct IMoniker;
struct IDataObject;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IOleContainer;
struct IFont;
struct IOleUndoManager;
struct IBindHost;
struct IServiceProvider;

// Verbs
constexpr LONG OLEIVERB_PRIMARY = 0;
// Negative verbs are predefined with a common meaning for all objects, while zero and up belong to
// the object. They are passed as iVerb to IOleObject::DoVerb.
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
constexpr LONG OLEIVERB_PROPERTIES = -7;

// OLEMISC
constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
// Independent bits, combined with OR and reported through GetMiscStatus or
// QACONTROL::dwMiscStatus. For example 0x80 | 0x100 | 0x20000 = 0x20180 describes an inside-out
// control that is activated when visible and wants its site first.
constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_ACTSLIKELABEL = 0x2000;
constexpr DWORD OLEMISC_SIMPLEFRAME = 0x10000;
// Reverses the usual start-up order: the container calls SetClientSite before Load or InitNew, so
// that the control can read ambient properties while it initializes.
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// OLECLOSE
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

// DVASPECT
constexpr DWORD DVASPECT_CONTENT = 1;
// The aspects are single bits, so SetAdvise can take a mask such as 1 | 4 = 5 for content and
// icon. Draw and the extent methods expect one aspect at a time.
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

// OLEWHICHMK / OLEGETMONIKER
constexpr DWORD OLEWHICHMK_CONTAINER = 1;
// Plain alternatives, not bits: 3 names the full moniker and does not mean 1 | 2.
constexpr DWORD OLEWHICHMK_OBJREL = 2;
constexpr DWORD OLEWHICHMK_OBJFULL = 3;

// Viewstatus, quick activation and provided class information
constexpr DWORD VIEWSTATUS_OPAQUE = 1;
constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;
// Bits of QACONTAINER::dwAmbientFlags. They deliver in one word what the control would otherwise
// ask for one ambient property at a time; 0x4 | 0x10 = 0x14 says user mode with a dead UI.
constexpr DWORD QACONTAINER_SHOWHATCHING = 0x1;
constexpr DWORD QACONTAINER_SHOWGRABHANDLES = 0x2;
constexpr DWORD QACONTAINER_USERMODE = 0x4;
constexpr DWORD QACONTAINER_DISPLAYASDEFAULT = 0x8;
constexpr DWORD QACONTAINER_UIDEAD = 0x10;
constexpr DWORD QACONTAINER_AUTOCLIP = 0x20;
constexpr DWORD QACONTAINER_MESSAGEREFLECT = 0x40;
constexpr DWORD QACONTAINER_SUPPORTSMNEMONICS = 0x80;
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

// Ambient properties
constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
// The control reads these from the container's IDispatch, and the container names the same ids in
// IOleControl::OnAmbientPropertyChange when a value changes.
constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
constexpr DISPID DISPID_AMBIENT_FONT = -703;
constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
constexpr DISPID DISPID_AMBIENT_MESSAGEREFLECT = -706;
// The ids are fixed by the system and not consecutive here; -707 and -708 belong to other ambient
// properties.
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;
constexpr DISPID DISPID_AMBIENT_SHOWHATCHING = -711;

// Results of embedding
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = HR(0x80040003);
constexpr HRESULT OLE_E_NOCONNECTION = HR(0x80040004);
constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = HR(0x80040010);
constexpr HRESULT OLE_E_BLANK = HR(0x80040007);
constexpr HRESULT OLE_E_NOTRUNNING = HR(0x80040005);
constexpr HRESULT DV_E_DVASPECT = HR(0x8004006B);
constexpr HRESULT DV_E_LINDEX = HR(0x80040068);
constexpr HRESULT OLEOBJ_E_NOVERBS = HR(0x80040180);
// The high bit is clear, so this is a success code although it shares its low bits with
// OLEOBJ_E_NOVERBS. A caller that tests just for failure will not notice that the verb was
// unknown.
constexpr HRESULT OLEOBJ_S_INVALIDVERB = HR(0x00040180);
constexpr HRESULT VIEW_E_DRAW = HR(0x80040140);
constexpr HRESULT E_PENDING = HR(0x8000000A);
constexpr HRESULT STG_E_READFAULT = HR(0x8003001E);
constexpr HRESULT STG_E_INVALIDHEADER = HR(0x800300FB);
constexpr HRESULT STG_E_OLDDLL = HR(0x80030105);
constexpr HRESULT CO_E_ALREADYINITIALIZED = HR(0x800401F1);

struct IOleWindow : IUnknown {
  // LUMIQ_IID supplies the kIid used at the end of the header. A derived interface without its own
  // would silently inherit the kIid of its base and answer to the wrong id.
  LUMIQ_IID("00000114-0000-0000-C000-000000000046");
  STDMETHOD(GetWindow)(HWND* phwnd) = 0;
  STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) = 0;
};

// Declared ahead because the two interfaces refer to each other: SetActiveObject takes this one,
// and its ResizeBorder takes an IOleInPlaceUIWindow.
struct IOleInPlaceActiveObject;

struct IOleInPlaceUIWindow : IOleWindow {
  LUMIQ_IID("00000115-0000-0000-C000-000000000046");
  STDMETHOD(GetBorder)(RECT* lprectBorder) = 0;
  // The RECT holds a width for each side, not coordinates: {0, 28, 0, 0} asks for a strip of 28
  // pixels along the top. RequestBorderSpace merely asks whether the space is available;
  // SetBorderSpace claims it.
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS pborderwidths) = 0;
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS pborderwidths) = 0;
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) = 0;
};

// A control's merged menu goes through these methods in order: InsertMenus lets the container add
// its groups, SetMenu installs the result, and RemoveMenus takes the container's groups out again
// before the control destroys the menu.
struct IOleInPlaceFrame : IOleInPlaceUIWindow {
  LUMIQ_IID("00000116-0000-0000-C000-000000000046");
  STDMETHOD(InsertMenus)(HMENU hmenuShared, OLEMENUGROUPWIDTHS* lpMenuWidths) = 0;
  STDMETHOD(SetMenu)(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) = 0;
  STDMETHOD(RemoveMenus)(HMENU hmenuShared) = 0;
  STDMETHOD(SetStatusText)(LPCOLESTR pszStatusText) = 0;
  STDMETHOD(EnableModeless)(BOOL fEnable) = 0;
  STDMETHOD(TranslateAccelerator)(LPMSG lpmsg, WORD wID) = 0;
};

struct IOleInPlaceActiveObject : IOleWindow {
  LUMIQ_IID("00000117-0000-0000-C000-000000000046");
  // S_OK means the object consumed the message and S_FALSE that the container should carry on with
  // it. Both are success codes, so the caller must compare the value.
  STDMETHOD(TranslateAccelerator)(LPMSG lpmsg) = 0;
  STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) = 0;
  STDMETHOD(OnDocWindowActivate)(BOOL fActivate) = 0;
  // The object answers by negotiating border space again on pUIWindow; fFrameWindow tells whether
  // that is the frame or a document window.
  STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) = 0;
  STDMETHOD(EnableModeless)(BOOL fEnable) = 0;
};

// Deactivation has two depths: UIDeactivate removes menus and tools but leaves the object active
// in place, while InPlaceDeactivate ends both states.
struct IOleInPlaceObject : IOleWindow {
  LUMIQ_IID("00000113-0000-0000-C000-000000000046");
  STDMETHOD(InPlaceDeactivate)() = 0;
  STDMETHOD(UIDeactivate)() = 0;
  // The visible part is the intersection of the two rectangles: a position spanning 0 to 100 with
  // a clip ending at 60 shows 60 units, yet the object is still laid out for 100.
  STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;
  STDMETHOD(ReactivateAndUndo)() = 0;
};

// The control reports its state changes here in nested order: CanInPlaceActivate,
// OnInPlaceActivate, OnUIActivate, and on the way back OnUIDeactivate before OnInPlaceDeactivate.
struct IOleInPlaceSite : IOleWindow {
  LUMIQ_IID("00000119-0000-0000-C000-000000000046");
  STDMETHOD(CanInPlaceActivate)() = 0;
  STDMETHOD(OnInPlaceActivate)() = 0;
  STDMETHOD(OnUIActivate)() = 0;
  // Both interfaces come back with a reference that the caller releases. The document window is
  // null when it is the same as the frame window.
  STDMETHOD(GetWindowContext)
  (IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, RECT* lprcPosRect, RECT* lprcClipRect,
   OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
  STDMETHOD(Scroll)(SIZE scrollExtant) = 0;
  STDMETHOD(OnUIDeactivate)(BOOL fUndoable) = 0;
  STDMETHOD(OnInPlaceDeactivate)() = 0;
  STDMETHOD(DiscardUndoState)() = 0;
  STDMETHOD(DeactivateAndUndo)() = 0;
  // A request to move or resize. The container decides and replies through
  // IOleInPlaceObject::SetObjectRects with the rectangle actually granted.
  STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) = 0;
};

struct IOleClientSite : IUnknown {
  LUMIQ_IID("00000118-0000-0000-C000-000000000046");
  STDMETHOD(SaveObject)() = 0;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  STDMETHOD(GetContainer)(IOleContainer** ppContainer) = 0;
  STDMETHOD(ShowObject)() = 0;
  STDMETHOD(OnShowWindow)(BOOL fShow) = 0;
  STDMETHOD(RequestNewObjectLayout)() = 0;
};

// Notifications return void, so the sender cannot learn of a failure; hence STDMETHOD_ with an
// explicit type instead of STDMETHOD.
struct IAdviseSink : IUnknown {
  LUMIQ_IID("0000010F-0000-0000-C000-000000000046");
  STDMETHOD_(void, OnDataChange)(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) = 0;
  STDMETHOD_(void, OnViewChange)(DWORD dwAspect, LONG lindex) = 0;
  STDMETHOD_(void, OnRename)(IMoniker* pmk) = 0;
  STDMETHOD_(void, OnSave)() = 0;
  STDMETHOD_(void, OnClose)() = 0;
};

struct IAdviseSinkEx : IAdviseSink {
  LUMIQ_IID("3AF24290-0C96-11CE-A0CF-00AA00600AB8");
  STDMETHOD_(void, OnViewStatusChange)(DWORD dwViewStatus) = 0;
};

struct IOleObject : IUnknown {
  LUMIQ_IID("00000112-0000-0000-C000-000000000046");
  // Object and site usually hold references to each other, so the container passes null on
  // shutdown to break the cycle.
  STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) = 0;
  STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) = 0;
  STDMETHOD(SetHostNames)(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
  STDMETHOD(Close)(DWORD dwSaveOption) = 0;
  STDMETHOD(SetMoniker)(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  STDMETHOD(InitFromData)(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
  STDMETHOD(GetClipboardData)(DWORD dwReserved, IDataObject** ppDataObject) = 0;
  STDMETHOD(DoVerb)
  (LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent, LPCRECT lprcPosRect) = 0;
  STDMETHOD(EnumVerbs)(IEnumOLEVERB** ppEnumOleVerb) = 0;
  STDMETHOD(Update)() = 0;
  STDMETHOD(IsUpToDate)() = 0;
  STDMETHOD(GetUserClassID)(CLSID* pClsid) = 0;
  STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
  // Extents are in HIMETRIC, 2540 to the inch: 96 pixels at 96 dpi are 2540 units.
  STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  // The number stored in pdwConnection is the key to Unadvise, and the caller has to keep it for
  // as long as the connection lasts.
  STDMETHOD(Advise)(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  STDMETHOD(Unadvise)(DWORD dwConnection) = 0;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) = 0;
  STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD* pdwStatus) = 0;
  STDMETHOD(SetColorScheme)(LOGPALETTE* pLogpal) = 0;
};

struct IOleControl : IUnknown {
  LUMIQ_IID("B196B288-BAB4-101A-B69C-00AA00341D07");
  STDMETHOD(GetControlInfo)(CONTROLINFO* pCI) = 0;
  STDMETHOD(OnMnemonic)(MSG* pMsg) = 0;
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) = 0;
  // Calls nest: each TRUE needs a matching FALSE before events flow again.
  STDMETHOD(FreezeEvents)(BOOL bFreeze) = 0;
};

struct IOleControlSite : IUnknown {
  LUMIQ_IID("B196B289-BAB4-101A-B69C-00AA00341D07");
  STDMETHOD(OnControlInfoChanged)() = 0;
  STDMETHOD(LockInPlaceActive)(BOOL fLock) = 0;
  STDMETHOD(GetExtendedControl)(IDispatch** ppDisp) = 0;
  // Converts in either direction, as dwFlags selects, so both pointers are non-const and the one
  // that is input in one call is output in another.
  STDMETHOD(TransformCoords)(POINTL* pPtlHimetric, POINTF* pPtfContainer, DWORD dwFlags) = 0;
  STDMETHOD(TranslateAccelerator)(MSG* pMsg, DWORD grfModifiers) = 0;
  STDMETHOD(OnFocus)(BOOL fGotFocus) = 0;
  STDMETHOD(ShowPropertyFrame)() = 0;
};

struct IViewObject : IUnknown {
  LUMIQ_IID("0000010D-0000-0000-C000-000000000046");
  // pfnContinue may be null; otherwise a long drawing calls it with dwContinue and stops when it
  // returns FALSE. lprcWBounds matters just when hdcDraw is a metafile.
  STDMETHOD(Draw)
  (DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev, HDC hdcDraw,
   LPCRECTL lprcBounds, LPCRECTL lprcWBounds, BOOL(STDMETHODCALLTYPE* pfnContinue)(ULONG_PTR),
   ULONG_PTR dwContinue) = 0;
  STDMETHOD(GetColorSet)
  (DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hicTargetDev, LOGPALETTE** ppColorSet) = 0;
  STDMETHOD(Freeze)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) = 0;
  STDMETHOD(Unfreeze)(DWORD dwFreeze) = 0;
  // Holds a single sink and hands out no connection number, unlike IOleObject::Advise: a new sink
  // replaces the old one and null ends the notifications.
  STDMETHOD(SetAdvise)(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) = 0;
  STDMETHOD(GetAdvise)(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) = 0;
};

struct IViewObject2 : IViewObject {
  LUMIQ_IID("00000127-0000-0000-C000-000000000046");
  // Takes lindex and ptd in addition to the parameters of IOleObject::GetExtent, so a class with
  // both interfaces has two separate overloads to override.
  STDMETHOD(GetExtent)(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) = 0;
};

// Inherited non-virtually by both persistence interfaces. A class that implements both contains
// two IPersist bases; one GetClassID overrides both, but a cast to IPersist has to name the path
// it takes.
struct IPersist : IUnknown {
  LUMIQ_IID("0000010C-0000-0000-C000-000000000046");
  STDMETHOD(GetClassID)(CLSID* pClassID) = 0;
};

// A new object gets exactly one of Load or InitNew before use. IsDirty answers S_OK for changed
// and S_FALSE for unchanged, so testing for success cannot tell them apart.
struct IPersistStreamInit : IPersist {
  LUMIQ_IID("7FD52380-4E07-101B-AE2D-08002B2EC713");
  STDMETHOD(IsDirty)() = 0;
  STDMETHOD(Load)(IStream* pStm) = 0;
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pCbSize) = 0;
  STDMETHOD(InitNew)() = 0;
};

struct IErrorLog : IUnknown {
  LUMIQ_IID("3127CA40-446E-11CE-8135-00AA004BB851");
  STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};

struct IPropertyBag : IUnknown {
  LUMIQ_IID("55272A00-42CB-11CE-8135-00AA004BB851");
  // pVar is input as well as output: its type on entry tells the bag what to convert to, so it
  // must be initialized before the call.
  STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};

struct IPersistPropertyBag : IPersist {
  LUMIQ_IID("37D84F60-42CB-11CE-8135-00AA004BB851");
  STDMETHOD(InitNew)() = 0;
  STDMETHOD(Load)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
  // With fSaveAllProperties FALSE the control may leave out properties that still have their
  // default values.
  STDMETHOD(Save)(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;
};

// OnRequestEdit comes before a change and can refuse it with S_FALSE; OnChanged follows once the
// new value is in place.
struct IPropertyNotifySink : IUnknown {
  LUMIQ_IID("9BFBBC02-EFF1-101A-84ED-00AA00341D07");
  STDMETHOD(OnChanged)(DISPID dispID) = 0;
  STDMETHOD(OnRequestEdit)(DISPID dispID) = 0;
};

// The pointers are lent for the QuickActivate call, so a control that keeps one takes its own
// reference. cbSize is set by the container.
struct QACONTAINER {
  ULONG cbSize;
  IOleClientSite* pClientSite;
  IAdviseSinkEx* pAdviseSink;
  IPropertyNotifySink* pPropertyNotifySink;
  IUnknown* pUnkEventSink;
  DWORD dwAmbientFlags;
  OLE_COLOR colorFore;
  OLE_COLOR colorBack;
  IFont* pFont;
  IOleUndoManager* pUndoMgr;
  DWORD dwAppearance;
  LONG lcid;
  HPALETTE hpal;
  IBindHost* pBindHost;
  IOleControlSite* pOleControlSite;
  IServiceProvider* pServiceProvider;
};

// The control connects the container's sinks itself and returns the cookies here; the container
// needs them to disconnect later.
struct QACONTROL {
  ULONG cbSize;
  DWORD dwMiscStatus;
  DWORD dwViewStatus;
  DWORD dwEventCookie;
  DWORD dwPropNotifyCookie;
  DWORD dwPointerActivationPolicy;
};

// Replaces the separate calls for site, sinks, ambient values and status bits with one exchange.
// Loading or initializing the control's state remains a step of its own.
struct IQuickActivate : IUnknown {
  LUMIQ_IID("CF51ED10-62FE-11CF-BF86-00A0C9034836");
  STDMETHOD(QuickActivate)(QACONTAINER* pQaContainer, QACONTROL* pQaControl) = 0;
  STDMETHOD(SetContentExtent)(LPSIZEL pSizel) = 0;
  STDMETHOD(GetContentExtent)(LPSIZEL pSizel) = 0;
};

struct IProvideClassInfo : IUnknown {
  LUMIQ_IID("B196B283-BAB4-101A-B69C-00AA00341D07");
  STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) = 0;
};

// GetGUID gives the id of the default event interface directly, so a container can connect to
// events without walking the type information.
struct IProvideClassInfo2 : IProvideClassInfo {
  LUMIQ_IID("A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
  STDMETHOD(GetGUID)(DWORD dwGuidKind, GUID* pGUID) = 0;
};

// The system's IID_ names, taken from each interface's kIid so that an id is written once. inline
// makes the header's constants one object across translation units.
inline constexpr IID IID_IOleWindow = IOleWindow::kIid;
inline constexpr IID IID_IOleInPlaceUIWindow = IOleInPlaceUIWindow::kIid;
inline constexpr IID IID_IOleInPlaceFrame = IOleInPlaceFrame::kIid;
inline constexpr IID IID_IOleInPlaceActiveObject = IOleInPlaceActiveObject::kIid;
inline constexpr IID IID_IOleInPlaceObject = IOleInPlaceObject::kIid;
inline constexpr IID IID_IOleInPlaceSite = IOleInPlaceSite::kIid;
inline constexpr IID IID_IOleClientSite = IOleClientSite::kIid;
inline constexpr IID IID_IAdviseSink = IAdviseSink::kIid;
inline constexpr IID IID_IAdviseSinkEx = IAdviseSinkEx::kIid;
inline constexpr IID IID_IOleObject = IOleObject::kIid;
inline constexpr IID IID_IOleControl = IOleControl::kIid;
inline constexpr IID IID_IOleControlSite = IOleControlSite::kIid;
inline constexpr IID IID_IViewObject = IViewObject::kIid;
inline constexpr IID IID_IViewObject2 = IViewObject2::kIid;
inline constexpr IID IID_IPersist = IPersist::kIid;
inline constexpr IID IID_IPersistStreamInit = IPersistStreamInit::kIid;
inline constexpr IID IID_IErrorLog = IErrorLog::kIid;
inline constexpr IID IID_IPropertyBag = IPropertyBag::kIid;
inline constexpr IID IID_IPersistPropertyBag = IPersistPropertyBag::kIid;
inline constexpr IID IID_IPropertyNotifySink = IPropertyNotifySink::kIid;
inline constexpr IID IID_IQuickActivate = IQuickActivate::kIid;
inline constexpr IID IID_IProvideClassInfo = IProvideClassInfo::kIid;
inline constexpr IID IID_IProvideClassInfo2 = IProvideClassInfo2::kIid;
