// The report viewer: which settings show the report, how "PRINT ON SCREEN"
// is invoked, and what its result leaves in the process and its print
// field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "dictionary/ddcompile.h"
#include "dictionary/dictionary.h"
#include "filemgr/filemgr.h"
#include "procrt/procrt.h"
#include "report/internal/rptview.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"

namespace {

class ReportViewer : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    // The installation describes "PRINT ON SCREEN"; without its record the
    // function below stands in for it and sees the invocation it gets.
    ASSERT_TRUE(dict_drop_installed_process("0LA", PT_INPUT, "PRINT ON SCREEN"));
    owner = pi_pcb_new();
    owner->invoc[INVOC_TYPE] = PT_OUTPUT;
    std::memcpy(owner->db, "XDB", 3);
    owner->show_srf[0] = 7;
    owner->show_srf[1] = 9;
    pi_sys_register("0LA", "PRINT ON SCREEN", [this](uint8_t* inv) {
      seen.push_back(std::string(reinterpret_cast<const char*>(inv + INVOC_VER), 2) + "|" +
                     char('0' + inv[INVOC_TYPE]) + char('0' + inv[INVOC_KIND]) + char(inv[INVOC_ORIGIN]) + "|" +
                     std::to_string(get_le32(inv + INVOC_SRF)) + "," + std::to_string(get_le32(inv + INVOC_WND)) +
                     "|" + (get_le32(inv + INVOC_PCB) == pi_pcb_handle(owner) ? "owner" : "other"));
      return viewer_result;
    });
  }
  void TearDown() override {
    pi_sys_reset();
    com->com_detached = 0;
    pi_pcb_free(owner);
  }
  // The viewer run from a process level, as the output process runs it.
  uint32_t view(char on_screen, const char* format) {
    struct Run {
      ReportViewer* t;
      RptViewSettings s;
      uint32_t r;
    } run{this, {uint8_t(on_screen), reinterpret_cast<const uint8_t*>(format), &print}, 0};
    MARK(
        MARK_PROC,
        [](void* p) {
          auto* x = static_cast<Run*>(p);
          x->r = rpt_view(x->t->owner, x->s);
        },
        &run, ut_cleanup);
    return run.r;
  }

  FmDataDir data;
  PCB* owner = nullptr;
  uint8_t print = '1';
  uint32_t viewer_result = INVOC_OK;
  std::vector<std::string> seen;
};

TEST_F(ReportViewer, RunsPrintOnScreenAndKeepsItsCancel) {
  struct Case {
    const char* name;
    char on_screen;
    const char* format;
    uint8_t detached;
    uint32_t viewer;  // what the viewer ends with
    bool shown;
    uint32_t result;
    char print;
  };
  const Case cases[] = {
      {"shown, then printed", '1', "TEXT      ", 0, INVOC_OK, true, INVOC_OK, '1'},
      {"cancelled: not printed", '1', "          ", 0, INVOC_CANCEL, true, INVOC_CANCEL, '0'},
      {"failed", '1', "TEXT      ", 0, INVOC_FATAL, true, INVOC_FATAL, '1'},
      {"ended otherwise", '1', "TEXT      ", 0, INVOC_END, true, INVOC_OK, '1'},
      {"not asked for", '0', "TEXT      ", 0, INVOC_CANCEL, false, INVOC_OK, '1'},
      {"a PDF report has a viewer of its own", '1', "PDF       ", 0, INVOC_CANCEL, false, INVOC_OK, '1'},
      {"no screen", '1', "TEXT      ", 1, INVOC_CANCEL, false, INVOC_OK, '1'},
  };
  for (const Case& c : cases) {
    seen.clear();
    print = '1';
    com->com_detached = c.detached;
    viewer_result = c.viewer;
    EXPECT_EQ(view(c.on_screen, c.format), c.result) << c.name;
    EXPECT_EQ(char(print), c.print) << c.name;
    EXPECT_EQ(seen, c.shown ? std::vector<std::string>{"00|20k|7,9|owner"} : std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
