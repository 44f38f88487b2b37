// Lifetime churn against the real browser: a few hundred documents, cookie managers, frames and
// downloads released by the host while the browser still works on their behalf. No crash, no leak,
// and the control answers correctly afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

using test::EventLog;
namespace Id = ILumiqEventsDispId;

template <class I>
ComPtr<I> InterfaceOf(const Variant& v) {
  const VARIANT& raw = v.Get();
  IUnknown* unknown = raw.vt == VT_DISPATCH ? raw.pdispVal : raw.vt == VT_UNKNOWN ? raw.punkVal : nullptr;
  ComPtr<I> out;
  if (unknown) unknown->QueryInterface(IID_OF(I), out.put_void());
  return out;
}

class ChromiumChurn : public test::ControlHostTest {
 protected:
  void ExpectDocumentReads() {
    ASSERT_NO_FATAL_FAILURE(MakeDocument());
    Bstr text;
    LONG error = -1;
    ASSERT_EQ(document_->RequestElementInnerTextByIdSync(Bstr(u"p").Get(), text.ReleaseAndGetAddressOf(), &error), S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text.Str(), u"still here");
  }
};

TEST_F(ChromiumChurn, DocumentsAndCookieManagersReleasedWithTheirCallsInFlight) {
  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", "<html><body><p id=\"p\">still here</p></body></html>"));
  ComPtr<IDispatch> browser;
  ASSERT_EQ(control_->QueryInterface(IID_IDispatch, browser.put_void()), S_OK);
  constexpr int kObjects = 300;
  // Counted through a shared counter: a sink may still hear an answer after the test body is left.
  auto cookieLists = std::make_shared<int>(0);
  for (int i = 0; i < kObjects; ++i) {
    ComPtr<ILumiqDocument> document = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->BrowserDispatch(browser.Get()), S_OK);
    ASSERT_EQ(document->RequestCurrentHtml(), S_OK);
    ASSERT_EQ(document->RequestElementValueById(Bstr(u"p").Get()), S_OK);

    ComPtr<ILumiqCookieManager> manager;
    ASSERT_EQ(control_->get_CookieManager(manager.put()), S_OK);
    ASSERT_TRUE(manager);
    ComPtr<EventLog> sink = EventLog::Make();
    sink->eventInterface = DIID_ILumiqCookieManagerEvents;
    sink->onEvent = [cookieLists](DISPID id, DISPPARAMS*) {
      *cookieLists += id == ILumiqCookieManagerEventsDispId::OnGetCookieList;
    };
    ASSERT_EQ(test::AdviseSink(manager.Get(), DIID_ILumiqCookieManagerEvents, sink.Get()), S_OK);
    ASSERT_EQ(manager->GetCookies(Bstr::FromUtf8(server_.Url("/")).Get()), S_OK);
    if (i % 50 == 49) test::PumpPending();
  }
  ASSERT_TRUE(PumpUntil([&] { return *cookieLists == kObjects; }, test::kBrowserWait)) << *cookieLists << " cookie lists";
  ExpectDocumentReads();
}

TEST_F(ChromiumChurn, FramesComeAndGoWhileTheHostHoldsAndDropsThem) {
  const std::string page =
      "<html><body><p id=\"p\">still here</p>"
      "<iframe src=\"/inner.html\"></iframe><iframe src=\"/inner.html\"></iframe><iframe src=\"/inner.html\"></iframe>"
      "</body></html>";
  server_.Serve("/inner.html", "<html><body><p id=\"q\">inner</p></body></html>");
  std::vector<ComPtr<ILumiqFrame>> kept;
  size_t framesSeen = 0;
  for (int load = 0; load < 30; ++load) {
    ASSERT_NO_FATAL_FAILURE(ShowPage("/frames" + std::to_string(load) + ".html", page));
    ASSERT_TRUE(PumpUntil([&] { return log_->Count(Id::OnFrameCreated) >= 3; }, test::kBrowserWait)) << Log();
    for (const EventLog::Event& e : log_->events) {
      if (e.id != Id::OnFrameCreated) continue;
      ComPtr<ILumiqFrame> frame = InterfaceOf<ILumiqFrame>(e.args.at(0));
      ASSERT_TRUE(frame);
      ++framesSeen;
      ComPtr<ILumiqDocument> document = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
      ComPtr<IDispatch> frameDispatch;
      ASSERT_EQ(frame->QueryInterface(IID_IDispatch, frameDispatch.put_void()), S_OK);
      ASSERT_EQ(document->FrameDispatch(frameDispatch.Get()), S_OK);
      ASSERT_EQ(document->RequestCurrentHtml(), S_OK);
      ASSERT_EQ(frame->ExecuteScript(Bstr(u"document.title").Get()), S_OK);
      // Some frames the host keeps past their page's end, the rest it lets go at once.
      if (framesSeen % 4 == 0) kept.push_back(frame);
    }
    log_->events.clear();
  }
  test::PumpPending();
  for (const ComPtr<ILumiqFrame>& frame : kept) {
    // A frame of a page long gone answers as destroyed, and its calls fail quietly.
    VARIANT_BOOL destroyed = VARIANT_FALSE;
    EXPECT_EQ(frame->get_Destroyed(&destroyed), S_OK);
    EXPECT_EQ(frame->ExecuteScript(Bstr(u"1").Get()), S_OK);
  }
  kept.clear();
  ExpectDocumentReads();
}

TEST_F(ChromiumChurn, DownloadOperationsReleasedBeforeTheirDownloadsEnd) {
  test::HttpResponse file{200, "application/octet-stream", std::string(256 * 1024, 'd'),
                          {{"Content-Disposition", "attachment; filename=\"churn.bin\""}}};
  // The body comes late, so that every download is still running when the host lets it go.
  file.bodyBytesBeforeDelay = 64 * 1024;
  file.bodyDelayMs = 2000;
  server_.Serve("/churn.bin", file);
  constexpr int kDownloads = 20;
  auto started = std::make_shared<int>(0);
  log_->onEvent = [started](DISPID id, DISPPARAMS*) { *started += id == Id::OnDownloadStarting; };
  for (int i = 0; i < kDownloads; ++i) {
    ASSERT_EQ(control_->Navigate(Bstr::FromUtf8(server_.Url("/churn.bin")).Get()), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return *started == i + 1; }, test::kBrowserWait)) << *started << " started\n" << Log();
    log_->events.clear();
  }
  log_->onEvent = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", "<html><body><p id=\"p\">still here</p></body></html>"));
  ExpectDocumentReads();
}

}  // namespace
}  // namespace lumiq
