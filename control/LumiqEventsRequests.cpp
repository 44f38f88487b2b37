// The engine's requests that the host answers through by-reference arguments: permissions, script
// dialogs, downloads, client certificates and accelerator keys, and the process failure report.
// Each handler reads the engine's values, raises the event with them, and writes back to the engine
// only what the host changed, in a fixed order.
#include <cmath>
#include <string>

#include "automation/LumiqDownloadOperation.h"
#include "automation/LumiqPhysicalKeyStatus.h"
#include "control/Lumiqfrm.h"
#include "platform/oledate.h"
#include "platform/strings.h"
#include "scripting/Json.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

namespace Id = ILumiqEventsDispId;

constexpr char16_t kPathDelimiter = u'/';

// The spelling with a capital letter goes straight into the log lines. Host values pass through
// Flag first, so -1 and 1 both read "True".
std::string BoolText(bool value) { return value ? "True" : "False"; }

// Automation's true is -1 with all bits set, while a Win32 BOOL is usually 1. Engine values
// therefore go through here before a host sees them, or a host comparing with True would miss.
VARIANT_BOOL VBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The way back from VBool. Any nonzero value counts as true, so a host that writes 1 instead of -1
// is understood.
bool Flag(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

// Lets a host return a folder with or without the closing delimiter: "/tmp" and "/tmp/" both come
// out as "/tmp/".
std::u16string WithTrailingDelimiter(std::u16string path) {
  if (path.empty() || path.back() != kPathDelimiter) path += kPathDelimiter;
  return path;
}

// A JSON number is kept as its decimal digits in text, not as a double, so an integer never picks
// up a fraction or an exponent.
json::Value JsonNumber(long long n) {
  json::Value v;
  v.kind = json::Kind::Number;
  v.text = Utf8ToUtf16(std::to_string(n));
  return v;
}

json::Value JsonString(std::u16string_view s) {
  json::Value v;
  v.kind = json::Kind::String;
  v.text = std::u16string(s);
  return v;
}

json::Value JsonBool(bool b) {
  json::Value v;
  v.kind = json::Kind::Bool;
  v.boolean = b;
  return v;
}

// Seconds since 1970-01-01 (UTC), rounded to whole seconds, as "YYYY-MM-DDTHH:MM:SS.000Z".
std::u16string UnixTimeText(double seconds) {
  // Rounding comes before the split into day and time, so a fraction close to midnight moves the
  // date too: 86399.6 becomes 86400, which is day 1 at second 0 and not day 0 at second 86400.
  const double whole = std::round(seconds);
  const double days = whole / 86400.0;
  // Floor, not truncation, keeps the time of day positive before 1970. For -1 second the day is -1
  // and the second of the day is 86399, which reads 1969-12-31T23:59:59.
  const double day = std::floor(days);
  const double secondOfDay = whole - day * 86400.0;
  // OLE dates count days from 1899-12-30, and 1970-01-01 is day 25569 of that count. The time of
  // day goes in as a fraction of 86400 seconds.
  return DateToIso8601(DateFromDayAndTime(day + 25569.0, secondOfDay / 86400.0));
}

// {"port":443,"isProxy":false}
std::u16string BuildHostInfoJson(int port, bool isProxy) {
  json::Value object;
  object.kind = json::Kind::Object;
  object.members.emplace_back(u"port", JsonNumber(port));
  object.members.emplace_back(u"isProxy", JsonBool(isProxy));
  return json::Write(object);
}

// {"certificates":[{"id":0,"subject":...},...]}; each member present only when the engine supplies
// it. With redact, the serial number and the PEM text read "-REMOVED-".
std::u16string BuildCertificatesJson(ICoreWebView2ClientCertificateCollection* collection, bool redact) {
  // A null collection or a failed count yields {"certificates":[]}, so the result is well-formed
  // JSON in either case.
  json::Value list;
  list.kind = json::Kind::Array;
  UINT count = 0;
  if (collection && FAILED(collection->get_Count(&count))) count = 0;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ClientCertificate> certificate;
    // A certificate that can't be fetched is left out, but the ones after it keep their engine
    // index as id. With index 1 unreadable out of three, the list holds ids 0 and 2.
    if (FAILED(collection->GetValueAtIndex(i, certificate.put())) || !certificate) continue;
    json::Value item;
    item.kind = json::Kind::Object;
    // The id is the position in the engine's collection, not in this list. The host hands it back
    // as the selected index, and ClientCertificateRequestedEvent passes it to GetValueAtIndex
    // unchanged.
    item.members.emplace_back(u"id", JsonNumber(i));
    // Takes the getter as a member pointer so that each text property shares one rule: a getter
    // that fails adds no member at all, rather than an empty string. The getter is called even
    // when the value is redacted, so a redacted member still shows that the engine had one.
    const auto addText = [&](const char16_t* name, HRESULT (STDMETHODCALLTYPE ICoreWebView2ClientCertificate::*get)(LPWSTR*),
                             bool redacted) {
      CoTaskMemString text;
      if (FAILED((certificate.Get()->*get)(text.put()))) return;
      item.members.emplace_back(name, JsonString(redacted ? std::u16string_view(u"-REMOVED-") : text.View()));
    };
    addText(u"subject", &ICoreWebView2ClientCertificate::get_Subject, false);
    addText(u"issuer", &ICoreWebView2ClientCertificate::get_Issuer, false);
    addText(u"displayName", &ICoreWebView2ClientCertificate::get_DisplayName, false);
    addText(u"serialNumber", &ICoreWebView2ClientCertificate::get_DerEncodedSerialNumber, redact);
    COREWEBVIEW2_CLIENT_CERTIFICATE_KIND kind{};
    if (SUCCEEDED(certificate->get_Kind(&kind))) item.members.emplace_back(u"kind", JsonNumber(kind));
    double time = 0;
    if (SUCCEEDED(certificate->get_ValidFrom(&time)))
      item.members.emplace_back(u"validFrom", JsonString(UnixTimeText(time)));
    if (SUCCEEDED(certificate->get_ValidTo(&time)))
      item.members.emplace_back(u"validTo", JsonString(UnixTimeText(time)));
    addText(u"pem", &ICoreWebView2ClientCertificate::ToPemEncoding, redact);
    list.items.push_back(std::move(item));
  }
  json::Value object;
  object.kind = json::Kind::Object;
  object.members.emplace_back(u"certificates", std::move(list));
  return json::Write(object);
}

// The last index whose certificate is the same object as selected; -1 when there is none.
LONG FindSelectedCertificate(ICoreWebView2ClientCertificate* selected,
                             ICoreWebView2ClientCertificateCollection* collection) {
  if (!selected || !collection) return -1;
  // COM promises that asking one object for IUnknown gives the same pointer each time. Other
  // interface pointers to the same object may differ, so both sides are brought to IUnknown before
  // they are compared.
  ComPtr<IUnknown> wanted;
  if (FAILED(selected->QueryInterface(IID_PPV_ARGS(wanted.put())))) return -1;
  UINT count = 0;
  if (FAILED(collection->get_Count(&count))) return -1;
  // The loop runs on after a match, which is why a later duplicate replaces an earlier one.
  // Certificates that can't be read are passed over.
  LONG found = -1;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ClientCertificate> certificate;
    if (FAILED(collection->GetValueAtIndex(i, certificate.put())) || !certificate) continue;
    ComPtr<IUnknown> identity;
    if (SUCCEEDED(certificate->QueryInterface(IID_PPV_ARGS(identity.put()))) && identity.Get() == wanted.Get())
      found = static_cast<LONG>(i);
  }
  return found;
}

}  // namespace

void TLumiq::PermissionRequestedEvent(TPermissionRequestedEventArgs* Args) {
  // The host runs its own code inside the event and may release the control there. This reference
  // keeps the object alive until the handler has finished with its members.
  ComPtr<TLumiq> keep(this);
  const bool wired = static_cast<bool>(FEvents);
  if (LogEnabled) WriteEventLogLine(1, wired, "OnPermissionRequested", "");
  ICoreWebView2PermissionRequestedEventArgs3* args = Args->ArgsInterface();
  CoTaskMemString uri;
  COREWEBVIEW2_PERMISSION_KIND kind{};
  COREWEBVIEW2_PERMISSION_STATE state{};
  BOOL userInitiated = FALSE, handled = FALSE, savesInProfile = FALSE;
  // Each getter is checked on its own and falls back to zero or empty, so one failure doesn't keep
  // the event from the host. The fallback also becomes the value that the host's answer is
  // compared with below.
  if (FAILED(args->get_Uri(uri.put()))) {
    WriteLogLine(0, "Failed getting URI");
    uri = CoTaskMemString();
  }
  if (FAILED(args->get_PermissionKind(&kind))) {
    WriteLogLine(0, "Failed getting PermissionKind");
    kind = {};
  }
  if (FAILED(args->get_State(&state))) {
    WriteLogLine(0, "Failed getting State");
    state = {};
  }
  if (FAILED(args->get_IsUserInitiated(&userInitiated))) {
    WriteLogLine(0, "Failed getting UserInitiated");
    userInitiated = FALSE;
  }
  if (FAILED(args->get_Handled(&handled))) {
    WriteLogLine(0, "Failed getting Handled");
    handled = FALSE;
  }
  if (FAILED(args->get_SavesInProfile(&savesInProfile))) {
    WriteLogLine(0, "Failed getting SavesInProfile");
    savesInProfile = FALSE;
  }
  // Without a sink nobody can answer, so the engine's arguments stay as they were. The reads above
  // still ran, and their failures are in the log.
  if (!wired) {
    WriteLogLine(0, "OnPermissionRequested: Sink not wired.");
    return;
  }
  WriteLogLine(0, u"OnPermissionRequested: UserInitiated " + Utf8ToUtf16(BoolText(userInitiated)) +
                      u" PermissionKind " + Utf8ToUtf16(std::to_string(kind)) + u" state " +
                      Utf8ToUtf16(std::to_string(state)) + u" URI [" + uri.Str() + u"] Handled " +
                      Utf8ToUtf16(BoolText(handled)));
  // The host writes to these copies, and the engine's values stay in state, handled and
  // savesInProfile for the comparison. The types must be the automation ones, since their
  // addresses go out by reference.
  LONG hostState = static_cast<LONG>(state);
  VARIANT_BOOL hostHandled = VBool(handled);
  VARIANT_BOOL hostSaves = VBool(savesInProfile);
  RaiseEvent(39, Id::OnPermissionRequested, VBool(userInitiated), static_cast<LONG>(kind), &hostState, uri.View(),
             &hostHandled, &hostSaves);
  // A host that leaves the state alone causes no call. If 0 went out and 2 came back, put_State
  // receives 2.
  if (hostState != static_cast<LONG>(state)) {
    WriteLogLine(0, "OnPermissionRequested: changed State " + std::to_string(hostState));
    args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(hostState));
  }
  // Both sides are reduced to bool first. Comparing the raw numbers would report a change between
  // the engine's 1 and automation's -1.
  if (Flag(hostHandled) != static_cast<bool>(handled)) {
    WriteLogLine(0, "OnPermissionRequested: changed Handled " + BoolText(Flag(hostHandled)));
    args->put_Handled(Flag(hostHandled));
  }
  if (Flag(hostSaves) != static_cast<bool>(savesInProfile)) {
    WriteLogLine(0, "OnPermissionRequested: changed SavesInProfile " + BoolText(Flag(hostSaves)));
    args->put_SavesInProfile(Flag(hostSaves));
  }
}

void TLumiq::ScriptDialogOpeningEvent(TScriptDialogOpeningEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  ICoreWebView2ScriptDialogOpeningEventArgs* args = Args->ArgsInterface();
  CoTaskMemString uri, message, defaultText;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND engineKind{};
  // The dialog can't be described without all four values, so the first failure ends the handler:
  // no event is raised and the dialog is not accepted.
  if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_Kind(&engineKind)) ||
      FAILED(args->get_Message(message.put())) || FAILED(args->get_DefaultText(defaultText.put())))
    return;
  // Kinds 1 to 3 pass through unchanged, and any other value, including one from a newer engine,
  // reaches the host as 0.
  const LONG kind = engineKind >= 1 && engineKind <= 3 ? static_cast<LONG>(engineKind) : 0;
  constexpr LONG kPrompt = 2;
  // Ownership leaves the wrapper here because the host may free this string and put another in its
  // place through the reference. Only a prompt starts with the page's default text; the other
  // kinds start empty.
  BSTR hostText = Bstr(kind == kPrompt ? defaultText.View() : std::u16string_view()).Detach();
  // Starts as false, so a dialog is accepted only when the host says so explicitly.
  VARIANT_BOOL accept = VARIANT_FALSE;
  RaiseEvent(41, Id::OnScriptDialogOpening, uri.View(), defaultText.View(), message.View(), kind, &accept, &hostText);
  // Takes back whichever string the variable now holds, the original or the host's replacement, so
  // it is freed on each return below.
  const Bstr resultText = Bstr::Adopt(hostText);
  if (!Flag(accept)) return;
  if (kind == kPrompt) {
    const std::u16string text = resultText.Str();
    // The text must be set before Accept, which completes the dialog with it. If setting it fails,
    // the prompt is left unaccepted instead of returning some other text to the page.
    if (SUCCEEDED(args->put_ResultText(AsWide(text.c_str())))) args->Accept();
  } else {
    args->Accept();
  }
}

void TLumiq::ProcessFailedEvent(TProcessFailedEventArgs2* Args) {
  ComPtr<TLumiq> keep(this);
  ICoreWebView2ProcessFailedEventArgs2* args = Args->ArgsInterface();
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
  int exitCode = 0;
  CoTaskMemString description;
  // A failed read leaves zero or an empty text, so the failure is still logged and raised with
  // whatever else could be read.
  if (FAILED(args->get_ProcessFailedKind(&kind))) kind = {};
  if (FAILED(args->get_ExitCode(&exitCode))) exitCode = 0;
  if (FAILED(args->get_ProcessDescription(description.put()))) description = CoTaskMemString();
  if (FAILED(args->get_Reason(&reason))) reason = {};
  // The failed process's frames are read as the engine reports them; hosts get no text form of them.
  ComPtr<ICoreWebView2FrameInfoCollection> frames;
  if (FAILED(args->get_FrameInfosForFailedProcess(frames.put()))) frames = nullptr;
  WriteEventLogLine(0, static_cast<bool>(FEvents), "OnProcessFailed",
                    u": ExitCode " + Utf8ToUtf16(std::to_string(exitCode)) + u" [" + description.Str() + u"] type " +
                        Utf8ToUtf16(std::to_string(kind)) + u" reason " + Utf8ToUtf16(std::to_string(reason)));
  RaiseEvent(40, Id::OnProcessFailed, static_cast<LONG>(exitCode), std::u16string_view(), description.View(),
             static_cast<LONG>(kind), static_cast<LONG>(reason));
}

void TLumiq::DownloadStartingEvent(TDownloadStartingEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  const bool wired = static_cast<bool>(FEvents);
  ICoreWebView2DownloadStartingEventArgs* args = Args->ArgsInterface();
  ComPtr<ICoreWebView2DownloadOperation> engineOperation;
  if (FAILED(args->get_DownloadOperation(engineOperation.put()))) engineOperation = nullptr;
  // The local holds the wrapper for the whole handler, so the interface pointer passed to the
  // event stays valid during the call. A failed get_DownloadOperation hands Create a null pointer.
  const auto operation = TLumiqDownloadOperation::Create(engineOperation.Get());
  BOOL cancel = FALSE, handled = FALSE;
  if (FAILED(args->get_Cancel(&cancel))) cancel = FALSE;
  if (FAILED(args->get_Handled(&handled))) handled = FALSE;
  CoTaskMemString suggested;
  if (FAILED(args->get_ResultFilePath(suggested.put()))) suggested = CoTaskMemString();
  const std::u16string path = suggested.Str();
  if (LogEnabled) WriteEventLogLine(1, wired, "OnDownloadStarting", u"Path " + path);
  if (!wired) return;

  std::u16string folder, fileName;
  if (!path.empty()) {
    // The cut falls after the last delimiter, which stays with the folder: "/home/u/a.txt" gives
    // "/home/u/" and "a.txt". Joining the two parts unchanged gives the original path back.
    const std::size_t split = path.rfind(kPathDelimiter);
    folder = split == std::u16string::npos ? std::u16string() : path.substr(0, split + 1);
    fileName = split == std::u16string::npos ? path : path.substr(split + 1);
  }
  VARIANT_BOOL hostCancel = VBool(cancel), hostHandled = VBool(handled);
  // Both strings go out by reference as raw BSTRs that the host may replace. They are adopted
  // again right after the event, before any return, so neither leaks.
  BSTR hostFolder = Bstr(folder).Detach();
  BSTR hostName = Bstr(fileName).Detach();
  RaiseEvent(29, Id::OnDownloadStarting, &hostCancel, &hostHandled,
             static_cast<IDispatch*>(operation->DefaultInterface()), &hostFolder, &hostName);
  const Bstr resultPath = Bstr::Adopt(hostFolder);
  const Bstr resultFileName = Bstr::Adopt(hostName);

  if (Flag(hostCancel) != static_cast<bool>(cancel)) args->put_Cancel(Flag(hostCancel));
  if (Flag(hostHandled) != static_cast<bool>(handled)) args->put_Handled(Flag(hostHandled));
  // This test has to come before the path is rebuilt. For a path without a folder, such as
  // "a.txt", the rebuild would put a delimiter in front and report a change the host never made.
  if (resultPath.View() == folder && resultFileName.View() == fileName) return;
  const std::u16string newPath = WithTrailingDelimiter(resultPath.Str()) + resultFileName.Str();
  // Catches a host that only dropped the closing delimiter: "/home/u" and "a.txt" join to the path
  // the engine already has.
  if (newPath == path) return;
  args->put_ResultFilePath(AsWide(newPath.c_str()));
  if (LogEnabled)
    WriteEventLogLine(1, wired, "OnDownloadStarting",
                      u"Path changed to " + newPath + u" Handled " + Utf8ToUtf16(BoolText(Flag(hostHandled))));
}

void TLumiq::ClientCertificateRequestedEvent(TClientCertificateRequestedEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  const bool wired = static_cast<bool>(FEvents);
  WriteEventLogLine(0, wired, "OnClientCertificateRequested", "");
  ICoreWebView2ClientCertificateRequestedEventArgs* args = Args->ArgsInterface();

  std::u16string host;
  std::u16string hostInfo = u"{}";
  CoTaskMemString engineHost;
  int port = 0;
  BOOL isProxy = FALSE;
  // The three values are used together or not at all. If one read fails, the host gets an empty
  // name and "{}", never a name without its port.
  if (SUCCEEDED(args->get_Host(engineHost.put())) && SUCCEEDED(args->get_Port(&port)) &&
      SUCCEEDED(args->get_IsProxy(&isProxy))) {
    host = engineHost.Str();
    hostInfo = BuildHostInfoJson(port, isProxy);
  }

  BOOL cancel = FALSE, handled = FALSE;
  if (FAILED(args->get_Cancel(&cancel))) {
    WriteLogLine(0, "Not successful Get_Cancel");
    cancel = FALSE;
  }
  if (FAILED(args->get_Handled(&handled))) {
    WriteLogLine(0, "Not successful Get_Handled");
    handled = FALSE;
  }
  WriteLogLine(0, u"hostName [" + host + u"] Cancel " + Utf8ToUtf16(BoolText(cancel)) + u" Handled " +
                      Utf8ToUtf16(BoolText(handled)));

  // The authorities are only counted for the log; the event doesn't carry them.
  ComPtr<ICoreWebView2StringCollection> authorities;
  UINT authorityCount = 0;
  if (SUCCEEDED(args->get_AllowedCertificateAuthorities(authorities.put())) && authorities &&
      SUCCEEDED(authorities->get_Count(&authorityCount)))
    WriteLogLine(0, "Allowed CA count : " + std::to_string(authorityCount));

  ComPtr<ICoreWebView2ClientCertificateCollection> certificates;
  if (FAILED(args->get_MutuallyTrustedCertificates(certificates.put()))) certificates = nullptr;
  // Stays empty when the engine gives no collection. An empty collection gives {"certificates":[]}
  // instead, so a host can tell the two apart.
  std::u16string trusted;
  if (certificates) {
    trusted = BuildCertificatesJson(certificates.Get(), false);
    // The list is built a second time for the log, without the serial numbers and PEM texts that
    // the host's copy contains.
    if (LogEnabled) WriteLogLine(0, u"Mutually trusted certs : \r\n" + BuildCertificatesJson(certificates.Get(), true));
  }

  // -1 stands for no selection. It also results when the engine's preselected certificate is not
  // found in the collection.
  LONG selected = -1;
  ComPtr<ICoreWebView2ClientCertificate> preselected;
  if (SUCCEEDED(args->get_SelectedCertificate(preselected.put())) && preselected) {
    selected = FindSelectedCertificate(preselected.Get(), certificates.Get());
    WriteLogLine(0, "Pre selected : " + std::to_string(selected));
  }
  if (!wired) return;

  VARIANT_BOOL hostCancel = VBool(cancel), hostHandled = VBool(handled);
  RaiseEvent(23, Id::OnClientCertificateRequested, &hostCancel, &hostHandled, std::u16string_view(host),
             std::u16string_view(hostInfo), std::u16string_view(trusted), &selected);
  WriteLogLine(0, "Returned from sink: Cancel " + BoolText(Flag(hostCancel)) + " Handled " +
                      BoolText(Flag(hostHandled)) + " Selected " + std::to_string(selected));
  if (Flag(hostCancel) != static_cast<bool>(cancel)) args->put_Cancel(Flag(hostCancel));
  if (Flag(hostHandled) != static_cast<bool>(handled)) args->put_Handled(Flag(hostHandled));
  // A selection counts only when the host also sets Handled. An index the host left alone passes
  // here too, so a preselected certificate can be set again.
  if (!Flag(hostHandled) || selected < 0 || !certificates) return;
  UINT count = 0;
  // The index comes from the host and may be any number, so it is checked against the collection's
  // current count. Negative values are already out, which makes the cast to unsigned exact.
  if (FAILED(certificates->get_Count(&count)) || static_cast<UINT>(selected) >= count) return;
  ComPtr<ICoreWebView2ClientCertificate> chosen;
  if (FAILED(certificates->GetValueAtIndex(static_cast<UINT>(selected), chosen.put())) || !chosen) return;
  WriteLogLine(0, "Using selected cert : " + std::to_string(selected));
  args->put_SelectedCertificate(chosen.Get());
}

void TLumiq::AcceleratorKeyPressedEvent(TAcceleratorKeyPressedEventArgs* Args) {
  ComPtr<TLumiq> keep(this);
  ICoreWebView2AcceleratorKeyPressedEventArgs* args = Args->ArgsInterface();
  BOOL handled = FALSE;
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT virtualKey = 0;
  INT lParam = 0;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS keyStatus{};
  // Failed reads fall back to zeros, so the host gets a complete set of arguments for each key.
  if (FAILED(args->get_PhysicalKeyStatus(&keyStatus))) keyStatus = {};
  if (FAILED(args->get_Handled(&handled))) handled = FALSE;
  if (FAILED(args->get_KeyEventKind(&kind))) kind = {};
  if (FAILED(args->get_VirtualKey(&virtualKey))) virtualKey = 0;
  if (FAILED(args->get_KeyEventLParam(&lParam))) lParam = 0;
  if (LogEnabled)
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnAcceleratorKeyPressed",
                      "KeyEventKind " + std::to_string(kind) + " VirtualKey " + std::to_string(virtualKey));
  // Wraps the structure in an automation object, since a dispatch event can't carry a plain
  // structure. Both keyStatus and the wrapper live until the event has returned.
  const auto physicalKeyStatus = TLumiqPhysicalKeyStatus::Create(&keyStatus);
  VARIANT_BOOL hostHandled = VBool(handled);
  RaiseEvent(47, Id::OnAcceleratorKeyPressed, &hostHandled, static_cast<LONG>(kind), static_cast<LONG>(lParam),
             static_cast<LONG>(virtualKey), static_cast<IDispatch*>(physicalKeyStatus->DefaultInterface()));
  if (Flag(hostHandled) != static_cast<bool>(handled)) args->put_Handled(Flag(hostHandled));
}

}  // namespace lumiq
