// The browser component's small types: its creation state, its error class, the short-lived
// argument objects it hands to its event handlers, and the types of those events.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/LoaderFile.h"
#include "engine/WebView2.h"
#include "platform/dispatch.h"

namespace lumiq {

class TCustomLumiqEdgeBrowser;

enum class TBrowserControlState { None = 0, Creating = 1, Created = 2, Failed = 3 };

enum class TCapturePreviewFormat { PNG = 0, JPEG = 1 };

// Values of the control's controller type setting.
inline constexpr int ctDefault = 0;
inline constexpr int ctOptions = 1;

// The component's error: a message and the engine result it stands for. The automation guard
// reports an exception with the HRESULT it carries; an error raised with a success code (the loader
// architecture error carries 0) still reaches the host as a failure, E_FAIL.
class EEdgeError : public ComError {
 public:
  EEdgeError(const std::string& message, HRESULT errorCode)
      : ComError(FAILED(errorCode) ? errorCode : E_FAIL, message), ErrorCode(errorCode) {}
  HRESULT ErrorCode;
};

// Raised when an operation needs an engine interface version that the engine does not offer.
class EIntfCastError : public ComError {
 public:
  EIntfCastError() : ComError(E_NOINTERFACE, "Interface not supported") {}
};

// Refusal of a loader library built for the other architecture than this process.
inline constexpr const char* kLoaderArchitectureMessage = edge::kLoaderLayout.mismatch.data();
inline constexpr const char* kUnableToCreateMessage = "Unable to create the MS Edge WebView2 browser control.";
inline constexpr const char* kNotInstantiatedText = "The CoreWebView2 object is not instantiated.";
inline constexpr const char* kSettingsNotInstantiatedText = "The CoreWebView2Settings object is not instantiated.";

// An event's engine arguments for the duration of one component event. The object holds one
// reference to the engine's argument interface; handlers that keep the engine object take their own.
template <class Args>
class TEdgeEventArgs {
 public:
  explicit TEdgeEventArgs(Args* args) : FArgsInterface(args) {}
  Args* ArgsInterface() const { return FArgsInterface.Get(); }

 private:
  ComPtr<Args> FArgsInterface;
};

using TAcceleratorKeyPressedEventArgs = TEdgeEventArgs<ICoreWebView2AcceleratorKeyPressedEventArgs>;
using TBasicAuthenticationRequestedEventArgs = TEdgeEventArgs<ICoreWebView2BasicAuthenticationRequestedEventArgs>;
using TClientCertificateRequestedEventArgs = TEdgeEventArgs<ICoreWebView2ClientCertificateRequestedEventArgs>;
using TDownloadStartingEventArgs = TEdgeEventArgs<ICoreWebView2DownloadStartingEventArgs>;
using TFrameCreatedEventArgs = TEdgeEventArgs<ICoreWebView2FrameCreatedEventArgs>;
using TNavigationStartingEventArgs = TEdgeEventArgs<ICoreWebView2NavigationStartingEventArgs>;
using TNewWindowRequestedEventArgs = TEdgeEventArgs<ICoreWebView2NewWindowRequestedEventArgs2>;
using TPermissionRequestedEventArgs = TEdgeEventArgs<ICoreWebView2PermissionRequestedEventArgs3>;
using TProcessFailedEventArgs2 = TEdgeEventArgs<ICoreWebView2ProcessFailedEventArgs2>;
using TScriptDialogOpeningEventArgs = TEdgeEventArgs<ICoreWebView2ScriptDialogOpeningEventArgs>;
using TWebMessageReceivedEventArgs = TEdgeEventArgs<ICoreWebView2WebMessageReceivedEventArgs>;
using TWebResourceRequestedEventArgs = TEdgeEventArgs<ICoreWebView2WebResourceRequestedEventArgs>;
using TWebResourceResponseReceivedEventArgs = TEdgeEventArgs<ICoreWebView2WebResourceResponseReceivedEventArgs>;

// The frames of a failed process, for the control's frame list.
class TFrameInfoCollection {
 public:
  explicit TFrameInfoCollection(ICoreWebView2FrameInfoCollection* frames) : FFrames(frames) {}
  ICoreWebView2FrameInfoCollection* FramesInterface() const { return FFrames.Get(); }

 private:
  ComPtr<ICoreWebView2FrameInfoCollection> FFrames;
};

// ---- component events -------------------------------------------------------------------------
// Each is a handler the owner assigns; an empty one means "not assigned" and the engine's default
// behaviour stands for that event.

// The component that raises the event.
using EdgeSender = TCustomLumiqEdgeBrowser*;
using TNotifyEvent = std::function<void(EdgeSender)>;
using TWebViewStatusEvent = std::function<void(EdgeSender, HRESULT AResult)>;
using TNavigationStartingEvent = std::function<void(EdgeSender, TNavigationStartingEventArgs* Args)>;
using TNavigationCompletedEvent =
    std::function<void(EdgeSender, bool IsSuccess, COREWEBVIEW2_WEB_ERROR_STATUS WebErrorStatus, UINT64 NavigationId)>;
using TSourceChangedEvent = std::function<void(EdgeSender, bool IsNewDocument)>;
using THistoryChangedEvent = TNotifyEvent;
using TContentLoadingEvent = std::function<void(EdgeSender, bool IsErrorPage, UINT64 NavigationID)>;
using TDocumentTitleChangedEvent = std::function<void(EdgeSender, const std::u16string& ADocumentTitle)>;
using TNewWindowRequestedEvent = std::function<void(EdgeSender, TNewWindowRequestedEventArgs* Args)>;
using TWebResourceRequestedEvent = std::function<void(EdgeSender, TWebResourceRequestedEventArgs* Args)>;
using TScriptDialogOpeningEvent = std::function<void(EdgeSender, TScriptDialogOpeningEventArgs* Args)>;
using TStatusBarTextChangedEvent = TNotifyEvent;
using TPermissionRequestedEvent = std::function<void(EdgeSender, TPermissionRequestedEventArgs* Args)>;
using TProcessFailedEvent = std::function<void(EdgeSender, TProcessFailedEventArgs2* Args)>;
using TWebMessageReceivedEvent = std::function<void(EdgeSender, TWebMessageReceivedEventArgs* Args)>;
using TContainsFullScreenElementChangedEvent = std::function<void(EdgeSender, bool ContainsFullScreenElement)>;
using TZoomFactorChangedEvent = std::function<void(EdgeSender, double AZoomFactor)>;
using TAcceleratorKeyPressedEvent = std::function<void(EdgeSender, TAcceleratorKeyPressedEventArgs* Args)>;
using TWebResourceResponseReceivedEvent = std::function<void(EdgeSender, TWebResourceResponseReceivedEventArgs* Args)>;
using TDOMContentLoadedEvent = std::function<void(EdgeSender, UINT64 NavigationId)>;
using TDownloadStartingEvent = std::function<void(EdgeSender, TDownloadStartingEventArgs* Args)>;
using TFrameCreatedEvent = std::function<void(EdgeSender, TFrameCreatedEventArgs* Args)>;
using TClientCertificateRequestedEvent = std::function<void(EdgeSender, TClientCertificateRequestedEventArgs* Args)>;
using TBasicAuthenticationRequestedEvent = std::function<void(EdgeSender, TBasicAuthenticationRequestedEventArgs* Args)>;
using TIsDefaultDownloadDialogOpenChangedEvent = TNotifyEvent;
using TIsDocumentPlayingAudioChangedEvent = TNotifyEvent;
using TIsMutedChangedEvent = TNotifyEvent;
using TDevToolsProtocolEventReceivedEvent =
    std::function<void(EdgeSender, const std::u16string& CDPEventName, const std::u16string& AParameterObjectAsJson)>;
// The result is the engine's own text, valid while the handler runs: a large result is not copied.
using TExecuteScriptEvent = std::function<void(EdgeSender, HRESULT AResult, std::u16string_view AResultObjectAsJson)>;
using TCallDevToolsProtocolMethodEvent =
    std::function<void(EdgeSender, HRESULT AResult, const std::u16string& AResultObjectAsJson)>;
using TPrintToPdfCompletedEvent = std::function<void(EdgeSender, HRESULT AResult, int isSuccessful)>;

}  // namespace lumiq
