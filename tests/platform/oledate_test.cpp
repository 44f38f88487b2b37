/*
 * Tests conversion between automation dates and calendar fields, Unix seconds and ISO 8601 text. A
 * date is a double whose whole part counts days from 1899-12-30 and whose fraction is the time of
 * day. Before that day the sign covers only the whole part while the fraction still runs forward,
 * and many cases here guard that rule.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/oledate.h"
#include "platform/strings.h"

namespace {

// Leaves wDayOfWeek at zero, so the cases also show that converting to a date does not depend on
// it.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

}  // namespace

TEST(OleDate, KnownDatesBothWays) {
  // For 1899-12-29 06:00 the day is -1 and the time 0.25, which gives -1.25 and not -0.75. In
  // dayOfWeek, 0 is Sunday.
  struct Case {
    SYSTEMTIME st;
    double date;
    int dayOfWeek;
  } cases[] = {
      {Make(1899, 12, 30), 0.0, 6},
      {Make(1899, 12, 30, 6), 0.25, 6},
      {Make(1899, 12, 29, 6), -1.25, 5},  // the time of a negative date counts forward
      {Make(1899, 12, 29, 18), -1.75, 5},
      {Make(1899, 12, 31), 1.0, 0},
      {Make(1900, 1, 1, 12), 2.5, 1},
      {Make(1970, 1, 1), 25569.0, 4},
      {Make(2024, 2, 29, 12), 45351.5, 4},
      {Make(100, 1, 1), -657434.0, 5},
      {Make(9999, 12, 31), 2958465.0, 5},
      {Make(1800, 3, 1, 12), -36463.5, 6},
  };
  for (const auto& c : cases) {
    double d = 99;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &d)) << c.date;
    EXPECT_DOUBLE_EQ(d, c.date);
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back)) << c.date;
    EXPECT_EQ(back.wYear, c.st.wYear) << c.date;
    EXPECT_EQ(back.wMonth, c.st.wMonth) << c.date;
    EXPECT_EQ(back.wDay, c.st.wDay) << c.date;
    EXPECT_EQ(back.wHour, c.st.wHour) << c.date;
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.date;
  }
}

TEST(OleDate, MillisecondsRoundAndCarry) {
  SYSTEMTIME st{};
  double d = 0;
  const SYSTEMTIME withMs = Make(2024, 5, 17, 9, 3, 27, 123);
  ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &d));
  ASSERT_TRUE(VariantTimeToSystemTime(d, &st));
  EXPECT_EQ(st.wSecond, 27);
  EXPECT_EQ(st.wMilliseconds, 123);

  // 0.4 ms before midnight rounds to midnight of the next day.
  ASSERT_TRUE(VariantTimeToSystemTime(45429.0 + (86400000.0 - 0.4) / 86400000.0, &st));
  EXPECT_EQ(st.wDay, 18);
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wMilliseconds, 0);
  // The day is -1 and the time just under 24 hours, so rounding must carry forward to day 0, even
  // though the number itself lies close to -2.
  ASSERT_TRUE(VariantTimeToSystemTime(-(1 + (86400000.0 - 0.4) / 86400000.0), &st));
  EXPECT_EQ(st.wDay, 30);  // 1899-12-29 24:00 is 1899-12-30 00:00
  EXPECT_EQ(st.wMonth, 12);
}

TEST(OleDate, RefusesOutOfRangeAndInvalidFields) {
  double d = 0;
  // Each entry breaks one field: a year outside 100 to 9999, February 29 in a common year, month
  // 13, day 0, then each time field one past its maximum.
  for (const SYSTEMTIME& bad : {Make(99, 12, 31), Make(10000, 1, 1), Make(2023, 2, 29), Make(2024, 13, 1),
                                Make(2024, 1, 0), Make(2024, 1, 1, 24), Make(2024, 1, 1, 0, 60),
                                Make(2024, 1, 1, 0, 0, 60), Make(2024, 1, 1, 0, 0, 0, 1000)}) {
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &d)) << bad.wYear << "-" << bad.wMonth << "-" << bad.wDay;
  }
  SYSTEMTIME st{};
  // The first two lie one day outside the supported range on either side; the rest are not finite
  // or far too large to convert to a day count.
  for (double bad : {-657435.0, 2958466.0, double(NAN), double(INFINITY), 1e300, -1e300}) EXPECT_FALSE(VariantTimeToSystemTime(bad, &st)) << bad;
  // Lower than the first valid whole day, -657434, but still valid, because the fraction adds time
  // to that same day.
  EXPECT_TRUE(VariantTimeToSystemTime(-657434.999, &st));  // 100-01-01 23:58:33.6
  EXPECT_EQ(st.wYear, 100);
}

TEST(OleDate, UnixSecondsAsUtc) {
  EXPECT_DOUBLE_EQ(lumiq::DateFromUnixSeconds(0), 25569.0);
  EXPECT_DOUBLE_EQ(lumiq::DateFromUnixSeconds(946684800), 36526.0);  // 2000-01-01
  EXPECT_DOUBLE_EQ(lumiq::UnixSecondsFromDate(36526.0), 946684800.0);
  // A session cookie's -1 is 1969-12-31 23:59:59.
  SYSTEMTIME st{};
  ASSERT_TRUE(VariantTimeToSystemTime(lumiq::DateFromUnixSeconds(-1), &st));
  EXPECT_EQ(st.wYear, 1969);
  EXPECT_EQ(st.wHour, 23);
  EXPECT_EQ(st.wSecond, 59);
  // Before 1899-12-30 the day and the time are encoded separately.
  const double before = lumiq::UnixSecondsFromDate(-1.25);
  // Day -1 lies 25570 days before the Unix epoch, and the six hours are added to it. Multiplying
  // -1.25 directly would land on 1899-12-28 18:00 instead.
  EXPECT_DOUBLE_EQ(before, (-1.0 - 25569.0) * 86400.0 + 6 * 3600.0);
  EXPECT_DOUBLE_EQ(lumiq::DateFromUnixSeconds(before), -1.25);
  EXPECT_DOUBLE_EQ(lumiq::UnixSecondsFromLocalDate(lumiq::LocalDateFromUnixSeconds(1e300)), 1e300);  // no crash
  // Covers both ends of the signed 32-bit range and a fractional second. The tolerance allows for
  // rounding when seconds are stored as a fraction of a day.
  for (double s : {2147483647.0, -2147483648.0, 1715936607.123}) {
    EXPECT_NEAR(lumiq::UnixSecondsFromDate(lumiq::DateFromUnixSeconds(s)), s, 1e-6) << s;
  }
}

TEST(OleDate, LocalVariantsFollowTheTimeZone) {
  // The time zone is process-wide and tzset makes the C library read it again, so both steps are
  // repeated at the end to undo the change.
  setenv("TZ", "America/New_York", 1);
  tzset();
  // 2024-07-01 12:00 UTC is 08:00 daylight time in New York.
  const double seconds = 1719835200;
  const DATE local = lumiq::LocalDateFromUnixSeconds(seconds);
  SYSTEMTIME st{};
  ASSERT_TRUE(VariantTimeToSystemTime(local, &st));
  EXPECT_EQ(st.wHour, 8);
  EXPECT_DOUBLE_EQ(lumiq::UnixSecondsFromLocalDate(local), seconds);
  unsetenv("TZ");
  tzset();
}

TEST(OleDate, Iso8601) {
  EXPECT_EQ(lumiq::DateToIso8601(45429.5), u"2024-05-17T12:00:00.000Z");
  EXPECT_EQ(lumiq::DateToIso8601(-1.25), u"1899-12-29T06:00:00.000Z");
  // A date outside the supported range gives empty text.
  EXPECT_EQ(lumiq::DateToIso8601(1e9), u"");
  EXPECT_EQ(lumiq::DateFromIso8601(u"2024-01-31T10:20:30.000Z"), lumiq::DateFromIso8601(u"2024-01-31 10:20:30"));
  auto withMs = lumiq::DateFromIso8601(u"2024-01-31T10:20:30.250Z");
  ASSERT_TRUE(withMs);
  EXPECT_EQ(lumiq::DateToIso8601(*withMs), u"2024-01-31T10:20:30.250Z");
  // The offset is subtracted to reach UTC: 12:20:30 at +02:00 is 10:20:30Z.
  auto offset = lumiq::DateFromIso8601(u"2024-01-31T12:20:30+02:00");
  ASSERT_TRUE(offset);
  EXPECT_EQ(lumiq::DateToIso8601(*offset), u"2024-01-31T10:20:30.000Z");
  // Fields must be zero-padded and complete, nothing may follow them, and the year must be at
  // least 100.
  for (const char16_t* bad : {u"", u"2024-1-31", u"2024-01-31T", u"2024-01-32", u"2024-01-31T10:2", u"2024-01-31x",
                              u"0099-01-01"})
    EXPECT_FALSE(lumiq::DateFromIso8601(bad)) << lumiq::Utf16ToUtf8(bad);
}

TEST(OleDate, ClockReadsAreValid) {
  SYSTEMTIME local{};
  SYSTEMTIME utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  double d = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&local, &d));
  EXPECT_TRUE(SystemTimeToVariantTime(&utc, &d));
  // Day 45000 is 2023-03-15, a lower bound that a correctly set clock has already passed.
  EXPECT_GT(lumiq::Now(), 45000.0);
}
