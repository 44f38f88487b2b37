/*
 * Puts hand-written engine fakes behind the wrapper classes and checks what the host sees in
 * return. A fake counts, stores or refuses each call; the wrapper under test sits on top and is
 * expected to answer S_OK even when the engine fails, leaving a neutral value or a log message
 * instead. Objects made through CreateThroughFactory have no engine object behind them and cover
 * the uninitialized path. Tests that read messages need a LogCapture constructed before the calls,
 * because it switches process-wide log settings. The lifetime test relies on a flag that the fake
 * deferral writes and the event sink reads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "automation/ClassRegistry.h"
#include "automation/LumiqBasicAuthentication.h"
#include "automation/LumiqDeferral.h"
#include "automation/LumiqNavigationStartingEventArgs.h"
#include "support/SupportLog.h"

namespace lumiq {
namespace {

// Logging on at level 2 into a fresh folder; Text() is what the log holds.
class LogCapture {
 public:
  LogCapture() {
    // The process id keeps test processes running side by side out of each other's folder, and the
    // remove_all below drops what an earlier run with the same id may have left.
    folder_ = std::filesystem::temp_directory_path() / ("lumiq_wrappers_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    LogEnabled = true;
    LogLevel = 2;
    LogFolder = folder_.string() + "/";
  }
  ~LogCapture() {
    // Logging goes off before the folder is deleted, so a later wrapper call does not try to write
    // into a folder that is gone.
    LogEnabled = false;
    LogFolder.clear();
    std::filesystem::remove_all(folder_);
  }
  // Reads the file afresh on each call. If nothing was logged and the file does not exist, the
  // result is an empty string, so a search for a message fails as an ordinary expectation.
  std::string Text() const {
    // As bytes: a text-mode read on Windows would turn the log's "\r\n" line ends into "\n".
    std::ifstream in(folder_ / std::string(kLogFileName), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path folder_;
};

// Reports its own lifetime through a bool owned by the test, since a deleted object cannot be
// asked. That bool must outlive the fake, whose destructor writes to it.
class FakeDeferral : public ComObject<FakeDeferral, ICoreWebView2Deferral> {
 public:
  explicit FakeDeferral(bool* alive) : alive_(alive) { *alive_ = true; }
  ~FakeDeferral() { *alive_ = false; }
  STDMETHODIMP Complete() override {
    // Counts before failing, so a test can tell a call that arrived and failed from one that was
    // not forwarded.
    ++completed;
    return E_FAIL;
  }
  int completed = 0;

 private:
  bool* alive_;
};

class FakeNavigation : public ComObject<FakeNavigation, ICoreWebView2NavigationStartingEventArgs> {
 public:
  STDMETHODIMP get_Uri(LPWSTR* uri) override {
    *uri = CoTaskMemString::From(u"https://example.test/").Detach();
    return S_OK;
  }
  STDMETHODIMP get_IsUserInitiated(BOOL* v) override { *v = 1; return S_OK; }
  // Fails without touching the out parameter, so a value the host reads afterwards can only come
  // from the wrapper.
  STDMETHODIMP get_IsRedirected(BOOL*) override { return E_FAIL; }
  STDMETHODIMP get_RequestHeaders(ICoreWebView2HttpRequestHeaders** h) override { *h = nullptr; return E_FAIL; }
  STDMETHODIMP get_Cancel(BOOL* v) override { *v = cancel; return S_OK; }
  // Keeps the raw BOOL rather than reducing it to 0 or 1, which lets a test see whether the
  // wrapper altered it.
  STDMETHODIMP put_Cancel(BOOL v) override { cancel = v; return S_OK; }
  STDMETHODIMP get_NavigationId(UINT64* id) override { *id = navigationId; return S_OK; }
  BOOL cancel = 0;
  UINT64 navigationId = 0;
};

// The user name works and the password is refused in both directions, so one object serves both
// the success and the API failure path. The getter returns a fixed name, whatever was stored by
// put_UserName.
class FakeResponse : public ComObject<FakeResponse, ICoreWebView2BasicAuthenticationResponse> {
 public:
  STDMETHODIMP get_UserName(LPWSTR* v) override {
    *v = CoTaskMemString::From(u"anna").Detach();
    return S_OK;
  }
  STDMETHODIMP put_UserName(LPCWSTR v) override { userName = v; return S_OK; }
  STDMETHODIMP get_Password(LPWSTR*) override { return E_ACCESSDENIED; }
  STDMETHODIMP put_Password(LPCWSTR) override { return E_ACCESSDENIED; }
  std::u16string userName;
};

// A host sink that records OnDestroy and whether the engine object was still alive at that time.
class DestroySink : public ComObject<DestroySink, IDispatch> {
 public:
  // Only the pointer to the flag is kept and it is read later, inside Invoke, so the flag must
  // still exist when the event arrives.
  DestroySink(REFIID events, const bool* engineAlive) : events_(events), engineAlive_(engineAlive) {}
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != events_) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    // 201 is the dispatch id under which OnDestroy arrives. The flag is sampled here, during the
    // event, because after the wrapper is gone the order of event and engine release could no
    // longer be seen.
    if (id == 201) {
      ++destroyed;
      engineAliveAtDestroy = *engineAlive_;
    }
    return E_FAIL;  // a failing sink must not matter
  }
  int destroyed = 0;
  bool engineAliveAtDestroy = false;

 private:
  IID events_;
  const bool* engineAlive_;
};

TEST(EngineWrappersTest, HostCreatedDeferralCompletesQuietlyWithItsMessage) {
  LogCapture log;
  ComPtr<ILumiqDeferral> deferral;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqDeferral, deferral), S_OK);
  EXPECT_EQ(deferral->Complete(), S_OK);
  EXPECT_NE(log.Text().find("Error trying to run deferral complete as deferral object is not initialized."),
            std::string::npos);
}

TEST(EngineWrappersTest, DeferralAnswersForEngineAndRaisesOnDestroyOnceBeforeReleasingIt) {
  // Declared first so that it is destroyed last: both the fake and the sink hold its address.
  bool engineAlive = false;
  ComPtr<FakeDeferral> engine = FakeDeferral::Make(&engineAlive);
  ComPtr<TLumiqDeferral> wrapper = TLumiqDeferral::Create(engine.Get());
  // A plain pointer without a reference. Once engine is cleared, the wrapper's own reference keeps
  // the fake alive, and raw may be used only until the wrapper goes.
  FakeDeferral* raw = engine.Get();
  engine = nullptr;

  EXPECT_EQ(wrapper->Complete(), S_OK);  // the engine's failure does not reach the host
  EXPECT_EQ(raw->completed, 1);
  ComPtr<ICoreWebView2Deferral> asEngine;
  ASSERT_EQ(wrapper->QueryInterface(IID_PPV_ARGS(asEngine.put())), S_OK);
  EXPECT_EQ(asEngine.Get(), static_cast<ICoreWebView2Deferral*>(raw));
  // This reference has to go as well, or the fake would outlive the wrapper and engineAlive would
  // still be true at the end.
  asEngine = nullptr;

  ComPtr<DestroySink> sink = DestroySink::Make(DIID_ILumiqDeferralEvents, &engineAlive);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(wrapper->FindConnectionPoint(DIID_ILumiqDeferralEvents, point.put()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);
  point = nullptr;
  // The last release does the work under test: the sink is called once while the engine object
  // still exists, and only then is that object let go.
  wrapper = nullptr;
  EXPECT_EQ(sink->destroyed, 1);
  EXPECT_TRUE(sink->engineAliveAtDestroy);
  EXPECT_FALSE(engineAlive);
}

TEST(EngineWrappersTest, NavigationIdHexIsSixteenUpperCaseDigits) {
  // 255 is FF in hex and has to be padded with fourteen zeros; ~0ULL fills all sixteen digits and
  // would show a signed or 32-bit conversion.
  const struct {
    UINT64 id;
    const char16_t* hex;
  } cases[] = {{1, u"0000000000000001"}, {255, u"00000000000000FF"}, {~0ULL, u"FFFFFFFFFFFFFFFF"}};
  for (const auto& c : cases) {
    ComPtr<FakeNavigation> engine = FakeNavigation::Make();
    engine->navigationId = c.id;
    ComPtr<TLumiqNavigationStartingEventArgs> args = TLumiqNavigationStartingEventArgs::Create(engine.Get());
    Bstr hex;
    ASSERT_EQ(args->get_NavigationIdHex(hex.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(std::u16string_view(hex.Get()), c.hex);
  }
}

TEST(EngineWrappersTest, NavigationFlagsPassThroughAndFailuresGiveNeutralValues) {
  ComPtr<FakeNavigation> engine = FakeNavigation::Make();
  ComPtr<TLumiqNavigationStartingEventArgs> args = TLumiqNavigationStartingEventArgs::Create(engine.Get());
  // A 5 must arrive as 5, not turned into 1 on the way.
  EXPECT_EQ(args->put_Cancel(5), S_OK);
  EXPECT_EQ(engine->cancel, 5);
  // -7 is neither of the expected answers, so reading 1 or 0 afterwards proves that the wrapper
  // wrote the value, also when the engine call failed.
  LONG value = -7;
  EXPECT_EQ(args->get_IsUserInitiated(&value), S_OK);
  EXPECT_EQ(value, 1);
  value = -7;
  EXPECT_EQ(args->get_IsRedirected(&value), S_OK);
  EXPECT_EQ(value, 0);
}

// The fake implements only the first version of the engine interface, so the version 2 wrapper
// cannot get what it needs and refuses at creation instead of at a later call.
TEST(EngineWrappersTest, NavigationVersionTwoNeedsTheEngineVersionTwo) {
  ComPtr<FakeNavigation> engine = FakeNavigation::Make();
  EXPECT_THROW(TLumiqNavigationStartingEventArgs2::Create(engine.Get()), ComError);
}

TEST(EngineWrappersTest, BasicAuthenticationResponseLogsEachKindOfFailure) {
  LogCapture log;
  ComPtr<FakeResponse> engine = FakeResponse::Make();
  ComPtr<TLumiqBasicAuthenticationResponse> response = TLumiqBasicAuthenticationResponse::Create(engine.Get());
  Bstr text;
  EXPECT_EQ(response->get_Password(text.ReleaseAndGetAddressOf()), S_OK);
  // A refused read still gives S_OK, and the null string is the only sign of it in the result.
  EXPECT_EQ(text.Get(), nullptr);
  EXPECT_EQ(response->get_UserName(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(std::u16string_view(text.Get()), u"anna");
  EXPECT_EQ(response->put_UserName(Bstr(u"bert").Get()), S_OK);
  EXPECT_EQ(engine->userName, u"bert");

  // No engine response stands behind this object, so its message must differ from the one for an
  // engine call that failed.
  ComPtr<ILumiqBasicAuthenticationResponse> unset;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqBasicAuthenticationResponse, unset), S_OK);
  EXPECT_EQ(unset->put_UserName(Bstr(u"x").Get()), S_OK);

  const std::string written = log.Text();
  EXPECT_NE(written.find("Error Basic Authentication Response.Password, API failed."), std::string::npos);
  // The search includes the line end, so nothing may follow this message on its line. The password
  // message above is matched only up to its full stop and may be followed by more text.
  EXPECT_NE(written.find("Error Basic Authentication Response.SetUserName, object not initialized\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace lumiq
