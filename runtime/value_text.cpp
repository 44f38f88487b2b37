#include "runtime/value_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/strings.h"

namespace lumiq::runtime {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// An offset past the end, npos included, comes back unchanged, so a caller can pass on a failed
// skip and test once.
std::size_t SkipBlanks(std::string_view s, std::size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  return at;
}

// The offset after the string literal that starts at `at` (its opening quote), npos when it does
// not end within `s`.
std::size_t SkipString(std::string_view s, std::size_t at) {
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    // The character after a backslash is passed over unseen, so the \" in "a\"b" does not end the
    // string.
    if (s[i] == '\\')
      ++i;
    else if (s[i] == '"')
      return i + 1;
  }
  return kNone;
}

// The offset after the value that starts at `at`, npos when it does not end within `s`.
std::size_t SkipValue(std::string_view s, std::size_t at) {
  at = SkipBlanks(s, at);
  if (at >= s.size()) return kNone;
  if (s[at] == '"') return SkipString(s, at);
  // A number, true, false or null has no end mark of its own. It ends at a comma or closing
  // bracket; without one it may be cut off, as 12 of 123, and counts as incomplete.
  if (s[at] != '{' && s[at] != '[') {
    while (at < s.size() && s[at] != ',' && s[at] != '}' && s[at] != ']') ++at;
    return at < s.size() ? at : kNone;
  }
  // Braces and brackets share one counter. Strings are jumped over whole, so a bracket inside one
  // is not counted.
  int depth = 0;
  for (std::size_t i = at; i < s.size(); ++i) {
    if (s[i] == '"') {
      i = SkipString(s, i);
      if (i == kNone) return kNone;
      // SkipString gives the offset after the quote; the loop's own ++i would otherwise miss the
      // character there.
      --i;
    } else if (s[i] == '{' || s[i] == '[') {
      ++depth;
    } else if ((s[i] == '}' || s[i] == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return kNone;
}

// Walks the members of the object at `at` down the path of keys; see FindResultValue.
std::size_t FindStringAt(std::string_view s, std::size_t at, const std::string_view* key, const std::string_view* end) {
  at = SkipBlanks(s, at);
  if (at >= s.size() || s[at] != '{') return kNone;
  ++at;
  for (;;) {
    at = SkipBlanks(s, at);
    if (at >= s.size() || s[at] != '"') return kNone;
    const std::size_t keyEnd = SkipString(s, at);
    if (keyEnd == kNone) return kNone;
    const std::string_view name = s.substr(at + 1, keyEnd - at - 2);
    at = SkipBlanks(s, keyEnd);
    if (at >= s.size() || s[at] != ':') return kNone;
    at = SkipBlanks(s, at + 1);
    if (at >= s.size()) return kNone;
    if (name == *key) {
      if (key + 1 == end) return s[at] == '"' || s[at] == '{' || s[at] == '[' ? at : kNone;
      return FindStringAt(s, at, key + 1, end);
    }
    at = SkipBlanks(s, SkipValue(s, at));
    if (at >= s.size() || s[at] != ',') return kNone;
    ++at;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The unit of "\uXXXX" at `at`; -1 when it is not such an escape, -2 when `s` ends inside one.
int EscapedUnit(std::string_view s, std::size_t at) {
  // With at most one character left, a backslash or nothing at all may still become an escape, so
  // the answer is -2; any other character already rules it out.
  if (at + 1 >= s.size()) return at < s.size() && s[at] != '\\' ? -1 : -2;
  if (s[at] != '\\' || s[at + 1] != 'u') return -1;
  if (at + 6 > s.size()) return -2;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexValue(s[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Outside a run of plain ASCII: a quote, a backslash, a control character or a byte above ASCII.
bool EndsPlainRun(unsigned char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c - 0x20) >= 0x60; }

// The end of the run of plain ASCII that starts at `at`. Looks at blocks of bytes at a time, which
// the compiler turns into vector compares.
std::size_t PlainAsciiEnd(std::string_view s, std::size_t at) {
  constexpr std::size_t kBlock = 32;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (at + kBlock <= s.size()) {
    unsigned ends = 0;
    for (std::size_t k = 0; k < kBlock; ++k) ends |= EndsPlainRun(p[at + k]);
    if (ends) break;
    at += kBlock;
  }
  while (at < s.size() && !EndsPlainRun(p[at])) ++at;
  return at;
}

// Copies ASCII bytes as UTF-16 units, in blocks the compiler turns into vector moves.
void Widen(const unsigned char* __restrict from, std::size_t count, char16_t* __restrict to) {
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock)
    for (std::size_t k = 0; k < kBlock; ++k) to[i + k] = from[i + k];
  for (; i < count; ++i) to[i] = from[i];
}

// The runtime's JSON writer's escape of a unit that JSON requires escaped (a quote, a backslash,
// a control character) into `out`: its length (2 or 6), or 0 for a unit written as it is.
std::size_t WriterEscape(char16_t unit, char (&out)[6]) {
  static constexpr char kShort[] = {0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r'};
  static constexpr char kHex[] = "0123456789abcdef";
  out[0] = '\\';
  if (unit == u'"' || unit == u'\\') {
    out[1] = static_cast<char>(unit);
    return 2;
  }
  if (unit >= 0x20) return 0;
  if (unit < sizeof kShort && kShort[unit]) {
    out[1] = kShort[unit];
    return 2;
  }
  out[1] = 'u';
  out[2] = '0';
  out[3] = '0';
  out[4] = kHex[unit >> 4];
  out[5] = kHex[unit & 0xF];
  return 6;
}

bool IsHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t FindResultValue(std::string_view head) {
  static constexpr std::array<std::string_view, 3> kPath = {"result", "result", "value"};
  return FindStringAt(head, 0, kPath.data(), kPath.data() + kPath.size());
}

void ValueTextDecoder::Names::Clear() {
  few_.clear();
  many_.clear();
}

bool ValueTextDecoder::Names::Insert(std::uint64_t hash) {
  // Most objects have a few members: a short list is searched faster than a set is kept.
  constexpr std::size_t kFew = 16;
  if (many_.empty()) {
    if (std::find(few_.begin(), few_.end(), hash) != few_.end()) return false;
    if (few_.size() < kFew) {
      few_.push_back(hash);
      return true;
    }
    many_.insert(few_.begin(), few_.end());
  }
  return many_.insert(hash).second;
}

void ValueTextDecoder::Grow(std::size_t units) {
  // The text starts with its first room and then grows in steps much larger than a token (for a
  // long value), so that a run or an escape rarely has to grow it; only what is written is touched.
  constexpr std::size_t kStep = std::size_t{1} << 16;
  if (out_.capacity() < firstRoom_) out_.reserve(firstRoom_);
  out_.resize(used_ + std::max(units, std::min(kStep, std::max<std::size_t>(firstRoom_, 64))));
}

std::u16string ValueTextDecoder::Take() {
  out_.resize(used_);
  used_ = 0;
  return std::move(out_);
}

void ValueTextDecoder::Put(char16_t unit) {
  // The writer's escapes, so that a long value reads exactly as a short one.
  char escape[6];
  const std::size_t length = WriterEscape(unit, escape);
  if (length == 0) return Unit(unit);
  char16_t* to = Space(length);
  for (std::size_t i = 0; i < length; ++i) to[i] = static_cast<char16_t>(escape[i]);
}

void ValueTextDecoder::AfterValue() {
  if (open_.empty())
    state_ = State::Finished;
  else
    expect_ = Expect::CommaOrEnd;
}

void ValueTextDecoder::Open(char bracket) {
  Unit(static_cast<char16_t>(bracket));
  const bool object = bracket == '{';
  open_.push_back(object);
  if (object) {
    if (names_.size() <= objects_) names_.emplace_back();
    names_[objects_++].Clear();
  }
  expect_ = object ? Expect::KeyOrEnd : Expect::ValueOrEnd;
}

void ValueTextDecoder::Close(char bracket) {
  Unit(static_cast<char16_t>(bracket));
  if (open_.back()) --objects_;
  open_.pop_back();
  AfterValue();
}

void ValueTextDecoder::EndString() {
  Unit(u'"');
  inString_ = false;
  if (!inName_) return AfterValue();
  std::uint64_t hash = 14695981039346656037u;
  for (std::size_t i = nameAt_; i < used_; ++i) hash = (hash ^ out_[i]) * 1099511628211u;
  if (!names_[objects_ - 1].Insert(hash)) state_ = State::GaveUp;
  expect_ = Expect::Colon;
}

bool ValueTextDecoder::StringPart(std::string_view s, std::size_t& at) {
  while (at < s.size()) {
    // Plain ASCII goes over in runs: most of a long text is made of it.
    const std::size_t run = PlainAsciiEnd(s, at);
    if (run > at) {
      Widen(reinterpret_cast<const unsigned char*>(s.data()) + at, run - at, Space(run - at));
      at = run;
      if (at == s.size()) break;
    }
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c == '"') {
      ++at;
      EndString();
      return true;
    }
    if (c == '\\') {
      if (at + 1 >= s.size()) return false;
      // The short escapes are the writer's own, written the same two characters, but for the
      // solidus, which the writer leaves bare.
      const char escaped = s[at + 1];
      if (escaped == '"' || escaped == '\\' || escaped == 'b' || escaped == 'f' || escaped == 'n' || escaped == 'r' ||
          escaped == 't') {
        char16_t* to = Space(2);
        to[0] = u'\\';
        to[1] = static_cast<char16_t>(escaped);
        at += 2;
        continue;
      }
      if (escaped == '/') {
        Unit(u'/');
        at += 2;
        continue;
      }
      const int unit = EscapedUnit(s, at);
      if (unit == -2) return false;
      if (unit < 0) {
        state_ = State::Failed;
        return true;
      }
      if (IsHigh(unit)) {
        const int next = EscapedUnit(s, at + 6);
        if (next == -2) return false;  // the pair may end in the next piece
        if (IsLow(next)) {
          Unit(static_cast<char16_t>(unit));
          Unit(static_cast<char16_t>(next));
          at += 12;
          continue;
        }
        Put(0xFFFD);
      } else {
        Put(IsLow(unit) ? char16_t{0xFFFD} : static_cast<char16_t>(unit));
      }
      at += 6;
      continue;
    }
    if (c < 0x20) {
      state_ = State::Failed;
      return true;
    }
    // Raw UTF-8 (the transport escapes it, but a literal may still hold it).
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (at + length > s.size()) return false;
    std::uint32_t point = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
    bool valid = length > 1;
    for (std::size_t i = 1; i < length && valid; ++i) {
      const unsigned char b = static_cast<unsigned char>(s[at + i]);
      valid = (b & 0xC0) == 0x80;
      point = point << 6 | (b & 0x3Fu);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && point >= kLeast[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    if (!valid) {
      Put(0xFFFD);
      ++at;
    } else if (point >= 0x10000) {
      Unit(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
      Unit(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
      at += length;
    } else {
      Unit(static_cast<char16_t>(point));
      at += length;
    }
  }
  return false;
}

bool ValueTextDecoder::Scalar(std::string_view s, std::size_t& at) {
  const char c = s[at];
  for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
    if (c != word[0]) continue;
    const std::string_view have = s.substr(at, word.size());
    if (have != word.substr(0, have.size())) {
      state_ = State::Failed;
      return true;
    }
    if (have.size() < word.size()) return false;
    for (char w : word) Unit(static_cast<char16_t>(w));
    at += word.size();
    AfterValue();
    return true;
  }
  std::size_t end = at;
  while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '-' || s[end] == '+' || s[end] == '.' ||
                            s[end] == 'e' || s[end] == 'E'))
    ++end;
  if (end == s.size()) return false;  // the number may go on in the next piece
  const std::string_view token = s.substr(at, end - at);
  // An integer of up to 18 digits keeps its digits (JSON allows no leading zero, and "-0" reads as
  // the integer 0); the parser and writer decide everything else, so that it reads as they give it.
  const std::size_t sign = token.starts_with('-') ? 1 : 0;
  const std::size_t digits = token.size() - sign;
  const bool plain = digits >= 1 && digits <= 18 &&
                     std::all_of(token.begin() + static_cast<std::ptrdiff_t>(sign), token.end(),
                                 [](char d) { return d >= '0' && d <= '9'; }) &&
                     (token[sign] != '0' || token.size() == 1);
  if (plain) {
    for (char d : token) Unit(static_cast<char16_t>(d));
  } else {
    const auto number = nlohmann::ordered_json::parse(token, nullptr, false);
    if (number.is_discarded() || !number.is_number()) {
      state_ = State::Failed;
      return true;
    }
    for (char d : number.dump()) Unit(static_cast<char16_t>(d));
  }
  at = end;
  AfterValue();
  return true;
}

bool ValueTextDecoder::Step(std::string_view s, std::size_t& at) {
  if (inString_) return StringPart(s, at);
  const char c = s[at];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
    ++at;
    return true;
  }
  // An empty array or object ends where its first element or name could have begun.
  if ((expect_ == Expect::ValueOrEnd && c == ']') || (expect_ == Expect::KeyOrEnd && c == '}')) {
    ++at;
    Close(c);
    return true;
  }
  switch (expect_) {
    case Expect::ValueOrEnd:
    case Expect::Value:
      if (c == '{' || c == '[') {
        ++at;
        Open(c);
        return true;
      }
      if (c == '"') {
        ++at;
        Unit(u'"');
        inString_ = true;
        inName_ = false;
        return true;
      }
      return Scalar(s, at);
    case Expect::KeyOrEnd:
    case Expect::Key:
      if (c != '"') break;
      ++at;
      nameAt_ = used_;
      Unit(u'"');
      inString_ = true;
      inName_ = true;
      return true;
    case Expect::Colon:
      if (c != ':') break;
      ++at;
      Unit(u':');
      expect_ = Expect::Value;
      return true;
    case Expect::CommaOrEnd:
      if (c == ',') {
        ++at;
        Unit(u',');
        expect_ = open_.back() ? Expect::Key : Expect::Value;
        return true;
      }
      if (c == (open_.back() ? '}' : ']')) {
        ++at;
        Close(c);
        return true;
      }
      break;
  }
  state_ = State::Failed;
  return true;
}

std::size_t ValueTextDecoder::Feed(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && state_ == State::Running)
    if (!Step(text, at)) break;
  return at;
}

namespace {

// Copies one JSON value of an answer into its writer's text; false for what ResultValueText
// leaves to the parser. Chromium writes no blanks between tokens, so none are accepted.
class ValueCopier {
 public:
  explicit ValueCopier(std::string_view s) : s_(s) {}

  bool Value(std::size_t& at, std::u16string& out, int depth) {
    if (at >= s_.size() || depth > kDepth) return false;
    switch (s_[at]) {
      case '"':
        return String(at, out);
      case '{':
      case '[':
        return Decoded(at, out);
      case 't':
        return Word(at, out, "true");
      case 'f':
        return Word(at, out, "false");
      case 'n':
        return Word(at, out, "null");
      default:
        return Integer(at, out);
    }
  }

  bool String(std::size_t& at, std::u16string& out) {
    if (at >= s_.size() || s_[at] != '"') return false;
    // The parser refuses raw bytes that are not UTF-8 where the decoder would replace them.
    const std::size_t close = SkipString(s_, at);
    if (close == kNone) return false;
    bool escaped = false;
    for (std::size_t i = at + 1; i + 1 < close; ++i) {
      const auto c = static_cast<unsigned char>(s_[i]);
      if (c >= 0x80 || c < 0x20) return false;
      escaped = escaped || c == '\\';
    }
    if (!escaped) {
      // Without an escape nothing in it needs one either: the literal is its own text.
      out.append(s_.begin() + static_cast<std::ptrdiff_t>(at), s_.begin() + static_cast<std::ptrdiff_t>(close));
      at = close;
      return true;
    }
    return Decoded(at, out);
  }

 private:
  static constexpr int kDepth = 64;

  // A container, or a string with escapes, goes through the decoder that long values take, so
  // both ways write a value alike (repeated member names, numbers and escapes included); what it
  // leaves to the parser (a repeated name, an invalid value) is left to the parser here too.
  bool Decoded(std::size_t& at, std::u16string& out) {
    ValueTextDecoder decoder(s_.size() - at);
    const std::size_t used = decoder.Feed(s_.substr(at));
    if (!decoder.Finished()) return false;
    out += decoder.Take();
    at += used;
    return true;
  }

  bool Word(std::size_t& at, std::u16string& out, std::string_view word) {
    if (s_.substr(at, word.size()) != word) return false;
    for (char c : word) out.push_back(static_cast<char16_t>(c));
    at += word.size();
    return true;
  }

  // Only what the writer writes back digit for digit: an integer of at most 15 digits, not -0.
  bool Integer(std::size_t& at, std::u16string& out) {
    std::size_t i = at;
    if (i < s_.size() && s_[i] == '-') ++i;
    const std::size_t first = i;
    while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') ++i;
    const std::size_t digits = i - first;
    if (digits == 0 || digits > 15 || (s_[first] == '0' && (digits > 1 || first != at))) return false;
    if (i < s_.size() && (s_[i] == '.' || s_[i] == 'e' || s_[i] == 'E')) return false;
    for (std::size_t k = at; k < i; ++k) out.push_back(static_cast<char16_t>(s_[k]));
    at = i;
    return true;
  }

  std::string_view s_;
};

// The key of the member at `at` (its opening quote), unescaped only as far as plain keys need:
// nothing when it holds an escape. `at` moves past the colon.
std::optional<std::string_view> Key(std::string_view s, std::size_t& at) {
  if (at >= s.size() || s[at] != '"') return std::nullopt;
  const std::size_t close = s.find('"', at + 1);
  if (close == kNone || close + 1 >= s.size() || s[close + 1] != ':') return std::nullopt;
  const std::string_view key = s.substr(at + 1, close - at - 1);
  if (key.find('\\') != kNone) return std::nullopt;
  at = close + 2;
  return key;
}

// Walks the members of the object at `at`, calling member(key, at) with `at` on each value; the
// handler moves `at` past the value or refuses the member. Moves `at` past the object.
template <class Member>
bool Object(std::string_view s, std::size_t& at, Member&& member) {
  if (at >= s.size() || s[at] != '{') return false;
  ++at;
  if (at < s.size() && s[at] == '}') return ++at, true;
  for (;;) {
    const auto key = Key(s, at);
    if (!key || !member(*key, at) || at >= s.size()) return false;
    const char next = s[at++];
    if (next == '}') return true;
    if (next != ',') return false;
  }
}

}  // namespace

std::optional<std::u16string> ResultValueText(std::string_view answer) {
  ValueCopier copier(answer);
  std::u16string value = u"null";
  bool message = false, result = false, remote = false, hasValue = false;
  // {"id":…,"result":{"result":{"type":…,"value":…}},"sessionId":…}, members in any order, each
  // once; any other member (an error, exception details, an unserializable value) leaves it to the
  // parser.
  auto remoteMember = [&](std::string_view key, std::size_t& at) {
    std::u16string ignored;
    if (key == "type" || key == "subtype") return copier.String(at, ignored);
    if (key != "value" || hasValue) return false;
    hasValue = true;
    value.clear();
    return copier.Value(at, value, 0);
  };
  auto resultMember = [&](std::string_view key, std::size_t& at) {
    if (key != "result" || remote) return false;
    remote = true;
    return Object(answer, at, remoteMember);
  };
  auto messageMember = [&](std::string_view key, std::size_t& at) {
    std::u16string ignored;
    if (key == "id") return copier.Value(at, ignored, 0);
    if (key == "sessionId") return copier.String(at, ignored);
    if (key != "result" || result) return false;
    result = true;
    return Object(answer, at, resultMember);
  };
  std::size_t at = 0;
  message = Object(answer, at, messageMember);
  if (!message || at != answer.size() || !remote) return std::nullopt;
  return value;
}

namespace {

// The ASCII characters a JSON string literal can hold as they are.
constexpr std::array<bool, 0x80> kPlainAscii = [] {
  std::array<bool, 0x80> plain{};
  for (std::size_t c = 0x20; c < plain.size(); ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

void AppendJsonString(std::string& out, std::u16string_view text) {
  // Written through a pointer into room taken ahead, so that the runs of plain characters scripts
  // are mostly made of cost no check per character: every unit takes at least one byte, and before
  // an escaped unit the room is made enough for its longest form (six bytes), one byte for each
  // unit after it and the closing quote.
  std::size_t at = out.size();
  out.resize(at + text.size() + 2);
  char* p = out.data() + at;
  const auto room = [&](std::size_t need) {
    at = static_cast<std::size_t>(p - out.data());
    if (out.size() - at >= need) return;
    out.resize(std::max(out.size() * 2, at + need));
    p = out.data() + at;
  };
  const auto put = [&](std::string_view bytes) {
    for (char b : bytes) *p++ = b;
  };
  *p++ = '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (i < text.size() && text[i] < 0x80 && kPlainAscii[text[i]]) *p++ = static_cast<char>(text[i++]);
    if (i == text.size()) break;
    const char16_t c = text[i];
    if (c >= 0x80) {
      // A run of units beyond ASCII goes through the one UTF-8 conversion (an unpaired surrogate
      // becomes U+FFFD there); a pair never straddles the run, both halves being beyond ASCII.
      std::size_t end = i;
      while (end < text.size() && text[end] >= 0x80) ++end;
      const std::string bytes = Utf16ToUtf8(text.substr(i, end - i));
      room(bytes.size() + (text.size() - end) + 1);
      put(bytes);
      i = end - 1;
      continue;
    }
    // Only quotes, backslashes and control characters are left: the plain ones went with their run.
    room(text.size() - i + 7);
    char escape[6];
    put(std::string_view(escape, WriterEscape(c, escape)));
  }
  *p++ = '"';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace lumiq::runtime
