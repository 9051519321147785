// A process with hand-made frames, images and children for the frame
// processor and the child invocation: the compiled records are filled
// through the formats/internal/emfmt.h names, the PCB's tables point at them, the
// predefined records are plain buffers in the PCB's IRA slots, and every
// event point that has code runs a test's script (support/interp_scripts.h).
// Children are registered stand-ins of application "TST" (procrt/pisys.h).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "support/interp_scripts.h"
#include "pi_fixture.h"
#include "pl_fixture.h"
#include "frames/frames.h"
#include "frames/frames_testseam.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/plget.h"
#include "procrt/procrt.h"

class FpSession : public PlRunSession {
 protected:
  void SetUp() override {
    PlRunSession::SetUp();
    if (HasFatalFailure()) return;
    std::memcpy(com->com_db, "XDB", 3);
    com->com_acl_on = 0;
    ASSERT_EQ(fp_init(), 1);
    la_set_msg_reader(pi_msg_number_text);
    ASSERT_EQ(la_slct(const_cast<char*>("ENG"), 1), 1);
    std::memset(static_cast<void*>(&pcb), 0, sizeof pcb);
    std::memset(static_cast<void*>(&mod), 0, sizeof mod);
    mod.inst_arb = reinterpret_cast<ARB*>(&mod);  // never read: every event's code is scripted
    pcb.module = &mod;
    invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "PARENT", 'k');
    pcb.invoc[INVOC_KIND] = INVOC_TYPE_REL;
    for (auto& a : areas) a.assign(kPdf7Size, 0);
    for (size_t i = 0; i < areas.size(); ++i) slots[i] = areas[i].data();
    pcb.ira_slots = slots.data();
    pcb.ira_slot_count = uint32_t(areas.size() - 1);
    pcb.pdf7 = opt();  // the option record, as the process's data set-up finds it
    opt()[kPdf7InclChld] = '1';
    put_text(opt() + kPdf7NextChild, 4, "");
    put_le16(opt() + kPdf7Option, 0xFFFF);
    pcb.msg_list = la_create_fi(80, com->com_gbl_scope);
    ii_on_exec([this](IiExecBlock* blk) {
      std::string key = std::to_string(blk->ep);
      if (blk->ep >= 61 && pcb.cur_chld != nullptr) key += " " + std::to_string(get_le32(pcb.cur_chld + CCHLD_SEQ));
      ran.push_back(key);
      auto it = eps.find(key);
      if (it != eps.end()) it->second();
    });
  }
  void TearDown() override {
    ii_on_exec(nullptr);
    pi_sys_reset();
    la_set_msg_reader(nullptr);
    PlRunSession::TearDown();
  }

  uint8_t* opt() { return areas[7].data(); }
  uint8_t* proc() { return areas[11].data(); }
  void phase(uint8_t p) { proc()[kPdf11Phase] = p; }
  std::string next_child() { return std::string(reinterpret_cast<char*>(opt() + kPdf7NextChild), 4); }

  // Frame `seq` of the chain; its event points 21 to 25 all have code.
  struct Frm {
    uint32_t next = 0;
    uint16_t img_first = 0, img_last = 0, chld_first = 0, chld_last = 0;
    uint8_t display = 1, bypass = 0, sizing = 0, type = 0;
  };
  void frames(const std::vector<Frm>& fs) {
    frm_recs.assign(fs.size() + 1, {});
    frm_ents.assign(fs.size() + 1, PiFrmEnt{});
    for (size_t i = 0; i < fs.size(); ++i) {
      uint8_t* r = frm_recs[i + 1].data();
      put_le32(r + CFRM_SEQ, uint32_t(i + 1));
      put_le32(r + CFRM_NEXT, fs[i].next);
      put_le16(r + CFRM_IMG_FIRST, fs[i].img_first);
      put_le16(r + CFRM_IMG_LAST, fs[i].img_last);
      put_le16(r + CFRM_CHLD_FIRST, fs[i].chld_first);
      put_le16(r + CFRM_CHLD_LAST, fs[i].chld_last);
      r[CFRM_DISPLAY] = fs[i].display;
      r[CFRM_BYPASS] = fs[i].bypass;
      r[CFRM_SIZING] = fs[i].sizing;
      r[CFRM_TYPE] = fs[i].type;
      frm_ents[i + 1].frm = r;
    }
    pcb.frm_tbl = frm_ents.data();
    pcb.frm_cnt = uint16_t(fs.size());
  }
  // Images 1..n, image i of frame frm_of[i-1], number within the frame
  // no_of[i-1]; no event code.
  void images(const std::vector<uint32_t>& frm_of, const std::vector<uint8_t>& no_of = {}) {
    img_recs.assign(frm_of.size() + 1, {});
    img_ents.assign(frm_of.size() + 1, PiImgEnt{});
    for (size_t i = 0; i < frm_of.size(); ++i) {
      uint8_t* r = img_recs[i + 1].data();
      put_le32(r + CIMG_SEQ, uint32_t(i + 1));
      put_le32(r + CIMG_FRM_SEQ, frm_of[i]);
      r[CIMG_NO] = i < no_of.size() ? no_of[i] : uint8_t(1);
      for (int e = 0; e < 6; ++e) put_le16(r + CIMG_EP + 4 * e, 0xFFFF);
      img_ents[i + 1].cimg = r;
    }
    pcb.img_tbl = img_ents.data();
    pcb.img_cnt = uint16_t(frm_of.size());
  }
  // Child `seq`: of frame frm (image img for an option child with option
  // slot), its process "name" of TST (no event code unless `eps`).
  struct Chld {
    uint32_t frm = 1, img = 0;
    uint8_t slot = 0, depth = 0, cancel = 0, chain = 0;
    const char* name = "KID";
    const char* id = "    ";
    bool eps = false;
  };
  void children(const std::vector<Chld>& cs) {
    chld_recs.assign(cs.size() + 1, {});
    chld_ents.assign(cs.size() + 2, PiChldEnt{});
    for (size_t i = 0; i < cs.size(); ++i) {
      uint8_t* r = chld_recs[i + 1].data();
      put_le32(r + CCHLD_SEQ, uint32_t(i + 1));
      put_le32(r + CCHLD_FRM_SEQ, cs[i].frm);
      put_le32(r + CCHLD_IMG_SEQ, cs[i].img);
      r[CCHLD_SLOT] = cs[i].slot;
      r[CCHLD_DEPTH] = cs[i].depth;
      std::memcpy(r + CCHLD_INVOC, pi_invoc, kInvocSize);
      invoc_name(r + CCHLD_INVOC, "TST", "01", PT_INPUT, cs[i].name, 'k');
      r[CCHLD_KIND] = INVOC_TYPE_SUB;
      r[CCHLD_CANCEL] = cs[i].cancel;
      r[CCHLD_CHAIN] = cs[i].chain;
      std::memcpy(r + CCHLD_SURFACE, cs[i].id, 4);
      for (int e = 0; e < 2; ++e) put_le16(r + CCHLD_EP + 4 * e, cs[i].eps ? 0 : 0xFFFF);
      chld_ents[i + 1].chld = r;
    }
    pcb.chld_tbl = chld_ents.data();
    pcb.chld_cnt = uint16_t(cs.size());
  }
  // A child process of TST: each run returns the next result of `results`
  // (the last one repeats) and is counted.
  void kid(const char* name, std::vector<uint32_t> results) {
    pi_sys_register("TST", name, [this, name, results](uint8_t*) -> uint32_t {
      size_t n = runs[name]++;
      return results[std::min(n, results.size() - 1)];
    });
  }
  // fp_exec under a scope level: its result, or the code the level ended
  // with when the process ended inside it.
  uint32_t run_frames(uint32_t seq = 1) {
    struct Arg {
      PCB* pcb;
      uint32_t seq, r;
    } a{&pcb, seq, 0};
    uint32_t lvl = MARK(MARK_PLAIN, [](void* p) {
      auto* x = static_cast<Arg*>(p);
      x->r = fp_exec(x->pcb, x->seq);
    }, &a, ut_cleanup);
    return lvl == INVOC_OK ? a.r : lvl;
  }
  // The texts of the process's message list, in order.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    uint8_t rec[200];
    for (size_t i = 0;; ++i) {
      size_t n = la_list_rec(pcb.msg_list, i, rec, sizeof rec);
      if (n <= 8) break;
      out.emplace_back(reinterpret_cast<const char*>(rec + 8), n - 8);
    }
    return out;
  }

  PCB pcb;
  PlModule mod;
  std::array<std::vector<uint8_t>, 17> areas;
  std::array<uint8_t*, 17> slots{};
  std::vector<std::array<uint8_t, kCfrmSize>> frm_recs;
  std::vector<PiFrmEnt> frm_ents;
  std::vector<std::array<uint8_t, kCimgSize>> img_recs;
  std::vector<PiImgEnt> img_ents;
  std::vector<std::array<uint8_t, kCchldSize>> chld_recs;
  std::vector<PiChldEnt> chld_ents;
  std::map<std::string, std::function<void()>> eps;  // "ep" or "ep child" -> what the event does
  std::vector<std::string> ran;                      // events in order
  std::map<std::string, size_t> runs;                // child name -> runs
};
