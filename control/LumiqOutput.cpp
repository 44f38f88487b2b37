// The built-in "lumiq://" pages and the outputs of the page: PDF printing and preview capture.
#include <filesystem>
#include <system_error>

#include "control/AboutPage.h"
#include "control/Lumiqfrm.h"
#include "control/PrintSettings.h"
#include "platform/dialogs.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

// Serves the control's built-in about page and starts its two page outputs, PDF printing and
// preview capture. A matching address is turned into HTML built from process, module and WebView2
// details and handed to FEdgeBrowser. The output methods only start work on FEdgeBrowser; the
// outcome comes back later through the callbacks set in WireOutputEvents, which log it and raise
// the host's event. Those callbacks must be attached before an output is requested, or its
// completion goes unreported.
std::u16string Text(BSTR value) { return std::u16string(BstrView(value)); }

std::u16string CurrentDirectory() {
  std::error_code ec;
  // The error_code overload does not throw, so a working directory that cannot be read yields an
  // empty string.
  return std::filesystem::current_path(ec).u16string();
}

}  // namespace

// Other "lumiq://" pages show nothing; the address still becomes Source.
bool TLumiq::HandleLumiqProtocol(const std::u16string& URL) {
  // With the page disabled, the stored source address stays as it was.
  if (!FbLumiqAboutPageEnabled) return false;
  FLumiqProtocolSource = URL;
  std::u16string rest = ToLowerAscii(URL);
  if (const size_t at = rest.find(u"lumiq://"); at != std::u16string::npos) rest.erase(at, 8);
  // The page is built only on an exact match, so "about/" returns false, as does a navigation that
  // FEdgeBrowser refuses.
  return rest == u"about" && FEdgeBrowser->NavigateToString(BuildAboutPage());
}

std::u16string TLumiq::BuildAboutPage() {
  TAboutPageValues values;
  values.Application = ExecutablePath().u16string();
  values.CurrentDirectory = CurrentDirectory();
  try {
    values.User = Utf8ToUtf16(CurrentUserName());
  } catch (const std::exception&) {
    // A user the system cannot name leaves the entry empty rather than the page missing.
  }
  values.ModulePath = OwnModulePath();
  if (!values.ModulePath.empty()) values.ModuleVersion = Utf8ToUtf16(FileVersionText(values.ModulePath));
  values.LoaderLocation = TLumiqEdgeBrowser::WebView2LoaderLocation();
  values.LoaderVersion = TLumiqEdgeBrowser::WebView2LoaderVersion();
  values.BrowserVersion = FEdgeBrowser->BrowserVersionInfo();
  values.UserDataFolder = FEdgeBrowser->GetUserDataFolder();
  // The namespace qualifier is required: inside this method the plain name finds the member, which
  // takes no arguments.
  return lumiq::BuildAboutPage(values);
}

std::u16string TLumiq::AskPdfFileName() {
  SaveDialogRequest request;
  request.owner = FForm;
  request.title = u"Save page as PDF";
  request.filter = u"Pdf file|*.pdf";
  request.defaultExt = u"pdf";
  request.initialDir = CurrentDirectory();
  const std::optional<std::filesystem::path> chosen = ShowSaveDialog(request);
  // A dialog closed without a choice is reported as an empty string.
  return chosen ? chosen->u16string() : std::u16string();
}

// Attached once with the other engine events; each request then raises exactly one completion.
void TLumiq::WireOutputEvents() {
  FEdgeBrowser->OnPrintToPdfCompleted = [this](EdgeSender, HRESULT result, int isSuccessful) {
    PrintToPdfCompletedEvent(result, isSuccessful != 0);
  };
  FEdgeBrowser->OnCapturePreviewCompleted = [this](EdgeSender, HRESULT result) {
    CapturePreviewCompletedEvent(result);
  };
}

void TLumiq::PrintToPdfCompletedEvent(HRESULT AResult, bool IsSuccessful) {
  // Holds a reference until the event has been raised, since a host handler may release its own
  // last reference to the control.
  ComPtr<TLumiq> keep(this);
  WriteEventLogLine(0, static_cast<bool>(FEvents), "OnPrintToPdfCompleted",
                    "HResult " + HResultText(AResult) + " isSuccessful " + (IsSuccessful ? "True" : "False"));
  RaiseEvent(10, ILumiqEventsDispId::OnPrintToPdfCompleted, static_cast<LONG>(AResult),
             IsSuccessful ? VARIANT_TRUE : VARIANT_FALSE);
}

void TLumiq::CapturePreviewCompletedEvent(HRESULT AResult) {
  ComPtr<TLumiq> keep(this);
  if (LogEnabled)
    WriteEventLogLine(1, static_cast<bool>(FEvents), "OnCapturePreviewCompleted", "errorCode " + HResultText(AResult));
  RaiseEvent(53, ILumiqEventsDispId::OnCapturePreviewCompleted, static_cast<LONG>(AResult));
}

STDMETHODIMP TLumiq::PrintToPdf(BSTR ResultFilePath, BSTR printSettings) {
  return Guard([&] {
    std::u16string path = UnquotePath(Text(ResultFilePath));
    const std::u16string settingsText = TrimWhite(Text(printSettings));
    // The dialog runs a nested message loop: engine events and host calls may arrive meanwhile.
    if (path.empty()) path = AskPdfFileName();

    // Stays null if no settings text is given, the environment is absent or lacks the
    // ICoreWebView2Environment6 interface, or the text cannot be applied; printing still goes
    // ahead with that null.
    ComPtr<ICoreWebView2PrintSettings> settings;
    if (!settingsText.empty()) {
      if (ICoreWebView2Environment* environment = FEdgeBrowser->EnvironmentInterface()) {
        ComPtr<ICoreWebView2Environment> holder(environment);
        if (auto factory = holder.try_query<ICoreWebView2Environment6>()) {
          ComPtr<ICoreWebView2PrintSettings> created;
          // Filled through a separate pointer so that a half-applied settings object never reaches
          // the print call.
          if (SUCCEEDED(factory->CreatePrintSettings(created.put())) && created &&
              BuildPrintSettings(settingsText, created.Get()))
            settings = created;
        }
      }
    }

    WriteLogLine(0, u"PrintToPdf : File [" + path + u"] settings " + settingsText);
    // Stored before printing starts, so the path is already current when the completion arrives.
    FPrintToPdfFilePath = path;
    FEdgeBrowser->PrintToPdfAsync(path, settings.Get());
  });
}

STDMETHODIMP TLumiq::CapturePreview(BSTR ImageFileName, TxCapturePreviewImageFormat ImageFormat) {
  return Guard([&] {
    // Only the value 1 selects JPEG; any other number a host passes falls back to PNG.
    const bool jpeg = static_cast<LONG>(ImageFormat) == 1;
    const std::u16string fileName = Text(ImageFileName);
    if (LogEnabled)
      WriteLogLine(1, u"CapturePreview filename = " + fileName + u" format = " + (jpeg ? u"JPEG" : u"PNG"));
    FEdgeBrowser->CapturePreview(fileName, jpeg ? TCapturePreviewFormat::JPEG : TCapturePreviewFormat::PNG);
  });
}

}  // namespace lumiq
