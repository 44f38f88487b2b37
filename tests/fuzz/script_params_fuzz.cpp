// The parameter arrays that travel between host and page: a `params` array from a page decodes (or is
// refused as a whole), and what the decoder gives, written back into a script, reads back as the
// same parameters once the script member is turned into JSON again.
#include <cstdlib>
#include <optional>

#include "scripting/ScriptCodec.h"
#include "tests/fuzz/fuzz_input.h"

using namespace lumiq;
using namespace lumiq::scripting;

namespace {

bool IsNameChar(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The page sees `params:[{paramType:3,paramValue:5}]`; quoting the bare member names outside string
// literals gives the JSON object text `{"params":[...]}` that the page's own serializer would send.
std::u16string MemberToJson(const std::u16string& member) {
  std::u16string out = u"{";
  bool inString = false;
  for (std::size_t i = 0; i < member.size(); ++i) {
    const char16_t c = member[i];
    if (inString) {
      out += c;
      if (c == u'\\' && i + 1 < member.size()) {
        out += member[++i];
      } else if (c == u'"') {
        inString = false;
      }
      continue;
    }
    if (c == u'"') {
      inString = true;
      out += c;
      continue;
    }
    if (IsNameChar(c)) {
      std::size_t end = i;
      while (end < member.size() && IsNameChar(member[end])) ++end;
      const std::u16string word = member.substr(i, end - i);
      out += end < member.size() && member[end] == u':' ? u'"' + word + u'"' : word;
      i = end - 1;
      continue;
    }
    out += c;
  }
  return out + u'}';
}

// Reads a written member back the way a completion brings it.
Variant ReadBack(const std::u16string& member) {
  std::optional<json::Value> object = json::Parse(MemberToJson(member));
  if (!object) std::abort();  // the member is not the JSON the page would send back
  const json::Value* array = object->Find(u"params");
  Variant back;
  if (!array || !JsonArrayToParams(*array, back)) std::abort();  // refused its own output
  return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<json::Value> root = json::Parse(fuzz::Utf16Input(data, size));
  if (!root) return 0;
  const json::Value* array = root->Is(json::Kind::Object) ? root->Find(u"params") : &*root;
  if (!array) return 0;
  Variant params;
  if (!JsonArrayToParams(*array, params)) return 0;
  if (params.Type() != (VT_ARRAY | VT_VARIANT)) std::abort();

  // The first write may normalise (a decimal arrives as currency, unknown types as text); from then
  // on writing and reading again is stable.
  const std::u16string second = ParamsToScriptMember(ReadBack(ParamsToScriptMember(params.Get())).Get());
  const std::u16string third = ParamsToScriptMember(ReadBack(second).Get());
  if (third != second) std::abort();
  return 0;
}
