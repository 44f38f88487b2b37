/*
 * Drives a TLumiqDocument against an in-memory host, with no browser. The document hands its
 * script to FakeHost, which records it and, when answer is set, posts the parsed result to the
 * thread queue; a synchronous call therefore has to run that queue to see its own result. With no
 * answer set, a call ends by its time-out. Outcomes are read from the error number, the returned
 * text, the recorded scripts and the events at a Sink.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/queue.h"
#include "scripting/LumiqDocument.h"

using namespace lumiq;
using namespace lumiq::scripting;

namespace {

// A control stand-in: records scripts and answers each with the completion the test scripted,
// delivered through the thread queue as the engine delivers it.
class FakeHost : public ComObject<FakeHost, ILumiqDocumentHost> {
 public:
  // Left empty, a script is accepted but no result follows, which is how a time-out is produced.
  // It runs after the script was recorded, so it sees scripts.size() == 1 during the first call.
  std::function<std::u16string(const std::u16string& script)> answer;
  std::vector<std::u16string> scripts;
  LONG processingEvent = 0;
  bool frame = false;
  // A failure set here is returned before any answer is scheduled, and the synchronous call passes
  // it on as its own HRESULT.
  HRESULT runResult = S_OK;

  HRESULT RunDocumentScript(std::u16string_view script) override {
    scripts.emplace_back(script);
    if (FAILED(runResult)) return runResult;
    if (answer) {
      std::u16string json = answer(scripts.back());
      // The task gets its own weak reference and text, so it does not need the host to be alive.
      // If the document has gone by then, Resolve gives null and the result is dropped.
      auto weak = document_;
      PostTask([weak, json] {
        if (TLumiqDocument* doc = Resolve(weak)) DispatchDocumentResult(*doc, JsonObjectDecode(json));
      });
    }
    return S_OK;
  }
  void assignDocumentCallBack(TLumiqDocument* document) override { document_ = document->Weak(); }
  LONG IsProcessingEvent() override { return processingEvent; }
  bool IsFrameHost() override { return frame; }
  std::weak_ptr<ILumiqDocumentHost*> WeakHost() override { return anchor_.Weak(); }
  TLumiqDocument* Document() const { return Resolve(document_); }

 private:
  // Ties weak references to the host's lifetime: a document that kept WeakHost() finds nothing
  // once the host is released.
  WeakAnchor<ILumiqDocumentHost> anchor_{this};
  std::weak_ptr<TLumiqDocument*> document_;
};

// Records the document events it receives.
class Sink : public ComObject<Sink, IDispatch> {
 public:
  std::vector<std::pair<DISPID, std::vector<Variant>>> events;
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    std::vector<Variant> args;
    // DISPPARAMS lists arguments last to first, so walking it backwards puts the first parameter
    // in args[0]. Zero arguments leave the list empty.
    for (UINT i = p->cArgs; i-- > 0;) args.emplace_back(p->rgvarg[i]);
    events.emplace_back(id, std::move(args));
    return S_OK;
  }
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != DIID_ILumiqDocumentEvents) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
};

// data goes in as raw JSON, so a string needs its own quotes: "\"v\"" gives "data":"v". name and
// tag are quoted here but not escaped.
std::u16string ValueResult(std::u16string_view tag, std::u16string_view name, std::u16string_view data, int error) {
  return u"{\"data\":" + std::u16string(data) + u",\"name\":\"" + std::u16string(name) + u"\",\"error\":" +
         Utf8ToUtf16(std::to_string(error)) + u",\"customId\":0,\"params\":[],\"returnParams\":false,\"type\":\"" +
         std::u16string(tag) + u"\"}";
}

struct Fixture : ::testing::Test {
  ComPtr<TLumiqDocument> doc = TLumiqDocument::Create();
  ComPtr<FakeHost> host = FakeHost::Make();
  // FakeHost offers no IDispatch, so its IUnknown is passed under that type. This works only while
  // the callee uses nothing but the IUnknown methods on it.
  void Bind() { ASSERT_EQ(doc->BrowserDispatch(reinterpret_cast<IDispatch*>(static_cast<IUnknown*>(host.Get()))), S_OK); }
  // Within the accepted range of 60 to 900000, and short so that an unanswered call ends soon.
  void SetUp() override { doc->put_SynchronousTimeOut(200); }
};

}  // namespace

TEST_F(Fixture, SynchronousReadReturnsTheDecodedValue) {
  Bind();
  // The JSON text is " a\"b " with its quotes, which decodes to a"b with a blank on both sides.
  // The value keeps its blanks, while the key " user " loses them in the script.
  host->answer = [](const std::u16string&) { return ValueResult(u"get-element-by-id", u"user", u"\" a\\\"b \"", 0); };
  Bstr id(u" user "), value;
  LONG error = -1;
  ASSERT_EQ(doc->RequestElementValueByIdSync(id.Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.View(), u" a\"b ");
  ASSERT_EQ(host->scripts.size(), 1u);
  EXPECT_TRUE(host->scripts[0].ends_with(u"getLumiqElementById(\"user\");"));
}

// A refusal returns S_OK and puts its reason in error; only a failure of the host to run the
// script comes back as the HRESULT.
TEST_F(Fixture, RefusalCodes) {
  Bstr value, empty(u"   ");
  LONG error = -1;
  EXPECT_EQ(doc->RequestElementValueByIdSync(Bstr(u"x").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 23);
  EXPECT_EQ(value.View(), u"");
  Bind();
  doc->RequestElementValueByIdSync(empty.Get(), value.ReleaseAndGetAddressOf(), &error);
  EXPECT_EQ(error, 24);
  doc->RequestElementAttributeByIdSync(Bstr(u"x").Get(), empty.Get(), value.ReleaseAndGetAddressOf(), &error);
  EXPECT_EQ(error, 3);
  host->processingEvent = 214;
  doc->RequestElementValueByIdSync(Bstr(u"x").Get(), value.ReleaseAndGetAddressOf(), &error);
  EXPECT_EQ(error, 25);
  // Must come before the E_ACCESSDENIED case, because FakeHost records a script even when it then
  // fails.
  EXPECT_TRUE(host->scripts.empty());
  host->processingEvent = 0;
  host->runResult = E_ACCESSDENIED;
  EXPECT_EQ(doc->RequestElementValueByIdSync(Bstr(u"x").Get(), value.ReleaseAndGetAddressOf(), &error), E_ACCESSDENIED);
}

TEST_F(Fixture, TimeOutThenTheLateResultIsAnEvent) {
  Bind();
  ComPtr<Sink> sink = Sink::Make();
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(doc->FindConnectionPoint(DIID_ILumiqDocumentEvents, point.put()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);
  LONG error = -1;
  ASSERT_EQ(doc->ElementHasAttributeByIdSync(Bstr(u"k").Get(), Bstr(u" cls ").Get(), nullptr, &error), S_OK);
  EXPECT_EQ(error, 22);
  // No call is waiting any more, so the result becomes an event: name and paramValue fill the
  // first two arguments, the string "true" becomes a VARIANT_BOOL, and error comes last.
  DispatchDocumentResult(*doc, JsonObjectDecode(
      uR"({"data":"true","name":"k","error":0,"customId":0,"type":"get-element-has-attribute-by-id","returnParams":true,"params":[{"paramType":8,"paramValue":" cls "}]})"));
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].first, ILumiqDocumentEventsDispId::OnElementHasAttributeById);
  const auto& args = sink->events[0].second;
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(std::u16string_view(AsU16(args[0].Get().bstrVal)), u"k");
  EXPECT_EQ(std::u16string_view(AsU16(args[1].Get().bstrVal)), u" cls ");
  EXPECT_EQ(args[2].Get().boolVal, VARIANT_TRUE);
  EXPECT_EQ(args[3].Get().lVal, 0);
}

TEST_F(Fixture, SameOperationNestedIsRefusedOthersWait) {
  Bind();
  LONG inner = -1, innerOther = -1;
  host->answer = [&](const std::u16string& script) {
    // The nested calls are posted before the outer result, since the host posts that only after
    // answer returns. The size test keeps them to the first script.
    if (script.find(u"getLumiqElementById") != std::u16string::npos && host->scripts.size() == 1) {
      // While the first call waits, the page's answer path runs more synchronous calls.
      PostTask([&] {
        Bstr v;
        doc->RequestElementValueByIdSync(Bstr(u"a").Get(), v.ReleaseAndGetAddressOf(), &inner);
        doc->RequestCurrentHtmlSync(v.ReleaseAndGetAddressOf(), &innerOther);
      });
    }
    if (script.find(u"getLumiqCurrentHtml") != std::u16string::npos)
      return ValueResult(u"current-html", u"", u"\"<html></html>\"", 0);
    return ValueResult(u"get-element-by-id", u"a", u"\"v\"", 0);
  };
  Bstr v;
  LONG outer = -1;
  doc->RequestElementValueByIdSync(Bstr(u"a").Get(), v.ReleaseAndGetAddressOf(), &outer);
  // The same operation is refused with 21, while the HTML request completes inside the outer wait
  // without spoiling the outer result.
  EXPECT_EQ(inner, 21);
  EXPECT_EQ(innerOther, 0);
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(v.View(), u"v");
}

TEST_F(Fixture, BindingRules) {
  LONG timeout = 0;
  doc->put_SynchronousTimeOut(10);
  doc->get_SynchronousTimeOut(&timeout);
  EXPECT_EQ(timeout, 60);
  doc->put_SynchronousTimeOut(1000000);
  doc->get_SynchronousTimeOut(&timeout);
  EXPECT_EQ(timeout, 900000);

  // Sink is a valid IDispatch but not a document host, so it is refused.
  ComPtr<Sink> foreign = Sink::Make();
  EXPECT_EQ(doc->BrowserDispatch(foreign.Get()), E_INVALIDARG);
  EXPECT_EQ(doc->BrowserDispatch(nullptr), S_OK);
  host->frame = true;  // a frame is not a control, and the other way round
  EXPECT_EQ(doc->BrowserDispatch(reinterpret_cast<IDispatch*>(static_cast<IUnknown*>(host.Get()))), E_INVALIDARG);
  EXPECT_EQ(doc->FrameDispatch(reinterpret_cast<IDispatch*>(static_cast<IUnknown*>(host.Get()))), S_OK);
  // No script has run, so binding alone has given the host its document.
  EXPECT_EQ(host->Document(), doc.Get());
}

TEST_F(Fixture, AReleasedDocumentIsNeverReached) {
  Bind();
  ASSERT_EQ(doc->RequestCurrentHtml(), S_OK);
  EXPECT_EQ(host->Document(), doc.Get());
  doc = nullptr;
  EXPECT_EQ(host->Document(), nullptr);
}

TEST_F(Fixture, AReleasedControlLeavesTheDocumentUnbound) {
  Bind();
  // The document holds no counted reference to the host, so this ends it, and the next call
  // reports 23 as if never bound.
  host = nullptr;
  Bstr v;
  LONG error = -1;
  doc->RequestCurrentHtmlSync(v.ReleaseAndGetAddressOf(), &error);
  EXPECT_EQ(error, 23);
}
