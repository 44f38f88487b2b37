// BSTR storage: a 32-bit byte count, then the characters, then a NUL character. The pointer handed
// out points at the first character, so a BSTR reads as a plain NUL-terminated string as well.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/oleauto.h"
#include "platform/strings.h"

namespace {

using Prefix = std::uint32_t;

// Allocates room for byteLength bytes of text and a two-byte terminator; the text is not set.
BSTR AllocateBytes(UINT byteLength) {
  // The byte count must fit the prefix, with room for the header and terminator in size_t.
  if (byteLength > std::numeric_limits<Prefix>::max() - sizeof(Prefix) - sizeof(OLECHAR)) return nullptr;
  const std::size_t total = sizeof(Prefix) + byteLength + sizeof(OLECHAR) + (byteLength & 1);
  auto* block = static_cast<char*>(std::malloc(total));
  if (!block) return nullptr;
  Prefix prefix = byteLength;
  std::memcpy(block, &prefix, sizeof prefix);
  char* text = block + sizeof(Prefix);
  std::memset(text + byteLength, 0, sizeof(OLECHAR) + (byteLength & 1));
  return reinterpret_cast<BSTR>(text);
}

char* BlockOf(BSTR s) { return reinterpret_cast<char*>(s) - sizeof(Prefix); }

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(lumiq::WideLength(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > (std::numeric_limits<UINT>::max() - 16) / sizeof(OLECHAR)) return nullptr;
  BSTR s = AllocateBytes(length * static_cast<UINT>(sizeof(OLECHAR)));
  if (!s) return nullptr;
  if (text)
    std::memcpy(s, text, length * sizeof(OLECHAR));
  else
    std::memset(s, 0, length * sizeof(OLECHAR));
  return s;
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  BSTR s = AllocateBytes(length);
  if (!s) return nullptr;
  if (bytes)
    std::memcpy(s, bytes, length);
  else
    std::memset(s, 0, length);
  return s;
}

void SysFreeString(BSTR s) {
  if (s) std::free(BlockOf(s));
}

UINT SysStringByteLen(BSTR s) {
  if (!s) return 0;
  Prefix prefix;
  std::memcpy(&prefix, BlockOf(s), sizeof prefix);
  return prefix;
}

UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(OLECHAR); }

BOOL SysReAllocString(BSTR* s, LPCOLESTR text) {
  if (!s) return FALSE;
  // A fresh copy first: text may point into the string being replaced.
  BSTR fresh = SysAllocString(text ? text : u"");
  if (!fresh) return FALSE;
  SysFreeString(*s);
  *s = fresh;
  return TRUE;
}
