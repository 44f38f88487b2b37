/*
 * Checks ParseValue, ParseArguments and ParseCommand against tables that pair an input with its
 * expected outcome. Show turns a parsed value back into tagged text, so the kind, the content and
 * the nesting of a value are compared as one string. Good input must give that text and the right
 * command fields, while bad input must give false together with a message. The last test feeds
 * deep nesting and random bytes, and for the random part it is enough that each call returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "tools/lumiq-shell/ShellParser.h"

namespace lumiq::shell {
namespace {

using Kind = ShellValue::Kind;

// A compact rendering of a parsed value, so that a table can state the expected result in one text.
std::string Show(const ShellValue& v) {
  // The prefix keeps kinds apart that would otherwise print alike: the integer 5 is "i5", the real
  // 5 is "d5" and the string "5" is "s'5'".
  switch (v.kind) {
    case Kind::Empty: return "empty";
    case Kind::Null: return "null";
    case Kind::Bool: return v.boolean ? "true" : "false";
    case Kind::Int: return "i" + std::to_string(v.integer);
    case Kind::Double: {
      // A stream drops trailing zeros, so 1e3 shows as "d1000" and 3.5 as "d3.5"; std::to_string
      // would give six decimals and break the tables.
      std::ostringstream o;
      o << "d" << v.number;
      return o.str();
    }
    case Kind::String: {
      std::string s = "s'";
      for (char16_t c : v.text) {
        // Units outside printable ASCII appear as four hex digits, so a newline reads "<000A>" and
        // a surrogate pair reads as two separate units.
        if (c >= 0x20 && c < 0x7F) {
          s += static_cast<char>(c);
        } else {
          // A 16-bit unit needs at most six characters, "<FFFF>", plus the terminator, which fits
          // in eight bytes.
          char buf[8];
          std::snprintf(buf, sizeof buf, "<%04X>", static_cast<unsigned>(c));
          s += buf;
        }
      }
      return s + "'";
    }
    case Kind::Object: return "obj:" + v.name;
    case Kind::Array: {
      std::string s = "[";
      // Recursion gives nested arrays their own brackets, and the comma goes before each item but
      // the first.
      for (std::size_t i = 0; i < v.items.size(); ++i) s += (i ? "," : "") + Show(v.items[i]);
      return s + "]";
    }
  }
  // Reached only when kind holds a value outside the cases above.
  return "?";
}

TEST(ShellParser, ValuesParse) {
  struct Case {
    const char* input;
    const char* shown;
  };
  // The rows pin the edges between kinds. Both 2147483648 and the lowest 64-bit integer stay
  // integers, while a point or an exponent makes a real even when the value is whole, as in 1e3.
  // Keywords ignore case, and any other bare identifier becomes an object name.
  const Case cases[] = {
      {"0", "i0"},
      {"42", "i42"},
      {"-7", "i-7"},
      {"+5", "i5"},
      {"2147483647", "i2147483647"},
      {"2147483648", "i2147483648"},
      {"-9223372036854775808", "i-9223372036854775808"},
      {"3.5", "d3.5"},
      {"-0.25", "d-0.25"},
      {"1e3", "d1000"},
      {".5", "d0.5"},
      {"true", "true"},
      {"FALSE", "false"},
      {"null", "null"},
      {"Empty", "empty"},
      {"doc", "obj:doc"},
      {"_x1", "obj:_x1"},
      {R"("")", "s''"},
      {R"("plain text")", "s'plain text'"},
      {R"("q\"b\\n\nt\t")", "s'q\"b\\n<000A>t<0009>'"},
      {R"("\u00e9\u20AC")", "s'<00E9><20AC>'"},
      {"\"\xC3\xA4\"", "s'<00E4>'"},
      {R"("\ud83d\ude00")", "s'<D83D><DE00>'"},
      {"[]", "[]"},
      {"[1, \"a\", [true, null], g]", "[i1,s'a',[true,null],obj:g]"},
      {"  [ 1 ,2 ]  ", "[i1,i2]"},
  };
  for (const Case& c : cases) {
    ShellValue v;
    std::string error;
    // ASSERT rather than EXPECT, because after a failed parse there is no meaningful value to
    // show.
    ASSERT_TRUE(ParseValue(c.input, v, error)) << c.input << ": " << error;
    EXPECT_EQ(Show(v), c.shown) << c.input;
  }
}

TEST(ShellParser, BadValuesAreRefusedWithAMessage) {
  // Besides broken strings and arrays, the rows cover text left over after a complete value ("1
  // 2", "12abc") and an integer beyond 64 bits, which is refused and not turned into a real.
  const char* cases[] = {
      "",        "   ",         "\"open",        "\"bad \\x escape\"", "\"\\u12\"",  "\"\\u12G4\"",
      "[1, 2",   "[1 2]",       "[,]",           "1 2",                "12abc",      "1.2.3",
      "-",       "1e",          "99999999999999999999", "@",          "]",          "\"a\" x",
      "\"\\",    "[1,]",
  };
  for (const char* input : cases) {
    ShellValue v;
    // Fresh for each row, so a message found below must come from this call.
    std::string error;
    EXPECT_FALSE(ParseValue(input, v, error)) << input;
    EXPECT_FALSE(error.empty()) << input;
  }
}

TEST(ShellParser, ArgumentLists) {
  struct Case {
    const char* input;
    bool ok;
    const char* shown;  // the values joined by '|'
  };
  // An empty or blank list is valid and yields no values, but a comma must have a value on both
  // sides.
  const Case cases[] = {
      {"", true, ""},
      {"  ", true, ""},
      {"1", true, "i1"},
      {"1, \"a,b\", [2, 3]", true, "i1|s'a,b'|[i2,i3]"},
      {"x,y", true, "obj:x|obj:y"},
      {"1,", false, ""},
      {",1", false, ""},
      {"1,,2", false, ""},
      {"1 2", false, ""},
  };
  for (const Case& c : cases) {
    std::vector<ShellValue> values;
    std::string error;
    const bool ok = ParseArguments(c.input, values, error);
    EXPECT_EQ(ok, c.ok) << c.input << ": " << error;
    // A refused list has no values to compare, and a wrong verdict has already been reported
    // above.
    if (!ok || !c.ok) continue;
    std::string shown;
    // The bar separates arguments because arrays and strings may contain commas: 1, "a,b", [2, 3]
    // becomes "i1|s'a,b'|[i2,i3]", which shows three arguments.
    for (std::size_t i = 0; i < values.size(); ++i) shown += (i ? "|" : "") + Show(values[i]);
    EXPECT_EQ(shown, c.shown) << c.input;
  }
}

TEST(ShellParser, CommandsParse) {
  using CK = ShellCommand::Kind;
  struct Case {
    const char* line;
    CK kind;
    const char* object;
    const char* member;
    const char* text;
    const char* args;
    std::int64_t ms;
  };
  // Each row states every field, so one that a command does not use must stay empty or zero. A
  // call without parentheses equals a call with an empty list, and a parenthesis inside a string
  // does not end the list. A wait without a number takes kDefaultWaitMs, and echo keeps its inner
  // spaces but loses the trailing one.
  const Case cases[] = {
      {"", CK::Nothing, "", "", "", "", 0},
      {"   # a comment", CK::Nothing, "", "", "", "", 0},
      {"create g LumiqAx2.LumiqGlobal", CK::Create, "g", "", "LumiqAx2.LumiqGlobal", "", 0},
      {"create g {2126077F-5F92-4B39-9844-132587998C46}", CK::Create, "g", "",
       "{2126077F-5F92-4B39-9844-132587998C46}", "", 0},
      {"set g.UserDataFolder = \"/tmp/x\"", CK::Set, "g", "UserDataFolder", "", "s'/tmp/x'", 0},
      {"set g.Flag=true", CK::Set, "g", "Flag", "", "true", 0},
      {"get g.Language", CK::Get, "g", "Language", "", "", 0},
      {"call c.Navigate(\"https://example.org/\")", CK::Call, "c", "Navigate", "", "s'https://example.org/'", 0},
      {"call c.GoBack()", CK::Call, "c", "GoBack", "", "", 0},
      {"call c.GoBack", CK::Call, "c", "GoBack", "", "", 0},
      {"call d.F(1, [2], \"(x)\")", CK::Call, "d", "F", "", "i1|[i2]|s'(x)'", 0},
      {"connect c", CK::Connect, "c", "", "", "", 0},
      {"release c", CK::Release, "c", "", "", "", 0},
      {"pump 250", CK::Pump, "", "", "", "", 250},
      {"wait c.OnNavigationCompleted", CK::Wait, "c", "OnNavigationCompleted", "", "", kDefaultWaitMs},
      {"wait c.OnNavigationCompleted 5000", CK::Wait, "c", "OnNavigationCompleted", "", "", 5000},
      {"echo hello   world ", CK::Echo, "", "", "hello   world", "", 0},
      {"echo", CK::Echo, "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    ShellCommand cmd;
    std::string error;
    ASSERT_TRUE(ParseCommand(c.line, cmd, error)) << c.line << ": " << error;
    EXPECT_EQ(cmd.kind, c.kind) << c.line;
    EXPECT_EQ(cmd.object, c.object) << c.line;
    EXPECT_EQ(cmd.member, c.member) << c.line;
    EXPECT_EQ(cmd.text, c.text) << c.line;
    std::string shown;
    for (std::size_t i = 0; i < cmd.args.size(); ++i) shown += (i ? "|" : "") + Show(cmd.args[i]);
    EXPECT_EQ(shown, c.args) << c.line;
    EXPECT_EQ(cmd.milliseconds, c.ms) << c.line;
  }
}

TEST(ShellParser, BadCommandsAreRefused) {
  // Covers missing parts, extra words, names that start with a digit, and times that are negative,
  // fractional, not numeric or too large.
  const char* cases[] = {
      "frobnicate x",        "create g",          "create g A B",      "create 1g X.Y",  "set g.P",
      "set g.P =",           "set g.P = 1 2",     "set g = 1",         "set .P = 1",     "get g",
      "get g.P extra",       "get g.",            "call c.M(1",        "call c.M 1",     "call c.M(1,)",
      "connect",             "connect a b",       "release 3",         "pump",           "pump -1",
      "pump 1.5",            "wait c",            "wait c.E soon",     "wait c.E -5",    "pump 99999999999999999999",
  };
  for (const char* line : cases) {
    ShellCommand cmd;
    std::string error;
    EXPECT_FALSE(ParseCommand(line, cmd, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(ShellParser, SurvivesHostileInput) {
  // Deep nesting stops at a fixed depth instead of exhausting the stack.
  std::string deep(100000, '[');
  ShellValue v;
  std::string error;
  EXPECT_FALSE(ParseValue(deep, v, error));
  // Exactly kMaxNesting levels must still parse, so the limit itself is allowed. This also reuses
  // v and error after the failed parse above.
  std::string nested(kMaxNesting, '[');
  nested += std::string(kMaxNesting, ']');
  EXPECT_TRUE(ParseValue(nested, v, error)) << error;

  // Random bytes, including NULs and invalid UTF-8, never crash any entry point.
  std::mt19937 random(1234);
  std::string alphabet = "[]\",\\u0123456789.eE+-#()= abcxyz\t\n\xC3\xFF";
  // Appended separately because construction from a literal stops at the first NUL.
  alphabet.push_back('\0');
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) input += alphabet[random() % alphabet.size()];
    std::vector<ShellValue> values;
    ShellCommand cmd;
    ParseValue(input, v, error);
    ParseArguments(input, values, error);
    // Purely random text seldom starts with a command word, so the prefixes carry the bytes into
    // the argument and value parts of the command parser.
    ParseCommand("call o.M(" + input + ")", cmd, error);
    ParseCommand("set o.P = " + input, cmd, error);
    ParseCommand(input, cmd, error);
  }
}

}  // namespace
}  // namespace lumiq::shell
