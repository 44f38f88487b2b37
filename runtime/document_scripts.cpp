// Scripts the host places in every new document of the page, before the document's own scripts
// run, and the host objects a page could reach from script.
#include "platform/queue.h"
#include "runtime/webview.h"

namespace lumiq::runtime {

// The browser runs the script in each document created from now on (the current one is left as
// it is) and names it; that name is the identifier the handler receives.
STDMETHODIMP WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (!javaScript) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  ComPtr<WebView> self(this);
  ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
  Send("Page.addScriptToEvaluateOnNewDocument", {{"source", Utf8(javaScript)}},
       [self, done](HRESULT hr, const Json& result) {
         std::string id = SUCCEEDED(hr) ? JsonString(result, "identifier") : std::string();
         if (SUCCEEDED(hr) && id.empty()) hr = E_FAIL;
         if (SUCCEEDED(hr)) self->documentScripts_.insert(id);
         if (done) done->Invoke(hr, SUCCEEDED(hr) ? Utf8ToUtf16(id).c_str() : u"");
       });
  return S_OK;
}

// An identifier this web view never handed out (or one already removed) changes nothing.
STDMETHODIMP WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  if (!id) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  auto it = documentScripts_.find(Utf8(id));
  if (it == documentScripts_.end()) return S_OK;
  Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", *it}});
  documentScripts_.erase(it);
  return S_OK;
}

// A host object reached from page script needs a proxy in the page that forwards every property
// access and call to the object on this thread; the runtime has none, so it refuses plainly
// rather than accept an object that no page could ever reach.
STDMETHODIMP WebView::AddHostObjectToScript(LPCWSTR name, VARIANT* object) {
  if (!name || !*name || !object) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  return E_NOTIMPL;
}

STDMETHODIMP WebView::RemoveHostObjectFromScript(LPCWSTR name) {
  if (!name || !*name) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  return E_NOTIMPL;
}

}  // namespace lumiq::runtime
