// The JSON reader of script results: any text either fails to parse or gives a value whose written
// form parses again to the same written form.
#include <cstdlib>
#include <optional>

#include "scripting/Json.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = lumiq::fuzz::Utf16Input(data, size);
  std::optional<lumiq::json::Value> value = lumiq::json::Parse(text);
  if (!value) return 0;
  const std::u16string written = lumiq::json::Write(*value);
  std::optional<lumiq::json::Value> again = lumiq::json::Parse(written);
  if (!again) std::abort();  // the writer produced text its own reader refuses
  if (lumiq::json::Write(*again) != written) std::abort();  // writing is not stable
  return 0;
}
