// The loader search: the component's own folder, the installation folder from the registry, then
// the library search path, once per process; the architecture check of a candidate; a loader that
// lacks entry points. Each case runs in a child process, where no loader is loaded yet.
#include <fstream>

#include "platform/sysinfo.h"

#include "tests/engine/component_fixture.h"

namespace lumiq::test {
namespace {

using testengine::Script;

// Runs creations and version queries in forked children and judges them from the parent in two
// ways: by the text a child returns, where empty means no mismatch, and by the log, a file under
// root_ that both processes reach. Mismatches are collected as text because a failed gtest check
// inside a child would not reach the parent. Loader folders and registry contents are laid down
// before the fork. CreateExpecting covers creations that end in a completion; one that ends in an
// exception needs its own child body.
class ComponentLoader : public ComponentFixture {
 protected:
  // Creates the engine of a component whose loader path is `loaderPath`; reports a mismatch of the
  // completion and the state with the expected ones.
  std::string CreateExpecting(const std::u16string& loaderPath, HRESULT expected, TBrowserControlState state) {
    auto browser = MakeBrowser();
    // Replaces the path to the test engine that MakeBrowser has set. If no completion arrives,
    // Create returns a marker value, which shows up below as a mismatch.
    browser->SetWebView2LoaderPath(loaderPath);
    const HRESULT result = Create(*browser);
    std::string report;
    if (result != expected) report += "completion " + HResultText(result) + " ";
    if (browser->BrowserControlState() != state) report += "state " + std::to_string(int(browser->BrowserControlState()));
    return report;
  }

  // A file named as the loader in a folder of the test, with the given bytes.
  std::filesystem::path FakeLoader(const std::string& folder, const std::string& bytes) {
    const std::filesystem::path dir = root_ / folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "WebView2Loader.so", std::ios::binary) << bytes;
    return dir;
  }

  // The first 64 bytes of an ELF shared object of the given class and machine (little-endian).
  static std::string ElfHeader(unsigned char elfClass, std::uint16_t machine) {
    std::string h(64, '\0');
    h[0] = 0x7F, h[1] = 'E', h[2] = 'L', h[3] = 'F';
    h[4] = static_cast<char>(elfClass);
    h[5] = 1;  // little-endian
    h[6] = 1;
    h[16] = 3;  // shared object
    // The machine number is stored low byte first: 183 is 0x00B7, so offset 18 gets 0xB7 and
    // offset 19 gets 0. Bytes not set here stay zero.
    h[18] = static_cast<char>(machine & 0xFF);
    h[19] = static_cast<char>(machine >> 8);
    return h;
  }
};

TEST_F(ComponentLoader, MissingCustomFolderFallsBackToInstallPath) {
  const std::filesystem::path install = root_ / "install";
  // The registry names the install folder itself, while the loader lies in its Linux64 subfolder,
  // which the component has to add.
  LinkLoader("install/Linux64", LUMIQ_TEST_ENGINE_FILE);
  WriteRegistry("\"InstallPath\"=\"" + install.string() + "\"\r\n");
  const std::string missing = (root_ / "missing").string();

  EXPECT_EQ(InChild([&] { return CreateExpecting(Utf8ToUtf16(missing), S_OK, TBrowserControlState::Created); }), "");
  // The custom folder fails and is logged before the registry is read. The text after "result $"
  // is left open, since a library handle can differ from run to run.
  EXPECT_TRUE(LogHasInOrder({"Trying to load the loader DLL as " + missing + "/WebView2Loader.so",
                             "Loading from WebView2LoaderPath : Failed.",
                             "Reading InstallPath = " + install.string(),
                             "Trying to load the loader DLL as " + install.string() + "/Linux64/WebView2Loader.so",
                             "LoadLibrary \"" + install.string() + "/Linux64/WebView2Loader.so\" result $",
                             "Loading from InstallPath : success.", "Loaded as ", "Version = ",
                             "Assigning loader library procedures.", "Assigned loader library procedures."}));
  EXPECT_EQ(Log().find("search path"), std::string::npos);
}

TEST_F(ComponentLoader, CustomFolderIsTriedFirst) {
  // This install folder does not exist on disk. It is named so that a search going past the custom
  // folder would have a value to read and log.
  WriteRegistry("\"InstallPath\"=\"" + (root_ / "install").string() + "\"\r\n");
  EXPECT_EQ(InChild([&] { return CreateExpecting(loaderFolder_.u16string(), S_OK, TBrowserControlState::Created); }),
            "");
  EXPECT_TRUE(LogHasInOrder({"Trying to load the loader DLL as " + (loaderFolder_ / "WebView2Loader.so").string(),
                             "Loading from WebView2LoaderPath : success.", "Assigned loader library procedures."}));
  EXPECT_EQ(Log().find("Reading InstallPath"), std::string::npos);
}

TEST_F(ComponentLoader, NoLoaderAnywhereEndsTheCreationWithEFail) {
  // A build that holds the engine runtime next to the platform library finds it on the search path.
  if (std::filesystem::exists(ModuleOfAddress(reinterpret_cast<const void*>(&GetTickCount)).parent_path() /
                              "WebView2Loader.so"))
    GTEST_SKIP() << "the runtime's loader lies on the library search path";
  // With no registry file written, the install folder gives no loader either, and the search
  // reaches its last step. The zeros after "result $" show a null handle.
  EXPECT_EQ(InChild([&] { return CreateExpecting(u"", E_FAIL, TBrowserControlState::Failed); }), "");
  EXPECT_TRUE(LogHasInOrder({"Reading InstallPath = ",
                             "Trying to load the loader DLL via the normal Windows search path.",
                             "LoadLibrary \"WebView2Loader.so\" result $0000", "Loading via search path: Failed.",
                             "Failed locating the WebView2loader DLL.",
                             "CreateCoreWebView2EnvironmentWithOptions: Failed.",
                             "Create async failed, error 0x80004005 (E_FAIL)"}));
}

TEST_F(ComponentLoader, SecondComponentWritesNoSearchLines) {
  // Both creations share one child, since the loaded library is kept for the process; in two
  // children each would search anew.
  const std::string report = InChild([&] {
    std::string r = CreateExpecting(loaderFolder_.u16string(), S_OK, TBrowserControlState::Created);
    ClearLog();
    // The second one is pointed nowhere: it must not search at all.
    r += CreateExpecting(u"/nonexistent", S_OK, TBrowserControlState::Created);
    return r;
  });
  EXPECT_EQ(report, "");
  const std::string log = Log();
  for (const char* line : {"Trying to load", "Loading from", "Loading via", "Loaded as", "Assign"})
    EXPECT_EQ(log.find(line), std::string::npos) << line;
  // Shows that the second creation did write to the log, so the missing lines are not just due to
  // an empty file.
  EXPECT_NE(log.find("CreateAsync Success"), std::string::npos);
}

TEST_F(ComponentLoader, LoaderOfAnotherArchitectureIsRefusedBeforeLoading) {
  struct Case {
    const char* name;
    unsigned char elfClass;
    std::uint16_t machine;
  };
  // elf32 and i386 carry class 1, the 32-bit one. aarch64 carries class 2 like a 64-bit build, so
  // there the machine number alone must lead to the refusal.
  for (const Case& c : {Case{"elf32", 1, 62}, Case{"aarch64", 2, 183}, Case{"i386", 1, 3}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = FakeLoader(c.name, ElfHeader(c.elfClass, c.machine));
    WriteRegistry("\"InstallPath\"=\"" + (root_ / "install").string() + "\"\r\n");
    ClearLog();
    const std::string report = InChild([&] {
      auto browser = MakeBrowser();
      browser->SetWebView2LoaderPath(folder.u16string());
      // The refusal leaves CreateWebView as an exception, not as a completion, so CreateExpecting
      // cannot be used here. The state stays Creating because the exception cuts the creation
      // short.
      try {
        browser->CreateWebView();
        return std::string("no error raised");
      } catch (const EEdgeError& e) {
        std::string r;
        if (e.what() != std::string(kLoaderArchitectureMessage)) r += std::string("message ") + e.what();
        if (e.ErrorCode != 0) r += " code " + std::to_string(e.ErrorCode);
        if (browser->BrowserControlState() != TBrowserControlState::Creating) r += " state";
        return r;
      }
    });
    EXPECT_EQ(report, "");
    EXPECT_TRUE(LogHasInOrder({"Trying to load the loader DLL as " + (folder / "WebView2Loader.so").string(),
                               kLoaderArchitectureMessage}));
    // The file was never handed to the system's loader, and no further candidate was tried.
    EXPECT_EQ(Log().find("LoadLibrary"), std::string::npos);
    EXPECT_EQ(Log().find("Reading InstallPath"), std::string::npos);
  }
}

TEST_F(ComponentLoader, UnreadableCandidateIsLoggedAndLoadedAnyway) {
  const std::filesystem::path folder = FakeLoader("short", "tiny");
  // The file's 4 bytes are too few for the header check to read, but that alone does not rule the
  // candidate out. The system's loader then rejects it, and E_FAIL follows because the later
  // candidates yield nothing either.
  const std::string report = InChild([&] { return CreateExpecting(folder.u16string(), E_FAIL, TBrowserControlState::Failed); });
  EXPECT_EQ(report, "");
  EXPECT_TRUE(LogHasInOrder({"DLL Loader bitness check reader failed.",
                             "LoadLibrary \"" + (folder / "WebView2Loader.so").string() + "\" result $0000",
                             "Loading from WebView2LoaderPath : Failed."}));
}

TEST_F(ComponentLoader, LoaderWithoutAllEntryPointsIsRefusedAlsoLater) {
  const std::filesystem::path partial = LinkLoader("partial", LUMIQ_TEST_LOADER_PARTIAL_FILE);
  // Everything happens in one child, so the later calls meet the library the first attempt has
  // loaded. Comparing versions depends on the loader too and must also answer E_FAIL.
  const std::string report = InChild([&] {
    std::string r = CreateExpecting(partial.u16string(), E_FAIL, TBrowserControlState::Failed);
    ClearLog();
    r += CreateExpecting(partial.u16string(), E_FAIL, TBrowserControlState::Failed);
    auto browser = MakeBrowser();
    int order = 0;
    if (browser->CompareBrowserVersions(u"1.0", u"2.0", order) != E_FAIL) r += " compare answered";
    return r;
  });
  EXPECT_EQ(report, "");
  // The second attempt reuses the loaded library and refuses it without another search.
  EXPECT_TRUE(LogHasInOrder({"CreateCoreWebView2EnvironmentWithOptions: Failed.",
                             "Create async failed, error 0x80004005 (E_FAIL)"}));
  EXPECT_EQ(Log().find("Trying to load"), std::string::npos);
}

TEST_F(ComponentLoader, PartialLoaderLogsTheFailedAssignment) {
  const std::filesystem::path partial = LinkLoader("partial", LUMIQ_TEST_LOADER_PARTIAL_FILE);
  EXPECT_EQ(InChild([&] { return CreateExpecting(partial.u16string(), E_FAIL, TBrowserControlState::Failed); }), "");
  // Loading and assigning are separate steps: the file itself loads, hence the success line, and
  // the creation fails only when entry points are found missing.
  EXPECT_TRUE(LogHasInOrder({"Loading from WebView2LoaderPath : success.", "Assigning loader library procedures.",
                             "Failed assigning the loader library procedures.",
                             "CreateCoreWebView2EnvironmentWithOptions: Failed."}));
}

TEST_F(ComponentLoader, BrowserVersionBeforeCreationLoadsTheLoader) {
  const std::string report = InChild([&] {
    // Set in the child's own copy of the script, which the linked loader shares. No engine is
    // created: asking for the version has to load the loader by itself.
    Script().browserVersion = u"156.0.1.2";
    auto browser = MakeBrowser();
    const std::u16string version = browser->BrowserVersionInfo();
    return version == u"156.0.1.2" ? std::string() : "version " + Utf16ToUtf8(version);
  });
  EXPECT_EQ(report, "");
  EXPECT_TRUE(LogHasInOrder({"Loading from WebView2LoaderPath : success.", "Assigned loader library procedures."}));
}

}  // namespace
}  // namespace lumiq::test
