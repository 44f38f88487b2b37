// The component's settings: each has a stored value that is reported while no engine object can
// answer and pushed into every new engine, and an engine location that is read and written while
// the engine object is held.
#include "engine/EdgeInternal.h"
#include "engine/LumiqWebView2.h"
#include "platform/ole.h"
#include "support/SupportLog.h"

namespace lumiq {
namespace {

// Reads a Boolean setting of `holder` viewed as I: the engine's value when the read succeeds, the
// stored value otherwise or while nothing is held.
template <class I, class Holder>
bool ReadBool(TCustomLumiqEdgeBrowser& self, const ComPtr<Holder>& holder, HRESULT (STDMETHODCALLTYPE I::*get)(BOOL*), bool stored) {
  // With nothing held there was no engine call, so the last result code is left alone.
  if (!holder) return stored;
  // View throws EIntfCastError when the held object does not offer version I. ApplyPendingSettings
  // therefore probes for the newer versions before it uses these getters and setters.
  const ComPtr<I> view = edge::View<I>(holder);
  BOOL value = FALSE;
  // The engine's value is returned but not copied into the stored one, so the stored value stays
  // what was last set through the component.
  if (self.RecordResult((view.Get()->*get)(&value))) return value != FALSE;
  return stored;
}

template <class I, class Holder>
void WriteBool(TCustomLumiqEdgeBrowser& self, const ComPtr<Holder>& holder, HRESULT (STDMETHODCALLTYPE I::*put)(BOOL), bool& stored,
               bool value) {
  // Stored first, so the wish survives when nothing is held, when View throws or when the engine
  // refuses the value; ApplyPendingSettings can then push it into the next engine.
  stored = value;
  if (!holder) return;
  const ComPtr<I> view = edge::View<I>(holder);
  self.RecordResult((view.Get()->*put)(value ? TRUE : FALSE));
}

}  // namespace

// Resets the component's own fields only. Engine objects already held are not written, so they
// keep their current values until a setter or ApplyPendingSettings runs.
void TCustomLumiqEdgeBrowser::InitializeDefaults() {
  WriteLogLine(0, std::string_view("Initializing defaults"));
  FWebView2LoaderPath.clear();
  FControllerType = ctDefault;
  FInPrivateMode = false;
  FProfileName.clear();
  // Assigning null drops the component's reference to the options object.
  FControllerOptions = nullptr;
  FStored = StoredSettings{};
}

// Name is both the suffix of the accessor pair and the member of FStored; EngineName is the
// engine's own spelling after get_ and put_. The Muted line, for example, defines GetMuted and
// SetMuted, which use get_IsMuted and put_IsMuted of ICoreWebView2_8 on FWebView and fall back to
// FStored.Muted. The interface type is deduced from the method pointer.
#define LUMIQ_SETTINGS_BOOL(Name, Holder, Interface, EngineName)                                           \
  bool TCustomLumiqEdgeBrowser::Get##Name() {                                                              \
    return ReadBool(*this, Holder, &Interface::get_##EngineName, FStored.Name);                            \
  }                                                                                                        \
  void TCustomLumiqEdgeBrowser::Set##Name(bool v) {                                                        \
    WriteBool(*this, Holder, &Interface::put_##EngineName, FStored.Name, v);                               \
  }

// The second argument decides when the engine starts to answer: most settings need FSettings, but
// VisibleEnabled depends on FController and Muted on FWebView.
LUMIQ_SETTINGS_BOOL(BuiltInErrorPageEnabled, FSettings, ICoreWebView2Settings, IsBuiltInErrorPageEnabled)
LUMIQ_SETTINGS_BOOL(DefaultContextMenusEnabled, FSettings, ICoreWebView2Settings, AreDefaultContextMenusEnabled)
LUMIQ_SETTINGS_BOOL(DefaultScriptDialogsEnabled, FSettings, ICoreWebView2Settings, AreDefaultScriptDialogsEnabled)
LUMIQ_SETTINGS_BOOL(DevToolsEnabled, FSettings, ICoreWebView2Settings, AreDevToolsEnabled)
LUMIQ_SETTINGS_BOOL(VisibleEnabled, FController, ICoreWebView2Controller, IsVisible)
LUMIQ_SETTINGS_BOOL(ScriptEnabled, FSettings, ICoreWebView2Settings, IsScriptEnabled)
LUMIQ_SETTINGS_BOOL(StatusBarEnabled, FSettings, ICoreWebView2Settings, IsStatusBarEnabled)
LUMIQ_SETTINGS_BOOL(WebMessageEnabled, FSettings, ICoreWebView2Settings, IsWebMessageEnabled)
LUMIQ_SETTINGS_BOOL(ZoomControlEnabled, FSettings, ICoreWebView2Settings, IsZoomControlEnabled)
LUMIQ_SETTINGS_BOOL(BrowserAcceleratorKeysEnabled, FSettings, ICoreWebView2Settings3, AreBrowserAcceleratorKeysEnabled)
LUMIQ_SETTINGS_BOOL(GeneralAutofillEnabled, FSettings, ICoreWebView2Settings4, IsGeneralAutofillEnabled)
LUMIQ_SETTINGS_BOOL(PasswordAutosaveEnabled, FSettings, ICoreWebView2Settings4, IsPasswordAutosaveEnabled)
LUMIQ_SETTINGS_BOOL(Muted, FWebView, ICoreWebView2_8, IsMuted)

#undef LUMIQ_SETTINGS_BOOL

std::u16string TCustomLumiqEdgeBrowser::GetUserAgent() {
  if (FSettings) {
    const ComPtr<ICoreWebView2Settings2> settings2 = edge::View<ICoreWebView2Settings2>(FSettings);
    CoTaskMemString text;
    // A failed read gives empty text here, not the stored value as the Boolean settings do.
    return RecordResult(settings2->get_UserAgent(text.put())) ? text.Str() : std::u16string();
  }
  WriteLogLine(0, std::string("Get UserAgent ") + kSettingsNotInstantiatedText);
  // An empty stored text means that no user agent was set through the component, so there is
  // nothing to log.
  if (FStored.UserAgent.empty()) return {};
  WriteLogLine(0, "UserAgent = " + edge::U8(FStored.UserAgent));
  return FStored.UserAgent;
}

void TCustomLumiqEdgeBrowser::SetUserAgent(const std::u16string& v) {
  // Kept before the engine is involved, so the text survives a missing settings object or an
  // exception from View. While settings are held, an empty text is passed on too;
  // ApplyPendingSettings, by contrast, skips it.
  FStored.UserAgent = v;
  if (!FSettings) return;
  const ComPtr<ICoreWebView2Settings2> settings2 = edge::View<ICoreWebView2Settings2>(FSettings);
  RecordResult(settings2->put_UserAgent(AsWide(v.c_str())));
}

// Falls back to the stored value, without an error, also when the engine lacks the version.
COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT TCustomLumiqEdgeBrowser::GetDefaultDownloadDialogCornerAlignment() {
  // One test covers two cases: no web view, and a web view without this interface version.
  const ComPtr<ICoreWebView2_9> webView9 = FWebView.try_query<ICoreWebView2_9>();
  if (!webView9) return FStored.DefaultDownloadDialogCornerAlignment;
  COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value = COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_TOP_LEFT;
  if (RecordResult(webView9->get_DefaultDownloadDialogCornerAlignment(&value))) return value;
  return FStored.DefaultDownloadDialogCornerAlignment;
}

void TCustomLumiqEdgeBrowser::SetDefaultDownloadDialogCornerAlignment(
    COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT v) {
  FStored.DefaultDownloadDialogCornerAlignment = v;
  // A missing version is passed over silently, where the Boolean setters would throw. The stored
  // value remains for a later engine.
  if (const ComPtr<ICoreWebView2_9> webView9 = FWebView.try_query<ICoreWebView2_9>())
    RecordResult(webView9->put_DefaultDownloadDialogCornerAlignment(v));
}

// Brings a new engine in line with the stored values. FSettings, FWebView and FController should
// be in place before the call, because settings whose object is missing are skipped without an
// error.
void TCustomLumiqEdgeBrowser::ApplyPendingSettings() {
  using Getter = bool (TCustomLumiqEdgeBrowser::*)();
  using Setter = void (TCustomLumiqEdgeBrowser::*)(bool);
  // Ties a getter and setter to the stored member they fall back to; all three must name the same
  // setting, or one setting's value would be written to another.
  struct BoolSetting {
    Getter get;
    Setter set;
    bool StoredSettings::*stored;
  };
  // Compare-and-write: the engine is written only where its value differs from the stored one.
  auto apply = [this](const BoolSetting& s) {
    // With DevToolsEnabled stored as false and the engine at true, the getter gives true, the
    // values differ and the setter writes FALSE. If the engine cannot be read, the getter returns
    // the stored value, so the two match and nothing is written.
    const bool stored = FStored.*s.stored;
    if ((this->*s.get)() != stored) (this->*s.set)(stored);
  };

  if (FSettings) {
    // Holds only member pointers, no values of one component, so a single static table serves
    // every instance. VisibleEnabled is listed here although it lives on the controller: without
    // one its getter returns the stored value and nothing is written.
    static const BoolSetting kBaseSettings[] = {
        {&TCustomLumiqEdgeBrowser::GetBuiltInErrorPageEnabled, &TCustomLumiqEdgeBrowser::SetBuiltInErrorPageEnabled,
         &StoredSettings::BuiltInErrorPageEnabled},
        {&TCustomLumiqEdgeBrowser::GetDefaultContextMenusEnabled,
         &TCustomLumiqEdgeBrowser::SetDefaultContextMenusEnabled, &StoredSettings::DefaultContextMenusEnabled},
        {&TCustomLumiqEdgeBrowser::GetDefaultScriptDialogsEnabled,
         &TCustomLumiqEdgeBrowser::SetDefaultScriptDialogsEnabled, &StoredSettings::DefaultScriptDialogsEnabled},
        {&TCustomLumiqEdgeBrowser::GetDevToolsEnabled, &TCustomLumiqEdgeBrowser::SetDevToolsEnabled,
         &StoredSettings::DevToolsEnabled},
        {&TCustomLumiqEdgeBrowser::GetVisibleEnabled, &TCustomLumiqEdgeBrowser::SetVisibleEnabled,
         &StoredSettings::VisibleEnabled},
        {&TCustomLumiqEdgeBrowser::GetScriptEnabled, &TCustomLumiqEdgeBrowser::SetScriptEnabled,
         &StoredSettings::ScriptEnabled},
        {&TCustomLumiqEdgeBrowser::GetStatusBarEnabled, &TCustomLumiqEdgeBrowser::SetStatusBarEnabled,
         &StoredSettings::StatusBarEnabled},
        {&TCustomLumiqEdgeBrowser::GetWebMessageEnabled, &TCustomLumiqEdgeBrowser::SetWebMessageEnabled,
         &StoredSettings::WebMessageEnabled},
        {&TCustomLumiqEdgeBrowser::GetZoomControlEnabled, &TCustomLumiqEdgeBrowser::SetZoomControlEnabled,
         &StoredSettings::ZoomControlEnabled},
    };
    for (const BoolSetting& s : kBaseSettings) apply(s);

    if (const ComPtr<ICoreWebView2Settings2> settings2 = FSettings.try_query<ICoreWebView2Settings2>()) {
      // Written without comparing first. An empty stored text is skipped so that the engine keeps
      // its own user agent.
      if (!FStored.UserAgent.empty()) RecordResult(settings2->put_UserAgent(AsWide(FStored.UserAgent.c_str())));
    }
    // The probe is needed because the getter would throw on an engine without this version, and
    // the settings after it would then not be applied.
    if (FSettings.try_query<ICoreWebView2Settings3>()) {
      apply({&TCustomLumiqEdgeBrowser::GetBrowserAcceleratorKeysEnabled,
             &TCustomLumiqEdgeBrowser::SetBrowserAcceleratorKeysEnabled,
             &StoredSettings::BrowserAcceleratorKeysEnabled});
    }
    if (FSettings.try_query<ICoreWebView2Settings4>()) {
      apply({&TCustomLumiqEdgeBrowser::GetGeneralAutofillEnabled, &TCustomLumiqEdgeBrowser::SetGeneralAutofillEnabled,
             &StoredSettings::GeneralAutofillEnabled});
      apply({&TCustomLumiqEdgeBrowser::GetPasswordAutosaveEnabled,
             &TCustomLumiqEdgeBrowser::SetPasswordAutosaveEnabled, &StoredSettings::PasswordAutosaveEnabled});
    }
  }
  // Independent of the block above: these settings hang on the web view itself and are applied
  // even when no settings object is held.
  if (FWebView) {
    if (FWebView.try_query<ICoreWebView2_8>())
      apply({&TCustomLumiqEdgeBrowser::GetMuted, &TCustomLumiqEdgeBrowser::SetMuted, &StoredSettings::Muted});
    if (FWebView.try_query<ICoreWebView2_9>()) {
      const auto stored = FStored.DefaultDownloadDialogCornerAlignment;
      // The getter returns the stored value if the read fails, so a failed read causes no write.
      if (GetDefaultDownloadDialogCornerAlignment() != stored) SetDefaultDownloadDialogCornerAlignment(stored);
    }
  }
}

}  // namespace lumiq
