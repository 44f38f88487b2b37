// Writes the two generated sources: the C++ declarations of the library (identifiers, enumerations,
// interfaces, dispatch ids) and its type-information tables with one call thunk per member.
#include <set>
#include <sstream>

#include "tools/typelibgen/idl.h"

namespace typelibgen {
namespace {

// Turns text into a C++ string literal, quotation marks included. A quote or backslash gets a
// backslash in front, so C:\x is written as "C:\\x"; a line break becomes \n, because a plain
// literal cannot run over two lines.
std::string Quote(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    if (c == '\n') {
      r += "\\n";
      continue;
    }
    r += c;
  }
  return r + "\"";
}

// Negative ids stay decimal, since in hexadecimal -4 would turn into the large positive literal
// 0xFFFFFFFC. Others are hexadecimal: 26 gives 0x1A.
std::string DispidText(std::int32_t id) {
  if (id < 0) return std::to_string(id);
  std::ostringstream o;
  o << "0x" << std::uppercase << std::hex << id;
  return o.str();
}

// Parameter names are the IDL's; the few that are C++ keywords get an underscore.
std::string CppName(const std::string& name) {
  static const std::set<std::string> keywords = {
      "auto",     "bool",      "break",   "case",     "catch",   "char",      "class",    "const",    "continue",
      "default",  "delete",    "do",      "double",   "else",    "enum",      "explicit", "export",   "extern",
      "false",    "float",     "for",     "friend",   "goto",    "if",        "inline",   "int",      "long",
      "mutable",  "namespace", "new",     "operator", "private", "protected", "public",   "register", "return",
      "short",    "signed",    "sizeof",  "static",   "struct",  "switch",    "template", "this",     "throw",
      "true",     "try",       "typedef", "typename", "union",   "unsigned",  "using",    "virtual",  "void",
      "volatile", "while",     "and",     "or",       "not",     "xor",       "concept",  "requires"};
  // The match is case-sensitive: class becomes class_, while Class is no keyword and stays as it
  // is.
  return keywords.count(name) ? name + "_" : name;
}

// By-reference parameters gain one star: LONG becomes LONG*, and a cppType that is already a
// pointer becomes a pointer to a pointer.
std::string ParamCppType(const Param& p) { return p.type.resolved.cppType + (p.type.resolved.byRef ? "*" : ""); }

std::string VtText(std::uint16_t vt) {
  static const std::map<std::uint16_t, std::string> names = {{2, "VT_I2"},
                                                             {3, "VT_I4"},
                                                             {4, "VT_R4"},
                                                             {5, "VT_R8"},
                                                             {6, "VT_CY"},
                                                             {7, "VT_DATE"},
                                                             {8, "VT_BSTR"},
                                                             {9, "VT_DISPATCH"},
                                                             {10, "VT_ERROR"},
                                                             {11, "VT_BOOL"},
                                                             {12, "VT_VARIANT"},
                                                             {13, "VT_UNKNOWN"},
                                                             {16, "VT_I1"},
                                                             {17, "VT_UI1"},
                                                             {18, "VT_UI2"},
                                                             {19, "VT_UI4"},
                                                             {20, "VT_I8"},
                                                             {21, "VT_UI8"},
                                                             {22, "VT_INT"},
                                                             {23, "VT_UINT"},
                                                             {24, "VT_VOID"},
                                                             {25, "VT_HRESULT"},
                                                             {0x200C, "VT_ARRAY | VT_VARIANT"}};
  auto it = names.find(vt);
  // A code without a name is still usable as a number: 0x2008 is written as 8200.
  if (it == names.end()) return std::to_string(vt);
  // Codes with the array bit 0x2000 are spelled as an expression of two constants, so the whole
  // expression is cast back to the one type: 0x200C gives static_cast<VARTYPE>(VT_ARRAY |
  // VT_VARIANT).
  return vt & 0x2000 ? "static_cast<VARTYPE>(" + it->second + ")" : it->second;
}

// Writes a positional initializer, so the order here has to follow the fields of the structure it
// fills. A plain type with base long and code 3 gives {VT_I4, false, "long", nullptr, false}.
std::string TypeDescText(const TypeRef& t) {
  const ResolvedType& r = t.resolved;
  std::ostringstream o;
  o << "{" << VtText(r.vt) << ", " << (r.byRef ? "true" : "false") << ", " << Quote(t.base) << ", "
    << (r.isInterface ? "&" + r.iidName : "nullptr") << ", " << (r.isEnum ? "true" : "false") << "}";
  return o.str();
}

// Method leaves the switch and shares the final return, so the function has a result on every
// path.
std::string KindText(MemberKind k) {
  switch (k) {
    case MemberKind::Get:
      return "InvokeKind::PropertyGet";
    case MemberKind::Put:
      return "InvokeKind::PropertyPut";
    case MemberKind::PutRef:
      return "InvokeKind::PropertyPutRef";
    case MemberKind::Method:
      break;
  }
  return "InvokeKind::Method";
}

// The thunk of one member: converts the VARIANT slots to the declared C++ types, calls the
// virtual method, and moves values the method wrote through a temporary back into their slot.
void WriteThunk(std::ostream& o, const std::string& fn, const Interface& owner, const Member& m) {
  // Without parameters the slot array stays unnamed, as the thunk body has no use for it.
  o << "HRESULT " << fn << "(IDispatch* self, VARIANT*" << (m.params.empty() ? "" : " a") << ") {\n";
  // args holds the argument expressions in declaration order; after holds the statements that have
  // to run between the call and the return.
  std::vector<std::string> args, after;
  for (std::size_t i = 0; i < m.params.size(); ++i) {
    const ResolvedType& r = m.params[i].type.resolved;
    std::string slot = "a[" + std::to_string(i) + "]";
    std::string value = slot + "." + r.field;
    // True when the declared type differs from that of the VARIANT field carrying it, as with an
    // enumeration stored in a LONG.
    bool needsCast = r.cppType != r.fieldType;
    // An empty field name means that the parameter is the VARIANT itself, so the whole slot is
    // passed, or its address.
    if (r.field.empty()) {  // VARIANT
      args.push_back(r.byRef ? "&" + slot : slot);
    } else if (!r.byRef) {
      // With cppType Color, fieldType LONG and field lVal, the first argument becomes
      // static_cast<Color>(a[0].lVal).
      args.push_back(needsCast ? "static_cast<" + r.cppType + ">(" + value + ")" : value);
    } else if (!needsCast) {
      // The types agree, so the method writes straight into the slot and nothing needs copying
      // back.
      args.push_back("&" + value);
    } else {
      // A LONG* cannot be static_cast to a Color*, so the method gets the address of a local of
      // the declared type, which starts with the slot's value. The parameter index keeps the names
      // apart: the third parameter uses t2.
      std::string temp = "t" + std::to_string(i);
      o << "  " << r.cppType << " " << temp << " = static_cast<" << r.cppType << ">(" << value << ");\n";
      args.push_back("&" + temp);
      // An interface pointer goes back by plain assignment; other types are cast to the field's
      // type, as in a[0].lVal = static_cast<LONG>(t0).
      after.push_back("  " + value + " = " + (r.isInterface ? temp : "static_cast<" + r.fieldType + ">(" + temp + ")") +
                      ";\n");
    }
  }
  // The cast names the owner that came with the member, which need not be the interface whose
  // table is being written. static_cast makes no check at run time, so self must really be an
  // object of that interface.
  std::string call = "static_cast<" + owner.name + "*>(self)->" + CppMethodName(m) + "(";
  for (std::size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + args[i];
  call += ")";
  if (after.empty()) {
    o << "  return " << call << ";\n";
  } else {
    // The result is kept in hr because the copying back must follow the call. It happens whether
    // or not hr is a failure.
    o << "  HRESULT hr = " << call << ";\n";
    for (const auto& line : after) o << line;
    o << "  return hr;\n";
  }
  o << "}\n\n";
}

std::string ProgIdOf(const Library& lib, const Interface& itf) {
  for (const CoClass& c : lib.coclasses)
    if (c.defaultInterface == itf.name) return lib.name + "." + c.name;
  std::string name = itf.name.size() > 1 && itf.name[0] == 'I' ? itf.name.substr(1) : itf.name;
  return lib.name + "." + name;
}

}  // namespace

// The sections are in the order C++ needs: enumerations come before the method signatures that may
// use them, and forward declarations before the interface bodies. The interfaces are written in
// library order, so a base from the same library has to be listed ahead of those derived from it.
std::string WriteHeader(const Library& lib, const std::string& idlName) {
  std::ostringstream o;
  o << "// Generated by typelibgen from " << idlName << "; never edit: change the IDL instead.\n"
    << "// Declarations of the type library " << lib.name << ": identifiers, enumerations, interfaces and\n"
    << "// dispatch ids.\n"
    << "#pragma once\n\n"
    << "#include \"platform/dispatch.h\"\n"
    << "#include \"platform/oleauto.h\"\n"
    << "#include \"platform/typeinfo.h\"\n"
    << "#include \"platform/unknown.h\"\n\n";
  o << "inline constexpr GUID LIBID_" << lib.name << " = MakeGuid(\"" << lib.uuid << "\");\n\n";
  for (const CoClass& c : lib.coclasses)
    o << "inline constexpr CLSID CLSID_" << c.name << " = MakeGuid(\"" << c.uuid << "\");\n";
  o << "\n";
  // WriteTypeInfo builds the same DIID_ or IID_ name by the same test, so the two places must
  // change together.
  for (const Interface& i : lib.interfaces)
    o << "inline constexpr IID " << (i.dispinterface ? "DIID_" : "IID_") << i.name << " = MakeGuid(\"" << i.uuid
      << "\");\n";
  o << "\n";
  for (const EnumDef& e : lib.enums) {
    if (!e.helpString.empty()) o << "// " << e.helpString << "\n";
    // The enumerators of an unscoped enum land in the surrounding scope, so their names must be
    // unique across the library's enumerations.
    o << "enum " << e.name << " : LONG {\n";
    for (const auto& [name, value] : e.values) o << "  " << name << " = " << value << ",\n";
    o << "};\n\n";
  }
  // Lets a method mention an interface that is defined further down, or its own.
  for (const Interface& i : lib.interfaces) o << "struct " << i.name << ";\n";
  o << "\n";
  for (const Interface& i : lib.interfaces) {
    if (!i.helpString.empty()) o << "// " << i.helpString << "\n";
    // No virtual methods are declared for these, and WriteTypeInfo accordingly gives their members
    // a null thunk.
    if (i.dispinterface) {
      o << "// Dispatch-only: its members are reached through Invoke with the ids of " << i.name << "DispId.\n";
      o << "struct " << i.name << " : IDispatch {\n  LUMIQ_IID(\"" << i.uuid << "\");\n};\n\n";
      continue;
    }
    o << "struct " << i.name << " : " << i.base << " {\n  LUMIQ_IID(\"" << i.uuid << "\");\n";
    // Only the interface's own members are declared, as inherited ones come with the base. Their
    // order here is the order of the virtual methods, so reordering them changes the binary
    // layout.
    for (const Member& m : i.members) {
      o << "  STDMETHOD(" << CppMethodName(m) << ")(";
      for (std::size_t k = 0; k < m.params.size(); ++k)
        o << (k ? ", " : "") << ParamCppType(m.params[k]) << " " << CppName(m.params[k].name);
      o << ") = 0;\n";
    }
    o << "};\n\n";
  }
  for (const Interface& i : lib.interfaces) {
    o << "namespace " << i.name << "DispId {\n";
    // A property's get and put share one name, and a constant can be defined only once, so the
    // first member of a name supplies the id. The ids must be assigned before this runs: they are
    // dereferenced without a test.
    std::set<std::string> done;
    for (const auto& [owner, m] : FlattenMembers(lib, i))
      if (done.insert(m->name).second)
        o << "inline constexpr DISPID " << m->name << " = " << DispidText(*m->dispid) << ";\n";
    o << "}  // namespace " << i.name << "DispId\n\n";
  }
  o << "namespace " << lib.name << " {\n"
    << "// The library's type information: interfaces, classes, enumerations and attributes.\n"
    << "const lumiq::TypeLibInfo& TypeLibrary();\n"
    << "}  // namespace " << lib.name << "\n\n";
  o << "namespace lumiq {\n";
  // Explicit specializations have to be declared before code uses them, so they are announced here
  // and defined in the source that WriteTypeInfo writes.
  for (const Interface& i : lib.interfaces) {
    o << "template <>\nconst TypeInfo& TypeInfoOf<" << i.name << ">();\n";
    o << "template <>\nconst CoClassInfo* CoClassOf<" << i.name << ">();\n";
  }
  o << "}  // namespace lumiq\n";
  return o.str();
}

// Writes from the leaves to the root, because a constant must be declared before another refers to
// it: thunks and parameter tables, member tables, interface records, enumerations and classes,
// then the library record. The accessor functions come last.
std::string WriteTypeInfo(const Library& lib, const std::string& headerName) {
  std::ostringstream o;
  o << "// Generated by typelibgen; never edit: change the IDL instead.\n"
    << "// Type information of " << lib.name << " and the thunks through which Invoke reaches member code.\n"
    << "#include \"" << headerName << "\"\n\n"
    << "namespace " << lib.name << "::generated {\n"
    << "namespace {\n"
    << "using lumiq::InvokeKind;\n"
    << "using lumiq::MemberInfo;\n"
    << "using lumiq::ParamInfo;\n"
    << "using lumiq::kParamHasDefault;\n"
    << "using lumiq::kParamIn;\n"
    << "using lumiq::kParamOptional;\n"
    << "using lumiq::kParamOut;\n"
    << "using lumiq::kParamRetval;\n\n";
  for (const Interface& i : lib.interfaces) {
    o << "// ---- " << i.name << "\n\n";
    // The position goes into the generated names, so two members with the same method name still
    // get different thunks and tables. The third member of IShape has names containing IShape_2_.
    std::size_t index = 0;
    // Rows are collected while thunks and parameter tables go straight to the output, since the
    // member table can start only after everything it points to.
    std::vector<std::string> rows;
    for (const auto& [owner, m] : FlattenMembers(lib, i)) {
      std::string stem = i.name + "_" + std::to_string(index++) + "_" + CppMethodName(*m);
      std::string thunk = "nullptr";
      if (!i.dispinterface) {
        thunk = "&Call_" + stem;
        WriteThunk(o, "Call_" + stem, *owner, *m);
      }
      std::string params = "{}";
      // C++ has no arrays of length zero, so a member without parameters gets {} in its row and no
      // table.
      if (!m->params.empty()) {
        params = "kParams_" + stem;
        o << "constexpr ParamInfo " << params << "[] = {\n";
        for (const Param& p : m->params) {
          std::string flags;
          // Joins the names that apply with a bar: an optional input parameter gives kParamIn |
          // kParamOptional. If none applies, the 0 below is written.
          auto add = [&](bool on, const char* f) {
            if (on) flags += (flags.empty() ? "" : " | ") + std::string(f);
          };
          add(p.in, "kParamIn");
          add(p.out, "kParamOut");
          add(p.retval, "kParamRetval");
          add(p.optional, "kParamOptional");
          add(p.defaultValue.has_value(), "kParamHasDefault");
          o << "    {" << Quote(p.name) << ", " << TypeDescText(p.type) << ", " << (flags.empty() ? "0" : flags) << ", "
            << (p.defaultValue ? Quote(*p.defaultValue) : "nullptr") << "},\n";
        }
        o << "};\n\n";
      }
      std::ostringstream row;
      // Another positional initializer; its last two entries are the names of the parameter table
      // and thunk written just above.
      row << "    {" << Quote(m->name) << ", " << DispidText(*m->dispid) << ", " << KindText(m->kind) << ", "
          << (m->hidden ? "true" : "false") << ", " << Quote(m->helpString) << ", " << TypeDescText(m->result) << ", "
          << params << ", " << thunk << "},\n";
      rows.push_back(row.str());
    }
    // The table is left out when there is nothing to put in it, and the interface record below
    // then uses {}.
    if (!rows.empty()) {
      o << "constexpr MemberInfo kMembers_" << i.name << "[] = {\n";
      for (const auto& r : rows) o << r;
      o << "};\n\n";
    }
  }
  o << "}  // namespace\n\n";
  for (const Interface& i : lib.interfaces) {
    // Dispatch-only is tested first, so it wins over the dual flag if both are set.
    const char* kind = i.dispinterface ? "DispInterface" : i.dual ? "Dual" : "Interface";
    // Looks at the same flattened list that filled the rows, so kMembers_ is named exactly when
    // that table was written.
    bool hasMembers = !FlattenMembers(lib, i).empty();
    o << "constexpr lumiq::TypeInfo kType_" << i.name << "{" << Quote(i.name) << ", "
      << (i.dispinterface ? "DIID_" : "IID_") << i.name << ", lumiq::TypeKind::" << kind << ", "
      << (i.hidden ? "true" : "false") << ", " << Quote(i.helpString) << ", " << Quote(i.base) << ", "
      << Quote(ProgIdOf(lib, i)) << ", " << (hasMembers ? "kMembers_" + i.name : "{}") << "};\n";
  }
  o << "\nconstexpr const lumiq::TypeInfo* kInterfaces[] = {\n";
  for (const Interface& i : lib.interfaces) o << "    &kType_" << i.name << ",\n";
  o << "};\n\n";
  for (const EnumDef& e : lib.enums) {
    o << "constexpr lumiq::EnumValueInfo kValues_" << e.name << "[] = {\n";
    for (const auto& [name, value] : e.values) o << "    {" << Quote(name) << ", " << value << "},\n";
    o << "};\n";
  }
  // An enumeration may come without an identifier; GUID_NULL is then written instead of passing
  // empty text to MakeGuid.
  auto guidOrNull = [](const std::string& g) {
    return g.empty() ? std::string("GUID_NULL") : "MakeGuid(\"" + g + "\")";
  };
  if (!lib.enums.empty()) {
    o << "\nconstexpr lumiq::EnumInfo kEnums[] = {\n";
    for (const EnumDef& e : lib.enums)
      o << "    {" << Quote(e.name) << ", " << guidOrNull(e.uuid) << ", " << Quote(e.helpString) << ", kValues_"
        << e.name << "},\n";
    o << "};\n";
  }
  if (!lib.coclasses.empty()) {
    o << "\nconstexpr lumiq::CoClassInfo kCoClasses[] = {\n";
    for (const CoClass& c : lib.coclasses) {
      // Starting from 0 or the creatable flag gives the later bars a left operand: a control that
      // cannot be created gets 0 | lumiq::kClassControl.
      std::string flags = c.noncreatable ? "0" : "lumiq::kClassCreatable";
      if (c.control) flags += " | lumiq::kClassControl";
      if (c.hidden) flags += " | lumiq::kClassHidden";
      // The default interface is required and must be one of this library's, as its record is
      // named without a test. The event interface may be absent and then becomes nullptr.
      o << "    {" << Quote(c.name) << ", CLSID_" << c.name << ", " << Quote(c.helpString) << ", " << flags
        << ", &kType_" << c.defaultInterface << ", "
        << (c.eventInterface.empty() ? "nullptr" : "&kType_" + c.eventInterface) << "},\n";
    }
    o << "};\n";
  }
  // Uses {} under the same conditions that left out the class and enumeration tables above.
  o << "\nconstexpr lumiq::TypeLibInfo kLibrary{" << Quote(lib.name) << ", LIBID_" << lib.name << ", " << lib.major
    << ", " << lib.minor << ", " << lib.lcid << ", " << Quote(lib.helpString) << ", kInterfaces, "
    << (lib.coclasses.empty() ? "{}" : "kCoClasses") << ", " << (lib.enums.empty() ? "{}" : "kEnums") << "};\n\n";
  o << "}  // namespace " << lib.name << "::generated\n\n";
  // The tables sit in an unnamed namespace, so other sources cannot name them and go through this
  // function and the specializations below.
  o << "const lumiq::TypeLibInfo& " << lib.name << "::TypeLibrary() { return generated::kLibrary; }\n\n";
  for (const Interface& i : lib.interfaces) {
    o << "template <>\nconst lumiq::TypeInfo& lumiq::TypeInfoOf<" << i.name << ">() { return " << lib.name
      << "::generated::kType_" << i.name << "; }\n";
    // The first class whose default interface this is; a class names one default interface only.
    std::string coClass = "nullptr";
    // The index k fits kCoClasses because that table has one row per class in the same order.
    // Stopping at the first match agrees with ProgIdOf, so the class and the ProgID of an
    // interface belong together. Without a match the function returns nullptr and the table is not
    // mentioned.
    for (std::size_t k = 0; k < lib.coclasses.size(); ++k)
      if (lib.coclasses[k].defaultInterface == i.name) {
        coClass = "&" + lib.name + "::generated::kCoClasses[" + std::to_string(k) + "]";
        break;
      }
    o << "template <>\nconst lumiq::CoClassInfo* lumiq::CoClassOf<" << i.name << ">() { return " << coClass << "; }\n";
  }
  return o.str();
}

}  // namespace typelibgen
