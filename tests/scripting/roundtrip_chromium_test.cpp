// Random host text written into the page with SetElementValueByIdSync and read back with
// RequestElementValueByIdSync comes back as it was: every character the script escaping touches,
// quotes, backslashes, the line separators, digits after U+0000, and any other UTF-16 text
// (without lone surrogates). The seed is fixed, so a failure names a string that can be replayed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/scripting/document_host.h"

namespace lumiq {
namespace {

constexpr unsigned kSeed = 20261214;
constexpr int kStrings = 300;

constexpr char kPage[] = R"html(<!DOCTYPE html><html><body>
<textarea id="area"></textarea><input type="hidden" id="hidden">
</body></html>)html";

// Characters the script escaping replaces or must leave alone, drawn often; the rest of the basic
// plane and some pairs from the planes above it, drawn less often.
std::u16string RandomText(std::mt19937& random) {
  static const std::u16string special = std::u16string(u"\\\"'\b\t\n\v\f\r\x01\x02\x03\x04\x05\x06\x07\x0e\x1f\u2028\u2029 0123456789") +
                                        char16_t{0} + char16_t{0} + char16_t{0};
  std::uniform_int_distribution<int> length(1, 40), pick(0, 9), any(0, 0xFFFF), astral(0x10000, 0x10FFFF);
  std::uniform_int_distribution<std::size_t> fromSpecial(0, special.size() - 1);
  std::u16string text;
  for (int n = length(random); n > 0; --n) {
    const int kind = pick(random);
    if (kind < 6) {
      text += special[fromSpecial(random)];
    } else if (kind < 9) {
      char16_t c = static_cast<char16_t>(any(random));
      while (c >= 0xD800 && c <= 0xDFFF) c = static_cast<char16_t>(any(random));
      text += c;
    } else {
      const int cp = astral(random) - 0x10000;
      text += static_cast<char16_t>(0xD800 + (cp >> 10));
      text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  // Keys and values are trimmed of U+0000 to U+0020 at both ends; the markers keep the text whole.
  return u"<" + text + u">";
}

// A text area's value reads every line break as a line feed.
std::u16string AsTextAreaValue(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

class RoundTrip : public test::DocumentHostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DocumentHostTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(ShowPage("/roundtrip.html", kPage));
    ASSERT_NO_FATAL_FAILURE(MakeDocument());
  }
};

TEST_F(RoundTrip, RandomTextComesBackUnchanged) {
  std::mt19937 random(kSeed);
  int failures = 0;
  for (int i = 0; i < kStrings && failures < 5; ++i) {
    const std::u16string text = RandomText(random);
    for (const auto& [id, expected] : {std::pair<std::u16string, std::u16string>{u"hidden", text},
                                       std::pair<std::u16string, std::u16string>{u"area", AsTextAreaValue(text)}}) {
      LONG setError = -1, getError = -1;
      Bstr value;
      ASSERT_EQ(document_->SetElementValueByIdSync(Bstr(id).Get(), Bstr(text).Get(), &setError), S_OK);
      ASSERT_EQ(document_->RequestElementValueByIdSync(Bstr(id).Get(), value.ReleaseAndGetAddressOf(), &getError), S_OK);
      if (setError == 0 && getError == 0 && value.Str() == expected) continue;
      ++failures;
      ADD_FAILURE() << "string " << i << " into " << Utf16ToUtf8(id) << ": set " << setError << ", get " << getError
                    << "\n sent     " << test::CodesOf(text) << "\n expected " << test::CodesOf(expected)
                    << "\n received " << test::CodesOf(value.View());
    }
  }
}

}  // namespace
}  // namespace lumiq
