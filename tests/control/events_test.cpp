// The control's events as a host's sink receives them: the engine's events fired through the test
// engine, the by-reference answers the control writes back, and the in-event code a synchronous
// call sees while a host handler runs.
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
#include "platform/window.h"
#include "tests/control/test_engine_control.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;
namespace Id = ILumiqEventsDispId;

// Records every event with its arguments in declared order (by-reference ones as the references
// themselves) and runs the handler a test set for it.
class RecordingSink : public ComObject<RecordingSink, IDispatch> {
 public:
  // An event is kept in two forms. The raw args point into the caller's memory, which lets a
  // handler answer through them; values holds copies for use after the call. The tests read
  // by-reference arguments inside handlers, since what those point to may be gone later.
  struct Event {
    DISPID id;
    std::vector<VARIANT> args;  // valid only inside a handler
    std::vector<Variant> values;
  };
  std::vector<Event> events;
  // Handlers take the event by non-const reference, unlike Find, because they write the host's
  // answers through its arguments.
  std::map<DISPID, std::function<void(Event&)>> handlers;

  // Gives the full sequence, so a test that compares it also fails on events it did not expect,
  // which Find would not notice.
  std::vector<DISPID> Ids() const {
    std::vector<DISPID> ids;
    for (const Event& e : events) ids.push_back(e.id);
    return ids;
  }
  // Returns the first match or null. The pointer is good until the next event is recorded or the
  // list is cleared.
  const Event* Find(DISPID id) const {
    for (const Event& e : events)
      if (e.id == id) return &e;
    return nullptr;
  }
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != DIID_ILumiqEvents) return false;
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
    Event e{id, {}, {}};
    // The arguments arrive last to first and are put back into declared order. The copy is shallow
    // on purpose: a by-reference argument still points to the control's own variable, so what a
    // handler stores there reaches the control.
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) e.args.push_back(params->rgvarg[i - 1]);
    // The handler runs before the event is recorded, so it does not find its own event in the
    // list, and events raised while it runs are recorded ahead of it.
    if (auto h = handlers.find(id); h != handlers.end()) h->second(e);
    // The values are taken after the handler and before returning, because the control may free
    // its arguments as soon as this call ends. The raw copies are then dropped so that no stale
    // pointer stays in the record.
    for (const VARIANT& v : e.args) e.values.emplace_back(v);
    e.args.clear();
    events.push_back(e);
    return S_OK;
  }
};

using test::ReadAll;

// A null BSTR counts as an empty string in COM, so it reads as one. An argument of another type
// gives "?", which shows up as a mismatch instead of reading the wrong member of the union.
std::u16string Text(const Variant& v) {
  return v.Get().vt == VT_BSTR ? std::u16string(v.Get().bstrVal ? AsU16(v.Get().bstrVal) : u"") : u"?";
}

class ControlEvents : public test::TestEngineControlTest {
 protected:
  void SetUp() override {
    TestEngineControlTest::SetUp();
    // A failed ASSERT in the base SetUp or in Advise returns only from that function. Without
    // these checks the set-up would go on with a control that is missing or has no sink.
    if (HasFatalFailure()) return;
    sink_ = RecordingSink::Make();
    Advise(sink_.Get());
    if (HasFatalFailure()) return;
    LONG hr = -1, error = -1;
    ASSERT_EQ(control_->CreateWebViewSync(&hr, &error), S_OK);
    ASSERT_EQ(hr, S_OK);
    // Drops the events of connecting and creating, so each test starts with an empty record and a
    // ready engine.
    sink_->events.clear();
  }

  void TearDown() override {
    sink_ = nullptr;
    TestEngineControlTest::TearDown();
  }

  // Fires an event of the engine's web view and lets it arrive.
  static void FireWebView(std::string_view event, IUnknown* args = nullptr) {
    // The helper is static, so the lambdas in the case tables can call it without capturing the
    // fixture. A failed ASSERT leaves only this function and does not stop the calling test.
    ASSERT_TRUE(testengine::Fire(testengine::Script().webView.Get(), event, args));
    // Events reach the sink through the message queue, so after this pump the record can be
    // examined.
    Pump();
  }

  // Counts calls with exactly this name. The list grows over the whole test, so it has to be
  // cleared just before the step being measured.
  static size_t CallCount(std::string_view method) {
    size_t n = 0;
    for (const std::string& call : testengine::Script().calls) n += call == method;
    return n;
  }

  ComPtr<RecordingSink> sink_;
};

TEST_F(ControlEvents, NavigationEventsArriveInOrderInTheirDecimalOrHexadecimalForm) {
  struct Case {
    bool hex;
    std::vector<DISPID> order;
  };
  // The hexadecimal setting swaps three events for their Hex forms: ContentLoading,
  // DOMContentLoaded and NavigationCompleted. The other three keep their ids in both rows,
  // NavigationStarting included.
  const Case cases[] = {
      {false,
       {Id::OnNavigationStarting, Id::OnSourceChanged, Id::OnContentLoading, Id::OnHistoryChanged,
        Id::OnDOMContentLoaded, Id::OnNavigationCompleted}},
      {true,
       {Id::OnNavigationStarting, Id::OnSourceChanged, Id::OnContentLoadingHex, Id::OnHistoryChanged,
        Id::OnDOMContentLoadedHex, Id::OnNavigationCompletedHex}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex ? "hexadecimal" : "decimal");
    sink_->events.clear();
    ASSERT_EQ(control_->put_EventsUseHexadecimal(c.hex ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    // A new address each time, as the engine reports no source change for the same one.
    ASSERT_EQ(control_->Navigate(Bstr(c.hex ? u"https://example.test/hex" : u"https://example.test/dec").Get()), S_OK);
    Pump();
    EXPECT_EQ(sink_->Ids(), c.order);

    // The same navigation id in every id-carrying event.
    sink_->events.clear();
    FireWebView("ContentLoading", testengine::MakeContentLoadingArgs(FALSE, 26).Get());
    FireWebView("DOMContentLoaded", testengine::MakeDOMContentLoadedArgs(26).Get());
    FireWebView("NavigationCompleted", testengine::MakeNavigationCompletedArgs({TRUE, {}, 26}).Get());
    ASSERT_EQ(sink_->events.size(), 3u);
    // Where the navigation id stands in each of the three events fired above: second in
    // ContentLoading after the error flag, first in DOMContentLoaded, third in NavigationCompleted
    // after success and status.
    const size_t idArg[] = {1, 0, 2};
    for (size_t i = 0; i < 3; ++i) {
      const Variant& id = sink_->events[i].values.at(idArg[i]);
      if (c.hex) {
        // 26 is 16 + 10, so 1A, padded with zeros to sixteen digits. The decimal form is a 64-bit
        // integer, hence VT_I8 and llVal below.
        EXPECT_EQ(Text(id), u"000000000000001A");
      } else {
        ASSERT_EQ(id.Get().vt, VT_I8);
        EXPECT_EQ(id.Get().llVal, 26);
      }
    }
  }
  EXPECT_NE(Log().find("NavigationId 26"), std::string::npos);
}

TEST_F(ControlEvents, ScriptDialogAnswersReachThePageOnlyWhenAccepted) {
  struct Case {
    const char* name;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    std::optional<bool> accept;            // what the host sets, unset: leaves it
    std::optional<std::u16string> result;  // what the host sets as result text
    LONG expectedKind;
    std::u16string expectedStartText;
    bool expectedAccepted;
    std::u16string expectedResultText;  // as the engine holds it afterwards
  };
  // Each dialog is made with the default text "guess", but only a prompt offers it as the starting
  // answer. In "prompt answered" the sixth argument starts as "guess", the host puts "mine" there
  // and accepts, and the engine ends up with "mine". Without accepting, the same text is dropped
  // and the engine's result stays empty.
  const Case cases[] = {
      {"alert untouched", COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, {}, {}, 0, u"", false, u""},
      {"confirm accepted", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, true, {}, 1, u"", true, u""},
      {"prompt accepted keeps default", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, true, {}, 2, u"guess", true, u"guess"},
      {"prompt answered", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, true, u"mine", 2, u"guess", true, u"mine"},
      {"prompt text without accept", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, false, u"mine", 2, u"guess", false, u""},
      {"before unload", COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, true, {}, 3, u"", true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->events.clear();
    std::u16string startText;
    sink_->handlers[Id::OnScriptDialogOpening] = [&](RecordingSink::Event& e) {
      // Copied inside the handler, as the reference is valid only there. The string behind it may
      // be null, which stands for empty.
      startText = *e.args.at(5).pbstrVal ? AsU16(*e.args.at(5).pbstrVal) : u"";
      if (c.accept) *e.args.at(4).pboolVal = *c.accept ? VARIANT_TRUE : VARIANT_FALSE;
      if (c.result) {
        // An in-out BSTR belongs to whoever holds it at the moment: the host frees the old string
        // and hands over a new one. Detach gives up ownership, so the Bstr does not free what the
        // control now owns.
        SysFreeString(*e.args.at(5).pbstrVal);
        *e.args.at(5).pbstrVal = Bstr(*c.result).Detach();
      }
    };
    const auto args = testengine::MakeScriptDialogOpeningArgs({u"https://example.test/", c.kind, u"Sure?", u"guess"});
    FireWebView("ScriptDialogOpening", args.Get());
    const RecordingSink::Event* e = sink_->Find(Id::OnScriptDialogOpening);
    ASSERT_TRUE(e);
    EXPECT_EQ(Text(e->values.at(0)), u"https://example.test/");
    EXPECT_EQ(Text(e->values.at(1)), u"guess");
    EXPECT_EQ(Text(e->values.at(2)), u"Sure?");
    EXPECT_EQ(e->values.at(3).Get().lVal, c.expectedKind);
    EXPECT_EQ(startText, c.expectedStartText);
    // The test keeps its own reference to the event arguments, so it can ask them after the event
    // what the control wrote back.
    EXPECT_EQ(testengine::DialogAccepted(args.Get()), c.expectedAccepted);
    CoTaskMemString text;
    ASSERT_EQ(args->get_ResultText(text.put()), S_OK);
    EXPECT_EQ(text.View(), c.expectedResultText);
  }
}

TEST_F(ControlEvents, PermissionAnswersAreWrittenBackOnlyWhenChanged) {
  struct Case {
    const char* name;
    std::optional<LONG> state;
    std::optional<bool> handled;
    std::optional<bool> saves;
    std::vector<std::string> expectedPuts;
    std::vector<std::string> expectedLines;
  };
  // The control compares values and does not track writes. The second row writes default, false
  // and true, which are the values the event starts with, so nothing is written back. In the third
  // row two values differ, and the engine sees put_State followed by put_Handled.
  const Case cases[] = {
      {"untouched", {}, {}, {}, {}, {}},
      {"same values written by the host", COREWEBVIEW2_PERMISSION_STATE_DEFAULT, false, true, {}, {}},
      {"allowed and handled",
       COREWEBVIEW2_PERMISSION_STATE_ALLOW,
       true,
       {},
       {"put_State", "put_Handled"},
       {"OnPermissionRequested: changed State 1", "OnPermissionRequested: changed Handled True"}},
      {"not saved", {}, {}, false, {"put_SavesInProfile"}, {"OnPermissionRequested: changed SavesInProfile False"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->handlers[Id::OnPermissionRequested] = [&](RecordingSink::Event& e) {
      if (c.state) *e.args.at(2).plVal = *c.state;
      if (c.handled) *e.args.at(4).pboolVal = *c.handled ? VARIANT_TRUE : VARIANT_FALSE;
      if (c.saves) *e.args.at(5).pboolVal = *c.saves ? VARIANT_TRUE : VARIANT_FALSE;
    };
    const auto args = testengine::MakePermissionRequestedArgs({});
    // Cleared after the arguments are made and right before the event is fired, so the list holds
    // what this one event caused.
    testengine::Script().calls.clear();
    FireWebView("PermissionRequested", args.Get());
    std::vector<std::string> puts;
    // rfind with position 0 tests whether the name starts with "put_". That leaves out the reads
    // the control makes to fill the event.
    for (const std::string& call : testengine::Script().calls)
      if (call.rfind("put_", 0) == 0) puts.push_back(call);
    EXPECT_EQ(puts, c.expectedPuts);
    const std::string log = Log();
    for (const std::string& line : c.expectedLines) EXPECT_NE(log.find(line), std::string::npos) << line;
    COREWEBVIEW2_PERMISSION_STATE state{};
    ASSERT_EQ(args->get_State(&state), S_OK);
    // Where the host set no state, the engine must still hold its default.
    EXPECT_EQ(state, c.state.value_or(COREWEBVIEW2_PERMISSION_STATE_DEFAULT));
  }
  EXPECT_NE(Log().find("OnPermissionRequested: UserInitiated True PermissionKind " +
                       std::to_string(COREWEBVIEW2_PERMISSION_KIND_CAMERA) +
                       " state 0 URI [https://example.test/] Handled False"),
            std::string::npos);
}

TEST_F(ControlEvents, DownloadPathIsSplitForTheHostAndJoinedAgainWhenChanged) {
  struct Case {
    const char* name;
    std::u16string suggested;
    std::optional<std::u16string> folder;  // what the host sets
    std::optional<std::u16string> file;
    std::u16string expectedFolder;  // what the host receives
    std::u16string expectedFile;
    std::u16string expectedPath;  // the engine's path afterwards
    bool expectedPut;
  };
  // The path is split behind its last delimiter, so the folder keeps its slash: "/tmp/" and
  // "file.zip". For joining, a missing delimiter is added: "/data" gives "/data/file.zip". "/tmp"
  // gives the original path again, so nothing is written back. An empty folder gets the delimiter
  // too, which turns "x.zip" into "/x.zip".
  const Case cases[] = {
      {"untouched", u"/tmp/file.zip", {}, {}, u"/tmp/", u"file.zip", u"/tmp/file.zip", false},
      {"new name", u"/tmp/file.zip", {}, u"other.zip", u"/tmp/", u"file.zip", u"/tmp/other.zip", true},
      {"folder without delimiter", u"/tmp/file.zip", u"/data", {}, u"/tmp/", u"file.zip", u"/data/file.zip", true},
      {"same path spelled again", u"/tmp/file.zip", u"/tmp", {}, u"/tmp/", u"file.zip", u"/tmp/file.zip", false},
      {"no suggestion", u"", {}, u"x.zip", u"", u"", u"/x.zip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->events.clear();
    std::u16string receivedFolder, receivedFile;
    sink_->handlers[Id::OnDownloadStarting] = [&](RecordingSink::Event& e) {
      receivedFolder = *e.args.at(3).pbstrVal ? AsU16(*e.args.at(3).pbstrVal) : u"";
      receivedFile = *e.args.at(4).pbstrVal ? AsU16(*e.args.at(4).pbstrVal) : u"";
      // The third argument is the download itself, handed over as an automation object that the
      // host can use.
      EXPECT_EQ(e.args.at(2).vt, VT_DISPATCH);
      EXPECT_NE(e.args.at(2).pdispVal, nullptr);
      // Replaces an in-out string as a host would: free the old one, then store a new one whose
      // ownership goes to the control. An unset value leaves the argument as it came.
      const auto set = [](VARIANT& arg, const std::optional<std::u16string>& value) {
        if (!value) return;
        SysFreeString(*arg.pbstrVal);
        *arg.pbstrVal = Bstr(*value).Detach();
      };
      set(e.args.at(3), c.folder);
      set(e.args.at(4), c.file);
    };
    testengine::DownloadData data;
    data.resultFilePath = c.suggested;
    // The arguments are kept in a local, so the resulting path can be read from them once the
    // event is over.
    const auto args = testengine::MakeDownloadStartingArgs(testengine::MakeDownloadOperation(data).Get());
    testengine::Script().calls.clear();
    FireWebView("DownloadStarting", args.Get());
    ASSERT_TRUE(sink_->Find(Id::OnDownloadStarting));
    EXPECT_EQ(receivedFolder, c.expectedFolder);
    EXPECT_EQ(receivedFile, c.expectedFile);
    EXPECT_EQ(CallCount("put_ResultFilePath") == 1, c.expectedPut);
    // The handler leaves the cancel and handled arguments alone, so neither may be written back to
    // the engine.
    EXPECT_EQ(CallCount("put_Cancel") + CallCount("put_Handled"), 0u);
    CoTaskMemString path;
    ASSERT_EQ(args->get_ResultFilePath(path.put()), S_OK);
    EXPECT_EQ(path.View(), c.expectedPath);
  }
}

TEST_F(ControlEvents, ClientCertificatesAreDescribedAsJsonAndTheHostsChoiceIsUsed) {
  struct Case {
    const char* name;
    bool handled;
    LONG selected;       // what the host leaves in selectedCertificate
    LONG expectedIndex;  // the engine's selected certificate afterwards, -1 for the preselected one
  };
  // The host's index counts only if the event is marked handled and the index lies within the
  // collection. With two certificates, 0 picks the first. The same 0 without handled is ignored,
  // and so is 5; in both cases the engine keeps the second certificate, which was preselected.
  const Case cases[] = {
      {"handled, preselection kept", true, 1, 1},
      {"handled, first chosen", true, 0, 0},
      {"not handled", false, 0, -1},
      {"beyond the collection", true, 5, -1},
  };
  testengine::ClientCertificateData data;
  data.authorities = {u"CN=Root"};
  data.certificates.resize(2);
  data.certificates[1].subject = u"CN=Second";
  // The preselection is index 1 and not 0, so keeping it can be told apart from an output that was
  // merely left at zero.
  data.preselected = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->events.clear();
    // The second argument is the handled flag and the sixth the index of the chosen certificate,
    // both by reference.
    sink_->handlers[Id::OnClientCertificateRequested] = [&](RecordingSink::Event& e) {
      *e.args.at(1).pboolVal = c.handled ? VARIANT_TRUE : VARIANT_FALSE;
      *e.args.at(5).plVal = c.selected;
    };
    const auto args = testengine::MakeClientCertificateRequestedArgs(data);
    // Log() returns everything written so far. Remembering its length lets the checks below look
    // at this pass alone; otherwise the "Using selected cert" line of an earlier case would be
    // found again.
    const std::string logBefore = Log();
    FireWebView("ClientCertificateRequested", args.Get());
    const RecordingSink::Event* e = sink_->Find(Id::OnClientCertificateRequested);
    ASSERT_TRUE(e);
    EXPECT_EQ(Text(e->values.at(2)), u"example.test");
    EXPECT_EQ(Text(e->values.at(3)), u"{\"port\":443,\"isProxy\":false}");
    const std::u16string kind = Utf8ToUtf16(std::to_string(COREWEBVIEW2_CLIENT_CERTIFICATE_KIND_OTHER));
    // Builds the JSON expected for one certificate. The id is its index in the collection, the
    // number a host writes back to choose it. Only id and subject vary; the rest has to match what
    // the test engine gives a certificate by default, with times in UTC down to the millisecond.
    const auto certificate = [&](int id, std::u16string_view subject) {
      return u"{\"id\":" + Utf8ToUtf16(std::to_string(id)) + u",\"subject\":\"" + std::u16string(subject) +
             u"\",\"issuer\":\"CN=Test CA\",\"displayName\":\"Test\",\"serialNumber\":\"01\",\"kind\":" + kind +
             u",\"validFrom\":\"2023-11-14T22:13:20.000Z\",\"validTo\":\"2027-01-15T08:00:00.000Z\",\"pem\":\"-----"
             u"BEGIN "
             u"CERTIFICATE-----\\nTEST\\n-----END CERTIFICATE-----\\n\"}";
    };
    EXPECT_EQ(Text(e->values.at(4)),
              u"{\"certificates\":[" + certificate(0, u"CN=Test") + u"," + certificate(1, u"CN=Second") + u"]}");
    const std::string log = Log().substr(logBefore.size());
    EXPECT_NE(log.find("Allowed CA count : 1"), std::string::npos);
    EXPECT_NE(log.find("Pre selected : 1"), std::string::npos);
    // The host gets the full description, while the log gets one with the serial number blanked
    // and the PEM text left out.
    EXPECT_NE(log.find("\"serialNumber\":\"-REMOVED-\""), std::string::npos);
    EXPECT_EQ(log.find("TEST"), std::string::npos) << "the PEM text stays out of the log";
    EXPECT_EQ(log.find("Using selected cert : ") != std::string::npos, c.expectedIndex >= 0);

    ComPtr<ICoreWebView2ClientCertificate> selected;
    ASSERT_EQ(args->get_SelectedCertificate(selected.put()), S_OK);
    ComPtr<ICoreWebView2ClientCertificateCollection> collection;
    ASSERT_EQ(args->get_MutuallyTrustedCertificates(collection.put()), S_OK);
    ComPtr<ICoreWebView2ClientCertificate> expected;
    // An expected index of -1 means that the preselected certificate stays, so index 1 is fetched
    // for the comparison. Comparing pointers works because the collection and the event arguments
    // hand out the same object for the same certificate.
    ASSERT_EQ(collection->GetValueAtIndex(c.expectedIndex >= 0 ? c.expectedIndex : 1, expected.put()), S_OK);
    EXPECT_EQ(selected.Get(), expected.Get());
  }
}

TEST_F(ControlEvents, RequestEventsHandTheHostNewObjectsAndResponsesWaitUntilEnabled) {
  struct Case {
    const char* name;
    std::string event;
    // A factory rather than a finished object, because the response event is fired twice and each
    // firing gets arguments of its own.
    std::function<ComPtr<IUnknown>()> args;
    DISPID id;
    size_t objectCount;  // leading arguments that must be automation objects
  };
  const auto frame = testengine::MakeFrame(u"inner");
  // The last number says how many leading arguments must be objects: the response event passes
  // two, the others one. The frame lambda refers to the local above, which outlives the table.
  const Case cases[] = {
      {"new window", "NewWindowRequested",
       [] { return ComPtr<IUnknown>(testengine::MakeNewWindowRequestedArgs({}).Get()); }, Id::OnNewWindowRequested, 1},
      {"resource requested", "WebResourceRequested",
       [] { return ComPtr<IUnknown>(testengine::MakeWebResourceRequestedArgs({}).Get()); }, Id::OnWebResourceRequested,
       1},
      {"basic authentication", "BasicAuthenticationRequested",
       [] {
         return ComPtr<IUnknown>(
             testengine::MakeBasicAuthenticationRequestedArgs(u"https://example.test/", u"Basic realm=x").Get());
       },
       Id::OnBasicAuthenticationRequested, 1},
      {"frame created", "FrameCreated",
       [&] { return ComPtr<IUnknown>(testengine::MakeFrameCreatedArgs(frame.Get()).Get()); }, Id::OnFrameCreated, 1},
      {"response received", "WebResourceResponseReceived",
       [] { return ComPtr<IUnknown>(testengine::MakeWebResourceResponseReceivedArgs({}).Get()); },
       Id::OnWebResourceResponseReceived, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->events.clear();
    // The temporary that c.args() returns lives until the end of the statement, so the arguments
    // stay alive while FireWebView pumps the event through.
    FireWebView(c.event, c.args().Get());
    // Response events are off by default, so the first firing leaves only a log line. After
    // enabling them a second firing must give exactly one event, since the first is not delivered
    // late.
    if (c.id == Id::OnWebResourceResponseReceived) {
      EXPECT_TRUE(sink_->events.empty()) << "silent until enabled";
      ASSERT_EQ(control_->put_WebResourceResponseReceivedEnabled(VARIANT_TRUE), S_OK);
      FireWebView(c.event, c.args().Get());
    }
    ASSERT_EQ(sink_->Ids(), std::vector<DISPID>{c.id});
    // The recorded values are the sink's own copies, so the objects can still be examined after
    // the event has returned.
    for (size_t i = 0; i < c.objectCount; ++i) {
      const VARIANT& arg = sink_->events[0].values.at(i).Get();
      ASSERT_EQ(arg.vt, VT_DISPATCH);
      EXPECT_NE(arg.pdispVal, nullptr);
    }
  }
  EXPECT_NE(Log().find("OnWebResourceResponseReceived not send as is disabled."), std::string::npos);
}

TEST_F(ControlEvents, AcceleratorKeyHandsTheHostTheKeyStatusRecord) {
  testengine::AcceleratorKeyData data;
  data.virtualKey = 0x41;
  data.status.ScanCode = 0x1E;
  data.status.RepeatCount = 2;
  data.status.WasKeyDown = TRUE;
  sink_->events.clear();
  // The controller, not the web view, raises this event.
  ASSERT_TRUE(testengine::Fire(testengine::Script().controller.Get(), "AcceleratorKeyPressed",
                               testengine::MakeAcceleratorKeyPressedArgs(data).Get()));
  Pump();
  ASSERT_EQ(sink_->Ids(), std::vector<DISPID>{Id::OnAcceleratorKeyPressed});
  // The status record is the fifth argument. Its fields are read by name further down, the way a
  // script host would do it.
  const VARIANT& status = sink_->events[0].values.at(4).Get();
  ASSERT_EQ(status.vt, VT_DISPATCH);
  ASSERT_NE(status.pdispVal, nullptr);
  // The host may keep the object: it still answers after the event has returned.
  EXPECT_EQ(InvokeByName(status.pdispVal, u"ScanCode", DISPATCH_PROPERTYGET).result.Get().lVal, 0x1E);
  EXPECT_EQ(InvokeByName(status.pdispVal, u"RepeatCount", DISPATCH_PROPERTYGET).result.Get().lVal, 2);
  // The flag comes back as the number 1, as in a Windows BOOL, and not as the -1 of VARIANT_TRUE.
  EXPECT_EQ(InvokeByName(status.pdispVal, u"WasKeyDown", DISPATCH_PROPERTYGET).result.Get().lVal, 1);
}

TEST_F(ControlEvents, WindowCloseRequestClosesTheWebViewOnlyWhenEnabled) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    sink_->events.clear();
    ASSERT_EQ(control_->put_WindowClosedRequestEnabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    FireWebView("WindowCloseRequested");
    // The host hears of the request in both cases; the setting decides only whether the control
    // then closes the web view itself.
    EXPECT_EQ(sink_->Ids(), std::vector<DISPID>{Id::OnWindowClosedRequested});
    // The disabled case runs first, so a closing line can only come from the enabled one.
    EXPECT_EQ(Log().find("CloseWebView ") != std::string::npos, enabled);
  }
}

TEST_F(ControlEvents, ASynchronousCallInsideAnEventSeesTheEventsCode) {
  struct Case {
    DISPID event;
    LONG code;
    std::function<void()> fire;
  };
  // The refused call returns the same 25 in each event. The number listed here shows up in the
  // log, as in "from event 28" for a title change, and tells which event was being handled.
  const Case cases[] = {
      {Id::OnDocumentTitleChanged, 28, [] { FireWebView("DocumentTitleChanged"); }},
      {Id::OnHistoryChanged, 34, [] { FireWebView("HistoryChanged"); }},
      {Id::OnSourceChanged, 42, [] { FireWebView("SourceChanged", testengine::MakeSourceChangedArgs(TRUE).Get()); }},
      {Id::OnPermissionRequested, 39,
       [] { FireWebView("PermissionRequested", testengine::MakePermissionRequestedArgs({}).Get()); }},
      {Id::OnWebMessageReceived, 43,
       [] { FireWebView("WebMessageReceived", testengine::MakeWebMessageReceivedArgs({}).Get()); }},
  };
  ILumiq* control = control_.Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    LONG error = -1;
    // The handler calls back into the control while the event is still being delivered. It writes
    // to the error variable of this pass, so it is erased before that variable goes out of scope.
    sink_->handlers[c.event] = [&](RecordingSink::Event&) {
      VARIANT_BOOL success = VARIANT_FALSE;
      TxWebErrorStatus status{};
      control->NavigateSync(Bstr(u"https://example.test/b").Get(), &success, &status, &error);
    };
    c.fire();
    sink_->handlers.erase(c.event);
    EXPECT_EQ(error, 25);
    EXPECT_NE(Log().find("from event " + std::to_string(c.code)), std::string::npos);
  }
  // Outside any event the same call runs.
  VARIANT_BOOL success = VARIANT_FALSE;
  TxWebErrorStatus status{};
  LONG error = -1;
  ASSERT_EQ(control_->NavigateSync(Bstr(u"https://example.test/c").Get(), &success, &status, &error), S_OK);
  EXPECT_EQ(error, 0);
}

// ---- the form's own events ----------------------------------------------------------------------

// A message the host or the shell sends to the control's form.
struct FormMessage {
  UINT message;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Packs x into the low and y into the high 16 bits, as mouse messages carry them. The casts keep
// negative coordinates intact: -3 becomes 0xFFFD, which reads as -3 again when taken as a signed
// 16-bit number.
constexpr LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

class FormEvents : public ControlEvents {
 protected:
  // The control hands out the handle as a 64-bit number whatever the pointer size, so it is
  // narrowed through uintptr_t before it becomes a pointer. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  HWND Form() {
    ULONGLONG handle = 0;
    EXPECT_EQ(control_->get_WindowHandle(&handle), S_OK);
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
  }
  // Queues all messages before pumping, so they arrive in order and in one go. A failed ASSERT
  // ends only this helper, which is why the tests wrap it in ASSERT_NO_FATAL_FAILURE.
  void Post(const std::vector<FormMessage>& messages) {
    for (const FormMessage& m : messages) ASSERT_TRUE(PostMessage(Form(), m.message, m.wParam, m.lParam));
    Pump();
  }
};

TEST_F(FormEvents, EachFormMessageRaisesItsEventUnderItsCode) {
  struct Case {
    const char* name;
    std::vector<FormMessage> messages;
    DISPID event;
    LONG code;
  };
  // The rows build on each other, as the form is not reset in between: a mouse leave needs the
  // enter before it, and a deactivation needs the activation in the first row. The two DPI rows
  // use 120 and then 144, since a message that repeats the current value raises nothing.
  const Case cases[] = {
      {"activate", {{WM_ACTIVATE, WA_ACTIVE}}, Id::OnActivate, 11},
      {"paint", {{WM_PAINT}}, Id::OnPaint, 22},
      {"mouse enter", {{WM_MOUSEMOVE, 0, At(10, 10)}}, Id::OnMouseEnter, 20},
      {"mouse leave", {{WM_MOUSELEAVE}}, Id::OnMouseLeave, 21},
      {"click", {{WM_LBUTTONDOWN, 0, At(5, 5)}, {WM_LBUTTONUP, 0, At(6, 5)}}, Id::OnClick, 14},
      {"double click", {{WM_LBUTTONDBLCLK, 0, At(5, 5)}, {WM_LBUTTONUP, 0, At(5, 5)}}, Id::OnDblClick, 16},
      {"key press", {{WM_CHAR, u'a'}}, Id::OnKeyPress, 19},
      {"before DPI change", {{WM_DPICHANGED, MAKEWPARAM(120, 120)}}, Id::OnBeforeMonitorDpiChanged, 13},
      {"after DPI change", {{WM_DPICHANGED, MAKEWPARAM(144, 144)}}, Id::OnAfterMonitorDpiChanged, 12},
      {"deactivate", {{WM_ACTIVATE, WA_INACTIVE}}, Id::OnDeactivate, 17},
  };
  ILumiq* control = control_.Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->events.clear();
    LONG error = -1;
    // Calls NavigateSync from inside the event. The refusal with 25 shows that the control knew it
    // was in an event, and the log names the code listed for it.
    sink_->handlers[c.event] = [&](RecordingSink::Event&) {
      VARIANT_BOOL success = VARIANT_FALSE;
      TxWebErrorStatus status{};
      control->NavigateSync(Bstr(u"https://example.test/form").Get(), &success, &status, &error);
    };
    ASSERT_NO_FATAL_FAILURE(Post(c.messages));
    sink_->handlers.erase(c.event);
    ASSERT_TRUE(sink_->Find(c.event));
    EXPECT_EQ(error, 25);
    EXPECT_NE(Log().find("from event " + std::to_string(c.code)), std::string::npos);
  }
  EXPECT_NE(Log().find("Event OnDeactivate Deactivating "), std::string::npos);
}

TEST_F(FormEvents, InputSequencesRaiseWhatARealFormWouldAndNothingMore) {
  struct Case {
    const char* name;
    std::vector<FormMessage> messages;
    std::vector<DISPID> events;
  };
  // The points tell where the form ends: (900,500) counts as inside, x = 995 and y = 509 as
  // outside. A click needs press and release both inside, but not at the same spot. As the form
  // keeps its state between rows, each row has to end with the mouse outside and the form
  // inactive.
  const Case cases[] = {
      {"press and release inside",
       {{WM_LBUTTONDOWN, 0, At(1, 1)}, {WM_LBUTTONUP, 0, At(900, 500)}},
       {Id::OnClick}},
      {"press inside, release outside", {{WM_LBUTTONDOWN, 0, At(1, 1)}, {WM_LBUTTONUP, 0, At(-3, 1)}}, {}},
      {"press outside, release inside", {{WM_LBUTTONDOWN, 0, At(995, 1)}, {WM_LBUTTONUP, 0, At(1, 1)}}, {}},
      {"release alone", {{WM_LBUTTONUP, 0, At(1, 1)}}, {}},
      {"double click sequence",
       {{WM_LBUTTONDOWN, 0, At(1, 1)}, {WM_LBUTTONUP, 0, At(1, 1)}, {WM_LBUTTONDBLCLK, 0, At(1, 1)},
        {WM_LBUTTONUP, 0, At(1, 1)}},
       {Id::OnClick, Id::OnDblClick}},
      {"moves in, within, out and in again",
       {{WM_MOUSEMOVE, 0, At(1, 1)}, {WM_MOUSEMOVE, 0, At(2, 2)}, {WM_MOUSEMOVE, 0, At(1, 509)},
        {WM_MOUSELEAVE}, {WM_MOUSEMOVE, 0, At(3, 3)}, {WM_MOUSELEAVE}},
       {Id::OnMouseEnter, Id::OnMouseLeave, Id::OnMouseEnter, Id::OnMouseLeave}},
      {"leave without enter", {{WM_MOUSELEAVE}}, {}},
      {"activated twice, deactivated twice",
       {{WM_ACTIVATE, WA_CLICKACTIVE}, {WM_ACTIVATE, WA_ACTIVE}, {WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATE, WA_INACTIVE}},
       {Id::OnActivate, Id::OnDeactivate}},
      {"DPI unchanged or zero", {{WM_DPICHANGED, MAKEWPARAM(96, 96)}, {WM_DPICHANGED, 0}}, {}},
      {"paints as often as asked", {{WM_PAINT}, {WM_PAINT}}, {Id::OnPaint, Id::OnPaint}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->events.clear();
    ASSERT_NO_FATAL_FAILURE(Post(c.messages));
    // Compares the whole sequence, so a row with an empty list proves that its messages raise
    // nothing at all.
    EXPECT_EQ(sink_->Ids(), c.events);
  }
}

TEST_F(FormEvents, FormStateFollowsTheMessagesAndTheHostsKeyIsKept) {
  VARIANT_BOOL flag = VARIANT_TRUE;
  LONG ppi = 0;
  FLOAT scale = 0;
  ASSERT_EQ(control_->get_Active(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);

  // Activation gives the form the focus, so Active reads true inside OnActivate already.
  VARIANT_BOOL activeInside = VARIANT_FALSE;
  sink_->handlers[Id::OnActivate] = [&](RecordingSink::Event&) { control_->get_Active(&activeInside); };
  ASSERT_NO_FATAL_FAILURE(Post({{WM_ACTIVATE, WA_ACTIVE}}));
  EXPECT_EQ(activeInside, VARIANT_TRUE);
  ASSERT_NO_FATAL_FAILURE(Post({{WM_ACTIVATE, WA_INACTIVE}}));
  control_->get_Active(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);

  ASSERT_NO_FATAL_FAILURE(Post({{WM_MOUSEMOVE, 0, At(4, 4)}}));
  control_->get_MouseInClient(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  ASSERT_NO_FATAL_FAILURE(Post({{WM_MOUSELEAVE}}));
  control_->get_MouseInClient(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);

  // DPI: the old and new values in both events; the new one is current only after the first.
  sink_->events.clear();
  LONG ppiBefore = 0;
  // Runs for both changes, and the second run overwrites the first. At the end it holds 144, the
  // value that was current while the change from 144 to 120 was being announced.
  sink_->handlers[Id::OnBeforeMonitorDpiChanged] = [&](RecordingSink::Event&) { control_->get_CurrentPPI(&ppiBefore); };
  ASSERT_NO_FATAL_FAILURE(Post({{WM_DPICHANGED, MAKEWPARAM(144, 144)}, {WM_DPICHANGED, MAKEWPARAM(120, 120)}}));
  ASSERT_EQ(sink_->Ids(), (std::vector<DISPID>{Id::OnBeforeMonitorDpiChanged, Id::OnAfterMonitorDpiChanged,
                                               Id::OnBeforeMonitorDpiChanged, Id::OnAfterMonitorDpiChanged}));
  // One pair of old and new value for each event. Both changes raise a before and an after event
  // with the same pair, so each pair stands here twice.
  const std::pair<LONG, LONG> expected[] = {{96, 144}, {96, 144}, {144, 120}, {144, 120}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& values = sink_->events[i].values;
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Get().lVal, expected[i].first);
    EXPECT_EQ(values[1].Get().lVal, expected[i].second);
  }
  EXPECT_EQ(ppiBefore, 144);
  control_->get_CurrentPPI(&ppi);
  control_->get_ScaleFactor(&scale);
  EXPECT_EQ(ppi, 120);
  // The scale is relative to 96 PPI: 120 / 96 = 1.25.
  EXPECT_FLOAT_EQ(scale, 1.25f);

  // The form goes on with the key the host leaves: changed, swallowed (0) or as typed.
  struct KeyCase {
    char16_t typed;
    std::optional<char16_t> hostSets;
    LRESULT formGoesOnWith;
  };
  // The host turns a into B, swallows it with 0, or leaves é as typed. The first two rows differ
  // only in what the host sets, so the result can only come from its answer.
  const KeyCase keys[] = {{u'a', u'B', u'B'}, {u'a', u'\0', 0}, {u'\u00e9', std::nullopt, u'\u00e9'}};
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(static_cast<int>(k.typed));
    SHORT seen = 0;
    sink_->handlers[Id::OnKeyPress] = [&](RecordingSink::Event& e) {
      // An ASSERT in a handler leaves just the lambda. The value seen then stays 0, and the
      // comparison after the call fails too.
      ASSERT_EQ(e.args.size(), 1u);
      ASSERT_EQ(e.args[0].vt, VT_I2 | VT_BYREF);
      seen = *e.args[0].piVal;
      if (k.hostSets) *e.args[0].piVal = static_cast<SHORT>(*k.hostSets);
    };
    // Sent rather than posted, because only SendMessage hands back a result: the form returns the
    // key it goes on with. The handler has therefore run by the time the call returns.
    EXPECT_EQ(SendMessage(Form(), WM_CHAR, k.typed, 0), k.formGoesOnWith);
    EXPECT_EQ(seen, static_cast<SHORT>(k.typed));
  }
}

TEST_F(FormEvents, AHostThatReleasesTheControlInsideAFormEventIsSafe) {
  // Fetched beforehand, since Form() asks the control, which will be gone after the event.
  const HWND form = Form();
  // Drops the test's reference in the middle of the delivery. The sink records an event after its
  // handler has returned, so an OnDestroy raised inside this handler would come first in the list;
  // the expected order shows that destruction waits until the change is complete.
  sink_->handlers[Id::OnBeforeMonitorDpiChanged] = [&](RecordingSink::Event&) { control_ = nullptr; };
  ASSERT_NO_FATAL_FAILURE(Post({{WM_DPICHANGED, MAKEWPARAM(144, 144)}}));
  // The change is completed before the control goes; afterwards its form is gone with it.
  EXPECT_EQ(sink_->Ids(),
            (std::vector<DISPID>{Id::OnBeforeMonitorDpiChanged, Id::OnAfterMonitorDpiChanged, Id::OnDestroy}));
  EXPECT_FALSE(IsWindow(form));
  // Posting to a destroyed window fails, so no late message can reach a form whose control no
  // longer exists.
  EXPECT_FALSE(PostMessage(form, WM_PAINT, 0, 0));
}

}  // namespace
}  // namespace lumiq
