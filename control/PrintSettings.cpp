// Print settings from the host's JSON text.
#include "control/PrintSettings.h"

#include <charconv>
#include <optional>
#include <string>

#include "platform/strings.h"
#include "scripting/Json.h"

namespace lumiq {

namespace {

// Turns the host's JSON text into calls on the engine's print settings, and cleans up paths a host
// has typed. The settings work runs in two passes over one parsed value: a table of known members
// checks the JSON types first, then a reader fetches members by name and the setters run. A member
// that is not in the table is ignored. The path helpers at the end are separate from this and
// build on each other: trimming first, then two rounds of removing quotes.
enum class Expect { Boolean, String, Number };

struct Member {
  std::u16string_view name;
  Expect type;
};

// Every member the settings know, checked before anything is applied so that a failing call leaves
// no half-filled settings behind.
constexpr Member kMembers[] = {
    {u"landscape", Expect::Boolean},
    {u"displayHeaderFooter", Expect::Boolean},
    {u"footerURI", Expect::String},
    {u"headerTitle", Expect::String},
    {u"printBackground", Expect::Boolean},
    {u"printSelectionOnly", Expect::Boolean},
    {u"scale", Expect::Number},
    {u"pageWidth", Expect::Number},
    {u"pageHeight", Expect::Number},
    {u"marginBottom", Expect::Number},
    {u"marginLeft", Expect::Number},
    {u"marginRight", Expect::Number},
    {u"marginTop", Expect::Number},
};

json::Kind KindOf(Expect type) {
  // No default label, so a compiler can warn when a new enumerator has no case here.
  switch (type) {
    case Expect::Boolean:
      return json::Kind::Bool;
    case Expect::String:
      return json::Kind::String;
    case Expect::Number:
      return json::Kind::Number;
  }
  return json::Kind::Null;
}

const char* TypeName(Expect type) {
  switch (type) {
    case Expect::Boolean:
      return "a boolean";
    case Expect::String:
      return "a string";
    case Expect::Number:
      return "a number";
  }
  return "";
}

// Looks members up in the parsed object, which it only refers to, so that object must outlive the
// reader. The accessors take the value's field without testing its kind; they rely on the type
// check in BuildPrintSettings having run. A member newly read through this class therefore needs a
// row in kMembers too.
class Reader {
 public:
  explicit Reader(const json::Value& object) : object_(object) {}

  std::optional<bool> Bool(std::u16string_view name) const {
    const json::Value* v = object_.Find(name);
    return v ? std::optional<bool>(v->boolean) : std::nullopt;
  }
  // Points into the parsed object instead of copying, so the result is valid only as long as that
  // object; null means the member is absent.
  const std::u16string* String(std::u16string_view name) const {
    const json::Value* v = object_.Find(name);
    return v ? &v->text : nullptr;
  }
  std::optional<double> Number(std::u16string_view name) const {
    const json::Value* v = object_.Find(name);
    if (!v) return std::nullopt;
    // The value carries the number as text. from_chars ignores the locale, so the decimal
    // separator is a point on every system, and the test of end below demands that the whole text
    // was consumed.
    const std::string digits = Utf16ToUtf8(v->text);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number beyond double's range is no usable setting.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }

 private:
  const json::Value& object_;
};

}  // namespace

bool BuildPrintSettings(std::u16string_view text, ICoreWebView2PrintSettings* settings) {
  const std::optional<json::Value> parsed = json::Parse(text);
  if (!parsed || !parsed->Is(json::Kind::Object)) return false;
  for (const Member& m : kMembers) {
    const json::Value* v = parsed->Find(m.name);
    if (v && !v->Is(KindOf(m.type)))
      throw EInvalidCast("Print setting \"" + Utf16ToUtf8(m.name) + "\" must be " + TypeName(m.type) + ".");
  }

  const Reader r(*parsed);
  // Orientation, backgrounds and selection are written on every successful call, with an absent
  // member counting as false. The other settings are touched only when their member is present.
  settings->put_Orientation(r.Bool(u"landscape").value_or(false) ? COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE
                                                                 : COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT);
  if (const std::optional<bool> headerFooter = r.Bool(u"displayHeaderFooter")) {
    settings->put_ShouldPrintHeaderAndFooter(*headerFooter ? TRUE : FALSE);
    // Title and footer count only when displayHeaderFooter is present and true; a headerTitle
    // given alone is type-checked and then ignored.
    if (*headerFooter) {
      if (const std::u16string* footer = r.String(u"footerURI")) settings->put_FooterUri(AsWide(footer->c_str()));
      if (const std::u16string* title = r.String(u"headerTitle")) settings->put_HeaderTitle(AsWide(title->c_str()));
    }
  }
  settings->put_ShouldPrintBackgrounds(r.Bool(u"printBackground").value_or(false) ? TRUE : FALSE);
  settings->put_ShouldPrintSelectionOnly(r.Bool(u"printSelectionOnly").value_or(false) ? TRUE : FALSE);
  // Both bounds are allowed. A scale of 2.5 skips the setter, and the call still returns true.
  if (const auto scale = r.Number(u"scale"); scale && *scale >= 0.1 && *scale <= 2.0) settings->put_ScaleFactor(*scale);
  if (const auto width = r.Number(u"pageWidth"); width && *width > 0) settings->put_PageWidth(*width);
  if (const auto height = r.Number(u"pageHeight"); height && *height > 0) settings->put_PageHeight(*height);
  // Zero is a valid margin, unlike a page width or height of zero.
  if (const auto bottom = r.Number(u"marginBottom"); bottom && *bottom >= 0) settings->put_MarginBottom(*bottom);
  if (const auto left = r.Number(u"marginLeft"); left && *left >= 0) settings->put_MarginLeft(*left);
  if (const auto right = r.Number(u"marginRight"); right && *right >= 0) settings->put_MarginRight(*right);
  if (const auto top = r.Number(u"marginTop"); top && *top >= 0) settings->put_MarginTop(*top);
  return true;
}

namespace {

// One level of quotes q around the whole text, or the text unchanged when it is not quoted that way
// (a lone quote inside means the quotes do not enclose it).
std::u16string Dequote(std::u16string_view text, char16_t q) {
  // A single quote character is both front and back of its text; without the size test, size() - 2
  // would wrap around and the character would be lost.
  if (text.size() < 2 || text.front() != q || text.back() != q) return std::u16string(text);
  std::u16string result;
  const std::u16string_view inner = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == q) {
      // With q as the single quote, 'it''s' gives it's: the pair is skipped by one and appended
      // once. In 'a'b' the inner quote has no partner, so the whole text comes back with its
      // quotes.
      if (i + 1 >= inner.size() || inner[i + 1] != q) return std::u16string(text);
      ++i;
    }
    result += inner[i];
  }
  return result;
}

}  // namespace

// Compares code units with the space, so a no-break space (U+00A0) is kept.
std::u16string TrimWhite(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return std::u16string(text);
}

// The order matters: single quotes around double ones both go, but with double quotes outside, the
// first pass finds nothing and the inner single quotes stay. Trimming happens once, before the
// quotes go, so blanks inside them are kept.
std::u16string UnquotePath(std::u16string_view path) { return Dequote(Dequote(TrimWhite(path), u'\''), u'"'); }

}  // namespace lumiq
