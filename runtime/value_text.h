// A script's string value taken straight from the protocol answer into the JSON text that a script
// completion hands out, in UTF-16. A long value is decoded piece by piece while its answer is still
// arriving, so that the host never holds the whole answer, a parsed tree of it, or a UTF-8 copy of
// the value next to the text it hands out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumiq::runtime {

// The offset just past the opening quote of the string at "result" / "result" / "value" (where an
// evaluation answer holds a value returned by value), found in the first bytes of an answer; npos
// when those bytes do not hold it (another shape, another type of value, or not yet arrived).
std::size_t FindResultValueString(std::string_view head);

// The JSON text of the value at "result" / "result" / "value" of a whole evaluation answer, in
// UTF-16, exactly as the runtime's JSON writer writes that value once the answer is parsed ("null"
// when the answer holds no value). Nothing when the answer has any other shape (an error, an
// exception, a value the page could not hand over) or holds something the writer might spell
// otherwise (a number with a fraction or an exponent, raw non-ASCII bytes, a deep nesting): such an
// answer takes the parser's way.
std::optional<std::u16string> ResultValueText(std::string_view answer);

// Appends `text` as a JSON string literal in UTF-8, escaped as the runtime's JSON writer escapes
// (an unpaired surrogate becomes U+FFFD, as the conversion to UTF-8 makes it).
void AppendJsonString(std::string& out, std::u16string_view text);

// Turns the content of a JSON string literal of the transport (escapes for every non-ASCII unit,
// perhaps unpaired surrogates) into the runtime's JSON text of the same string: quoted, escapes
// only where JSON requires them, the rest as UTF-16 units, an unpaired surrogate as U+FFFD.
class ValueTextDecoder {
 public:
  ValueTextDecoder() : out_(1, u'"') {}

  // Decodes from the start of `text` up to the closing quote or to the last complete escape or
  // character; returns the bytes used. The rest is fed again, with what follows it, next time.
  std::size_t Feed(std::string_view text);
  // The closing quote has been met.
  bool Finished() const { return finished_; }
  // The literal is not valid JSON (a raw control character, a bad escape).
  bool Failed() const { return failed_; }
  // The text, quoted; valid once Finished.
  std::u16string Take();

 private:
  void Put(char16_t unit);

  std::u16string out_;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace lumiq::runtime
