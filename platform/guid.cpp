/*
 * Converts GUIDs to and from text, written as upper-case hexadecimal in braces. GuidToString and
 * GuidFromString work on narrow strings; the functions for other systems than Windows wrap them,
 * adding UTF-16 conversion, null checks and COM result codes. A failed parse leaves the caller's
 * GUID as it was.
 */
#include <cstdio>

#include "platform/oleauto.h"
#include "platform/strings.h"

std::string GuidToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1), g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool GuidFromString(std::string_view s, GUID& out) {
  // Braces are optional but must come as a pair: 38 characters are the braced form, cut here to
  // the bare 36 that the fixed offsets below count on.
  if (s.size() == 38) {
    if (s.front() != '{' || s.back() != '}') return false;
    s = s.substr(1, 36);
  }
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  auto field = [&](std::size_t at, std::size_t digits, std::uint64_t& v) {
    v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      int d = lumiq::detail::HexDigit(s[at + i]);
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return true;
  };
  GUID g{};
  std::uint64_t v = 0;
  if (!field(0, 8, v)) return false;
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!field(9, 4, v)) return false;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!field(14, 4, v)) return false;
  g.Data3 = static_cast<std::uint16_t>(v);
  // Offsets of the digit pairs of the last eight bytes; the jump from 21 to 24 steps over the
  // hyphen at 23.
  static constexpr std::size_t kBytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!field(kBytes[i], 2, v)) return false;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  out = g;
  return true;
}

#ifndef _WIN32
// The system's own on Windows.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!out) return E_POINTER;
  if (!text) return CO_E_CLASSSTRING;
  GUID g;
  if (!GuidFromString(lumiq::Utf16ToUtf8(text), g)) return CO_E_CLASSSTRING;
  *out = g;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) { return CLSIDFromString(text, out) == S_OK ? S_OK : E_INVALIDARG; }

int StringFromGUID2(REFGUID g, LPOLESTR buffer, int size) {
  std::string s = GuidToString(g);
  // The returned length includes the terminator, so 38 characters give 39. A smaller buffer is
  // left untouched and the result is 0.
  if (!buffer || size < static_cast<int>(s.size()) + 1) return 0;
  for (std::size_t i = 0; i < s.size(); ++i) buffer[i] = static_cast<char16_t>(s[i]);
  buffer[s.size()] = 0;
  return static_cast<int>(s.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID g, LPOLESTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  StringFromGUID2(g, *out, 39);
  return S_OK;
}
#endif
