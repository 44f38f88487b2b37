// A small JSON reader and writer for script results. Strings are kept in UTF-16 so that whatever a
// page returns (lone surrogates, U+0000) reaches the host unchanged, and numbers keep the digits the
// page wrote. The reader is lenient in one way only: raw control characters inside strings are
// accepted, because data texts carry them unescaped.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumiq::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Value {
  // Defined out of line, where Value is complete: clang with libstdc++ refuses to instantiate the
  // members' vector of pairs of a still incomplete Value inside the class.
  Value();
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::u16string text;  // a string's value, or a number's digits as written
  std::vector<Value> items;
  std::vector<std::pair<std::u16string, Value>> members;

  bool Is(Kind k) const { return kind == k; }
  // The first member of that name, or nullptr.
  const Value* Find(std::u16string_view name) const;
  Value* Find(std::u16string_view name) { return const_cast<Value*>(std::as_const(*this).Find(name)); }
};

// One member of the top object whose string value Parse writes into room the caller allocates at
// the string's exact length, instead of into the value's text: a long string is then written once,
// where the caller keeps it. Only the first member of that name counts, as Find finds only it.
struct StringRoom {
  std::u16string_view member;
  // Room for `length` units, or nullptr, which fails the parse.
  std::function<char16_t*(std::size_t length)> allocate;
  bool taken = false;  // that member is a string and went into the room
};

// Parses exactly one JSON value (surrounding white space allowed). Empty on any error, including
// nesting deeper than maxDepth.
std::optional<Value> Parse(std::u16string_view text, int maxDepth = 512, StringRoom* room = nullptr);

// The JSON text of a string value as the result writer gives it: in double quotes, with only the
// double quote, backslash, slash, backspace, tab, line feed, form feed and carriage return escaped.
std::u16string WriteString(std::u16string_view value);

// The JSON text of a value with the same string rules and no white space.
std::u16string Write(const Value& value);

}  // namespace lumiq::json
