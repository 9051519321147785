// rt_err: the one record of ERROR DISPLAY and the process "ERROR MESSAGE"
// run on two surfaces with its invoker named, the surfaces given back
// however the display ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interp/ii_fixture.h"
#include "interp/interp.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "rtlib/internal/rterr.h"
#include "support/screen_record.h"
#include "screen/screen.h"
#include "rtlib/rtlib.h"
#include "support/screen_model.h"

namespace {

class RtErr : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    ASSERT_EQ(ii_init(), 1);
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    screen_standin_calls().clear();
  }
  void TearDown() override {
    pi_sys_reset();
    IiFixture::TearDown();
  }
  static std::vector<uint8_t> error(const std::string& text) {
    std::vector<uint8_t> r(kErrDsplLen, ' ');
    std::memcpy(r.data() + ERRD_OFF_TEXT, text.data(), text.size());
    return r;
  }
  static int records() {
    ARB* a = ii_err_dspl_arb();
    int n = 0;
    fm_rewind(a);
    while (fm_rdnxt_fast(a, 0) != nullptr) ++n;
    return n;
  }
};

// Errors shown one after another each replace the one record: the display
// shows the last one, never an older one left behind.
TEST_F(RtErr, EachErrorReplacesTheOneRecord) {
  for (const char* text : {"First error", "Second error", "Third error"}) {
    SCOPED_TRACE(text);
    std::vector<uint8_t> rec = error(text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rt_err(&pcb, rec.data()), 0);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find(std::string("ERROR: ") + text + "\n"), std::string::npos) << shown;
    EXPECT_EQ(records(), 1);
  }
}

// The invocation names the invoker and offers both surfaces; the surfaces
// go when the display ends, a fatal end included (which goes on up).
TEST_F(RtErr, TheInvokerIsNamedAndTheSurfacesAlwaysGo) {
  PCB* invoker = pi_pcb_new();
  struct Case {
    uint32_t result;
    int rt;
  } cases[] = {{INVOC_OK, 0}, {INVOC_END, 0}, {INVOC_CANCEL, 1}, {INVOC_FATAL, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    static uint32_t result, named, srf, wnd;
    static size_t surfaces_during;
    result = c.result;
    named = srf = wnd = 0;
    surfaces_during = 0;
    pi_sys_register("0LA", "ERROR MESSAGE", [](uint8_t* inv) {
      named = get_le32(inv + INVOC_PCB);
      srf = get_le32(inv + INVOC_SRF);
      wnd = get_le32(inv + INVOC_WND);
      surfaces_during = screen_model_view().surfaces.size();
      return result;
    });
    const size_t surfaces_before = screen_model_view().surfaces.size();
    screen_standin_calls().clear();
    struct Arg {
      PCB* pcb;
      int rt;
    } arg{invoker, -1};
    std::vector<uint8_t> rec = error("Disk full");
    static std::vector<uint8_t>* shown;
    shown = &rec;
    uint32_t r = MARK(
        MARK_PLAIN, [](void* p) {
          auto* a = static_cast<Arg*>(p);
          a->rt = rt_err(a->pcb, shown->data());
        },
        &arg, ut_cleanup);
    EXPECT_EQ(r, c.result == INVOC_FATAL ? uint32_t(INVOC_FATAL) : uint32_t(INVOC_OK));
    EXPECT_EQ(arg.rt, c.rt);
    EXPECT_EQ(named, pi_pcb_handle(invoker));
    EXPECT_NE(srf, 0u);
    EXPECT_NE(wnd, 0u);
    EXPECT_NE(srf, wnd);
    // Both are the window manager's surfaces while the display runs, and
    // neither outlives it.
    EXPECT_EQ(surfaces_during, surfaces_before + 2);
    for (uint32_t h : {srf, wnd}) {
      bool offered = false;
      for (const WmModelSurface& s : screen_model_view().surfaces) offered |= s.handle == h;
      EXPECT_FALSE(offered) << h;
      EXPECT_FALSE(wm::srf_handles().valid(h)) << h;
    }
    EXPECT_EQ(screen_model_view().surfaces.size(), surfaces_before);
  }
  pi_pcb_free(invoker);
}

}  // namespace
