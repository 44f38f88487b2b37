// The decoders a script completion goes through: the result object, its data text and the quote
// stripping the document handlers apply. Whatever the page returns, they return, and a plain string
// comes through unchanged.
#include <cstdlib>

#include "scripting/Json.h"
#include "scripting/ScriptCodec.h"
#include "tests/fuzz/fuzz_input.h"

using namespace lumiq::scripting;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = lumiq::fuzz::Utf16Input(data, size);

  DecodedResult result = JsonObjectDecode(text);
  // An untyped result carries nothing but its empty parameter array.
  if (result.typeTag.empty() && (!result.data.Empty() || !result.name.empty())) std::abort();
  if (result.params.Type() != (VT_ARRAY | VT_VARIANT)) std::abort();
  if (result.DecodedData() != DecodeResultText(result.DataText())) std::abort();
  ParamsToScriptMember(result.params.Get());

  StripOuterQuotes(DecodeResultText(text));
  StripOuterQuotes(text);

  // A string the page returns reaches the host as itself once written as a data text and decoded,
  // backslashes, quotes and white space at either end included. Only the marker the decoding uses
  // for backslash pairs (every text with a '^' might form it) and the text null are read otherwise.
  if (text.find(u'^') == std::u16string::npos && text != u"null" &&
      DecodeResultText(lumiq::json::WriteString(text)) != text)
    std::abort();

  // Escaped host text placed between double quotes stays one string literal: no bare quote or line
  // break, and it never ends inside an escape.
  const std::u16string escaped = EscapeScriptString(text);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char16_t c = escaped[i];
    if (c == u'\\') {
      if (++i == escaped.size()) std::abort();
    } else if (c == u'"' || c == u'\'' || c == u'\n' || c == u'\r' || c == 0) {
      std::abort();
    }
  }
  return 0;
}
