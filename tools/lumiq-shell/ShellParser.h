// The script language of lumiq-shell: one command per line, and literal values for properties and
// method arguments. Parsing is separate from running so that it can be tested (and fuzzed) alone:
// the parse functions never throw and never crash, whatever the input; bad input gives false and a
// message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumiq::shell {

struct ShellValue {
  enum class Kind { Empty, Null, Bool, Int, Double, String, Array, Object };
  Kind kind = Kind::Empty;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0;
  std::u16string text;            // String
  std::string name;               // Object: the name a `create` gave it
  std::vector<ShellValue> items;  // Array
};

struct ShellCommand {
  enum class Kind { Nothing, Create, Set, Get, Call, Connect, Pump, Wait, Release, Echo };
  Kind kind = Kind::Nothing;
  std::string object;            // every command that names an object
  std::string member;            // property, method or event name
  std::string text;              // ProgID of create, text of echo
  std::vector<ShellValue> args;  // the value of set, the arguments of call
  std::int64_t milliseconds = 0; // pump, wait
  bool plain = false;            // get or call written as print: texts shown as they are
};

inline constexpr std::int64_t kDefaultWaitMs = 10000;
inline constexpr int kMaxNesting = 32;  // arrays inside arrays

// One value: 12, -7, 3.5, 1e3, "text", true, false, null, empty, [a, b], or an object name.
bool ParseValue(std::string_view text, ShellValue& out, std::string& error) noexcept;
// A comma-separated list of values, possibly empty.
bool ParseArguments(std::string_view text, std::vector<ShellValue>& out, std::string& error) noexcept;
// One script line; blank lines and lines starting with '#' give Kind::Nothing.
bool ParseCommand(std::string_view line, ShellCommand& out, std::string& error) noexcept;

}  // namespace lumiq::shell
