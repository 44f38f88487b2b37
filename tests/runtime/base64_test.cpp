#include <gtest/gtest.h>

#include <string>

#include "runtime/common.h"

using lumiq::runtime::Base64Decode;
using lumiq::runtime::Base64Encode;

namespace {

// Screenshots and documents come as base64 text; the decoder reads whole groups through a table
// and the end of the text bit by bit, so the cases put the interesting bytes at both places.
TEST(Base64, DecodesWhatTheBrowserSendsAndRefusesTheRest) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"", true, ""},
      {"QQ==", true, "A"},
      {"QUI=", true, "AB"},
      {"QUJD", true, "ABC"},
      {"QUJDRA==", true, "ABCD"},
      {"QUJDREU", true, "ABCDE"},  // a last group without its padding
      {"AP8A/w+/", true, std::string("\x00\xff\x00\xff\x0f\xbf", 6)},
      {"QUJD QQ==", false, ""},
      {"QUJD\nQQ==", false, ""},
      {"QQ==QUJD", false, ""},
      {"QQ===", false, ""},
      {"QU*D", false, ""},
      {"QUJDQ\xc3\xa9==", false, ""},
  };
  for (const auto& c : cases) {
    std::string out = "left over";
    EXPECT_EQ(Base64Decode(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

TEST(Base64, EveryByteValueAndLengthComesBackUnchanged) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{256}, std::size_t{1000}}) {
    std::string out;
    ASSERT_TRUE(Base64Decode(Base64Encode(bytes.substr(0, length)), &out));
    EXPECT_EQ(out, bytes.substr(0, length));
  }
}

}  // namespace
