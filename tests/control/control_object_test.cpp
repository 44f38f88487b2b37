// The control object as a host sees it: created through the library's class factory, configured
// before its event sink connects, driving the test engine as its loader library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LumiqAx2_TLB.h"
#include "platform/classfactory.h"
#include "platform/connection.h"
#include "platform/dispatch.h"
#include "platform/queue.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "tests/control/test_engine_control.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;

// A host's event sink for one event interface: records every event with its arguments in their
// declared order and runs the handler the test set for it.
class RecordingSink : public ComObject<RecordingSink, IDispatch> {
 public:
  // The sink is given the id of the event interface it stands for, since QueryOther answers just
  // that id. A connection point that asks for another one is turned away.
  explicit RecordingSink(IID events) : events_(events) {}
  struct Event {
    DISPID id;
    std::vector<Variant> args;
  };
  std::vector<Event> events;
  std::map<DISPID, std::function<void(const Event&)>> handlers;

  // Returns the first event with this id, or null when none has arrived. The pointer goes into the
  // events vector, so the next recorded event may move the storage and leave it dangling; look it
  // up again after every pump.
  const Event* Find(DISPID id) const {
    for (const Event& e : events)
      if (e.id == id) return &e;
    return nullptr;
  }
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != events_) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    Event e{id, {}};
    // COM passes arguments last to first, so the loop counts down: with three arguments it reads
    // rgvarg[2], rgvarg[1], rgvarg[0]. Testing i > 0 and indexing with i - 1 keeps the unsigned
    // counter from wrapping, and null params give an event without arguments.
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) e.args.emplace_back(params->rgvarg[i - 1]);
    // Recorded before the handler runs, so a handler finds its own event in the list and nested
    // events come after it. The handler gets the local copy, which stays valid when a nested event
    // makes the vector grow.
    events.push_back(e);
    if (auto h = handlers.find(id); h != handlers.end()) h->second(e);
    return S_OK;
  }

 private:
  IID events_;
};

using test::ReadAll;

// Builds the JSON envelope of a typed script result. The data goes in as raw JSON without
// escaping, so a string has to bring its own quotes: the data "alice" with quotes gives
// {"data":"alice","name":"user","error":0,...}.
std::u16string ValueResult(std::u16string_view tag, std::u16string_view name, std::u16string_view data) {
  return u"{\"data\":" + std::u16string(data) + u",\"name\":\"" + std::u16string(name) +
         u"\",\"error\":0,\"customId\":0,\"params\":[],\"returnParams\":false,\"type\":\"" + std::u16string(tag) + u"\"}";
}

class ControlObject : public test::TestEngineControlTest {
 protected:

  void TearDown() override {
    sink_ = nullptr;
    TestEngineControlTest::TearDown();
  }

  // The sink is new and has no handlers when it connects. A test that must react to OnCreate
  // therefore makes the sink and sets its handlers itself before advising.
  void Connect() {
    sink_ = RecordingSink::Make(DIID_ILumiqEvents);
    Advise(sink_.Get());
  }

  // Connects the sink and waits for the engine that OnCreate asks for.
  void ConnectAndCreate() {
    sink_ = nullptr;
    Connect();
    ASSERT_TRUE(sink_->Find(ILumiqEventsDispId::OnCreate));
    // Both outputs start at -1, so a call that returns S_OK without writing them cannot pass for
    // success, which is 0 in both.
    LONG hr = -1, error = -1;
    ASSERT_EQ(control_->CreateWebViewSync(&hr, &error), S_OK);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(hr, S_OK);
  }

  ComPtr<RecordingSink> sink_;
};

TEST_F(ControlObject, SitingRaisesOnCreateAndCreatesTheEngineWithTheDefaultUserDataFolder) {
  sink_ = RecordingSink::Make(DIID_ILumiqEvents);
  std::vector<std::string> order;
  ILumiq* control = control_.Get();
  // The handler is in place before the sink connects, because connecting is what raises OnCreate.
  // It refers to locals of the test body, so such handlers must not be set for events that can
  // still arrive during teardown.
  sink_->handlers[ILumiqEventsDispId::OnCreate] = [&](const RecordingSink::Event&) {
    order.push_back("OnCreate");
    control->put_CreateWebViewOnCreate(VARIANT_TRUE);
  };
  sink_->handlers[ILumiqEventsDispId::OnCreateWebviewCompleted] = [&](const RecordingSink::Event& e) {
    order.push_back("OnCreateWebviewCompleted " + std::to_string(e.args.at(0).Get().lVal));
  };
  ComPtr<RecordingSink> sink = sink_;
  ComPtr<IConnectionPointContainer> container;
  // Connects by hand to keep the cookie, which the Unadvise further down needs.
  ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_ILumiqEvents, point.put()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  // The engine is created asynchronously, so its completion arrives only while messages are
  // pumped. The wait ends at the second entry or after ten seconds, and the comparison below then
  // checks both order and result.
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(order, (std::vector<std::string>{"OnCreate", "OnCreateWebviewCompleted 0"}));

  // No separator is added after the temporary path, so it has to end with one: "/tmp/" and a
  // program named "tests" would give "/tmp/tests.WebView2/". The closing slash is part of what the
  // control reports and passes on.
  const std::u16string expected = TempPath().u16string() + ExecutablePath().filename().u16string() + u".WebView2/";
  EXPECT_EQ(testengine::Script().creation.userDataFolder, expected);
  Bstr folder;
  ASSERT_EQ(control_->get_UserDataFolder(folder.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(folder.View(), expected);
  const std::string log = Log();
  EXPECT_NE(log.find("------ Starting new WebView2 instance                              ------"), std::string::npos) << log;
  EXPECT_NE(log.find("EventSink changed, creating inplace object "), std::string::npos) << log;
  EXPECT_NE(log.find("userDataFolder " + Utf16ToUtf8(expected)), std::string::npos) << log;
  EXPECT_NE(log.find("Event OnCreateWebviewCompleted HResult = "), std::string::npos) << log;

  // A reconnect does not site the control again.
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  // Still the two entries from the first connection; a second OnCreate raised while advising would
  // have made it three.
  EXPECT_EQ(order.size(), 2u);
}

// The default engine folder in the temporary folder holds cookies and storage: it is made
// owner-only, and a name another user could have prepared (here a symbolic link to a folder of
// theirs) is left alone for a folder of the user's own.
TEST_F(ControlObject, TheDefaultUserDataFolderInTheTemporaryFolderIsTheUsersAlone) {
  const std::filesystem::path shared = TempPath() / (ExecutablePath().filename().string() + ".WebView2");
  const std::filesystem::path theirs = root_ / "theirs";
  const std::filesystem::path cache = root_ / "cache";
  // Points the user's cache folder into the test's own root, so that the fallback folder can be
  // predicted and the real cache stays untouched.
  test::SetEnv("XDG_CACHE_HOME", cache);
#ifdef _WIN32
  // Windows keeps a folder private by its access rights, not its mode bits, and the test cannot make
  // a symbolic link there (std::filesystem has none under the mingw runtime): only a fresh folder.
  const bool plantings[] = {false};
#else
  const bool plantings[] = {false, true};
#endif
  for (bool planted : plantings) {
    SCOPED_TRACE(planted ? "planted" : "fresh");
    // Each pass starts without the folder the previous one left. On a symbolic link remove_all
    // deletes the link itself and not the folder it points to.
    std::filesystem::remove_all(shared);
    if (planted) {
      std::filesystem::create_directories(theirs);
      std::filesystem::create_directory_symlink(theirs, shared);
    }
    sink_ = nullptr;
    // A control is sited once, at its first connection, so each pass needs a new one to choose a
    // default folder again. The loader path has to be set before the sink connects.
    control_ = CreateObject<ILumiq>(CLSID_Lumiq);
    ASSERT_TRUE(control_);
    ASSERT_EQ(control_->put_WebView2LoaderPath(Bstr(LoaderFolder().u16string()).Get()), S_OK);
    ASSERT_NO_FATAL_FAILURE(ConnectAndCreate());
    Bstr folder;
    ASSERT_EQ(control_->get_UserDataFolder(folder.ReleaseAndGetAddressOf()), S_OK);
    const std::filesystem::path expected =
        planted ? cache / "Lumiq" / (ExecutablePath().filename().string() + ".WebView2") : shared;
    EXPECT_EQ(folder.Utf8(), expected.string() + "/");
#ifndef _WIN32
    // The mask keeps the nine permission bits, and equality with owner_all (0700) fails as soon as
    // group or others have one of them.
    EXPECT_EQ(std::filesystem::status(expected).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
#endif
    if (planted) {
      // Nothing was written through the link: the engine's files went to the fallback folder.
      EXPECT_TRUE(std::filesystem::is_empty(theirs));
    }
  }
  // The environment belongs to the whole process, so the override is taken back before other tests
  // run.
  test::SetEnv("XDG_CACHE_HOME", std::nullopt);
}

TEST_F(ControlObject, UserDataFolderSetInOnCreateSuppressesTheDefault) {
  sink_ = RecordingSink::Make(DIID_ILumiqEvents);
  ILumiq* control = control_.Get();
  const std::u16string mine = (root_ / "mine").u16string();
  // OnCreate is the host's last chance to name a folder before the default is chosen. The path
  // reaches the engine exactly as given, without the closing slash that the default gets.
  sink_->handlers[ILumiqEventsDispId::OnCreate] = [&](const RecordingSink::Event&) {
    control->put_UserDataFolder(Bstr(mine).Get());
  };
  ComPtr<IConnectionPointContainer> container;
  control_->QueryInterface(IID_IConnectionPointContainer, container.put_void());
  ComPtr<IConnectionPoint> point;
  container->FindConnectionPoint(DIID_ILumiqEvents, point.put());
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink_.Get(), &cookie), S_OK);
  // The handler left CreateWebViewOnCreate alone, so connecting starts no engine; it takes the
  // explicit call below.
  EXPECT_NE(Log().find("CreateWebViewOnCreate is set to false, not initializing WebView2 until requested."),
            std::string::npos);
  LONG hr = -1, error = -1;
  ASSERT_EQ(control_->CreateWebViewSync(&hr, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(testengine::Script().creation.userDataFolder, mine);
}

TEST_F(ControlObject, NavigateSyncBeforeCreationCreatesTheEngineAndCompletes) {
  Connect();
  // The starting values differ from the expected ones, so each output proves that it was written.
  // No engine exists yet at this point: the one call has to create it, navigate and wait for
  // completion.
  VARIANT_BOOL success = VARIANT_FALSE;
  TxWebErrorStatus status = static_cast<TxWebErrorStatus>(-1);
  LONG error = -1;
  ASSERT_EQ(control_->NavigateSync(Bstr(u"https://example.test/a").Get(), &success, &status, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(success, VARIANT_TRUE);
  EXPECT_EQ(static_cast<LONG>(status), 0);
  EXPECT_TRUE(testengine::Script().Called("Navigate"));
  const RecordingSink::Event* completed = sink_->Find(ILumiqEventsDispId::OnNavigationCompleted);
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->args.at(0).Get().boolVal, VARIANT_TRUE);
  EXPECT_NE(Log().find("NavigateSync returns 0"), std::string::npos);
}

TEST_F(ControlObject, NavigateSyncRefusalsAndTimeOut) {
  ConnectAndCreate();
  ILumiq* control = control_.Get();
  // The starting values mark untouched outputs: if success is still true and status still 7 after
  // a refused or timed-out call, the control wrote neither. Only error is expected to change.
  struct Nested {
    VARIANT_BOOL success = VARIANT_TRUE;
    TxWebErrorStatus status = static_cast<TxWebErrorStatus>(7);
    LONG error = -1;
  };

  // Inside an event handler of the host: 25, nothing started.
  Nested inEvent;
  // The inner call starts while the outer one has not yet returned, and still gets 25 rather than
  // 21: being inside an event is reported ahead of being nested in another synchronous call.
  sink_->handlers[ILumiqEventsDispId::OnNavigationCompleted] = [&](const RecordingSink::Event&) {
    control->NavigateSync(Bstr(u"https://example.test/inner").Get(), &inEvent.success, &inEvent.status, &inEvent.error);
  };
  Nested outer;
  ASSERT_EQ(control_->NavigateSync(Bstr(u"https://example.test/").Get(), &outer.success, &outer.status, &outer.error),
            S_OK);
  EXPECT_EQ(outer.error, 0);
  EXPECT_EQ(inEvent.error, 25);
  EXPECT_EQ(inEvent.success, VARIANT_TRUE);
  sink_->handlers.clear();

  // Without a completion: the outer call times out with 22 and leaves its outputs alone, a call
  // that arrives nested through message processing is refused with 21.
  testengine::Script().autoNavigate = false;
  ASSERT_EQ(control_->put_SynchronousTimeOut(10), S_OK);
  LONG timeOut = 0;
  control_->get_SynchronousTimeOut(&timeOut);
  // The control raises a time-out of 10 to 60 and still returns S_OK, so a host has to read the
  // value back to know what applies.
  EXPECT_EQ(timeOut, 60);
  Nested nested, waiting;
  // Queued before the outer call starts, the task runs when that call processes messages while it
  // waits, which is what makes it nested. It writes to a local, which lives on because the outer
  // call waits until its time-out.
  PostTask([&] {
    control->NavigateSync(Bstr(u"https://example.test/nested").Get(), &nested.success, &nested.status, &nested.error);
  });
  ASSERT_EQ(control_->NavigateSync(Bstr(u"https://example.test/slow").Get(), &waiting.success, &waiting.status,
                                   &waiting.error),
            S_OK);
  EXPECT_EQ(nested.error, 21);
  EXPECT_EQ(waiting.error, 22);
  EXPECT_EQ(waiting.success, VARIANT_TRUE);
  EXPECT_EQ(static_cast<LONG>(waiting.status), 7);
  const std::string log = Log();
  EXPECT_NE(log.find("NavigateSync returns 22"), std::string::npos) << log;
}

TEST_F(ControlObject, TypedScriptResultsGoToTheBoundDocumentAndOthersToTheHost) {
  ConnectAndCreate();
  // Stands in for the page: a script that mentions getLumiqElementById gets a typed envelope, any
  // other the bare JSON 42. The two replies let the test follow both routes a result can take.
  testengine::Script().executeScript = [](std::u16string_view script) {
    testengine::ScriptResult r;
    r.json = script.find(u"getLumiqElementById") != std::u16string_view::npos
                 ? ValueResult(u"get-element-by-id", u"user", u"\"alice\"")
                 : u"42";
    return r;
  };
  ComPtr<ILumiqDocument> document = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
  ASSERT_TRUE(document);
  ASSERT_EQ(document->put_CurrentBrowser(control_.Get()), S_OK);
  Bstr value;
  LONG error = -1;
  ASSERT_EQ(document->RequestElementValueByIdSync(Bstr(u"user").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  // The document unwraps the envelope and decodes its data, so the JSON quotes around alice are
  // gone.
  EXPECT_EQ(value.View(), u"alice");
  EXPECT_FALSE(sink_->Find(ILumiqEventsDispId::OnExecuteScript));

  ASSERT_EQ(control_->ExecuteScript(Bstr(u"6*7").Get()), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return sink_->Find(ILumiqEventsDispId::OnExecuteScript) != nullptr; },
                        std::chrono::seconds(10)));
  const RecordingSink::Event* e = sink_->Find(ILumiqEventsDispId::OnExecuteScript);
  EXPECT_EQ(e->args.at(0).Get().lVal, S_OK);
  EXPECT_EQ(std::u16string_view(AsU16(e->args.at(1).Get().bstrVal)), u"42");
}

TEST_F(ControlObject, HexadecimalNavigationIds) {
  ConnectAndCreate();
  ASSERT_EQ(control_->put_EventsUseHexadecimal(VARIANT_TRUE), S_OK);
  testengine::Script().autoNavigate = false;
  testengine::NavigationCompletedData data;
  // 26 is 0x1A, and the text form is padded with zeros to the sixteen digits of a 64-bit number:
  // 000000000000001A. The id is the third argument, after success and error status.
  data.navigationId = 26;
  ASSERT_TRUE(testengine::Fire(testengine::Script().webView.Get(), "NavigationCompleted",
                               testengine::MakeNavigationCompletedArgs(data).Get()));
  ASSERT_TRUE(PumpUntil([&] { return sink_->Find(ILumiqEventsDispId::OnNavigationCompletedHex) != nullptr; },
                        std::chrono::seconds(10)));
  const Variant& hex = sink_->Find(ILumiqEventsDispId::OnNavigationCompletedHex)->args.at(2);
  EXPECT_EQ(std::u16string_view(AsU16(hex.Get().bstrVal)), u"000000000000001A");
  // The hexadecimal event replaces the decimal one; a host does not get both.
  EXPECT_FALSE(sink_->Find(ILumiqEventsDispId::OnNavigationCompleted));
}

TEST_F(ControlObject, CredentialHeaderValuesStayOutOfTheLog) {
  ConnectAndCreate();
  ComPtr<ILumiqWebResourceRequest> request;
  // The doubled backslashes put the characters \r\n into the header text as escapes, not as line
  // breaks. The log shows real line breaks, so the control decodes them before it splits the
  // headers. Names match in any letter case: the lower-case cookie is blanked too, while Accept
  // keeps its value.
  control_->CreateWebResourceRequest(Bstr(u"https://example.test/").Get(), Bstr(u"POST").Get(), Bstr(u"a=1").Get(),
                                     Bstr(u"Authorization: Basic c2VjcmV0\\r\\nAccept: text/html\\r\\n"
                                          u"cookie: id=77\\r\\nProxy-Authorization: Basic cHJveHk=")
                                         .Get(),
                                     request.put());
  const std::string log = Log();
  EXPECT_NE(log.find("Authorization: -REMOVED-\r\nAccept: text/html\r\ncookie: -REMOVED-\r\n"
                     "Proxy-Authorization: -REMOVED-"),
            std::string::npos)
      << log;
  // Searches the whole log, so a value written by some other log line would fail the test as well.
  for (const char* secret : {"c2VjcmV0", "id=77", "cHJveHk="}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace lumiq
