// A script's value taken straight from the protocol answer into the JSON text that a script
// completion hands out, in UTF-16. A long value is decoded piece by piece while its answer is still
// arriving, so that the host never holds the whole answer, a parsed tree of it, or a UTF-8 copy of
// the value next to the text it hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lumiq::runtime {

// The offset of the value at "result" / "result" / "value" (where an evaluation answer holds a
// value returned by value), at its first character, found in the first bytes of an answer; npos
// when those bytes do not hold the start of a string, object or array there (another shape, a
// value of another type, or not yet arrived).
std::size_t FindResultValue(std::string_view head);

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

// Turns one JSON value of the transport (escapes for every non-ASCII unit, perhaps unpaired
// surrogates) into the runtime's JSON text of the same value, exactly as the runtime's writer
// gives it after the parser has read it: no white space, members in their order, strings with
// escapes only where JSON requires them and the rest as UTF-16 units (an unpaired surrogate as
// U+FFFD), numbers as the writer prints what the parser read.
class ValueTextDecoder {
 public:
  // `firstRoom` is the text's first allocation, in units: a long answer's decoder takes 16 M at
  // once (address space, not memory, until written) so that its text is never copied to grow; a
  // short value asks for about its own size.
  static constexpr std::size_t kLongValueRoom = std::size_t{1} << 24;
  explicit ValueTextDecoder(std::size_t firstRoom = kLongValueRoom) : firstRoom_(firstRoom) {}
  // A long answer's decoder writing into the text an earlier one gave out (its memory is in use
  // already, where a new room would be fresh pages, each faulted in on its first write).
  explicit ValueTextDecoder(std::u16string room) : firstRoom_(kLongValueRoom), out_(std::move(room)) { out_.clear(); }

  // Decodes from the start of `text` up to the end of the value or to the last complete token;
  // returns the bytes used. The rest is fed again, with what follows it, next time.
  std::size_t Feed(std::string_view text);
  bool Running() const { return state_ == State::Running; }
  // The value has ended.
  bool Finished() const { return state_ == State::Finished; }
  // The value is not valid JSON (a raw control character, a bad escape, a number the parser
  // refuses).
  bool Failed() const { return state_ == State::Failed; }
  // An object may name a member twice, which the parser resolves its own way (the last value in
  // the first one's place): the decoder stops right after that name, and Take gives the text of
  // what came before it, which the caller reads together with the rest of the answer.
  bool GaveUp() const { return state_ == State::GaveUp; }
  // The text; the whole value's once Finished.
  std::u16string Take();

 private:
  enum class State : std::uint8_t { Running, Finished, Failed, GaveUp };
  enum class Expect : std::uint8_t { Value, ValueOrEnd, Key, KeyOrEnd, Colon, CommaOrEnd };

  // The names seen in one open object, by hash; a repeated hash counts as a repeated name.
  class Names {
   public:
    void Clear();
    // False when the name was there already.
    bool Insert(std::uint64_t hash);

   private:
    std::vector<std::uint64_t> few_;
    std::unordered_set<std::uint64_t> many_;
  };

  // Each returns false when the text ends before the token does.
  bool Step(std::string_view s, std::size_t& at);
  bool StringPart(std::string_view s, std::size_t& at);
  bool Scalar(std::string_view s, std::size_t& at);
  // Room for `units` more units of text, taken at once.
  char16_t* Space(std::size_t units) {
    if (out_.size() - used_ < units) Grow(units);
    char16_t* at = out_.data() + used_;
    used_ += units;
    return at;
  }
  void Grow(std::size_t units);
  void Unit(char16_t unit) { *Space(1) = unit; }
  void Put(char16_t unit);
  void Open(char bracket);
  void Close(char bracket);
  void EndString();
  void AfterValue();

  std::size_t firstRoom_;
  std::u16string out_;  // the text is its first used_ units
  std::size_t used_ = 0;
  State state_ = State::Running;
  Expect expect_ = Expect::Value;
  bool inString_ = false;
  bool inName_ = false;
  std::size_t nameAt_ = 0;
  std::vector<bool> open_;    // per open container: an object (else an array)
  std::vector<Names> names_;  // per open object, kept for reuse
  std::size_t objects_ = 0;
};

}  // namespace lumiq::runtime
