/*
 * Pins down the UTF-8 and UTF-16 conversions and the helpers that compare, lower and measure
 * UTF-16 text. Bad input never fails a conversion: it turns into U+FFFD, and the valid text around
 * it is kept.
 */
#include <gtest/gtest.h>

#include "platform/strings.h"

using lumiq::Utf16ToUtf8;
using lumiq::Utf8ToUtf16;

TEST(Strings, RoundTripsEveryPlane) {
  // The characters take 1, 2, 3, 4 and 1 bytes; the four-byte one becomes the surrogate pair D83D
  // DE00, so five characters make six UTF-16 units.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // The explicit length 3 carries the embedded NUL through; a conversion that stopped at NUL would
  // return just "x".
  EXPECT_EQ(Utf8ToUtf16(std::string("x\0y", 3)), std::u16string(u"x\0y", 3));
}

TEST(Strings, MalformedInputBecomesReplacementCharacter) {
  // A rejected multi-byte form yields one U+FFFD for the whole sequence, but 0xC0 can never start
  // one, so C0 AF counts as two separate errors.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\x80", u"\uFFFD"},                      // lone continuation byte
      {"a\xC3", u"a\uFFFD"},                    // truncated at the end
      {"\xC3(", u"\uFFFD("},                    // truncated before ASCII, which survives
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong start byte
      {"\xE0\x80\xAF", u"\uFFFD"},              // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD"},              // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},          // above U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << testing::PrintToString(c.in);

  // EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");  // unpaired high
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");         // lone low
}

TEST(Strings, AsciiCaseHelpers) {
  EXPECT_TRUE(lumiq::EqualsIgnoreCaseAscii(u"NavigateSync", u"navigatesync"));
  EXPECT_FALSE(lumiq::EqualsIgnoreCaseAscii(u"Navigate", u"NavigateSync"));
  EXPECT_FALSE(lumiq::EqualsIgnoreCaseAscii(u"\u00C9", u"\u00E9"));  // only ASCII letters fold
  EXPECT_EQ(lumiq::ToLowerAscii(u"AbC-\u00C9"), u"abc-\u00C9");
  EXPECT_EQ(lumiq::WideLength(nullptr), 0u);
  EXPECT_EQ(lumiq::WideLength(u"abc"), 3u);
}
