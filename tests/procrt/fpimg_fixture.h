// A process with one frame of one image on the headless window manager:
// the predefined records of "0LA" (areas 1 to 16), a data area of "TST"
// (area 17) holding the items' values, the compiled frame, image, item and
// attribute-run records written by hand, and the two window surfaces the
// process draws on. Tests script the operator through the screen stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "executors/executors_testseam.h"
#include "screen/screen_testseam.h"
#include "session/la.h"
#include "support/interp_scripts.h"
#include "support/session.h"
#include "pi_fixture.h"
#include "frames/frames.h"
#include "formats/formats.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/plem.h"
#include "support/screen_record.h"
#include "support/screen_model.h"
#include "screen/screen.h"
#include "support/wmstart.h"

// One item of the image: position, length, entry level, kind, the offset of
// its value in area 17, its base and entry attributes, and the alpha edit
// mask with its blank and character rules.
struct FpItem {
  uint32_t row, col;
  uint16_t len;
  uint8_t depth = 0;
  uint8_t kind = 0;
  uint32_t off = 0;
  uint32_t base = 0x0D;   // enterable (1), takes the cursor (4 and 8)
  uint32_t entry = 0x40;
  const char* mask = "";
  uint8_t blank_rule = 2;
  uint8_t char_rule = 0;
  uint8_t type = 1;       // alphanumeric
};

class FpImgSession : public PiSession {
 protected:
  static constexpr uint32_t kDataArea = 17;
  static constexpr uint32_t kDataLen = 400;

  void SetUp() override {
    PiSession::SetUp();
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    ASSERT_TRUE(start_window_manager());
    la_set_msg_reader(pi_msg_number_text);
    ASSERT_EQ(la_slct(const_cast<char*>("ENG"), 1), 1);
  }
  void TearDown() override {
    pi_sys_reset();
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    la_set_msg_reader(nullptr);
    PiSession::TearDown();
  }

  // The frame (sequence 1) and its image (sequence 1) with `items`; image
  // mode, frame type and display switch as given; `sizing` makes the frame
  // a scrolling one.
  void build(const std::vector<FpItem>& items, uint8_t depth, uint8_t img_mode = 1, uint8_t frm_type = 1,
             uint8_t sizing = 0) {
    uint8_t frm[kCfrmSize] = {};
    frm[CFRM_TYPE] = frm_type;
    frm[CFRM_SIZING] = sizing;
    put_le32(frm + CFRM_NO, 1);
    put_le32(frm + CFRM_SEQ, 1);
    frm[CFRM_IMG_MODE] = img_mode;
    frm[CFRM_DISPLAY] = 1;
    put_le16(frm + CFRM_IMG_FIRST, 1);
    put_le16(frm + CFRM_IMG_LAST, 1);
    no_code(frm + CFRM_EP, 5);
    em_write(EMS_CFRM, frm, kCfrmSize);
    put_le16(pc.em + EM_FRM_CNT, 1);
    uint8_t img[kCimgSize] = {};
    put_le32(img + CIMG_FRM_SEQ, 1);
    img[CIMG_NO] = 1;
    put_le32(img + CIMG_POS, 2);
    put_le32(img + CIMG_POS + 4, 3);
    put_le32(img + CIMG_POS + 8, 10);
    put_le32(img + CIMG_POS + 12, 40);
    put_le32(img + CIMG_SEQ, 1);
    if (!items.empty()) {
      put_le16(img + CIMG_ITM_FIRST, 1);
      put_le16(img + CIMG_ITM_LAST, uint16_t(items.size()));
    }
    img[CIMG_DEPTH] = depth;
    no_code(img + CIMG_EP, 6);
    em_write(EMS_CIMG, img, kCimgSize);
    put_le16(pc.em + EM_IMG_CNT, 2);
    uint16_t no = 0;
    for (const FpItem& it : items) {
      ++no;
      uint8_t rec[kCitmSize] = {};
      put_le32(rec + CITM_IMG_SEQ, 1);
      put_le32(rec + CITM_ROW, it.row);
      put_le32(rec + CITM_COL, it.col);
      put_le16(rec + CITM_CNV + cnv_off::int_len, it.len);
      rec[CITM_CNV + cnv_off::type] = it.type;
      std::memset(rec + CITM_CNV + cnv_off::alp_mask, ' ', kCnvMaskLen);
      std::memcpy(rec + CITM_CNV + cnv_off::alp_mask, it.mask, std::strlen(it.mask));
      put_le32(rec + CITM_ATTR, it.base);
      put_le32(rec + CITM_ATTR_MSK, it.entry);
      put_le16(rec + CITM_NO, no);
      rec[CITM_DEPTH] = it.depth;
      rec[CITM_KIND] = it.kind;
      rec[CITM_I94] = 1;  // enterable in live operations
      std::memcpy(rec + CITM_FLD_AP, "TST", 3);
      put_text(rec + CITM_FLD_NAME, 22, ("FIELD" + std::to_string(no)).c_str());
      put_le32(rec + CITM_AREA, 1);  // area type 0, number 1 of TST
      put_le32(rec + CITM_FLD_OFF, it.off);
      put_le32(rec + CITM_EP, 0xFFFFFFFFu);
      rec[CITM_SW_57 + kFpItmBlankRule] = it.blank_rule;
      rec[CITM_SW_57 + kFpItmCharRule] = it.char_rule;
      for (int s = 0; s < 3; ++s) put_le32(rec + CITM_SECR + 4 * s, 0xFFFFFFFFu);
      em_write(EMS_CITM, rec, kCitmSize);
      uint8_t run[kCchrSize] = {};
      put_le32(run + CCHR_IMG_SEQ, 1);
      put_le32(run + CCHR_POS, it.row);
      put_le32(run + CCHR_POS + 4, it.col);
      put_le32(run + CCHR_POS + 8, 1);
      put_le32(run + CCHR_POS + 12, it.len);
      put_le32(run + CCHR_ATTR, it.base);
      put_le32(run + CCHR_OWNER, no);
      em_write(EMS_CCHR, run, kCchrSize);
    }
    put_le16(pc.em + EM_ITM_CNT, no);
    std::vector<PiDlf> v;
    for (uint32_t n = 1; n <= 16; ++n) v.push_back({0, "0LA", n, 0, 0, 1300, n});
    v.push_back({0, "TST", 1, 0, 0, kDataLen, kDataArea});
    layouts(v);
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    for (uint32_t n = 1; n <= 16; ++n) std::memset(pcb.ira_slots[n], 0, 1300);
    std::memset(data(), ' ', kDataLen);
    fp_set_option(&pcb, kOptNone);
    pcb.cur_frm = pcb.frm_tbl[1].frm;
    r7()[kPdf7AltImage] = 1;
    wm::SrfDef s;
    ASSERT_EQ(wm_create_srf(&s, com->com_gbl_scope), 1);
    pcb.show_srf[0] = pcb.show_srf[1] = s.handle;
    screen_standin_calls().clear();
  }
  static void no_code(uint8_t* at, int n) {
    for (int i = 0; i < n; ++i) put_le32(at + 4 * i, 0xFFFFFFFFu);
  }

  // The built image made current in a window of its own (rows 2 to 21,
  // columns 3 to 62) with its items' region written: the window.
  uint32_t show_image() {
    pcb.cur_img = pcb.img_tbl[1].cimg;
    wm::WndDef d;
    wm::INIT_WND(&d, 2, 3, 20, 60, 0);
    EXPECT_EQ(wm::wm_attach(&d, wm::srf_handles().get(pcb.show_srf[0]), com->com_gbl_scope), 1);
    pcb.img_tbl[1].region = d.handle;
    upd_scr(&pcb, &pcb.img_tbl[1], 0);
    return d.handle;
  }

  uint8_t* data() { return pcb.ira_slots[kDataArea]; }
  uint8_t* r7() { return pcb.pdf7; }
  uint8_t* r11() { return pcb.ira_slots[11]; }
  void phase(uint8_t p, uint8_t level, uint8_t mode = 1) {
    r11()[kPdf11Phase] = p;
    r11()[kPdf11EntryLevel] = level;
    r11()[kPdf11ModeNo] = mode;
  }
  // The operator presses an option with the cursor at a row and column.
  static void press(uint16_t option, int32_t row = 0, int32_t col = 0) {
    WmShowReply r;
    r.option = option;
    r.has_option = true;
    r.row = row;
    r.col = col;
    screen_standin_push_reply(r);
  }
  // The lines of the call log that start with one of the prefixes, the
  // window and surface handles they name written "wnd=W" and "srf=S".
  static std::vector<std::string> calls(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : screen_standin_calls()) {
      const std::string l = lines_of_named(line, "")[0];
      for (const std::string& p : prefixes)
        if (l.rfind(p, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // The attribute mask of the run over (row, col) of the first region of
  // image 1's window; 0 where no run lies.
  uint32_t mask_at(int32_t row, int32_t col) {
    uint32_t mask = 0;
    uint8_t colour = 0;
    screen_attr_at(pcb.img_tbl[1].region, 1, row, col, &mask, &colour);
    return mask;
  }
  // The text of image 1's window's first region at (row, col), `len`
  // characters, as the window manager's model holds it now.
  std::string text_at(int32_t row, int32_t col, size_t len) {
    for (const WmModelWindow& w : screen_model_view().windows)
      if (w.handle == pcb.img_tbl[1].region && !w.regions.empty())
        return w.regions[0].substr(size_t(row - 1) * size_t(w.cols) + size_t(col - 1), len);
    return "";
  }
  // Runs exec_img in a scope level of its own: its result, or the level's
  // code when it ended through the scope stack.
  uint32_t run_img() {
    uint32_t result = 0;
    struct Arg {
      PCB* pcb;
      uint32_t* result;
    } arg{&pcb, &result};
    uint32_t code = MARK(MARK_PLAIN, [](void* p) {
      auto* a = static_cast<Arg*>(p);
      *a->result = exec_img(a->pcb);
    }, &arg, ut_cleanup);
    return code == 1 || code == 0 ? result : code + 1000;
  }
  // The messages of a list, "severity:text" each.
  static std::vector<std::string> messages(uint32_t list) {
    std::vector<std::string> out;
    uint8_t rec[kLaListHead + kLaTextMax];
    for (size_t i = 0;; ++i) {
      size_t n = la_list_rec(list, i, rec, sizeof rec);
      if (n == 0) break;
      out.push_back(std::to_string(get_le16(rec + 4)) + ":" +
                    std::string(reinterpret_cast<const char*>(rec + kLaListHead), n - kLaListHead));
    }
    return out;
  }
};

// The image loop's session: the process runtime and the frame processor
// started, the interpreter's stand-in without a script afterwards.
class FpImgLoop : public FpImgSession {
 protected:
  void SetUp() override {
    FpImgSession::SetUp();
    pi_init();
    fp_reset_for_tests();
    ASSERT_EQ(fp_init(), 1);
  }
  void TearDown() override {
    ii_on_exec(nullptr);
    fp_reset_for_tests();
    FpImgSession::TearDown();
  }
};
