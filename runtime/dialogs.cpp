// Requests the page makes of its user: script dialogs (alert, confirm, prompt, beforeunload) and
// basic authentication. Without a host answer, dialogs get the default a user would most likely
// give and authentication goes on without credentials.
#include "runtime/eventargs.h"
#include "runtime/settings.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

// Turns two kinds of browser event into host events and sends the host's decision back as a
// protocol command. Each handler first settles the cases that need no host and answers those at
// once. Otherwise it builds an event object, raises the event and runs a finish function, either
// straight after the event or when the host completes a deferral. The finish function reads the
// decision from the event object, so what the host sets up to that moment counts. Shared slots tie
// the two together, because the function must exist before the object that stores it.
struct DialogKind {
  const char* type;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
};

constexpr DialogKind kDialogKinds[] = {
    {"alert", COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT},
    {"confirm", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM},
    {"prompt", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT},
    {"beforeunload", COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD},
};

// Records the host's decision without sending anything; the finish function passed in reads it
// back through Accepted and ResultText. A dialog that the host leaves untouched counts as
// dismissed, since accepted_ starts false.
class ScriptDialogArgs : public ComObject<ScriptDialogArgs, ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  ScriptDialogArgs(std::string uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::string message, std::string defaultText,
                   std::function<void()> finish)
      : uri_(std::move(uri)), kind_(kind), message_(std::move(message)), defaultText_(std::move(defaultText)),
        finish_(std::move(finish)) {}
  bool Accepted() const { return accepted_; }
  const std::string& ResultText() const { return result_; }
  bool Deferred() const { return deferred_; }

  STDMETHODIMP get_Uri(LPWSTR* v) override { return OutString(uri_, v); }
  STDMETHODIMP get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* v) override { return OutValue(kind_, v); }
  STDMETHODIMP get_Message(LPWSTR* v) override { return OutString(message_, v); }
  STDMETHODIMP Accept() override {
    accepted_ = true;
    return S_OK;
  }
  STDMETHODIMP get_DefaultText(LPWSTR* v) override { return OutString(defaultText_, v); }
  STDMETHODIMP get_ResultText(LPWSTR* v) override { return OutString(result_, v); }
  STDMETHODIMP put_ResultText(LPCWSTR v) override {
    result_ = Utf8(v);
    return S_OK;
  }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    // One deferral per event: a second request fails, even after the first has completed, because
    // deferred_ is never set back. That lasting flag also stops OnDialogOpening from finishing a
    // dialog that a deferral has taken over.
    if (deferred_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    deferred_ = true;
    *deferral = Deferral::Make(finish_).Detach();
    return S_OK;
  }

 private:
  std::string uri_;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
  std::string message_, defaultText_, result_;
  std::function<void()> finish_;
  bool accepted_ = false;
  bool deferred_ = false;
};

class BasicAuthResponse : public ComObject<BasicAuthResponse, ICoreWebView2BasicAuthenticationResponse> {
 public:
  std::string user, password;
  STDMETHODIMP get_UserName(LPWSTR* v) override { return OutString(user, v); }
  STDMETHODIMP put_UserName(LPCWSTR v) override {
    user = Utf8(v);
    return S_OK;
  }
  STDMETHODIMP get_Password(LPWSTR* v) override { return OutString(password, v); }
  STDMETHODIMP put_Password(LPCWSTR v) override {
    password = Utf8(v);
    return S_OK;
  }
};

// Pairs the challenge with one response object, created up front. get_Response hands out that same
// object, so credentials written to it by the host are the ones Answer returns later.
class BasicAuthArgs : public ComObject<BasicAuthArgs, ICoreWebView2BasicAuthenticationRequestedEventArgs> {
 public:
  BasicAuthArgs(std::string uri, std::string challenge, std::function<void()> finish)
      : uri_(std::move(uri)), challenge_(std::move(challenge)), response_(BasicAuthResponse::Make()),
        finish_(std::move(finish)) {}
  const BasicAuthResponse& Answer() const { return *response_; }
  bool Cancelled() const { return cancel_; }
  bool Deferred() const { return deferred_; }

  STDMETHODIMP get_Uri(LPWSTR* v) override { return OutString(uri_, v); }
  STDMETHODIMP get_Challenge(LPWSTR* v) override { return OutString(challenge_, v); }
  STDMETHODIMP get_Response(ICoreWebView2BasicAuthenticationResponse** v) override {
    return OutObject(ComPtr<ICoreWebView2BasicAuthenticationResponse>(response_.Get()), v);
  }
  STDMETHODIMP get_Cancel(BOOL* v) override { return OutValue<BOOL>(cancel_, v); }
  STDMETHODIMP put_Cancel(BOOL v) override {
    cancel_ = v != 0;
    return S_OK;
  }
  STDMETHODIMP GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    if (deferred_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    deferred_ = true;
    *deferral = Deferral::Make(finish_).Detach();
    return S_OK;
  }

 private:
  std::string uri_, challenge_;
  ComPtr<BasicAuthResponse> response_;
  std::function<void()> finish_;
  bool cancel_ = false;
  bool deferred_ = false;
};

}  // namespace

void WebView::OnDialogOpening(const Json& params) {
  std::string type = JsonString(params, "type");
  // A type that is missing from the table keeps this value and is treated as an alert.
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  for (auto& k : kDialogKinds)
    if (type == k.type) kind = k.kind;
  if (settings_->DefaultScriptDialogsEnabled() || ScriptDialogOpening_.Empty()) {
    // No one to show it to: an alert or a leave-page question is confirmed, a question declined.
    bool accept = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT || kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
    Send("Page.handleJavaScriptDialog", {{"accept", accept}});
    return;
  }
  // A deferral may complete long after this method has returned, so finish holds a counted
  // reference that keeps the web view alive until then.
  ComPtr<WebView> self(this);
  // Filled in after the event object is made, as finish is one of its constructor arguments. The
  // pointer doubles as the "not answered yet" mark.
  auto slot = std::make_shared<ScriptDialogArgs*>(nullptr);
  // Owns the event object while a deferral is open. The object stores finish and finish stores
  // this pointer, so the two hold each other until the reset at the end of finish.
  auto keep = std::make_shared<ComPtr<ScriptDialogArgs>>();
  auto finish = [self, slot, keep] {
    // The first call empties the slot, so a repeated call sends no second answer; a closed web
    // view is sent nothing.
    if (!*slot || self->closed_) return;
    ScriptDialogArgs* args = *slot;
    *slot = nullptr;
    Json answer = {{"accept", args->Accepted()}};
    // The text goes along with an acceptance only: accepting with "abc" sends accept true and
    // promptText "abc", a dismissal sends just accept false. The result starts empty and isn't
    // filled from the default text, so a host that wants the default must copy it over.
    if (args->Accepted()) answer["promptText"] = args->ResultText();
    self->Send("Page.handleJavaScriptDialog", std::move(answer));
    // Comes last because args is a plain pointer and this may release the final reference to its
    // object.
    keep->Reset();
  };
  auto args = ScriptDialogArgs::Make(JsonString(params, "url"), kind, JsonString(params, "message"),
                                     JsonString(params, "defaultPrompt"), finish);
  *slot = args.Get();
  *keep = args;
  ScriptDialogOpening_.Raise(this, args.Get());
  // With a deferral taken, the answer waits for its completion; otherwise the handlers have had
  // their say and the dialog is answered now.
  if (!args->Deferred()) finish();
}

void WebView::OnAuthRequired(const Json& params) {
  std::string requestId = JsonString(params, "requestId");
  const Json& challenge = JsonMember(params, "authChallenge");
  // Proxy challenges are never shown to the host, even when it has a handler for the event.
  if (BasicAuthenticationRequested_.Empty() || JsonString(challenge, "source") == "Proxy") {
    Send("Fetch.continueWithAuth", {{"requestId", requestId}, {"authChallengeResponse", {{"response", "Default"}}}});
    return;
  }
  ComPtr<WebView> self(this);
  auto slot = std::make_shared<BasicAuthArgs*>(nullptr);
  auto keep = std::make_shared<ComPtr<BasicAuthArgs>>();
  // Works like the finish function of a dialog, but also copies the request id: the reply has to
  // name the paused request it belongs to, and params may be gone by the time a deferral
  // completes.
  auto finish = [self, slot, keep, requestId] {
    if (!*slot || self->closed_) return;
    BasicAuthArgs* args = *slot;
    *slot = nullptr;
    // Cancelling wins over credentials: a user name and password already entered are left out of
    // the reply once Cancel is set.
    Json response = args->Cancelled()
                        ? Json{{"response", "CancelAuth"}}
                        : Json{{"response", "ProvideCredentials"}, {"username", args->Answer().user}, {"password", args->Answer().password}};
    self->Send("Fetch.continueWithAuth", {{"requestId", requestId}, {"authChallengeResponse", std::move(response)}});
    keep->Reset();
  };
  std::string realm = JsonString(challenge, "realm");
  // Rebuilds the challenge in header form: scheme "basic" with realm "Files" gives basic
  // realm="Files", and an empty realm leaves just the scheme.
  std::string text = JsonString(challenge, "scheme") + (realm.empty() ? "" : " realm=\"" + realm + "\"");
  auto args = BasicAuthArgs::Make(JsonString(JsonMember(params, "request"), "url"), text, finish);
  *slot = args.Get();
  *keep = args;
  BasicAuthenticationRequested_.Raise(this, args.Get());
  if (!args->Deferred()) finish();
}

}  // namespace lumiq::runtime
