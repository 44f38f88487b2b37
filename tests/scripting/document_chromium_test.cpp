// The document object on a real page in Chromium, hosted the way a host hosts the control: every
// DOM operation found and not found in both forms, what reaches the page, the synchronous codes,
// and several documents on one control.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/scripting/document_host.h"

namespace lumiq {
namespace {

using namespace std::literals;
using test::ArgTexts;
using test::EventLog;
namespace DocId = ILumiqDocumentEventsDispId;

// The names pair, para, agree and go each stand on two elements, so a by-name operation that
// touched more than the first match would show in the page expressions. The onsubmit handler
// returns false, which keeps a submitted form from navigating away. reset() rebuilds the area from
// its saved markup; this replaces the elements, so values, check marks and attributes go back to
// the markup, and gate() has to run again because its getter sat on the element that was thrown
// away.
constexpr char kPage[] = R"html(<!DOCTYPE html><html><head><title>Document page</title></head><body>
<div id="area"><input id="user" type="text" value="abc" class="wide" data-x="1"><input name="pair" value="first" class="one"><input name="pair" value="second" class="two"><p id="para" name="para">Some <b>bold</b> text</p><p name="para">Other</p><input id="agree" name="agree" type="checkbox" checked><input name="agree" type="checkbox" checked><form id="login" name="login" onsubmit="log.push('submit:' + this.id); return false;"><input name="field"></form><button id="go" name="go" onclick="log.push('click:' + this.id)">Go</button><button id="go2" name="go" onclick="log.push('click:' + this.id)">Go 2</button><svg id="shape"></svg><textarea id="notes">first notes</textarea><input id="gated"><input type="hidden" id="secret" name="secret"></div>
<script>
window.log = [];
window.pristine = document.getElementById('area').innerHTML;
window.reset = () => { document.getElementById('area').innerHTML = window.pristine; window.log = []; gate(); return 'reset'; };
window.byId = id => document.getElementById(id);
window.names = (n, f) => Array.from(document.getElementsByName(n)).map(f).join('|');
window.codes = s => Array.from({length: s.length}, (_, i) => s.charCodeAt(i)).join(',');
// Reading this element's value asks the server synchronously, so the test decides when it ends.
window.gate = () => Object.defineProperty(byId('gated'), 'value', { get() {
  const x = new XMLHttpRequest(); x.open('GET', '/gate', false); x.send(); return x.responseText; } });
gate();
</script></body></html>)html";

// Selects which field of Outcome Output reads and whether ExpectedArgs puts a value between the
// attribute name and the error code.
enum class Out { None, Text, Flag };

// The start values are ones a successful call does not leave behind: a method that returns S_OK
// without writing its error leaves -1, which matches neither the 0 nor the 1 the tests expect. An
// adapter without a text output leaves text as "<unset>", and Output ignores it for such rows.
struct Outcome {
  HRESULT hr = E_FAIL;
  LONG error = -1;
  std::u16string text = u"<unset>";
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a flag the method did not write comes
  // out of Output as "<not a boolean>".
  VARIANT_BOOL flag = 7;
};
using SyncCall = std::function<Outcome(ILumiqDocument&, BSTR key)>;
using AsyncCall = std::function<HRESULT(ILumiqDocument&, BSTR key)>;
using D = ILumiqDocument;

// Adapters from each member shape to the two calls of a table row.
SyncCall WholeText(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR*, LONG*)) {
  // The key is ignored, as whole-document operations have none; it is there so that each row can
  // be called the same way. The text is copied into the Outcome before the Bstr that owns the
  // returned string goes out of scope.
  return [m](D& d, BSTR) { Outcome o; Bstr t; o.hr = (d.*m)(t.ReleaseAndGetAddressOf(), &o.error); o.text = t.Str(); return o; };
}
SyncCall WholeNone(HRESULT (STDMETHODCALLTYPE D::*m)(LONG*)) {
  return [m](D& d, BSTR) { Outcome o; o.hr = (d.*m)(&o.error); return o; };
}
SyncCall KeyText(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, BSTR*, LONG*)) {
  return [m](D& d, BSTR k) { Outcome o; Bstr t; o.hr = (d.*m)(k, t.ReleaseAndGetAddressOf(), &o.error); o.text = t.Str(); return o; };
}
// The attribute name is captured by value, so the closure owns its string. That matters because
// the table is static and its closures run long after the adapter has returned, several times for
// each row.
SyncCall KeyAttrText(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, BSTR, BSTR*, LONG*), Bstr a) {
  return [m, a](D& d, BSTR k) { Outcome o; Bstr t; o.hr = (d.*m)(k, a.Get(), t.ReleaseAndGetAddressOf(), &o.error); o.text = t.Str(); return o; };
}
SyncCall KeyFlag(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, VARIANT_BOOL*, LONG*)) {
  return [m](D& d, BSTR k) { Outcome o; o.hr = (d.*m)(k, &o.flag, &o.error); return o; };
}
// The method writes straight into the Outcome's flag, over the 7, so the raw VARIANT_BOOL is what
// gets checked and not a converted bool.
SyncCall KeyAttrFlag(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, BSTR, VARIANT_BOOL*, LONG*), Bstr a) {
  return [m, a](D& d, BSTR k) { Outcome o; o.hr = (d.*m)(k, a.Get(), &o.flag, &o.error); return o; };
}
SyncCall KeyOnly(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, LONG*)) {
  return [m](D& d, BSTR k) { Outcome o; o.hr = (d.*m)(k, &o.error); return o; };
}
SyncCall KeyArg(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, BSTR, LONG*), Bstr a) {
  return [m, a](D& d, BSTR k) { Outcome o; o.hr = (d.*m)(k, a.Get(), &o.error); return o; };
}
SyncCall KeyAttrValue(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, BSTR, BSTR, LONG*), Bstr a, Bstr v) {
  return [m, a, v](D& d, BSTR k) { Outcome o; o.hr = (d.*m)(k, a.Get(), v.Get(), &o.error); return o; };
}
// The state to set is fixed when the row is built. The found and the not-found call therefore ask
// for the same change, and only the key decides whether it happens.
SyncCall KeyBool(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, VARIANT_BOOL, LONG*), VARIANT_BOOL b) {
  return [m, b](D& d, BSTR k) { Outcome o; o.hr = (d.*m)(k, b, &o.error); return o; };
}
// The asynchronous adapters return just the HRESULT of starting the operation. Value and error
// code come later through the document's event, which the test waits for by the row's DISPID.
AsyncCall Whole(HRESULT (STDMETHODCALLTYPE D::*m)()) {
  return [m](D& d, BSTR) { return (d.*m)(); };
}
AsyncCall Key(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR)) {
  return [m](D& d, BSTR k) { return (d.*m)(k); };
}
AsyncCall KeyWith(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, BSTR), Bstr a) {
  return [m, a](D& d, BSTR k) { return (d.*m)(k, a.Get()); };
}
AsyncCall KeyWith2(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, BSTR, BSTR), Bstr a, Bstr v) {
  return [m, a, v](D& d, BSTR k) { return (d.*m)(k, a.Get(), v.Get()); };
}
AsyncCall KeyWithBool(HRESULT (STDMETHODCALLTYPE D::*m)(BSTR, VARIANT_BOOL), VARIANT_BOOL b) {
  return [m, b](D& d, BSTR k) { return (d.*m)(k, b); };
}

// One row drives both table tests. check, before and after are set together or are all null. found
// must be set unless out is None, because it is turned into a string. A row with an empty key runs
// only in its found form, and a partial row must have out Text and an empty key, since its value
// is then the event's first and sole argument.
struct Row {
  const char* name;
  const char16_t* key;        // finds the element; empty for the whole-document operations
  const char16_t* attr;       // the attribute name the event reports, or nullptr
  Out out;
  const char16_t* found;      // the value read from the found element ("true"/"false" for flags)
  bool partial;               // found is only a part of the value
  DISPID event;
  const char16_t* check;      // a page expression that shows the operation's effect, or nullptr
  const char16_t* before;     // its value on the fresh page
  const char16_t* after;      // its value once the operation ran on the found element
  SyncCall sync;
  AsyncCall async;
};

// Attribute names are passed with spaces around them: the scripts trim them, the get, has, remove
// and toggle events report them as passed, the set-attribute events as trimmed.
const std::vector<Row>& Rows() {
  // These are declared ahead of the table because its initialiser uses them. The set-attribute
  // rows pass " title " but list "title" as the reported name, while the other attribute rows list
  // the name with its spaces.
  static const Bstr attrClass(u" class "), attrDataX(u" data-x "), attrHidden(u" hidden "), attrTitle(u" title ");
  // In the by-name checks join() turns null into an empty string, so two elements without a title
  // read "|" and become "Tip|" when the first one gets it; the by-id checks use String() and read
  // "null" instead. The inner text rows set "a<b" and expect "a&lt;b" in innerHTML, which shows
  // that the text was not parsed as markup. ElementClickById aims at go2, so that a click landing
  // on the first button named go would be noticed.
  static const std::vector<Row> rows = {
      {"RequestCurrentHtml", u"", nullptr, Out::Text, u"<title>Document page</title>", true, DocId::OnRequestCurrentHtml,
       nullptr, nullptr, nullptr, WholeText(&D::RequestCurrentHtmlSync), Whole(&D::RequestCurrentHtml)},
      {"RequestPrint", u"", nullptr, Out::None, nullptr, false, DocId::OnRequestPrintCompleted, nullptr, nullptr, nullptr,
       WholeNone(&D::RequestPrintSync), Whole(&D::RequestPrint)},
      {"RequestCurrentText", u"", nullptr, Out::Text, u"Some bold textOther", true, DocId::OnRequestCurrentText, nullptr,
       nullptr, nullptr, WholeText(&D::RequestCurrentTextSync), Whole(&D::RequestCurrentText)},
      {"SetElementValueById", u"user", nullptr, Out::None, nullptr, false, DocId::OnSetElementValueById,
       u"byId('user').value", u"abc", u"new value", KeyArg(&D::SetElementValueByIdSync, Bstr(u"new value")),
       KeyWith(&D::put_ElementValueById, Bstr(u"new value"))},
      {"SetElementValueByName", u"pair", nullptr, Out::None, nullptr, false, DocId::OnSetElementValueByName,
       u"names('pair', e => e.value)", u"first|second", u"changed|second",
       KeyArg(&D::SetElementValueByNameSync, Bstr(u"changed")), KeyWith(&D::put_ElementValueByName, Bstr(u"changed"))},
      {"RequestElementValueById", u"user", nullptr, Out::Text, u"abc", false, DocId::OnRequestElementValueById, nullptr,
       nullptr, nullptr, KeyText(&D::RequestElementValueByIdSync), Key(&D::RequestElementValueById)},
      {"RequestElementValueByName", u"pair", nullptr, Out::Text, u"first", false, DocId::OnRequestElementValueByName,
       nullptr, nullptr, nullptr, KeyText(&D::RequestElementValueByNameSync), Key(&D::RequestElementValueByName)},
      {"RequestFormSubmitById", u"login", nullptr, Out::None, nullptr, false, DocId::OnRequestFormSubmitById,
       u"log.join()", u"", u"submit:login", KeyOnly(&D::RequestFormSubmitByIdSync), Key(&D::RequestFormSubmitById)},
      {"RequestFormSubmitByName", u"login", nullptr, Out::None, nullptr, false, DocId::OnRequestFormSubmitByName,
       u"log.join()", u"", u"submit:login", KeyOnly(&D::RequestFormSubmitByNameSync), Key(&D::RequestFormSubmitByName)},
      {"SetElementAttributeById", u"user", u"title", Out::None, nullptr, false, DocId::OnSetElementAttributeById,
       u"String(byId('user').getAttribute('title'))", u"null", u"Tip",
       KeyAttrValue(&D::SetElementAttributeByIdSync, attrTitle, Bstr(u"Tip")),
       KeyWith2(&D::SetElementAttributeById, attrTitle, Bstr(u"Tip"))},
      {"SetElementAttributeByName", u"pair", u"title", Out::None, nullptr, false, DocId::OnSetElementAttributeByName,
       u"names('pair', e => e.getAttribute('title'))", u"|", u"Tip|",
       KeyAttrValue(&D::SetElementAttributeByNameSync, attrTitle, Bstr(u"Tip")),
       KeyWith2(&D::SetElementAttributeByName, attrTitle, Bstr(u"Tip"))},
      {"RequestElementInnerHTMLById", u"para", nullptr, Out::Text, u"Some <b>bold</b> text", false,
       DocId::OnRequestElementInnerHTMLById, nullptr, nullptr, nullptr, KeyText(&D::RequestElementInnerHTMLByIdSync),
       Key(&D::RequestElementInnerHTMLById)},
      {"RequestElementInnerHTMLByName", u"para", nullptr, Out::Text, u"Some <b>bold</b> text", false,
       DocId::OnRequestElementInnerHTMLByName, nullptr, nullptr, nullptr, KeyText(&D::RequestElementInnerHTMLByNameSync),
       Key(&D::RequestElementInnerHTMLByName)},
      {"RequestElementInnerTextById", u"para", nullptr, Out::Text, u"Some bold text", false,
       DocId::OnRequestElementInnerTextById, nullptr, nullptr, nullptr, KeyText(&D::RequestElementInnerTextByIdSync),
       Key(&D::RequestElementInnerTextById)},
      {"RequestElementInnerTextByName", u"para", nullptr, Out::Text, u"Some bold text", false,
       DocId::OnRequestElementInnerTextByName, nullptr, nullptr, nullptr, KeyText(&D::RequestElementInnerTextByNameSync),
       Key(&D::RequestElementInnerTextByName)},
      {"RequestElementOuterHtmlById", u"para", nullptr, Out::Text, u"<p id=\"para\" name=\"para\">Some <b>bold</b> text</p>",
       false, DocId::OnRequestElementOuterHtmlById, nullptr, nullptr, nullptr,
       KeyText(&D::RequestElementOuterHtmlByIdSync), Key(&D::RequestElementOuterHtmlById)},
      {"RequestElementOuterHtmlByName", u"para", nullptr, Out::Text,
       u"<p id=\"para\" name=\"para\">Some <b>bold</b> text</p>", false, DocId::OnRequestElementOuterHtmlByName, nullptr,
       nullptr, nullptr, KeyText(&D::RequestElementOuterHtmlByNameSync), Key(&D::RequestElementOuterHtmlByName)},
      {"SetElementInnerHTMLById", u"para", nullptr, Out::None, nullptr, false, DocId::OnSetElementInnerHTMLById,
       u"byId('para').innerHTML", u"Some <b>bold</b> text", u"<i>new</i>",
       KeyArg(&D::SetElementInnerHTMLByIdSync, Bstr(u"<i>new</i>")), KeyWith(&D::SetElementInnerHTMLById, Bstr(u"<i>new</i>"))},
      {"SetElementInnerHTMLByName", u"para", nullptr, Out::None, nullptr, false, DocId::OnSetElementInnerHTMLByName,
       u"names('para', e => e.innerHTML)", u"Some <b>bold</b> text|Other", u"<i>new</i>|Other",
       KeyArg(&D::SetElementInnerHTMLByNameSync, Bstr(u"<i>new</i>")),
       KeyWith(&D::SetElementInnerHTMLByName, Bstr(u"<i>new</i>"))},
      {"SetElementInnerTextById", u"para", nullptr, Out::None, nullptr, false, DocId::OnSetElementInnerTextById,
       u"byId('para').innerHTML", u"Some <b>bold</b> text", u"a&lt;b", KeyArg(&D::SetElementInnerTextByIdSync, Bstr(u"a<b")),
       KeyWith(&D::SetElementInnerTextById, Bstr(u"a<b"))},
      {"SetElementInnerTextByName", u"para", nullptr, Out::None, nullptr, false, DocId::OnSetElementInnerTextByName,
       u"names('para', e => e.innerHTML)", u"Some <b>bold</b> text|Other", u"a&lt;b|Other",
       KeyArg(&D::SetElementInnerTextByNameSync, Bstr(u"a<b")), KeyWith(&D::SetElementInnerTextByName, Bstr(u"a<b"))},
      {"SetElementOuterHtmlById", u"para", nullptr, Out::None, nullptr, false, DocId::OnSetElementOuterHtmlById,
       u"byId('para').outerHTML", u"<p id=\"para\" name=\"para\">Some <b>bold</b> text</p>", u"<p id=\"para\">swapped</p>",
       KeyArg(&D::SetElementOuterHtmlByIdSync, Bstr(u"<p id=\"para\">swapped</p>")),
       KeyWith(&D::SetElementOuterHtmlById, Bstr(u"<p id=\"para\">swapped</p>"))},
      {"SetElementOuterHtmlByName", u"para", nullptr, Out::None, nullptr, false, DocId::OnSetElementOuterHtmlByName,
       u"names('para', e => e.innerHTML)", u"Some <b>bold</b> text|Other", u"swapped|Other",
       KeyArg(&D::SetElementOuterHtmlByNameSync, Bstr(u"<p name=\"para\">swapped</p>")),
       KeyWith(&D::SetElementOuterHtmlByName, Bstr(u"<p name=\"para\">swapped</p>"))},
      {"RequestElementAttributeById", u"user", u" class ", Out::Text, u"wide", false, DocId::OnRequestElementAttributeById,
       nullptr, nullptr, nullptr, KeyAttrText(&D::RequestElementAttributeByIdSync, attrClass),
       KeyWith(&D::RequestElementAttributeById, attrClass)},
      {"RequestElementAttributeByName", u"pair", u" class ", Out::Text, u"one", false,
       DocId::OnRequestElementAttributeByName, nullptr, nullptr, nullptr,
       KeyAttrText(&D::RequestElementAttributeByNameSync, attrClass), KeyWith(&D::RequestElementAttributeByName, attrClass)},
      {"ElementHasAttributeById", u"user", u" data-x ", Out::Flag, u"true", false, DocId::OnElementHasAttributeById, nullptr,
       nullptr, nullptr, KeyAttrFlag(&D::ElementHasAttributeByIdSync, attrDataX), KeyWith(&D::ElementHasAttributeById, attrDataX)},
      {"ElementHasAttributeByName", u"pair", u" class ", Out::Flag, u"true", false, DocId::OnElementHasAttributeByName,
       nullptr, nullptr, nullptr, KeyAttrFlag(&D::ElementHasAttributeByNameSync, attrClass),
       KeyWith(&D::ElementHasAttributeByName, attrClass)},
      {"ElementRemoveAttributeById", u"user", u" class ", Out::None, nullptr, false, DocId::OnElementRemoveAttributeById,
       u"String(byId('user').getAttribute('class'))", u"wide", u"null", KeyArg(&D::ElementRemoveAttributeByIdSync, attrClass),
       KeyWith(&D::ElementRemoveAttributeById, attrClass)},
      {"ElementRemoveAttributeByName", u"pair", u" class ", Out::None, nullptr, false, DocId::OnElementRemoveAttributeByName,
       u"names('pair', e => e.getAttribute('class'))", u"one|two", u"|two",
       KeyArg(&D::ElementRemoveAttributeByNameSync, attrClass), KeyWith(&D::ElementRemoveAttributeByName, attrClass)},
      {"ElementToggleAttributeById", u"user", u" hidden ", Out::None, nullptr, false, DocId::OnElementToggleAttributeById,
       u"String(byId('user').hidden)", u"false", u"true", KeyArg(&D::ElementToggleAttributeByIdSync, attrHidden),
       KeyWith(&D::ElementToggleAttributeById, attrHidden)},
      {"ElementToggleAttributeByName", u"pair", u" hidden ", Out::None, nullptr, false, DocId::OnElementToggleAttributeByName,
       u"names('pair', e => e.hidden)", u"false|false", u"true|false",
       KeyArg(&D::ElementToggleAttributeByNameSync, attrHidden), KeyWith(&D::ElementToggleAttributeByName, attrHidden)},
      {"RequestInputCheckboxById", u"agree", nullptr, Out::Flag, u"true", false, DocId::OnRequestInputCheckboxById, nullptr,
       nullptr, nullptr, KeyFlag(&D::RequestInputCheckboxByIdSync), Key(&D::RequestInputCheckboxById)},
      {"RequestInputCheckboxByName", u"agree", nullptr, Out::Flag, u"true", false, DocId::OnRequestInputCheckboxByName,
       nullptr, nullptr, nullptr, KeyFlag(&D::RequestInputCheckboxByNameSync), Key(&D::RequestInputCheckboxByName)},
      {"SetInputCheckboxById", u"agree", nullptr, Out::None, nullptr, false, DocId::OnSetInputCheckboxById,
       u"names('agree', e => e.checked)", u"true|true", u"false|true", KeyBool(&D::SetInputCheckboxByIdSync, VARIANT_FALSE),
       KeyWithBool(&D::SetInputCheckboxById, VARIANT_FALSE)},
      {"SetInputCheckboxByName", u"agree", nullptr, Out::None, nullptr, false, DocId::OnSetInputCheckboxByName,
       u"names('agree', e => e.checked)", u"true|true", u"false|true", KeyBool(&D::SetInputCheckboxByNameSync, VARIANT_FALSE),
       KeyWithBool(&D::SetInputCheckboxByName, VARIANT_FALSE)},
      {"RequestElementExistsById", u"user", nullptr, Out::Flag, u"true", false, DocId::OnRequestElementExistsById, nullptr,
       nullptr, nullptr, KeyFlag(&D::RequestElementExistsByIdSync), Key(&D::RequestElementExistsById)},
      {"RequestElementExistsByName", u"pair", nullptr, Out::Flag, u"true", false, DocId::OnRequestElementExistsByName,
       nullptr, nullptr, nullptr, KeyFlag(&D::RequestElementExistsByNameSync), Key(&D::RequestElementExistsByName)},
      {"ElementClickById", u"go2", nullptr, Out::None, nullptr, false, DocId::OnElementClickById, u"log.join()", u"",
       u"click:go2", KeyOnly(&D::ElementClickByIdSync), Key(&D::ElementClickById)},
      {"ElementClickByName", u"go", nullptr, Out::None, nullptr, false, DocId::OnElementClickByName, u"log.join()", u"",
       u"click:go", KeyOnly(&D::ElementClickByNameSync), Key(&D::ElementClickByName)},
      {"ElementClickByQuerySelector", u"button[name=\"go\"]", nullptr, Out::None, nullptr, false,
       DocId::OnElementClickByQuerySelector, u"log.join()", u"", u"click:go", KeyOnly(&D::ElementClickByQuerySelectorSync),
       Key(&D::ElementClickByQuerySelector)},
  };
  return rows;
}

// Matches no id or name on the page. Read as a selector it is a valid element type that does not
// occur there, so ElementClickByQuerySelector also reports not found and not a syntax error.
constexpr char16_t kMissing[] = u"nowhere";

// What the operation's event carries: key, attribute name, value, error (each where it has one).
std::vector<std::u16string> ExpectedArgs(const Row& row, bool found) {
  // The order of the pushes is the order of the event's arguments. For RequestElementAttributeById
  // on a missing element the result is "nowhere", " class ", "", "1"; for SetInputCheckboxById on
  // a found one it is "agree", "0".
  std::vector<std::u16string> args;
  // Whole-document events carry neither key nor error code: RequestCurrentHtml expects its text
  // alone, and RequestPrint expects no arguments at all.
  const bool keyed = *row.key != 0;
  if (keyed) args.push_back(found ? row.key : kMissing);
  if (row.attr) args.push_back(row.attr);
  if (row.out == Out::Text) args.push_back(found ? row.found : u"");
  // A missing element gives a proper false, not an empty argument; the error code after it tells
  // this apart from a real false.
  if (row.out == Out::Flag) args.push_back(found ? row.found : u"false");
  if (keyed) args.push_back(found ? u"0" : u"1");
  return args;
}

// The gate the page's "gated" element waits at: its value is answered once the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Read and written only with the mutex held. It stays set after Open, so a request that arrives
  // later passes straight through as well.
  bool open = false;
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  // Nothing is notified, because waiting requests wait only for the gate to open. A request that
  // has already passed is not called back.
  void Close() {
    std::lock_guard lock(mutex);
    open = false;
  }
};

// Gives each test a fresh host showing kPage and one document in document_. The gate stands open
// unless a test closes it, so only a test about late results has to deal with it.
class DocumentOnPage : public test::DocumentHostTest {
 protected:
  void SetUp() override {
    // A fatal assertion only leaves the function it stands in, so without this wrapper the set-up
    // would carry on after the base class had failed. The page and document steps below are
    // wrapped for the same reason.
    ASSERT_NO_FATAL_FAILURE(DocumentHostTest::SetUp());
    // A new Gate starts closed; without this, reading the gated element would hang in each test
    // that does not open it.
    gate_->Open();
    // The handler holds its own shared pointer, so the gate lives for as long as the server keeps
    // the handler, even beyond the fixture's member.
    server_.Handle("/gate", [gate = gate_](const test::HttpRequest&) {
      std::unique_lock lock(gate->mutex);
      // The predicate covers both a gate that is already open and spurious wake-ups. The time
      // limit means a gate left closed delays the answer but does not block the request for good;
      // the same text is sent in either case.
      gate->changed.wait_for(lock, test::kBrowserWait, [&] { return gate->open; });
      return test::HttpResponse{200, "text/plain", "late value", {}};
    });
    ASSERT_NO_FATAL_FAILURE(ShowPage("/document.html", kPage));
    ASSERT_NO_FATAL_FAILURE(MakeDocument());
  }
  void TearDown() override {
    // Lets go of a request still waiting in the handler before the base class shuts down;
    // otherwise it could stay there until its time limit runs out.
    gate_->Open();
    DocumentHostTest::TearDown();
  }
  // Comparing the returned word shows that the script ran to its end. Only the area and the log
  // are restored, so elements added elsewhere in the body survive. Callers need
  // ASSERT_NO_FATAL_FAILURE, as a failure here returns only from this function.
  void Reset() { ASSERT_EQ(Eval(u"reset()"), u"reset"); }

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// A synchronous call's output as the event would carry it: text, true or false, or nothing.
std::u16string Output(const Row& row, const Outcome& o) {
  switch (row.out) {
    // When a partial row's text contains the expected part, just that part is returned and
    // compares equal. When it does not, the whole text is returned, so the comparison fails and
    // shows what was really read.
    case Out::Text: return row.partial && o.text.find(row.found) != std::u16string::npos ? std::u16string(row.found) : o.text;
    // Only the two official values count: a method that answered with 1 for true would be reported
    // as not a boolean.
    case Out::Flag: return o.flag == VARIANT_TRUE ? u"true" : o.flag == VARIANT_FALSE ? u"false" : u"<not a boolean>";
    case Out::None: break;
  }
  return u"";
}

// Each row goes through reset, check of the old state, call, check of the new state, and then once
// more with a key that matches nothing. Resetting before each call keeps rows independent of their
// order, although many of them change the same elements.
TEST_F(DocumentOnPage, EveryOperationSynchronouslyFoundAndNotFound) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    // found is null for rows without an output, and a string must not be built from a null
    // pointer.
    const std::u16string found = row.out == Out::None ? u"" : row.found;
    ASSERT_NO_FATAL_FAILURE(Reset());
    if (row.check) {
      // Without this look at the starting state, a page that already showed the final value would
      // pass even if the call did nothing.
      EXPECT_EQ(Eval(row.check), row.before);
    }
    // The temporary Bstr lives until the end of the full statement, so the key stays valid for the
    // whole synchronous call.
    Outcome o = row.sync(*document_.Get(), Bstr(row.key).Get());
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(Output(row, o), found) << Utf16ToUtf8(o.text);
    if (row.check) {
      EXPECT_EQ(Eval(row.check), row.after);
    }
    if (*row.key == 0) continue;

    // Not found: error 1, the outputs cleared, the page untouched.
    ASSERT_NO_FATAL_FAILURE(Reset());
    // The adapter returns a new Outcome, so the start values are in place again and nothing left
    // from the found call can pass for a result of this one.
    o = row.sync(*document_.Get(), Bstr(kMissing).Get());
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.error, 1);
    EXPECT_EQ(Output(row, o), row.out == Out::Flag ? u"false" : u"");
    if (row.check) {
      EXPECT_EQ(Eval(row.check), row.before);
    }
  }
}

// Runs the same rows through the asynchronous members. One subscription serves them all, so the
// recorded events are cleared before each call; otherwise the event of the found run could satisfy
// the wait of the not-found run.
TEST_F(DocumentOnPage, EveryOperationAsynchronouslyRaisesItsEvent) {
  ComPtr<EventLog> events = AdviseDocument(document_.Get());
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    for (bool found : {true, false}) {
      if (!found && *row.key == 0) continue;
      ASSERT_NO_FATAL_FAILURE(Reset());
      events->events.clear();
      // Keys are trimmed before they reach the page; the event carries the trimmed key.
      const std::u16string key = found ? std::u16string(row.key) : std::u16string(kMissing);
      // The key "user" is passed as " user" with a tab behind it, while the expected arguments
      // hold the plain "user". Whole-document rows pass an empty string, which their adapters
      // ignore.
      ASSERT_EQ(row.async(*document_.Get(), Bstr(*row.key ? u" " + key + u"\t" : key).Get()), S_OK);
      ASSERT_TRUE(WaitFor(*events, row.event)) << Log();
      // Checked once the awaited event is in, so an operation that raised a second event or a
      // wrong one along the way is caught too.
      EXPECT_EQ(events->events.size(), 1u);
      std::vector<std::u16string> args = ArgTexts(*events->Find(row.event));
      std::vector<std::u16string> expected = ExpectedArgs(row, found);
      // For a partial row the full text is swapped for the expected part if it contains it. The
      // size test guards the index, and without a match the full text stays and fails the
      // comparison below.
      if (row.partial && args.size() == 1 && args[0].find(expected[0]) != std::u16string::npos) args[0] = expected[0];
      EXPECT_EQ(args, expected);
      if (row.check) {
        EXPECT_EQ(Eval(row.check), found ? row.after : row.before);
      }
    }
  }
}

// The steps share one page without a reset, so their order matters: the log must still be empty
// when the button is clicked near the end, and the attribute steps rely on "lang" being absent
// from the input.
TEST_F(DocumentOnPage, OperationSpecificOutcomes) {
  LONG error = -1;
  Bstr text;
  // Starts as true because false is the expected answer, so the method has to write it.
  VARIANT_BOOL flag = VARIANT_TRUE;
  // A value is trimmed; an empty value is stored as the empty string.
  ASSERT_EQ(document_->SetElementValueByIdSync(Bstr(u"user").Get(), Bstr(u" \t padded value \r\n").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Eval(u"byId('user').value"), u"padded value");
  ASSERT_EQ(document_->SetElementValueByIdSync(Bstr(u"user").Get(), Bstr(u"").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Eval(u"byId('user').value"), u"");

  // An absent attribute: reading it is error 2, testing it false with 0, removing and toggling 0.
  ASSERT_EQ(document_->RequestElementAttributeByIdSync(Bstr(u"user").Get(), Bstr(u"lang").Get(),
                                                       text.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 2);
  EXPECT_EQ(text.Str(), u"");
  ASSERT_EQ(document_->ElementHasAttributeByIdSync(Bstr(u"user").Get(), Bstr(u"lang").Get(), &flag, &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(flag, VARIANT_FALSE);
  ASSERT_EQ(document_->ElementRemoveAttributeByIdSync(Bstr(u"user").Get(), Bstr(u"lang").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);

  // An element without a click function cannot be clicked or submitted; one that only has click
  // is clicked by the form submit.
  ASSERT_EQ(document_->ElementClickByIdSync(Bstr(u"shape").Get(), &error), S_OK);
  EXPECT_EQ(error, 2);
  ASSERT_EQ(document_->RequestFormSubmitByIdSync(Bstr(u"shape").Get(), &error), S_OK);
  EXPECT_EQ(error, 2);
  ASSERT_EQ(document_->RequestFormSubmitByIdSync(Bstr(u"go").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  // A single entry shows that the two refused calls on the svg element reached no handler and that
  // the form submit clicked the button exactly once.
  EXPECT_EQ(Eval(u"log.join()"), u"click:go");

  // Reading the check box of an element that has none throws in the page: no result comes back,
  // the synchronous form times out and the host sees the failed script as OnExecuteScript.
  ASSERT_EQ(document_->put_SynchronousTimeOut(200), S_OK);
  // Must come before the call, since the script's event can already arrive while the call is still
  // waiting; clearing afterwards could throw it away.
  log_->events.clear();
  flag = VARIANT_TRUE;
  ASSERT_EQ(document_->RequestInputCheckboxByIdSync(Bstr(u"para").Get(), &flag, &error), S_OK);
  EXPECT_EQ(error, 22);
  // The flag was set to true just before, so this shows that a time-out clears the output as well.
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_TRUE(WaitForEvent(ILumiqEventsDispId::OnExecuteScript));
}

// None of the keys and values begins or ends with white space, so the trimming of arguments leaves
// them alone and any difference comes from the way the text travels to the page.
TEST_F(DocumentOnPage, HostTextReachesThePageUnchanged) {
  // Keys with every character the escaping touches, given to elements outside the reset area.
  const std::vector<std::u16string> keys = {
      u"q\"uo'te\\back\\\\slash", u"line\nbreak\r\ntab\tvt\vff\fbs\b end", std::u16string(u"nul\0in\x01side\x07" u"end"sv),
      u"sep\u2028\u2029 \u00e9\u4e2d\U0001F600", u"</script><!--", std::u16string(u"oct\0" u"7x"sv),
  };
  // The elements get their ids from String.fromCharCode with plain numbers, so the fixture does
  // not depend on the escaping it is there to test. Id and name are the same, which lets one
  // element serve both lookups, and the wrapping function keeps the helper constants out of the
  // page's global scope.
  std::u16string make = u"(() => { const box = document.createElement('div'); document.body.appendChild(box); ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    make += u"{ const e = document.createElement('input'); e.id = String.fromCharCode(" +
            Utf8ToUtf16(test::CodesOf(keys[i])) + u"); e.name = e.id; e.value = 'key " + Utf8ToUtf16(std::to_string(i)) +
            u"'; box.appendChild(e); } ";
  }
  make += u"return 'made'; })()";
  ASSERT_EQ(Eval(make), u"made");

  LONG error = -1;
  Bstr value;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(test::CodesOf(keys[i]));
    const std::u16string expected = u"key " + Utf8ToUtf16(std::to_string(i));
    ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(keys[i]).Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(value.Str(), expected);
    ASSERT_EQ(document_->RequestElementValueByNameSync(Bstr(keys[i]).Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(value.Str(), expected);
  }
  // A selector with quotes of both kinds.
  ASSERT_EQ(Eval(u"byId('go').title = 'say \"hi\" it\\'s'"), u"say \"hi\" it's");
  // The selector the page must receive still contains the backslash, which CSS needs for the
  // apostrophe inside a single-quoted string. It therefore has to survive being placed in a script
  // before the selector is parsed.
  ASSERT_EQ(document_->ElementClickByQuerySelectorSync(Bstr(u"[title='say \"hi\" it\\'s']").Get(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Eval(u"log.join()"), u"click:go");

  // Values and attribute values: every escaped character in the middle of the text, also U+0000
  // before a digit, which must not turn into an octal escape.
  const std::vector<std::u16string> values = {
      u"a\"b'c\\d\\\\e", u"one\ntwo\r\nthree\rfour\tfive\vsix\fseven\beight",
      std::u16string(u"x\0y\x01z\x02\x03\x04\x05\x06\x07w\x00" u"12\x00" u"9"sv), u"u\u2028v\u2029w \u00e9\u4e2d\U0001F600 </script>",
      u"text ^3$&8(*^ that looks like a marker",
  };
  // The literals with U+0000 are built through sv, since a plain pointer would end the string at
  // the first one. They are also split before digits: in one piece, \x0012 would be read as a
  // single character.
  for (const std::u16string& v : values) {
    SCOPED_TRACE(test::CodesOf(v));
    ASSERT_EQ(document_->SetElementAttributeByIdSync(Bstr(u"user").Get(), Bstr(u"data-v").Get(), Bstr(v).Get(), &error), S_OK);
    EXPECT_EQ(error, 0);
    // Comparing character codes inside the page checks the stored text apart from the way back to
    // the host: "x", U+0000, "y" must read 120,0,121. The read through the document below then
    // covers the return path.
    EXPECT_EQ(EvalUtf8(u"codes(byId('user').getAttribute('data-v'))"), test::CodesOf(v));
    ASSERT_EQ(document_->RequestElementAttributeByIdSync(Bstr(u"user").Get(), Bstr(u"data-v").Get(),
                                                         value.ReleaseAndGetAddressOf(), &error), S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(value.Str(), v);
    // A hidden input keeps its value exactly as set.
    ASSERT_EQ(document_->SetElementValueByNameSync(Bstr(u"secret").Get(), Bstr(v).Get(), &error), S_OK);
    EXPECT_EQ(error, 0);
    // A text input would strip line breaks from its value, so the visible inputs could not be used
    // for this comparison.
    EXPECT_EQ(EvalUtf8(u"codes(byId('secret').value)"), test::CodesOf(v));
  }
}

TEST_F(DocumentOnPage, RefusalCodesOnABoundAndAnUnboundDocument) {
  LONG error = -1;
  Bstr value(u"stale");
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u" \t ").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  // A key of only white space is empty once trimmed and is refused with 24, not reported as an
  // element that was not found.
  EXPECT_EQ(error, 24);
  ASSERT_EQ(document_->RequestElementAttributeByIdSync(Bstr(u"user").Get(), Bstr(u"  ").Get(),
                                                       value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 3);
  // The set-attribute operations check only the key.
  ASSERT_EQ(document_->SetElementAttributeByIdSync(Bstr(u"user").Get(), Bstr(u"").Get(), Bstr(u"v").Get(), &error), S_OK);
  // Only the code for a blank attribute name is ruled out here; what the page makes of an empty
  // name is left open.
  EXPECT_NE(error, 3);

  // Created directly and not attached to any control, so even a valid key is answered with 23 and
  // an empty value.
  ComPtr<ILumiqDocument> unbound = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
  ASSERT_TRUE(unbound);
  value = Bstr(u"stale");
  ASSERT_EQ(unbound->RequestElementValueByIdSync(Bstr(u"user").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 23);
  EXPECT_EQ(value.Str(), u"");
  // Read once after all the refusals. The wording differs by code: the blank key and the missing
  // connection have messages of their own, while code 3 appears as "error3" without a space.
  const std::string log = Log();
  EXPECT_NE(log.find("Error trying to run Synchronous task RequestElementValueByIdSync - no data passed."), std::string::npos);
  EXPECT_NE(log.find("Error trying to run Synchronous task RequestElementAttributeByIdSync - error3"), std::string::npos);
  EXPECT_NE(log.find("Error trying to run Synchronous task RequestElementValueByIdSync - not connected."), std::string::npos);
}

// The handler collects codes in a vector, so the comparison with one 25 shows both that the call
// was refused and that the event came exactly once.
TEST_F(DocumentOnPage, ASynchronousCallInsideAControlEventIsRefused) {
  std::vector<LONG> errors;
  log_->onEvent = [&](DISPID id, DISPPARAMS*) {
    if (id != ILumiqEventsDispId::OnNavigationCompleted) return;
    LONG error = -1;
    Bstr value;
    document_->RequestElementValueByIdSync(Bstr(u"user").Get(), value.ReleaseAndGetAddressOf(), &error);
    errors.push_back(error);
  };
  ASSERT_NO_FATAL_FAILURE(NavigateTo(server_.Url("/document.html")));
  // The handler refers to locals of this test, so it is taken off before they go away and before
  // the call below runs.
  log_->onEvent = nullptr;
  EXPECT_EQ(errors, std::vector<LONG>{25});
  EXPECT_NE(Log().find("Error trying to run Synchronous task RequestElementValueByIdSync from event 35"), std::string::npos);
  // Outside the event the same call runs.
  LONG error = -1;
  Bstr value;
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"user").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.Str(), u"abc");
}

TEST_F(DocumentOnPage, NestedSynchronousCalls) {
  // While RequestElementValueByIdSync waits, the result of an earlier asynchronous call arrives as
  // an event; from its handler the same operation is refused and another one runs to its end.
  ComPtr<EventLog> events = AdviseDocument(document_.Get());
  LONG nestedSame = -1, nestedOther = -1;
  Bstr nestedHtml;
  events->onEvent = [&](DISPID id, DISPPARAMS*) {
    // Events other than the awaited one must not start the nested calls, or they would overwrite
    // the two recorded codes.
    if (id != DocId::OnRequestElementInnerHTMLById) return;
    Bstr ignored;
    document_->RequestElementValueByIdSync(Bstr(u"user").Get(), ignored.ReleaseAndGetAddressOf(), &nestedSame);
    document_->RequestCurrentHtmlSync(nestedHtml.ReleaseAndGetAddressOf(), &nestedOther);
  };
  // Started first so that its result is still outstanding when the synchronous call begins to
  // wait; that wait is what delivers the event to the handler.
  ASSERT_EQ(document_->RequestElementInnerHTMLById(Bstr(u"para").Get()), S_OK);
  LONG error = -1;
  Bstr value;
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"user").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  events->onEvent = nullptr;
  EXPECT_EQ(error, 0);
  // The outer call still gets its own value, although a refused call of the same operation and a
  // complete call of another one ran during its wait.
  EXPECT_EQ(value.Str(), u"abc");
  EXPECT_EQ(nestedSame, 21);
  EXPECT_EQ(nestedOther, 0);
  EXPECT_NE(nestedHtml.Str().find(u"<title>Document page</title>"), std::u16string::npos);
  EXPECT_NE(Log().find("Error trying to run Synchronous task RequestElementValueByIdSync - already running."),
            std::string::npos);
}

TEST_F(DocumentOnPage, ALateResultAfterTheTimeOutArrivesAsTheEvent) {
  ComPtr<EventLog> events = AdviseDocument(document_.Get());
  ASSERT_EQ(document_->put_SynchronousTimeOut(60), S_OK);
  // With the gate closed, the element's value getter blocks in its request, so the script cannot
  // finish before the short time-out set above.
  gate_->Close();
  LONG error = -1;
  Bstr value(u"stale");
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"gated").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(value.Str(), u"");
  // Running out of time raises no event by itself; the one awaited below can only come from the
  // script that is still held up.
  EXPECT_EQ(events->events.size(), 0u);
  // The server now answers, the getter returns "late value" and the script ends. As no call is
  // waiting for the result any more, it is delivered as the ordinary event with key, value and
  // error 0.
  gate_->Open();
  ASSERT_TRUE(WaitFor(*events, DocId::OnRequestElementValueById)) << Log();
  EXPECT_EQ(ArgTexts(*events->Find(DocId::OnRequestElementValueById)),
            (std::vector<std::u16string>{u"gated", u"late value", u"0"}));
  EXPECT_NE(Log().find("RequestElementValueByIdSync returns 22"), std::string::npos);
}

TEST_F(DocumentOnPage, TwoDocumentsOnOneControl) {
  ComPtr<ILumiqDocument> second = BoundDocument();
  ASSERT_TRUE(second);
  ComPtr<EventLog> firstEvents = AdviseDocument(document_.Get());
  ComPtr<EventLog> secondEvents = AdviseDocument(second.Get());

  // Each works on its own, one after the other.
  LONG error = -1;
  Bstr value;
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"user").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(value.Str(), u"abc");
  ASSERT_EQ(second->RequestElementValueByNameSync(Bstr(u"pair").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(value.Str(), u"first");

  // Results go to the document that started a script last, also those of the other's calls.
  ASSERT_EQ(document_->RequestElementValueById(Bstr(u"user").Get()), S_OK);
  // Started directly after the first document's call, with no waiting in between, so the second
  // document is the last to start a script before either result is handled.
  ASSERT_EQ(second->RequestElementExistsById(Bstr(u"user").Get()), S_OK);
  ASSERT_TRUE(WaitFor(*secondEvents, DocId::OnRequestElementValueById));
  ASSERT_TRUE(WaitFor(*secondEvents, DocId::OnRequestElementExistsById));
  // The key and value belong to the call made on the first document, which shows that the result
  // itself is intact and only its receiver differs.
  EXPECT_EQ(ArgTexts(*secondEvents->Find(DocId::OnRequestElementValueById)),
            (std::vector<std::u16string>{u"user", u"abc", u"0"}));
  // The first document also made a synchronous call after it was subscribed, so this shows as well
  // that a synchronous call which gets its result raises no event.
  EXPECT_EQ(firstEvents->events.size(), 0u);

  // A document released while its result is on its way is never reached; the other goes on.
  ASSERT_EQ(second->RequestElementValueById(Bstr(u"user").Get()), S_OK);
  second = nullptr;
  // Removes the events of the steps above, so that the count below can only come from the result
  // still on its way.
  secondEvents->events.clear();
  // A full round trip through the page gives the earlier result time to come back, and the pump
  // after it handles what is still queued. Only then does an empty event list mean anything.
  EXPECT_EQ(Eval(u"'after'"), u"after");
  test::PumpPending();
  EXPECT_EQ(secondEvents->events.size(), 0u);
  ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(u"user").Get(), value.ReleaseAndGetAddressOf(), &error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value.Str(), u"abc");
}

}  // namespace
}  // namespace lumiq
