// Text conversions between the UTF-8 used on this machine (file names, the log, the system's ANSI
// code page) and the UTF-16 of automation strings. Invalid input never throws: unpaired surrogates
// and malformed UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace lumiq {
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Length of a NUL-terminated UTF-16 string; 0 for nullptr.
std::size_t WideLength(const char16_t* text);
// Case-insensitive comparison of ASCII letters, as automation name lookup does it.
// The system's wide strings (WCHAR, OLECHAR, BSTR) and the char16_t strings used above the
// platform layer hold the same UTF-16 code units; these view one as the other at the boundary. Where
// the system's WCHAR is char16_t itself they change nothing.
inline const WCHAR* AsWide(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }
inline WCHAR* AsWide(char16_t* text) { return reinterpret_cast<WCHAR*>(text); }
inline const char16_t* AsU16(const WCHAR* text) { return reinterpret_cast<const char16_t*>(text); }
inline char16_t* AsU16(WCHAR* text) { return reinterpret_cast<char16_t*>(text); }
bool EqualsIgnoreCaseAscii(std::u16string_view a, std::u16string_view b);
std::u16string ToLowerAscii(std::u16string_view text);
}  // namespace lumiq

// Shorthand for literals of engine and automation strings: u"text" is already UTF-16.
