// Engine declarations: the environment (one browser process and its user data folder), the
// options handed to it at creation, the controller that places a web view in a window, and the
// loader library's four entry points.
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/handlers.h"

// ---- environment options ----------------------------------------------------------------------

// Implemented by the caller of CreateCoreWebView2EnvironmentWithOptions; the engine reads it during
// the call. String getters return a CoTaskMemAlloc copy (or nullptr for none) that the engine frees.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  LUMIQ_IID("2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5");
  STDMETHOD(get_AdditionalBrowserArguments)(LPWSTR* value) = 0;
  STDMETHOD(put_AdditionalBrowserArguments)(LPCWSTR value) = 0;
  STDMETHOD(get_Language)(LPWSTR* value) = 0;
  STDMETHOD(put_Language)(LPCWSTR value) = 0;
  STDMETHOD(get_TargetCompatibleBrowserVersion)(LPWSTR* value) = 0;
  STDMETHOD(put_TargetCompatibleBrowserVersion)(LPCWSTR value) = 0;
  STDMETHOD(get_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL* allow) = 0;
  STDMETHOD(put_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL allow) = 0;
};

// ---- environment ------------------------------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
  LUMIQ_IID("B96D755E-0319-4E92-A296-23436F46A1FC");
  // Creates a web view inside parentWindow; the result arrives through the handler.
  STDMETHOD(CreateCoreWebView2Controller)(HWND parentWindow,
                                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // headers: header lines separated by CR LF.
  STDMETHOD(CreateWebResourceResponse)(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                                       ICoreWebView2WebResourceResponse** response) = 0;
  STDMETHOD(get_BrowserVersionString)(LPWSTR* versionInfo) = 0;
  STDMETHOD(add_NewBrowserVersionAvailable)(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                            EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NewBrowserVersionAvailable)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  LUMIQ_IID("41F3632B-5EF4-404F-AD82-2D606C5A9A21");
  STDMETHOD(CreateWebResourceRequest)(LPCWSTR uri, LPCWSTR method, IStream* postData, LPCWSTR headers,
                                      ICoreWebView2WebResourceRequest** request) = 0;
};

struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  LUMIQ_IID("80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB");
  STDMETHOD(CreateCoreWebView2CompositionController)(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
  STDMETHOD(CreateCoreWebView2PointerInfo)(ICoreWebView2PointerInfo** pointerInfo) = 0;
};

struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  LUMIQ_IID("20944379-6DCF-41D6-A0A0-ABC0FC50DE0D");
  STDMETHOD(GetAutomationProviderForWindow)(HWND hwnd, IUnknown** provider) = 0;
};

struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  LUMIQ_IID("319E423D-E0D7-4B8D-9254-AE9475DE9B17");
  STDMETHOD(add_BrowserProcessExited)(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  STDMETHOD(remove_BrowserProcessExited)(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Environment6 : ICoreWebView2Environment5 {
  LUMIQ_IID("E59EE362-ACBD-4857-9A8E-D3644D9459A9");
  STDMETHOD(CreatePrintSettings)(ICoreWebView2PrintSettings** printSettings) = 0;
};

struct ICoreWebView2Environment7 : ICoreWebView2Environment6 {
  LUMIQ_IID("43C22296-3BBD-43A4-9C00-5C0DF6DD29A2");
  STDMETHOD(get_UserDataFolder)(LPWSTR* value) = 0;
};

struct ICoreWebView2Environment8 : ICoreWebView2Environment7 {
  LUMIQ_IID("D6EB91DD-C3D2-45E5-BD29-6DC2BC4DE9CF");
  STDMETHOD(add_ProcessInfosChanged)(ICoreWebView2ProcessInfosChangedEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ProcessInfosChanged)(EventRegistrationToken token) = 0;
  STDMETHOD(GetProcessInfos)(ICoreWebView2ProcessInfoCollection** value) = 0;
};

// icon: nullptr for an item without one.
struct ICoreWebView2Environment9 : ICoreWebView2Environment8 {
  LUMIQ_IID("F06F41BF-4B5A-49D8-B9F6-FA16CD29F274");
  STDMETHOD(CreateContextMenuItem)(LPCWSTR label, IStream* iconStream, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                   ICoreWebView2ContextMenuItem** item) = 0;
};

struct ICoreWebView2Environment10 : ICoreWebView2Environment9 {
  LUMIQ_IID("EE0EB9DF-6F12-46CE-B53F-3F47B9C928E0");
  STDMETHOD(CreateCoreWebView2ControllerOptions)(ICoreWebView2ControllerOptions** options) = 0;
  STDMETHOD(CreateCoreWebView2ControllerWithOptions)(HWND parentWindow, ICoreWebView2ControllerOptions* options,
                                                     ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  STDMETHOD(CreateCoreWebView2CompositionControllerWithOptions)(
      HWND parentWindow, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
};

// ---- controller -------------------------------------------------------------------------------

struct ICoreWebView2ControllerOptions : IUnknown {
  LUMIQ_IID("12AAE616-8CCB-44EC-BCB3-EB1831881635");
  STDMETHOD(get_ProfileName)(LPWSTR* value) = 0;
  STDMETHOD(put_ProfileName)(LPCWSTR value) = 0;
  STDMETHOD(get_IsInPrivateModeEnabled)(BOOL* value) = 0;
  STDMETHOD(put_IsInPrivateModeEnabled)(BOOL value) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  LUMIQ_IID("4D00C0D1-9434-4EB6-8078-8697A560334F");
  STDMETHOD(get_IsVisible)(BOOL* isVisible) = 0;
  STDMETHOD(put_IsVisible)(BOOL isVisible) = 0;
  STDMETHOD(get_Bounds)(RECT* bounds) = 0;
  STDMETHOD(put_Bounds)(RECT bounds) = 0;
  STDMETHOD(get_ZoomFactor)(double* zoomFactor) = 0;
  STDMETHOD(put_ZoomFactor)(double zoomFactor) = 0;
  STDMETHOD(add_ZoomFactorChanged)(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                   EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ZoomFactorChanged)(EventRegistrationToken token) = 0;
  // Both at once, so that the page lays out once for the pair.
  STDMETHOD(SetBoundsAndZoomFactor)(RECT bounds, double zoomFactor) = 0;
  STDMETHOD(MoveFocus)(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  STDMETHOD(add_MoveFocusRequested)(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_MoveFocusRequested)(EventRegistrationToken token) = 0;
  STDMETHOD(add_GotFocus)(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_GotFocus)(EventRegistrationToken token) = 0;
  STDMETHOD(add_LostFocus)(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_LostFocus)(EventRegistrationToken token) = 0;
  STDMETHOD(add_AcceleratorKeyPressed)(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                       EventRegistrationToken* token) = 0;
  STDMETHOD(remove_AcceleratorKeyPressed)(EventRegistrationToken token) = 0;
  STDMETHOD(get_ParentWindow)(HWND* parentWindow) = 0;
  STDMETHOD(put_ParentWindow)(HWND parentWindow) = 0;
  // Tells the web view that its parent window moved on the screen without changing its bounds.
  STDMETHOD(NotifyParentWindowPositionChanged)() = 0;
  // Closes the web view; afterwards every call on the controller and its web view fails.
  STDMETHOD(Close)() = 0;
  STDMETHOD(get_CoreWebView2)(ICoreWebView2** coreWebView2) = 0;
};

// ---- loader entry points ----------------------------------------------------------------------

// The functions exported by the loader library under these names. Each returns at once; the
// environment arrives later through the handler, on the calling thread.
using PFN_CreateCoreWebView2EnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(
    LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
using PFN_CreateCoreWebView2Environment =
    HRESULT(STDAPICALLTYPE*)(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
// versionInfo receives a CoTaskMemAlloc string that the caller frees.
using PFN_GetAvailableCoreWebView2BrowserVersionString = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder,
                                                                     LPWSTR* versionInfo);
// result: -1, 0 or 1 as version1 is lower than, equal to or higher than version2.
using PFN_CompareBrowserVersions = HRESULT(STDAPICALLTYPE*)(LPCWSTR version1, LPCWSTR version2, int* result);

inline constexpr const char* kCreateCoreWebView2EnvironmentWithOptionsName = "CreateCoreWebView2EnvironmentWithOptions";
inline constexpr const char* kCreateCoreWebView2EnvironmentName = "CreateCoreWebView2Environment";
inline constexpr const char* kGetAvailableCoreWebView2BrowserVersionStringName =
    "GetAvailableCoreWebView2BrowserVersionString";
inline constexpr const char* kCompareBrowserVersionsName = "CompareBrowserVersions";
