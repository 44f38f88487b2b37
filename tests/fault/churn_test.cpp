// Lifetime churn against the test engine: thousands of documents, frames, cookie managers and
// download operations made and released by the host while their completions and events are still
// queued, and whole controls released in the middle of their work. Whatever arrives after the host
// let go must reach a live object or nobody; the sanitizers judge the rest (no use after free, no
// leak).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/controlhost/control_host.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

using test::EventLog;
namespace Id = ILumiqEventsDispId;
namespace DocId = ILumiqDocumentEventsDispId;

// The result object a page gives for the current-html operation.
constexpr char16_t kCurrentHtmlResult[] =
    u"{\"data\":\"<html><body>churn</body></html>\",\"name\":\"\",\"error\":0,\"customId\":0,"
    u"\"params\":[],\"returnParams\":false,\"type\":\"current-html\"}";

// Takes the object out of an event argument and asks it for interface I. The result holds a
// reference of its own, so it stays valid after the log entry it came from is cleared. An argument
// of another type, a null pointer or a refused interface gives a null result, which the callers
// check.
template <class I>
ComPtr<I> InterfaceOf(const Variant& v) {
  const VARIANT& raw = v.Get();
  IUnknown* unknown = raw.vt == VT_DISPATCH ? raw.pdispVal : raw.vt == VT_UNKNOWN ? raw.punkVal : nullptr;
  ComPtr<I> out;
  if (unknown) unknown->QueryInterface(IID_OF(I), out.put_void());
  return out;
}

// A fresh log for one event interface; the interface is set here so that it is known before
// AdviseSink connects the sink.
ComPtr<EventLog> SinkFor(IID eventInterface) {
  ComPtr<EventLog> sink = EventLog::Make();
  sink->eventInterface = eventInterface;
  return sink;
}

// Runs the control over the test engine. The tests share one pattern: start work, drop the host's
// references without pumping, then pump so that the completions and events arrive after the
// release.
class Churn : public test::ControlHostTest {
 protected:
  // Resets the engine's script before installing this test's handler, then links the test engine
  // into the folder under the loader's file name, so that a control pointed at the folder loads
  // it. The last test points its own controls at the same folder.
  test::hostfs::path LoaderFolder() override {
    testengine::Script().Reset();
    testengine::Script().executeScript = [](std::u16string_view script) {
      // Typed results for the document's own scripts, the host's scripts echo nothing.
      if (script.find(u"current-html") != std::u16string_view::npos) return testengine::ScriptResult{S_OK, kCurrentHtmlResult};
      return testengine::ScriptResult{};
    };
    const test::hostfs::path folder = root_ / "loader";
    test::hostfs::create_directories(folder);
    test::hostfs::create_symlink(LUMIQ_TEST_ENGINE_FILE, folder / "WebView2Loader.so");
    return folder;
  }

  // The engine's script is reset only after the base class has torn down, so the handler stays in
  // place until then and does not carry over into the next test.
  void TearDown() override {
    test::ControlHostTest::TearDown();
    testengine::Script().Reset();
  }

  // Creates a document and binds it to the control behind `browser`. It returns a value, so it can
  // only use EXPECT checks: a failed creation is recorded and comes back as null, and a failed
  // binding still returns the document.
  ComPtr<ILumiqDocument> BoundDocument(IDispatch* browser) {
    ComPtr<ILumiqDocument> document = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
    EXPECT_TRUE(document);
    if (document) {
      EXPECT_EQ(document->BrowserDispatch(browser), S_OK);
    }
    return document;
  }

  ComPtr<IDispatch> ControlDispatch() {
    ComPtr<IDispatch> browser;
    EXPECT_EQ(control_->QueryInterface(IID_IDispatch, browser.put_void()), S_OK);
    return browser;
  }
};

// Releases 40 * 50 = 2000 documents with their scripts unfinished. Their sinks go with them, so
// nothing is asserted about those events; the check is that a document made afterwards still gets
// its own result.
TEST_F(Churn, DocumentsReleasedWithTheirScriptsStillRunning) {
  ComPtr<IDispatch> browser = ControlDispatch();
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 50; ++i) {
      ComPtr<ILumiqDocument> document = BoundDocument(browser.Get());
      ASSERT_TRUE(document);
      ComPtr<EventLog> sink = SinkFor(DIID_ILumiqDocumentEvents);
      ASSERT_EQ(test::AdviseSink(document.Get(), DIID_ILumiqDocumentEvents, sink.Get()), S_OK);
      ASSERT_EQ(document->RequestCurrentHtml(), S_OK);
      // Odd documents leave with two scripts outstanding instead of one, 25 of the 50 in each
      // round.
      if (i % 2) {
        ASSERT_EQ(document->RequestElementValueById(Bstr(u"x").Get()), S_OK);
      }
    }
    // Every document is gone before its completion is dispatched.
    test::PumpPending();
  }

  // The control still routes a completion to the document that lives.
  ComPtr<ILumiqDocument> document = BoundDocument(browser.Get());
  ComPtr<EventLog> sink = SinkFor(DIID_ILumiqDocumentEvents);
  ASSERT_EQ(test::AdviseSink(document.Get(), DIID_ILumiqDocumentEvents, sink.Get()), S_OK);
  Bstr html;
  LONG error = -1;
  // The expected text is the data member of kCurrentHtmlResult, so a match shows that the typed
  // result was recognised, decoded and handed to this document.
  ASSERT_EQ(document->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(html.Str(), u"<html><body>churn</body></html>");
}

TEST_F(Churn, DocumentReleasedByTheHostInsideItsOwnResultEvent) {
  ComPtr<IDispatch> browser = ControlDispatch();
  for (int i = 0; i < 500; ++i) {
    ComPtr<ILumiqDocument> document = BoundDocument(browser.Get());
    ASSERT_TRUE(document);
    ComPtr<EventLog> sink = SinkFor(DIID_ILumiqDocumentEvents);
    bool delivered = false;
    // The handler captures the round's own `document` variable by reference, so clearing it drops
    // the reference the test body holds. Other events are ignored; only the result event triggers
    // the release.
    sink->onEvent = [&](DISPID id, DISPPARAMS*) {
      if (id != DocId::OnRequestCurrentHtml) return;
      delivered = true;
      document = nullptr;  // the host's last reference goes while the document raises the event
    };
    ASSERT_EQ(test::AdviseSink(document.Get(), DIID_ILumiqDocumentEvents, sink.Get()), S_OK);
    ASSERT_EQ(document->RequestCurrentHtml(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return delivered; }, test::kBrowserWait));
    // The handler refers to locals of this round, so it is detached before they go out of scope.
    sink->onEvent = nullptr;
  }
}

TEST_F(Churn, FramesAndTheirDocumentsReleasedWithScriptsPending) {
  // The engine's side of the fixture's control. Events fired on it reach the control as if the
  // browser had raised them.
  ComPtr<ICoreWebView2> webView = testengine::Script().webView;
  ASSERT_TRUE(webView);
  for (int i = 0; i < 1000; ++i) {
    ComPtr<ICoreWebView2Frame2> engineFrame = testengine::MakeFrame(u"frame" + Utf8ToUtf16(std::to_string(i)));
    ASSERT_TRUE(testengine::Fire(webView.Get(), "FrameCreated", testengine::MakeFrameCreatedArgs(engineFrame.Get()).Get()));
    // Clearing after Fire works only because the control raises its own event later, while the
    // wait runs. An event raised inside Fire would be wiped here and the wait would fail.
    log_->events.clear();
    ASSERT_TRUE(WaitForEvent(Id::OnFrameCreated));
    ComPtr<ILumiqFrame> frame = InterfaceOf<ILumiqFrame>(log_->Find(Id::OnFrameCreated)->args.at(0));
    // The logged arguments hold a reference to the frame. Without this clear, the releases further
    // down would not be the host's last ones.
    log_->events.clear();
    ASSERT_TRUE(frame);
    ComPtr<EventLog> frameSink = SinkFor(DIID_ILumiqFrameEvents);
    ASSERT_EQ(test::AdviseSink(frame.Get(), DIID_ILumiqFrameEvents, frameSink.Get()), S_OK);

    ComPtr<ILumiqDocument> document = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
    ASSERT_TRUE(document);
    ComPtr<IDispatch> frameDispatch;
    ASSERT_EQ(frame->QueryInterface(IID_IDispatch, frameDispatch.put_void()), S_OK);
    ASSERT_EQ(document->FrameDispatch(frameDispatch.Get()), S_OK);
    ASSERT_EQ(document->RequestCurrentHtml(), S_OK);
    ASSERT_EQ(frame->ExecuteScript(Bstr(u"1").Get()), S_OK);
    // Half the frames die in the engine while the host still holds them, half after it let go.
    if (i % 2) testengine::Fire(engineFrame.Get(), "Destroyed");
    // This is a second reference to the same frame, so it has to go along with `frame` for the
    // host to have let go.
    frameDispatch = nullptr;
    document = nullptr;
    frame = nullptr;
    // Even rounds, starting with 0, report the destruction when the host no longer holds the frame
    // or its document.
    if (i % 2 == 0) testengine::Fire(engineFrame.Get(), "Destroyed");
    if (i % 50 == 49) test::PumpPending();
  }
  test::PumpPending();
}

TEST_F(Churn, CookieManagersReleasedBeforeTheirCookiesArrive) {
  constexpr int kManagers = 2000;
  // Counted through a shared counter: a sink may still hear an answer after the test body is left.
  auto completions = std::make_shared<int>(0);
  for (int i = 0; i < kManagers; ++i) {
    ComPtr<ILumiqCookieManager> manager;
    ASSERT_EQ(control_->get_CookieManager(manager.put()), S_OK);
    ASSERT_TRUE(manager);
    ComPtr<EventLog> sink = SinkFor(DIID_ILumiqCookieManagerEvents);
    sink->onEvent = [completions](DISPID id, DISPPARAMS*) {
      if (id == ILumiqCookieManagerEventsDispId::OnGetCookieList) ++*completions;
    };
    ASSERT_EQ(test::AdviseSink(manager.Get(), DIID_ILumiqCookieManagerEvents, sink.Get()), S_OK);
    // Every third manager, 667 of the 2000, also has a cookie update under way. The expected count
    // is unaffected, since the sink counts only cookie lists.
    if (i % 3 == 0) {
      ComPtr<ILumiqCookie> cookie;
      ASSERT_EQ(manager->CreateCookie(Bstr(u"n").Get(), Bstr(u"v").Get(), Bstr(u"example.test").Get(), Bstr(u"/").Get(),
                                      cookie.put()),
                S_OK);
      if (cookie) {
        ASSERT_EQ(manager->AddOrUpdateCookie(cookie.Get()), S_OK);
      }
    }
    ASSERT_EQ(manager->GetCookies(Bstr(u"https://example.test/").Get()), S_OK);
    // At i = 99 the first 99 managers have already been released and only the current one is still
    // held, so nearly all answers in a batch arrive after the release.
    if (i % 100 == 99) test::PumpPending();
  }
  test::PumpPending();
  // The completion keeps its manager: every host sink hears its answer though the host let go.
  EXPECT_EQ(*completions, kManagers);
}

TEST_F(Churn, DownloadOperationsReleasedWhileTheEngineStillReportsProgress) {
  ComPtr<ICoreWebView2> webView = testengine::Script().webView;
  ASSERT_TRUE(webView);
  for (int i = 0; i < 1000; ++i) {
    testengine::DownloadData data;
    // A different count each round lets the check below prove that the operation reads from this
    // round's engine object and not from an earlier one.
    data.bytesReceived = i;
    ComPtr<ICoreWebView2DownloadOperation> engineOperation = testengine::MakeDownloadOperation(data);
    ASSERT_TRUE(testengine::Fire(webView.Get(), "DownloadStarting",
                                 testengine::MakeDownloadStartingArgs(engineOperation.Get()).Get()));
    log_->events.clear();
    ASSERT_TRUE(WaitForEvent(Id::OnDownloadStarting));
    ComPtr<ILumiqDownloadOperation> operation =
        InterfaceOf<ILumiqDownloadOperation>(log_->Find(Id::OnDownloadStarting)->args.at(2));
    // Drops the log's reference to the operation, for the same reason as with the frames above.
    log_->events.clear();
    ASSERT_TRUE(operation);
    ComPtr<EventLog> sink = SinkFor(DIID_ILumiqDownloadOperationEvents);
    ASSERT_EQ(test::AdviseSink(operation.Get(), DIID_ILumiqDownloadOperationEvents, sink.Get()), S_OK);
    LONGLONG received = -1;
    ASSERT_EQ(operation->get_BytesReceived(&received), S_OK);
    EXPECT_EQ(received, i);
    testengine::Fire(engineOperation.Get(), "BytesReceivedChanged");
    // Odd rounds let go between two engine reports, so the state and end-time changes find no host
    // reference. Even rounds hold on until all three have been fired.
    if (i % 2) operation = nullptr;
    testengine::Fire(engineOperation.Get(), "StateChanged");
    testengine::Fire(engineOperation.Get(), "EstimatedEndTimeChanged");
    operation = nullptr;
    sink = nullptr;
    if (i % 50 == 49) test::PumpPending();
  }
  test::PumpPending();
}

// Each round builds a whole control of its own next to the fixture's, starts several kinds of work
// on it and releases it before pumping.
TEST_F(Churn, ControlsReleasedWithEveryKindOfCompletionPending) {
  for (int i = 0; i < 200; ++i) {
    ComPtr<ILumiq> control = CreateObject<ILumiq>(CLSID_Lumiq);
    ASSERT_TRUE(control);
    // The path has to be set before CreateWebViewSync, which needs the loader to bring up the
    // engine.
    ASSERT_EQ(control->put_WebView2LoaderPath(Bstr((root_ / "loader").u16string()).Get()), S_OK);
    ComPtr<EventLog> sink = EventLog::Make();
    ASSERT_EQ(test::AdviseSink(control.Get(), DIID_ILumiqEvents, sink.Get()), S_OK);
    LONG hr = -1, error = -1;
    ASSERT_EQ(control->CreateWebViewSync(&hr, &error), S_OK);
    ASSERT_EQ(hr, S_OK);

    ComPtr<IDispatch> browser;
    ASSERT_EQ(control->QueryInterface(IID_IDispatch, browser.put_void()), S_OK);
    ComPtr<ILumiqDocument> document = BoundDocument(browser.Get());
    ASSERT_EQ(document->RequestCurrentHtml(), S_OK);
    ComPtr<ILumiqCookieManager> manager;
    ASSERT_EQ(control->get_CookieManager(manager.put()), S_OK);
    if (manager) {
      ASSERT_EQ(manager->GetCookies(Bstr(u"").Get()), S_OK);
    }
    // Nothing pumps the queue between these calls and the releases below, so the control goes
    // while the document's script, the cookie list, this script, the navigation and the DevTools
    // call are outstanding.
    ASSERT_EQ(control->ExecuteScript(Bstr(u"1").Get()), S_OK);
    ASSERT_EQ(control->Navigate(Bstr(u"https://example.test/").Get()), S_OK);
    ASSERT_EQ(control->CallDevToolsProtocolMethod(Bstr(u"Page.enable").Get(), Bstr(u"{}").Get()), S_OK);
    // The document goes first on even rounds, outlives its control on odd ones.
    if (i % 2 == 0) document = nullptr;
    // `browser` is another reference to the control itself; while it is held, clearing `control`
    // would not be the host's last release.
    browser = nullptr;
    manager = nullptr;
    control = nullptr;
    test::PumpPending();
    // Only odd rounds get here. With its control gone the document must still return S_OK and
    // report the failure through the error code; any nonzero code is accepted.
    if (document) {
      Bstr html;
      LONG documentError = -1;
      ASSERT_EQ(document->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &documentError), S_OK);
      EXPECT_NE(documentError, 0);
      document = nullptr;
      // Delivers whatever the late call and the document's release left queued before the next
      // round creates its control.
      test::PumpPending();
    }
  }
}

}  // namespace
}  // namespace lumiq
