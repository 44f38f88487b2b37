/*
 * Maps the COM task allocator onto the C heap and builds owned, zero-terminated UTF-16 strings on
 * top of it.
 */
#include <cstdlib>
#include <cstring>

#include "platform/ole.h"

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }

void* CoTaskMemRealloc(void* p, std::size_t size) {
  if (!p) return CoTaskMemAlloc(size);
  // Size zero frees the block, so a null result here is not a failure.
  if (size == 0) {
    std::free(p);
    return nullptr;
  }
  return std::realloc(p, size);
}

void CoTaskMemFree(void* p) { std::free(p); }

namespace lumiq {

CoTaskMemString CoTaskMemString::From(std::u16string_view text) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (!p) return {};
  if (!text.empty()) std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
  p[text.size()] = 0;
  return Adopt(p);
}

}  // namespace lumiq
