// libFuzzer entry for the script parser: every entry point must return, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lumiq-shell/ShellParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;
  lumiq::shell::ShellValue value;
  std::vector<lumiq::shell::ShellValue> values;
  lumiq::shell::ShellCommand command;
  lumiq::shell::ParseValue(input, value, error);
  lumiq::shell::ParseArguments(input, values, error);
  lumiq::shell::ParseCommand(input, command, error);
  return 0;
}
