// Lookups in generated type information.
#include "platform/typeinfo.h"

#include <cctype>

namespace lumiq {
namespace {

// Folds only A to Z, whatever the locale. The result is narrowed to char, so a wide character must
// be range-checked first: U+0161 would come out as 0x61, the letter a.
char LowerAscii(char32_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// A declared name (ASCII) against a caller's UTF-16 name; non-ASCII never matches.
bool NameEquals(const char* declared, std::u16string_view name) {
  std::string_view d(declared);
  if (d.size() != name.size()) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // The range test has to come first, because it stops the narrowing in LowerAscii from turning
    // a non-ASCII character into a false match.
    if (name[i] > 0x7F || LowerAscii(static_cast<unsigned char>(d[i])) != LowerAscii(name[i])) return false;
  }
  return true;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(static_cast<unsigned char>(a[i])) != LowerAscii(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const TypeInfo* FindInterface(const TypeLibInfo& lib, REFIID iid) {
  // A linear scan where the first match wins; the result points into the library's own table, so
  // the caller does not free it.
  for (const TypeInfo* t : lib.interfaces)
    if (t->iid == iid) return t;
  return nullptr;
}

const TypeInfo* FindInterface(const TypeLibInfo& lib, std::string_view name) {
  for (const TypeInfo* t : lib.interfaces)
    if (EqualsIgnoreCase(t->name, name)) return t;
  return nullptr;
}

const CoClassInfo* FindCoClass(const TypeLibInfo& lib, REFCLSID clsid) {
  // The loop variable must stay a reference, since its address is returned and has to be that of
  // the table entry.
  for (const CoClassInfo& c : lib.coclasses)
    if (c.clsid == clsid) return &c;
  return nullptr;
}

const CoClassInfo* FindCoClass(const TypeLibInfo& lib, std::string_view name) {
  for (const CoClassInfo& c : lib.coclasses)
    if (EqualsIgnoreCase(c.name, name)) return &c;
  return nullptr;
}

const EnumInfo* FindEnum(const TypeLibInfo& lib, std::string_view name) {
  for (const EnumInfo& e : lib.enums)
    if (EqualsIgnoreCase(e.name, name)) return &e;
  return nullptr;
}

const MemberInfo* FindMember(const TypeInfo& type, std::u16string_view name) {
  for (const MemberInfo& m : type.members)
    if (NameEquals(m.name, name)) return &m;
  return nullptr;
}

const MemberInfo* FindMember(const TypeInfo& type, std::string_view name) {
  for (const MemberInfo& m : type.members)
    if (EqualsIgnoreCase(m.name, name)) return &m;
  return nullptr;
}

const MemberInfo* FindMemberByDispid(const TypeInfo& type, DISPID id, WORD flags) {
  // Access kinds are single bits, so flags may combine several: 3 accepts a method (1) or a
  // property get (2), while 0 matches nothing.
  for (const MemberInfo& m : type.members)
    if (m.dispid == id && (static_cast<WORD>(m.kind) & flags)) return &m;
  return nullptr;
}

bool HasDispid(const TypeInfo& type, DISPID id) {
  // Ignores the access kind, so an id can be found here and still be missed by FindMemberByDispid.
  for (const MemberInfo& m : type.members)
    if (m.dispid == id) return true;
  return false;
}

}  // namespace lumiq
