// The evaluation answer's value copied into its JSON text without the parser: whatever the browser
// sends, the copy of a whole answer and the piecewise decoding of a long one never crash, and
// wherever they and the parser all read the value, they write exactly the text the parser's tree
// gives when written back. The first input byte chooses where the value is cut for the piecewise
// feeding; the rest is the value.
#include <cstdlib>
#include <string>

#include "runtime/common.h"
#include "runtime/value_text.h"
#include "tests/fuzz/fuzz_input.h"

using namespace lumiq;
using namespace lumiq::runtime;

namespace {

// The decoder fed in two pieces, the rest of each piece fed again with what follows, as the pipe
// reader feeds it while an answer arrives. Empty when it does not finish.
std::u16string DecodeInPieces(std::string_view value, std::size_t cut) {
  ValueTextDecoder decoder(64);
  std::string pending(value.substr(0, cut));
  pending.erase(0, decoder.Feed(pending));
  if (!decoder.Running()) return decoder.Finished() ? decoder.Take() : std::u16string();
  pending += value.substr(cut);
  pending += '}';  // what follows the value in an answer
  const std::size_t used = decoder.Feed(pending);
  if (!decoder.Finished() || used + 1 != pending.size()) return {};
  return decoder.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view value = fuzz::Bytes(data + 1, size - 1);
  const std::size_t cut = value.empty() ? 0 : data[0] % (value.size() + 1);
  const std::string answer = R"({"id":7,"result":{"result":{"type":"object","value":)" + std::string(value) + "}}}";

  const Json tree = Json::parse(answer, nullptr, false);
  const bool parsed = !tree.is_discarded() && tree.is_object();
  std::u16string expected;
  if (parsed) {
    const Json& remote = JsonMember(JsonMember(tree, "result"), "result");
    expected = Utf8ToUtf16(remote.is_object() && remote.contains("value") ? Dump(remote["value"]) : "null");
  }

  const auto copied = ResultValueText(answer);
  if (copied && parsed && *copied != expected) std::abort();

  const std::u16string pieces = DecodeInPieces(value, cut);
  if (!pieces.empty() && parsed && pieces != expected) std::abort();
  return 0;
}
