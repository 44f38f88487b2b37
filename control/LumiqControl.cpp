// The control's life: construction with its defaults and start banner, siting when the host's sink
// first connects (global defaults, user data folder, OnCreate, engine creation), the module's own
// path and version, and destruction.
#include <filesystem>
#include <string>

#include "automation/ClassRegistry.h"
#include "automation/LumiqGlobal.h"
#include "control/LumiqOleObject.h"
#include "control/Lumiqfrm.h"
#include "platform/secure_file.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "platform/window.h"
#include "scripting/LumiqDocument.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

// Brings one control object to life and takes it down again. A request through the class registry
// runs CreateInstance, whose Create call builds the object in two steps: the constructor makes the
// window and the browser, then Initialize adds the OLE side, the connection point and the event
// wiring. The path to the engine begins when the first sink reaches EventSinkChanged, and leads
// through CreateInPlaceObject to FinishInPlaceObject. On that path the global defaults come before
// OnCreate and the fallback folder after it, with FDefaultUserDataFolder carrying the choice from
// step to step.
HRESULT CreateInstance(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<TLumiq> object = TLumiq::Create();
  // The caller's reference comes from QueryInterface. The local ComPtr drops its own on return, so
  // an unsupported iid leaves the caller nothing to release.
  return object->QueryInterface(iid, ppv);
}

// The initialiser is what matters: it registers the class while the static objects are set up. The
// bool only gives the call a place to run.
[[maybe_unused]] const bool kRegistered = RegisterAutomationClass(CLSID_Lumiq, "Lumiq", &CreateInstance);

std::string BoolText(bool value) { return value ? "True" : "False"; }

// The executable's file name with ".WebView2" and a trailing delimiter, inside folder. The system's
// temporary folder on Windows already ends in its own separator '\', so none is added after it.
std::u16string EngineFolderIn(const std::filesystem::path& folder) {
  // With folder /tmp and an executable named host.exe the result is /tmp/host.exe.WebView2/. The
  // file name in it gives differently named programs different engine folders.
  std::u16string result = folder.u16string();
#ifdef _WIN32
  // The emptiness test comes first because back() on an empty string is undefined. A backslash
  // counts as a separator only in this branch; elsewhere it is an ordinary file name character.
  const bool separated = !result.empty() && (result.back() == u'/' || result.back() == u'\\');
#else
  const bool separated = !result.empty() && result.back() == u'/';
#endif
  if (!separated) result += u'/';
  return result + ExecutablePath().filename().u16string() + u".WebView2/";
}

// The engine's folder in the shared temporary folder holds the user's cookies and storage: it is
// created owner-only, and one that is a symbolic link, belongs to another user or that others can
// write is left alone for a folder of the user's own.
std::u16string PrivateEngineFolderInTemp() {
  const std::u16string shared = EngineFolderIn(TempPath());
  // Success comes back as an empty string and failure as a text, which is kept for the log line
  // below.
  const std::string problem = EnsurePrivateFolder(std::filesystem::path(shared));
  if (problem.empty()) return shared;
  const std::filesystem::path own = UserPrivateFolder("Lumiq");
  if (own.empty() || !EnsurePrivateFolder(own).empty()) return shared;
  const std::u16string moved = EngineFolderIn(own);
  if (!EnsurePrivateFolder(std::filesystem::path(moved)).empty()) return shared;
  WriteLogLine(0, u"userDataFolder " + shared + u" " + Utf8ToUtf16(problem) + u", using " + moved);
  return moved;
}

}  // namespace

ComPtr<TLumiq> TLumiq::Create() {
  // Make yields an owned, fully constructed object before Initialize hands this to the OLE side
  // and the event callbacks.
  ComPtr<TLumiq> object = Make();
  object->Initialize();
  return object;
}

TLumiq::TLumiq() {
  FForm = CreateVirtualWindow(
      nullptr, RECT{0, 0, kFormWidth, kFormHeight},
      [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return FormProc(hwnd, message, wParam, lParam); },
      nullptr, true);
  // The browser is built on FForm, so the window has to exist first.
  FEdgeBrowser = std::make_unique<TLumiqEdgeBrowser>(FForm);
  FEdgeBrowser->SetBounds(0, 0, kFormWidth, kFormHeight);
  // The defaults are set before CheckLogMode, and the banner depends on what that call leaves in
  // LogEnabled.
  LogEnabled = false;
  LogLevel = 1;
  documentInitialize();
  FEdgeBrowser->SetNextFocusWindowHandle(nullptr);
  FEdgeBrowser->SetPreviousFocusWindowHandle(nullptr);
  CheckLogMode();
  if (LogEnabled) WriteStartBanner();
  FEdgeBrowser->InitializeDefaults();
}

// The order matters: OnDestroy is fired while the connection point is still open, the browser goes
// before the window it was built on, and the connection point is closed last.
TLumiq::~TLumiq() {
  FDestroying = true;
  FOle.reset();
  FormDestroy();
  FEdgeBrowser.reset();
  if (FForm) {
    const HWND form = FForm;
    // Cleared before DestroyWindow, so that messages reaching FormProc while the window goes find
    // no handle in the member.
    FForm = nullptr;
    DestroyWindow(form);
  }
  if (FConnectionPoint) FConnectionPoint->Close();
}

void TLumiq::Initialize() {
  FOle = std::make_unique<TLumiqOleObject>(*this, static_cast<ILumiq*>(this));
  FConnectionPoint =
      FConnectionPoints.CreatePoint(this, DIID_ILumiqEvents, [this](IDispatch* sink) { EventSinkChanged(sink); });
  WireBrowserEvents();
}

void TLumiq::documentInitialize() {
  // With this flag on, WindowCloseRequestedEvent closes the web view after the host's event. The
  // empty document reference makes ExecuteScriptEvent drop results that carry a type tag.
  FWindowClosedRequest = true;
  FDocumentCallBack.reset();
}

// Only a weak reference is kept, so ExecuteScriptEvent has to resolve it for each tagged result. A
// null document clears the link.
void TLumiq::assignDocumentCallBack(scripting::TLumiqDocument* document) {
  FDocumentCallBack = document ? document->Weak() : std::weak_ptr<scripting::TLumiqDocument*>();
  WriteLogLine(1, "Document object assigned to browser OK.");
}

void TLumiq::WriteStartBanner() {
  const std::string hyphens(73, '-');
  WriteLogLine(0, "");
  WriteLogLine(0, hyphens);
  WriteLogLine(0, "------ Starting new WebView2 instance                              ------");
  WriteLogLine(0, hyphens);
  WriteLogLine(0, "Application: " + ExecutablePath().string() + " (" + std::to_string(GetCurrentProcessId()) + ")");
  WriteLogLine(0, "Win32");
  // The error_code overload keeps an unreadable current directory from throwing; the path is then
  // empty.
  std::error_code ec;
  WriteLogLine(0, "Current Directory: " + std::filesystem::current_path(ec).string());
  const std::u16string own = OwnModulePath();
  WriteLogLine(0, u"Lumiq loaded " + own);
  if (!own.empty()) WriteLogLine(0, "Lumiq version " + FileVersionText(own));
  std::string user;
  try {
    user = CurrentUserName();
  } catch (const std::exception&) {
    // A user the system cannot name leaves the line empty rather than stopping the control.
  }
  WriteLogLine(0, "User: " + user);
  WriteLogLine(0, "Log Level: " + std::to_string(LogLevel));
}

std::u16string TLumiq::OwnModulePath() { return Utf8ToUtf16(ModuleFileName(kOwnModuleName)); }

void TLumiq::EventSinkChanged(IDispatch* EventSink) {
  FEvents = EventSink;
  // Counts each change, a sink going away included. Connect, disconnect and connect again give 1,
  // 2 and 3, and only the first creates anything.
  ++FSinkChanges;
  if (FSinkChanges == 1 && EventSink) CreateInPlaceObject();
}

void TLumiq::CreateInPlaceObject() {
  ComPtr<TLumiq> keep(this);
  WriteLogLine(0, "EventSink changed, creating inplace object " + HandleText(FForm));
  FWebViewCreated = false;
  ApplyGlobalDefaults();
  ConfigureGlobalUserDataFolder();
  if (FEvents) RaiseEvent(0, ILumiqEventsDispId::OnCreate);
  // When the OLE side defers the start, the global settings are applied and OnCreate has been
  // raised, but no default folder is chosen and no web view requested here.
  if (FOle && FOle->DefersEngineStart()) return;
  FinishInPlaceObject();
}

bool TLumiq::QueryOther(REFIID riid, void** ppv) {
  // The OLE side is asked only for what the base class does not know. FOle is null before
  // Initialize and once destruction has begun, hence the test.
  return AutomationObject::QueryOther(riid, ppv) || (FOle && FOle->Query(riid, ppv));
}

void TLumiq::FinishInPlaceObject() {
  ConfigureDefaultUserDataFolder();
  if (FCreateWebViewOnCreate)
    FEdgeBrowser->CreateWebView();
  else
    WriteLogLine(0, "CreateWebViewOnCreate is set to false, not initializing WebView2 until requested.");
}

void TLumiq::ApplyGlobalDefaults() {
  TLumiqGlobal* global = PublishedLumiqGlobal();
  if (!global) return;
  ComPtr<TLumiqGlobal> keep(global);
  WriteLogLine(0, "LumiqGlobal");
  // This flag is taken over as it is, true or false. Further down an empty text leaves the
  // control's own value alone, and the last two flags are only switched on, not off.
  FCreateWebViewOnCreate = global->CreateWebViewOnCreate();
  WriteLogLine(0, "LumiqGlobal - CreateWebViewOnCreate " + BoolText(FCreateWebViewOnCreate));
  if (!global->UserDataFolder().empty()) {
    FDefaultUserDataFolder = global->UserDataFolder();
    WriteLogLine(0, u"LumiqGlobal - UserDataFolder " + FDefaultUserDataFolder);
  }
  if (!global->WebView2LoaderPath().empty()) {
    FEdgeBrowser->SetWebView2LoaderPath(global->WebView2LoaderPath());
    WriteLogLine(0, u"LumiqGlobal - WebView2LoaderPath " + global->WebView2LoaderPath());
  }
  if (!global->AdditionalBrowserArguments().empty()) {
    FEdgeBrowser->SetAdditionalBrowserArguments(global->AdditionalBrowserArguments());
    WriteLogLine(0, u"LumiqGlobal - AdditionalBrowserArguments " + global->AdditionalBrowserArguments());
  }
  if (!global->Language().empty()) {
    FEdgeBrowser->SetLanguage(global->Language());
    WriteLogLine(0, u"LumiqGlobal - Language " + global->Language());
  }
  if (!global->TargetCompatibleBrowserVersion().empty()) {
    FEdgeBrowser->SetTargetCompatibleBrowserVersion(global->TargetCompatibleBrowserVersion());
    WriteLogLine(0, u"LumiqGlobal - Min. Browser version " + global->TargetCompatibleBrowserVersion());
  }
  if (global->AllowSingleSignOnUsingOSPrimaryAccount()) {
    FEdgeBrowser->SetAllowSingleSignOnUsingOSPrimaryAccount(true);
    WriteLogLine(0, "LumiqGlobal - Single Sign On " + BoolText(true));
  }
  if (global->EventsUseHexadecimal()) {
    FEventsUseHexadecimal = true;
    WriteLogLine(0, "LumiqGlobal - EventsUseHexadecimal " + BoolText(true));
  }
}

void TLumiq::ConfigureGlobalUserDataFolder() {
  if (FDefaultUserDataFolder.empty()) return;
  WriteLogLine(0, u"Configuring global userDataFolder " + FDefaultUserDataFolder);
  FEdgeBrowser->SetUserDataFolder(FDefaultUserDataFolder);
}

void TLumiq::ConfigureDefaultUserDataFolder() {
  WriteLogLine(0, "Configuring default userDataFolder.");
  // A folder taken from the global object or chosen by an earlier call is kept, and the location
  // is then not looked at.
  if (FDefaultUserDataFolder.empty()) {
    switch (static_cast<LONG>(FUserDataFolderLocation)) {
      case 0:
        FDefaultUserDataFolder = PrivateEngineFolderInTemp();
        break;
      case 1: {
        const std::u16string candidate = EngineFolderIn(ExecutablePath().parent_path());
        // The program's directory may not be writable, so the folder's existence is tested after
        // the attempt and the temporary folder serves as the fallback.
        ForceDirectories(std::filesystem::path(candidate));
        FDefaultUserDataFolder =
            DirectoryExists(std::filesystem::path(candidate)) ? candidate : PrivateEngineFolderInTemp();
        break;
      }
      // Other locations leave the folder empty, and the browser's own setting is then not touched.
      default:
        break;
    }
  }
  if (!FDefaultUserDataFolder.empty()) {
    WriteLogLine(0, u"userDataFolder " + FDefaultUserDataFolder);
    FEdgeBrowser->SetUserDataFolder(FDefaultUserDataFolder);
  }
}

void TLumiq::FormDeactivate() {
  WriteEventLogLine(0, static_cast<bool>(FEvents), "OnDeactivate", "Deactivating " + HandleText(FForm));
  RaiseEvent(17, ILumiqEventsDispId::OnDeactivate);
}

void TLumiq::FormDestroy() {
  WriteEventLogLine(0, static_cast<bool>(FEvents), "OnDestroy", "Destroying " + HandleText(FForm));
  // No keep-alive reference here: the object is already being destroyed.
  if (!FEvents || !FConnectionPoint) return;
  // The event is fired without RaiseEvent, so the in-event code is set by hand. The previous code
  // is put back rather than zero, because destruction can begin inside another event's handler.
  const LONG previous = FProcessingEvent;
  FProcessingEvent = 18;
  FConnectionPoint->Fire(ILumiqEventsDispId::OnDestroy);
  FProcessingEvent = previous;
}

STDMETHODIMP TLumiq::EnumConnectionPoints(IEnumConnectionPoints** points) {
  return FConnectionPoints.EnumConnectionPoints(points);
}
STDMETHODIMP TLumiq::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  return FConnectionPoints.FindConnectionPoint(riid, point);
}

}  // namespace lumiq
