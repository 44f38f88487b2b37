// The loader search with the real engine runtime as the loader library: a missing folder of the
// component's own, the installation folder from the registry, the library search path, and a
// second component that finds the loader already loaded. The loader is loaded once per process, so
// each case runs in a child process of its own; this test process never loads it.
#include "tests/engine/chromium_host.h"

namespace lumiq::test {
namespace {

namespace fs = std::filesystem;

class LoaderChromium : public ComponentHostFixture {
 protected:
  // A component that searches the loader with the given folder of its own (empty: none), creates
  // its engine and ends its browser again; reports what differed from a created engine.
  std::string CreateAndClose(const std::u16string& loaderPath, const std::string& userData = "udf") {
    TLumiqEdgeBrowser browser(parent_);
    browser.InitializeDefaults();
    browser.SetWebView2LoaderPath(loaderPath);
    browser.SetUserDataFolder((root_ / userData).u16string());
    std::optional<HRESULT> result;
    browser.OnCreateWebViewCompleted = [&](EdgeSender, HRESULT hr) { result = hr; };
    browser.CreateWebView();
    std::string report;
    if (!WaitFor([&] { return result.has_value(); })) report += "no completion ";
    if (result && *result != S_OK) report += "completion " + HResultText(*result) + " ";
    if (browser.BrowserControlState() != TBrowserControlState::Created) report += "not created ";
    browser.CloseBrowserProcess();
    return report;
  }

  // The runtime linked under the loader's file name into <root>/<folder>.
  fs::path LinkRuntime(const std::string& folder) { return LinkLoader(folder, LUMIQ_RUNTIME_LIBRARY); }
};

TEST_F(LoaderChromium, MissingOwnFolderFallsBackToTheInstallationFolder) {
  const fs::path install = root_ / "install";
  LinkRuntime("install/Linux64");
  WriteRegistry("\"InstallPath\"=\"" + install.string() + "\"\r\n");
  const std::string missing = (root_ / "missing").string();

  EXPECT_EQ(InChild([&] { return CreateAndClose(Utf8ToUtf16(missing)); }), "");
  const std::string candidate = (install / "Linux64" / "WebView2Loader.so").string();
  EXPECT_TRUE(LogHasInOrder({"Trying to load the loader DLL as " + missing + "/WebView2Loader.so",
                             "Loading from WebView2LoaderPath : Failed.", "Reading InstallPath = " + install.string(),
                             "Trying to load the loader DLL as " + candidate,
                             "LoadLibrary \"" + candidate + "\" result $", "Loading from InstallPath : success.",
                             "Loaded as " + candidate, "Version = ", "Assigning loader library procedures.",
                             "Assigned loader library procedures.", "CreateAsync Success $"}));
  EXPECT_EQ(Log().find("search path"), std::string::npos);
}

TEST_F(LoaderChromium, WithoutFoldersTheLibrarySearchPathFindsTheRuntime) {
  // The runtime is built next to the platform library, whose run path is its own folder.
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's dlopen interceptor searches from its own library's run path instead.
  GTEST_SKIP() << "library search path differs under the address sanitizer";
#endif
  const fs::path beside = RuntimeFolder() / "WebView2Loader.so";
  EXPECT_EQ(InChild([&] { return CreateAndClose(u""); }), "");
  EXPECT_TRUE(
      LogHasInOrder({"Reading InstallPath = ", "Trying to load the loader DLL via the normal Windows search path.",
                     "LoadLibrary \"WebView2Loader.so\" result $", "Loading via search path: Success.",
                     "Loaded as " + beside.string(), "Assigned loader library procedures.", "CreateAsync Success $"}));
  EXPECT_EQ(Log().find("Loading from WebView2LoaderPath"), std::string::npos);
  EXPECT_EQ(Log().find("LoadLibrary \"WebView2Loader.so\" result $0000"), std::string::npos);
}

TEST_F(LoaderChromium, SecondComponentFindsTheLoaderLoadedAndWritesNoSearchLines) {
  const std::string report = InChild([&] {
    std::string r = CreateAndClose(RuntimeFolder().u16string());
    ClearLog();
    // Pointed nowhere, and with a browser of its own: it must not search at all.
    r += CreateAndClose(u"/nonexistent", "udf2");
    return r;
  });
  EXPECT_EQ(report, "");
  const std::string log = Log();
  for (const char* line :
       {"Trying to load", "Loading from", "Loading via", "Loaded as", "Assign", "Reading InstallPath"})
    EXPECT_EQ(log.find(line), std::string::npos) << line;
  EXPECT_NE(log.find("CreateAsync Success"), std::string::npos);
}

TEST_F(LoaderChromium, BrowserVersionBeforeAnyCreationLoadsTheLoader) {
  const std::string report = InChild([&] {
    TLumiqEdgeBrowser browser(parent_);
    browser.InitializeDefaults();
    browser.SetWebView2LoaderPath(RuntimeFolder().u16string());
    const std::u16string version = browser.BrowserVersionInfo();
    std::string r;
    // The installed Chromium's version: four numbers.
    int dots = 0;
    for (char16_t c : version) dots += c == u'.';
    if (version.empty() || dots != 3) r += "version \"" + Utf16ToUtf8(version) + "\" ";
    if (browser.LastErrorCode() != S_OK) r += "result " + HResultText(browser.LastErrorCode());
    if (browser.BrowserControlState() != TBrowserControlState::None) r += " creation started";
    return r;
  });
  EXPECT_EQ(report, "");
  EXPECT_TRUE(LogHasInOrder({"Loading from WebView2LoaderPath : success.", "Assigned loader library procedures."}));
}

}  // namespace
}  // namespace lumiq::test
