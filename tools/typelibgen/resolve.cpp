// Checks a parsed library and works out, for every declared type, how its values travel in a
// VARIANT and what they are in C++.
#include <map>
#include <set>

#include "tools/typelibgen/idl.h"

namespace typelibgen {
namespace {

// VARTYPE values, spelled out here because the generator does not link the platform layer.
enum : std::uint16_t {
  kI2 = 2,
  kI4 = 3,
  kR4 = 4,
  kR8 = 5,
  kCY = 6,
  kDATE = 7,
  kBSTR = 8,
  kDISPATCH = 9,
  kERROR = 10,
  kBOOL = 11,
  kVARIANT = 12,
  kUNKNOWN = 13,
  kI1 = 16,
  kUI1 = 17,
  kUI2 = 18,
  kUI4 = 19,
  kI8 = 20,
  kUI8 = 21,
  kINT = 22,
  kUINT = 23,
  kVOID = 24,
  kHRESULT = 25,
  // This is a flag rather than a type of its own. It is ORed with the element type, so a SAFEARRAY
  // of VARIANT becomes 0x2000 | 12 = 0x200C.
  kARRAY = 0x2000,
};

// Describes how one IDL type name is carried. `cpp` is the type written in C++, while `field` and
// `fieldType` name the VARIANT member that holds the value and that member's own type. The two
// types can differ: OLE_COLOR keeps its name in C++ but is stored in ulVal as a ULONG. An empty
// `field` means that no single VARIANT member is named for the type, as for VARIANT itself,
// HRESULT and void.
struct Builtin {
  std::uint16_t vt;
  const char* cpp;
  const char* field;
  const char* fieldType;
};

// Lookup is by exact, case-sensitive spelling, so synonyms need their own rows and multiword names
// such as "unsigned long" must arrive with one space between the words.
const std::map<std::string, Builtin>& Builtins() {
  static const std::map<std::string, Builtin> table = {
      {"long", {kI4, "LONG", "lVal", "LONG"}},
      {"LONG", {kI4, "LONG", "lVal", "LONG"}},
      {"int", {kINT, "INT", "intVal", "INT"}},
      {"INT", {kINT, "INT", "intVal", "INT"}},
      {"unsigned long", {kUI4, "ULONG", "ulVal", "ULONG"}},
      {"ULONG", {kUI4, "ULONG", "ulVal", "ULONG"}},
      {"DWORD", {kUI4, "ULONG", "ulVal", "ULONG"}},
      {"unsigned int", {kUINT, "UINT", "uintVal", "UINT"}},
      {"UINT", {kUINT, "UINT", "uintVal", "UINT"}},
      {"short", {kI2, "SHORT", "iVal", "SHORT"}},
      {"SHORT", {kI2, "SHORT", "iVal", "SHORT"}},
      {"unsigned short", {kUI2, "USHORT", "uiVal", "USHORT"}},
      {"USHORT", {kUI2, "USHORT", "uiVal", "USHORT"}},
      {"WORD", {kUI2, "USHORT", "uiVal", "USHORT"}},
      {"char", {kI1, "CHAR", "cVal", "CHAR"}},
      {"small", {kI1, "CHAR", "cVal", "CHAR"}},
      {"unsigned char", {kUI1, "BYTE", "bVal", "BYTE"}},
      {"unsigned small", {kUI1, "BYTE", "bVal", "BYTE"}},
      {"byte", {kUI1, "BYTE", "bVal", "BYTE"}},
      {"BYTE", {kUI1, "BYTE", "bVal", "BYTE"}},
      {"__int64", {kI8, "LONGLONG", "llVal", "LONGLONG"}},
      {"hyper", {kI8, "LONGLONG", "llVal", "LONGLONG"}},
      {"int64", {kI8, "LONGLONG", "llVal", "LONGLONG"}},
      {"INT64", {kI8, "LONGLONG", "llVal", "LONGLONG"}},
      {"LONGLONG", {kI8, "LONGLONG", "llVal", "LONGLONG"}},
      {"unsigned __int64", {kUI8, "ULONGLONG", "ullVal", "ULONGLONG"}},
      {"unsigned hyper", {kUI8, "ULONGLONG", "ullVal", "ULONGLONG"}},
      {"uint64", {kUI8, "ULONGLONG", "ullVal", "ULONGLONG"}},
      {"UINT64", {kUI8, "ULONGLONG", "ullVal", "ULONGLONG"}},
      {"ULONGLONG", {kUI8, "ULONGLONG", "ullVal", "ULONGLONG"}},
      {"float", {kR4, "FLOAT", "fltVal", "FLOAT"}},
      {"single", {kR4, "FLOAT", "fltVal", "FLOAT"}},
      {"FLOAT", {kR4, "FLOAT", "fltVal", "FLOAT"}},
      {"double", {kR8, "DOUBLE", "dblVal", "DOUBLE"}},
      {"DOUBLE", {kR8, "DOUBLE", "dblVal", "DOUBLE"}},
      {"VARIANT_BOOL", {kBOOL, "VARIANT_BOOL", "boolVal", "VARIANT_BOOL"}},
      {"BSTR", {kBSTR, "BSTR", "bstrVal", "BSTR"}},
      {"DATE", {kDATE, "DATE", "date", "DATE"}},
      {"CURRENCY", {kCY, "CY", "cyVal", "CY"}},
      {"CY", {kCY, "CY", "cyVal", "CY"}},
      {"SCODE", {kERROR, "SCODE", "scode", "SCODE"}},
      {"VARIANT", {kVARIANT, "VARIANT", "", "VARIANT"}},
      {"OLE_COLOR", {kUI4, "OLE_COLOR", "ulVal", "ULONG"}},
      // stdole declares OLE_HANDLE as a signed 32-bit integer; it travels as one.
      {"OLE_HANDLE", {kI4, "OLE_HANDLE", "lVal", "LONG"}},
      {"HRESULT", {kHRESULT, "HRESULT", "", ""}},
      {"void", {kVOID, "void", "", ""}},
      {"SAFEARRAY(VARIANT)", {static_cast<std::uint16_t>(kARRAY | kVARIANT), "SAFEARRAY*", "parray", "SAFEARRAY*"}},
  };
  return table;
}

// Interfaces outside the library that members may use; by pointer only.
struct External {
  std::uint16_t vt;
  const char* iid;  // nullptr: plain IDispatch/IUnknown, no query needed
};
const std::map<std::string, External>& Externals() {
  static const std::map<std::string, External> table = {
      {"IDispatch", {kDISPATCH, nullptr}},
      {"IUnknown", {kUNKNOWN, nullptr}},
      {"IFontDisp", {kDISPATCH, "IID_IFontDisp"}},
  };
  return table;
}

// Fills t.resolved from the base name and pointer count, or throws IdlError. Names are tried as
// built-ins, then library enums, then externals, then library interfaces, and the first match
// wins, so a library type cannot replace a built-in of the same name. The interface branch reads
// derivesFromDispatch, so Resolve must have set that flag for every interface before the first
// call.
void ResolveType(const Library& lib, TypeRef& t, bool param) {
  ResolvedType& r = t.resolved;
  int valuePointers = 0;  // pointers that are part of the value itself (interfaces)
  if (auto b = Builtins().find(t.base); b != Builtins().end()) {
    r.vt = b->second.vt;
    r.cppType = b->second.cpp;
    r.field = b->second.field;
    r.fieldType = b->second.fieldType;
  } else if (const EnumDef* e = lib.FindEnum(t.base)) {
    // Enums travel as a 32-bit signed integer in lVal, while cppType keeps the enum's own name;
    // isEnum records that the two differ.
    r.vt = kI4;
    r.cppType = e->name;
    r.field = "lVal";
    r.fieldType = "LONG";
    r.isEnum = true;
  } else if (auto x = Externals().find(t.base); x != Externals().end()) {
    valuePointers = 1;
    r.vt = x->second.vt;
    r.cppType = t.base + "*";
    r.field = r.vt == kDISPATCH ? "pdispVal" : "punkVal";
    r.fieldType = r.vt == kDISPATCH ? "IDispatch*" : "IUnknown*";
    // Plain IDispatch and IUnknown leave this false because they have no IID to query for;
    // IFontDisp sets it and supplies its IID name.
    r.isInterface = x->second.iid != nullptr;
    r.iidName = x->second.iid ? x->second.iid : "";
  } else if (const Interface* i = lib.FindInterface(t.base)) {
    valuePointers = 1;
    bool dispatch = i->dispinterface || i->derivesFromDispatch;
    r.vt = dispatch ? kDISPATCH : kUNKNOWN;
    r.cppType = i->name + "*";
    r.field = dispatch ? "pdispVal" : "punkVal";
    r.fieldType = dispatch ? "IDispatch*" : "IUnknown*";
    r.isInterface = true;
    r.iidName = (i->dispinterface ? "DIID_" : "IID_") + i->name;
  } else {
    throw IdlError(t.line, "unknown type '" + t.base + "'");
  }
  if (t.pointers < valuePointers) throw IdlError(t.line, "interface " + t.base + " can only be used by pointer");
  // What remains after the interface's own pointer is a by-reference level, allowed once and only
  // on parameters. As parameters, long* gives 1 - 0 = 1 and an interface passed as IFoo** gives 2
  // - 1 = 1, so both are byRef; IFoo* gives 0 and is a plain value; long** gives 2 and is refused.
  // A result type of long* is refused too.
  int extra = t.pointers - valuePointers;
  if (extra > 1 || (extra == 1 && !param)) throw IdlError(t.line, "unsupported pointer level for '" + t.base + "'");
  r.byRef = extra == 1;
  // These two are valid only as result types. The pointer level is not considered, so a void*
  // parameter is refused as well.
  if ((r.vt == kVOID || r.vt == kHRESULT) && param) throw IdlError(t.line, "parameter of type " + t.base);
}

// Checks the direction attributes and accessor shape of one member. It reads resolved.byRef and
// resolved.vt, so ResolveType must already have run on all of the member's parameters.
void CheckMember(const Interface& itf, Member& m) {
  const std::string where = itf.name + "." + m.name;
  for (std::size_t i = 0; i < m.params.size(); ++i) {
    const Param& p = m.params[i];
    if (p.out && !p.type.resolved.byRef)
      throw IdlError(p.line, "[out] parameter " + p.name + " of " + where + " is not a pointer");
    // VARIANT is the one type that may be passed by pointer without [out]; for the others a
    // by-reference parameter has to return something.
    if (!p.out && p.type.resolved.byRef && p.type.resolved.vt != kVARIANT)
      throw IdlError(p.line, "pointer parameter " + p.name + " of " + where + " is not [out]");
    if (p.retval && (!p.out || i + 1 != m.params.size()))
      throw IdlError(p.line, "[retval] must be the last parameter and [out] (" + where + ")");
    if (p.retval && p.in) throw IdlError(p.line, "[retval] parameter " + p.name + " of " + where + " is also [in]");
    for (std::size_t j = 0; j < i; ++j)
      if (m.params[j].name == p.name) throw IdlError(p.line, "parameter " + p.name + " of " + where + " appears twice");
  }
  // The accessor rules below do not apply to dispinterface members, so a propget there needs no
  // [out, retval] parameter. The parameter checks above still hold for them.
  if (itf.dispinterface) return;
  bool hasRetval = !m.params.empty() && m.params.back().retval;
  if (m.kind == MemberKind::Get && !hasRetval)
    throw IdlError(m.line, "propget " + where + " has no [out, retval] parameter");
  // The empty test must come first, since back() on an empty vector is undefined. Earlier
  // parameters, such as property indexes, are left alone; only the last one has to be the incoming
  // value.
  if ((m.kind == MemberKind::Put || m.kind == MemberKind::PutRef) &&
      (m.params.empty() || !m.params.back().in || m.params.back().out || hasRetval))
    throw IdlError(m.line, "propput " + where + " must end with one [in] value parameter");
}

}  // namespace

// Validates the library and completes it in place. Interface flags are settled first, then enum
// constants are gathered, and only then are member types resolved, because that step depends on
// both. The first problem throws IdlError, leaving the library partly updated.
void Resolve(Library& lib) {
  std::set<std::string> guids;
  // One set serves the library, interfaces, enums and coclasses, so a uuid may not repeat across
  // kinds either. Empty uuids are skipped, which lets several items go without one. Values are
  // compared as text.
  auto uniqueGuid = [&](const std::string& g, int line, const std::string& of) {
    if (!g.empty() && !guids.insert(g).second) throw IdlError(line, "uuid of " + of + " is used twice");
  };
  uniqueGuid(lib.uuid, lib.line, "library " + lib.name);
  for (std::size_t k = 0; k < lib.interfaces.size(); ++k) {
    Interface& itf = lib.interfaces[k];
    uniqueGuid(itf.uuid, itf.line, itf.name);
    if (itf.dispinterface) {
      itf.derivesFromDispatch = true;
    } else if (itf.base == "IDispatch") {
      itf.derivesFromDispatch = true;
    } else if (itf.base != "IUnknown") {
      const Interface* base = nullptr;
      // Only interfaces before index k are searched, so the base's derivesFromDispatch is already
      // final when it is copied below. With A deriving from IDispatch and B from A, B gets true
      // through A. An interface naming itself as base is refused, unless an earlier one has that
      // name.
      for (std::size_t j = 0; j < k; ++j)
        if (lib.interfaces[j].name == itf.base) base = &lib.interfaces[j];
      if (!base || base->dispinterface)
        throw IdlError(itf.line, "base interface " + itf.base + " of " + itf.name + " is not declared before it");
      itf.derivesFromDispatch = base->derivesFromDispatch;
    }
    if (itf.dual && !itf.derivesFromDispatch)
      throw IdlError(itf.line, "dual interface " + itf.name + " does not derive from IDispatch");
  }
  for (const auto& e : lib.enums) uniqueGuid(e.uuid, e.line, e.name);
  // Constant names share one scope across all enums, because a parameter default refers to a
  // constant by name alone and must lead to one value.
  std::set<std::string> constants;
  for (const auto& e : lib.enums)
    for (const auto& [name, value] : e.values)
      if (!constants.insert(name).second) throw IdlError(e.line, "enumeration constant " + name + " is declared twice");

  std::map<std::string, std::int64_t> constantValues;
  for (const auto& e : lib.enums)
    for (const auto& [name, value] : e.values) constantValues[name] = value;

  for (Interface& itf : lib.interfaces) {
    std::map<std::string, std::int32_t> idByName;
    std::map<std::int32_t, std::string> nameById;
    // Numbering restarts for each interface. Members Foo, get Bar and put Bar, all without ids,
    // receive 0x60020000, 0x60020001 and 0x60020001.
    std::int32_t nextAuto = 0x60020000;
    for (Member& m : itf.members) {
      ResolveType(lib, m.result, false);
      for (Param& p : m.params) {
        ResolveType(lib, p.type, true);
        // An enumeration constant as default is stored as its number, which dispatch can read.
        if (p.defaultValue && constantValues.count(*p.defaultValue))
          p.defaultValue = std::to_string(constantValues[*p.defaultValue]);
      }
      CheckMember(itf, m);
      // Members without [id] get one from their position, as MIDL assigns them; the accessors of a
      // property share it.
      if (!m.dispid) {
        // An accessor also inherits an explicit id from an earlier one of the same name: if get
        // Bar has id 5, a later put Bar without an id becomes 5 and nextAuto does not advance.
        auto known = idByName.find(m.name);
        m.dispid = known != idByName.end() ? known->second : nextAuto++;
      }
      // Indexing creates an empty entry for a new id, so an empty owner means the id is still
      // free. The same name may claim an id again, which is how accessors share it.
      auto& owner = nameById[*m.dispid];
      if (!owner.empty() && owner != m.name)
        throw IdlError(m.line, "dispatch id of " + itf.name + "." + m.name + " is already used by " + owner);
      owner = m.name;
      idByName[m.name] = *m.dispid;
      for (const Member& other : itf.members) {
        // Stopping at the member itself compares it with earlier ones only. A get and a put of the
        // same name pass because their kinds differ.
        if (&other == &m) break;
        if (other.name == m.name && other.kind == m.kind)
          throw IdlError(m.line, itf.name + "." + m.name + " is declared twice");
      }
    }
  }
  for (const CoClass& c : lib.coclasses) {
    uniqueGuid(c.uuid, c.line, c.name);
    const Interface* d = lib.FindInterface(c.defaultInterface);
    // The default interface may not be a dispinterface, whereas the optional event interface below
    // must be one.
    if (c.defaultInterface.empty() || !d || d->dispinterface)
      throw IdlError(c.line, "coclass " + c.name + " needs a default interface declared in the library");
    if (!c.eventInterface.empty()) {
      const Interface* e = lib.FindInterface(c.eventInterface);
      if (!e || !e->dispinterface)
        throw IdlError(c.line, "event interface of " + c.name + " is not a dispinterface of the library");
    }
  }
}

// Lists inherited members before the interface's own, recursing until the base name is not an
// interface of the library. Each pair holds the interface that declares the member, not the one
// asked about. The pointers refer into the library, so its interface and member vectors must not
// change while the list is in use.
std::vector<std::pair<const Interface*, const Member*>> FlattenMembers(const Library& lib, const Interface& itf) {
  std::vector<std::pair<const Interface*, const Member*>> out;
  if (const Interface* base = lib.FindInterface(itf.base)) out = FlattenMembers(lib, *base);
  for (const Member& m : itf.members) out.emplace_back(&itf, &m);
  return out;
}

// The prefixes keep the accessors of one property apart: Get, Put and PutRef of Bar become
// get_Bar, put_Bar and putref_Bar. Ordinary methods keep their name.
std::string CppMethodName(const Member& m) {
  switch (m.kind) {
    case MemberKind::Get:
      return "get_" + m.name;
    case MemberKind::Put:
      return "put_" + m.name;
    case MemberKind::PutRef:
      return "putref_" + m.name;
    case MemberKind::Method:
      break;
  }
  return m.name;
}

}  // namespace typelibgen
