// The four entry points a loader library exports, by their published names.
#include "runtime/environment.h"
#include "runtime/pipe.h"
#include "runtime/versions.h"

using namespace lumiq::runtime;

namespace {

// Turns the caller's wide strings into UTF-8 and passes the work on to CreateEnvironment,
// ReadBrowserVersion and CompareVersions, giving the result back as an HRESULT. Options are read
// through OptionText, which takes the getter as a member pointer. It gives an empty string for a
// null options object and for a getter that fails, so the request can't tell either from an option
// set to empty text. The assertions at the end tie the exported signatures to the loader's
// function pointer types.
std::string OptionText(ICoreWebView2EnvironmentOptions* options, HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
  lumiq::CoTaskMemString text;
  if (!options || FAILED((options->*get)(text.put()))) return {};
  return lumiq::Utf16ToUtf8(text.View());
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  // The caller expects an HRESULT across a C interface, so nothing thrown while converting strings
  // or creating the environment may leave this function.
  try {
    EnvironmentRequest request;
    request.browserExecutableFolder = Utf8(browserExecutableFolder);
    request.userDataFolder = Utf8(userDataFolder);
    request.additionalArguments = OptionText(environmentOptions, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
    request.language = OptionText(environmentOptions, &ICoreWebView2EnvironmentOptions::get_Language);
    request.targetVersion = OptionText(environmentOptions, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
    return CreateEnvironment(request, environmentCreatedHandler);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

__attribute__((visibility("default"))) HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  // The null options become three empty strings in the request, by way of OptionText.
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, environmentCreatedHandler);
}

__attribute__((visibility("default"))) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    LPCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  // The output is cleared before the lookup, so that a caller who tests it after a failed lookup
  // finds null and not an old value.
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  try {
    std::string version;
    HRESULT hr = ReadBrowserVersion(BrowserExecutableFor(Utf8(browserExecutableFolder)), &version);
    if (FAILED(hr)) return hr;
    return OutString(version, versionInfo);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

__attribute__((visibility("default"))) HRESULT STDAPICALLTYPE CompareBrowserVersions(LPCWSTR version1, LPCWSTR version2, int* result) {
  // CompareVersions tells by its bool whether it could compare; false gives the same code as a
  // null argument.
  if (!version1 || !version2 || !result) return E_INVALIDARG;
  return CompareVersions(Utf8(version1), Utf8(version2), result) ? S_OK : E_INVALIDARG;
}

}  // extern "C"

// The signatures must stay those of the loader; a mismatch fails the build here.
static_assert(std::is_same_v<decltype(&CreateCoreWebView2EnvironmentWithOptions),
                             PFN_CreateCoreWebView2EnvironmentWithOptions>);
static_assert(std::is_same_v<decltype(&CreateCoreWebView2Environment), PFN_CreateCoreWebView2Environment>);
static_assert(std::is_same_v<decltype(&GetAvailableCoreWebView2BrowserVersionString),
                             PFN_GetAvailableCoreWebView2BrowserVersionString>);
static_assert(std::is_same_v<decltype(&CompareBrowserVersions), PFN_CompareBrowserVersions>);
