// The process stack a show's memory dump prints, read from a chain of
// PCBs: the process first, then each invoker, with the frame and image
// each shows.
#include "procrt/internal/pistack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/coding.h"
#include "foundation/codes.h"
#include "formats/formats.h"
#include "procrt/internal/piexec.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"

namespace {

struct PiStack : ::testing::Test {
  // Runs even when the ASSERT_EQ below leaves the test early, before its own pi_pcb_free calls.
  void TearDown() override { piexec_reset_for_tests(); }
};

TEST_F(PiStack, TheProcessComesFirstThenItsInvokers) {
  PCB* menu = pi_pcb_new();
  PCB* input = pi_pcb_new();
  invoc_name(menu->invoc, "APP", "01", PT_MENU, "MAIN MENU", 'k');
  menu->invoc[INVOC_KIND] = INVOC_TYPE_REL;
  menu->data_pool_scope = 2;
  invoc_name(input->invoc, "APP", "01", PT_INPUT, "ORDERS", 'k');
  input->invoc[INVOC_KIND] = INVOC_TYPE_SUB;
  input->data_pool_scope = 3;
  // The link to the invoker is a handle stored in the invocation record, not a pointer. The menu
  // is given no such link, so the stack ends with it at two lines.
  put_le32(input->invoc + INVOC_PCB, pi_pcb_handle(menu));
  // Zeroed local buffers; only the input process points to them, so the menu's line must report
  // neither frame nor image.
  uint8_t frm[128] = {}, img[64] = {};
  frm[CFRM_TYPE] = 4;
  put_le32(frm + CFRM_SEQ, 7);
  img[CIMG_NO] = 12;
  input->cur_frm = frm;
  input->cur_img = img;

  const std::vector<wm::ProcStackLine> stack = pi_proc_stack(pi_pcb_handle(input));
  // An assertion that stops the test, because stack[0] and stack[1] are indexed below.
  ASSERT_EQ(stack.size(), 2u);
  const wm::ProcStackLine& p = stack[0];
  EXPECT_EQ(p.id, input->handle);
  EXPECT_EQ(p.invoc_kind, INVOC_TYPE_SUB);
  EXPECT_EQ(p.scope, 3);
  EXPECT_EQ(p.app + p.ver, "APP01");
  EXPECT_EQ(p.type, PT_INPUT);
  // Names keep their blank padding: 6 letters and 24 blanks make 30.
  EXPECT_EQ(p.name, "ORDERS" + std::string(24, ' '));
  EXPECT_TRUE(p.has_frame);
  EXPECT_EQ(p.frame_no, 7);
  EXPECT_EQ(p.frame_class, 4);
  EXPECT_TRUE(p.has_image);
  EXPECT_EQ(p.image_no, 12);
  const wm::ProcStackLine& q = stack[1];
  EXPECT_EQ(q.id, menu->handle);
  EXPECT_EQ(q.invoc_kind, INVOC_TYPE_REL);
  EXPECT_EQ(q.scope, 2);
  EXPECT_EQ(q.type, PT_MENU);
  EXPECT_FALSE(q.has_frame);
  EXPECT_FALSE(q.has_image);
  // A handle that names no PCB gives no stack.
  const uint32_t gone = pi_pcb_handle(menu);
  // Both pointers lead to arrays local to this test, not heap memory, so they are cleared before
  // the PCB is freed.
  input->cur_frm = input->cur_img = nullptr;
  pi_pcb_free(input);
  pi_pcb_free(menu);
  EXPECT_TRUE(pi_proc_stack(gone).empty());
}

}  // namespace
