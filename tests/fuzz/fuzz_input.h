// Helpers shared by the fuzz targets: turning the fuzzer's bytes into the text the code under test
// receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/strings.h"

namespace lumiq::fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// UTF-16 text from the bytes: a leading 0x01 byte takes the rest as raw UTF-16 code units (so that
// lone surrogates and U+0000 are reachable), anything else is read as UTF-8 (so that seeds and
// dictionaries stay readable).
inline std::u16string Utf16Input(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == 0x01) {
    std::u16string out;
    for (std::size_t i = 1; i + 1 < size; i += 2)
      out += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return out;
  }
  return Utf8ToUtf16(Bytes(data, size));
}

}  // namespace lumiq::fuzz
