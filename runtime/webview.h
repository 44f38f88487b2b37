// The web view: one page target of the browser, attached as a flattened session. Navigation
// events are rebuilt from the page's protocol events in the engine's order; scripts, web
// messages and protocol calls go through the session. Everything runs on the thread that created
// the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "runtime/common.h"
#include "runtime/devtools.h"
#include "runtime/headers.h"

namespace lumiq::runtime {

class Browser;
class Environment;
class Controller;
class Settings;
class NavigationStartingArgs;
class CookieManager;
class DownloadOperation;
class Profile;
class Frame;

// The parts of a request that NavigateWithWebResourceRequest hands to the first request.
struct RequestOverride {
  std::string method;
  HeaderList headers;
  std::string body;
};

class WebView : public ComObject<WebView, ICoreWebView2_13> {
 public:
  // Takes over one use of the connection's browser, given back when the web view closes.
  WebView(Environment* environment, Controller* controller, std::shared_ptr<Browser> browser,
          std::shared_ptr<DevToolsConnection> connection);
  ~WebView() override;

  // Creates and attaches the page target; done runs once, from message dispatch.
  void Start(std::function<void(HRESULT)> done);
  // Detaches from the page and closes it; afterwards every member fails.
  void Close();
  bool IsClosed() const { return closed_; }
  void ApplyZoom(double factor);
  void ApplyBounds(const RECT& bounds);
  // Settings changes reach the page through these.
  void ApplyScriptEnabled(bool enabled);
  void ApplyUserAgent(const std::string& userAgent);
  void ApplyColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme);
  // Where downloads of this web view go; the browser is told at once.
  void SetDownloadFolder(const std::string& folder);
  const std::string& DownloadFolder() const { return downloadFolder_; }
  // Drops a download that has ended for good.
  void ForgetDownload(const std::string& guid);
  const std::string& BrowserContextId() const { return browserContextId_; }
  const std::string& CurrentSource() const { return source_; }
  // Runs a script in the document of one frame; the completion gets the JSON text of the result.
  HRESULT EvaluateIn(const std::string& frameId, const std::string& script, ICoreWebView2ExecuteScriptCompletedHandler* handler);
  // Runs a script's evaluation (its parameters as an object's JSON text) and hands its result to
  // `done` as JSON text.
  void EvaluateForScriptResult(std::string params, ICoreWebView2ExecuteScriptCompletedHandler* done);
  const std::string& SessionId() const { return sessionId_; }
  DevToolsConnection& Connection() { return *connection_; }

  // ICoreWebView2
  STDMETHODIMP get_Settings(ICoreWebView2Settings** settings) override;
  STDMETHODIMP get_Source(LPWSTR* uri) override;
  STDMETHODIMP Navigate(LPCWSTR uri) override;
  STDMETHODIMP NavigateToString(LPCWSTR htmlContent) override;
  LUMIQ_RUNTIME_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler);
  LUMIQ_RUNTIME_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler);
  LUMIQ_RUNTIME_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler);
  LUMIQ_RUNTIME_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler);
  LUMIQ_RUNTIME_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler);
  LUMIQ_RUNTIME_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler);
  LUMIQ_RUNTIME_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler);
  LUMIQ_RUNTIME_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler);
  LUMIQ_RUNTIME_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler);
  LUMIQ_RUNTIME_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler);
  // Scripts for every new document (document_scripts.cpp).
  STDMETHODIMP AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  STDMETHODIMP RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  STDMETHODIMP ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  STDMETHODIMP CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                              ICoreWebView2CapturePreviewCompletedHandler* handler) override;
  STDMETHODIMP Reload() override;
  STDMETHODIMP PostWebMessageAsJson(LPCWSTR webMessageAsJson) override;
  STDMETHODIMP PostWebMessageAsString(LPCWSTR webMessageAsString) override;
  LUMIQ_RUNTIME_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler);
  STDMETHODIMP CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                          ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override;
  STDMETHODIMP get_BrowserProcessId(UINT32* value) override;
  STDMETHODIMP get_CanGoBack(BOOL* canGoBack) override;
  STDMETHODIMP get_CanGoForward(BOOL* canGoForward) override;
  STDMETHODIMP GoBack() override;
  STDMETHODIMP GoForward() override;
  STDMETHODIMP GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                ICoreWebView2DevToolsProtocolEventReceiver** receiver) override;
  STDMETHODIMP Stop() override;
  LUMIQ_RUNTIME_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler);
  LUMIQ_RUNTIME_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler);
  STDMETHODIMP get_DocumentTitle(LPWSTR* title) override;
  STDMETHODIMP AddHostObjectToScript(LPCWSTR name, VARIANT* object) override;
  STDMETHODIMP RemoveHostObjectFromScript(LPCWSTR name) override;
  STDMETHODIMP OpenDevToolsWindow() override;
  LUMIQ_RUNTIME_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler);
  STDMETHODIMP get_ContainsFullScreenElement(BOOL* value) override;
  LUMIQ_RUNTIME_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler);
  STDMETHODIMP AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  STDMETHODIMP RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  LUMIQ_RUNTIME_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler);
  // ICoreWebView2_2
  LUMIQ_RUNTIME_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler);
  STDMETHODIMP NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) override;
  LUMIQ_RUNTIME_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler);
  STDMETHODIMP get_CookieManager(ICoreWebView2CookieManager** cookieManager) override;
  STDMETHODIMP get_Environment(ICoreWebView2Environment** environment) override;
  // ICoreWebView2_3 (suspend.cpp)
  STDMETHODIMP TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override;
  STDMETHODIMP Resume() override;
  STDMETHODIMP get_IsSuspended(BOOL* value) override;
  STDMETHODIMP SetVirtualHostNameToFolderMapping(LPCWSTR hostName, LPCWSTR folderPath,
                                                 COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) override;
  STDMETHODIMP ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) override;
  // ICoreWebView2_4
  LUMIQ_RUNTIME_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler);
  LUMIQ_RUNTIME_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler);
  // ICoreWebView2_5. The browser's protocol reports no client-certificate request (the browser
  // answers it on its own), so this event is never raised by this runtime.
  LUMIQ_RUNTIME_EVENT(ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler);
  // ICoreWebView2_6
  STDMETHODIMP OpenTaskManagerWindow() override;
  // ICoreWebView2_7
  STDMETHODIMP PrintToPdf(LPCWSTR resultFilePath, ICoreWebView2PrintSettings* printSettings,
                          ICoreWebView2PrintToPdfCompletedHandler* handler) override;
  // ICoreWebView2_8
  LUMIQ_RUNTIME_EVENT(IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler);
  STDMETHODIMP get_IsMuted(BOOL* value) override;
  STDMETHODIMP put_IsMuted(BOOL value) override;
  LUMIQ_RUNTIME_EVENT(IsDocumentPlayingAudioChanged, ICoreWebView2IsDocumentPlayingAudioChangedEventHandler);
  STDMETHODIMP get_IsDocumentPlayingAudio(BOOL* value) override;
  // ICoreWebView2_9
  LUMIQ_RUNTIME_EVENT(IsDefaultDownloadDialogOpenChanged, ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler);
  STDMETHODIMP get_IsDefaultDownloadDialogOpen(BOOL* value) override;
  STDMETHODIMP OpenDefaultDownloadDialog() override;
  STDMETHODIMP CloseDefaultDownloadDialog() override;
  STDMETHODIMP get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) override;
  STDMETHODIMP put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value) override;
  STDMETHODIMP get_DefaultDownloadDialogMargin(POINT* value) override;
  STDMETHODIMP put_DefaultDownloadDialogMargin(POINT value) override;
  // ICoreWebView2_10
  LUMIQ_RUNTIME_EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler);
  // ICoreWebView2_11
  STDMETHODIMP CallDevToolsProtocolMethodForSession(LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                    ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override;
  STDMETHODIMP add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                        EventRegistrationToken* token) override;
  STDMETHODIMP remove_ContextMenuRequested(EventRegistrationToken token) override;
  // ICoreWebView2_12
  LUMIQ_RUNTIME_EVENT(StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler);
  STDMETHODIMP get_StatusBarText(LPWSTR* value) override;
  // ICoreWebView2_13
  STDMETHODIMP get_Profile(ICoreWebView2Profile** value) override;

 private:
  friend class ComObject<WebView, ICoreWebView2_13>;
  bool QueryOther(REFIID riid, void** ppv);

  // One main-frame navigation, from its NavigationStarting to its NavigationCompleted.
  struct Navigation {
    UINT64 id = 0;
    std::string url;
    bool announced = false;  // NavigationStarting raised
    bool committed = false;  // ContentLoading raised
    bool errorPage = false;
    std::string errorText;   // net error name, when the browser reported one
    std::optional<RequestOverride> request;
    bool hostStarted = false;  // by Navigate and its kin, not by the page or the history
  };

  HRESULT CheckOpen() const;
  void Send(std::string_view method, Json params, DevToolsConnection::Completion done = nullptr);
  void OnPageEvent(const std::string& method, const Json& params);
  void OnBrowserEvent(const std::string& method, const Json& params);
  void OnBrowserExit(int status);
  // Reads the document's title and raises DocumentTitleChanged when it changed; the navigation
  // events raised after this call wait for the answer.
  void RefreshTitle();
  // One screenshot request; a page with no frame to capture yet is asked again a little later.
  void CaptureScreenshot(const char* format, ComPtr<IStream> target,
                         ComPtr<ICoreWebView2CapturePreviewCompletedHandler> done, int attempt);
  // The main document's script reports its title (the binding's parameters, the title).
  void OnTitleReported(const Json& params, std::string title);
  void ShowTitle(std::string title);
  // The default script context of the main document, and whether its script has reported the
  // title: every later change of the title is then reported too.
  std::int64_t mainContext_ = 0;
  bool titleReported_ = false;

  // Navigation (navigation.cpp).
  void StartNavigation(std::string url, std::optional<RequestOverride> request);
  void StartPageNavigation(const std::string& url);
  // Raises NavigationStarting for the current navigation; null when it was cancelled or replaced.
  ComPtr<NavigationStartingArgs> Announce(bool userInitiated, bool redirected, const HeaderList& headers);
  void Complete(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  void OnRequestPaused(const Json& params);
  void OnFrameNavigated(const Json& frame);
  void OnNavigatedWithinDocument(const Json& params);
  void OnDomContentLoaded();
  void OnLoadFinished();
  // Reads the browser's history once it holds the committed address, then raises HistoryChanged.
  // A commit that adds an entry after the current one (newEntry) is raised at once from the
  // history known before it, and the browser's answer only checks it.
  void RefreshHistory(const std::string& committedUrl, bool newEntry);
  bool ForeseeHistory(const std::string& committedUrl);
  // checkedCommit: the commit a foreseen history was raised for, 0 for a question HistoryChanged
  // waits for.
  void AskHistory(const std::string& committedUrl, int attempt, std::uint64_t checkedCommit);
  void OnHistory(const Json& history, bool current, bool checking);
  struct HistoryRetry {
    std::string url;
    int attempt = 0;
    std::uint64_t checkedCommit = 0;
    UINT_PTR timer = 0;  // 0 once asked again
  };
  void RetryHistory(const std::string& committedUrl, int attempt, std::uint64_t checkedCommit);
  void ResumeHistory(const std::shared_ptr<HistoryRetry>& retry);
  // The browser names the page's address (its target information changed).
  void OnPageAddress(const std::string& url);
  // History questions waiting for the browser to name the committed address.
  std::vector<std::shared_ptr<HistoryRetry>> historyRetries_;
  // The page's address as the browser last named it.
  std::string browserUrl_;
  // The history as the browser last answered it (addresses, current index, first index a host can
  // go back to; index -1 when unknown), how many questions about it are open, and how many commits
  // the view has seen.
  std::vector<std::string> historyUrls_;
  int historyIndex_ = -1;
  int historyFirst_ = 0;
  int historyQuestions_ = 0;
  std::uint64_t historyCommits_ = 0;
  // The foreseen commit (address, number), asked about once its navigation has ended.
  std::string historyToCheck_;
  std::uint64_t historyCheckCommit_ = 0;
  // Runs step now, or after the answers the earlier events wait for (history, title).
  void RunInOrder(std::function<void()> step);
  void AnswerArrived();
  // Index of the first history entry a host can go back to.
  static int FirstHistoryIndex(const Json& entries);
  void GoToHistoryOffset(int offset);

  // Request interception (interception.cpp).
  bool MatchesFilter(const std::string& url, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;
  void UpdateInterception();
  void HandleResource(const Json& params, Json answer);
  // Who asks for a resource: what a virtual host's access kind is checked against.
  struct Requester {
    std::string origin;          // of the requesting document; empty when unknown
    bool mainDocument = false;   // the main frame's own navigation
    bool corsMode = false;       // a request the browser checks with CORS (fetch, XHR, fonts, ...)
  };
  Requester RequesterOf(const Json& params) const;
  void ContinueResource(const std::string& requestId, const std::string& url, Json answer, const Requester& requester);
  struct VirtualHost {
    std::string folder;  // resolved
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND access;
  };
  // The file a mapped virtual host name serves for url; *host is the mapping, null for an
  // address of no mapped host.
  std::optional<std::string> MappedFile(const std::string& url, const VirtualHost** host) const;
  void ServeMappedFile(const std::string& requestId, const std::optional<std::string>& file, bool anyOrigin,
                       bool mainDocument);
  // Sends a Fetch answer for a paused request; one the browser refuses fails the request instead.
  void AnswerPausedRequest(std::string_view method, Json answer, bool mainDocument);
  void OnAuthRequired(const Json& params);
  void OnDialogOpening(const Json& params);

  // Renderer hangs (hang_watch.cpp).
  void WatchRenderer();
  void StopWatchingRenderer();
  void ProbeRenderer();
  void OnRendererEvent(const std::string& method, const Json& params);
  struct HangWatch {
    UINT_PTR timer = 0;
    bool probing = false;  // a question to the page is unanswered
    std::chrono::steady_clock::time_point probeSent;
    bool reported = false;
    bool dialogOpen = false;
    std::uint64_t generation = 0;  // answers to questions of an earlier generation are stale
  };
  HangWatch hang_;
  // Moves the view from a page whose renderer hangs to a fresh page set up as the old one was,
  // then runs `then`.
  void ReplaceHungPage(std::function<void()> then);
  // Keeps the commands that set the page session up, for ReplaceHungPage.
  void RememberPageSetup(std::string_view method, const Json& params);
  std::vector<std::pair<std::string, Json>> pageSetup_;

  // Windows the page opens (windows.cpp).
  void OnWindowOpen(const Json& params);
  void OnPopupTarget(const std::string& targetId);
  void ApplyPopupDecisions();

  // Responses (responses.cpp).
  void OnNetworkEvent(const std::string& method, const Json& params);

  // Iframes (frames.cpp).
  void OnFrameEvent(const std::string& method, const Json& params);
  Frame* FrameOfContext(std::int64_t contextId) const;
  void DestroyFrames();

  // Downloads (downloads.cpp).
  void OnDownloadWillBegin(const Json& params);
  void OnDownloadProgress(const Json& params);

  // Web messages (webmessage.cpp).
  void OnBindingCalled(const Json& params);
  HRESULT PostToPage(const Json& message);
  void OnPermissionAsked(const Json& payload);  // permissions.cpp

  ComPtr<Environment> environment_;
  Controller* controller_;  // owns this web view
  std::shared_ptr<Browser> browser_;  // the browser of the web view's profile
  ComPtr<Settings> settings_;
  ComPtr<CookieManager> cookies_;
  ComPtr<Profile> profile_;
  std::string browserContextId_;
  std::string downloadFolder_;
  std::map<std::string, ComPtr<DownloadOperation>> downloads_;
  std::map<std::string, ComPtr<Frame>> frames_;
  std::map<std::int64_t, std::string> contexts_;  // default execution context -> frame
  std::map<std::string, Json> sentRequests_;       // network request id -> request, until its response
  // The latest document responses by address: a download the browser begins names only its
  // address, and takes its type and disposition from the response.
  struct DocumentResponse {
    std::string url, mimeType, contentDisposition;
  };
  std::deque<DocumentResponse> documentResponses_;
  std::shared_ptr<DevToolsConnection> connection_;
  std::string targetId_;
  std::string sessionId_;
  std::int64_t pageSubscription_ = 0;
  std::int64_t browserSubscription_ = 0;
  std::int64_t exitSubscription_ = 0;
  bool started_ = false;
  bool closed_ = false;

  std::string source_ = "about:blank";
  // The data: address that shows the last NavigateToString content; its document reports
  // "about:blank" as its source, as pages shown from a string do.
  std::string stringDocumentUrl_;
  std::string title_;
  std::string statusText_;
  bool fullScreen_ = false;
  bool suspended_ = false;
  bool resumeAsked_ = false;  // since the last TrySuspend was sent
  POINT downloadDialogMargin_{};
  // Identifiers of the scripts the host added for new documents: only those can be removed, so
  // that the runtime's own page scripts stay in place whatever identifier the host names.
  std::set<std::string> documentScripts_;
  bool playingAudio_ = false;
  bool muted_ = false;
  std::string muteScriptId_;  // the script that mutes new documents, while muted
  bool canGoBack_ = false;
  bool canGoForward_ = false;
  std::optional<Navigation> navigation_;
  UINT64 nextNavigationId_ = 1;
  struct ResourceFilter {
    std::string uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };
  std::vector<ResourceFilter> filters_;
  std::map<std::string, VirtualHost> virtualHosts_;  // by lower-case host name
  std::map<std::string, std::string> frameOrigins_;  // frame -> origin of its document
  std::vector<ComPtr<IUnknown>> pendingResources_;
  struct PopupDecision {
    bool asked = false;
    bool replace = false;  // close the browser's window (handled, or shown in the host's web view)
  };
  std::deque<PopupDecision> popupDecisions_;
  std::deque<std::string> popupTargets_;
  int answersPending_ = 0;
  std::deque<std::function<void()>> waitingSteps_;
  // Settings the next document must see travel through the page's renderer, which may hand the
  // page to a new renderer before it has answered: navigations wait for those answers.
  void SendSetting(std::string_view method, Json params);
  void AfterSettings(std::function<void()> step);
  int settingsPending_ = 0;
  std::deque<std::function<void()>> afterSettings_;
  // The browser prints one document at a time: a second print sent while one runs never answers.
  // Prints therefore go out one after the other, the next when the previous one has answered.
  std::deque<std::function<void()>> queuedPrints_;
  bool printing_ = false;
  void StartNextPrint();
};

}  // namespace lumiq::runtime
