// Task-memory strings on Windows come from the system's task allocator.
#include <cstring>

#include "platform/ole.h"

namespace lumiq {

CoTaskMemString CoTaskMemString::From(std::u16string_view text) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!p) return {};
  if (!text.empty()) std::memcpy(p, text.data(), text.size() * sizeof(WCHAR));
  p[text.size()] = 0;
  return Adopt(p);
}

}  // namespace lumiq
