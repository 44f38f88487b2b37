/*
 * Turns one line of shell text into a ShellCommand, or a piece of text into values.
 * ParseCommandImpl splits off the verb and leaves the remainder to helpers, which scan it with a
 * Cursor: Value chooses a reader by the first character, and Array calls Value again for its
 * items. Results are built in locals and moved to the caller's output only on success, so a failed
 * parse leaves that output as it was. The public functions at the end run the work inside NoThrow,
 * which turns exceptions into a false return.
 */
#include "tools/lumiq-shell/ShellParser.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "platform/strings.h"

namespace lumiq::shell {

namespace {

// These tests cover ASCII only and do not depend on the locale; bytes of a multi-byte UTF-8
// character match none of them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

// Compares without regard to case for ASCII letters only; other bytes have to be identical.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Reads through a view without copying, so the text must outlive the cursor and the views it hands
// out.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Gives '\0' at the end, so tests for a digit or a punctuation mark simply fail there and need
  // no bounds check of their own.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
  }
  void Skip() {
    if (!AtEnd()) ++pos_;
  }
  std::string_view Rest() const { return text_.substr(pos_); }

  bool Fail(std::string message) {
    // Keeps the first message, which is the one nearest the cause. The column is counted in bytes
    // from 1, within the text given to this cursor and not within the whole line.
    if (error_.empty()) error_ = std::move(message) + " at column " + std::to_string(pos_ + 1);
    return false;
  }
  const std::string& Error() const { return error_; }

  // Returns an empty view and does not move when no identifier starts here.
  std::string_view Identifier() {
    const std::size_t start = pos_;
    if (!AtEnd() && IsIdentStart(text_[pos_])) {
      ++pos_;
      while (!AtEnd() && IsIdentChar(text_[pos_])) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // A sign or a dot is enough to choose Number, which then insists on at least one digit. The
  // depth is passed on for arrays only.
  bool Value(ShellValue& out, int depth) {
    SkipSpace();
    const char c = Peek();
    if (AtEnd()) return Fail("value expected");
    if (c == '"') return String(out);
    if (c == '[') return Array(out, depth);
    if (c == '-' || c == '+' || c == '.' || IsDigit(c)) return Number(out);
    if (IsIdentStart(c)) return Word(out);
    return Fail(std::string("unexpected character '") + c + "'");
  }

 private:
  bool String(ShellValue& out) {
    ++pos_;  // opening quote
    std::u16string result;
    // A UTF-8 character may span several bytes, so plain bytes are gathered and converted as a
    // run, not one by one.
    std::string pending;  // UTF-8 bytes not yet converted
    auto flush = [&] {
      result += Utf8ToUtf16(pending);
      pending.clear();
    };
    while (true) {
      if (AtEnd()) return Fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') break;
      if (c != '\\') {
        pending += c;
        continue;
      }
      if (AtEnd()) return Fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': pending += '"'; break;
        case '\\': pending += '\\'; break;
        case 'n': pending += '\n'; break;
        case 't': pending += '\t'; break;
        case 'r': pending += '\r'; break;
        case 'u': {
          // pos_ does not exceed the size here, so the subtraction cannot wrap around.
          if (text_.size() - pos_ < 4) return Fail("\\u needs four hexadecimal digits");
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            int d = IsDigit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (d < 0) return Fail("\\u needs four hexadecimal digits");
            // Each digit shifts the earlier ones up by four bits: 0041 goes 0, 0, 4, 65, which is
            // the letter A.
            code = code * 16 + static_cast<unsigned>(d);
          }
          // The gathered bytes come before the escape in the text, so they have to be appended
          // first. The escape then adds one UTF-16 unit, and a character outside the basic plane
          // takes two escapes in a row.
          flush();
          result += static_cast<char16_t>(code);
          break;
        }
        default: return Fail(std::string("unknown escape \\") + e);
      }
    }
    flush();
    out = ShellValue{};
    out.kind = ShellValue::Kind::String;
    out.text = std::move(result);
    return true;
  }

  bool Number(ShellValue& out) {
    const std::size_t start = pos_;
    if (Peek() == '-' || Peek() == '+') ++pos_;
    // digits accepts .5 and 5. but refuses a lone dot or sign. decimal picks the kind: 1000 is an
    // Int, while 1e3 is a Double.
    bool digits = false, decimal = false;
    while (IsDigit(Peek())) { ++pos_; digits = true; }
    if (Peek() == '.') {
      decimal = true;
      ++pos_;
      while (IsDigit(Peek())) { ++pos_; digits = true; }
    }
    if (!digits) return Fail("number expected");
    if (Peek() == 'e' || Peek() == 'E') {
      decimal = true;
      ++pos_;
      if (Peek() == '-' || Peek() == '+') ++pos_;
      if (!IsDigit(Peek())) return Fail("exponent expected");
      while (IsDigit(Peek())) ++pos_;
    }
    // Without this check 12abc would stop after 12 and be reported as stray text, or as a missing
    // comma, instead of a bad number.
    if (IsIdentChar(Peek()) || Peek() == '.') return Fail("malformed number");
    std::string_view literal = text_.substr(start, pos_ - start);
    // from_chars accepts a leading minus but not a plus.
    if (literal.front() == '+') literal.remove_prefix(1);
    out = ShellValue{};
    if (decimal) {
      double d = 0;
      auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
      if (ec != std::errc() || end != literal.data() + literal.size()) return Fail("number out of range");
      out.kind = ShellValue::Kind::Double;
      out.number = d;
    } else {
      std::int64_t n = 0;
      auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
      // A whole number beyond 64 bits, such as 9223372036854775808, is an error; it does not turn
      // into a Double.
      if (ec != std::errc() || end != literal.data() + literal.size()) return Fail("number out of range");
      out.kind = ShellValue::Kind::Int;
      out.integer = n;
    }
    return true;
  }

  // The four literals are matched in any case; another identifier becomes an object name with its
  // case kept. Whether that object exists is checked later, when the host converts the value. An
  // object named null or true can be created but not passed as a value.
  bool Word(ShellValue& out) {
    const std::string_view word = Identifier();
    out = ShellValue{};
    if (SameWord(word, "true") || SameWord(word, "false")) {
      out.kind = ShellValue::Kind::Bool;
      out.boolean = SameWord(word, "true");
    } else if (SameWord(word, "null")) {
      out.kind = ShellValue::Kind::Null;
    } else if (SameWord(word, "empty")) {
      out.kind = ShellValue::Kind::Empty;
    } else {
      out.kind = ShellValue::Kind::Object;
      out.name = std::string(word);
    }
    return true;
  }

  bool Array(ShellValue& out, int depth) {
    // Bounds the recursion between Value and Array, so that a long run of opening brackets cannot
    // exhaust the stack. The outermost array has depth 0.
    if (depth >= kMaxNesting) return Fail("arrays nested too deeply");
    ++pos_;  // '['
    ShellValue array;
    array.kind = ShellValue::Kind::Array;
    SkipSpace();
    // The empty array is handled before the loop, which expects a value on every pass; that is why
    // [1,] is refused at the closing bracket.
    if (Peek() == ']') {
      ++pos_;
      out = std::move(array);
      return true;
    }
    while (true) {
      ShellValue item;
      if (!Value(item, depth + 1)) return false;
      array.items.push_back(std::move(item));
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == ']') {
        ++pos_;
        break;
      }
      return Fail("',' or ']' expected");
    }
    out = std::move(array);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

bool ParseValueImpl(std::string_view text, ShellValue& out, std::string& error) {
  Cursor c(text);
  ShellValue value;
  if (!c.Value(value, 0)) {
    error = c.Error();
    return false;
  }
  c.SkipSpace();
  // One value has to fill the whole text, apart from surrounding space.
  if (!c.AtEnd()) {
    c.Fail("unexpected text after the value");
    error = c.Error();
    return false;
  }
  out = std::move(value);
  return true;
}

// Blank text gives an empty list and succeeds, which is how a call with () passes no arguments.
bool ParseArgumentsImpl(std::string_view text, std::vector<ShellValue>& out, std::string& error) {
  Cursor c(text);
  std::vector<ShellValue> values;
  c.SkipSpace();
  while (!c.AtEnd()) {
    ShellValue value;
    if (!c.Value(value, 0)) {
      error = c.Error();
      return false;
    }
    values.push_back(std::move(value));
    c.SkipSpace();
    if (c.AtEnd()) break;
    if (c.Peek() != ',') {
      c.Fail("',' expected");
      error = c.Error();
      return false;
    }
    c.Skip();
    c.SkipSpace();
    // Without this check the loop would end normally after a trailing comma, and "1," would pass
    // as one argument.
    if (c.AtEnd()) {
      c.Fail("value expected after ','");
      error = c.Error();
      return false;
    }
  }
  out = std::move(values);
  return true;
}

// "<object>.<member>" at the start of text; the rest is left in rest.
bool SplitTarget(std::string_view text, ShellCommand& out, std::string_view& rest, std::string& error) {
  Cursor c(text);
  c.SkipSpace();
  const std::string_view object = c.Identifier();
  // The dot must follow the object name directly, and the member name must follow the dot; spaces
  // around it are refused.
  if (object.empty() || c.Peek() != '.') {
    error = "<object>.<member> expected";
    return false;
  }
  // A second cursor starts just past the dot. Its remainder is still a view into the original
  // text, which the caller goes on parsing.
  Cursor m(c.Rest().substr(1));
  const std::string_view member = m.Identifier();
  if (member.empty()) {
    error = "member name expected after '.'";
    return false;
  }
  out.object = std::string(object);
  out.member = std::string(member);
  rest = m.Rest();
  return true;
}

bool SingleName(std::string_view text, std::string& name, std::string& error) {
  const std::string_view t = Trim(text);
  Cursor c(t);
  const std::string_view id = c.Identifier();
  if (id.empty() || !c.AtEnd()) {
    error = "object name expected";
    return false;
  }
  name = std::string(id);
  return true;
}

bool Milliseconds(std::string_view text, std::int64_t& ms, std::string& error) {
  const std::string_view t = Trim(text);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), ms);
  // The parse result is tested before ms, which holds a parsed number only on success. A negative
  // number parses and is then refused by the last test.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || ms < 0) {
    error = "milliseconds expected (a whole number, 0 or more)";
    return false;
  }
  return true;
}

bool ParseCommandImpl(std::string_view line, ShellCommand& out, std::string& error) {
  ShellCommand cmd;
  const std::string_view text = Trim(line);
  // Yields a default command and counts as success.
  if (text.empty() || text.front() == '#') {
    out = std::move(cmd);
    return true;
  }
  std::size_t split = 0;
  while (split < text.size() && !IsSpace(text[split])) ++split;
  // The verb ends at the first space and is compared with case, so "Echo" is an unknown command.
  const std::string_view verb = text.substr(0, split);
  const std::string_view args = text.substr(split);
  std::string_view rest;

  if (verb == "echo") {
    cmd.kind = ShellCommand::Kind::Echo;
    // Drops just the one separator after the verb, so further leading spaces belong to the text.
    cmd.text = std::string(args.empty() ? args : args.substr(1));
    while (!cmd.text.empty() && (cmd.text.back() == '\r' || cmd.text.back() == '\n')) cmd.text.pop_back();
  } else if (verb == "create") {
    cmd.kind = ShellCommand::Kind::Create;
    Cursor c(args);
    c.SkipSpace();
    const std::string_view name = c.Identifier();
    const std::string_view progId = Trim(c.Rest());
    // The name and the ProgID need space between them: "a.b" reads as the name a followed by ".b"
    // and is refused. front() is reached only when progId is not empty, so there is a character to
    // look at.
    if (name.empty() || progId.empty() || !IsSpace(c.Rest().front())) {
      error = "usage: create <name> <ProgID>";
      return false;
    }
    for (char ch : progId) {
      if (IsSpace(ch)) {
        error = "usage: create <name> <ProgID>";
        return false;
      }
    }
    cmd.object = std::string(name);
    cmd.text = std::string(progId);
  } else if (verb == "set") {
    cmd.kind = ShellCommand::Kind::Set;
    if (!SplitTarget(args, cmd, rest, error)) return false;
    rest = Trim(rest);
    // The target's remainder starts at the equals sign once trimmed; what follows it must be
    // exactly one value.
    if (rest.empty() || rest.front() != '=') {
      error = "usage: set <object>.<Property> = <value>";
      return false;
    }
    ShellValue value;
    if (!ParseValueImpl(rest.substr(1), value, error)) return false;
    cmd.args.push_back(std::move(value));
  } else if (verb == "print") {
    // A property get, or a call when arguments follow, whose texts are shown as they are.
    if (!SplitTarget(args, cmd, rest, error)) return false;
    rest = Trim(rest);
    cmd.plain = true;
    cmd.kind = rest.empty() ? ShellCommand::Kind::Get : ShellCommand::Kind::Call;
    if (!rest.empty()) {
      if (rest.front() != '(' || rest.back() != ')') {
        error = "usage: print <object>.<Property> or print <object>.<Method>(<arguments>)";
        return false;
      }
      // The first and last characters are known to differ here, so there are at least two and the
      // subtraction cannot wrap.
      if (!ParseArgumentsImpl(rest.substr(1, rest.size() - 2), cmd.args, error)) return false;
    }
  } else if (verb == "get") {
    cmd.kind = ShellCommand::Kind::Get;
    if (!SplitTarget(args, cmd, rest, error)) return false;
    if (!Trim(rest).empty()) {
      error = "usage: get <object>.<Property>";
      return false;
    }
  } else if (verb == "call") {
    cmd.kind = ShellCommand::Kind::Call;
    if (!SplitTarget(args, cmd, rest, error)) return false;
    rest = Trim(rest);
    // A call without parentheses is accepted and means the same as one with an empty pair.
    if (!rest.empty()) {
      if (rest.front() != '(' || rest.back() != ')') {
        error = "usage: call <object>.<Method>(<arguments>)";
        return false;
      }
      if (!ParseArgumentsImpl(rest.substr(1, rest.size() - 2), cmd.args, error)) return false;
    }
  } else if (verb == "connect" || verb == "release") {
    cmd.kind = verb == "connect" ? ShellCommand::Kind::Connect : ShellCommand::Kind::Release;
    if (!SingleName(args, cmd.object, error)) return false;
  } else if (verb == "pump") {
    cmd.kind = ShellCommand::Kind::Pump;
    if (!Milliseconds(args, cmd.milliseconds, error)) return false;
  } else if (verb == "wait") {
    cmd.kind = ShellCommand::Kind::Wait;
    if (!SplitTarget(args, cmd, rest, error)) return false;
    // The default stands unless a timeout follows the event name.
    cmd.milliseconds = kDefaultWaitMs;
    if (!Trim(rest).empty()) {
      // Refuses text glued to the event name, such as a bracket, which is not a timeout.
      if (!IsSpace(rest.front())) {
        error = "usage: wait <object>.<Event> [timeout-ms]";
        return false;
      }
      if (!Milliseconds(rest, cmd.milliseconds, error)) return false;
    }
  } else {
    error = "unknown command '" + std::string(verb) + "'";
    return false;
  }
  out = std::move(cmd);
  return true;
}

// Whatever happens inside (allocation failure included), the caller gets false and a message.
template <class F>
bool NoThrow(std::string& error, F&& f) noexcept {
  try {
    return f();
  } catch (const std::exception& e) {
    try {
      // Copying the message may itself throw when memory is short. The inner handler keeps that
      // inside this noexcept function, where an escaping exception would end the program; error
      // may then lack the message.
      error = e.what();
    } catch (...) {
    }
  } catch (...) {
  }
  return false;
}

}  // namespace

bool ParseValue(std::string_view text, ShellValue& out, std::string& error) noexcept {
  return NoThrow(error, [&] { return ParseValueImpl(text, out, error); });
}

bool ParseArguments(std::string_view text, std::vector<ShellValue>& out, std::string& error) noexcept {
  return NoThrow(error, [&] { return ParseArgumentsImpl(text, out, error); });
}

bool ParseCommand(std::string_view line, ShellCommand& out, std::string& error) noexcept {
  return NoThrow(error, [&] { return ParseCommandImpl(line, out, error); });
}

}  // namespace lumiq::shell
