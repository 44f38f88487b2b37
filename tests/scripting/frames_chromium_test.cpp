// Frame objects over a real iframe in Chromium: a document bound to the frame works inside the
// iframe, the frame's events reach the host with their numbers, and the iframe going away unbinds
// its document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scripting/document_host.h"

namespace lumiq {
namespace {

using test::ArgTexts;
using test::EventLog;
namespace FrameId = ILumiqFrameEventsDispId;

// Loads a page holding one iframe, where both documents have an element with id "where" but
// different values, so a value read back shows which document answered. The fixture hooks the
// control's event log in SetUp, and that hook fills frame_, connects frameEvents_ and binds
// frameDocument_ while the page loads. ShowMainPage therefore has to succeed before a test touches
// the frame, and MakeDocument before it uses document_. A handler in onEvent runs inside the
// event's delivery and before EventLog records the event, which the nested-event test counts on.
constexpr char kMainPage[] = R"html(<!DOCTYPE html><html><body>
<input id="where" value="main"><div id="holder"><iframe id="inner" name="innerframe" src="/inner.html"></iframe></div>
</body></html>)html";

// The script answers each host message with one of its own, so "ping" comes back as "echo:ping".
// It posts nothing unasked, which lets the tests count web messages from zero.
constexpr char kInnerPage[] = R"html(<!DOCTYPE html><html><body>
<input id="where" value="inner"><input id="only" name="only" value="inner only">
<script>
if (window.chrome && chrome.webview)
  chrome.webview.addEventListener('message', e => chrome.webview.postMessage('echo:' + e.data));
</script></body></html>)html";

// Hosts the control on a page with one iframe; when the control reports the iframe, the test's
// frame sink is connected and a document is bound to the frame, as a host does in OnFrameCreated.
class FrameOnPage : public test::DocumentHostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DocumentHostTest::SetUp());
    frameEvents_ = EventLog::Make();
    // Must be set before AdviseSink runs: EventLog answers QueryInterface only for the event
    // interface named here, and its default is the control's, not the frame's.
    frameEvents_->eventInterface = DIID_ILumiqFrameEvents;
    frameDocument_ = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
    ASSERT_TRUE(frameDocument_);
    log_->onEvent = [this](DISPID id, DISPPARAMS* params) {
      // Once frame_ is set, later OnFrameCreated events are ignored, so the first frame reported
      // stays the one under test.
      if (id != ILumiqEventsDispId::OnFrameCreated || frame_ || params->cArgs != 1) return;
      const VARIANT& arg = params->rgvarg[0];
      if (arg.vt != VT_DISPATCH || !arg.pdispVal) return;
      arg.pdispVal->QueryInterface(IID_OF(ILumiqFrame), frame_.put_void());
      if (!frame_) return;
      // Connecting while OnFrameCreated is still being delivered lets the sink see the frame's
      // load from OnNavigationStarting on.
      AdviseSink(frame_.Get(), DIID_ILumiqFrameEvents, frameEvents_.Get());
      // A gtest assertion here would only leave the lambda, so the result is kept for ShowMainPage
      // to check.
      bindResult_ = frameDocument_->FrameDispatch(arg.pdispVal);
    };
    server_.Serve("/inner.html", kInnerPage);
  }
  void TearDown() override {
    // The handler captures this fixture, so it is detached before the members it writes to are
    // released. log_ is null if the base SetUp failed early.
    if (log_) log_->onEvent = nullptr;
    frameDocument_ = nullptr;
    frame_ = nullptr;
    frameEvents_ = nullptr;
    DocumentHostTest::TearDown();
  }
  void ShowMainPage() {
    // NavigateSync rather than ShowPage: the control may report the completion in hexadecimal.
    server_.Serve("/main.html", kMainPage);
    VARIANT_BOOL success = VARIANT_FALSE;
    TxWebErrorStatus status{};
    LONG error = -1;
    ASSERT_EQ(control_->NavigateSync(Bstr::FromUtf8(server_.Url("/main.html")).Get(), &success, &status, &error), S_OK);
    ASSERT_EQ(error, 0) << Log();
    ASSERT_EQ(success, VARIANT_TRUE) << Log();
    // The handler from SetUp fills frame_ during NavigateSync, so a null here means that
    // OnFrameCreated never delivered a usable frame.
    ASSERT_TRUE(frame_) << Log();
    ASSERT_EQ(bindResult_, S_OK);
    // The iframe's load ends before the page's; its completion may still be on its way.
    ASSERT_TRUE(PumpUntil([&] { return frameEvents_->Find(FrameId::OnNavigationCompleted) ||
                                       frameEvents_->Find(FrameId::OnNavigationCompletedHex); },
                          test::kBrowserWait))
        << Log();
  }
  // Returns the error code together with the text, because a failed lookup still returns S_OK: a
  // missing element gives {1, ""}, a document whose iframe is gone {23, ""}. The -1 start value
  // shows up if the call never writes a code.
  std::pair<LONG, std::u16string> ValueById(ILumiqDocument* document, std::u16string_view id) {
    LONG error = -1;
    Bstr value;
    EXPECT_EQ(document->RequestElementValueByIdSync(Bstr(id).Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
    return {error, value.Str()};
  }

  ComPtr<EventLog> frameEvents_;
  ComPtr<ILumiqFrame> frame_;
  ComPtr<ILumiqDocument> frameDocument_;
  // Starts as a failure, so a binding that never ran cannot pass for a successful one.
  HRESULT bindResult_ = E_FAIL;
};

TEST_F(FrameOnPage, ADocumentBoundToTheFrameWorksInsideTheIframe) {
  ASSERT_NO_FATAL_FAILURE(ShowMainPage());
  ASSERT_NO_FATAL_FAILURE(MakeDocument());
  Bstr name;
  ASSERT_EQ(frame_->get_Name(name.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(name.Str(), u"innerframe");
  // Starts as the opposite of the expected answer, so a getter that returns S_OK without writing
  // fails the check below.
  VARIANT_BOOL destroyed = VARIANT_TRUE;
  ASSERT_EQ(frame_->get_Destroyed(&destroyed), S_OK);
  EXPECT_EQ(destroyed, VARIANT_FALSE);

  // The same id names a different element in each document; some exist only in the iframe.
  EXPECT_EQ(ValueById(frameDocument_.Get(), u"where"), (std::pair<LONG, std::u16string>{0, u"inner"}));
  EXPECT_EQ(ValueById(document_.Get(), u"where"), (std::pair<LONG, std::u16string>{0, u"main"}));
  EXPECT_EQ(ValueById(frameDocument_.Get(), u"only"), (std::pair<LONG, std::u16string>{0, u"inner only"}));
  EXPECT_EQ(ValueById(document_.Get(), u"only"), (std::pair<LONG, std::u16string>{1, u""}));

  LONG error = -1;
  // The quotes in the value check that text is carried into the iframe's script intact.
  ASSERT_EQ(frameDocument_->SetElementValueByNameSync(Bstr(u"only").Get(), Bstr(u"changed \"inside\"").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ValueById(frameDocument_.Get(), u"only"), (std::pair<LONG, std::u16string>{0, u"changed \"inside\""}));
  Bstr data;
  // The path tells the documents apart: run in the page itself, the function would return
  // "/main.html".
  ASSERT_EQ(frameDocument_->RunAnonymousFunctionSync(1, nullptr, Bstr(u"() => location.pathname").Get(),
                                                     data.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(data.Str(), u"/inner.html");

  // Asynchronous results of the frame document come as its events.
  ComPtr<EventLog> events = AdviseDocument(frameDocument_.Get());
  ASSERT_EQ(frameDocument_->RequestElementExistsByName(Bstr(u"only").Get()), S_OK);
  ASSERT_TRUE(WaitFor(*events, ILumiqDocumentEventsDispId::OnRequestElementExistsByName));
  EXPECT_EQ(ArgTexts(*events->Find(ILumiqDocumentEventsDispId::OnRequestElementExistsByName)),
            (std::vector<std::u16string>{u"only", u"true", u"0"}));
}

TEST_F(FrameOnPage, TheFrameRaisesItsEventsAndRefusesSynchronousCallsInsideThem) {
  std::vector<std::pair<DISPID, LONG>> refused;
  // Set before ShowMainPage because both events are raised during the load. The element exists by
  // then, so a code other than 0 comes from the call being made inside an event.
  frameEvents_->onEvent = [&](DISPID id, DISPPARAMS*) {
    if (id != FrameId::OnDOMContentLoaded && id != FrameId::OnNavigationCompleted) return;
    LONG error = -1;
    Bstr value;
    frameDocument_->RequestElementValueByIdSync(Bstr(u"where").Get(), value.ReleaseAndGetAddressOf(), &error);
    refused.emplace_back(id, error);
  };
  ASSERT_NO_FATAL_FAILURE(ShowMainPage());
  // The handler refers to locals of this test, so it is detached as soon as the load is over.
  frameEvents_->onEvent = nullptr;
  std::vector<DISPID> order;
  // Name changes are left out so that the exact comparison below covers only the load sequence,
  // where a repeated or missing event also fails.
  for (const EventLog::Event& e : frameEvents_->events)
    if (e.id != FrameId::OnNameChanged) order.push_back(e.id);
  EXPECT_EQ(order, (std::vector<DISPID>{FrameId::OnNavigationStarting, FrameId::OnContentLoading,
                                        FrameId::OnDOMContentLoaded, FrameId::OnNavigationCompleted}));
  EXPECT_EQ(refused, (std::vector<std::pair<DISPID, LONG>>{{FrameId::OnDOMContentLoaded, 25}, {FrameId::OnNavigationCompleted, 25}}));
  const std::string log = Log();
  EXPECT_NE(log.find("Error trying to run Synchronous task RequestElementValueByIdSync from event 115"), std::string::npos);
  EXPECT_NE(log.find("Error trying to run Synchronous task RequestElementValueByIdSync from event 114"), std::string::npos);

  // A plain script's result and a web message round trip come as frame events.
  ASSERT_EQ(frame_->ExecuteScript(Bstr(u"document.getElementById('where').value + ' ' + 6 * 7").Get()), S_OK);
  ASSERT_TRUE(WaitFor(*frameEvents_, FrameId::OnExecuteScript)) << Log();
  // The script's result arrives as JSON, so the string keeps its quotes: "inner", a space and 6 *
  // 7 give "inner 42" in quotes.
  EXPECT_EQ(ArgTexts(*frameEvents_->Find(FrameId::OnExecuteScript)), (std::vector<std::u16string>{u"0", u"\"inner 42\""}));
  ASSERT_EQ(frame_->PostWebMessageAsString(Bstr(u"ping").Get()), S_OK);
  ASSERT_TRUE(WaitFor(*frameEvents_, FrameId::OnWebMessageReceived)) << Log();
  std::vector<std::u16string> message = ArgTexts(*frameEvents_->Find(FrameId::OnWebMessageReceived));
  ASSERT_EQ(message.size(), 3u);
  EXPECT_EQ(Utf16ToUtf8(message[0]), server_.Url("/inner.html"));
  EXPECT_EQ(message[1], u"\"echo:ping\"");
  EXPECT_EQ(message[2], u"echo:ping");
}

// A host handler that lets messages run sees further events raised inside it; once such a nested
// event has returned, the outer one is still being delivered and synchronous calls stay refused.
TEST_F(FrameOnPage, AfterANestedEventSynchronousCallsStayRefusedForTheOuterOne) {
  ASSERT_NO_FATAL_FAILURE(ShowMainPage());
  ASSERT_NO_FATAL_FAILURE(MakeDocument());
  // The -1 codes mean the call was never made. While a handler runs, nested first blocks re-entry
  // and then holds whether the inner event really arrived.
  struct Outcome {
    bool nested = false, done = false;
    LONG navigate = -1, document = -1;
  };

  // The frame: a second web message from the iframe (116) arrives inside the first one.
  Outcome frame;
  frameEvents_->onEvent = [&](DISPID id, DISPPARAMS*) {
    if (id != FrameId::OnWebMessageReceived || frame.done || frame.nested) return;
    frame.nested = true;
    frame_->PostWebMessageAsString(Bstr(u"inner").Get());
    // One recorded message is enough: the outer one is logged only after this handler returns. The
    // reply to "inner" enters Invoke again, is turned away by the guard above and is recorded,
    // which makes the count 1. A time-out sets nested back to false.
    frame.nested =
        PumpUntil([&] { return frameEvents_->Count(FrameId::OnWebMessageReceived) >= 1; }, test::kBrowserWait);
    Bstr value;
    frameDocument_->RequestElementValueByIdSync(Bstr(u"where").Get(), value.ReleaseAndGetAddressOf(), &frame.document);
    frame.done = true;
  };
  ASSERT_EQ(frame_->PostWebMessageAsString(Bstr(u"outer").Get()), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return frame.done; }, test::kBrowserWait)) << Log();
  frameEvents_->onEvent = nullptr;
  EXPECT_TRUE(frame.nested) << Log();
  EXPECT_EQ(frame.document, 25);

  // The control: a web message (43) arrives while the host handles a title change (28).
  Outcome control;
  ILumiq* host = control_.Get();
  // Drops what the page load recorded, so the search for a web message below finds only one sent
  // from the handler.
  log_->events.clear();
  log_->onEvent = [&](DISPID id, DISPPARAMS*) {
    if (id != ILumiqEventsDispId::OnDocumentTitleChanged || control.done || control.nested) return;
    control.nested = true;
    host->ExecuteScript(Bstr(u"chrome.webview.postMessage('inner')").Get());
    control.nested =
        PumpUntil([&] { return log_->Find(ILumiqEventsDispId::OnWebMessageReceived) != nullptr; }, test::kBrowserWait);
    VARIANT_BOOL success = VARIANT_FALSE;
    TxWebErrorStatus status{};
    // Has to be refused as well; if it went ahead, about:blank would replace the page that the
    // next call reads from.
    host->NavigateSync(Bstr(u"about:blank").Get(), &success, &status, &control.navigate);
    Bstr value;
    document_->RequestElementValueByIdSync(Bstr(u"where").Get(), value.ReleaseAndGetAddressOf(), &control.document);
    control.done = true;
  };
  ASSERT_EQ(control_->ExecuteScript(Bstr(u"document.title = 'outer'").Get()), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return control.done; }, test::kBrowserWait)) << Log();
  log_->onEvent = nullptr;
  EXPECT_TRUE(control.nested) << Log();
  EXPECT_EQ(control.navigate, 25);
  EXPECT_EQ(control.document, 25);

  const std::string log = Log();
  EXPECT_NE(log.find("Error trying to run Synchronous task RequestElementValueByIdSync from event 116"),
            std::string::npos)
      << log;
  // The log names event 28, the one still being delivered, and not the nested 43 that has already
  // returned.
  EXPECT_NE(log.find("Error trying to run Synchronous task NavigateSync from event 28"), std::string::npos);
  EXPECT_NE(log.find("Error trying to run Synchronous task RequestElementValueByIdSync from event 28"),
            std::string::npos);
}

TEST_F(FrameOnPage, NavigationIdsInHexadecimalWhenTheControlAsksForThem) {
  // Set before the load, since the choice between the plain and the Hex events has to be in force
  // when they are raised.
  ASSERT_EQ(control_->put_EventsUseHexadecimal(VARIANT_TRUE), S_OK);
  ASSERT_NO_FATAL_FAILURE(ShowMainPage());
  EXPECT_EQ(frameEvents_->Count(FrameId::OnNavigationCompleted), 0u);
  EXPECT_EQ(frameEvents_->Count(FrameId::OnDOMContentLoaded), 0u);
  // Points into the events vector, so it stays valid only while no further event is recorded;
  // nothing below pumps messages.
  const EventLog::Event* done = frameEvents_->Find(FrameId::OnNavigationCompletedHex);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->args.size(), 3u);
  const std::u16string id = test::ArgText(done->args[2]);
  // Sixteen digits are a 64-bit number at full width, so smaller ids must arrive with leading
  // zeros.
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos) << Utf16ToUtf8(id);
  EXPECT_TRUE(frameEvents_->Find(FrameId::OnDOMContentLoadedHex));
}

TEST_F(FrameOnPage, TheIframeGoingAwayUnbindsItsDocument) {
  ASSERT_NO_FATAL_FAILURE(ShowMainPage());
  ASSERT_NO_FATAL_FAILURE(MakeDocument());
  EXPECT_EQ(ValueById(frameDocument_.Get(), u"where").first, 0);
  LONG error = -1;
  // Replacing the content of the holder element removes the iframe from the page while the page
  // itself stays loaded.
  ASSERT_EQ(document_->SetElementInnerHTMLByIdSync(Bstr(u"holder").Get(), Bstr(u"<p>gone</p>").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(WaitFor(*frameEvents_, FrameId::OnDestroyed)) << Log();
  VARIANT_BOOL destroyed = VARIANT_FALSE;
  ASSERT_EQ(frame_->get_Destroyed(&destroyed), S_OK);
  EXPECT_EQ(destroyed, VARIANT_TRUE);
  EXPECT_EQ(ValueById(frameDocument_.Get(), u"where"), (std::pair<LONG, std::u16string>{23, u""}));
  // The control's own document is not affected.
  EXPECT_EQ(ValueById(document_.Get(), u"where"), (std::pair<LONG, std::u16string>{0, u"main"}));
  // Releasing the last reference (the host's, the test's) raises OnDestroy once.
  frameEvents_->events.clear();
  frame_ = nullptr;
  frameDocument_ = nullptr;
  EXPECT_EQ(frameEvents_->Count(FrameId::OnDestroy), 0u);
  // The recorded OnFrameCreated event still holds the frame as its argument, which is why the
  // count above is 0. Clearing the log gives up that last reference, and OnDestroy comes within
  // this call, without pumping.
  log_->events.clear();
  EXPECT_EQ(frameEvents_->Count(FrameId::OnDestroy), 1u);
}

}  // namespace
}  // namespace lumiq
