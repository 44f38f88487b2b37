// The codecs of the script result protocol: escaping host text into generated scripts, decoding the
// result object a generated script returns, and the parameter arrays that travel both ways.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole.h"
#include "scripting/Json.h"

namespace lumiq::scripting {

// Escapes host text placed between double quotes in a generated script.
std::u16string EscapeScriptString(std::u16string_view text);

// What a result object decodes to. An empty type tag means "not a typed result": the completion
// goes to the host as a plain script completion.
struct DecodedResult {
  std::u16string typeTag;
  std::u16string name;
  LONG error = 0;
  LONG customId = 0;
  Variant params;  // one-dimensional VARIANT array, lower bound 0 (empty: bounds 0..-1)
  // `data` as it came: the value of a string, else the JSON text of a number or boolean (empty
  // when missing or not extracted). A string is read straight into this BSTR, so that a long one
  // is written once and can go to the host as it is.
  Bstr data;
  bool dataIsString = false;

  // The JSON text form of `data`: a string still in its quotes, with the writer's escapes.
  std::u16string DataText() const;
  // DecodeResultText of the data text, without writing and reading the text again.
  std::u16string DecodedData() const;
  // The same as a BSTR (never a null one), taking a string over; the data is empty afterwards.
  Bstr TakeDecodedData();
};

// Decodes the JSON text of a script completion. A result whose members have types other than the
// protocol's is treated as untyped.
DecodedResult JsonObjectDecode(std::u16string_view jsonObject);

// The data text of a result turned back into plain text.
std::u16string DecodeResultText(std::u16string_view dataText);

// Removes one pair of matching outer quotes (double or single); no unescaping.
std::u16string StripOuterQuotes(std::u16string_view text);

// Decodes a `params` array into a VARIANT array with bounds 0..count-1. False when the array holds
// a parameter object of the wrong shape (the whole result is then rejected).
bool JsonArrayToParams(const json::Value& array, Variant& out);

// Writes a VARIANT array (any lower bound; anything else counts as empty) as the `params` member
// of a generated script, e.g. params:[{paramType:3,paramValue:5}].
std::u16string ParamsToScriptMember(const VARIANT& params);

// An empty VARIANT array with bounds 0..-1.
Variant EmptyParams();

}  // namespace lumiq::scripting
