// Basic system types, result codes and GUIDs, with the names and values the Windows API gives them,
// so that code above the platform layer reads like the system code it stands in for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
// The system's own declarations; only what the system lacks follows below.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>
#include <shlwapi.h>
#include <comcat.h>

// Codes from 0x80000000 up do not fit a signed 32-bit value as written; the cast keeps the bits
// and makes them negative, which is what marks a failure.
constexpr HRESULT HR(std::uint32_t v) { return static_cast<HRESULT>(v); }
#else
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using UINT32 = std::uint32_t;
using INT32 = std::int32_t;
using BOOL = std::int32_t;
using FLOAT = float;
using DOUBLE = double;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using OLECHAR = WCHAR;
using LCID = DWORD;
using SCODE = LONG;
using HRESULT = std::int32_t;
using HANDLE = void*;
using HWND = void*;   // virtual window handle (see platform/window.h)
using HMODULE = void*;
using HINSTANCE = void*;
using UINT_PTR = std::uintptr_t;
using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using LRESULT = std::intptr_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Interface methods carry no calling convention on this platform; the macros keep declarations
// readable for anyone who knows the system headers.
#define STDMETHODCALLTYPE
// Expands to the start of a virtual method returning HRESULT, so a declaration reads
// STDMETHOD(Name)(parameters). The IMP forms below leave out virtual and suit overrides.
#define STDMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#define STDMETHOD_(type, name) virtual type STDMETHODCALLTYPE name
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// Exported functions of system libraries (the engine loader's entry points, for one).
#define STDAPICALLTYPE

// Only the sign bit decides, so S_FALSE (1) counts as success just like S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
  // Severity goes to bit 31, the facility starts at bit 16 and the code fills the low half.
  // MAKE_HRESULT(1, 4, 0x200) gives 0x80040200. The code is not masked, so it must fit in 16 bits
  // or it runs into the facility.
  return static_cast<HRESULT>((static_cast<std::uint32_t>(sev) << 31) | (static_cast<std::uint32_t>(fac) << 16) | code);
}
constexpr int FACILITY_WIN32 = 7;
constexpr int FACILITY_ITF = 4;
constexpr int FACILITY_DISPATCH = 2;
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t err) {
  // Zero stays S_OK, and a value with the top bit set is taken as an HRESULT already and passes
  // unchanged. Any other error keeps its low 16 bits under facility 7: 5 becomes 0x80070005, the
  // same value as E_ACCESSDENIED.
  return static_cast<int32_t>(err) <= 0 ? static_cast<HRESULT>(err)
                                       : static_cast<HRESULT>((err & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
constexpr HRESULT HR(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
// A success code, so a caller that must tell it from S_OK has to compare with S_OK rather than use
// SUCCEEDED.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = HR(0x80004002);
constexpr HRESULT E_POINTER = HR(0x80004003);
constexpr HRESULT E_ABORT = HR(0x80004004);
constexpr HRESULT E_FAIL = HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = HR(0x80070005);
constexpr HRESULT E_HANDLE = HR(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = HR(0x8007000E);
// The low half is 87, so this equals HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER).
constexpr HRESULT E_INVALIDARG = HR(0x80070057);
constexpr HRESULT E_ILLEGAL_METHOD_CALL = HR(0x8000000E);
constexpr HRESULT E_BOUNDS = HR(0x8000000B);
constexpr HRESULT CLASS_E_NOAGGREGATION = HR(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HR(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = HR(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = HR(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = HR(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = HR(0x80040152);
constexpr HRESULT CO_E_CLASSSTRING = HR(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = HR(0x8004E021);
constexpr HRESULT CO_E_ERRORINDLL = HR(0x800401F9);
constexpr HRESULT CONNECT_E_NOCONNECTION = HR(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = HR(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = HR(0x80040202);
constexpr HRESULT CONNECT_E_OVERRIDDEN = HR(0x80040203);
// Same number as CONNECT_E_NOCONNECTION, as the next is the same as CONNECT_E_ADVISELIMIT. Codes
// of facility 4 have a meaning only together with the interface or function that returned them, so
// the two sets cannot share one switch.
constexpr HRESULT SELFREG_E_TYPELIB = HR(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = HR(0x80040201);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HR(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = HR(0x8002801D);
constexpr HRESULT STG_E_INVALIDFUNCTION = HR(0x80030001);
constexpr HRESULT STG_E_SEEKERROR = HR(0x80030019);
constexpr HRESULT STG_E_MEDIUMFULL = HR(0x80030070);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HR(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HR(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = HR(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = HR(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = HR(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = HR(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = HR(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = HR(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = HR(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = HR(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = HR(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = HR(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HR(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HR(0x8002000F);

// These are plain Win32 codes, not HRESULTs. They are positive, so SUCCEEDED would accept them;
// pass them through HRESULT_FROM_WIN32 before returning them as a result.
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_NOT_FOUND = 1168;
constexpr std::uint32_t ERROR_CANCELLED = 1223;
constexpr std::uint32_t ERROR_INVALID_STATE = 5023;
constexpr std::uint32_t ERROR_TIMEOUT = 1460;

// The fields add up to 16 bytes (4 + 2 + 2 + 8) without padding, the system's layout for a GUID.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  // Being constexpr, it also works on identifiers built at compile time. C++20 derives != from it,
  // which ComObject::FindInterface relies on.
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;
constexpr GUID GUID_NULL{};

#endif  // _WIN32

namespace lumiq::detail {
constexpr int HexDigit(char c) {
  // Gives -1 for anything that is not a hex digit, so callers must test the sign before using the
  // value.
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
// Reads digits characters starting at position at, most significant first. It does no bounds
// check, so the caller must have verified the length; up to 16 digits fit the result.
constexpr std::uint64_t HexField(std::string_view s, std::size_t at, std::size_t digits) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    int d = HexDigit(s[at + i]);
    if (d < 0) throw "invalid GUID digit";  // only reachable at compile time
    // For "C0" the value goes from 12 to 12 * 16 + 0 = 192.
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}
}  // namespace lumiq::detail

// GUID from its registry form without braces, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", at compile time.
consteval GUID MakeGuid(std::string_view s) {
  using lumiq::detail::HexField;
  // The length is tested first, so the index checks after it, and the unchecked reads in HexField,
  // stay inside the text. A throw reached during constant evaluation is a compile error, so a
  // mistyped identifier stops the build.
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "invalid GUID";
  GUID g{};
  // The groups start at 0, 9, 14, 19 and 24, each one past a dash. The first three are read as
  // whole numbers.
  g.Data1 = static_cast<std::uint32_t>(HexField(s, 0, 8));
  g.Data2 = static_cast<std::uint16_t>(HexField(s, 9, 4));
  g.Data3 = static_cast<std::uint16_t>(HexField(s, 14, 4));
  // The fourth and fifth groups are stored byte by byte in text order, so "C000" gives 0xC0 and
  // then 0x00 on a machine of any byte order.
  g.Data4[0] = static_cast<std::uint8_t>(HexField(s, 19, 2));
  g.Data4[1] = static_cast<std::uint8_t>(HexField(s, 21, 2));
  // The last pass, i = 5, reads positions 34 and 35, the end of the 36 characters, into Data4[7].
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(HexField(s, 24 + 2 * static_cast<std::size_t>(i), 2));
  return g;
}

// Registry form with braces and upper-case digits: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GuidToString(const GUID& g);
// Accepts the registry form with or without braces, any letter case. False on anything else.
bool GuidFromString(std::string_view text, GUID& out);
#ifndef _WIN32
// CLSID and IID are both aliases of GUID here, so the compiler will not notice one being passed
// for the other.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
HRESULT IIDFromString(LPCOLESTR text, IID* out);
// Writes the braced form (38 characters and a terminator) into buffer; returns characters written
// including the terminator, or 0 when the buffer is too small.
int StringFromGUID2(REFGUID g, LPOLESTR buffer, int size);
// The caller owns the returned string and releases it with CoTaskMemFree, unlike StringFromGUID2,
// which fills a buffer the caller supplies.
HRESULT StringFromCLSID(REFCLSID g, LPOLESTR* out);  // CoTaskMemAlloc'ed
#endif
