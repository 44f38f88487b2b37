/*
 * Checks the cookie, cookie list and cookie manager wrappers against an engine whose calls a
 * script can make fail. Two table tests cover the conversion between OLE dates and engine seconds;
 * the fixture tests then drive a manager built on a test engine and compare what the wrapper
 * answers with what the engine cookie holds. Many failing calls still answer S_OK, so those tests
 * look for the log line as the proof of failure. GetCookies completes later through the message
 * queue, so its tests connect a sink, call, then pump messages until the event or log line
 * appears.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "automation/ClassRegistry.h"
#include "automation/LumiqCookie.h"
#include "automation/LumiqCookieManager.h"
#include "platform/oledate.h"
#include "platform/queue.h"
#include "tests/automation/wrapper_test_support.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

using test::Connect;
using test::RecordingSink;
using test::WrapperLog;

constexpr DATE kJan2000 = 36526.0;  // 2000-01-01 00:00:00
// The same instant as kJan2000: 36526 - 25569 (the OLE date of 1970-01-01) is 10957 days, times
// 86400 gives 946684800.
constexpr double kJan2000Seconds = 946684800.0;
// One second as a fraction of a day, the unit of an OLE date.
constexpr double kSecond = 1.0 / 86400.0;

// Holds an engine cookie manager and the wrapper around it, both new for each test. The scripted
// failures and call records are shared state outside the fixture, so they are cleared before and
// after each test.
class CookiesTest : public ::testing::Test {
 protected:
  // Runs after the members below are built, so calls made while constructing them are not left in
  // the script's record.
  void SetUp() override { testengine::Script().Reset(); }
  void TearDown() override {
    // Queued completions are delivered while the fixture's members still exist and the test's
    // script still applies; resetting first would let them run under a cleared script.
    DispatchPendingMessages();
    testengine::Script().Reset();
  }

  // Creates the cookie through the manager, so it wraps a real engine cookie, unlike one made by
  // the class factory. The downcast relies on the manager handing out its own TLumiqCookie
  // objects. On failure it records the error and returns null, so a caller that needs the cookie
  // asserts on it first.
  ComPtr<TLumiqCookie> NewCookie(const char16_t* name = u"session") {
    ComPtr<ILumiqCookie> cookie;
    EXPECT_EQ(manager->CreateCookie(Bstr(name).Get(), Bstr(u"v1").Get(), Bstr(u"example.test").Get(),
                                    Bstr(u"/").Get(), cookie.put()),
              S_OK);
    ComPtr<TLumiqCookie> out;
    if (cookie) out = static_cast<TLumiqCookie*>(cookie.Get());
    return out;
  }
  // Reaches the engine object behind a wrapper, letting a test read or set raw values without the
  // wrapper's conversions and checks.
  ComPtr<ICoreWebView2Cookie> EngineCookie(TLumiqCookie* cookie) { return cookie->ArgsInterface(); }

  ComPtr<ICoreWebView2CookieManager> engine = testengine::MakeCookieManager();
  // Declared after engine because its initializer uses it; members are built in declaration order
  // and destroyed in reverse.
  ComPtr<TLumiqCookieManager> manager = TLumiqCookieManager::Create(engine.Get());
};

// The conversion drops fractions toward zero, so -1.5 becomes -1, one second before 1970, and not
// -2. Both neighbours of the signed 32-bit range give no date. NaN needs its own case because it
// compares false with either limit, so a plain "below or above" test would let it through.
TEST(CookieDatesTest, EngineSecondsBecomeUtcDatesWithinTheSigned32BitRange) {
  const struct {
    double seconds;
    std::optional<DATE> date;
  } cases[] = {
      {-1, 25569.0 - kSecond},  // a session cookie
      {0, 25569.0},
      {kJan2000Seconds, kJan2000},
      {kJan2000Seconds + 0.75, kJan2000},  // whole seconds, truncated
      {-1.5, 25569.0 - kSecond},           // toward zero
      {2147483647.0, 25569.0 + 2147483647.0 * kSecond},
      {2147483648.0, std::nullopt},
      {-2147483649.0, std::nullopt},
      {NAN, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<DATE> date = CookieDateFromEngineSeconds(c.seconds);
    // Has to stop the test on a mismatch: the block below dereferences both optionals after
    // testing just one.
    ASSERT_EQ(date.has_value(), c.date.has_value()) << c.seconds;
    if (date) {
      // A tolerance of 1e-9 day is about 0.09 ms, enough for rounding in the fraction of a day yet
      // far below one second (about 1.16e-5 day), so an answer one second off still fails.
      EXPECT_NEAR(*date, *c.date, 1e-9) << c.seconds;
    }
  }
}

// The accepted range is that of a signed 32-bit integer, both ends included: -2147483648 converts,
// while 2147483648 and -2147483649 are refused.
TEST(CookieDatesTest, HostDatesBecomeWholeSecondsOrAreRefusedOutsideTheRange) {
  const struct {
    DATE date;
    std::optional<double> seconds;
  } cases[] = {
      {kJan2000, kJan2000Seconds},
      {25569.0, 0},
      {25569.0 - 1.0, -86400.0},
      {25569.0 + 2147483647.0 * kSecond, 2147483647.0},   // 2038-01-19 03:14:07
      {25569.0 + 2147483648.0 * kSecond, std::nullopt},   // one second later
      {25569.0 - 2147483648.0 * kSecond, -2147483648.0},  // 1901-12-13 20:45:52
      {25569.0 - 2147483649.0 * kSecond, std::nullopt},
      {2958465.0, std::nullopt},  // 9999-12-31
  };
  for (const auto& c : cases) {
    std::optional<double> seconds = EngineSecondsFromCookieDate(c.date);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.date;
    if (seconds) {
      // Compared exactly, although a date such as 25569 + 2147483647 / 86400 has no exact double.
      // The conversion must therefore settle on the nearest whole second; plain truncation could
      // land one second short.
      EXPECT_EQ(*seconds, *c.seconds) << c.date;
    }
  }
}

TEST_F(CookiesTest, ExpiresRoundTripsThroughTheEngineAsSecondsSince1970) {
  ComPtr<TLumiqCookie> cookie = NewCookie();
  ASSERT_TRUE(cookie);
  ASSERT_EQ(cookie->put_Expires(kJan2000), S_OK);
  double seconds = 0;
  // Read from the engine object itself, since a round trip through the wrapper alone would also
  // pass if both directions had the same offset.
  ASSERT_EQ(EngineCookie(cookie.Get())->get_Expires(&seconds), S_OK);
  EXPECT_EQ(seconds, kJan2000Seconds);
  DATE back = 0;
  ASSERT_EQ(cookie->get_Expires(&back), S_OK);
  EXPECT_NEAR(back, kJan2000, 1e-9);
}

TEST_F(CookiesTest, ExpiresOutsideTheRepresentableRangeFailsInsteadOfStoringAnotherDate) {
  ComPtr<TLumiqCookie> cookie = NewCookie();
  ASSERT_TRUE(cookie);
  ASSERT_EQ(cookie->put_Expires(kJan2000), S_OK);

  // 2040-01-01 would wrap to a date in 1904 if its seconds were cut to 32 bits.
  EXPECT_EQ(cookie->put_Expires(51136.0), E_INVALIDARG);
  // The error text names the last day that can be stored, so a host learns the limit and not just
  // that the argument was bad.
  EXPECT_NE(test::LastErrorDescription().find(u"2038-01-19"), std::u16string::npos);
  // The refused call must leave the engine untouched, so the date set before it is still there.
  double seconds = 0;
  ASSERT_EQ(EngineCookie(cookie.Get())->get_Expires(&seconds), S_OK);
  EXPECT_EQ(seconds, kJan2000Seconds);

  // Written straight to the engine, past the wrapper's range check, to obtain a stored value the
  // wrapper cannot have set: (51136 - 25569) * 86400 = 2208988800.
  ASSERT_EQ(EngineCookie(cookie.Get())->put_Expires(2208988800.0), S_OK);  // 2040-01-01 in the engine
  DATE date = 0;
  // Reading an unrepresentable date is a real error, E_UNEXPECTED with a description, whereas an
  // engine call that fails is answered with S_OK and the current time.
  EXPECT_EQ(cookie->get_Expires(&date), E_UNEXPECTED);
  EXPECT_FALSE(test::LastErrorDescription().empty());
}

TEST_F(CookiesTest, ExpiresFailuresAnswerTheCurrentLocalTimeWithTheirMessage) {
  WrapperLog log;
  // A cookie from the class factory has no engine cookie behind it, which is what the "object not
  // initialized" messages report.
  ComPtr<ILumiqCookie> hostMade;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqCookie, hostMade), S_OK);
  DATE date = 0;
  // Taken before the call so that the answer can be bracketed between two clock readings, as its
  // exact value is not predictable.
  DATE before = Now();
  ASSERT_EQ(hostMade->get_Expires(&date), S_OK);
  EXPECT_GE(date, before);
  EXPECT_LE(date, Now());
  EXPECT_EQ(hostMade->put_Expires(kJan2000), S_OK);

  ComPtr<TLumiqCookie> cookie = NewCookie();
  testengine::Script().Fail("get_Expires");
  // Cleared so that the check below passes only if this second call writes a date itself.
  date = 0;
  before = Now();
  ASSERT_EQ(cookie->get_Expires(&date), S_OK);
  EXPECT_GE(date, before);

  EXPECT_TRUE(log.Has("Error Cookie.Expires, object not initialized"));
  EXPECT_TRUE(log.Has("Error Cookie.SetExpires, object not initialized"));
  EXPECT_TRUE(log.Has("Error Cookie.Expires, API failed."));
}

// First sets and reads members through a working engine, then makes one engine method fail at a
// time and expects S_OK plus that member's own message.
TEST_F(CookiesTest, CookieMembersPassValuesThroughAndLogEachFailure) {
  WrapperLog log;
  ComPtr<TLumiqCookie> cookie = NewCookie();
  ASSERT_TRUE(cookie);
  ASSERT_EQ(cookie->put_HttpOnly(VARIANT_TRUE), S_OK);
  ASSERT_EQ(cookie->put_SameSite(csskStrict), S_OK);
  ASSERT_EQ(cookie->put_Value(Bstr(u"v2").Get()), S_OK);
  BOOL httpOnly = 0;
  EngineCookie(cookie.Get())->get_IsHttpOnly(&httpOnly);
  // VARIANT_TRUE is the 16-bit value -1 and arrives in the engine's BOOL widened to -1, not turned
  // into TRUE (1). Code that looks at this flag should test for nonzero.
  EXPECT_EQ(httpOnly, -1);
  VARIANT_BOOL flag = 0;
  ASSERT_EQ(cookie->get_HttpOnly(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  TxCookieSameSiteKind kind{};
  ASSERT_EQ(cookie->get_SameSite(&kind), S_OK);
  EXPECT_EQ(kind, csskStrict);
  // No expiry was set on this cookie, so it counts as a session cookie.
  ASSERT_EQ(cookie->get_IsSession(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  Bstr text;
  ASSERT_EQ(cookie->get_Value(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(std::u16string_view(AsU16(text.Get())), u"v2");

  // The method column holds the engine's name for the call, which can differ from the wrapper's:
  // put_Secure fails through put_IsSecure. The lambdas capture text, flag and cookie by reference,
  // so these must outlive the loop.
  const struct {
    const char* method;
    std::function<HRESULT()> call;
    const char* message;
  } failures[] = {
      {"get_Domain", [&] { return cookie->get_domain(text.ReleaseAndGetAddressOf()); }, "Error Cookie.Domain, API failed."},
      {"get_Path", [&] { return cookie->get_path(text.ReleaseAndGetAddressOf()); }, "Error Cookie.Path, API failed."},
      {"put_IsSecure", [&] { return cookie->put_Secure(VARIANT_TRUE); }, "Error Cookie.SetSecure, API failed."},
      {"put_SameSite", [&] { return cookie->put_SameSite(csskLax); }, "Error Cookie.SetSameSite, API failed."},
      {"get_IsSession", [&] { return cookie->get_IsSession(&flag); }, "Error Cookie.Session, API failed."},
  };
  for (const auto& f : failures) {
    testengine::Script().Fail(f.method);
    EXPECT_EQ(f.call(), S_OK) << f.method;
    EXPECT_TRUE(log.Has(f.message)) << f.message;
  }
}

TEST_F(CookiesTest, DefaultInterfaceIsTheEngineCookieTheWrapperAnswersFor) {
  ComPtr<TLumiqCookie> cookie = NewCookie();
  ComPtr<IUnknown> viaMember;
  ASSERT_EQ(cookie->get_DefaultInterface(viaMember.put()), S_OK);
  ComPtr<ICoreWebView2Cookie> viaQuery;
  ASSERT_EQ(cookie->QueryInterface(IID_PPV_ARGS(viaQuery.put())), S_OK);
  // Pointer equality shows that the wrapper's QueryInterface passes out the engine's own object
  // for the engine's interface, not a stand-alone proxy.
  EXPECT_EQ(viaMember.Get(), static_cast<IUnknown*>(viaQuery.Get()));

  ComPtr<ILumiqCookie> hostMade;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqCookie, hostMade), S_OK);
  // With no engine cookie behind it, the wrapper reports success and a null pointer, so a caller
  // must test the pointer and not the result code.
  ASSERT_EQ(hostMade->get_DefaultInterface(viaMember.put()), S_OK);
  EXPECT_EQ(viaMember.Get(), nullptr);
}

// A host's own cookie object whose engine object is not a cookie.
class ForeignCookie : public ComObject<ForeignCookie, ILumiqCookie> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP get_domain(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Expires(DATE*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Expires(DATE) override { return E_NOTIMPL; }
  STDMETHODIMP get_HttpOnly(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_HttpOnly(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_Secure(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Secure(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_IsSession(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_path(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_SameSite(TxCookieSameSiteKind*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SameSite(TxCookieSameSiteKind) override { return E_NOTIMPL; }
  STDMETHODIMP get_Value(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Value(BSTR) override { return E_NOTIMPL; }
  // Answers with the object itself, adding a reference that the caller must release. The pointer
  // is not null, but a query on it for ICoreWebView2Cookie fails, which is the case the manager
  // test needs.
  STDMETHODIMP get_DefaultInterface(IUnknown** v) override {
    *v = ComPtr<IUnknown>(static_cast<ILumiqCookie*>(this)).Detach();
    return S_OK;
  }
};

// Each table row breaks one condition: a manager without an engine, a null cookie, or a cookie
// without an engine object. These are logged and answered with S_OK.
TEST_F(CookiesTest, PassingACookieChecksManagerArgumentAndEngineCookieInTurn) {
  WrapperLog log;
  ComPtr<ILumiqCookieManager> hostManager;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqCookieManager, hostManager), S_OK);
  ComPtr<ILumiqCookie> hostCookie;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqCookie, hostCookie), S_OK);
  ComPtr<TLumiqCookie> real = NewCookie();
  ComPtr<ILumiqCookie> copy;

  const struct {
    std::function<HRESULT()> call;
    const char* message;
  } cases[] = {
      {[&] { return hostManager->AddOrUpdateCookie(real.Get()); },
       "Error Cookiemanager.AddOrUpdateCookie, object not initialized."},
      {[&] { return manager->AddOrUpdateCookie(nullptr); },
       "Error Cookiemanager.AddOrUpdateCookie, trying to set cookie object to NULL"},
      {[&] { return manager->AddOrUpdateCookie(hostCookie.Get()); },
       "Error Cookiemanager.AddOrUpdateCookie, ICoreCookie object not passed."},
      {[&] { return hostManager->CopyCookie(real.Get(), copy.put()); },
       "Error Cookiemanager.CopyCookie, object not initialized."},
      {[&] { return manager->CopyCookie(nullptr, copy.put()); },
       "Error Cookiemanager.CopyCookie, trying to set cookie object to NULL"},
      {[&] { return manager->CopyCookie(hostCookie.Get(), copy.put()); },
       "Error Cookiemanager.CopyCookie, ICoreCookie object in not passed."},
      {[&] { return manager->DeleteCookie(nullptr); },
       "Error Cookiemanager.DeleteCookie, trying to set cookie object to NULL"},
      {[&] { return manager->DeleteCookie(hostCookie.Get()); },
       "Error Cookiemanager.DeleteCookie, ICoreCookie object not passed."},
      {[&] { return hostManager->GetCookies(Bstr(u"").Get()); }, "Error Cookiemanager.GetCookies, object not initialized."},
      {[&] { return hostManager->DeleteAllCookies(); }, "Error Cookiemanager.DeleteAllCookies, object not initialized."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), S_OK) << c.message;
    EXPECT_TRUE(log.Has(c.message)) << c.message;
  }
  // The checks come before the engine is reached: no copy was produced and the script saw neither
  // call.
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_FALSE(testengine::Script().Called("AddOrUpdateCookie"));
  EXPECT_FALSE(testengine::Script().Called("CopyCookie"));

  // Gets past the three checks above, as its engine object is not null, and fails at the query for
  // the engine's cookie interface. Unlike those cases it returns the error to the host with a
  // description.
  ComPtr<ForeignCookie> foreign = ForeignCookie::Make();
  EXPECT_EQ(manager->AddOrUpdateCookie(foreign.Get()), E_NOINTERFACE);
  EXPECT_FALSE(test::LastErrorDescription().empty());
}

TEST_F(CookiesTest, EngineFailuresOfTheManagerAreLoggedAndAnsweredWithSuccess) {
  WrapperLog log;
  ComPtr<TLumiqCookie> cookie = NewCookie();
  const struct {
    const char* method;
    std::function<HRESULT()> call;
    const char* message;
  } cases[] = {
      {"AddOrUpdateCookie", [&] { return manager->AddOrUpdateCookie(cookie.Get()); },
       "Error Cookiemanager.AddOrUpdateCookie, API failed."},
      {"DeleteCookies", [&] { return manager->DeleteCookies(Bstr(u"a").Get(), Bstr(u"https://x/").Get()); },
       "Error Cookiemanager.DeleteCookies, API failed."},
      {"DeleteCookiesWithDomainAndPath",
       [&] { return manager->DeleteCookiesWithDomainAndPath(Bstr(u"a").Get(), Bstr(u"x").Get(), Bstr(u"/").Get()); },
       "Error Cookiemanager.DeleteCookiesWithDomainAndPath, API failed."},
  };
  for (const auto& c : cases) {
    testengine::Script().Fail(c.method);
    EXPECT_EQ(c.call(), S_OK) << c.method;
    EXPECT_TRUE(log.Has(c.message)) << c.message;
  }
  // Needs no scripted failure, because the empty name makes the engine itself refuse. The out
  // pointer stays null although the call answers S_OK.
  ComPtr<ILumiqCookie> created;
  EXPECT_EQ(manager->CreateCookie(Bstr(u"").Get(), Bstr(u"").Get(), Bstr(u"").Get(), Bstr(u"").Get(), created.put()),
            S_OK);  // the engine refuses an empty name
  EXPECT_EQ(created.Get(), nullptr);
  EXPECT_TRUE(log.Has("Error Cookiemanager.CreateCookie, API failed."));
}

TEST_F(CookiesTest, GetCookiesRaisesOnGetCookieListAfterTheCallWithTheStoredCookies) {
  WrapperLog log;
  ComPtr<TLumiqCookie> cookie = NewCookie(u"kept");
  ASSERT_EQ(cookie->put_Expires(kJan2000), S_OK);
  ASSERT_EQ(manager->AddOrUpdateCookie(cookie.Get()), S_OK);
  // Connected before GetCookies is called, so the sink is in place whenever the completion
  // arrives.
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqCookieManagerEvents);
  Connect(manager.Get(), DIID_ILumiqCookieManagerEvents, sink.Get());

  ASSERT_EQ(manager->GetCookies(Bstr(u"https://example.test/").Get()), S_OK);
  EXPECT_TRUE(sink->events.empty());  // never during the call itself
  ASSERT_TRUE(PumpUntil([&] { return !sink->events.empty(); }, std::chrono::seconds(5)));
  const test::RecordedEvent& e = sink->events.front();
  ASSERT_EQ(e.id, kOnGetCookieListDispId);
  ASSERT_EQ(e.args.size(), 2u);
  // The first event argument carries the engine's result code as a long, the second the cookie
  // list as an IDispatch pointer.
  EXPECT_EQ(e.args[0].Get().lVal, S_OK);
  ComPtr<ILumiqCookieList> list;
  ASSERT_EQ(e.args[1].Get().pdispVal->QueryInterface(IID_PPV_ARGS(list.put())), S_OK);
  LONG count = 0;
  ASSERT_EQ(list->get_Count(&count), S_OK);
  ASSERT_EQ(count, 1);
  ComPtr<ILumiqCookie> first;
  ASSERT_EQ(list->ValueAtIndex(0, first.put()), S_OK);
  Bstr name;
  ASSERT_EQ(first->get_Name(name.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(std::u16string_view(AsU16(name.Get())), u"kept");
  DATE expires = 0;
  ASSERT_EQ(first->get_Expires(&expires), S_OK);
  EXPECT_NEAR(expires, kJan2000, 1e-9);

  // With one cookie stored, 0 is the sole valid index; 1 is just past the end and -1 lies before
  // the start. Both answer S_OK with a null cookie, so hosts have to check the pointer.
  for (LONG outside : {1, -1}) {
    ComPtr<ILumiqCookie> none;
    EXPECT_EQ(list->ValueAtIndex(outside, none.put()), S_OK);
    EXPECT_EQ(none.Get(), nullptr);
  }
  EXPECT_TRUE(log.Has("Error CookieList.ValueAtIndex, API failed."));
}

TEST_F(CookiesTest, GetCookiesWithoutASinkOnlyLogs) {
  WrapperLog log;
  ASSERT_EQ(manager->GetCookies(nullptr), S_OK);
  // Must still be absent here: the message belongs to the completion, which runs once messages are
  // pumped, and not to the GetCookies call.
  EXPECT_FALSE(log.Has("Error Cookiemanager.GetCookies event not wired."));
  ASSERT_TRUE(PumpUntil([&] { return log.Has("Error Cookiemanager.GetCookies event not wired."); },
                        std::chrono::seconds(5)));
}

// Two requests are outstanding when the test gives up its reference. They keep the manager alive
// until both have completed, so its destroy event must come once and last, after two cookie list
// events.
TEST_F(CookiesTest, ManagerReleasedWhileGetCookiesIsPendingGoesOnceTheCompletionArrives) {
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqCookieManagerEvents);
  Connect(manager.Get(), DIID_ILumiqCookieManagerEvents, sink.Get());
  ASSERT_EQ(manager->GetCookies(Bstr(u"").Get()), S_OK);
  ASSERT_EQ(manager->GetCookies(Bstr(u"").Get()), S_OK);
  manager = nullptr;
  // Would be 1 already if the release destroyed the manager while the engine still owed it
  // completions.
  EXPECT_EQ(sink->Count(kOnDestroyDispId), 0);
  ASSERT_TRUE(PumpUntil([&] { return sink->Count(kOnDestroyDispId) == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(sink->Count(kOnGetCookieListDispId), 2);
  EXPECT_EQ(sink->events.back().id, kOnDestroyDispId);
}

TEST_F(CookiesTest, ManagerReleasedWhenTheEngineDropsThePendingCompletion) {
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqCookieManagerEvents);
  Connect(manager.Get(), DIID_ILumiqCookieManagerEvents, sink.Get());
  testengine::Script().Fail("GetCookies");  // refused: the engine never calls the handler
  // The refusal is not passed to the host; the call still answers S_OK.
  ASSERT_EQ(manager->GetCookies(Bstr(u"").Get()), S_OK);
  manager = nullptr;
  // No pumping is needed: the refused request must not leave a reference behind, so the release
  // above is the last one and destroys the manager at once.
  EXPECT_EQ(sink->Count(kOnDestroyDispId), 1);
  // Gives a wrongly queued event the chance to arrive before the count is checked.
  DispatchPendingMessages();
  EXPECT_EQ(sink->Count(kOnGetCookieListDispId), 0);
}

}  // namespace
}  // namespace lumiq
