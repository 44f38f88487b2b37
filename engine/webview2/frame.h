// Engine declarations: an iframe of the page (versions 1 and 2).
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/handlers.h"

// One object stands for one iframe, handed out by the web view's FrameCreated event. COM
// references can keep it alive after the iframe has left the page, which is why it can be asked
// whether it is destroyed.
struct ICoreWebView2Frame : IUnknown {
  LUMIQ_IID("F1131A5E-9BA9-11EB-A8B3-0242AC130003");
  STDMETHOD(get_Name)(LPWSTR* name) = 0;
  // Keep the token: it is the only key that the matching remove method accepts.
  STDMETHOD(add_NameChanged)(ICoreWebView2FrameNameChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NameChanged)(EventRegistrationToken token) = 0;
  // origins: originsCount origins whose documents in this frame may use the object.
  STDMETHOD(AddHostObjectToScriptWithOrigins)(LPCWSTR name, VARIANT* object, UINT32 originsCount,
                                              LPCWSTR* origins) = 0;
  STDMETHOD(RemoveHostObjectFromScript)(LPCWSTR name) = 0;
  STDMETHOD(add_Destroyed)(ICoreWebView2FrameDestroyedEventHandler* handler, EventRegistrationToken* token) = 0;
  STDMETHOD(remove_Destroyed)(EventRegistrationToken token) = 0;
  // Ask this before using a stored frame, since the page can remove an iframe at any time.
  STDMETHOD(IsDestroyed)(BOOL* destroyed) = 0;
};

// Obtained by QueryInterface from the frame. Its navigation events reuse the web view's argument
// types, but their handlers receive the frame as sender.
struct ICoreWebView2Frame2 : ICoreWebView2Frame {
  LUMIQ_IID("7A6A5834-D185-4DBF-B63F-4A9BC43107D4");
  STDMETHOD(add_NavigationStarting)(ICoreWebView2FrameNavigationStartingEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NavigationStarting)(EventRegistrationToken token) = 0;
  STDMETHOD(add_ContentLoading)(ICoreWebView2FrameContentLoadingEventHandler* handler,
                                EventRegistrationToken* token) = 0;
  STDMETHOD(remove_ContentLoading)(EventRegistrationToken token) = 0;
  STDMETHOD(add_NavigationCompleted)(ICoreWebView2FrameNavigationCompletedEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  STDMETHOD(remove_NavigationCompleted)(EventRegistrationToken token) = 0;
  STDMETHOD(add_DOMContentLoaded)(ICoreWebView2FrameDOMContentLoadedEventHandler* handler,
                                  EventRegistrationToken* token) = 0;
  STDMETHOD(remove_DOMContentLoaded)(EventRegistrationToken token) = 0;
  // The script runs in this frame's document, not in the page around it.
  STDMETHOD(ExecuteScript)(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // Expects valid JSON text: {"a":1} reaches the page as an object. Plain text belongs in
  // PostWebMessageAsString, which needs no quoting.
  STDMETHOD(PostWebMessageAsJson)(LPCWSTR webMessageAsJson) = 0;
  STDMETHOD(PostWebMessageAsString)(LPCWSTR webMessageAsString) = 0;
  STDMETHOD(add_WebMessageReceived)(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  STDMETHOD(remove_WebMessageReceived)(EventRegistrationToken token) = 0;
};
