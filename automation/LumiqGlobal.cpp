/*
 * Holds the shared creation defaults as plain fields and publishes the newest holder in a
 * process-wide slot. Creation runs from the class factory through Create to Initialize, which sets
 * up the events connection point, resets the fields and then takes over the slot. The accessors
 * move values through small overloads chosen by field type, and PublishedLumiqGlobal hands the
 * slot's object to internal callers. The slot's reference keeps the object alive after the host
 * lets go, until a newer object or ClearLumiqGlobalSlot displaces it.
 */
#include "automation/LumiqGlobal.h"

#include "automation/ClassRegistry.h"

namespace lumiq {

namespace {

// The process-wide slot: the newest global defaults object, kept alive by the slot's reference.
// Constant-initialized, so that it is usable from any static initializer; emptied when the library
// unloads.
ComPtr<ILumiqGlobal> g_slot;

ComPtr<ILumiqGlobal>& Slot() { return g_slot; }

HRESULT CopyOut(const std::u16string& field, BSTR* out) {
  if (!out) return E_POINTER;
  *out = Bstr(field).Detach();
  return S_OK;
}

// The length comes from the BSTR and not from a terminator, so embedded nulls survive. A null BSTR
// is a valid empty string in automation: SysStringLen gives 0 for it, and the field becomes empty.
HRESULT StoreIn(std::u16string& field, BSTR value) {
  field.assign(value ? AsU16(value) : u"", SysStringLen(value));
  return S_OK;
}

HRESULT CopyOut(bool field, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = field ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Any nonzero value counts as true, so a host that passes 1 reads back VARIANT_TRUE, which is -1.
HRESULT StoreIn(bool& field, VARIANT_BOOL value) {
  field = value != 0;
  return S_OK;
}

HRESULT CreateInstance(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<TLumiqGlobal> object = TLumiqGlobal::Create();
  return object->QueryInterface(iid, ppv);
}

[[maybe_unused]] const bool kRegistered = RegisterAutomationClass(CLSID_LumiqGlobal, "LumiqGlobal", &CreateInstance);

}  // namespace

ComPtr<TLumiqGlobal> TLumiqGlobal::Create() {
  ComPtr<TLumiqGlobal> object = Make();
  object->Initialize();
  return object;
}

TLumiqGlobal::TLumiqGlobal() = default;

TLumiqGlobal::~TLumiqGlobal() {
  // The slot holds a reference, so an object that is still published cannot get here; an older,
  // replaced object going away leaves the newer one published.
  if (Slot().Get() == DefaultInterface()) Slot().Detach();
}

// Publishing comes last, so that the slot receives an object whose connection point and defaults
// are already set. The assignment drops the slot's reference to the former object: after A and
// then B are created, B is published, and A lives on only while someone else holds it.
void TLumiqGlobal::Initialize() {
  FConnectionPoint = FConnectionPoints.CreatePoint(this, DIID_ILumiqGlobalEvents,
                                                   [this](IDispatch* sink) { EventSinkChanged(sink); });
  FAdditionalBrowserArguments.clear();
  FAllowSingleSignOnUsingOSPrimaryAccount = false;
  FCreateWebViewOnCreate = false;
  FEventsUseHexadecimal = false;
  FLanguage.clear();
  FTargetCompatibleBrowserVersion.clear();
  FUserDataFolder.clear();
  FWebView2LoaderPath.clear();
  Slot() = DefaultInterface();
}

STDMETHODIMP TLumiqGlobal::get_CreateWebViewOnCreate(VARIANT_BOOL* Value) { return CopyOut(FCreateWebViewOnCreate, Value); }
STDMETHODIMP TLumiqGlobal::put_CreateWebViewOnCreate(VARIANT_BOOL Value) { return StoreIn(FCreateWebViewOnCreate, Value); }
STDMETHODIMP TLumiqGlobal::get_UserDataFolder(BSTR* Value) { return CopyOut(FUserDataFolder, Value); }
STDMETHODIMP TLumiqGlobal::put_UserDataFolder(BSTR Value) { return StoreIn(FUserDataFolder, Value); }
STDMETHODIMP TLumiqGlobal::get_WebView2LoaderPath(BSTR* Value) { return CopyOut(FWebView2LoaderPath, Value); }
STDMETHODIMP TLumiqGlobal::put_WebView2LoaderPath(BSTR Value) { return StoreIn(FWebView2LoaderPath, Value); }
STDMETHODIMP TLumiqGlobal::get_AdditionalBrowserArguments(BSTR* Value) { return CopyOut(FAdditionalBrowserArguments, Value); }
STDMETHODIMP TLumiqGlobal::put_AdditionalBrowserArguments(BSTR Value) { return StoreIn(FAdditionalBrowserArguments, Value); }
STDMETHODIMP TLumiqGlobal::get_Language(BSTR* Value) { return CopyOut(FLanguage, Value); }
STDMETHODIMP TLumiqGlobal::put_Language(BSTR Value) { return StoreIn(FLanguage, Value); }
STDMETHODIMP TLumiqGlobal::get_TargetCompatibleBrowserVersion(BSTR* Value) {
  return CopyOut(FTargetCompatibleBrowserVersion, Value);
}
STDMETHODIMP TLumiqGlobal::put_TargetCompatibleBrowserVersion(BSTR Value) {
  return StoreIn(FTargetCompatibleBrowserVersion, Value);
}
STDMETHODIMP TLumiqGlobal::get_AllowSingleSignOnUsingOSPrimaryAccount(VARIANT_BOOL* Value) {
  return CopyOut(FAllowSingleSignOnUsingOSPrimaryAccount, Value);
}
STDMETHODIMP TLumiqGlobal::put_AllowSingleSignOnUsingOSPrimaryAccount(VARIANT_BOOL Value) {
  return StoreIn(FAllowSingleSignOnUsingOSPrimaryAccount, Value);
}
STDMETHODIMP TLumiqGlobal::get_EventsUseHexadecimal(VARIANT_BOOL* Value) { return CopyOut(FEventsUseHexadecimal, Value); }
STDMETHODIMP TLumiqGlobal::put_EventsUseHexadecimal(VARIANT_BOOL Value) { return StoreIn(FEventsUseHexadecimal, Value); }

void TLumiqGlobal::EventSinkChanged(IDispatch* sink) { FEvents = sink; }

STDMETHODIMP TLumiqGlobal::EnumConnectionPoints(IEnumConnectionPoints** points) {
  return FConnectionPoints.EnumConnectionPoints(points);
}

STDMETHODIMP TLumiqGlobal::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  return FConnectionPoints.FindConnectionPoint(riid, point);
}

// The downcast holds because Initialize is the only code that puts a non-null pointer in the slot,
// and it stores a TLumiqGlobal. Another ILumiqGlobal implementation in the slot would break it.
TLumiqGlobal* PublishedLumiqGlobal() {
  ILumiqGlobal* published = Slot().Get();
  return static_cast<TLumiqGlobal*>(published);
}

// A host that still holds the object keeps it alive, but it is not published again, since only
// Initialize fills the slot.
void ClearLumiqGlobalSlot() { Slot() = nullptr; }

}  // namespace lumiq
