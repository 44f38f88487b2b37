// Pages that work against the control: a flood of web messages, a script whose result is 100 MB,
// and hostile pages that hand the document's generated scripts malformed values or tamper with the
// result object itself. Each ends in a documented result code or event; the control keeps working.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/oleauto.h"
#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

using test::EventLog;
namespace Id = ILumiqEventsDispId;

constexpr char kPage[] =
    "<!DOCTYPE html><html><body><input id=\"k\" name=\"k\" value=\"plain\"><p id=\"p\">text</p></body></html>";

std::u16string Text(const Variant& v) {
  return v.Get().vt == VT_BSTR && v.Get().bstrVal ? std::u16string(v.Get().bstrVal, SysStringLen(v.Get().bstrVal))
                                                  : std::u16string();
}

class PageFaults : public test::ControlHostTest {
 protected:
  void SetUp() override {
    test::ControlHostTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", kPage));
    ASSERT_NO_FATAL_FAILURE(MakeDocument());
  }

  // Runs a script in the page through the control and waits for its completion (the heavy ones
  // move hundreds of megabytes through a sanitized build, hence the long limit).
  void RunInPage(const std::u16string& script) {
    log_->events.clear();
    ASSERT_EQ(control_->ExecuteScript(Bstr(script).Get()), S_OK);
    ASSERT_TRUE(WaitForEvent(Id::OnExecuteScript, std::chrono::minutes(5)));
    ASSERT_EQ(log_->Find(Id::OnExecuteScript)->args.at(0).Get().lVal, S_OK) << Text(log_->Find(Id::OnExecuteScript)->args.at(1)).size();
  }

  // The document still reads the page correctly.
  void ExpectDocumentWorks() {
    Bstr text;
    LONG error = -1;
    ASSERT_EQ(document_->RequestElementInnerTextByIdSync(Bstr(u"p").Get(), text.ReleaseAndGetAddressOf(), &error), S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text.Str(), u"text");
  }
};

TEST_F(PageFaults, FloodOfWebMessagesArrivesWholeAndInOrder) {
  struct Flood {
    int count;
    int size;  // characters of each message
  } floods[] = {{5000, 8}, {200, 100000}};
  for (const Flood& flood : floods) {
    SCOPED_TRACE(std::to_string(flood.count) + " messages of " + std::to_string(flood.size));
    ASSERT_NO_FATAL_FAILURE(RunInPage(u"(() => { const pad = 'p'.repeat(" + Utf8ToUtf16(std::to_string(flood.size)) +
                                      u"); for (let i = 0; i < " + Utf8ToUtf16(std::to_string(flood.count)) +
                                      u"; i++) chrome.webview.postMessage(i + ':' + pad); return 1; })()"));
    ASSERT_TRUE(PumpUntil([&] { return log_->Count(Id::OnWebMessageReceived) >= static_cast<size_t>(flood.count); },
                          std::chrono::minutes(5)))
        << log_->Count(Id::OnWebMessageReceived) << " arrived";
    test::PumpPending();
    EXPECT_EQ(log_->Count(Id::OnWebMessageReceived), static_cast<size_t>(flood.count));
    int next = 0;
    const std::u16string pad(static_cast<size_t>(flood.size), u'p');
    for (const EventLog::Event& e : log_->events) {
      if (e.id != Id::OnWebMessageReceived) continue;
      ASSERT_EQ(e.args.size(), 3u);
      ASSERT_EQ(Text(e.args[2]), Utf8ToUtf16(std::to_string(next)) + u":" + pad) << "message " << next;
      ++next;
    }
    log_->events.clear();
  }
  ExpectDocumentWorks();
}

TEST_F(PageFaults, ScriptResultOfAHundredMegabytes) {
  constexpr size_t kSize = size_t{100} << 20;
  ASSERT_NO_FATAL_FAILURE(RunInPage(u"'x'.repeat(" + Utf8ToUtf16(std::to_string(kSize)) + u")"));
  const std::u16string json = Text(log_->Find(Id::OnExecuteScript)->args.at(1));
  ASSERT_EQ(json.size(), kSize + 2);
  EXPECT_EQ(json.front(), u'"');
  EXPECT_EQ(json.back(), u'"');
  EXPECT_EQ(json.find_first_not_of(u'x', 1), kSize + 1);
  log_->events.clear();

  // The same through the document: a host function returning 100 MB, decoded into its result.
  ASSERT_EQ(document_->put_SynchronousTimeOut(900000), S_OK);
  Variant params;
  Bstr data;
  LONG error = -1;
  ASSERT_EQ(document_->RunAnonymousFunctionSync(7, params.Ptr(),
                                                Bstr(u"function () { return 'y'.repeat(" +
                                                     Utf8ToUtf16(std::to_string(kSize)) + u"); }")
                                                    .Get(),
                                                data.ReleaseAndGetAddressOf(), &error),
            S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(data.Str().size(), kSize);
  EXPECT_EQ(data.Str().find_first_not_of(u'y'), std::u16string::npos);
  data = Bstr();
  ExpectDocumentWorks();
}

TEST_F(PageFaults, HostilePageOverridesTheElementLookups) {
  ASSERT_EQ(document_->put_SynchronousTimeOut(3000), S_OK);
  // The page replaces document.getElementById with one returning the given element.
  auto element = [](const char16_t* text) {
    return std::u16string(u"document.getElementById = () => (") + text + u"); 1";
  };
  // What the page hands back, the error codes the host may see, and whether the completion went to
  // the host as a plain script completion (a script that threw: the synchronous call times out).
  struct Case {
    const char* what;
    std::u16string page;
    std::vector<LONG> errors;
    bool untyped;
  };
  const std::vector<Case> cases = {
      {"nested junk", element(u"{value: {nested: [1, {deep: [null, true, {}]}], more: 'x'}}"), {2}, false},
      {"null value", element(u"{value: null}"), {2}, false},
      {"huge number", element(u"{value: 1e308}"), {0}, false},
      {"big integer beyond double", element(u"{value: 123456789012345678901234567890}"), {0}, false},
      // The browser writes the lone surrogate as an escape that is no valid JSON text: it arrives
      // as U+FFFD with the rest of the value.
      {"odd string", element(u"{value: '\\u0000\\ud800\"\\\\\\n^3$&8(*^'}"), {0}, false},
      {"odd string without a lone surrogate", element(u"{value: '\\u0000\"\\\\\\n^3$&8(*^'}"), {0}, false},
      {"bigint", element(u"{value: 10n}"), {22}, true},
      {"throwing getter", element(u"{get value() { throw new Error('hostile'); }}"), {22}, true},
      {"cycle", element(u"(() => { const o = {}; o.value = o; return o; })()"), {22}, true},
      {"function", element(u"{value: function () {}}"), {0, 2}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_NO_FATAL_FAILURE(RunInPage(cases[i].page));
    log_->events.clear();
    Bstr value;
    LONG error = -1;
    ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"k").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
    EXPECT_NE(std::find(cases[i].errors.begin(), cases[i].errors.end(), error), cases[i].errors.end()) << "error " << error;
    if (error == 2) {
      EXPECT_EQ(value.Str(), u"");
    }
    test::PumpPending();
    EXPECT_EQ(log_->Find(Id::OnExecuteScript) != nullptr, cases[i].untyped);
  }

  // Elements by name: a collection whose length lies.
  const std::vector<std::pair<std::u16string, std::vector<LONG>>> byName = {
      {u"document.getElementsByName = () => ({length: 1e9}); 1", {22}},
      {u"document.getElementsByName = () => ({length: 'many', 0: {value: 'v'}}); 1", {1}},
      {u"document.getElementsByName = () => ({length: 1, 0: {value: {}}}); 1", {2}},
  };
  for (const auto& [page, errors] : byName) {
    SCOPED_TRACE(Utf16ToUtf8(page));
    ASSERT_NO_FATAL_FAILURE(RunInPage(page));
    Bstr value;
    LONG error = -1;
    ASSERT_EQ(document_->RequestElementValueByNameSync(Bstr(u"k").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
    EXPECT_NE(std::find(errors.begin(), errors.end(), error), errors.end()) << "error " << error;
  }
  ASSERT_NO_FATAL_FAILURE(ShowPage("/page.html", kPage));
  ExpectDocumentWorks();
}

TEST_F(PageFaults, HostilePageTampersWithTheResultObject) {
  ASSERT_EQ(document_->put_SynchronousTimeOut(3000), S_OK);
  ASSERT_EQ(document_->put_AnonymousFunctionReturnParams(VARIANT_TRUE), S_OK);
  // The host's function hands its result object to the page, which rewrites its members.
  struct Case {
    const char* what;
    const char16_t* tamper;  // body of the page's function, `r` being the result object
    std::vector<LONG> errors;
    bool untyped;
  } cases[] = {
      {"type of another JSON type", u"r.type = 5;", {22}, true},
      {"unknown type tag", u"r.type = 'no-such-tag';", {22}, true},
      {"type removed", u"delete r.type;", {22}, true},
      {"params not an array", u"r.params = 'junk';", {22}, true},
      {"params with a parameter type of junk", u"r.params = [5, {paramType: 'x', paramValue: {}}];", {22}, true},
      {"params nested past any parser", u"let a = []; for (let i = 0; i < 5000; i++) a = [a]; r.params = a;", {22}, true},
      {"identifiers of junk", u"r.customId = 1e300; r.error = 'bad'; r.name = {x: 1}; r.returnParams = 'yes';", {22}, true},
      {"custom id beyond 32 bits", u"r.customId = 2 ** 53;", {22}, true},
      // Odd but well-formed parameters decode, each into what its type makes of its text.
      {"params of odd values",
       u"r.params = [5, null, 'x', [], {paramType: 7, paramValue: 'not a date'}, {paramType: 3, paramValue: 1e300},"
       u" {paramType: 11, paramValue: 'yes'}, {paramType: 14, paramValue: '1e400'}, {paramType: 8, paramValue: 12},"
       u" {paramType: 4095, paramValue: 'x'}, {paramType: 17, paramValue: -1}, {paramType: 2, paramValue: null}];",
       {0}, false},
      {"huge data number", u"return 1e308;", {0}, false},
      {"data nested junk", u"return {a: [1, {b: null}]};", {2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(
        RunInPage(std::u16string(u"window.hostile = function (r) { ") + c.tamper + u" return 'done'; }; 1"));
    log_->events.clear();
    Variant params;
    Bstr data;
    LONG error = -1;
    ASSERT_EQ(document_->RunAnonymousFunctionSync(11, params.Ptr(),
                                                  Bstr(u"function () { return window.hostile(this); }").Get(),
                                                  data.ReleaseAndGetAddressOf(), &error),
              S_OK);
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << "error " << error;
    test::PumpPending();
    EXPECT_EQ(log_->Find(Id::OnExecuteScript) != nullptr, c.untyped);
  }
  ExpectDocumentWorks();
}

}  // namespace
}  // namespace lumiq
