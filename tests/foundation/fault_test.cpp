// Internal fault reporting: the log line, the console before the session is
// ready, "SHOW CASSERT" and its error block after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/internal/alog.h"
#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/os.h"
#include "foundation/internal/scope.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "support/dictfiles.h"
#include "support/tempdir.h"

namespace {

class Fault : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    os_reset_for_tests();
    alog_reset_for_tests();
    files_ = std::make_unique<DictFiles>();  // the showing process is looked for in the dictionary
    ASSERT_TRUE(files_->ok());
    pi_init();
    log_path = dir.file("activity.log");
    com->com_usage_log = alog_handle(alog_file(log_path.c_str(), nullptr, 0x80000005u));
  }
  void TearDown() override {
    pi_sys_reset();
    alog_reset_for_tests();
    com->com_usage_log = 0;
    files_.reset();
    os_reset_for_tests();
  }
  std::unique_ptr<DictFiles> files_;
  // Reports `text` with standard input holding `input`; returns standard output.
  std::string report_with_input(const char* module, int line, const char* text, const std::string& input) {
    write_file(dir.file("stdin"), input);
    FILE* in = std::fopen(dir.file("stdin").c_str(), "r");
    FILE* saved = stdin;
    stdin = in;
    testing::internal::CaptureStdout();
    os_fault(module, line, "%s", text);
    std::string out = testing::internal::GetCapturedStdout();
    stdin = saved;
    std::fclose(in);
    return out;
  }
  TempDir dir;
  std::string log_path;
};

TEST_F(Fault, BeforeTheSessionIsReadyTheConsoleIsAsked) {
  std::string out = report_with_input("OS.C", 891, "bad thing 7", "typed line\n");
  EXPECT_EQ(out, "\nOS.C - KIVOMSG - Press Return To Continue - bad thing 7\n");
  EXPECT_STREQ(ut_dbg, "typed line\n");  // the answer replaces the text
  EXPECT_EQ(read_file(log_path), "Kivo System Error (OS.C:891) - bad thing 7\n");
}

TEST_F(Fault, WithAProtocolConnectionNothingIsAsked) {
  com->com_conn = 5;
  EXPECT_EQ(report_with_input("OS.C", 1, "quiet", "x\n"), "");
  EXPECT_EQ(read_file(log_path), "Kivo System Error (OS.C:1) - quiet\n");
}

TEST_F(Fault, LogLineNeedsMaskBitsOfSix) {
  alog_reset_for_tests();
  com->com_usage_log = alog_handle(alog_file(log_path.c_str(), nullptr, 0x1));
  com->com_conn = 5;
  os_fault("OS.C", 2, "filtered");
  EXPECT_EQ(read_file(log_path), "");
}

// The text is formatted as printf does and cut to the buffer, in ut_dbg
// and in the log line alike: what callers used to format into ut_dbg
// themselves before reporting reads the same.
TEST_F(Fault, TheTextIsFormattedAndCutAtTheBuffer) {
  com->com_conn = 5;
  os_fault("II.C", 84, "slot %u of '%.2s' outside", 7u, "ABC");
  EXPECT_STREQ(ut_dbg, "slot 7 of 'AB' outside");
  const std::string full(kUtDbgSize - 1, 'x');
  for (const std::string& text : {full, full + "yyyy"}) {
    os_fault("II.C", 85, "%s", text.c_str());
    EXPECT_EQ(std::string(ut_dbg), full) << text.size();
  }
  const std::string cut = "Kivo System Error (II.C:85) - " + full + "\n";
  EXPECT_EQ(read_file(log_path), "Kivo System Error (II.C:84) - slot 7 of 'AB' outside\n" + cut + cut);
}

// The session keeps its first fault, whether it was shown or only logged,
// so that a session that went on from it does not end as a normal end.
TEST_F(Fault, TheSessionKeepsItsFirstFault) {
  com->com_conn = 5;
  EXPECT_EQ(os_first_sys_err(), "");
  os_log_fault("FMTOKEN.C", 158, "cv_load_token() - Bad read on ELEMENT file");
  os_fault("OS.C", 3, "%s", "second");
  EXPECT_EQ(os_first_sys_err(), "Kivo System Error (FMTOKEN.C:158) - cv_load_token() - Bad read on ELEMENT file");
  EXPECT_EQ(read_file(log_path),
            "Kivo System Error (FMTOKEN.C:158) - cv_load_token() - Bad read on ELEMENT file\n"
            "Kivo System Error (OS.C:3) - second\n");
  os_reset_for_tests();
  EXPECT_EQ(os_first_sys_err(), "");
}

struct Shown {
  int runs = 0;
  std::string name, ap, ver, module, text;
  int type = -1, kind = -1, origin = 0;
  uint32_t line = 0, srf = 0, wnd = 0, pcb = 1;
  std::string block_ap, block_name;
};
Shown g_shown;
uint32_t g_answer_status;

uint32_t show_script(uint8_t* inv) {
  ++g_shown.runs;
  g_shown.name.assign(reinterpret_cast<const char*>(inv + INVOC_NAME), 12);
  g_shown.ap.assign(reinterpret_cast<const char*>(inv + INVOC_AP), 3);
  g_shown.ver.assign(reinterpret_cast<const char*>(inv + INVOC_VER), 2);
  g_shown.type = inv[INVOC_TYPE];
  g_shown.kind = inv[INVOC_KIND];
  g_shown.origin = inv[INVOC_ORIGIN];
  g_shown.srf = get_le32(inv + INVOC_SRF);
  g_shown.wnd = get_le32(inv + INVOC_WND);
  g_shown.pcb = get_le32(inv + INVOC_PCB);
  uint8_t block[kSysErrSize];
  rt_get_syserr(block);
  g_shown.line = get_le32(block + SYSERR_LINE);
  g_shown.module.assign(reinterpret_cast<const char*>(block + SYSERR_MODULE), 20);
  g_shown.text.assign(reinterpret_cast<const char*>(block + SYSERR_TEXT), 1024);
  g_shown.block_ap.assign(reinterpret_cast<const char*>(block + SYSERR_AP), 3);
  g_shown.block_name.assign(reinterpret_cast<const char*>(block + SYSERR_NAME), 30);
  // A fault while the fault is shown is only logged.
  os_fault("WM1.C", 99, "nested");
  put_le32(block + SYSERR_STATUS, g_answer_status);
  rt_put_syserr(block);
  return INVOC_END;
}

TEST_F(Fault, WhenReadyShowCassertRunsWithTheErrorBlock) {
  g_shown = Shown{};
  g_answer_status = 0;
  pi_sys_register("0LA", "SHOW CASSERT", show_script);
  uint8_t running[kInvocSize];
  std::memcpy(running, pi_invoc, kInvocSize);
  invoc_name(running, "ABC", "01", 255, "ORDER ENTRY", 'f');
  os_err_set_invoc(running);
  EXPECT_EQ(os_invoc()[INVOC_TYPE], 1);  // 255 is kept as 1
  com->com_cur_srf = 0x11;
  com->com_cur_wnd = 0x22;
  os_ready = 1;
  os_fault("FMREC.C", 1234, "record %s", "damaged");
  EXPECT_EQ(g_shown.runs, 1);
  EXPECT_EQ(g_shown.name, "SHOW CASSERT");
  EXPECT_EQ(g_shown.ap, "0LA");
  EXPECT_EQ(g_shown.ver, "00");
  EXPECT_EQ(g_shown.type, PT_INPUT);
  EXPECT_EQ(g_shown.kind, 0);
  EXPECT_EQ(g_shown.origin, 'k');
  EXPECT_EQ(g_shown.srf, 0x11u);
  EXPECT_EQ(g_shown.wnd, 0x22u);
  EXPECT_EQ(g_shown.pcb, 0u);
  EXPECT_EQ(g_shown.line, 1234u);
  EXPECT_EQ(g_shown.module, "FMREC.C" + std::string(13, ' '));
  EXPECT_EQ(g_shown.text, "record damaged" + std::string(1010, ' '));
  EXPECT_EQ(g_shown.block_ap, "ABC");
  EXPECT_EQ(g_shown.block_name, "ORDER ENTRY" + std::string(19, ' '));
  // The showing process runs as a process of its own: its start and end
  // lines go round the fault it met.
  EXPECT_EQ(read_file(log_path),
            "Kivo System Error (FMREC.C:1234) - record damaged\n"
            "BEGIN: 0LA/00/     SHOW CASSERT                   invoc=SUB scope=1\n"
            "Kivo System Error (WM1.C:99) - nested\n"
            "END  : 0LA/00/     SHOW CASSERT                  \n");

  // The guard is cleared: the next fault is shown again.
  os_fault("OS.C", 5, "again");
  EXPECT_EQ(g_shown.runs, 2);
}

// Status 278 from the showing process cancels: the reporter does not go on
// and its level ends with INVOC_EXIT.
TEST_F(Fault, CancelEndsTheCurrentLevelWithExit) {
  g_shown = Shown{};
  g_answer_status = kSysErrCancel;
  pi_sys_register("0LA", "SHOW CASSERT", show_script);
  os_ready = 1;
  static bool went_on;
  went_on = false;
  uint32_t r = MARK(
      MARK_PLAIN,
      [](void*) {
        os_fault("OS.C", 10, "cancel me");
        went_on = true;
      },
      nullptr, ut_cleanup);
  EXPECT_EQ(r, INVOC_EXIT);
  EXPECT_FALSE(went_on);
}

TEST(SysErrBlock, LayoutAndCuts) {
  uint8_t block[kSysErrSize];
  std::memset(block, 0xEE, sizeof block);
  uint8_t inv[kInvocSize] = {};
  invoc_name(inv, "XYZ", "02", PT_JOB, "NIGHTLY", 'f');
  std::string long_text(1500, 't');
  os_syserr_encode(block, "A_VERY_LONG_MODULE_NAME.C", 77, long_text.c_str(), inv);
  EXPECT_EQ(get_le32(block + 0), 0u);
  EXPECT_EQ(get_le32(block + 4), 77u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 8), 20), "A_VERY_LONG_MODULE_N");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 28), 1024), std::string(1024, 't'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 1052), 3), "XYZ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 1055), 2), "02");
  EXPECT_EQ(block[1057], PT_JOB);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 1058), 30), "NIGHTLY" + std::string(23, ' '));
  EXPECT_EQ(1058 + 30, kSysErrSize);
}

}  // namespace
