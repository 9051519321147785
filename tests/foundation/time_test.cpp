// The session clock: time values of platform times in any time zone, the
// 16-digit host form, and the fake-time offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ssunix.h"

namespace {

// Converts platform seconds into an eight-byte time value, a little-endian day number followed by
// hundredths of a second since local midnight, and checks that pair against the 16-digit host text
// in both directions. The zone is process-wide, so the fixture remembers TZ before a test and puts
// it back afterwards, together with the fake-time offset. A test must call zone() before
// convert(), because the day and the hundredths are local.
class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;  // faults come back without the console
    // An unset TZ and an empty one are different settings, so had_tz records which it was. The
    // text is copied because a later setenv may invalidate the pointer.
    const char* tz = std::getenv("TZ");
    had_tz = tz != nullptr;
    old_tz = tz ? tz : "";
    ut_dbg[0] = '\0';
  }
  void TearDown() override {
    if (had_tz)
      setenv("TZ", old_tz.c_str(), 1);
    else
      unsetenv("TZ");
    // The C library keeps the zone it last read until it is told to look at TZ again.
    tzset();
    os_set_fake_time(nullptr);
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static std::pair<uint32_t, uint32_t> convert(int64_t seconds, long micros) {
    uint8_t tv[8];
    // The call also writes local seconds back through the pointer; here that only changes this
    // function's own copy.
    ss_convert_systime(tv, &seconds, micros);
    return {get_le32(tv), get_le32(tv + 4)};
  }
  bool had_tz = false;
  std::string old_tz;
};

TEST_F(Clock, PlatformTimesBecomeLocalDayAndHundredths) {
  const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";
  struct Case {
    const char* tz;
    int64_t utc_seconds;
    long micros;
    // One second and 500000 microseconds give 100 + 50 = 150; 23:59:59 gives 86399 * 100 =
    // 8639900.
    uint32_t day, hundredths;
  } cases[] = {
      {"UTC0", 0, 0, 719159, 0},                        // the Unix epoch
      {"UTC0", 1, 500000, 719159, 150},                 // 00:00:01.50
      {"UTC0", 946684800, 0, 730116, 0},                // 2000-01-01
      {"UTC0", -1, 0, 719158, 8639900},                 // the second before the epoch
      {kCet, 1768431600, 0, 739627, 0},                 // 2026-01-15 00:00 winter time (23:00 UTC)
      {kCet, 1782856800, 990000, 739794, 99},           // 2026-07-01 00:00:00.99 summer time (22:00 UTC)
      {"EST5EDT,M3.2.0,M11.1.0", 1767243600, 0, 739613, 0},  // 2026-01-01 00:00 in New York
  };
  for (const Case& c : cases) {
    zone(c.tz);
    auto [day, th] = convert(c.utc_seconds, c.micros);
    EXPECT_EQ(day, c.day) << c.tz << " " << c.utc_seconds;
    EXPECT_EQ(th, c.hundredths) << c.tz << " " << c.utc_seconds;
  }
  // The seconds come back as local seconds.
  zone(kCet);
  int64_t s = 1782856800;
  uint8_t tv[8];
  ss_convert_systime(tv, &s, 0);
  EXPECT_EQ(s, 1782856800 + 7200);
}

TEST_F(Clock, HostFormRoundTripsAndRefusesNonDates) {
  uint8_t tv[8];
  ASSERT_EQ(ss_parse_host_time(tv, "2000010112345678"), 1);
  EXPECT_EQ(get_le32(tv), 730116u);
  // 12:34:56 is 45296 seconds, so with 78 hundredths the value is 4529678.
  EXPECT_EQ(get_le32(tv + 4), uint32_t(((12 * 60 + 34) * 60 + 56) * 100 + 78));
  char out[17] = {};
  ASSERT_EQ(ss_host_time(out, tv), 1);
  EXPECT_STREQ(out, "2000010112345678");
  put_le32(tv, 719159);
  put_le32(tv + 4, 0);
  ASSERT_EQ(ss_host_time(out, tv), 1);
  EXPECT_STREQ(out, "1970010100000000");

  // In turn: 31 February in 14 and in 16 digits, month 13, hour 24, letters for the hundredths,
  // and no text.
  for (const char* bad : {"20230231000000", "2023023100000000", "2023130100000000", "2023010124000000",
                          "20230101000000xx", ""})
    EXPECT_EQ(ss_parse_host_time(tv, bad), 0) << bad;

  // A day has 24 * 60 * 60 * 100 = 8640000 hundredths, so 8639999 is the last valid value.
  put_le32(tv + 4, 8640000);  // hundredths past the day
  EXPECT_EQ(ss_host_time(out, tv), 0);
  EXPECT_STREQ(ut_dbg, "ss_host_time - bad date");
}

TEST_F(Clock, FakeTimeShiftsEveryLaterReading) {
  uint8_t now[8], fake[8], later[8];
  ss_time(now);
  std::memcpy(fake, now, 8);
  put_le32(fake, get_le32(now) + 1);  // one day ahead of start-up
  char text[17] = {};
  ASSERT_EQ(ss_host_time(text, fake), 1);
  ASSERT_EQ(os_set_fake_time(text), 1);
  os_kivo_time(later);
  // The signed 64-bit difference stays right when midnight passes between the readings: the day
  // part grows by 8640000 while the hundredths part turns negative.
  int64_t ahead = (int64_t(get_le32(later)) - get_le32(now)) * 8640000 + int64_t(get_le32(later + 4)) -
                  get_le32(now + 4);
  EXPECT_GE(ahead, 8640000);
  EXPECT_LT(ahead, 8640000 + 1000);  // within ten seconds of the same moment
  EXPECT_LT(get_le32(later + 4), kHundredthsPerDay);

  EXPECT_EQ(os_set_fake_time("tomorrow"), 0);
  EXPECT_NE(std::string(ut_dbg).find("KIVO_FAKE_TIME"), std::string::npos);
  os_kivo_time(later);
  EXPECT_LE(get_le32(later), get_le32(now) + 1);  // a bad value shifts nothing
  EXPECT_GE(get_le32(later), get_le32(now));
}

}  // namespace
