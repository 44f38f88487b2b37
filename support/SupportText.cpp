// Text helpers for log lines and the about page: results and handles.
#include <array>
#include <cstdio>
#include <utility>

#include "support/SupportLog.h"

namespace lumiq {

namespace {

struct KnownResult {
  std::uint32_t value;
  const char* text;
};

// The texts carry all eight digits, so HResultText returns them unchanged; without the first entry
// 0 would come out as "0x0".
constexpr std::array<KnownResult, 12> kKnownResults{{
    {0x00000000, "0x00000000 (S_OK)"},
    {0x00000001, "0x00000001 (S_FALSE)"},
    {0x80004001, "0x80004001 (E_NOTIMPL)"},
    {0x80004002, "0x80004002 (E_NOINTERFACE)"},
    {0x80004003, "0x80004003 (E_POINTER)"},
    {0x80004004, "0x80004004 (E_ABORT)"},
    {0x80004005, "0x80004005 (E_FAIL)"},
    {0x8000FFFF, "0x8000FFFF (E_UNEXPECTED)"},
    {0x80070005, "0x80070005 (E_ACCESSDENIED)"},
    {0x80070006, "0x80070006 (E_HANDLE)"},
    {0x8007000E, "0x8007000E (E_OUTOFMEMORY)"},
    {0x80070057, "0x80070057 (E_INVALIDARG)"},
}};

// Sixteen digits and the NUL fit the buffer; 0 gives "0" and 255 gives "FF".
std::string UpperHex(std::uint64_t value) {
  std::array<char, 24> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%llX", static_cast<unsigned long long>(value));
  return buffer.data();
}

}  // namespace

std::string HResultText(HRESULT hr) {
  // The unsigned cast keeps a negative HRESULT at 32 bits: widened with its sign, 0x80004006 would
  // print as FFFFFFFF80004006.
  const auto value = static_cast<std::uint32_t>(hr);
  for (const KnownResult& known : kKnownResults) {
    if (known.value == value) return known.text;
  }
  return "0x" + UpperHex(value);
}

std::string HandleText(std::uintptr_t value) {
  // Without this case a null handle would read "$0".
  if (value == 0) return "$0000";
  return "$" + UpperHex(value);
}

}  // namespace lumiq
