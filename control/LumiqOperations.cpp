// The members of ILumiq: the form's own properties, forwarders to the browser component, navigation
// with its "lumiq://" branch, web resource requests and responses built from host strings, and the
// control's own fields.
#include <algorithm>
#include <type_traits>
#include <string>

#include "automation/LumiqCookieManager.h"
#include "automation/LumiqProfile.h"
#include "automation/LumiqWebResourceRequest.h"
#include "automation/LumiqWebResourceResponse.h"
#include "control/Lumiqfrm.h"
#include "platform/errorinfo.h"
#include "platform/stream.h"
#include "platform/strings.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

// The text is copied, so it stays valid after the caller frees its argument, and c_str() on the
// copy gives the terminated buffer that the engine calls below need.
std::u16string Text(BSTR value) { return std::u16string(BstrView(value)); }
// Compares with VARIANT_FALSE and not with VARIANT_TRUE, so a host that passes 1 instead of the
// formal -1 still means true.
bool Flag(VARIANT_BOOL value) { return value != VARIANT_FALSE; }
// Automation's true is -1, with all bits set. A C++ true converted directly would give 1, and Not
// 1 is -2 in Basic, which counts as true again.
VARIANT_BOOL ToBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
std::string BoolText(bool value) { return value ? "True" : "False"; }

// The general getter result: it checks the host's pointer, then converts numbers and enums with a
// cast. BSTR is excluded by the constraint because for a u16string argument this template would
// match better than the string_view overload below and then fail to compile in the cast.
template <class T, class V>
requires(!std::is_same_v<T, OLECHAR*>) HRESULT Out(T* out, V value) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}
// A bool argument prefers this overload to the template, so true comes out as -1 and not 1. The
// explicit template argument is what sends the converted value to the template; it can't call this
// overload again.
HRESULT Out(VARIANT_BOOL* out, bool value) { return Out<VARIANT_BOOL>(out, ToBool(value)); }
// The caller receives a newly allocated BSTR and must free it. The pointer is checked before the
// allocation, so a null out leaks nothing.
HRESULT Out(BSTR* out, std::u16string_view value) {
  if (!out) return E_POINTER;
  *out = Bstr(value).Detach();
  return S_OK;
}
// Hands out a pointer that the source still holds. A null value is a valid answer: the host gets
// S_OK and a null pointer, so it has to test the pointer and not just the result.
template <class I>
HRESULT OutInterface(IUnknown** out, I* value) {
  if (!out) return E_POINTER;
  *out = value;
  // The out pointer is a reference of its own, which the host releases. Without this AddRef that
  // release would take away the component's reference.
  if (value) value->AddRef();
  return S_OK;
}

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// The UTF-8 bytes of text in a memory stream positioned at its start.
ComPtr<IStream> Utf8Stream(std::u16string_view text) {
  // The size given to the stream is that of the converted bytes, not the number of UTF-16 units:
  // "é" is one unit but two bytes. No terminator is included.
  const std::string bytes = Utf16ToUtf8(text);
  ComPtr<IStream> stream;
  // SHCreateMemStream copies the bytes, so the local string may go away on return. Attach takes
  // over the reference the call returns without adding another; if the call fails, the result is a
  // null stream.
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  return stream;
}

// Keeps the low 32 bits and clears the rest, as window handles carry no more than that even in a
// 64-bit process. So 0xFFFFFFFF000A0B2C and 0x000A0B2C name the same window, and the 64-bit and
// 32-bit forms of the focus properties agree.
HWND HandleFromLow32(ULONGLONG value) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)));
}

// The header lines for the log, with the values of credential headers replaced. A line ends at
// CR LF, at a bare LF and at a bare CR alike: each of them separates headers for the engine.
std::u16string RedactedHeaders(std::u16string_view unescaped) {
  // Entries must be written in lower case: the name taken from each line is lowered before the
  // comparison, but these are not.
  static constexpr std::u16string_view kSecret[] = {u"authorization", u"proxy-authorization", u"cookie"};
  std::u16string result;
  std::size_t start = 0;
  for (;;) {
    // When no separator is left, find_first_of returns npos, and min turns that into the end of
    // the text. The test for the last line below relies on this.
    const std::size_t end = std::min(unescaped.find_first_of(u"\r\n", start), unescaped.size());
    const std::u16string_view line = unescaped.substr(start, end - start);
    const std::size_t colon = line.find(u':');
    bool secret = false;
    // A line without a colon has no header name to compare, so it goes to the log unchanged.
    if (colon != std::u16string_view::npos) {
      std::u16string name = Lower(std::u16string(line.substr(0, colon)));
      // Blanks around the name are dropped so that " Cookie :" is still recognised. If the name is
      // all blanks, this erase empties it, and the next one starts at npos + 1, which is 0, and
      // has nothing left to remove.
      name.erase(0, name.find_first_not_of(u" \t"));
      name.erase(name.find_last_not_of(u" \t") + 1);
      for (std::u16string_view candidate : kSecret) secret = secret || name == candidate;
    }
    // The name is kept as the host wrote it, case and blanks included, so the log still shows
    // which credential header was sent.
    result += secret ? std::u16string(line.substr(0, colon + 1)) + u" -REMOVED-" : std::u16string(line);
    // The loop ends here, after the last line has been added. Text that ends in a separator gives
    // one more, empty line, which adds nothing.
    if (end == unescaped.size()) return result;
    // CR LF is stepped over as one separator. Taking only its CR would leave the LF to end an
    // extra empty line. The substr may be a single character at the end of the text and then
    // simply doesn't match.
    const std::size_t next = unescaped.substr(end, 2) == u"\r\n" ? end + 2 : end + 1;
    // Separators are copied as they were, so the log shows the same line structure as the headers.
    result += unescaped.substr(end, next - end);
    start = next;
  }
}

// A request body in the log: its length only, as it may hold passwords or personal data.
std::u16string PostDataLogText(BSTR postData) {
  // The length is counted in UTF-8, the form in which Utf8Stream hands the body to the engine, so
  // "é" is logged as "(2 bytes)".
  return u"(" + Utf8ToUtf16(std::to_string(Utf16ToUtf8(Text(postData)).size())) + u" bytes)";
}

}  // namespace

// ---- form properties ---------------------------------------------------------------------------

#define LUMIQ_FORM_PROPERTY(Type, Name)                                                     \
  STDMETHODIMP TLumiq::get_##Name(Type* Value) { return Out(Value, FFormProperties.Name); } \
  STDMETHODIMP TLumiq::put_##Name(Type Value) {                                            \
    FFormProperties.Name = Value;                                                           \
    return S_OK;                                                                            \
  }
// For the properties of this table the getter reads back what is stored in FFormProperties and the
// setter only stores: none of them touches the window here. A new entry needs a field of the same
// name in FFormProperties.
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, AutoScroll)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, AutoSize)
LUMIQ_FORM_PROPERTY(TxActiveFormBorderStyle, AxBorderStyle)
LUMIQ_FORM_PROPERTY(LONG, BorderWidth)
LUMIQ_FORM_PROPERTY(OLE_COLOR, Color)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, KeyPreview)
LUMIQ_FORM_PROPERTY(LONG, PixelsPerInch)
LUMIQ_FORM_PROPERTY(TxPrintScale, PrintScale)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, Scaled)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, DropTarget)
LUMIQ_FORM_PROPERTY(TxPopupMode, PopupMode)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, ScreenSnap)
LUMIQ_FORM_PROPERTY(LONG, SnapBuffer)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, DockSite)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, DoubleBuffered)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, ParentDoubleBuffered)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, UseDockManager)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, AlignWithMargins)
LUMIQ_FORM_PROPERTY(VARIANT_BOOL, ParentCustomHint)
#undef LUMIQ_FORM_PROPERTY

STDMETHODIMP TLumiq::get_Caption(BSTR* Value) { return Out(Value, FFormProperties.Caption); }
// Stores the text for get_Caption without setting the window's title. A copy is needed because an
// incoming BSTR belongs to the caller, who frees it after the call. HelpFile and StyleName below
// work the same way.
STDMETHODIMP TLumiq::put_Caption(BSTR Value) {
  FFormProperties.Caption = Text(Value);
  return S_OK;
}
STDMETHODIMP TLumiq::get_HelpFile(BSTR* Value) { return Out(Value, FFormProperties.HelpFile); }
STDMETHODIMP TLumiq::put_HelpFile(BSTR Value) {
  FFormProperties.HelpFile = Text(Value);
  return S_OK;
}
STDMETHODIMP TLumiq::get_StyleName(BSTR* Value) { return Out(Value, FFormProperties.StyleName); }
STDMETHODIMP TLumiq::put_StyleName(BSTR Value) {
  FFormProperties.StyleName = Text(Value);
  return S_OK;
}
// Asks the window itself instead of a stored flag, so a change made through EnableWindow elsewhere
// is seen too.
STDMETHODIMP TLumiq::get_Enabled(VARIANT_BOOL* Value) { return Out(Value, IsWindowEnabled(FForm) != FALSE); }
STDMETHODIMP TLumiq::put_Enabled(VARIANT_BOOL Value) {
  EnableWindow(FForm, Flag(Value));
  return S_OK;
}
// The temporary ComPtr takes a reference and Detach leaves it with the caller, who releases it.
// With no font set, the result is S_OK and a null pointer.
STDMETHODIMP TLumiq::get_Font(IFontDisp** Value) {
  if (!Value) return E_POINTER;
  *Value = ComPtr<IFontDisp>(FFont).Detach();
  return S_OK;
}
// Keeps the object itself and not a copy, so later changes the host makes to that font show here
// as well. Basic calls this one for a plain assignment and putref_Font for Set; both must do the
// same.
STDMETHODIMP TLumiq::put_Font(IFontDisp* Value) {
  FFont = Value;
  return S_OK;
}
STDMETHODIMP TLumiq::putref_Font(IFontDisp* Value) {
  FFont = Value;
  return S_OK;
}
// True when the focus is on the control's window or a descendant of it. GetFocus knows only the
// windows of the calling thread's message queue and returns null when the focus is elsewhere.
STDMETHODIMP TLumiq::get_Active(VARIANT_BOOL* Value) { return Out(Value, GetFocus() == FForm || IsChild(FForm, GetFocus())); }
// A fixed answer with no state behind it, like VisibleDockClientCount below.
STDMETHODIMP TLumiq::get_AlignDisabled(VARIANT_BOOL* Value) { return Out(Value, false); }
STDMETHODIMP TLumiq::get_MouseInClient(VARIANT_BOOL* Value) { return Out(Value, FMouseInClient); }
STDMETHODIMP TLumiq::get_VisibleDockClientCount(LONG* Value) { return Out(Value, 0); }
STDMETHODIMP TLumiq::get_CurrentPPI(LONG* Value) { return Out(Value, FFormProperties.CurrentPPI); }
STDMETHODIMP TLumiq::get_ExplicitLeft(LONG* Value) {
  // Zeroed first, so if GetWindowRect fails the property reads 0 and not whatever was on the
  // stack. The values are screen coordinates, not positions within the container's window.
  RECT r{};
  GetWindowRect(FForm, &r);
  return Out(Value, r.left);
}
STDMETHODIMP TLumiq::get_ExplicitTop(LONG* Value) {
  RECT r{};
  GetWindowRect(FForm, &r);
  return Out(Value, r.top);
}
// Uses the client rectangle, unlike ExplicitLeft and ExplicitTop. Its left and top are 0, so right
// is the width itself, without any window border; bottom serves as the height in the same way.
STDMETHODIMP TLumiq::get_ExplicitWidth(LONG* Value) {
  RECT r{};
  GetClientRect(FForm, &r);
  return Out(Value, r.right);
}
STDMETHODIMP TLumiq::get_ExplicitHeight(LONG* Value) {
  RECT r{};
  GetClientRect(FForm, &r);
  return Out(Value, r.bottom);
}
// 96 pixels per inch is scale 1, so 120 gives 1.25 and 144 gives 1.5. The divisor is a float
// because integer division would turn 120 / 96 into 1.
STDMETHODIMP TLumiq::get_ScaleFactor(FLOAT* Value) { return Out(Value, FFormProperties.CurrentPPI / 96.0f); }

// Reports the component's flag and not the state of the window, so the answer stays True while a
// parent window is hidden.
STDMETHODIMP TLumiq::get_Visible(VARIANT_BOOL* Value) {
  return Guard([&] { return Out(Value, FEdgeBrowser->GetVisibleEnabled()); });
}
STDMETHODIMP TLumiq::put_Visible(VARIANT_BOOL Value) {
  return Guard([&] {
    // The window and the component have to change together. get_Visible reads only the component's
    // flag, so with ShowWindow alone the property would read back its old value.
    ShowWindow(FForm, Flag(Value) ? SW_SHOW : SW_HIDE);
    FEdgeBrowser->SetVisibleEnabled(Flag(Value));
  });
}

// ---- forwarders to the browser component -------------------------------------------------------

#define LUMIQ_SETTING(Name)                                                                                  \
  STDMETHODIMP TLumiq::get_##Name(VARIANT_BOOL* Value) {                                                    \
    return Guard([&] { return Out(Value, FEdgeBrowser->Get##Name()); });                                   \
  }                                                                                                          \
  STDMETHODIMP TLumiq::put_##Name(VARIANT_BOOL Value) { return Guard([&] { FEdgeBrowser->Set##Name(Flag(Value)); }); }
// Settings are read from the component at every call and no copy is kept in this class. The name
// is pasted into both sides, so an entry needs Get and Set members of exactly that name in the
// component.
LUMIQ_SETTING(DefaultContextMenusEnabled)
LUMIQ_SETTING(BuiltInErrorPageEnabled)
LUMIQ_SETTING(DefaultScriptDialogsEnabled)
LUMIQ_SETTING(DevToolsEnabled)
LUMIQ_SETTING(ScriptEnabled)
LUMIQ_SETTING(StatusBarEnabled)
LUMIQ_SETTING(WebMessageEnabled)
LUMIQ_SETTING(ZoomControlEnabled)
LUMIQ_SETTING(BrowserAcceleratorKeysEnabled)
LUMIQ_SETTING(GeneralAutofillEnabled)
LUMIQ_SETTING(PasswordAutosaveEnabled)
LUMIQ_SETTING(Muted)
LUMIQ_SETTING(AllowSingleSignOnUsingOSPrimaryAccount)
LUMIQ_SETTING(InPrivateMode)
#undef LUMIQ_SETTING

#define LUMIQ_TEXT_PROPERTY(Name)                                                                               \
  STDMETHODIMP TLumiq::get_##Name(BSTR* Value) { return Guard([&] { return Out(Value, FEdgeBrowser->Get##Name()); }); } \
  STDMETHODIMP TLumiq::put_##Name(BSTR Value) { return Guard([&] { FEdgeBrowser->Set##Name(Text(Value)); }); }
LUMIQ_TEXT_PROPERTY(UserAgent)
LUMIQ_TEXT_PROPERTY(AdditionalBrowserArguments)
LUMIQ_TEXT_PROPERTY(Language)
LUMIQ_TEXT_PROPERTY(TargetCompatibleBrowserVersion)
LUMIQ_TEXT_PROPERTY(ProfileName)
#undef LUMIQ_TEXT_PROPERTY

#define LUMIQ_STATE(Type, Name, Read) \
  STDMETHODIMP TLumiq::get_##Name(Type* Value) { return Guard([&] { return Out(Value, FEdgeBrowser->Read()); }); }
LUMIQ_STATE(VARIANT_BOOL, CanGoBack, CanGoBack)
LUMIQ_STATE(VARIANT_BOOL, CanGoForward, CanGoForward)
LUMIQ_STATE(BSTR, DocumentTitle, DocumentTitle)
LUMIQ_STATE(BSTR, BrowserVersionString, BrowserVersionInfo)
LUMIQ_STATE(ULONG, BrowserProcessID, BrowserProcessID)
LUMIQ_STATE(LONG, BrowserProcessIDLong, BrowserProcessID)
LUMIQ_STATE(VARIANT_BOOL, ContainsFullScreenElement, ContainsFullScreenElement)
LUMIQ_STATE(VARIANT_BOOL, WebViewCreated, WebViewCreated)
LUMIQ_STATE(BSTR, StatusBarText, StatusBarText)
LUMIQ_STATE(VARIANT_BOOL, IsDocumentPlayingAudio, IsDocumentPlayingAudio)
LUMIQ_STATE(VARIANT_BOOL, IsSuspended, IsSuspended)
LUMIQ_STATE(VARIANT_BOOL, IsDownloadDialogOpen, IsDefaultDownloadDialogOpen)
LUMIQ_STATE(LONG, LastErrorCode, LastErrorCode)
LUMIQ_STATE(BSTR, LastErrorMessage, LastErrorMessage)
LUMIQ_STATE(BSTR, WebView2LoaderPath, GetWebView2LoaderPath)
LUMIQ_STATE(DOUBLE, ZoomFactor, GetZoomFactor)
LUMIQ_STATE(DOUBLE, SizeRatio, GetSizeRatio)
LUMIQ_STATE(TxControllerType, ControllerType, GetControllerType)
LUMIQ_STATE(TxDownloadDialogCornerAlignment, DownloadDialogCornerAlignment, GetDefaultDownloadDialogCornerAlignment)
#undef LUMIQ_STATE

STDMETHODIMP TLumiq::put_ZoomFactor(DOUBLE Value) { return Guard([&] { FEdgeBrowser->SetZoomFactor(Value); }); }
STDMETHODIMP TLumiq::put_SizeRatio(DOUBLE Value) { return Guard([&] { FEdgeBrowser->SetSizeRatio(Value); }); }
STDMETHODIMP TLumiq::put_ControllerType(TxControllerType Value) {
  return Guard([&] { FEdgeBrowser->SetControllerType(static_cast<int>(Value)); });
}
STDMETHODIMP TLumiq::put_DownloadDialogCornerAlignment(TxDownloadDialogCornerAlignment Value) {
  return Guard([&] {
    // The cast passes the number on without a mapping table, so the automation enum has to number
    // its corners as WebView2 does. The same holds for the resource contexts and focus reasons
    // cast further down.
    FEdgeBrowser->SetDefaultDownloadDialogCornerAlignment(
        static_cast<COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT>(Value));
  });
}

// Name is the automation method and Call the component's method, which may differ: Reload calls
// Refresh. LogText must be a string literal. Its first character is tested, so an empty literal
// switches the log line off for that method.
#define LUMIQ_OPERATION(Name, Call, LogText)                 \
  STDMETHODIMP TLumiq::Name() {                              \
    return Guard([&] {                                       \
      if (*LogText && LogEnabled) WriteLogLine(1, LogText); \
      FEdgeBrowser->Call();                                  \
    });                                                      \
  }
LUMIQ_OPERATION(GoBack, GoBack, "")
LUMIQ_OPERATION(GoForward, GoForward, "")
LUMIQ_OPERATION(Reload, Refresh, "")
LUMIQ_OPERATION(Stop, Stop, "")
LUMIQ_OPERATION(CreateWebView, CreateWebView, "CreateWebView")
LUMIQ_OPERATION(CloseWebView, CloseWebView, "CloseWebView")
LUMIQ_OPERATION(CloseBrowserProcess, CloseBrowserProcess, "CloseBrowserProcess")
LUMIQ_OPERATION(OpenDevToolsWindow, OpenDevToolsWindow, "OpenDevToolsWindow")
LUMIQ_OPERATION(OpenTaskManagerWindow, OpenTaskManagerWindow, "OpenTaskManagerWindow")
LUMIQ_OPERATION(OpenDownloadDialog, OpenDefaultDownloadDialog, "OpenDownloadDialog")
LUMIQ_OPERATION(CloseDownloadDialog, CloseDefaultDownloadDialog, "CloseDownloadDialog")
LUMIQ_OPERATION(FocusNextObject, FocusNextObject, "")
LUMIQ_OPERATION(FocusPreviousObject, FocusPreviousObject, "")
#undef LUMIQ_OPERATION

STDMETHODIMP TLumiq::NavigateToString(BSTR Html) {
  // The bool is dropped on purpose of the signature: the host gets no sign in the HRESULT that the
  // component refused the page. Code inside the control can call StartNavigateToString itself to
  // learn it.
  return Guard([&] { StartNavigateToString(Text(Html)); });
}
bool TLumiq::StartNavigateToString(const std::u16string& html) {
  // LogEnabled is tested before the text is put together, as the line holds the whole page and
  // would otherwise be built for nothing. The other log lines that copy host text do the same.
  if (LogEnabled) WriteLogLine(1, u"NavigateToString \r\n" + html);
  return FEdgeBrowser->NavigateToString(html);
}
// Goes straight to the component, so unlike NavigateToString it writes no log line. The second
// argument is accepted to match the interface and ignored.
STDMETHODIMP TLumiq::LoadHtml(BSTR Html, BSTR) { return Guard([&] { FEdgeBrowser->NavigateToString(Text(Html)); }); }
STDMETHODIMP TLumiq::ExecuteScript(BSTR script) { return Guard([&] { return RunDocumentScript(Text(script)); }); }
// S_OK means that the script was handed to the component. What the script returns, or whether it
// fails, can't be seen from this result.
HRESULT TLumiq::RunDocumentScript(std::u16string_view script) {
  if (LogEnabled) WriteLogLine(1, u"ExecuteScript\r\n" + std::u16string(script));
  FEdgeBrowser->ExecuteScript(std::u16string(script));
  return S_OK;
}
// The text must be valid JSON, as the page receives the parsed value: {"a":1} arrives as an
// object. Sent through PostWebMessageAsString, the same seven characters arrive as a plain string.
STDMETHODIMP TLumiq::PostWebMessageAsJson(BSTR webMessageAsJson) {
  return Guard([&] {
    if (LogEnabled) WriteLogLine(1, u"PostWebMessageAsJson " + Text(webMessageAsJson));
    FEdgeBrowser->PostWebMessageAsJson(Text(webMessageAsJson));
  });
}
STDMETHODIMP TLumiq::PostWebMessageAsString(BSTR webMessageAsString) {
  return Guard([&] {
    if (LogEnabled) WriteLogLine(1, u"PostWebMessageAsString " + Text(webMessageAsString));
    FEdgeBrowser->PostWebMessageAsString(Text(webMessageAsString));
  });
}
STDMETHODIMP TLumiq::ClearVirtualHostNameToFolderMapping(BSTR hostName) {
  return Guard([&] {
    if (LogEnabled) WriteLogLine(1, u"ClearVirtualHostNameToFolderMapping " + Text(hostName));
    FEdgeBrowser->ClearVirtualHostNameToFolderMapping(Text(hostName));
  });
}
STDMETHODIMP TLumiq::SetVirtualHostNameToFolderMapping(BSTR hostName, BSTR folderPath,
                                                        TxHostResourceAccessKind accessKind) {
  return Guard([&] {
    if (LogEnabled)
      WriteLogLine(1, u"SetVirtualHostNameToFolderMapping " + Text(hostName) + u" -> " + Text(folderPath));
    // Automation lets a host pass any integer for an enum. Only 1 and 2 go through; anything else,
    // such as 7 or -1, becomes 0, which is WebView2's value for denying access, so an unknown
    // value opens nothing.
    const LONG kind = static_cast<LONG>(accessKind);
    FEdgeBrowser->SetVirtualHostNameToFolderMapping(
        Text(hostName), Text(folderPath),
        static_cast<COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND>(kind == 1 || kind == 2 ? kind : 0));
  });
}
STDMETHODIMP TLumiq::AddWebResourceRequestedFilter(BSTR URI, TxResourceContext ResourceContext) {
  return Guard([&] {
    // The context is logged as its number. std::to_string gives narrow text, which has to be
    // widened before it can be joined to the UTF-16 line.
    if (LogEnabled)
      WriteLogLine(1, u"AddWebResourceRequestedFilter uri: \"" + Text(URI) + u"\" resource: " +
                          Utf8ToUtf16(std::to_string(static_cast<LONG>(ResourceContext))));
    FEdgeBrowser->AddWebResourceRequestedFilter(Text(URI),
                                                static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(ResourceContext));
  });
}
// A filter is identified by address pattern and context together, so both have to be the ones
// given to AddWebResourceRequestedFilter.
STDMETHODIMP TLumiq::RemoveWebResourceRequestedFilter(BSTR URI, TxResourceContext ResourceContext) {
  return Guard([&] {
    if (LogEnabled)
      WriteLogLine(1, u"RemoveWebResourceRequestedFilter uri: \"" + Text(URI) + u"\" resource: " +
                          Utf8ToUtf16(std::to_string(static_cast<LONG>(ResourceContext))));
    FEdgeBrowser->RemoveWebResourceRequestedFilter(Text(URI),
                                                   static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(ResourceContext));
  });
}
STDMETHODIMP TLumiq::AddDevToolsProtocolEventReceived(BSTR eventName) {
  return Guard([&] { FEdgeBrowser->AddDevToolsProtocolEventReceived(Text(eventName)); });
}
STDMETHODIMP TLumiq::RemoveDevToolsProtocolEventReceived(BSTR eventName) {
  return Guard([&] { FEdgeBrowser->RemoveDevToolsProtocolEventReceived(Text(eventName)); });
}
// The parameters are one JSON object as text, "{}" when the method takes none. The protocol's
// answer is not part of this call's result.
STDMETHODIMP TLumiq::CallDevToolsProtocolMethod(BSTR methodName, BSTR parametersAsJson) {
  return Guard([&] { FEdgeBrowser->CallDevToolsProtocolMethod(Text(methodName), Text(parametersAsJson)); });
}
STDMETHODIMP TLumiq::MoveFocus(TxMoveFocusReason Reason) {
  return Guard([&] { FEdgeBrowser->MoveFocus(static_cast<COREWEBVIEW2_MOVE_FOCUS_REASON>(Reason)); });
}
// The ULONG and OLE_HANDLE forms below widen their value and come through here, so the reduction
// to 32 bits happens in one place for all three.
STDMETHODIMP TLumiq::put_NextFocusWindowHandle(ULONGLONG Value) {
  FEdgeBrowser->SetNextFocusWindowHandle(HandleFromLow32(Value));
  return S_OK;
}
STDMETHODIMP TLumiq::put_NextFocusWindowHandleUInt(ULONG Value) { return put_NextFocusWindowHandle(Value); }
STDMETHODIMP TLumiq::put_NextFocusWindowHandleHwnd(OLE_HANDLE Value) {
  return put_NextFocusWindowHandle(static_cast<ULONGLONG>(Value));
}
// Same arrangement as for the next window: the two 32-bit forms call this one.
STDMETHODIMP TLumiq::put_PreviousFocusWindowHandle(ULONGLONG Value) {
  FEdgeBrowser->SetPreviousFocusWindowHandle(HandleFromLow32(Value));
  return S_OK;
}
STDMETHODIMP TLumiq::put_PreviousFocusWindowHandleUInt(ULONG Value) { return put_PreviousFocusWindowHandle(Value); }
STDMETHODIMP TLumiq::put_PreviousFocusWindowHandleHwnd(OLE_HANDLE Value) {
  return put_PreviousFocusWindowHandle(static_cast<ULONGLONG>(Value));
}

// ---- engine and automation objects -------------------------------------------------------------

STDMETHODIMP TLumiq::get_DefaultInterface(IUnknown** Value) { return OutInterface(Value, FEdgeBrowser->DefaultInterface()); }
// As with the other engine objects here, the host gets S_OK and null while the component has no
// such object.
STDMETHODIMP TLumiq::get_Controller(IUnknown** Value) { return OutInterface(Value, FEdgeBrowser->ControllerInterface()); }
STDMETHODIMP TLumiq::get_Environment(IUnknown** Value) { return OutInterface(Value, FEdgeBrowser->EnvironmentInterface()); }
STDMETHODIMP TLumiq::get_Settings(IUnknown** Value) { return OutInterface(Value, FEdgeBrowser->SettingsInterface()); }
// The control's own dispatch interface, not one of the engine's. The AddRef is for the reference
// that the host will release.
STDMETHODIMP TLumiq::get_IDispatchPointer(IDispatch** Value) {
  if (!Value) return E_POINTER;
  *Value = DefaultInterface();
  (*Value)->AddRef();
  return S_OK;
}
STDMETHODIMP TLumiq::get_CookieManager(ILumiqCookieManager** Value) {
  return Guard([&]() -> HRESULT {
    if (!Value) return E_POINTER;
    *Value = nullptr;
    // Stays null if the component has no cookie manager to give. The host then receives S_OK with
    // the null set above, and no wrapper is made.
    ComPtr<ICoreWebView2CookieManager> manager;
    FEdgeBrowser->GetCookieManager(manager);
    // Detach leaves the reference from Create with the host, so no AddRef is needed. If the smart
    // pointer kept it, the wrapper would be released at the end of this statement and the host
    // would hold a dead pointer.
    if (manager) *Value = TLumiqCookieManager::Create(manager.Get()).Detach()->DefaultInterface();
    return S_OK;
  });
}
STDMETHODIMP TLumiq::get_Profile(ILumiqProfile** Value) {
  return Guard([&]() -> HRESULT {
    if (!Value) return E_POINTER;
    *Value = nullptr;
    ComPtr<ICoreWebView2Profile> profile;
    FEdgeBrowser->GetProfile(profile);
    // Ownership passes to the host as in get_CookieManager; a missing profile is again null with
    // S_OK.
    if (profile) *Value = TLumiqProfile::Create(profile.Get()).Detach()->DefaultInterface();
    return S_OK;
  });
}

// ---- the control's own members -----------------------------------------------------------------

STDMETHODIMP TLumiq::Navigate(BSTR URL) {
  // The outcome of StartNavigate isn't passed on, so a refused address still isn't visible in the
  // HRESULT.
  return Guard([&] { StartNavigate(Text(URL)); });
}

bool TLumiq::StartNavigate(const std::u16string& url) {
  FLumiqProtocolSource.clear();
  if (LogEnabled) WriteLogLine(1, u"Navigate " + url);
  if (Lower(url).starts_with(u"lumiq://")) return HandleLumiqProtocol(url);
  if (FEdgeBrowser->Navigate(url)) return true;
  // Without a web view the address waits for the engine, which only comes while one is being
  // created; with one, the engine has refused the address.
  return !FEdgeBrowser->DefaultInterface() && FEdgeBrowser->BrowserControlState() == TBrowserControlState::Creating;
}

STDMETHODIMP TLumiq::get_Source(BSTR* Value) {
  return Guard([&] {
    std::u16string source = FEdgeBrowser->LocationURL();
    if (source.empty()) source = FLumiqProtocolSource;
    return Out(Value, source);
  });
}

// Returns null both when the engine can't build requests and when building one failed. The callers
// check for a missing environment beforehand, so that they can log that case separately.
ComPtr<ICoreWebView2WebResourceRequest> TLumiq::BuildWebResourceRequest(BSTR URI, BSTR Method, BSTR PostData,
                                                                        BSTR Headers) {
  ComPtr<ICoreWebView2Environment2> environment;
  // CreateWebResourceRequest isn't in the base environment interface but in
  // ICoreWebView2Environment2, which an older runtime may not offer. The pointer then stays null
  // and the method gives up without recording a result.
  if (ICoreWebView2Environment* base = FEdgeBrowser->EnvironmentInterface())
    base->QueryInterface(IID_OF(ICoreWebView2Environment2), environment.put_void());
  if (!environment) return nullptr;
  // An empty body still becomes a stream, one with no bytes.
  ComPtr<IStream> postData = Utf8Stream(Text(PostData));
  const std::u16string headers = UnescapeHeaderText(Text(Headers));
  const std::u16string uri = Text(URI);
  const std::u16string method = Text(Method);
  ComPtr<ICoreWebView2WebResourceRequest> request;
  const HRESULT hr = environment->CreateWebResourceRequest(AsWide(uri.c_str()), AsWide(method.c_str()), postData.Get(), AsWide(headers.c_str()),
                                                           request.put());
  // Recorded on success and failure alike. The callers turn a failure into a null request or
  // false, so this record is where the HRESULT itself goes.
  FEdgeBrowser->RecordResult(hr);
  return SUCCEEDED(hr) ? request : nullptr;
}

STDMETHODIMP TLumiq::NavigateWithWebResourceRequest(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers) {
  return Guard([&] { StartNavigateWithWebResourceRequest(URI, Method, PostData, Headers); });
}

// Returns false at once when there is no environment. Unlike an address in StartNavigate, this
// can't wait for the engine: the request object is created by the environment and so can't exist
// before it.
bool TLumiq::StartNavigateWithWebResourceRequest(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers) {
  FLumiqProtocolSource.clear();
  // Only the length of the body is written; the address, method and headers are left out of this
  // line.
  if (LogEnabled) WriteLogLine(1, u"NavigateWithWebResourceRequest\r\nPostData\r\n" + PostDataLogText(PostData));
  if (!FEdgeBrowser->EnvironmentInterface()) {
    WriteLogLine(1, "Environment not assigned");
    return false;
  }
  ComPtr<ICoreWebView2WebResourceRequest> request = BuildWebResourceRequest(URI, Method, PostData, Headers);
  if (!request) {
    WriteLogLine(1, "Request not assigned");
    return false;
  }
  WriteLogLine(1, "Request assigned");
  // The request is only lent: the local ComPtr drops its reference on return, so whoever needs it
  // longer has to hold its own.
  return FEdgeBrowser->NavigateWithWebResourceRequest(request.Get());
}

// Only a null Result is reported as an error. A missing environment or a failed creation gives
// S_OK with Result null, so the host must test the object before using it.
STDMETHODIMP TLumiq::CreateWebResourceRequest(BSTR URI, BSTR Method, BSTR PostData, BSTR Headers,
                                              ILumiqWebResourceRequest** Result) {
  return Guard([&]() -> HRESULT {
    if (!Result) return E_POINTER;
    *Result = nullptr;
    // The headers are unescaped before redaction, just as they are for the request itself.
    // Redacting the raw text could miss a credential header that becomes a separate line only
    // after unescaping. The body isn't logged at all.
    if (LogEnabled)
      WriteLogLine(1, u"CreateWebResourceRequest URI " + Text(URI) + u" Method " + Text(Method) + u" Headers \r\n" +
                          RedactedHeaders(UnescapeHeaderText(Text(Headers))));
    if (!FEdgeBrowser->EnvironmentInterface()) {
      WriteLogLine(1, "environment not assigned");
      return S_OK;
    }
    ComPtr<ICoreWebView2WebResourceRequest> request = BuildWebResourceRequest(URI, Method, PostData, Headers);
    if (!request) {
      WriteLogLine(1, "request not assigned");
      return S_OK;
    }
    WriteLogLine(1, "Request assigned");
    *Result = TLumiqWebResourceRequest::Create(request.Get()).Detach()->DefaultInterface();
    return S_OK;
  });
}

STDMETHODIMP TLumiq::CreateWebResourceResponse(BSTR Content, LONG StatusCode, BSTR ReasonPhrase, BSTR Headers,
                                               ILumiqWebResourceResponse** Result) {
  return Guard([&]() -> HRESULT {
    if (!Result) return E_POINTER;
    *Result = nullptr;
    WriteLogLine(1, "CreateWebResourceResponse");
    // The base interface is enough here, since it already has CreateWebResourceResponse; no query
    // for a later one is needed, unlike for requests.
    ICoreWebView2Environment* environment = FEdgeBrowser->EnvironmentInterface();
    if (!environment) {
      WriteLogLine(1, "environment not assigned");
      return S_OK;
    }
    // The content is sent as UTF-8 whatever the headers say, so a charset given by the host in
    // Content-Type should be utf-8.
    ComPtr<IStream> content = Utf8Stream(Text(Content));
    const std::u16string headers = UnescapeHeaderText(Text(Headers));
    const std::u16string reason = Text(ReasonPhrase);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT hr =
        environment->CreateWebResourceResponse(content.Get(), StatusCode, AsWide(reason.c_str()), AsWide(headers.c_str()), response.put());
    FEdgeBrowser->RecordResult(hr);
    // Both are tested because the wrapper below needs an object: a success code without one is
    // treated like a failure. The host sees S_OK and null in either case.
    if (FAILED(hr) || !response) {
      WriteLogLine(1, "response not assigned");
      return S_OK;
    }
    WriteLogLine(1, "Response assigned");
    *Result = TLumiqWebResourceResponse::Create(response.Get()).Detach()->DefaultInterface();
    return S_OK;
  });
}

STDMETHODIMP TLumiq::get_SynchronousTimeOut(LONG* Value) { return Out(Value, FSyncCallTimeOut); }
STDMETHODIMP TLumiq::put_SynchronousTimeOut(LONG Value) {
  // Values out of range are moved to the nearest limit without an error: 10 becomes 60 and 1000000
  // becomes 900000. The host can read the property back to learn what was kept.
  FSyncCallTimeOut = std::clamp<LONG>(Value, 60, 900000);
  return S_OK;
}

STDMETHODIMP TLumiq::get_UserDataFolder(BSTR* Value) { return Out(Value, FDefaultUserDataFolder); }
STDMETHODIMP TLumiq::put_UserDataFolder(BSTR Value) {
  return Guard([&] {
    const std::u16string folder = Text(Value);
    // Written before the comparison, so the log shows an assignment even when it changes nothing.
    WriteLogLine(0, u"Set UserDataFolder: " + folder);
    // Setting the same folder again must not reach the component. The comparison is exact, so a
    // different case or a trailing backslash counts as a new folder.
    if (folder == FDefaultUserDataFolder) return;
    FDefaultUserDataFolder = folder;
    FEdgeBrowser->SetUserDataFolder(folder);
  });
}

STDMETHODIMP TLumiq::get_DefaultUserDataFolderLocation(TxUserDataFolderLocation* Value) {
  return Out(Value, FUserDataFolderLocation);
}
// Only remembers the choice; a folder already set through put_UserDataFolder isn't touched here.
STDMETHODIMP TLumiq::put_DefaultUserDataFolderLocation(TxUserDataFolderLocation Value) {
  FUserDataFolderLocation = Value;
  return S_OK;
}

// The getter comes from the LUMIQ_STATE table above and reads the component, so the path has no
// second copy in this class.
STDMETHODIMP TLumiq::put_WebView2LoaderPath(BSTR Value) {
  return Guard([&] {
    WriteLogLine(0, u"Set WebView2LoaderPath: " + Text(Value));
    FEdgeBrowser->SetWebView2LoaderPath(Text(Value));
  });
}

STDMETHODIMP TLumiq::get_CreateWebViewOnCreate(VARIANT_BOOL* Value) { return Out(Value, FCreateWebViewOnCreate); }
// Storing True creates nothing by itself; a host that wants the web view at this moment calls
// CreateWebView.
STDMETHODIMP TLumiq::put_CreateWebViewOnCreate(VARIANT_BOOL Value) {
  FCreateWebViewOnCreate = Flag(Value);
  return S_OK;
}
STDMETHODIMP TLumiq::get_WindowClosedRequestEnabled(VARIANT_BOOL* Value) { return Out(Value, FWindowClosedRequest); }
STDMETHODIMP TLumiq::put_WindowClosedRequestEnabled(VARIANT_BOOL Value) {
  FWindowClosedRequest = Flag(Value);
  return S_OK;
}
STDMETHODIMP TLumiq::get_EventsUseHexadecimal(VARIANT_BOOL* Value) { return Out(Value, FEventsUseHexadecimal); }
STDMETHODIMP TLumiq::put_EventsUseHexadecimal(VARIANT_BOOL Value) {
  FEventsUseHexadecimal = Flag(Value);
  return S_OK;
}
STDMETHODIMP TLumiq::get_WebResourceResponseReceivedEnabled(VARIANT_BOOL* Value) {
  return Out(Value, FWebResourceResponseReceivedEnabled);
}
STDMETHODIMP TLumiq::put_WebResourceResponseReceivedEnabled(VARIANT_BOOL Value) {
  WriteLogLine(0, "WebResourceResponseReceivedEnabled: " + BoolText(Flag(Value)));
  FWebResourceResponseReceivedEnabled = Flag(Value);
  return S_OK;
}
STDMETHODIMP TLumiq::get_LumiqAboutPageEnabled(VARIANT_BOOL* Value) { return Out(Value, FbLumiqAboutPageEnabled); }
STDMETHODIMP TLumiq::put_LumiqAboutPageEnabled(VARIANT_BOOL Value) {
  FbLumiqAboutPageEnabled = Flag(Value);
  return S_OK;
}
STDMETHODIMP TLumiq::get_PrintToPdfFilePath(BSTR* Value) { return Out(Value, FPrintToPdfFilePath); }

STDMETHODIMP TLumiq::get_RegisteredPath(BSTR* Value) { return Out(Value, OwnModulePath()); }
STDMETHODIMP TLumiq::get_VersionString(BSTR* Value) {
  // Without a module path the version is an empty string with S_OK, and FileVersionText isn't
  // asked about a file without a name.
  const std::u16string own = OwnModulePath();
  return Out(Value, own.empty() ? std::u16string() : Utf8ToUtf16(FileVersionText(own)));
}

// The handle goes through uintptr_t, which is unsigned, so in a 32-bit process the upper half of
// the result is zero and not a copied sign bit.
STDMETHODIMP TLumiq::get_WindowHandle(ULONGLONG* Value) {
  return Out(Value, static_cast<ULONGLONG>(reinterpret_cast<std::uintptr_t>(FForm)));
}
// OLE_HANDLE has 32 bits, so the cast in Out drops the upper half. Nothing is lost, for the reason
// given at HandleFromLow32.
STDMETHODIMP TLumiq::get_WindowHandleHwnd(OLE_HANDLE* Value) { return Out(Value, reinterpret_cast<std::uintptr_t>(FForm)); }
STDMETHODIMP TLumiq::get_WebView2WindowHandle(ULONGLONG* Value) {
  return Guard([&] {
    // The component is asked for its handle only once the web view exists. Until then the property
    // is 0, which the host can take as "not yet".
    const HWND handle = FWebViewCreated ? FEdgeBrowser->Handle() : nullptr;
    return Out(Value, static_cast<ULONGLONG>(reinterpret_cast<std::uintptr_t>(handle)));
  });
}
STDMETHODIMP TLumiq::get_WebView2WindowHandleHwnd(OLE_HANDLE* Value) {
  return Guard([&] {
    // Same condition as in the 64-bit form, so the two properties never disagree on whether there
    // is a window.
    const HWND handle = FWebViewCreated ? FEdgeBrowser->Handle() : nullptr;
    return Out(Value, reinterpret_cast<std::uintptr_t>(handle));
  });
}

STDMETHODIMP TLumiq::WriteLog(BSTR Value) {
  // The prefix tells the host's own lines from those of the control in the same log. LogEnabled
  // isn't tested here; the line goes to WriteLogLine in any case, with level 0.
  WriteLogLine(0, u"[APP] " + Text(Value));
  return S_OK;
}

}  // namespace lumiq
