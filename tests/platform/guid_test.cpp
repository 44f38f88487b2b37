/*
 * Checks that GUID text converts both ways, with or without braces and in either letter case, and
 * that malformed text is refused.
 */
#include <gtest/gtest.h>

#include "platform/oleauto.h"

TEST(Guid, RegistryFormRoundTrips) {
  constexpr GUID g = MakeGuid("1cf2b120-547d-101b-8e65-08002b2bd119");
  EXPECT_EQ(GuidToString(g), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
  GUID parsed{};
  ASSERT_TRUE(GuidFromString("{1CF2B120-547D-101B-8E65-08002B2BD119}", parsed));
  EXPECT_EQ(parsed, g);
  ASSERT_TRUE(GuidFromString("1cf2b120-547d-101b-8e65-08002b2bd119", parsed));
  EXPECT_EQ(parsed, g);
}

TEST(Guid, RejectsMalformedText) {
  GUID g{};
  // Covers empty input, a missing digit, an unclosed brace, a wrong separator and a non-hex
  // character.
  for (const char* bad : {"", "{}", "1CF2B120-547D-101B-8E65-08002B2BD11", "{1CF2B120-547D-101B-8E65-08002B2BD119",
                          "1CF2B120+547D-101B-8E65-08002B2BD119", "XCF2B120-547D-101B-8E65-08002B2BD119"}) {
    EXPECT_FALSE(GuidFromString(bad, g)) << bad;
  }
}
