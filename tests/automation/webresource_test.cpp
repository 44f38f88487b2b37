/*
 * Drives the web resource wrappers, covering requests, responses, header collections, the header
 * iterator and the event arguments, with engine objects from testengine and with small fakes
 * defined here. The fakes cover what needs direct control: a response whose fields the test can
 * inspect, a response of foreign make, and an iterator with incomplete entries. Header changes go
 * through the wrapper into the engine collection and are read back as JSON through a different
 * wrapper, which proves that wrappers keep no copy. The log is switched on for each test, so a
 * test can also require that an operation stays silent.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "automation/ClassRegistry.h"
#include "automation/LumiqHttpHeadersCollectionIterator.h"
#include "automation/LumiqHttpRequestHeaders.h"
#include "automation/LumiqHttpResponseHeaders.h"
#include "automation/LumiqWebResourceRequest.h"
#include "automation/LumiqWebResourceRequestedEventArgs.h"
#include "automation/LumiqWebResourceResponse.h"
#include "automation/LumiqWebResourceResponseView.h"
#include "platform/strings.h"
#include "tests/support/log_fixture.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

using testengine::HeaderList;

// The base fixture sets up first, because the log is then directed into its temp_ folder.
class WebResourceTest : public test::LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    EnableLog(2, temp_);
  }
  std::string Log() const { return ReadAll(LogFile()); }
};

// A null BSTR counts as empty text, so checks need not tell the two apart. The text is read up to
// its first null character.
std::u16string Text(const Bstr& b) { return std::u16string(b.Get() ? std::u16string_view(b.Get()) : u""); }

// Accepts both the concrete wrappers and the automation interfaces, as it needs nothing but
// get_JsonObject. It uses EXPECT because a gtest ASSERT cannot be used in a function that returns
// a value.
template <class Headers>
std::u16string JsonOf(Headers* headers) {
  Bstr json;
  EXPECT_EQ(headers->get_JsonObject(json.ReleaseAndGetAddressOf()), S_OK);
  return Text(json);
}

// An engine response the host built; its headers come from the test engine.
class FakeEngineResponse : public ComObject<FakeEngineResponse, ICoreWebView2WebResourceResponse> {
 public:
  STDMETHODIMP get_Content(IStream** c) override { *c = nullptr; return S_OK; }
  STDMETHODIMP put_Content(IStream*) override { return S_OK; }
  STDMETHODIMP get_Headers(ICoreWebView2HttpResponseHeaders** h) override {
    *h = headers.Get();
    // The caller receives a reference of its own and releases it later. Without this AddRef that
    // release would take away the fake's reference.
    headers->AddRef();
    return S_OK;
  }
  STDMETHODIMP get_StatusCode(int* v) override { *v = status; return S_OK; }
  STDMETHODIMP put_StatusCode(int v) override { status = v; return S_OK; }
  // The caller frees the string with CoTaskMemFree, so it gets a fresh copy and Detach gives up
  // ownership of it.
  STDMETHODIMP get_ReasonPhrase(LPWSTR* v) override {
    *v = CoTaskMemString::From(reason).Detach();
    return S_OK;
  }
  STDMETHODIMP put_ReasonPhrase(LPCWSTR v) override { reason = v; return S_OK; }
  // The same collection is handed out on each get_Headers call, so headers appended through one
  // wrapper are seen by a wrapper created later.
  ComPtr<ICoreWebView2HttpResponseHeaders> headers = testengine::MakeResponseHeaders({});
  int status = 200;
  std::u16string reason = u"OK";
};

// A host's own response object whose DefaultInterface is something other than an engine response.
class ForeignResponse : public ComObject<ForeignResponse, ILumiqWebResourceResponse> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP get_Headers(ILumiqHttpResponseHeaders** v) override { *v = nullptr; return E_NOTIMPL; }
  STDMETHODIMP get_ReasonPhrase(BSTR* v) override { *v = nullptr; return E_NOTIMPL; }
  STDMETHODIMP put_ReasonPhrase(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_StatusCode(LONG* v) override { *v = 0; return E_NOTIMPL; }
  STDMETHODIMP put_StatusCode(LONG) override { return E_NOTIMPL; }
  // Returns the object itself, which is not null and yet cannot be queried for an engine response.
  // That sets it apart from a factory-made response, whose DefaultInterface is null.
  STDMETHODIMP get_DefaultInterface(IUnknown** v) override {
    *v = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
};

// An iterator whose entries may lack a name or a value, as a faulty engine could answer.
struct RawHeader {
  // A null pointer in either field means that the part is missing, which is different from an
  // empty string: a header with an empty value is valid.
  const char16_t* name;
  const char16_t* value;
};
class FakeIterator : public ComObject<FakeIterator, ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit FakeIterator(std::vector<RawHeader> entries) : entries_(std::move(entries)) {}
  STDMETHODIMP GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Reading past the end fails and leaves the outputs untouched, so a caller has to check the
    // result before using them.
    if (at_ >= entries_.size()) return E_BOUNDS;
    *name = entries_[at_].name ? CoTaskMemString::From(entries_[at_].name).Detach() : nullptr;
    *value = entries_[at_].value ? CoTaskMemString::From(entries_[at_].value).Detach() : nullptr;
    return S_OK;
  }
  STDMETHODIMP get_HasCurrentHeader(BOOL* v) override { *v = at_ < entries_.size(); return S_OK; }
  // Answers whether there is an entry at the new position. The position stops at the number of
  // entries, so further calls past the end keep answering false.
  STDMETHODIMP MoveNext(BOOL* v) override {
    if (at_ < entries_.size()) ++at_;
    *v = at_ < entries_.size();
    return S_OK;
  }

 private:
  std::vector<RawHeader> entries_;
  size_t at_ = 0;
};

// A sink that records which event ids arrived.
class RecordingSink : public ComObject<RecordingSink, IDispatch> {
 public:
  explicit RecordingSink(REFIID events) : events_(events) {}
  // A connection point asks the sink for the event interface, not for IDispatch. An event
  // dispinterface adds no methods of its own, so the IDispatch pointer can answer for it.
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != events_) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    ids.push_back(id);
    return S_OK;
  }
  std::vector<DISPID> ids;

 private:
  IID events_;
};

TEST_F(WebResourceTest, HeadersJsonIsCompactEscapedAndInEngineOrder) {
  const struct {
    HeaderList headers;
    // The control character literals are split into pieces because a hexadecimal escape takes
    // every hex digit that follows: written in one piece, \x01 and the letter e would become the
    // single character 1e.
    std::u16string json;
  } cases[] = {
      {{}, u""},
      {{{u"Accept", u"text/html"}}, u"{\"headers\":[{\"name\":\"Accept\",\"value\":\"text/html\"}]}"},
      {{{u"X-A", u"1"}, {u"x-a", u"2"}, {u"B", u""}},
       u"{\"headers\":[{\"name\":\"X-A\",\"value\":\"1\"},{\"name\":\"x-a\",\"value\":\"2\"},"
       u"{\"name\":\"B\",\"value\":\"\"}]}"},
      {{{u"Q\"uote", u"back\\slash"}},
       u"{\"headers\":[{\"name\":\"Q\\\"uote\",\"value\":\"back\\\\slash\"}]}"},
      {{{u"C", u"a\nb\tc\rd\x01" u"e\x1f" u"f\b\f"}},
       u"{\"headers\":[{\"name\":\"C\",\"value\":\"a\\nb\\tc\\rd\\u0001e\\u001ff\\b\\f\"}]}"},
      {{{u"Gr\u00fc\u00dfe", u"\u65e5\u672c \U0001F600 /\x7f"}},
       u"{\"headers\":[{\"name\":\"Gr\u00fc\u00dfe\",\"value\":\"\u65e5\u672c \U0001F600 /\x7f\"}]}"},
  };
  for (const auto& c : cases) {
    ComPtr<TLumiqHttpRequestHeaders> request = TLumiqHttpRequestHeaders::Create(testengine::MakeRequestHeaders(c.headers).Get());
    ComPtr<TLumiqHttpResponseHeaders> response =
        TLumiqHttpResponseHeaders::Create(testengine::MakeResponseHeaders(c.headers).Get());
    // Request and response headers are separate wrapper classes, and both must produce the same
    // text for the same list.
    EXPECT_EQ(JsonOf(request.Get()), c.json);
    EXPECT_EQ(JsonOf(response.Get()), c.json);
    // The empty string is not a JSON document, and parsing it would throw.
    if (c.headers.empty()) continue;
    // A standard JSON reader gives back exactly the names and values in order.
    nlohmann::json parsed = nlohmann::json::parse(Utf16ToUtf8(c.json));
    // An ASSERT, so that a wrong size stops the test before the loop indexes the array.
    ASSERT_EQ(parsed["headers"].size(), c.headers.size());
    for (size_t i = 0; i < c.headers.size(); ++i) {
      EXPECT_EQ(parsed["headers"][i]["name"].get<std::string>(), Utf16ToUtf8(c.headers[i].first));
      EXPECT_EQ(parsed["headers"][i]["value"].get<std::string>(), Utf16ToUtf8(c.headers[i].second));
    }
  }
}

// Entries without a name or value are left out from the second one on, so A, two incomplete
// entries and D give A and D. If the first entry is incomplete the whole result is empty, even
// though a readable B follows it.
TEST_F(WebResourceTest, IteratorSkipsUnreadableHeadersButNeedsAReadableFirstOne) {
  const struct {
    std::vector<RawHeader> entries;
    std::u16string json;
  } cases[] = {
      {{{u"A", u"1"}, {nullptr, u"2"}, {u"C", nullptr}, {u"D", u"4"}},
       u"{\"headers\":[{\"name\":\"A\",\"value\":\"1\"},{\"name\":\"D\",\"value\":\"4\"}]}"},
      {{{nullptr, u"1"}, {u"B", u"2"}}, u""},
      {{{u"A", nullptr}, {u"B", u"2"}}, u""},
      {{}, u""},
  };
  for (const auto& c : cases) {
    // The fake only moves forward, so each case walks an iterator of its own.
    ComPtr<TLumiqHttpHeadersCollectionIterator> iterator =
        TLumiqHttpHeadersCollectionIterator::Create(FakeIterator::Make(c.entries).Get());
    EXPECT_EQ(iterator->HeadersAsJsonObject(), c.json);
  }
  // A wrapper around a null engine iterator behaves like one at the end of its headers.
  ComPtr<TLumiqHttpHeadersCollectionIterator> empty = TLumiqHttpHeadersCollectionIterator::Create(nullptr);
  // Filled beforehand to show that CurrentHeader clears both outputs even when it answers false.
  std::u16string name = u"stale", value = u"stale";
  EXPECT_FALSE(empty->HasCurrentHeader());
  EXPECT_FALSE(empty->HasNext());
  EXPECT_FALSE(empty->CurrentHeader(name, value));
  EXPECT_EQ(name, u"");
  EXPECT_EQ(value, u"");
  EXPECT_EQ(empty->HeadersAsJsonObject(), u"");
}

TEST_F(WebResourceTest, RequestHeadersAreLiveAndAnswerWithAutomationValues) {
  testengine::WebResourceData data;
  data.requestHeaders = {{u"Accept", u"text/html"}, {u"Cookie", u"a=1"}};
  ComPtr<TLumiqWebResourceRequestedEventArgs> args =
      TLumiqWebResourceRequestedEventArgs::Create(testengine::MakeWebResourceRequestedArgs(data).Get());
  ComPtr<ILumiqWebResourceRequest> request;
  ASSERT_EQ(args->get_Request(request.put()), S_OK);
  ComPtr<ILumiqHttpRequestHeaders> first, second;
  ASSERT_EQ(request->get_Headers(first.put()), S_OK);
  ASSERT_EQ(request->get_Headers(second.put()), S_OK);
  // Each call of get_Headers makes a new wrapper, so pointer equality says nothing about whether
  // two of them share a collection.
  EXPECT_NE(first.Get(), second.Get());

  // Starts at 5, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the check proves
  // that the call wrote a result.
  VARIANT_BOOL contains = 5;
  // The header was stored as Accept; finding it as accept shows that names are matched without
  // regard to case.
  EXPECT_EQ(first->Contains(Bstr(u"accept").Get(), &contains), S_OK);
  EXPECT_EQ(contains, VARIANT_TRUE);
  EXPECT_EQ(first->Contains(Bstr(u"Missing").Get(), &contains), S_OK);
  EXPECT_EQ(contains, VARIANT_FALSE);
  Bstr value(u"stale");
  // A header that is not there is no error for a host: the call succeeds and the old text is
  // replaced by an empty one.
  EXPECT_EQ(first->GetHeader(Bstr(u"Missing").Get(), value.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Text(value), u"");

  // Both changes go through the first wrapper and are looked for through the second, which was
  // created before them. That works only if the wrappers share the engine's collection.
  EXPECT_EQ(first->SetHeader(Bstr(u"X-Host").Get(), Bstr(u"yes").Get()), S_OK);
  EXPECT_EQ(first->RemoveHeader(Bstr(u"Cookie").Get()), S_OK);
  EXPECT_EQ(second->GetHeader(Bstr(u"X-Host").Get(), value.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Text(value), u"yes");
  EXPECT_EQ(JsonOf(second.Get()),
            u"{\"headers\":[{\"name\":\"Accept\",\"value\":\"text/html\"},{\"name\":\"X-Host\",\"value\":\"yes\"}]}");

  EXPECT_EQ(request->put_Method(Bstr(u"POST").Get()), S_OK);
  EXPECT_EQ(request->get_Method(value.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Text(value), u"POST");
  ComPtr<ICoreWebView2WebResourceRequest> engineRequest;
  // The wrapper also answers for the engine's request interface, so a host can get at the engine
  // object through QueryInterface.
  EXPECT_EQ(request->QueryInterface(IID_PPV_ARGS(engineRequest.put())), S_OK);
  EXPECT_NE(engineRequest.Get(), nullptr);
}

TEST_F(WebResourceTest, RequestIsAnsweredWithTheHostsResponse) {
  testengine::WebResourceData data;
  data.context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> engineArgs = testengine::MakeWebResourceRequestedArgs(data);
  ComPtr<TLumiqWebResourceRequestedEventArgs> args = TLumiqWebResourceRequestedEventArgs::Create(engineArgs.Get());

  TxResourceContext context = rcAll;
  // Context starts as rcAll, so rcImage can only have come from the engine's value.
  EXPECT_EQ(args->get_ResourceContext(&context), S_OK);
  EXPECT_EQ(context, rcImage);

  // Before the host answers, Response is an object without an engine response.
  ComPtr<ILumiqWebResourceResponse> before;
  ASSERT_EQ(args->get_Response(before.put()), S_OK);
  ASSERT_NE(before.Get(), nullptr);
  LONG status = -1;
  // Without an engine response the status is 0 rather than an error, and the -1 set beforehand is
  // overwritten.
  EXPECT_EQ(before->get_StatusCode(&status), S_OK);
  EXPECT_EQ(status, 0);

  ComPtr<FakeEngineResponse> engineResponse = FakeEngineResponse::Make();
  ComPtr<TLumiqWebResourceResponse> response = TLumiqWebResourceResponse::Create(engineResponse.Get());
  EXPECT_EQ(response->put_StatusCode(404), S_OK);
  EXPECT_EQ(response->put_ReasonPhrase(Bstr(u"Not Found").Get()), S_OK);
  ComPtr<ILumiqHttpResponseHeaders> headers;
  ASSERT_EQ(response->get_Headers(headers.put()), S_OK);
  // Appending the same name twice must leave two entries; replacing would lose a cookie, as the
  // JSON check at the end would show.
  EXPECT_EQ(headers->AppendHeader(Bstr(u"Set-Cookie").Get(), Bstr(u"a=1").Get()), S_OK);
  EXPECT_EQ(headers->AppendHeader(Bstr(u"Set-Cookie").Get(), Bstr(u"b=2").Get()), S_OK);
  // The setters write straight through to the engine response, so the fake already holds the new
  // values before the response is handed over.
  EXPECT_EQ(engineResponse->status, 404);
  EXPECT_EQ(engineResponse->reason, u"Not Found");

  // The wrapper is passed in, but the engine must receive the object inside it. The next check
  // compares pointers to make sure that neither the wrapper nor a copy was stored.
  EXPECT_EQ(args->put_Response(response->DefaultInterface()), S_OK);
  ComPtr<ICoreWebView2WebResourceResponse> handed;
  ASSERT_EQ(engineArgs->get_Response(handed.put()), S_OK);
  EXPECT_EQ(handed.Get(), static_cast<ICoreWebView2WebResourceResponse*>(engineResponse.Get()));

  ComPtr<ILumiqWebResourceResponse> after;
  ASSERT_EQ(args->get_Response(after.put()), S_OK);
  // Reading Response back goes through a fresh wrapper around the same engine object, so identity
  // is compared on DefaultInterface, not on the wrapper.
  ComPtr<IUnknown> inner;
  ASSERT_EQ(after->get_DefaultInterface(inner.put()), S_OK);
  EXPECT_EQ(inner.Get(), static_cast<IUnknown*>(engineResponse.Get()));
  ComPtr<ILumiqHttpResponseHeaders> afterHeaders;
  ASSERT_EQ(after->get_Headers(afterHeaders.put()), S_OK);
  EXPECT_EQ(JsonOf(afterHeaders.Get()),
            u"{\"headers\":[{\"name\":\"Set-Cookie\",\"value\":\"a=1\"},{\"name\":\"Set-Cookie\",\"value\":\"b=2\"}]}");
  // Nothing in the whole exchange may leave a log line, including the earlier read from a response
  // that had no engine object.
  EXPECT_EQ(Log(), "");
}

TEST_F(WebResourceTest, ResponseSetterRefusesWhatCannotAnswerTheRequest) {
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> engineArgs =
      testengine::MakeWebResourceRequestedArgs(testengine::WebResourceData{});
  ComPtr<TLumiqWebResourceRequestedEventArgs> args = TLumiqWebResourceRequestedEventArgs::Create(engineArgs.Get());
  // Arguments made through the class factory have no engine behind them, as opposed to args above;
  // hostCreated is the same kind of empty object on the response side.
  ComPtr<ILumiqWebResourceRequestedEventArgs> unset;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqWebResourceRequestedEventArgs, unset), S_OK);
  ComPtr<ILumiqWebResourceResponse> hostCreated;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqWebResourceResponse, hostCreated), S_OK);
  ComPtr<TLumiqWebResourceResponse> real = TLumiqWebResourceResponse::Create(FakeEngineResponse::Make().Get());

  // Each row breaks one condition: no engine arguments, no response, or a response with nothing
  // inside. The first row passes a real response, so that only the missing engine arguments can be
  // the cause.
  const struct {
    ILumiqWebResourceRequestedEventArgs* args;
    ILumiqWebResourceResponse* response;
    const char* message;
  } cases[] = {
      {unset.Get(), real->DefaultInterface(),
       "Error WebResourceRequestedEventArgs.set_response, object not initialized"},
      {args->DefaultInterface(), nullptr,
       "Error WebResourceRequestedEventArgs.set_response, trying to set response object to NULL"},
      {args->DefaultInterface(), hostCreated.Get(),
       "Error WebResourceRequestedEventArgs.set_response, ICoreResponse object not passed."},
  };
  for (const auto& c : cases) {
    // These mistakes are answered with S_OK and noted in the log, so a script is not interrupted;
    // the foreign object below is the one that fails the call.
    EXPECT_EQ(c.args->put_Response(c.response), S_OK);
    EXPECT_NE(Log().find(c.message), std::string::npos) << c.message;
  }

  // A foreign object fails the call with error information and changes nothing.
  ComPtr<ForeignResponse> foreign = ForeignResponse::Make();
  EXPECT_EQ(args->put_Response(foreign.Get()), E_NOINTERFACE);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo answers S_FALSE when no error object is waiting, so S_OK proves that the failing
  // setter left one.
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  Bstr source;
  info->GetSource(source.ReleaseAndGetAddressOf());
  EXPECT_EQ(Text(source), u"LumiqAx2.LumiqWebResourceRequestedEventArgs");
  ComPtr<ICoreWebView2WebResourceResponse> handed;
  ASSERT_EQ(engineArgs->get_Response(handed.put()), S_OK);
  // The engine side still has no response, so neither the logged cases on args nor the refused
  // object got through.
  EXPECT_EQ(handed.Get(), nullptr);
}

TEST_F(WebResourceTest, ResponseViewReadsTheReceivedResponseAndRaisesOnDestroy) {
  testengine::WebResourceData data;
  data.statusCode = 302;
  data.reasonPhrase = u"Found";
  data.responseHeaders = {{u"Location", u"/next"}};
  ComPtr<ICoreWebView2WebResourceResponseReceivedEventArgs> received =
      testengine::MakeWebResourceResponseReceivedArgs(data);
  ComPtr<ICoreWebView2WebResourceResponseView> engineView;
  ASSERT_EQ(received->get_Response(engineView.put()), S_OK);

  ComPtr<FakeEngineResponse> browser = FakeEngineResponse::Make();  // stands for the creating control
  // The view is created empty and gets both its owner and its engine view from CopyArgs, which
  // therefore has to come before any of the reads.
  ComPtr<TLumiqWebResourceResponseView> view = TLumiqWebResourceResponseView::Create();
  view->CopyArgs(browser.Get(), engineView.Get());
  EXPECT_EQ(view->Browser(), static_cast<IUnknown*>(browser.Get()));
  LONG status = 0;
  EXPECT_EQ(view->get_StatusCode(&status), S_OK);
  EXPECT_EQ(status, 302);
  Bstr reason;
  EXPECT_EQ(view->get_ReasonPhrase(reason.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Text(reason), u"Found");
  ComPtr<ILumiqHttpResponseHeaders> headers;
  ASSERT_EQ(view->get_Headers(headers.put()), S_OK);
  EXPECT_EQ(JsonOf(headers.Get()), u"{\"headers\":[{\"name\":\"Location\",\"value\":\"/next\"}]}");

  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqWebResourceResponseViewEvents);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(view->FindConnectionPoint(DIID_ILumiqWebResourceResponseViewEvents, point.put()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);
  // References obtained from the view are dropped first, so that clearing view releases the last
  // one and the object really ends there.
  point = nullptr;
  headers = nullptr;
  view = nullptr;
  // The vector must hold exactly this one id. It is compared without pumping messages, so
  // OnDestroy is raised during the release itself.
  EXPECT_EQ(sink->ids, std::vector<DISPID>{kResponseViewOnDestroyDispId});
}

// Objects made through the class factory have no engine object. Getters must succeed with empty,
// zero or null results and setters must succeed without effect, so that a host may create them and
// touch their members freely.
TEST_F(WebResourceTest, HostCreatedObjectsAnswerNeutrallyAndSilently) {
  ComPtr<ILumiqWebResourceRequest> request;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqWebResourceRequest, request), S_OK);
  ComPtr<ILumiqWebResourceResponse> response;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqWebResourceResponse, response), S_OK);
  ComPtr<ILumiqWebResourceResponseView> view;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqWebResourceResponseView, view), S_OK);
  ComPtr<ILumiqHttpRequestHeaders> requestHeaders;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqHttpRequestHeaders, requestHeaders), S_OK);
  ComPtr<ILumiqHttpResponseHeaders> responseHeaders;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqHttpResponseHeaders, responseHeaders), S_OK);
  ComPtr<ILumiqHttpHeadersCollectionIterator> iterator;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqHttpHeadersCollectionIterator, iterator), S_OK);
  ComPtr<ILumiqWebResourceRequestedEventArgs> args;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqWebResourceRequestedEventArgs, args), S_OK);

  // The three outputs start with values that no neutral answer would give, so an output left
  // unwritten is noticed.
  Bstr text(u"stale");
  LONG number = 7;
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(request->get_URI(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Text(text), u"");
  EXPECT_EQ(request->put_Method(Bstr(u"GET").Get()), S_OK);
  ComPtr<ILumiqHttpRequestHeaders> noHeaders;
  EXPECT_EQ(request->get_Headers(noHeaders.put()), S_OK);
  EXPECT_EQ(noHeaders.Get(), nullptr);
  EXPECT_EQ(response->get_StatusCode(&number), S_OK);
  EXPECT_EQ(number, 0);
  ComPtr<IUnknown> inner;
  EXPECT_EQ(response->get_DefaultInterface(inner.put()), S_OK);
  EXPECT_EQ(inner.Get(), nullptr);
  // Set again because the previous getter has already written 0 into it.
  number = 7;
  EXPECT_EQ(view->get_StatusCode(&number), S_OK);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(requestHeaders->Contains(Bstr(u"A").Get(), &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // The setter reports success but stores nothing: the JSON read next is still empty.
  EXPECT_EQ(requestHeaders->SetHeader(Bstr(u"A").Get(), Bstr(u"1").Get()), S_OK);
  EXPECT_EQ(requestHeaders->get_JsonObject(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Text(text), u"");
  EXPECT_EQ(responseHeaders->AppendHeader(Bstr(u"A").Get(), Bstr(u"1").Get()), S_OK);
  EXPECT_EQ(responseHeaders->GetHeader(Bstr(u"A").Get(), text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Text(text), u"");
  ComPtr<ILumiqWebResourceResponse> noResponse;
  EXPECT_EQ(args->get_Response(noResponse.put()), S_OK);
  EXPECT_EQ(noResponse.Get(), nullptr);
  // With no engine event there is nothing to defer, so the caller gets a null pointer together
  // with S_OK and has to check for it.
  ComPtr<ILumiqDeferral> noDeferral;
  EXPECT_EQ(args->get_Deferral(noDeferral.put()), S_OK);
  EXPECT_EQ(noDeferral.Get(), nullptr);
  // None of the calls above may write to the log. Assigning a response to such empty arguments
  // does write a line, which is why that case has its own test.
  EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace lumiq
