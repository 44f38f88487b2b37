// The model of a type library as read from its IDL: what the parser produces and the writers of
// the generated header and type-information tables consume.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace typelibgen {

// A fault in the IDL, reported as "<file>:<line>: error: <message>".
struct IdlError : std::runtime_error {
  IdlError(int line, const std::string& message) : std::runtime_error(message), line(line) {}
  int line;
};

// How a value of a declared type travels and what it is in C++.
struct ResolvedType {
  std::uint16_t vt = 0;   // VARTYPE; enums VT_I4, interfaces VT_DISPATCH or VT_UNKNOWN
  std::string cppType;    // without the pointer that makes a parameter by-reference
  std::string field;      // VARIANT member holding the value ("lVal"); empty for VARIANT itself
  std::string fieldType;  // C++ type of that member, for conversions in thunks
  bool isEnum = false;
  bool isInterface = false;  // a particular interface (needs a query), not plain IDispatch/IUnknown
  std::string iidName;       // constant naming the interface's IID, for particular interfaces
  bool byRef = false;
};

struct TypeRef {
  std::string base;  // "long", "unsigned long", "BSTR", "SAFEARRAY(VARIANT)", "ILumiqFrame"...
  int pointers = 0;
  int line = 0;
  ResolvedType resolved;
};

struct Param {
  std::string name;
  TypeRef type;
  bool in = false, out = false, retval = false, optional = false;
  std::optional<std::string> defaultValue;
  int line = 0;
};

enum class MemberKind { Method, Get, Put, PutRef };

struct Member {
  std::string name;
  std::optional<std::int32_t> dispid;  // set for every member once resolved
  MemberKind kind = MemberKind::Method;
  bool hidden = false;
  std::string helpString;
  TypeRef result;
  std::vector<Param> params;
  int line = 0;
};

struct Interface {
  std::string name;
  std::string uuid;
  std::string helpString;
  std::string base;  // empty for dispinterfaces
  bool dual = false;
  bool dispinterface = false;
  bool hidden = false;
  std::vector<Member> members;
  int line = 0;
  bool derivesFromDispatch = false;  // resolved after parsing
};

struct EnumDef {
  std::string name;
  std::string uuid;
  std::string helpString;
  std::vector<std::pair<std::string, std::int64_t>> values;
  int line = 0;
};

struct CoClass {
  std::string name;
  std::string uuid;
  std::string helpString;
  bool control = false, hidden = false, noncreatable = false;
  std::string defaultInterface;
  std::string eventInterface;
  int line = 0;
};

struct Library {
  std::string name;
  std::string uuid;
  int major = 0, minor = 0;
  std::uint32_t lcid = 0;
  std::string helpString;
  std::vector<Interface> interfaces;  // in declaration order; bases come first
  std::vector<EnumDef> enums;
  std::vector<CoClass> coclasses;
  int line = 0;

  const Interface* FindInterface(const std::string& name) const;
  const EnumDef* FindEnum(const std::string& name) const;
};

// Parses the IDL text; throws IdlError on anything outside the supported subset.
Library ParseIdl(const std::string& text);
// Checks the library and resolves every type; throws IdlError.
void Resolve(Library& lib);

// The members of an interface in function-table order, inherited ones first, each with the name of
// the interface that declares it.
std::vector<std::pair<const Interface*, const Member*>> FlattenMembers(const Library& lib, const Interface& itf);
std::string CppMethodName(const Member& m);

std::string WriteHeader(const Library& lib, const std::string& idlName);
std::string WriteTypeInfo(const Library& lib, const std::string& headerName);

}  // namespace typelibgen
