// Type information of an automation library: interfaces with their members and parameters,
// classes, enumerations and the library's attributes. The tables are generated from the library's
// IDL (tools/typelibgen) and drive late binding: name lookup, argument checks and coercion, and
// the call of the member through its generated thunk.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/oleauto.h"

namespace lumiq {

// Access kinds, with the values of the system's INVOKEKIND so that they can be tested against the
// DISPATCH_* flags of an Invoke call.
enum class InvokeKind : WORD {
  Method = DISPATCH_METHOD,
  PropertyGet = DISPATCH_PROPERTYGET,
  PropertyPut = DISPATCH_PROPERTYPUT,
  PropertyPutRef = DISPATCH_PROPERTYPUTREF,
};

// The type of a parameter or result as declared. vt is the automation type a value travels as:
// enumerations as VT_I4, interfaces derived from IDispatch as VT_DISPATCH, other interfaces as
// VT_UNKNOWN. byRef is set for [out] and [in,out] parameters (the declared type is a pointer).
struct TypeDesc {
  VARTYPE vt = VT_EMPTY;
  bool byRef = false;
  const char* name = "";     // as written in the IDL: "long", "BSTR", "TxWebErrorStatus", "ILumiqFrame"
  const IID* iid = nullptr;  // a particular interface, when the type is one (not plain IDispatch/IUnknown)
  bool isEnum = false;
};

enum ParamFlags : std::uint8_t {
  kParamIn = 0x01,
  kParamOut = 0x02,
  kParamRetval = 0x04,
  kParamOptional = 0x08,
  kParamHasDefault = 0x10,
};

struct ParamInfo {
  const char* name;
  TypeDesc type;
  std::uint8_t flags;
  const char* defaultValue = nullptr;  // text of [defaultvalue(...)]: a number, a quoted string or a name
  bool In() const { return flags & kParamIn; }
  bool Out() const { return flags & kParamOut; }
  bool Retval() const { return flags & kParamRetval; }
  bool Optional() const { return flags & (kParamOptional | kParamHasDefault); }
};

// Calls the member on an object: self is the object's pointer for the member's interface, given as
// IDispatch; args holds one VARIANT per declared parameter (retval included), in declaration order,
// each already of the declared type. By-reference parameters are passed as pointers into args, so
// that values written by the member are found there afterwards.
using MemberThunk = HRESULT (*)(IDispatch* self, VARIANT* args);

struct MemberInfo {
  const char* name;
  DISPID dispid;
  InvokeKind kind;
  bool hidden;
  const char* helpString;
  TypeDesc result;  // HRESULT for interface members; void or HRESULT for events as declared
  std::span<const ParamInfo> params;
  MemberThunk thunk;  // nullptr for members of dispatch-only (event) interfaces
  bool HasRetval() const { return !params.empty() && params.back().Retval(); }
};

enum class TypeKind : std::uint8_t { Dual, Interface, DispInterface };

struct TypeInfo {
  const char* name;
  IID iid;
  TypeKind kind;
  bool hidden;
  const char* helpString;
  const char* baseName;  // "IDispatch", "IUnknown" or an interface of the library; empty for dispinterfaces
  const char* progId;    // "<Library>.<Class>" of the class whose default interface this is
  std::span<const MemberInfo> members;  // inherited members of library interfaces first
};

enum CoClassFlags : std::uint8_t {
  kClassCreatable = 0x01,
  kClassControl = 0x02,
  kClassHidden = 0x04,
};

struct CoClassInfo {
  const char* name;
  CLSID clsid;
  const char* helpString;
  std::uint8_t flags;
  const TypeInfo* defaultInterface;
  const TypeInfo* eventInterface;  // nullptr when the class raises no events
  bool Creatable() const { return flags & kClassCreatable; }
  bool Control() const { return flags & kClassControl; }
  bool Hidden() const { return flags & kClassHidden; }
};

struct EnumValueInfo {
  const char* name;
  LONG value;
};

struct EnumInfo {
  const char* name;
  GUID guid;
  const char* helpString;
  std::span<const EnumValueInfo> values;  // in declaration order
};

struct TypeLibInfo {
  const char* name;
  GUID libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const char* helpString;
  std::span<const TypeInfo* const> interfaces;  // dual and dispatch-only interfaces
  std::span<const CoClassInfo> coclasses;
  std::span<const EnumInfo> enums;
};

// The type information of an interface of a generated library; the generated header declares one
// definition per interface.
template <class Interface>
const TypeInfo& TypeInfoOf();
// The class whose default interface that is; nullptr when no class of the library has it as its
// default. Declared by the generated header for every interface, like TypeInfoOf.
template <class Interface>
const CoClassInfo* CoClassOf();

// The system's type information for an interface or class of the type library that this module
// carries as its TYPELIB resource, so that hosts reading type information see the library they
// registered. With info null it only tells whether there is any. E_NOTIMPL where the platform keeps
// no type libraries (Linux, whose late binding runs from the generated tables alone).
HRESULT LoadModuleTypeInfo(REFGUID guid, ITypeInfo** info);

// Lookups: nullptr when there is none. Names compare case-insensitively, as late binding does.
const TypeInfo* FindInterface(const TypeLibInfo& lib, REFIID iid);
const TypeInfo* FindInterface(const TypeLibInfo& lib, std::string_view name);
const CoClassInfo* FindCoClass(const TypeLibInfo& lib, REFCLSID clsid);
const CoClassInfo* FindCoClass(const TypeLibInfo& lib, std::string_view name);
const EnumInfo* FindEnum(const TypeLibInfo& lib, std::string_view name);
// The first member with that name, any access kind; use FindMemberByDispid for one access kind.
const MemberInfo* FindMember(const TypeInfo& type, std::u16string_view name);
const MemberInfo* FindMember(const TypeInfo& type, std::string_view name);
// The member with that dispatch id whose access kind is one of those in flags (DISPATCH_*).
const MemberInfo* FindMemberByDispid(const TypeInfo& type, DISPID id, WORD flags);
bool HasDispid(const TypeInfo& type, DISPID id);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace lumiq
