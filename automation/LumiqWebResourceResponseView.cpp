/*
 * Answers each property read with one call on the engine view in FArgsInterface, which stays null
 * until CopyArgs stores it after Create, so reads made earlier still succeed with the neutral
 * result: 0, a null string or a null headers object.
 */
#include "automation/LumiqWebResourceResponseView.h"

#include "automation/ClassRegistry.h"
#include "automation/LumiqHttpResponseHeaders.h"

namespace lumiq {

namespace {

using View = ICoreWebView2WebResourceResponseView;

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqWebResourceResponseView, "LumiqWebResourceResponseView", &CreateForFactory<TLumiqWebResourceResponseView>);

}  // namespace

ComPtr<TLumiqWebResourceResponseView> TLumiqWebResourceResponseView::Create() {
  ComPtr<TLumiqWebResourceResponseView> object = Make();
  // Makes the connection point a host sink attaches to. Without this step FConnectionPoint stays
  // null and RaiseOnDestroy has nothing to fire on.
  object->Initialize();
  return object;
}

TLumiqWebResourceResponseView::TLumiqWebResourceResponseView()
    : EngineWrapperWithEvents(nullptr, DIID_ILumiqWebResourceResponseViewEvents, kResponseViewOnDestroyDispId) {}

void TLumiqWebResourceResponseView::CopyArgs(IUnknown* Browser, View* Args) {
  FArgsInterface = Args;
  FBrowser = Browser;
}

STDMETHODIMP TLumiqWebResourceResponseView::get_Headers(ILumiqHttpResponseHeaders** Value) {
  return GetWrapped<TLumiqHttpResponseHeaders>(Value, &View::get_Headers);
}
STDMETHODIMP TLumiqWebResourceResponseView::get_ReasonPhrase(BSTR* Value) {
  return GetProperty(Value, &View::get_ReasonPhrase);
}
STDMETHODIMP TLumiqWebResourceResponseView::get_StatusCode(LONG* Value) {
  return GetProperty(Value, &View::get_StatusCode);
}

}  // namespace lumiq
