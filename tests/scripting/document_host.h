// What the document tests on the real browser share: a host fixture that also reads the page
// through the control's own ExecuteScript (independent of the document object under test), and
// small helpers to read event arguments and compare host text with what the page holds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/controlhost/control_host.h"

namespace lumiq::test {

// A JSON string literal as the engine writes it, decoded; any other JSON text is returned as is.
inline std::u16string JsonStringValue(std::u16string_view json) {
  if (json.size() < 2 || json.front() != u'"' || json.back() != u'"') return std::u16string(json);
  std::u16string out;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    char16_t c = json[i];
    if (c != u'\\' || i + 2 >= json.size()) {
      out += c;
      continue;
    }
    c = json[++i];
    switch (c) {
      case u'b': out += u'\b'; break;
      case u'f': out += u'\f'; break;
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u'u':
        out += static_cast<char16_t>(std::stoi(Utf16ToUtf8(json.substr(i + 1, 4)), nullptr, 16));
        i += 4;
        break;
      default: out += c; break;
    }
  }
  return out;
}

// The UTF-16 code units of a text as decimal numbers joined by commas: the form in which tests
// compare host text with page text, free of any escaping on the way back.
inline std::string CodesOf(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (!out.empty()) out += ',';
    out += std::to_string(static_cast<unsigned>(c));
  }
  return out;
}

// An event argument as text: strings as they are, booleans as true/false, numbers in decimal.
inline std::u16string ArgText(const Variant& v) {
  const VARIANT& raw = v.Get();
  switch (raw.vt) {
    case VT_BSTR: return std::u16string(raw.bstrVal ? raw.bstrVal : u"", SysStringLen(raw.bstrVal));
    case VT_BOOL: return raw.boolVal ? u"true" : u"false";
    case VT_I4: return Utf8ToUtf16(std::to_string(raw.lVal));
    default: {
      Variant copy = v;
      if (FAILED(copy.ChangeType(VT_BSTR))) return u"<vt " + Utf8ToUtf16(std::to_string(raw.vt)) + u">";
      return ArgText(copy);
    }
  }
}

inline std::vector<std::u16string> ArgTexts(const EventLog::Event& e) {
  std::vector<std::u16string> out;
  for (const Variant& v : e.args) out.push_back(ArgText(v));
  return out;
}

class DocumentHostTest : public ControlHostTest {
 protected:
  // Runs expression in the page through the control's ExecuteScript and returns its value as
  // text (a string's characters, or the JSON text of any other value).
  std::u16string Eval(std::u16string_view expression) {
    const std::size_t seen = log_->events.size();
    EXPECT_EQ(control_->ExecuteScript(Bstr(expression).Get()), S_OK);
    const EventLog::Event* done = nullptr;
    PumpUntil(
        [&] {
          for (std::size_t i = seen; i < log_->events.size() && !done; ++i)
            if (log_->events[i].id == ILumiqEventsDispId::OnExecuteScript) done = &log_->events[i];
          return done != nullptr;
        },
        kBrowserWait);
    if (!done || done->args.size() != 2) {
      ADD_FAILURE() << "no script result for " << Utf16ToUtf8(expression);
      return u"<no result>";
    }
    return JsonStringValue(ArgText(done->args[1]));
  }
  std::string EvalUtf8(std::u16string_view expression) { return Utf16ToUtf8(Eval(expression)); }

  // A sink on the document's events, connected.
  ComPtr<EventLog> AdviseDocument(ILumiqDocument* document) {
    ComPtr<EventLog> events = EventLog::Make();
    events->eventInterface = DIID_ILumiqDocumentEvents;
    EXPECT_EQ(AdviseSink(document, DIID_ILumiqDocumentEvents, events.Get()), S_OK);
    return events;
  }

  // A further document bound to the control.
  ComPtr<ILumiqDocument> BoundDocument() {
    ComPtr<ILumiqDocument> document = CreateObject<ILumiqDocument>(CLSID_LumiqDocument);
    EXPECT_TRUE(document);
    if (!document) return nullptr;
    ComPtr<IDispatch> browser;
    EXPECT_EQ(control_->QueryInterface(IID_IDispatch, browser.put_void()), S_OK);
    EXPECT_EQ(document->BrowserDispatch(browser.Get()), S_OK);
    return document;
  }

  bool WaitFor(EventLog& events, DISPID id, std::size_t count = 1) {
    return PumpUntil([&] { return events.Count(id) >= count; }, kBrowserWait);
  }
};

}  // namespace lumiq::test
