// The script, Fire, and the loader's four entry points.
#include "tests/support/testengine/script.h"

#include "tests/support/testengine/internal.h"

namespace lumiq::testengine {

// Holds the one process-wide script that tests configure and the engine code consults, and
// implements the loader's entry points on top of it. Both creation entry points go through
// RequestEnvironment, which records the arguments at once and posts the completion as a queued
// task. Fire and RunScript also record or check first and deliver later. The queued tasks read the
// script when they run, so an answer changed between the call and its delivery still takes effect.
EngineScript& Script() {
  static EngineScript script;
  return script;
}

// Assigns over the same object, so references obtained from Script() stay valid. Tasks already
// queued are not withdrawn; they run against the default answers.
void EngineScript::Reset() { *this = EngineScript(); }

bool EngineScript::Called(std::string_view method) const {
  return std::find(calls.begin(), calls.end(), method) != calls.end();
}

// The call is logged before the failure lookup, so a call scripted to fail still counts for
// Called().
HRESULT Scripted(const char* method) {
  EngineScript& script = Script();
  script.calls.emplace_back(method);
  auto it = script.failures.find(std::string_view(method));
  return it == script.failures.end() ? S_OK : it->second;
}

bool IsHidden(REFIID riid) {
  const auto& hidden = Script().missingInterfaces;
  return std::find(hidden.begin(), hidden.end(), riid) != hidden.end();
}

bool Fire(IUnknown* source, std::string_view event, IUnknown* args) {
  ComPtr<ITestEventSource> target;
  // A null source and an object without the test interface both give false, and nothing is queued.
  if (!source || FAILED(source->QueryInterface(IID_OF(ITestEventSource), target.put_void()))) return false;
  // Holds a reference until the task has run, since the caller may release its arguments as soon
  // as Fire returns.
  ComPtr<IUnknown> keepArgs(args);
  return PostTask([target, name = std::string(event), keepArgs] {
    // Liveness is checked at delivery, so a source closed after Fire returned true raises nothing.
    if (!target->Live()) return;
    target->BeforeRaise(name);
    target->Events().Raise(name, target->EventSender(), keepArgs.Get());
  });
}

void RunScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  // Copied because the caller's buffer need not outlive this call, while the task runs later.
  std::u16string script = FromWide(javaScript);
  Script().scripts.push_back(script);
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> keep(handler);
  PostTask([keep, script] {
    // With no executeScript callback the answer is S_OK with the JSON text null.
    ScriptResult result = Script().executeScript ? Script().executeScript(script) : ScriptResult{};
    if (keep) keep->Invoke(result.errorCode, AsWide(result.json.c_str()));
  });
}

// Splits at CRLF, then at the first colon: "Host: a:80" gives the name "Host" and the value
// "a:80". Lines without a colon, blank ones included, are skipped; order and duplicates are kept.
HeaderList ParseHeaderLines(std::u16string_view text) {
  HeaderList headers;
  while (!text.empty()) {
    size_t end = text.find(u"\r\n");
    std::u16string_view line = text.substr(0, end);
    // The last line may lack a CRLF. Without the npos case, end + 2 would wrap to 1 and the same
    // text would be parsed again from its second character.
    text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 2);
    size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos) continue;
    std::u16string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == u' ') value.remove_prefix(1);
    headers.emplace_back(std::u16string(line.substr(0, colon)), std::u16string(value));
  }
  return headers;
}

namespace {

std::u16string Text(LPCWSTR s) { return FromWide(s); }

// Reads an option through the caller's interface and frees the caller's string, as the engine does.
std::u16string ReadOption(ICoreWebView2EnvironmentOptions* options,
                          HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  LPWSTR value = nullptr;
  if (FAILED((options->*getter)(&value))) return {};
  return CoTaskMemString::Adopt(value).Str();
}

HRESULT RequestEnvironment(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  EngineScript& script = Script();
  // Rejected before anything is counted or recorded.
  if (!handler) return E_POINTER;
  CreationRecord& record = script.creation;
  ++record.environmentRequests;
  record.browserExecutableFolder = Text(browserExecutableFolder);
  record.userDataFolder = Text(userDataFolder);
  record.hadOptions = options != nullptr;
  if (options) {
    record.additionalBrowserArguments =
        ReadOption(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
    record.language = ReadOption(options, &ICoreWebView2EnvironmentOptions::get_Language);
    record.targetCompatibleBrowserVersion =
        ReadOption(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
    // Starts as FALSE because the getter's result is not checked; a getter that fails without
    // writing reads as not allowed.
    BOOL allow = FALSE;
    options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow);
    record.allowSingleSignOn = allow != FALSE;
  }
  // Comes after the recording, so a refused request still shows up in the creation record, but no
  // completion follows.
  if (FAILED(script.environmentCallResult)) return script.environmentCallResult;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(handler);
  PostTask([keep] {
    HRESULT completion = Script().environmentCompletion;
    if (FAILED(completion)) {
      keep->Invoke(completion, nullptr);
      return;
    }
    ComPtr<ICoreWebView2Environment10> environment = MakeEnvironment();
    // Stored before the handler is invoked, so the handler can already find the environment in the
    // script.
    Script().environment = environment;
    keep->Invoke(S_OK, environment.Get());
  });
  return S_OK;
}

// Dotted numeric versions, compared part by part; a missing part counts as 0.
int CompareVersions(std::u16string_view a, std::u16string_view b) {
  // Takes one part off the front, including its dot. Characters other than digits are skipped, so
  // "7b1" reads as 71.
  auto next = [](std::u16string_view& s) {
    unsigned long long n = 0;
    while (!s.empty() && s.front() != u'.') {
      if (s.front() >= u'0' && s.front() <= u'9') n = n * 10 + static_cast<unsigned>(s.front() - u'0');
      s.remove_prefix(1);
    }
    if (!s.empty()) s.remove_prefix(1);
    return n;
  };
  // Runs until both are used up: "1.10" against "1.9" gives 1 at the second part, since 10 > 9,
  // and "1" against "1.0" gives 0.
  while (!a.empty() || !b.empty()) {
    unsigned long long x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace
}  // namespace lumiq::testengine

using namespace lumiq::testengine;

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  TE_ENTER();
  return RequestEnvironment(browserExecutableFolder, userDataFolder, environmentOptions, environmentCreatedHandler);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  TE_ENTER();
  return RequestEnvironment(nullptr, nullptr, nullptr, environmentCreatedHandler);
}

// The folder argument is ignored; the answer is the scripted version whatever the caller passes.
extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(LPCWSTR, LPWSTR* versionInfo) {
  TE_ENTER();
  return OutString(Script().browserVersion, versionInfo);
}

extern "C" HRESULT STDAPICALLTYPE CompareBrowserVersions(LPCWSTR version1, LPCWSTR version2, int* result) {
  TE_ENTER();
  // Null is an error, whereas an empty string is compared as a version whose parts are all 0.
  if (!version1 || !version2) return E_INVALIDARG;
  return OutValue(CompareVersions(lumiq::AsU16(version1), lumiq::AsU16(version2)), result);
}

// The signatures must stay those of the loader; a mismatch fails the build here.
static_assert(std::is_same_v<decltype(&CreateCoreWebView2EnvironmentWithOptions),
                             PFN_CreateCoreWebView2EnvironmentWithOptions>);
static_assert(std::is_same_v<decltype(&CreateCoreWebView2Environment), PFN_CreateCoreWebView2Environment>);
static_assert(std::is_same_v<decltype(&GetAvailableCoreWebView2BrowserVersionString),
                             PFN_GetAvailableCoreWebView2BrowserVersionString>);
static_assert(std::is_same_v<decltype(&CompareBrowserVersions), PFN_CompareBrowserVersions>);
