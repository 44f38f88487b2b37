/*
 * Exercises the BSTR functions and the owning wrappers Bstr and CoTaskMemString on memory each
 * test allocates itself. Lengths are checked both in characters and in bytes, since the two part
 * ways for embedded NULs and odd byte counts. Strings handed to a wrapper are not freed by the
 * test; raw ones are.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ole.h"
#include "platform/strings.h"

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(lumiq::AsWide(u"hello"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(SysStringByteLen(s), 10u);
  std::uint32_t prefix = 0;
  // The four bytes before the text hold its length in bytes without the terminator: 5 characters
  // of 2 bytes give 10.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 10u);
  EXPECT_EQ(s[5], u'\0');
  SysFreeString(s);
}

TEST(Bstr, EmbeddedNulsCountAndCopy) {
  const char16_t text[] = {u'a', 0, u'b', 0, u'c'};
  BSTR s = SysAllocStringLen(lumiq::AsWide(text), 5);
  EXPECT_EQ(SysStringLen(s), 5u);
  // Adopt takes ownership of s, so freeing s here as well would release it twice.
  lumiq::Bstr owned = lumiq::Bstr::Adopt(s);
  lumiq::Bstr copy = owned;
  EXPECT_EQ(copy.View(), std::u16string_view(text, 5));
  BSTR raw = copy.Copy();
  EXPECT_EQ(SysStringLen(raw), 5u);
  SysFreeString(raw);
}

TEST(Bstr, NullAndEmptyAndOddByteLengths) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  BSTR zeroed = SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(SysStringLen(zeroed), 3u);
  EXPECT_EQ(zeroed[0], 0);
  SysFreeString(zeroed);

  BSTR bytes = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  // The character count rounds down: 3 / 2 = 1.
  EXPECT_EQ(SysStringLen(bytes), 1u);
  EXPECT_EQ(reinterpret_cast<const char*>(bytes)[3], 0);
  EXPECT_EQ(bytes[2], 0);  // a full NUL character follows the odd byte
  SysFreeString(bytes);

  EXPECT_EQ(SysAllocStringLen(lumiq::AsWide(u"x"), 0x7FFFFFFF), nullptr);  // cannot be described by the prefix
}

TEST(Bstr, ReAllocFromItsOwnText) {
  BSTR s = SysAllocString(lumiq::AsWide(u"abcdef"));
  // The source lies inside the string being replaced, so its text must be copied before the old
  // block is freed. Skipping 2 of 6 characters leaves "cdef".
  ASSERT_TRUE(SysReAllocString(&s, s + 2));
  EXPECT_EQ(std::u16string_view(lumiq::AsU16(s), SysStringLen(s)), u"cdef");
  SysFreeString(s);
  EXPECT_FALSE(SysReAllocString(nullptr, lumiq::AsWide(u"x")));
}

TEST(Bstr, TaskMemoryString) {
  auto s = lumiq::CoTaskMemString::From(u"engine");
  EXPECT_EQ(s.View(), u"engine");
  auto empty = lumiq::CoTaskMemString::From(u"");
  // Empty text still gets an allocation holding its terminator, so callers can tell it from null.
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(empty.View(), u"");
  void* p = CoTaskMemAlloc(4);
  p = CoTaskMemRealloc(p, 64);
  ASSERT_NE(p, nullptr);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}
