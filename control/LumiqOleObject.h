// The control as an embedded object: what containers (form designers, dialogs, document hosts)
// rely on to site it, activate it in place in their window, resize, draw and persist it, and route
// the keyboard through it. The part lives inside the control and answers for the control's own
// identity: its IUnknown is the control's.
//
// LumiqOleObject.cpp: siting, ambient properties, verbs, in-place activation, drawing, quick
// activation. LumiqPersist.cpp: the design-time properties in streams and property bags.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ole.h"
#include "platform/oleembed.h"
#include "platform/unknown.h"

namespace lumiq {

class TLumiq;

// The misc-status bits the control answers for every aspect.
inline constexpr DWORD kLumiqMiscStatus = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST |
                                          OLEMISC_RECOMPOSEONRESIZE | OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE;

// One design-time property as it is persisted: its automation name and the type it is stored as.
struct TPersistedProperty {
  const char16_t* Name;
  VARTYPE Type;
};

class TLumiqOleObject final : public IOleObject,
                              public IOleInPlaceObject,
                              public IOleInPlaceActiveObject,
                              public IOleControl,
                              public IViewObject2,
                              public IPersistStreamInit,
                              public IPersistPropertyBag,
                              public IQuickActivate,
                              public IProvideClassInfo2 {
 public:
  TLumiqOleObject(TLumiq& control, IUnknown* outer);
  // Releases what the container gave without calling it back: the control is going away.
  ~TLumiqOleObject();
  TLumiqOleObject(const TLumiqOleObject&) = delete;
  TLumiqOleObject& operator=(const TLumiqOleObject&) = delete;

  // The control's QueryInterface asks here for the embedding interfaces (no AddRef).
  bool Query(REFIID riid, void** ppv);

  // Whether the control's first siting should wait with the engine: a container has sited it but
  // it is not yet active in place in user mode. The part finishes the siting itself when it is.
  bool DefersEngineStart();
  bool UserMode() const { return FUserMode; }

  // The design-time properties, in the order they are saved.
  static const std::vector<TPersistedProperty>& PersistedProperties();

  // IUnknown (the control's)
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return FOuter->QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return FOuter->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return FOuter->Release(); }

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* pClientSite) override;
  STDMETHODIMP GetClientSite(IOleClientSite** ppClientSite) override;
  STDMETHODIMP SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) override;
  STDMETHODIMP Close(DWORD dwSaveOption) override;
  STDMETHODIMP SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) override;
  STDMETHODIMP GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
  STDMETHODIMP InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) override;
  STDMETHODIMP GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) override;
  STDMETHODIMP DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                      LPCRECT lprcPosRect) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID* pClsid) override;
  STDMETHODIMP GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) override;
  STDMETHODIMP SetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
  STDMETHODIMP GetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
  STDMETHODIMP Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
  STDMETHODIMP Unadvise(DWORD dwConnection) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** ppenumAdvise) override;
  STDMETHODIMP GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE* pLogpal) override;

  // IOleWindow (of both in-place interfaces)
  STDMETHODIMP GetWindow(HWND* phwnd) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;
  // IOleInPlaceObject
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;
  STDMETHODIMP ReactivateAndUndo() override;
  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG lpmsg) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL fActivate) override;
  STDMETHODIMP OnDocWindowActivate(BOOL fActivate) override;
  STDMETHODIMP ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) override;
  STDMETHODIMP EnableModeless(BOOL fEnable) override;

  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO* pCI) override;
  STDMETHODIMP OnMnemonic(MSG* pMsg) override;
  STDMETHODIMP OnAmbientPropertyChange(DISPID dispID) override;
  STDMETHODIMP FreezeEvents(BOOL bFreeze) override;

  // IViewObject2
  STDMETHODIMP Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev, HDC hdcDraw,
                    LPCRECTL lprcBounds, LPCRECTL lprcWBounds, BOOL(STDMETHODCALLTYPE* pfnContinue)(ULONG_PTR),
                    ULONG_PTR dwContinue) override;
  STDMETHODIMP GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                           LOGPALETTE** ppColorSet) override;
  STDMETHODIMP Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) override;
  STDMETHODIMP Unfreeze(DWORD dwFreeze) override;
  STDMETHODIMP SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) override;
  STDMETHODIMP GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) override;
  STDMETHODIMP GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) override;

  // IPersist, IPersistStreamInit, IPersistPropertyBag (LumiqPersist.cpp)
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(IStream* pStm) override;
  STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pCbSize) override;
  STDMETHODIMP InitNew() override;
  STDMETHODIMP Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
  STDMETHODIMP Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;

  // IQuickActivate
  STDMETHODIMP QuickActivate(QACONTAINER* pQaContainer, QACONTROL* pQaControl) override;
  STDMETHODIMP SetContentExtent(LPSIZEL pSizel) override;
  STDMETHODIMP GetContentExtent(LPSIZEL pSizel) override;

  // IProvideClassInfo2
  STDMETHODIMP GetClassInfo(ITypeInfo** ppTI) override;
  STDMETHODIMP GetGUID(DWORD dwGuidKind, GUID* pGUID) override;

 private:
  enum class TOleState { Loaded, InPlaceActive, UIActive };

  Variant AmbientProperty(DISPID id);
  void ReadAmbientProperties(DISPID changed);
  HRESULT InPlaceActivate(bool uiActivate, IOleClientSite* activeSite, HWND parent, LPCRECT posRect);
  HRESULT UIActivate();
  void HideWindow();
  void FinishDeferredStart();
  void NotifyViewChange();

  // LumiqPersist.cpp
  std::vector<Variant> CurrentValues(HRESULT& hr);
  HRESULT ApplyValues(const std::vector<std::pair<size_t, Variant>>& values);
  HRESULT BeginInitialization(bool isNew);
  void Snapshot();

  TLumiq& FControl;
  IUnknown* FOuter;
  ComPtr<IOleClientSite> FClientSite;
  ComPtr<IOleInPlaceSite> FInPlaceSite;
  ComPtr<IOleInPlaceFrame> FFrame;
  ComPtr<IOleInPlaceUIWindow> FUIWindow;
  ComPtr<IAdviseSink> FViewSink;
  DWORD FViewAspects = 0;
  DWORD FViewAdvf = 0;
  std::vector<std::pair<DWORD, ComPtr<IAdviseSink>>> FAdviseSinks;
  DWORD FNextAdviseCookie = 1;
  TOleState FState = TOleState::Loaded;
  SIZEL FExtent;  // HIMETRIC
  // Ambient properties; the defaults stand when the container does not answer.
  bool FUserMode = true;
  LCID FLocaleID = 0;
  std::u16string FDisplayName;
  OLE_COLOR FAmbientBackColor = 0;
  bool FHasAmbientBackColor = false;
  // The siting the control deferred until it is active in place in user mode.
  bool FStartDeferred = false;
  bool FInitialized = false;
  std::vector<Variant> FSavedValues;
};

}  // namespace lumiq
