/*
 * Exercises TLumiqFrame on top of a scripted test engine. Engine events are fired at engineFrame,
 * the thread queue is pumped, and what the frame raises is recorded by FrameSink; in the other
 * direction, scripts and posted messages are recorded by te::Script(), which the tests share and
 * SetUp resets. A TLumiqDocument bound to the frame takes the script results whose type tag is
 * known, and the rest reach the sink. Engine behaviour that matters when the frame is created has
 * to be set before Make().
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/queue.h"
#include "scripting/LumiqDocument.h"
#include "scripting/LumiqFrame.h"
#include "tests/support/testengine/script.h"

using namespace lumiq;
using namespace lumiq::scripting;
namespace te = lumiq::testengine;
namespace FrameId = ILumiqFrameEventsDispId;

namespace {

// Records the frame events it receives, with the frame's in-event number at that moment.
class FrameSink : public ComObject<FrameSink, IDispatch> {
 public:
  struct Event {
    DISPID id;
    std::vector<Variant> args;
    // The frame's number while the event was being delivered, or -1 if the sink had no frame
    // pointer. It must be captured then, because it is 0 again once the handler returns.
    LONG processing;
  };
  std::vector<Event> events;
  // Not counted, so the sink does not keep the frame alive. Clear it before releasing the frame:
  // an event raised during the release would otherwise be handled through this pointer.
  TLumiqFrame* frame = nullptr;
  // Runs inside Invoke, after the event is recorded, so a test can call back into the frame or
  // document while the event is still in progress.
  std::function<void(DISPID)> during;

  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    std::vector<Variant> args;
    // The arguments arrive last first; reading them backwards restores the order of the event's
    // parameters.
    for (UINT i = p->cArgs; i-- > 0;) args.emplace_back(p->rgvarg[i]);
    events.push_back({id, std::move(args), frame ? frame->IsProcessingEvent() : -1});
    if (during) during(id);
    return S_OK;
  }
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != DIID_ILumiqFrameEvents) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  bool Saw(DISPID id) const {
    for (const Event& e : events)
      if (e.id == id) return true;
    return false;
  }
};

// A control stand-in: answers for the document-host interface and its EventsUseHexadecimal.
class FakeControl : public ComObject<FakeControl, IDispatch, ILumiqDocumentHost> {
 public:
  // The value Invoke returns for EventsUseHexadecimal, read afresh on each call.
  bool hexadecimal = false;
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    // Only a lookup of this single name succeeds. The 7 given out below is this class's own number
    // for the property, and Invoke accepts no other.
    if (count != 1 || std::u16string_view(AsU16(names[0])) != u"EventsUseHexadecimal") return DISP_E_UNKNOWNNAME;
    ids[0] = 7;
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 7 || !result) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BOOL;
    result->boolVal = hexadecimal ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Accepts a script without recording or answering it, so this class serves for binding and for
  // the property, not for results.
  HRESULT RunDocumentScript(std::u16string_view) override { return S_OK; }
  void assignDocumentCallBack(TLumiqDocument*) override {}
  LONG IsProcessingEvent() override { return 0; }
  bool IsFrameHost() override { return false; }
  std::weak_ptr<ILumiqDocumentHost*> WeakHost() override { return anchor_.Weak(); }

 private:
  WeakAnchor<ILumiqDocumentHost> anchor_{this};
};

// Takes the length from the BSTR, not from a terminator. The variant must hold VT_BSTR; its type
// is not checked.
std::u16string Text(const Variant& v) { return std::u16string(AsU16(v.Get().bstrVal), SysStringLen(v.Get().bstrVal)); }

struct Frame : ::testing::Test {
  ComPtr<ICoreWebView2Frame2> engineFrame;
  ComPtr<TLumiqFrame> frame;
  ComPtr<FrameSink> sink = FrameSink::Make();

  // The reset comes first, so that answers, hidden interfaces and recorded scripts of an earlier
  // test do not carry over into the new engine frame.
  void SetUp() override {
    te::Script().Reset();
    engineFrame = te::MakeFrame(u"inner");
  }
  // Kept apart from SetUp so that a test can first hide an engine interface, or never wrap the
  // engine frame at all.
  void Make() {
    frame = TLumiqFrame::Create(engineFrame.Get());
    sink->frame = frame.Get();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(frame->FindConnectionPoint(DIID_ILumiqFrameEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);
  }
  // Pumps after firing, so that work the frame put on the thread queue is done before the test
  // looks at the sink. A failed ASSERT here leaves only this helper; the calling test goes on.
  void FireAndPump(std::string_view event, IUnknown* args = nullptr) {
    ASSERT_TRUE(te::Fire(engineFrame.Get(), event, args));
    DispatchPendingMessages();
  }
  IDispatch* FrameDispatch() { return frame->DefaultInterface(); }
};

}  // namespace

TEST_F(Frame, EngineEventsReachTheHostWithTheirNumbers) {
  Make();
  te::WebMessageData message;
  message.json = u"{\"a\":1}";
  // With no string form the message counts as JSON only, and the event's last argument is expected
  // to be empty.
  message.asString.reset();
  struct Case {
    std::string_view event;
    ComPtr<IUnknown> args;
    DISPID id;
    LONG number;
  };
  const Case cases[] = {
      {"NameChanged", nullptr, FrameId::OnNameChanged, 110},
      {"NavigationStarting", te::MakeNavigationStartingArgs({}), FrameId::OnNavigationStarting, 112},
      {"ContentLoading", te::MakeContentLoadingArgs(TRUE, 5), FrameId::OnContentLoading, 113},
      {"NavigationCompleted", te::MakeNavigationCompletedArgs({FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 6}),
       FrameId::OnNavigationCompleted, 114},
      {"DOMContentLoaded", te::MakeDOMContentLoadedArgs(7), FrameId::OnDOMContentLoaded, 115},
      {"WebMessageReceived", te::MakeWebMessageReceivedArgs(message), FrameId::OnWebMessageReceived, 116},
      {"Destroyed", nullptr, FrameId::OnDestroyed, 111},
  };
  for (const Case& c : cases) {
    // Starting each case empty lets the size check prove that one engine event raises exactly one
    // host event.
    sink->events.clear();
    FireAndPump(c.event, c.args.Get());
    ASSERT_EQ(sink->events.size(), 1u) << c.event;
    EXPECT_EQ(sink->events[0].id, c.id) << c.event;
    EXPECT_EQ(sink->events[0].processing, c.number) << c.event;
    // The number has to return to 0 after delivery, or later synchronous calls would be refused as
    // if an event were still running.
    EXPECT_EQ(frame->IsProcessingEvent(), 0);
  }
  // The arguments of the plain navigation events and of the message.
  sink->events.clear();
  // Destroyed was fired at the end of the loop, yet the frame still forwards events as long as its
  // object is held. The arguments are the success flag, the error status and the navigation id,
  // the last as a 64-bit integer.
  FireAndPump("NavigationCompleted", te::MakeNavigationCompletedArgs({FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 6}).Get());
  const auto& completed = sink->events.at(0).args;
  ASSERT_EQ(completed.size(), 3u);
  EXPECT_EQ(completed[0].Get().boolVal, VARIANT_FALSE);
  EXPECT_EQ(completed[1].Get().lVal, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT);
  EXPECT_EQ(completed[2].Get().llVal, 6);
  sink->events.clear();
  FireAndPump("WebMessageReceived", te::MakeWebMessageReceivedArgs(message).Get());
  const auto& received = sink->events.at(0).args;
  ASSERT_EQ(received.size(), 3u);
  // The test never sets the source, so this is the default of WebMessageData. The JSON text and
  // the string form follow it.
  EXPECT_EQ(Text(received[0]), u"https://example.test/");
  EXPECT_EQ(Text(received[1]), u"{\"a\":1}");
  EXPECT_EQ(Text(received[2]), u"");
}

TEST_F(Frame, HexadecimalIdsWhenTheControlAsksForThem) {
  Make();
  ComPtr<FakeControl> control = FakeControl::Make();
  control->hexadecimal = true;
  // The frame learns of the setting from the control it is bound to.
  ASSERT_EQ(frame->BrowserDispatch(static_cast<IDispatch*>(control.Get())), S_OK);
  FireAndPump("NavigationCompleted", te::MakeNavigationCompletedArgs({TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 1}).Get());
  FireAndPump("ContentLoading", te::MakeContentLoadingArgs(FALSE, 0xABCDEF0123ULL).Get());
  FireAndPump("DOMContentLoaded", te::MakeDOMContentLoadedArgs(0xFFFFFFFFFFFFFFFFULL).Get());
  ASSERT_EQ(sink->events.size(), 3u);
  EXPECT_EQ(sink->events[0].id, FrameId::OnNavigationCompletedHex);
  // The id becomes 16 upper-case digits padded with zeros: 1 gives fifteen zeros and a 1, and
  // 0xABCDEF0123, ten digits long, gets six zeros in front. The all-ones id shows that the number
  // is treated as unsigned.
  EXPECT_EQ(Text(sink->events[0].args.at(2)), u"0000000000000001");
  EXPECT_EQ(sink->events[1].id, FrameId::OnContentLoadingHex);
  EXPECT_EQ(Text(sink->events[1].args.at(1)), u"000000ABCDEF0123");
  EXPECT_EQ(sink->events[2].id, FrameId::OnDOMContentLoadedHex);
  EXPECT_EQ(Text(sink->events[2].args.at(0)), u"FFFFFFFFFFFFFFFF");
  // The hexadecimal event replaces the numeric one; a host does not get both.
  EXPECT_FALSE(sink->Saw(FrameId::OnNavigationCompleted));

  // Anything that is not a control of this system is refused.
  EXPECT_EQ(frame->BrowserDispatch(static_cast<IDispatch*>(sink.Get())), E_INVALIDARG);
}

TEST_F(Frame, TypedResultsGoToTheBoundDocumentTheRestToTheHost) {
  Make();
  // Three routes: a generated script is recognised by its function name, since its text is long;
  // "unknown tag" is matched whole; anything else fails in the engine.
  te::Script().executeScript = [](std::u16string_view script) {
    if (script.find(u"getLumiqElementById") != std::u16string_view::npos)
      return te::ScriptResult{S_OK, uR"({"data":"v1","name":"user","error":0,"customId":0,"params":[],"returnParams":false,"type":"get-element-by-id"})"};
    if (script == u"unknown tag") return te::ScriptResult{S_OK, uR"({"data":"x","type":"no-such-tag"})"};
    return te::ScriptResult{E_FAIL, u"null"};
  };
  ComPtr<TLumiqDocument> doc = TLumiqDocument::Create();
  ASSERT_EQ(doc->FrameDispatch(FrameDispatch()), S_OK);
  Bstr value;
  LONG error = -1;
  ASSERT_EQ(doc->RequestElementValueByIdSync(Bstr(u"user").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.View(), u"v1");
  // The document consumed the typed result, so the host must not see it as a plain script result
  // as well.
  EXPECT_TRUE(sink->events.empty());

  // A failed script still has to be reported: the host gets E_FAIL and the text null.
  ASSERT_EQ(frame->ExecuteScript(Bstr(u"1 + ").Get()), S_OK);
  // This result looks like a typed one, but no operation has its tag, so the host receives the
  // JSON unchanged.
  ASSERT_EQ(frame->ExecuteScript(Bstr(u"unknown tag").Get()), S_OK);
  // Gives up after two seconds; the size check that follows then reports the failure before any
  // event is indexed.
  PumpUntil([&] { return sink->events.size() == 2; }, std::chrono::milliseconds(2000));
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].id, FrameId::OnExecuteScript);
  EXPECT_EQ(sink->events[0].args.at(0).Get().lVal, E_FAIL);
  EXPECT_EQ(Text(sink->events[0].args.at(1)), u"null");
  EXPECT_EQ(sink->events[1].id, FrameId::OnExecuteScript);
  EXPECT_EQ(Text(sink->events[1].args.at(1)), uR"({"data":"x","type":"no-such-tag"})");
}

TEST_F(Frame, SynchronousCallsInsideAFrameEventAreRefused) {
  Make();
  ComPtr<TLumiqDocument> doc = TLumiqDocument::Create();
  ASSERT_EQ(doc->FrameDispatch(FrameDispatch()), S_OK);
  LONG inside = -1;
  // Runs while the frame is delivering DOMContentLoaded, when IsProcessingEvent is not 0, and the
  // document refuses to wait with error 25.
  sink->during = [&](DISPID) {
    Bstr html;
    doc->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &inside);
  };
  FireAndPump("DOMContentLoaded", te::MakeDOMContentLoadedArgs(3).Get());
  // The function refers to locals of this test, while the sink belongs to the fixture and outlives
  // them.
  sink->during = nullptr;
  EXPECT_EQ(inside, 25);
  // The refusal came before any script was handed to the engine.
  EXPECT_TRUE(te::Script().scripts.empty());
}

TEST_F(Frame, TheIframeGoingAwayUnbindsItsDocument) {
  Make();
  ComPtr<TLumiqDocument> doc = TLumiqDocument::Create();
  ASSERT_EQ(doc->FrameDispatch(FrameDispatch()), S_OK);
  ASSERT_EQ(doc->RequestCurrentHtml(), S_OK);
  // The frame object is still held here, so it is the engine's event, not a release, that unbinds
  // the document; the call below then reports 23, as for a document never bound.
  FireAndPump("Destroyed");
  EXPECT_TRUE(sink->Saw(FrameId::OnDestroyed));
  VARIANT_BOOL destroyed = VARIANT_FALSE;
  frame->get_Destroyed(&destroyed);
  EXPECT_EQ(destroyed, VARIANT_TRUE);
  Bstr html;
  LONG error = -1;
  doc->RequestCurrentHtmlSync(html.ReleaseAndGetAddressOf(), &error);
  EXPECT_EQ(error, 23);
}

TEST_F(Frame, ADocumentBoundElsewhereKeepsItsBinding) {
  Make();
  ComPtr<TLumiqDocument> doc = TLumiqDocument::Create();
  ASSERT_EQ(doc->FrameDispatch(FrameDispatch()), S_OK);
  ASSERT_EQ(doc->RequestCurrentHtml(), S_OK);
  ComPtr<FakeControl> control = FakeControl::Make();
  // Moves the document from the frame to the control.
  ASSERT_EQ(doc->BrowserDispatch(static_cast<IDispatch*>(control.Get())), S_OK);
  FireAndPump("Destroyed");
  // The frame may clear only a binding that still points to itself. Clearing it unconditionally
  // would cut the document off from the control it has since moved to.
  EXPECT_TRUE(doc->BoundTo(control.Get()));
}

TEST_F(Frame, EventsStopOnceTheFrameIsReleased) {
  Make();
  ASSERT_EQ(frame->ExecuteScript(Bstr(u"1").Get()), S_OK);  // its completion arrives after the frame is gone
  // Releasing the frame raises OnDestroy while it is going away, and the sink would otherwise ask
  // it for its number.
  sink->frame = nullptr;
  frame = nullptr;
  // OnDestroy arrives during the release itself, before anything is pumped.
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].id, 212);  // OnDestroy
  // The engine frame outlives its wrapper, so it can still fire. The count staying at 1 shows that
  // neither these events nor the pending script completion reach the sink.
  FireAndPump("NameChanged");
  FireAndPump("DOMContentLoaded", te::MakeDOMContentLoadedArgs(3).Get());
  DispatchPendingMessages();
  EXPECT_EQ(sink->events.size(), 1u);
}

TEST_F(Frame, WithoutTheSecondInterfaceOrWithoutAnEngineFrame) {
  // Must precede Make(). The name is still available without this interface, while scripts and
  // messages return S_OK and nothing reaches the engine.
  te::Script().Hide<ICoreWebView2Frame2>();
  Make();
  Bstr name;
  ASSERT_EQ(frame->get_Name(name.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(name.View(), u"inner");
  EXPECT_EQ(frame->ExecuteScript(Bstr(u"1").Get()), S_OK);
  EXPECT_EQ(frame->PostWebMessageAsString(Bstr(u"m").Get()), S_OK);
  EXPECT_TRUE(te::Script().scripts.empty());
  EXPECT_TRUE(te::Script().postedWebMessages.empty());

  // With no engine frame the object counts as destroyed from the start: its name is empty and its
  // calls succeed without effect.
  ComPtr<TLumiqFrame> bare = TLumiqFrame::Create(nullptr);
  // ReleaseAndGetAddressOf frees the earlier "inner" first, so the empty text below comes from
  // this call.
  ASSERT_EQ(bare->get_Name(name.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(name.View(), u"");
  VARIANT_BOOL destroyed = VARIANT_FALSE;
  ASSERT_EQ(bare->get_Destroyed(&destroyed), S_OK);
  EXPECT_EQ(destroyed, VARIANT_TRUE);
  EXPECT_EQ(bare->ExecuteScript(Bstr(u"1").Get()), S_OK);
  EXPECT_EQ(bare->PostWebMessageAsJson(Bstr(u"{}").Get()), S_OK);
}

TEST_F(Frame, ScriptsAndMessagesReachTheEngineFrame) {
  Make();
  ASSERT_EQ(frame->PostWebMessageAsJson(Bstr(u"{\"k\":1}").Get()), S_OK);
  ASSERT_EQ(frame->PostWebMessageAsString(Bstr(u"hello").Get()), S_OK);
  ASSERT_EQ(frame->ExecuteScript(Bstr(u"document.title").Get()), S_OK);
  // Both kinds of message land in one list, in the order they were posted, and the JSON is passed
  // on unaltered.
  EXPECT_EQ(te::Script().postedWebMessages, (std::vector<std::u16string>{u"{\"k\":1}", u"hello"}));
  EXPECT_EQ(te::Script().scripts, std::vector<std::u16string>{u"document.title"});
  ComPtr<IDispatch> self;
  ASSERT_EQ(frame->get_IDispatchPointer(self.put()), S_OK);
  // The property must give out the very pointer that the frame uses as its default interface, not
  // a separate object.
  EXPECT_EQ(self.Get(), FrameDispatch());
}
