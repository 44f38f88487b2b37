// Engine declarations: web resource requests and responses, the read-only view of a received
// response, and the header collections with their iterator.
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/handlers.h"

// ---- headers ----------------------------------------------------------------------------------

// Walks the headers in the engine's order; a header present twice is visited twice.
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  // A new iterator already stands on the first header, if there is one. Loop by testing
  // get_HasCurrentHeader, reading, then calling MoveNext; calling MoveNext first would skip a
  // header.
  LUMIQ_IID("0702FC30-F43B-47BB-AB52-A42CB552AD9F");
  // Both strings are allocated for the caller, so each pass of a loop has two to free with
  // CoTaskMemFree.
  STDMETHOD(GetCurrentHeader)(LPWSTR* name, LPWSTR* value) = 0;
  STDMETHOD(get_HasCurrentHeader)(BOOL* hasCurrent) = 0;
  STDMETHOD(MoveNext)(BOOL* hasNext) = 0;
};

// Request and response headers share no base beyond IUnknown, and their slots differ: slot 3 is
// GetHeader here but AppendHeader there. One must never be cast to the other.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  LUMIQ_IID("E86CAC0E-5523-465C-B536-8FB9FC8C8C60");
  STDMETHOD(GetHeader)(LPCWSTR name, LPWSTR* value) = 0;
  // Use this for a name that may occur more than once; the iterator walks just the matching
  // headers.
  STDMETHOD(GetHeaders)(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  STDMETHOD(Contains)(LPCWSTR name, BOOL* contains) = 0;
  // Replaces the value under an existing name, whereas AppendHeader on a response adds a further
  // entry, as several Set-Cookie headers need.
  STDMETHOD(SetHeader)(LPCWSTR name, LPCWSTR value) = 0;
  STDMETHOD(RemoveHeader)(LPCWSTR name) = 0;
  STDMETHOD(GetIterator)(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

struct ICoreWebView2HttpResponseHeaders : IUnknown {
  LUMIQ_IID("03C5FF5A-9B45-4A88-881C-89A9F328619C");
  STDMETHOD(AppendHeader)(LPCWSTR name, LPCWSTR value) = 0;
  STDMETHOD(Contains)(LPCWSTR name, BOOL* contains) = 0;
  STDMETHOD(GetHeader)(LPCWSTR name, LPWSTR* value) = 0;
  STDMETHOD(GetHeaders)(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  STDMETHOD(GetIterator)(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

// ---- requests and responses -------------------------------------------------------------------

struct ICoreWebView2WebResourceRequest : IUnknown {
  LUMIQ_IID("97055CD4-512C-4264-8B5F-E3F446CEA6A5");
  STDMETHOD(get_Uri)(LPWSTR* uri) = 0;
  STDMETHOD(put_Uri)(LPCWSTR uri) = 0;
  STDMETHOD(get_Method)(LPWSTR* method) = 0;
  STDMETHOD(put_Method)(LPCWSTR method) = 0;
  STDMETHOD(get_Content)(IStream** content) = 0;
  STDMETHOD(put_Content)(IStream* content) = 0;
  // The collection comes back with a reference that the caller must release. Edits go through it,
  // as there is no put_Headers.
  STDMETHOD(get_Headers)(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

struct ICoreWebView2WebResourceResponse : IUnknown {
  LUMIQ_IID("AAFCC94F-FA27-48FD-97DF-830EF75AAEC9");
  STDMETHOD(get_Content)(IStream** content) = 0;
  // The stream must hold the whole body by the time the response is handed to the engine as
  // complete.
  STDMETHOD(put_Content)(IStream* content) = 0;
  STDMETHOD(get_Headers)(ICoreWebView2HttpResponseHeaders** headers) = 0;
  STDMETHOD(get_StatusCode)(int* statusCode) = 0;
  STDMETHOD(put_StatusCode)(int statusCode) = 0;
  STDMETHOD(get_ReasonPhrase)(LPWSTR* reasonPhrase) = 0;
  STDMETHOD(put_ReasonPhrase)(LPCWSTR reasonPhrase) = 0;
};

struct ICoreWebView2WebResourceResponseView : IUnknown {
  LUMIQ_IID("79701053-7759-4162-8F7D-F1B3F084928D");
  STDMETHOD(get_Headers)(ICoreWebView2HttpResponseHeaders** headers) = 0;
  STDMETHOD(get_StatusCode)(int* statusCode) = 0;
  STDMETHOD(get_ReasonPhrase)(LPWSTR* reasonPhrase) = 0;
  // The body is not available at once, unlike the status and headers: it arrives in the handler as
  // a stream, or as a failure code.
  STDMETHOD(GetContent)(ICoreWebView2WebResourceResponseViewGetContentCompletedHandler* handler) = 0;
};
