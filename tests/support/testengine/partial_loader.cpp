// A loader library that exports only two of the loader's four entry points, for the component's
// refusal of an incomplete loader. Neither is meant to be reached: the component checks all four
// before it calls one.
#include "engine/WebView2.h"

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(LPCWSTR, LPCWSTR, ICoreWebView2EnvironmentOptions*,
                                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
  return E_NOTIMPL;
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
  return E_NOTIMPL;
}
