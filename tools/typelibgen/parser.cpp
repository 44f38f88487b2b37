// Reads the MIDL subset a type library of automation interfaces uses: library, importlib,
// dual interfaces, dispinterfaces, coclasses and enumeration typedefs. Anything else is an error
// with its line, so that a typo fails the build instead of changing the library silently.
#include <cctype>
#include <set>

#include "tools/typelibgen/idl.h"

namespace typelibgen {
namespace {

// Lex turns the whole text into these tokens before any parsing starts. Keywords are plain Ident
// tokens that the parser tells apart by their text, and a Punct token holds a single character.
// End closes the list, so the list is never empty and the parser has something to look at after
// the last real token.
enum class Tok { Ident, Number, String, Punct, End };

struct Token {
  Tok kind;
  std::string text;
  int line;
};

// Scans by index, and each branch consumes its own text and continues. Spaces and comments produce
// no token, so two tokens that touched in the source look the same afterwards as two that were
// apart. A character that no branch accepts is an error.
std::vector<Token> Lex(const std::string& s) {
  std::vector<Token> out;
  int line = 1;
  bool lineStart = true;
  std::size_t i = s.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // files saved by Windows editors start with a BOM
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // lineStart stays true across leading blanks, so an indented directive is skipped too. The
    // newline itself is left for the next round, which counts the line and sets lineStart again.
    if (c == '#' && lineStart) {  // preprocessor lines (#include guards, #pragma) carry no declarations
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      int startLine = line;
      i += 2;
      while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
        if (s[i] == '\n') ++line;
        ++i;
      }
      // The loop stops either on the closing pair or with fewer than two characters left, and only
      // the second case reaches this error. It reports the line where the comment opened, since
      // the end of the file would say little about where to look.
      if (i + 1 >= s.size()) throw IdlError(startLine, "unterminated comment");
      i += 2;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t b = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      out.push_back({Tok::Ident, s.substr(b, i - b), line});
      continue;
    }
    // Letters, underscores and dots are taken along, so 0x1F and 1.0 are one token each and a
    // malformed number stays whole for the error message. A bare uuid falls apart here: 12AB-CD34
    // becomes Number 12AB, Punct - and Ident CD34, which Attr::Joined puts together again.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t b = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.')) ++i;
      out.push_back({Tok::Number, s.substr(b, i - b), line});
      continue;
    }
    if (c == '"') {
      std::string text;
      int startLine = line;
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\n') throw IdlError(startLine, "unterminated string");
        if (s[i] == '\\' && i + 1 < s.size()) {
          // Only n and t have a special meaning after a backslash. Any other character stands for
          // itself, which is how a quote or a backslash gets into a string without ending it.
          char e = s[++i];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          text += s[i];
        }
        ++i;
      }
      if (i >= s.size()) throw IdlError(startLine, "unterminated string");
      ++i;
      out.push_back({Tok::String, text, startLine});
      continue;
    }
    if (std::string("[](){};:,=*-<>.").find(c) != std::string::npos) {
      out.push_back({Tok::Punct, std::string(1, c), line});
      ++i;
      continue;
    }
    throw IdlError(line, std::string("unexpected character '") + c + "'");
  }
  out.push_back({Tok::End, "", line});
  return out;
}

// One attribute with the raw tokens between its parentheses. Commas inside the parentheses are
// tokens as well, so an args size of 1 really means a single value.
struct Attr {
  std::string name;
  std::vector<Token> args;
  int line;
  // Glues the token texts together without spaces or quotes, which restores values that the lexer
  // split, such as a bare uuid.
  std::string Joined() const {
    std::string r;
    for (const auto& t : args) r += t.text;
    return r;
  }
};

// Takes an unsigned decimal or 0x number; callers handle a minus sign themselves because the lexer
// delivers it as a separate token. A leading zero does not mean octal: 010 is 10.
std::int64_t ParseInteger(const std::string& text, int line) {
  try {
    std::size_t used = 0;
    long long v = text.size() > 2 && (text[1] == 'x' || text[1] == 'X') ? std::stoll(text, &used, 16)
                                                                        : std::stoll(text, &used, 10);
    // stoll stops quietly at the first character it cannot use, so 12ab would pass as 12 with used
    // at 2. Comparing with the full length rejects it. This throw, like those of stoll for empty
    // or too large text, is turned into an IdlError just below.
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    throw IdlError(line, "invalid number '" + text + "'");
  }
}

// Recursive descent over the token list with one position, pos_, that only moves forward. A Parse
// method starts with the current token at the beginning of its construct and leaves it just after
// the end. The first fault throws, so no partly filled library reaches the caller.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  // Items may stand outside the library block as well as in it, and both go into the same Library.
  // Attributes are read before the keyword they belong to is known; where a construct takes none,
  // the attrs.empty() test sends the attributed form to ParseItem, which rejects it. Imported
  // files are not opened, and cpp_quote text is dropped.
  Library ParseFile() {
    Library lib;
    bool haveLibrary = false;
    while (!AtEnd()) {
      std::vector<Attr> attrs;
      if (IsPunct("[")) attrs = ParseAttrs();
      const Token& k = Peek();
      if (IsPunct(";") && attrs.empty()) {
        Next();
      } else if (IsIdent("import") && attrs.empty()) {
        Next();
        Expect(Tok::String, "file name after import");
        while (IsPunct(",")) {
          Next();
          Expect(Tok::String, "file name after import");
        }
        ExpectPunct(";");
      } else if (IsIdent("cpp_quote") && attrs.empty()) {
        Next();
        ExpectPunct("(");
        Expect(Tok::String, "text in cpp_quote");
        ExpectPunct(")");
      } else if (IsIdent("library")) {
        if (haveLibrary) throw IdlError(k.line, "a second library block");
        haveLibrary = true;
        ParseLibrary(lib, attrs);
      } else {
        ParseItem(lib, attrs);
      }
    }
    if (!haveLibrary) throw IdlError(Peek().line, "no library block");
    return lib;
  }

 private:
  // Looking past the end yields the End token, so lookahead needs no bounds check in the callers.
  const Token& Peek(std::size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  // Returns the current token and then advances, but stays on End. Loops that consume tokens until
  // a closing bracket must therefore test for the end or call something that throws there, or they
  // would not finish. The reference stays valid because t_ is not changed after construction.
  const Token& Next() { return t_[pos_ < t_.size() - 1 ? pos_++ : pos_]; }
  bool AtEnd() const { return Peek().kind == Tok::End; }
  bool IsPunct(const char* p, std::size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::Punct && Peek(ahead).text == p;
  }
  bool IsIdent(const char* p) const { return Peek().kind == Tok::Ident && Peek().text == p; }
  [[noreturn]] void Fail(const std::string& what) const {
    const Token& t = Peek();
    std::string found = t.kind == Tok::End ? "end of file" : "'" + t.text + "'";
    throw IdlError(t.line, "expected " + what + ", found " + found);
  }
  const Token& Expect(Tok kind, const std::string& what) {
    if (Peek().kind != kind) Fail(what);
    return Next();
  }
  void ExpectPunct(const char* p) {
    if (!IsPunct(p)) Fail(std::string("'") + p + "'");
    Next();
  }
  std::string ExpectIdent(const std::string& what) { return Expect(Tok::Ident, what).text; }

  // Reads one bracketed list, which may be empty. A comma must be followed by another attribute,
  // so a trailing comma is an error.
  std::vector<Attr> ParseAttrs() {
    std::vector<Attr> attrs;
    ExpectPunct("[");
    if (IsPunct("]")) {
      Next();
      return attrs;
    }
    for (;;) {
      Attr a;
      a.line = Peek().line;
      a.name = ExpectIdent("an attribute");
      if (IsPunct("(")) {
        Next();
        int depth = 1;
        for (;;) {
          if (AtEnd()) Fail("')'");
          if (IsPunct("(")) ++depth;
          // The decrement happens only when the token is a closing parenthesis. With depth 2 it
          // drops to 1 and the token is kept as an argument; at depth 1 it reaches 0 and ends the
          // list, so nested parentheses are preserved in args.
          if (IsPunct(")") && --depth == 0) break;
          a.args.push_back(Next());
        }
        Next();
      }
      attrs.push_back(std::move(a));
      if (IsPunct(",")) {
        Next();
        continue;
      }
      ExpectPunct("]");
      return attrs;
    }
  }

  // Rejects attributes this generator does not know, so that a misspelt one is not dropped.
  static void CheckAttrs(const std::vector<Attr>& attrs, const std::set<std::string>& known, const char* where) {
    for (const auto& a : attrs)
      if (!known.count(a.name)) throw IdlError(a.line, "attribute '" + a.name + "' is not supported on " + where);
  }
  // Gives the first attribute of that name, or null if there is none. The pointer refers into
  // attrs and is valid only as long as that vector is unchanged.
  static const Attr* Find(const std::vector<Attr>& attrs, const char* name) {
    for (const auto& a : attrs)
      if (a.name == name) return &a;
    return nullptr;
  }
  // Accepts the uuid quoted or bare. It must be 36 characters long, with hyphens at positions 8,
  // 13, 18 and 23 and hex digits elsewhere, without braces. The result is in upper case, so the
  // case used in the IDL makes no difference later.
  static std::string Uuid(const std::vector<Attr>& attrs, int line, const std::string& of) {
    const Attr* a = Find(attrs, "uuid");
    if (!a) throw IdlError(line, of + " has no uuid");
    std::string u = a->args.size() == 1 && a->args[0].kind == Tok::String ? a->args[0].text : a->Joined();
    static const std::string hex = "0123456789abcdefABCDEF";
    bool ok = u.size() == 36;
    for (std::size_t i = 0; ok && i < u.size(); ++i)
      ok = (i == 8 || i == 13 || i == 18 || i == 23) ? u[i] == '-' : hex.find(u[i]) != std::string::npos;
    if (!ok) throw IdlError(a->line, "invalid uuid '" + u + "'");
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }
  static std::string HelpString(const std::vector<Attr>& attrs) {
    const Attr* a = Find(attrs, "helpstring");
    if (!a) return {};
    if (a->args.size() != 1 || a->args[0].kind != Tok::String) throw IdlError(a->line, "helpstring needs one string");
    return a->args[0].text;
  }

  // The library's own attributes are settled before its body is read. Without a version attribute
  // it stays 0.0, and without lcid the locale stays 0. importlib is checked for its form, but the
  // name it gives is not kept.
  void ParseLibrary(Library& lib, const std::vector<Attr>& attrs) {
    lib.line = Next().line;
    CheckAttrs(attrs, {"uuid", "version", "helpstring", "lcid", "helpfile", "helpcontext", "control", "hidden"},
               "a library");
    lib.name = ExpectIdent("the library name");
    lib.uuid = Uuid(attrs, lib.line, "library " + lib.name);
    lib.helpString = HelpString(attrs);
    if (const Attr* v = Find(attrs, "version")) ParseVersion(*v, lib.major, lib.minor);
    if (const Attr* l = Find(attrs, "lcid")) {
      if (l->args.size() != 1) throw IdlError(l->line, "lcid needs one number");
      lib.lcid = static_cast<std::uint32_t>(ParseInteger(l->args[0].text, l->line));
    }
    ExpectPunct("{");
    while (!IsPunct("}")) {
      if (AtEnd()) Fail("'}' closing the library");
      std::vector<Attr> itemAttrs;
      if (IsPunct("[")) itemAttrs = ParseAttrs();
      if (IsIdent("importlib") && itemAttrs.empty()) {
        Next();
        ExpectPunct("(");
        Expect(Tok::String, "a type library file name");
        ExpectPunct(")");
        ExpectPunct(";");
      } else if (IsPunct(";") && itemAttrs.empty()) {
        Next();
      } else {
        ParseItem(lib, itemAttrs);
      }
    }
    Next();
    if (IsPunct(";")) Next();
  }

  // The parts around the first dot are separate integers, not a decimal fraction: 1.10 gives major
  // 1 and minor 10, and 3 gives 3 and 0. 1.2.3 fails because the remainder 2.3 is not an integer.
  static void ParseVersion(const Attr& v, int& major, int& minor) {
    std::string text = v.Joined();
    auto dot = text.find('.');
    major = static_cast<int>(ParseInteger(text.substr(0, dot), v.line));
    minor = dot == std::string::npos ? 0 : static_cast<int>(ParseInteger(text.substr(dot + 1), v.line));
  }

  void ParseItem(Library& lib, const std::vector<Attr>& attrs) {
    if (IsIdent("interface")) return ParseInterface(lib, attrs);
    if (IsIdent("dispinterface")) return ParseDispInterface(lib, attrs);
    if (IsIdent("coclass")) return ParseCoClass(lib, attrs);
    if (IsIdent("typedef")) return ParseTypedef(lib, attrs);
    Fail("interface, dispinterface, coclass or typedef");
  }

  // A forward declaration leaves no trace in the library. For a full declaration the base is
  // stored just as a name and is not looked up here. Interfaces and dispinterfaces share one list,
  // so a name used for one kind cannot be used again for the other.
  void ParseInterface(Library& lib, const std::vector<Attr>& attrs) {
    int line = Next().line;
    std::string name = ExpectIdent("the interface name");
    if (IsPunct(";") && attrs.empty()) {  // forward declaration
      Next();
      return;
    }
    CheckAttrs(attrs,
               {"uuid", "version", "helpstring", "dual", "oleautomation", "hidden", "nonextensible", "object", "odl",
                "helpcontext", "restricted", "custom", "pointer_default", "local"},
               "an interface");
    Interface itf;
    itf.name = name;
    itf.line = line;
    itf.uuid = Uuid(attrs, line, "interface " + name);
    itf.helpString = HelpString(attrs);
    itf.dual = Find(attrs, "dual") != nullptr;
    itf.hidden = Find(attrs, "hidden") != nullptr;
    ExpectPunct(":");
    itf.base = ExpectIdent("the base interface");
    ExpectPunct("{");
    while (!IsPunct("}")) {
      if (AtEnd()) Fail("'}' closing interface " + name);
      itf.members.push_back(ParseMember(false));
    }
    Next();
    if (IsPunct(";")) Next();
    if (lib.FindInterface(name)) throw IdlError(line, "interface " + name + " is declared twice");
    lib.interfaces.push_back(std::move(itf));
  }

  void ParseDispInterface(Library& lib, const std::vector<Attr>& attrs) {
    int line = Next().line;
    std::string name = ExpectIdent("the dispinterface name");
    if (IsPunct(";") && attrs.empty()) {
      Next();
      return;
    }
    CheckAttrs(attrs, {"uuid", "version", "helpstring", "hidden", "nonextensible", "helpcontext", "restricted"},
               "a dispinterface");
    Interface itf;
    itf.name = name;
    itf.line = line;
    itf.dispinterface = true;
    itf.uuid = Uuid(attrs, line, "dispinterface " + name);
    itf.helpString = HelpString(attrs);
    itf.hidden = Find(attrs, "hidden") != nullptr;
    ExpectPunct("{");
    // Declarations that come before any section label are read as properties. The labels may
    // appear repeatedly and in either order, each one switching how the following lines are read.
    bool inMethods = false;
    while (!IsPunct("}")) {
      if (AtEnd()) Fail("'}' closing dispinterface " + name);
      // The colon one token ahead is what makes the word a section label; without it, the word is
      // parsed as the start of a declaration.
      if ((IsIdent("properties") || IsIdent("methods")) && IsPunct(":", 1)) {
        inMethods = Next().text == "methods";
        Next();
        continue;
      }
      if (inMethods) {
        itf.members.push_back(ParseMember(true));
      } else {
        ParseDispProperty(itf);
      }
    }
    Next();
    if (IsPunct(";")) Next();
    if (lib.FindInterface(name)) throw IdlError(line, "interface " + name + " is declared twice");
    lib.interfaces.push_back(std::move(itf));
  }

  // "[id(n)] type Name;" in the properties section: readable and writable by default.
  void ParseDispProperty(Interface& itf) {
    std::vector<Attr> attrs;
    if (IsPunct("[")) attrs = ParseAttrs();
    CheckAttrs(attrs, {"id", "helpstring", "hidden", "readonly", "bindable", "nonbrowsable", "restricted"},
               "a dispinterface property");
    Member get;
    get.line = Peek().line;
    get.result = ParseType();
    get.name = ExpectIdent("the property name");
    ExpectPunct(";");
    ApplyMemberAttrs(get, attrs);
    get.kind = MemberKind::Get;
    bool readonly = Find(attrs, "readonly") != nullptr;
    Param value;
    value.name = "value";
    value.type = get.result;
    value.in = true;
    value.line = get.line;
    // The property's type has already been copied into value, so result can now become void. From
    // here a property looks like a pair of accessors: [id(1)] long Width gives a Get with a long*
    // out, retval parameter and a Put with a long in parameter, both with id 1.
    get.result = TypeRef{"void", 0, get.line, {}};
    // Copied after the attributes are applied and before the Get receives its parameter, so the
    // Put shares name, id, help string and hidden flag but starts with an empty parameter list.
    Member put = get;
    value.type.pointers++;
    value.out = value.retval = true;
    value.in = false;
    get.params.push_back(value);
    itf.members.push_back(get);
    if (!readonly) {
      put.kind = MemberKind::Put;
      value.type.pointers--;
      value.in = true;
      value.out = value.retval = false;
      put.params.push_back(value);
      itf.members.push_back(put);
    }
  }

  // Runs through the attributes in order, so when two of them set the same thing, such as propget
  // and propput, the last one wins. Names not handled here have no effect on the member;
  // CheckAttrs has already vetted them.
  void ApplyMemberAttrs(Member& m, const std::vector<Attr>& attrs) {
    for (const auto& a : attrs) {
      if (a.name == "id") {
        std::string text;
        for (const auto& t : a.args) text += t.text;
        bool negative = !text.empty() && text[0] == '-';
        std::int64_t v = ParseInteger(negative ? text.substr(1) : text, a.line);
        if (negative) v = -v;
        // Ids may be written signed or as unsigned 32-bit hex, so the range covers both forms. The
        // casts below fold them together: 0xFFFFFFFC is 4294967292 and becomes -4, the same as
        // id(-4). An id without a value fails earlier as an invalid number.
        if (v < INT32_MIN || v > UINT32_MAX) throw IdlError(a.line, "dispatch id out of range");
        m.dispid = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
      } else if (a.name == "propget") {
        m.kind = MemberKind::Get;
      } else if (a.name == "propput") {
        m.kind = MemberKind::Put;
      } else if (a.name == "propputref") {
        m.kind = MemberKind::PutRef;
      } else if (a.name == "hidden") {
        m.hidden = true;
      } else if (a.name == "helpstring") {
        m.helpString = HelpString(attrs);
      }
    }
  }

  // dispatchOnly is true for the methods section of a dispinterface, where a method may return a
  // plain type. Members of an interface block must return HRESULT itself, not a pointer to it,
  // whether or not the block is marked dual.
  Member ParseMember(bool dispatchOnly) {
    std::vector<Attr> attrs;
    if (IsPunct("[")) attrs = ParseAttrs();
    std::set<std::string> known = {
        "id",           "propget",    "propput",         "propputref",    "hidden",      "helpstring",
        "helpcontext",  "restricted", "bindable",        "requestedit",   "displaybind", "defaultbind",
        "nonbrowsable", "uidefault",  "defaultcollelem", "immediatebind", "source"};
    CheckAttrs(attrs, known, "a member");
    Member m;
    m.line = Peek().line;
    ApplyMemberAttrs(m, attrs);
    m.result = ParseType();
    m.name = ExpectIdent("the member name");
    ExpectPunct("(");
    // Treats (void) as an empty list. The closing parenthesis is checked as well, so that a
    // parameter of type void* is still read as a parameter.
    if (IsIdent("void") && IsPunct(")", 1)) Next();
    while (!IsPunct(")")) {
      if (!m.params.empty()) ExpectPunct(",");
      m.params.push_back(ParseParam());
    }
    Next();
    ExpectPunct(";");
    if (!dispatchOnly && (m.result.base != "HRESULT" || m.result.pointers != 0))
      throw IdlError(m.line, "member " + m.name + " of a dual interface must return HRESULT");
    return m;
  }

  Param ParseParam() {
    std::vector<Attr> attrs;
    if (IsPunct("[")) attrs = ParseAttrs();
    CheckAttrs(attrs, {"in", "out", "retval", "optional", "defaultvalue", "lcid_ignored"}, "a parameter");
    Param p;
    p.line = Peek().line;
    for (const auto& a : attrs) {
      if (a.name == "in") p.in = true;
      if (a.name == "out") p.out = true;
      if (a.name == "retval") p.retval = true;
      if (a.name == "optional") p.optional = true;
      if (a.name == "defaultvalue") {
        if (a.args.empty()) throw IdlError(a.line, "defaultvalue needs a value");
        std::string text;
        // Strings get their quotes back so that the stored text still tells the string "5" from
        // the number 5. Other tokens are simply joined, so - and 1 become -1.
        for (const auto& t : a.args) text += t.kind == Tok::String ? "\"" + t.text + "\"" : t.text;
        p.defaultValue = text;
      }
    }
    // A parameter with no stated direction is an input.
    if (!p.in && !p.out) p.in = true;
    p.type = ParseType();
    p.name = ExpectIdent("a parameter name");
    if (IsPunct("[")) throw IdlError(Peek().line, "array parameters are not supported");
    return p;
  }

  // Reduces a type to one base spelling plus a count of trailing stars. A leading const is
  // dropped. Words other than the integer and SAFEARRAY forms are taken as they stand, so an
  // unknown type name is not noticed here.
  TypeRef ParseType() {
    TypeRef t;
    t.line = Peek().line;
    if (IsIdent("const")) Next();
    if (IsIdent("struct") || IsIdent("union") || IsIdent("enum"))
      throw IdlError(t.line, Peek().text + " types are not supported here");
    std::string word = ExpectIdent("a type");
    static const std::set<std::string> sized = {"long", "int", "short", "char", "__int64", "hyper", "small"};
    if (word == "unsigned" || word == "signed" || word == "long" || word == "short") {
      std::string sign = word == "unsigned" || word == "signed" ? word : "";
      std::vector<std::string> words = sign.empty() ? std::vector<std::string>{word} : std::vector<std::string>{};
      while (Peek().kind == Tok::Ident && sized.count(Peek().text) && words.size() < 3) words.push_back(Next().text);
      if (words.size() > 1 && words.back() == "int") words.pop_back();  // "long int", "short int"
      std::string size = words.empty()                                                   ? "int"
                         : words.size() == 2 && words[0] == "long" && words[1] == "long" ? "__int64"
                                                                                         : words[0];
      if (words.size() > 2 || (words.size() == 2 && size != "__int64"))
        throw IdlError(t.line, "unsupported integer type");
      word = sign == "unsigned" ? "unsigned " + size : size;
    } else if (word == "SAFEARRAY") {
      ExpectPunct("(");
      TypeRef inner = ParseType();
      ExpectPunct(")");
      // The element type, stars included, becomes part of the base text, while stars after the
      // closing parenthesis are counted in pointers. SAFEARRAY(BSTR)* is thus the base
      // SAFEARRAY(BSTR) with one pointer.
      word = "SAFEARRAY(" + inner.base + std::string(static_cast<std::size_t>(inner.pointers), '*') + ")";
    }
    t.base = word;
    while (IsPunct("*")) {
      Next();
      t.pointers++;
    }
    return t;
  }

  // Keeps at most two interface names, one incoming and one source, whatever number the coclass
  // lists. They are not checked against the library here, so a coclass may precede its interfaces.
  void ParseCoClass(Library& lib, const std::vector<Attr>& attrs) {
    CoClass c;
    c.line = Next().line;
    CheckAttrs(attrs,
               {"uuid", "version", "helpstring", "control", "hidden", "noncreatable", "appobject", "licensed",
                "helpcontext", "aggregatable"},
               "a coclass");
    c.name = ExpectIdent("the coclass name");
    c.uuid = Uuid(attrs, c.line, "coclass " + c.name);
    c.helpString = HelpString(attrs);
    c.control = Find(attrs, "control") != nullptr;
    c.hidden = Find(attrs, "hidden") != nullptr;
    c.noncreatable = Find(attrs, "noncreatable") != nullptr;
    ExpectPunct("{");
    bool defaultMarked = false, sourceMarked = false;
    while (!IsPunct("}")) {
      if (AtEnd()) Fail("'}' closing coclass " + c.name);
      std::vector<Attr> a;
      if (IsPunct("[")) a = ParseAttrs();
      CheckAttrs(a, {"default", "source", "restricted", "defaultvtable"}, "a coclass interface");
      int line = Peek().line;
      if (!IsIdent("interface") && !IsIdent("dispinterface")) Fail("interface or dispinterface");
      Next();
      std::string name = ExpectIdent("an interface name");
      ExpectPunct(";");
      bool isDefault = Find(a, "default") != nullptr, isSource = Find(a, "source") != nullptr;
      // Picking the name and its marker together lets the two kinds be settled independently. With
      // A listed first and B marked default, the slot holds A and then B, and a later unmarked C
      // leaves it at B.
      std::string& slot = isSource ? c.eventInterface : c.defaultInterface;
      bool& marked = isSource ? sourceMarked : defaultMarked;
      if (isDefault && marked) throw IdlError(line, "coclass " + c.name + " has two default interfaces of one kind");
      if (isDefault || slot.empty()) slot = name;  // the first one listed, unless another is marked default
      marked = marked || isDefault;
    }
    Next();
    if (IsPunct(";")) Next();
    lib.coclasses.push_back(std::move(c));
  }

  void ParseTypedef(Library& lib, const std::vector<Attr>& outer) {
    int line = Next().line;
    // Attributes may stand before typedef, after it, or both; the two lists are merged and checked
    // as one.
    std::vector<Attr> attrs = outer;
    if (IsPunct("[")) {
      auto more = ParseAttrs();
      attrs.insert(attrs.end(), more.begin(), more.end());
    }
    if (!IsIdent("enum")) throw IdlError(Peek().line, "only enumeration typedefs are supported");
    Next();
    CheckAttrs(attrs, {"uuid", "version", "helpstring", "public", "helpcontext", "v1_enum", "hidden"},
               "an enumeration");
    EnumDef e;
    e.line = line;
    // The tag is discarded; the type is known by the name after the closing brace.
    if (Peek().kind == Tok::Ident) Next();  // tag name
    ExpectPunct("{");
    // A constant without a value gets the previous one plus 1, starting from 0: A, B = 5, C gives
    // 0, 5 and 6.
    std::int64_t next = 0;
    while (!IsPunct("}")) {
      std::string name = ExpectIdent("an enumeration constant");
      std::int64_t value = next;
      if (IsPunct("=")) {
        Next();
        bool negative = false;
        if (IsPunct("-")) {
          Next();
          negative = true;
        }
        const Token& v = Expect(Tok::Number, "a number");
        value = ParseInteger(v.text, v.line);
        if (negative) value = -value;
        if (value < INT32_MIN || value > UINT32_MAX) throw IdlError(v.line, "enumeration value out of range");
        // Unsigned spellings of negative values are brought into the signed 32-bit range, so
        // 0xFFFFFFFF is stored as -1 and a following constant without a value gets 0.
        if (value > INT32_MAX) value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
      }
      e.values.emplace_back(name, value);
      next = value + 1;
      // A comma before the closing brace is accepted, because the loop tests for the brace again
      // before it asks for a name.
      if (IsPunct(","))
        Next();
      else if (!IsPunct("}"))
        Fail("',' or '}'");
    }
    Next();
    e.name = ExpectIdent("the enumeration's type name");
    ExpectPunct(";");
    // Unlike interfaces and coclasses, an enumeration may go without a uuid, which leaves the
    // field empty. One that is given must still be well formed.
    e.uuid = Find(attrs, "uuid") ? Uuid(attrs, line, "enumeration " + e.name) : std::string();
    e.helpString = HelpString(attrs);
    if (lib.FindEnum(e.name)) throw IdlError(line, "enumeration " + e.name + " is declared twice");
    lib.enums.push_back(std::move(e));
  }

  std::vector<Token> t_;
  std::size_t pos_ = 0;
};

}  // namespace

// The text is lexed completely first, so a stray character near the end is reported ahead of a
// syntax error near the top.
Library ParseIdl(const std::string& text) { return Parser(Lex(text)).ParseFile(); }

// Returns null for an unknown name. The pointer refers into the interfaces vector and may dangle
// once another interface is added, so it should not be kept while the library is still being
// filled. FindEnum has the same limit for enums.
const Interface* Library::FindInterface(const std::string& name) const {
  for (const auto& i : interfaces)
    if (i.name == name) return &i;
  return nullptr;
}

const EnumDef* Library::FindEnum(const std::string& name) const {
  for (const auto& e : enums)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace typelibgen
