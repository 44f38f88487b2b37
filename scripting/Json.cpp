#include "scripting/Json.h"

#include <algorithm>

namespace lumiq::json {

Value::Value() = default;
Value::~Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
namespace {

class Reader {
 public:
  Reader(std::u16string_view s, int maxDepth, StringRoom* room) : s_(s), maxDepth_(maxDepth), room_(room) {}

  std::optional<Value> Document() {
    Value v;
    SkipSpace();
    if (!ReadValue(v, 0)) return std::nullopt;
    SkipSpace();
    // Anything left after the value is an error: for "1 2" the cursor stops at index 2 while the
    // size is 3.
    if (pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  bool ReadValue(Value& out, int depth) {
    // The outermost value has depth 0. With maxDepth 1, "[1]" passes but "[[1]]" fails, because
    // the inner number sits at depth 2. This bounds the recursion.
    if (depth > maxDepth_ || pos_ >= s_.size()) return false;
    char16_t c = s_[pos_];
    switch (c) {
      case u'{': return ReadObject(out, depth);
      case u'[': return ReadArray(out, depth);
      case u'"': out.kind = Kind::String; return ReadString(out.text);
      case u't': out.kind = Kind::Bool; out.boolean = true; return Literal(u"true");
      case u'f': out.kind = Kind::Bool; out.boolean = false; return Literal(u"false");
      case u'n': out.kind = Kind::Null; return Literal(u"null");
      // Any other character lands here, and ReadNumber refuses it unless it is a minus sign or a
      // digit.
      default: out.kind = Kind::Number; return ReadNumber(out.text);
    }
  }

  bool Literal(std::u16string_view word) {
    // Near the end substr returns a shorter piece, so a cut-off "tr" simply compares unequal.
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  static constexpr std::size_t kRootMembers = 8;

  bool ReadObject(Value& out, int depth) {
    out.kind = Kind::Object;
    ++pos_;
    SkipSpace();
    if (Peek(u'}')) { ++pos_; return true; }
    // A script result is one object of a handful of members: room for them at once spares the
    // vector its regrowth. Nested objects, which may be many and small, take only what they use.
    if (depth == 0) out.members.reserve(kRootMembers);
    for (;;) {
      SkipSpace();
      if (!Peek(u'"')) return false;
      std::u16string name;
      if (!ReadString(name)) return false;
      SkipSpace();
      if (!Peek(u':')) return false;
      ++pos_;
      SkipSpace();
      Value member;
      if (depth == 0 && room_ && !roomSeen_ && name == room_->member) {
        roomSeen_ = true;
        if (Peek(u'"')) {
          member.kind = Kind::String;
          if (!ReadStringToRoom()) return false;
          room_->taken = true;
        } else if (!ReadValue(member, depth + 1)) {
          return false;
        }
      } else if (!ReadValue(member, depth + 1)) {
        return false;
      }
      out.members.emplace_back(std::move(name), std::move(member));
      SkipSpace();
      if (Peek(u',')) { ++pos_; continue; }
      if (Peek(u'}')) { ++pos_; return true; }
      return false;
    }
  }

  bool ReadArray(Value& out, int depth) {
    out.kind = Kind::Array;
    ++pos_;
    SkipSpace();
    if (Peek(u']')) { ++pos_; return true; }
    for (;;) {
      SkipSpace();
      Value item;
      // In "[1,]" the closing bracket arrives here as a value and is refused.
      if (!ReadValue(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      SkipSpace();
      if (Peek(u',')) { ++pos_; continue; }
      if (Peek(u']')) { ++pos_; return true; }
      return false;
    }
  }

  // The first quote or backslash at or after `at`, or the end of the text. Looks at blocks of
  // units at a time, which the compiler turns into vector compares.
  std::size_t QuoteOrBackslash(std::size_t at) const {
    constexpr std::size_t kBlock = 16;
    const char16_t* p = s_.data();
    while (at + kBlock <= s_.size()) {
      unsigned found = 0;
      for (std::size_t k = 0; k < kBlock; ++k) found |= (p[at + k] == u'"') | (p[at + k] == u'\\');
      if (found) break;
      at += kBlock;
    }
    while (at < s_.size() && p[at] != u'"' && p[at] != u'\\') ++at;
    return at;
  }

  // Where a string's units go: a growing text, or a caller's room of exactly the string's length.
  struct TextOut {
    std::u16string& text;
    bool Append(std::u16string_view units) { return text.append(units), true; }
    bool Push(char16_t unit) { return text.push_back(unit), true; }
  };
  struct RoomOut {
    char16_t* at;
    std::size_t left;
    bool Append(std::u16string_view units) {
      if (units.size() > left) return false;
      std::copy(units.begin(), units.end(), at);
      at += units.size();
      left -= units.size();
      return true;
    }
    bool Push(char16_t unit) { return Append(std::u16string_view(&unit, 1)); }
  };

  // The length of the string whose opening quote was just passed, once its escapes are read: a
  // short escape stands for one unit, \uXXXX too. Nothing when no closing quote follows.
  std::optional<std::size_t> StringLength() const {
    std::size_t end = QuoteOrBackslash(pos_), escaped = 0;
    while (end + 1 < s_.size() && s_[end] == u'\\') {
      escaped += s_[end + 1] == u'u' ? 5 : 1;
      end = QuoteOrBackslash(end + 2);
    }
    if (end >= s_.size()) return std::nullopt;
    // Only a malformed escape (which the reading refuses) can make this more than the text.
    return end - pos_ - std::min(escaped, end - pos_);
  }

  bool ReadString(std::u16string& out) {
    ++pos_;  // opening quote
    // With room for the whole value taken at once, a long string is copied once instead of at
    // every growth.
    const std::optional<std::size_t> length = StringLength();
    if (!length) return false;
    out.reserve(*length);
    TextOut text{out};
    return ReadStringTo(text);
  }

  bool ReadStringToRoom() {
    ++pos_;  // opening quote
    const std::optional<std::size_t> length = StringLength();
    if (!length) return false;
    char16_t* room = room_->allocate(*length);
    if (!room) return false;
    RoomOut out{room, *length};
    return ReadStringTo(out) && out.left == 0;
  }

  template <class Out>
  bool ReadStringTo(Out& out) {
    while (pos_ < s_.size()) {
      // Text without escapes goes over in runs: most of a long string is made of it.
      const std::size_t run = QuoteOrBackslash(pos_);
      if (run == s_.size()) return false;
      if (!out.Append(s_.substr(pos_, run - pos_))) return false;
      pos_ = run;
      char16_t c = s_[pos_++];
      if (c == u'"') return true;
      if (pos_ >= s_.size()) return false;
      char16_t e = s_[pos_++];
      char16_t unit = 0;
      switch (e) {
        case u'"':
          unit = u'"';
          break;
        case u'\\':
          unit = u'\\';
          break;
        case u'/':
          unit = u'/';
          break;
        case u'b':
          unit = u'\b';
          break;
        case u'f':
          unit = u'\f';
          break;
        case u'n':
          unit = u'\n';
          break;
        case u'r':
          unit = u'\r';
          break;
        case u't':
          unit = u'\t';
          break;
        case u'u': {
          if (pos_ + 4 > s_.size()) return false;
          for (int i = 0; i < 4; ++i) {
            char16_t h = s_[pos_++];
            int d = h >= u'0' && h <= u'9' ? h - u'0' : h >= u'a' && h <= u'f' ? h - u'a' + 10 : h >= u'A' && h <= u'F' ? h - u'A' + 10 : -1;
            if (d < 0) return false;
            unit = static_cast<char16_t>(unit * 16 + d);
          }
          break;  // surrogates stay as the page wrote them, paired or not
        }
        default: return false;
      }
      if (!out.Push(unit)) return false;
    }
    return false;
  }

  bool ReadNumber(std::u16string& out) {
    std::size_t start = pos_;
    if (Peek(u'-')) ++pos_;
    // A leading zero ends the integer part: "01" reads as "0", and the leftover 1 makes the caller
    // fail.
    if (Peek(u'0')) {
      ++pos_;
    } else if (!Digits()) {
      return false;
    }
    if (Peek(u'.')) {
      ++pos_;
      if (!Digits()) return false;
    }
    if (Peek(u'e') || Peek(u'E')) {
      ++pos_;
      if (Peek(u'+') || Peek(u'-')) ++pos_;
      if (!Digits()) return false;
    }
    out.assign(s_.substr(start, pos_ - start));
    return true;
  }

  bool Digits() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= u'0' && s_[pos_] <= u'9') ++pos_;
    return pos_ > start;
  }

  // The bounds check makes the end of the text read as "no match".
  bool Peek(char16_t c) const { return pos_ < s_.size() && s_[pos_] == c; }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == u' ' || s_[pos_] == u'\t' || s_[pos_] == u'\n' || s_[pos_] == u'\r')) ++pos_;
  }

  std::u16string_view s_;
  std::size_t pos_ = 0;
  int maxDepth_;
  StringRoom* room_;
  bool roomSeen_ = false;
};

bool IsEscapedByWriter(char16_t c) {
  return c == u'"' || c == u'\\' || c == u'/' || c == u'\b' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

void WriteTo(const Value& v, std::u16string& out) {
  switch (v.kind) {
    case Kind::Null: out += u"null"; break;
    case Kind::Bool: out += v.boolean ? u"true" : u"false"; break;
    case Kind::Number: out += v.text; break;
    case Kind::String: out += WriteString(v.text); break;
    case Kind::Array:
      out += u'[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += u',';
        WriteTo(v.items[i], out);
      }
      out += u']';
      break;
    case Kind::Object:
      out += u'{';
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += u',';
        out += WriteString(v.members[i].first);
        out += u':';
        WriteTo(v.members[i].second, out);
      }
      out += u'}';
      break;
  }
}

}  // namespace

// The pointer refers into members and is valid only until that vector changes or the Value goes
// away.
const Value* Value::Find(std::u16string_view name) const {
  for (const auto& [key, value] : members)
    if (key == name) return &value;
  return nullptr;
}

std::optional<Value> Parse(std::u16string_view text, int maxDepth, StringRoom* room) {
  return Reader(text, maxDepth, room).Document();
}

std::u16string WriteString(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size() + 2);
  out += u'"';
  for (std::size_t at = 0; at < value.size(); ++at) {
    // Characters the writer leaves as they are go over in runs.
    std::size_t run = at;
    while (run < value.size() && !IsEscapedByWriter(value[run])) ++run;
    out.append(value.substr(at, run - at));
    if (run == value.size()) break;
    at = run;
    const char16_t c = value[at];
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'/': out += u"\\/"; break;
      case u'\b': out += u"\\b"; break;
      case u'\t': out += u"\\t"; break;
      case u'\n': out += u"\\n"; break;
      case u'\f': out += u"\\f"; break;
      case u'\r': out += u"\\r"; break;
      default: out += c;
    }
  }
  out += u'"';
  return out;
}

std::u16string Write(const Value& value) {
  std::u16string out;
  WriteTo(value, out);
  return out;
}

}  // namespace lumiq::json
