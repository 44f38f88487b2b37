// The argument objects of the web view's events: plain values captured when the event is raised,
// plus the few answers (cancel, result text) that the runtime reads back afterwards.
#pragma once

#include <string>

#include "runtime/common.h"
#include "runtime/headers.h"

namespace lumiq::runtime {

// Carries event data from the runtime to the host's handlers and, for a few events, the host's
// answer back. The raiser builds an object with its values, passes it to the handlers, and may
// read the answer once they have returned; getters copy values out through the Out helpers and
// change nothing. Navigation events are tied together by the navigation id each was given, not by
// a shared object. Deferral is different: it holds a function instead of values and runs it at
// most once, when the host calls Complete.
class Deferral : public ComObject<Deferral, ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> done) : done_(std::move(done)) {}
  STDMETHODIMP Complete() override {
    // The stored function doubles as the "not yet completed" flag, so a second Complete fails
    // here, as does one on an object built with an empty function.
    if (!done_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The function is moved out and the member cleared before the call. If done leads back into
    // Complete, that inner call finds nothing to run, and the local copy stays valid even if done
    // drops the last reference to this object. The explicit null is needed because a moved-from
    // std::function is in an unspecified state.
    auto done = std::move(done_);
    done_ = nullptr;
    done();
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

// Besides the event's values this holds two things a raiser can read after the handlers: the
// cancel flag and the request headers. Headers are kept in one HttpHeaders object, which is what
// get_RequestHeaders gives out, so changes a handler makes to it are what Headers() then shows.
class NavigationStartingArgs : public ComObject<NavigationStartingArgs, ICoreWebView2NavigationStartingEventArgs2> {
 public:
  NavigationStartingArgs(std::string uri, bool userInitiated, bool redirected, HeaderList headers, UINT64 id)
      : uri_(std::move(uri)), userInitiated_(userInitiated), redirected_(redirected),
        headers_(HttpHeaders::Make(std::move(headers))), id_(id) {}
  bool Cancelled() const { return cancel_; }
  // Returns a reference into the headers object, valid only while something keeps that object
  // alive.
  const HeaderList& Headers() const { return headers_->List(); }

  STDMETHODIMP get_Uri(LPWSTR* uri) override { return OutString(uri_, uri); }
  STDMETHODIMP get_IsUserInitiated(BOOL* v) override { return OutValue<BOOL>(userInitiated_, v); }
  STDMETHODIMP get_IsRedirected(BOOL* v) override { return OutValue<BOOL>(redirected_, v); }
  STDMETHODIMP get_RequestHeaders(ICoreWebView2HttpRequestHeaders** h) override {
    return OutObject(ComPtr<ICoreWebView2HttpRequestHeaders>(headers_.Get()), h);
  }
  STDMETHODIMP get_Cancel(BOOL* v) override { return OutValue<BOOL>(cancel_, v); }
  // The last writer wins: if one handler sets TRUE and a later one sets FALSE, Cancelled() returns
  // false.
  STDMETHODIMP put_Cancel(BOOL v) override { cancel_ = v != 0; return S_OK; }
  STDMETHODIMP get_NavigationId(UINT64* v) override { return OutValue(id_, v); }
  STDMETHODIMP get_AdditionalAllowedFrameAncestors(LPWSTR* v) override { return OutString(ancestors_, v); }
  STDMETHODIMP put_AdditionalAllowedFrameAncestors(LPCWSTR v) override { ancestors_ = Utf8(v); return S_OK; }

 private:
  // Lets the object also answer for the older interface that the implemented one extends. It is
  // private, which is why the ComObject base is declared a friend.
  bool QueryOther(REFIID riid, void** ppv) { return QueryOlder<NavigationStartingArgs, ICoreWebView2NavigationStartingEventArgs>(this, riid, ppv); }
  friend class ComObject<NavigationStartingArgs, ICoreWebView2NavigationStartingEventArgs2>;

  std::string uri_;
  bool userInitiated_, redirected_;
  ComPtr<HttpHeaders> headers_;
  UINT64 id_;
  bool cancel_ = false;
  std::string ancestors_;
};

// Success and status are stored as given and not checked against each other.
// Frame::OnStoppedLoading passes the unknown status even for a successful load, so the status says
// something only when IsSuccess is false.
class NavigationCompletedArgs : public ComObject<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}
  STDMETHODIMP get_IsSuccess(BOOL* v) override { return OutValue<BOOL>(success_, v); }
  STDMETHODIMP get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override { return OutValue(status_, v); }
  STDMETHODIMP get_NavigationId(UINT64* v) override { return OutValue(id_, v); }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

class SourceChangedArgs : public ComObject<SourceChangedArgs, ICoreWebView2SourceChangedEventArgs> {
 public:
  explicit SourceChangedArgs(bool isNewDocument) : isNew_(isNewDocument) {}
  STDMETHODIMP get_IsNewDocument(BOOL* v) override { return OutValue<BOOL>(isNew_, v); }

 private:
  bool isNew_;
};

class ContentLoadingArgs : public ComObject<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool isErrorPage, UINT64 id) : isErrorPage_(isErrorPage), id_(id) {}
  STDMETHODIMP get_IsErrorPage(BOOL* v) override { return OutValue<BOOL>(isErrorPage_, v); }
  STDMETHODIMP get_NavigationId(UINT64* v) override { return OutValue(id_, v); }

 private:
  bool isErrorPage_;
  UINT64 id_;
};

class DOMContentLoadedArgs : public ComObject<DOMContentLoadedArgs, ICoreWebView2DOMContentLoadedEventArgs> {
 public:
  explicit DOMContentLoadedArgs(UINT64 id) : id_(id) {}
  STDMETHODIMP get_NavigationId(UINT64* v) override { return OutValue(id_, v); }

 private:
  UINT64 id_;
};

// Keeps the message as parsed JSON and derives both readings from it on request. The string
// message hi reads as "hi" with its quotes through get_WebMessageAsJson, and as plain hi through
// TryGetWebMessageAsString.
class WebMessageArgs : public ComObject<WebMessageArgs, ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::string source, Json message) : source_(std::move(source)), message_(std::move(message)) {}
  STDMETHODIMP get_Source(LPWSTR* v) override { return OutString(source_, v); }
  STDMETHODIMP get_WebMessageAsJson(LPWSTR* v) override { return OutString(Dump(message_), v); }
  STDMETHODIMP TryGetWebMessageAsString(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    // Only a JSON string has a string form: the number 42 fails here with a null output, though it
    // still reads as 42 through the JSON getter. The check must come before get_ref, which throws
    // when the type does not match.
    if (!message_.is_string()) return E_INVALIDARG;
    return OutString(message_.get_ref<const std::string&>(), v);
  }

 private:
  std::string source_;
  Json message_;
};

class ProcessFailedArgs : public ComObject<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs2> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exitCode,
                    std::string description)
      : kind_(kind), reason_(reason), exitCode_(exitCode), description_(std::move(description)) {}
  STDMETHODIMP get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override { return OutValue(kind_, v); }
  STDMETHODIMP get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* v) override { return OutValue(reason_, v); }
  STDMETHODIMP get_ExitCode(int* v) override { return OutValue(exitCode_, v); }
  STDMETHODIMP get_ProcessDescription(LPWSTR* v) override { return OutString(description_, v); }
  // Succeeds with a null collection, so a caller must test the pointer and not just the result.
  STDMETHODIMP get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    return S_OK;
  }

 private:
  bool QueryOther(REFIID riid, void** ppv) { return QueryOlder<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs>(this, riid, ppv); }
  friend class ComObject<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs2>;

  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
  int exitCode_;
  std::string description_;
};

class DevToolsEventArgs : public ComObject<DevToolsEventArgs, ICoreWebView2DevToolsProtocolEventReceivedEventArgs> {
 public:
  // The parameters arrive as finished JSON text and are handed out unchanged; nothing here parses
  // them.
  explicit DevToolsEventArgs(std::string json) : json_(std::move(json)) {}
  STDMETHODIMP get_ParameterObjectAsJson(LPWSTR* v) override { return OutString(json_, v); }

 private:
  std::string json_;
};

}  // namespace lumiq::runtime
