// The session's resource cache: modules count once per resource, share its
// bodies and free them with the last of them (the pool's byte count shows
// it), "Z" widgets touch no cache, resources loaded at run time fill only
// their own kinds' slots, and no copy reads past its record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/pc_fixture.h"
#include "pl_fixture.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "procrt/internal/plres.h"
#include "procrt/internal/plrloc.h"
#include "procrt/internal/pires.h"
#include "executors/executors_testseam.h"
#include "screen/widgets.h"
#include "support/dictfiles.h"
#include "support/tempdir.h"

namespace {

const uint8_t* name30(const char* s) {
  static std::string buf;
  buf = s;
  buf.resize(30, ' ');
  return reinterpret_cast<const uint8_t*>(buf.data());
}

// A second module of the same application, beside the fixture's.
struct Module {
  PCB pcb{};
  PcBlk pc{};
  PlModule m{};
};

class PlRes : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    plres_reset_for_tests();
    log = dir.file("pl.log");
    setenv("KIVO_PL_LOG", log.c_str(), 1);
    ASSERT_EQ(create_res_cache(), 1);
    ut_dbg[0] = '\0';
    ready = os_ready;
    os_ready = 0;  // faults are only logged: no process shows them
    start(a, "ORDERS");
    start(b, "INVOICES");
  }
  void TearDown() override {
    pl_rloc_free(&a.m);
    pl_rloc_free(&b.m);
    plres_reset_for_tests();
    unsetenv("KIVO_PL_LOG");
    os_ready = ready;
    PcSession::TearDown();
  }
  void start(Module& x, const char* name) {
    pl_bind_pc(&x.pc, &x.pcb);
    invoc_name(x.pcb.invoc, "TST", "01", PT_MENU, name, 'k');
    ASSERT_EQ(pc_prep(&x.pc), 1);
    std::memcpy(x.pc.em + EM_AP, "TST01", 5);
    std::memcpy(x.pc.em + EM_PROC_NAME, name30(name), 30);
  }
  // A RES record: its number, slot and data (stated length data + 1);
  // `stated` overrides the stated length.
  void res(Module& x, uint16_t no, uint16_t slot, const std::string& data, uint32_t stated = 0) {
    std::vector<uint8_t> r(size_t(kResHdrSize) + data.size() + 1, 0);
    put_le16(&r[RES_NO], no);
    put_le16(&r[RES_SLOT], slot);
    r[RES_TYPE] = 1;
    put_le32(&r[RES_DLEN], stated != 0 ? stated : uint32_t(data.size() + 1));
    std::memcpy(&r[RES_NAME], name30("LOGO"), 30);
    std::memcpy(&r[RES_AP], "TST01", 5);
    std::memcpy(&r[RES_DATA], data.data(), data.size());
    put_sub_rec(x.pc, PCS_RES, r);
  }
  // A widget naming a resource, its slots held in the module by RES number.
  void widget(Module& x, uint16_t no, const char* name, std::vector<std::pair<int, uint16_t>> slots,
              uint8_t flag = 2) {
    std::vector<uint8_t> w(kWdgtSize, 0);
    put_le16(&w[WDGT_NO], no);
    put_le32(&w[WDGT_DUP], no);
    w[WDGT_RES_KIND] = flag;
    std::memcpy(&w[WDGT_RES_NAME], name30(name), 30);
    std::memset(&w[WDGT_RES_AP], ' ', 3);
    for (auto [slot, res_no] : slots) {
      uint8_t* s = &w[WDGT_RES + slot * kWdgtResSlotSize];
      put_le16(s + 4, res_no);
      s[6] = kResSlotModule;
    }
    put_sub_rec(x.pc, PCS_WDGT, w);
  }
  int relocate(Module& x) {
    pl_module_of(&x.m, x.pc.em);
    x.pcb.module = &x.m;
    return pl_rloc(&x.pcb);
  }
  uint32_t count(const char* name) {
    uint8_t e[kResCacheSize];
    return find_res_cache("TST", "01", name30(name), e) ? get_le32(e + RCACHE_COUNT) : 0;
  }
  uint32_t body(const char* name, int kind) {
    uint8_t e[kResCacheSize];
    return find_res_cache("TST", "01", name30(name), e) ? get_le32(e + RCACHE_BODY + 4 * kind) : 0;
  }
  uint32_t pool_bytes() { return pl_res_pool()->bytes; }
  std::string traced() {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir dir;
  uint8_t ready = 0;
  std::string log;
  Module a, b;
};

TEST_F(PlRes, TwoWidgetsOfOneModuleCountOnce) {
  res(a, 1, 0, "GIF-0");
  res(a, 2, 3, "GIF-3");
  widget(a, 1, "LOGO", {{0, 1}, {3, 2}});
  widget(a, 2, "LOGO", {{0, 1}, {3, 2}});
  uint32_t before = pool_bytes();
  ASSERT_EQ(relocate(a), 1) << ut_dbg;
  EXPECT_EQ(count("LOGO"), 1u);
  EXPECT_EQ(pl_res_cache_count(), 1u);
  EXPECT_GT(pool_bytes(), before);
  // Bodies by kind: a copy of the RES record, head and data.
  const uint8_t* b0 = pl_res_body(body("LOGO", 0));
  ASSERT_NE(b0, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b0 + RES_DATA)), "GIF-0");
  ASSERT_NE(pl_res_body(body("LOGO", 3)), nullptr);
  for (int k : {1, 2, 4, 10}) EXPECT_EQ(body("LOGO", k), 0u) << k;
  // The first widget made the entry and keeps its own slots; the second
  // points into the cache.
  uint8_t* w1 = rloc_cwdgt(a.pc.em, 1);
  uint8_t* w2 = rloc_cwdgt(a.pc.em, 2);
  EXPECT_EQ(w1[WDGT_RES + 6], kResSlotModule);
  EXPECT_EQ(w2[WDGT_RES + 6], kResSlotCache);
  EXPECT_EQ(get_le32(w2 + WDGT_RES), body("LOGO", 0));
  EXPECT_EQ(get_le16(w2 + WDGT_RES + 4), 3);
  EXPECT_NE(traced().find("already referenced by the EM\n"), std::string::npos) << traced();
}

TEST_F(PlRes, TwoModulesShareOneBodyFreedWithTheLast) {
  res(a, 1, 0, "GIF-0");
  widget(a, 1, "LOGO", {{0, 1}});
  res(b, 1, 0, "GIF-0");
  widget(b, 1, "LOGO", {{0, 1}});
  uint32_t before = pool_bytes();
  ASSERT_EQ(relocate(a), 1) << ut_dbg;
  uint32_t one = pool_bytes();
  ASSERT_EQ(relocate(b), 1) << ut_dbg;
  EXPECT_EQ(count("LOGO"), 2u);
  EXPECT_EQ(pool_bytes(), one);  // no second body
  EXPECT_EQ(get_le32(rloc_cwdgt(b.pc.em, 1) + WDGT_RES), body("LOGO", 0));

  pl_rloc_free(&a.m);
  EXPECT_EQ(count("LOGO"), 1u);
  EXPECT_EQ(pool_bytes(), one);
  pl_rloc_free(&b.m);
  EXPECT_EQ(pl_res_cache_count(), 0u);
  EXPECT_EQ(pool_bytes(), before);
  const std::string t = traced();
  EXPECT_NE(t.find("\nunloading EM TST:ORDERS                        \n"), std::string::npos) << t;
  EXPECT_NE(t.find("  TST:LOGO                           - reference count decremented to 1\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("not referenced by this EM before, ref_cnt bumped to 2\n"), std::string::npos) << t;
}

TEST_F(PlRes, ZWidgetTouchesNoCache) {
  res(a, 1, 0, "GIF-0");
  widget(a, 1, "LOGO", {{0, 1}}, 'Z');
  uint32_t before = pool_bytes();
  ASSERT_EQ(relocate(a), 1) << ut_dbg;
  EXPECT_EQ(pl_res_cache_count(), 0u);
  // At run time too: its slots are emptied and nothing is read.
  std::vector<uint8_t> w(kWdgtSize, 0xEE);
  w[WDGT_RES_KIND] = 'Z';
  std::memcpy(&w[WDGT_RES_NAME], name30("LOGO"), 30);
  EXPECT_EQ(pl_get_wdgt_resources(a.pc.em, w.data(), "TST", "01"), 1);
  for (int k = 0; k < kWdgtResSlots; ++k) EXPECT_EQ(w[size_t(WDGT_RES + k * kWdgtResSlotSize + 6)], 0) << k;
  EXPECT_EQ(pl_res_cache_count(), 0u);
  EXPECT_EQ(pool_bytes(), before);
}

// A RES record stating more than it holds gives no body: the slot stays
// empty and the trace says why.
TEST_F(PlRes, StatedLengthBeyondTheRecordLeavesTheSlotEmpty) {
  res(a, 1, 0, "GIF-0", 4000);
  res(a, 2, 1, "GIF-1");
  widget(a, 1, "LOGO", {{0, 1}, {1, 2}});
  ASSERT_EQ(relocate(a), 1) << ut_dbg;
  EXPECT_EQ(body("LOGO", 0), 0u);
  EXPECT_NE(body("LOGO", 1), 0u);
  EXPECT_NE(traced().find("slot 0 states 4067 bytes"), std::string::npos) << traced();
}

// Resources of widgets made at run time come from the RESOURCE file.
class PlResDynamic : public PlRes {
 protected:
  void SetUp() override {
    PlRes::SetUp();
    if (HasFatalFailure()) return;
    design(dict_entries_text("TST", "01", 95, {"RESOURCE"}));
  }
  // A RESOURCE record of "ICON" of a kind, with data and a stated length.
  std::string record(int kind, const std::string& data, int stated) {
    return "rec 0=u32:4294967295 4=u8:255 5=ICON 35=u8:255 36=u32:0 40=u8:0 41=u8:0 44=u32:0 48=u32:0 52=u32:0 "
           "56=u8:0 60=u32:0 64=u8:" + std::to_string(kind) + " 65=u8:1 66=u16:" + std::to_string(stated) +
           " 68=u32:1 72=u32:2 76=u32:3 80=u32:4 188=" + data + "\n";
  }
  std::vector<uint8_t> runtime_widget() {
    std::vector<uint8_t> w(kWdgtSize, 0xEE);
    w[WDGT_RES_KIND] = 2;
    std::memcpy(&w[WDGT_RES_NAME], name30("ICON"), 30);
    return w;
  }
};

TEST_F(PlResDynamic, KindsZeroAndThreeFillOnlyTheirSlots) {
  // Kind 11 has no slot, and a length beyond the record is not read.
  design("file RESOURCE TST 01\n" + record(0, "ZERO", 4) + record(3, "THREE", 5) + record(7, "LONG", 3000) +
         record(11, "ELEVEN", 6));
  std::vector<uint8_t> w = runtime_widget();
  ASSERT_EQ(pl_get_wdgt_resources(a.pc.em, w.data(), "TST", "01"), 1) << ut_dbg;
  for (int k = 0; k < kWdgtResSlots; ++k) {
    const uint8_t* s = &w[size_t(WDGT_RES + k * kWdgtResSlotSize)];
    bool filled = k == 0 || k == 3;
    EXPECT_EQ(s[6], filled ? kResSlotCache : kResSlotEmpty) << k;
    EXPECT_EQ(get_le32(s) != 0, filled) << k;
  }
  // The eleventh slot is followed by the widget's kind word, untouched.
  EXPECT_EQ(get_le32(&w[WDGT_KIND]), 0xEEEEEEEEu);
  const uint8_t* b3 = pl_res_body(get_le32(&w[WDGT_RES + 3 * kWdgtResSlotSize]));
  ASSERT_NE(b3, nullptr);
  EXPECT_EQ(get_le16(b3 + RES_SLOT), 3);
  EXPECT_EQ(get_le32(b3 + RES_DLEN), 6u);
  EXPECT_EQ(get_le32(b3 + RES_W12), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b3 + RES_DATA), 5), "THREE");
  EXPECT_EQ(count("ICON"), 1u);
  // A second widget of the module takes the cached entry, counting nothing.
  std::vector<uint8_t> w2 = runtime_widget();
  ASSERT_EQ(pl_get_wdgt_resources(a.pc.em, w2.data(), "TST", "01"), 1);
  for (int k = 0; k < kWdgtResSlots; ++k) {
    const size_t at = size_t(WDGT_RES + k * kWdgtResSlotSize);
    EXPECT_EQ(get_le32(&w2[at]), get_le32(&w[at])) << k;
    EXPECT_EQ(w2[at + 6], kResSlotCache) << k;
  }
  EXPECT_EQ(count("ICON"), 1u);
  // The module's end frees it.
  uint32_t held = pool_bytes();
  uncache_em_resources(a.pc.em);
  EXPECT_EQ(pl_res_cache_count(), 0u);
  EXPECT_LT(pool_bytes(), held);
}

TEST_F(PlResDynamic, MissingResourceAndBlankApplicationAreSystemErrors) {
  struct Case {
    const char* ap;
    const char* fault;
  };
  const Case cases[] = {{"TST", "can't find requested resource: TST ICON"},
                        {"   ", "trying to find resource in a NULL app"}};
  for (const Case& c : cases) {
    ut_dbg[0] = '\0';
    std::vector<uint8_t> w = runtime_widget();
    EXPECT_EQ(pl_get_wdgt_resources(a.pc.em, w.data(), c.ap, "01"), 0) << c.ap;
    EXPECT_NE(std::string(ut_dbg).find(c.fault), std::string::npos) << ut_dbg;
  }
}

}  // namespace

// The window manager reads a widget's resource through the slot: a cached
// body (type 3) by its handle; a module's own slot (type 1) by the handle
// of the module's header, each module its own; the image being edited
// (type 2) has no editor.
namespace {

TEST_F(PlRes, TheWindowManagerReadsACachedBodyThroughItsSlot) {
  res(a, 1, 0, "GIF-0");
  widget(a, 1, "LOGO", {{0, 1}});
  widget(a, 2, "LOGO", {{0, 1}});
  ASSERT_EQ(relocate(a), 1) << ut_dbg;
  const WmResId cached = wm_res_id_at(rloc_cwdgt(a.pc.em, 2) + WDGT_RES);
  ASSERT_EQ(cached.type, kWmResRecord);
  uint8_t info[kWmResInfoSize];
  ASSERT_EQ(wm_get_res_info(&cached, info), 1);
  EXPECT_EQ(get_le32(info + kResResolvedLen), 6u);
  EXPECT_EQ(wm_get_cres_info(&cached), pl_res_body(cached.handle));
  std::vector<uint8_t> data(6, 0xEE);
  ASSERT_EQ(wm_get_res(&cached, data.data(), uint32_t(data.size())), 1);
  EXPECT_EQ(std::string(data.begin(), data.end()), std::string("GIF-0", 6));
  // A resource of the image being edited: no image editor is built.
  const WmResId edited{cached.handle, cached.number, kWmResEdited};
  EXPECT_EQ(wm_get_res_info(&edited, info), 0);
  EXPECT_EQ(wm_get_res(&edited, data.data(), uint32_t(data.size())), 0);
  EXPECT_STREQ(ut_dbg, "");
}

// Two modules with a RES record of the same number and different data:
// each module's own slot finds its own record. A module that goes takes
// its handle along; its references find nothing and fault nothing.
TEST_F(PlRes, AModulesOwnSlotFindsItsOwnRecord) {
  res(a, 7, 0, "FROM-A");
  widget(a, 1, "LOGO-A", {{0, 7}});
  res(b, 7, 0, "FROM-B!");
  widget(b, 1, "LOGO-B", {{0, 7}});
  ASSERT_EQ(relocate(a), 1) << ut_dbg;
  ASSERT_EQ(relocate(b), 1) << ut_dbg;
  const WmResId ra = wm_res_id_at(rloc_cwdgt(a.pc.em, 1) + WDGT_RES);
  const WmResId rb = wm_res_id_at(rloc_cwdgt(b.pc.em, 1) + WDGT_RES);
  ASSERT_EQ(ra.type, kWmResModule);
  ASSERT_EQ(rb.type, kWmResModule);
  EXPECT_NE(ra.handle, rb.handle);
  EXPECT_EQ(ra.handle, pi_module_res_handle(a.pc.em));  // one handle a module
  struct Case {
    WmResId ref;
    const uint8_t* em;
    std::string data;
  } const cases[] = {{ra, a.pc.em, std::string("FROM-A", 7)}, {rb, b.pc.em, std::string("FROM-B!", 8)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    uint8_t info[kWmResInfoSize];
    ASSERT_EQ(wm_get_res_info(&c.ref, info), 1);
    EXPECT_EQ(info[kWmResInfoKind], 1);
    EXPECT_EQ(get_le32(info + kWmResInfoLen), uint32_t(c.data.size()));
    uint32_t len = 0;
    EXPECT_EQ(wm_get_cres_info(&c.ref), pi_module_res(c.em, 7, &len));
    std::vector<uint8_t> data(c.data.size(), 0xEE);
    ASSERT_EQ(wm_get_res(&c.ref, data.data(), uint32_t(data.size())), 1);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.data);
    // Too small a buffer reads nothing; a number the module lacks finds
    // nothing.
    EXPECT_EQ(wm_get_res(&c.ref, data.data(), uint32_t(data.size() - 1)), 0);
    const WmResId other{c.ref.handle, 8, kWmResModule};
    EXPECT_EQ(wm_get_res_info(&other, info), 0);
  }
  pl_rloc_free(&a.m);
  uint8_t info[kWmResInfoSize];
  EXPECT_EQ(wm_get_res_info(&ra, info), 0);
  EXPECT_EQ(wm_get_cres_info(&ra), nullptr);
  EXPECT_EQ(wm_get_res_info(&rb, info), 1);
  EXPECT_STREQ(ut_dbg, "");
}

}  // namespace
