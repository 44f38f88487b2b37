// Engine declarations: web resource requests and responses, the read-only view of a received
// response, and the header collections with their iterator.
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/handlers.h"

// ---- headers ----------------------------------------------------------------------------------

// Walks the headers in the engine's order; a header present twice is visited twice.
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  LUMIQ_IID("D48D5B35-5661-43D8-9ABE-25A2143CB7B6");
  STDMETHOD(GetCurrentHeader)(LPWSTR* name, LPWSTR* value) = 0;
  STDMETHOD(get_HasCurrentHeader)(BOOL* hasCurrent) = 0;
  STDMETHOD(MoveNext)(BOOL* hasNext) = 0;
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
  LUMIQ_IID("541CA673-B636-4DE6-9615-9137A7B2BDA7");
  STDMETHOD(GetHeader)(LPCWSTR name, LPWSTR* value) = 0;
  STDMETHOD(GetHeaders)(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  STDMETHOD(Contains)(LPCWSTR name, BOOL* contains) = 0;
  STDMETHOD(SetHeader)(LPCWSTR name, LPCWSTR value) = 0;
  STDMETHOD(RemoveHeader)(LPCWSTR name) = 0;
  STDMETHOD(GetIterator)(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

struct ICoreWebView2HttpResponseHeaders : IUnknown {
  LUMIQ_IID("1EE767FD-1078-454E-9A6B-BDCB0A1B2A47");
  STDMETHOD(AppendHeader)(LPCWSTR name, LPCWSTR value) = 0;
  STDMETHOD(Contains)(LPCWSTR name, BOOL* contains) = 0;
  STDMETHOD(GetHeader)(LPCWSTR name, LPWSTR* value) = 0;
  STDMETHOD(GetHeaders)(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  STDMETHOD(GetIterator)(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

// ---- requests and responses -------------------------------------------------------------------

struct ICoreWebView2WebResourceRequest : IUnknown {
  LUMIQ_IID("2513D6E8-43B3-41AD-A36A-FEAAB937F16D");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(put_Uri)(LPCWSTR uri) = 0;
  STDMETHOD(get_Method)(LPWSTR* method) = 0;
  STDMETHOD(put_Method)(LPCWSTR method) = 0;
  STDMETHOD(get_Content)(IStream** content) = 0;
  STDMETHOD(put_Content)(IStream* content) = 0;
  STDMETHOD(get_Headers)(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

struct ICoreWebView2WebResourceResponse : IUnknown {
  LUMIQ_IID("CD165370-6B27-4FF6-A8BA-E7F27289E615");
  STDMETHOD(get_Content)(IStream** content) = 0;
  STDMETHOD(put_Content)(IStream* content) = 0;
  STDMETHOD(get_Headers)(ICoreWebView2HttpResponseHeaders** headers) = 0;
  STDMETHOD(get_StatusCode)(int* statusCode) = 0;
  STDMETHOD(put_StatusCode)(int statusCode) = 0;
  STDMETHOD(get_ReasonPhrase)(LPWSTR* reasonPhrase) = 0;
  STDMETHOD(put_ReasonPhrase)(LPCWSTR reasonPhrase) = 0;
};

struct ICoreWebView2WebResourceResponseView : IUnknown {
  LUMIQ_IID("4E059852-315D-441A-A72A-14DB55DF00CB");
  STDMETHOD(get_Headers)(ICoreWebView2HttpResponseHeaders** headers) = 0;
  STDMETHOD(get_StatusCode)(int* statusCode) = 0;
  STDMETHOD(get_ReasonPhrase)(LPWSTR* reasonPhrase) = 0;
  STDMETHOD(GetContent)(ICoreWebView2WebResourceResponseViewGetContentCompletedHandler* handler) = 0;
};
