// The SQL log and the operation statistics: elapsed times with their
// borrow and carry, the dump lines, a channel that is not open, value
// lines, and the environment written without the secret settings.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <string>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "filemgr/descriptors.h"
#include "support/tempdir.h"

namespace {

// Feeds upd_stats, dump_stats and the dbg_log calls fixed values and compares the counters and log
// text they leave. An operation is timed by two upd_stats calls on one sbid and slot, phase 1 with
// the start and phase 2 with the end, and dump_stats prints a line per slot. The fixture tests
// share the global od_mod, so each changes the environment first, then calls odio_reset_for_tests
// and od_fm_init. Those that expect log lines reset again before reading the file.
timeval tv(long s, long us) { return timeval{s, us}; }

TEST(OdioStats, ElapsedTimesBorrowAndCarry) {
  sbid id{};
  struct Step {
    timeval beg, end;
  } steps[] = {
      {tv(10, 900000), tv(12, 100000)},  // 1.200000: borrows a second
      {tv(20, 0), tv(20, 500000)},       // 0.500000
      {tv(30, 100), tv(30, 300100)},     // 0.300000: the total reaches exactly 2.000000
      {tv(40, 0), tv(40, 1)},            // 0.000001: the total 2.000001
  };
  // Running totals after each step: 1.2 + 0.5 gives 1 s 700000 us, and 0.3 more gives 1 s 1000000
  // us, which stays because only a sum above 1000000 carries. One more microsecond makes 1000001,
  // stored as 2 s 1 us.
  const uint32_t tot_s[] = {1, 1, 1, 2};
  const uint32_t tot_us[] = {200000, 700000, 1000000, 1};
  for (size_t i = 0; i < std::size(steps); ++i) {
    upd_stats(&id, SB_ST_READ, 1, &steps[i].beg);
    upd_stats(&id, SB_ST_READ, 2, &steps[i].end);
    EXPECT_EQ(id.stats[SB_ST_READ].tot_s, tot_s[i]) << i;
    EXPECT_EQ(id.stats[SB_ST_READ].tot_us, tot_us[i]) << i << ": exactly 1000000 carries nothing";
  }
  // The first step is the longest, so the three shorter ones after it must leave the maximum at
  // 1.2 s.
  EXPECT_EQ(id.stats[SB_ST_READ].max_s, 1u);
  EXPECT_EQ(id.stats[SB_ST_READ].max_us, 200000u);
  EXPECT_EQ(id.stats[SB_ST_READ].count, 4u);
  EXPECT_EQ(id.stats[SB_ST_WRITE].count, 0u);
}

class OdioLog : public testing::Test {
 protected:
  // od_mod is global, so without this the state set up by one test would reach the next.
  void TearDown() override { odio_reset_for_tests(); }
  TempDir dir_;
};

TEST_F(OdioLog, DumpStatsGoldenLines) {
  setenv("KIVO_SQL_CMD", dir_.file("sql.log").c_str(), 1);
  setenv("KIVO_DBG_CODE", "0x10000", 1);
  odio_reset_for_tests();
  const fms_fn* t;
  ASSERT_EQ(od_fm_init(&t), 1);
  sbid id{};
  std::strcpy(id.tbl_nam, "cust");
  // 7.000001 less 5.999999 borrows a second and leaves 1 s 2 us. The dump shows the microseconds
  // as a count padded to seven digits, hence 0000001.0000002.
  timeval b = tv(5, 999999), e = tv(7, 1);
  upd_stats(&id, SB_ST_WRITE, 1, &b);
  upd_stats(&id, SB_ST_WRITE, 2, &e);
  dump_stats(od_mod, &id);
  odio_reset_for_tests();
  std::string expect = "Stats for cust\n";
  for (int i = 0; i < SB_NSTATS; ++i) {
    char line[80];
    if (i == SB_ST_WRITE) std::snprintf(line, sizeof line, " %02d - 0000001.0000002 0000001.0000002 00001\n", i);
    else std::snprintf(line, sizeof line, " %02d - 0000000.0000000 0000000.0000000 00000\n", i);
    expect += line;
  }
  std::string log = read_file(dir_.file("sql.log"));
  // A log shorter than the expected text would make the subtraction below wrap and substr throw.
  // Only the tail is compared, so lines logged before the dump do not matter.
  ASSERT_GE(log.size(), expect.size());
  EXPECT_EQ(log.substr(log.size() - expect.size()), expect) << log;
}

TEST_F(OdioLog, WithoutTheChannelNothingIsWrittenAndStatisticsCount) {
  unsetenv("KIVO_SQL_CMD");
  odio_reset_for_tests();
  // A log opened under a relative name would then land in the directory that is checked below.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  const fms_fn* t;
  ASSERT_EQ(od_fm_init(&t), 1);
  EXPECT_EQ(od_mod.log, nullptr);
  sbid id{};
  // A start and end pair with null times still counts as one operation.
  upd_stats(&id, SB_ST_OPEN, 1, nullptr);
  upd_stats(&id, SB_ST_OPEN, 2, nullptr);
  dump_stats(od_mod, &id);
  EXPECT_EQ(id.stats[SB_ST_OPEN].count, 1u);
  EXPECT_EQ(read_file(dir_.file("sql.log")), "");
}

TEST_F(OdioLog, ValueLinesAndTheEnvironmentWithoutSecrets) {
  setenv("KIVO_SQL_CMD", dir_.file("sql.log").c_str(), 1);
  setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
  setenv("KIVO_DB_PASSWORD", "hidden-value-1", 1);
  setenv("KIVO_VISIBLE_SETTING", "shown-value-2", 1);
  odio_reset_for_tests();
  const fms_fn* t;
  ASSERT_EQ(od_fm_init(&t), 1);
  const uint8_t alpha[] = "ABC";
  int32_t num = -42;
  std::string wide(50, 'w');
  dbg_log_fld_val(od_mod, false, 3, "name", 0, alpha, 3, nullptr);
  dbg_log_fld_val(od_mod, false, 4, "amount", 1, reinterpret_cast<const uint8_t*>(&num), 4, nullptr);
  // The null flag wins over the bytes: "ABC" is passed, yet the line must show <null>.
  dbg_log_fld_val(od_mod, true, -1, "gone", 0, alpha, 3, nullptr);
  // Of the 50 characters the log shows 40 and then three dots.
  dbg_log_fld_val(od_mod, false, 50, "wide", 0, reinterpret_cast<const uint8_t*>(wide.data()), 50, nullptr);
  dbg_log_raw(od_mod, SB_LOG_VALUES, alpha, 3);
  odio_reset_for_tests();
  std::string log = read_file(dir_.file("sql.log"));
  char pad[64];
  std::snprintf(pad, sizeof pad, "%-40s - ", "name");
  EXPECT_NE(log.find(std::string("(F 003) ") + pad + "ABC\n"), std::string::npos) << log;
  std::snprintf(pad, sizeof pad, "%-40s - ", "amount");
  EXPECT_NE(log.find(std::string("(F 004) ") + pad + "-42\n"), std::string::npos) << log;
  std::snprintf(pad, sizeof pad, "%-40s - ", "gone");
  EXPECT_NE(log.find(std::string("(T -01) ") + pad + "<null>\n"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(40, 'w') + "...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("KIVO_VISIBLE_SETTING=shown-value-2"), std::string::npos) << "the environment, once";
  // Searches for the value, not the name, so a line naming the setting without its value would
  // pass.
  EXPECT_EQ(log.find("hidden-value-1"), std::string::npos) << "no secret setting";
}

}  // namespace
