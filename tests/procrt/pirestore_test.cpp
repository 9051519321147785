// What a process gives back at its end: the restore list (plain copy back,
// compiled back-conversion, extra copies), the invoker's region-widget
// records around a subprocess, and the shared-surface code.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "interp/interp_testseam.h"
#include "formats/formats.h"
#include "pi_fixture.h"
#include "rwdgt_fixture.h"
#include "procrt/internal/pifile.h"
#include "procrt/internal/pirestore.h"
#include "rtlib/rtlib.h"

namespace {

// A field of 4 bytes whose value is text.
struct Field {
  uint8_t b[4];
  explicit Field(const char* v) { std::memcpy(b, v, 4); }
  std::string text() const { return std::string(reinterpret_cast<const char*>(b), 4); }
};

uint8_t* owned(const char* v, size_t n) {
  auto* p = new uint8_t[n];
  std::memcpy(p, v, n);
  return p;
}

// A test instruction: the back-conversion moves the snapshot (register
// 2) into the passing field (register 1) in upper case, as a SET would; a
// snapshot of "FAIL" raises the arithmetic run-time error.
constexpr uint16_t kTestUpperOp = 106;
void inst_test_upper(IiExecBlock* blk, IiCtx* ctx) {
  if (std::memcmp(ctx->reg[1], "FAIL", 4) == 0) {
    if (err_handler(ctx, blk, INVOC_RUN_ERROR) == 0) return;
  }
  for (uint16_t i = 0; i < ctx->len[1]; ++i) ctx->reg[0][i] = uint8_t(std::toupper(ctx->reg[1][i]));
  PC_ADJUST(kInstBareLen, ctx);
}

class PiRestores : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    ASSERT_EQ(ii_init(), 1);
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    ii_inst_fns[kTestUpperOp] = inst_test_upper;
    put_le16(code, kTestUpperOp);
    put_le16(code + kInstBareLen, INST_END);
  }
  void TearDown() override {
    if (list[0] != nullptr) pi_process_restores(&pcb, list);
    PiSession::TearDown();
  }
  // An entry for `field`, its value before RECEIVE, and the invoker's
  // field (null: nothing goes back), with or without a back-conversion.
  PiRestore* entry(Field* field, const char* before, Field* passing, bool convert) {
    auto* e = new PiRestore{};
    e->field = field->b;
    e->len = 4;
    e->saved = owned(before, 4);
    e->passing = passing != nullptr ? passing->b : nullptr;
    e->back.pcb = &pcb;
    e->back.blk = convert ? 0 : kPiNoBackCnv;
    e->back.entry_pc = code;
    pi_restore_append(list, e);
    return e;
  }

  uint8_t code[2 * kInstBareLen] = {};
  PiRestore* list[2] = {nullptr, nullptr};
};

TEST_F(PiRestores, FormalsAreRestoredAndValuesSharedBack) {
  struct Case {
    const char* name;
    bool passing;
    bool convert;
    const char* want_passing;
  } cases[] = {
      {"plain copy back", true, false, "done"},
      {"conversion back", true, true, "DONE"},
      {"nothing goes back", false, false, "orig"},
  };
  for (const Case& c : cases) {
    Field field("recv"), passing("orig");
    entry(&field, "recv", c.passing ? &passing : nullptr, c.convert);
    std::memcpy(field.b, "done", 4);  // the process changed what it received
    pi_process_restores(&pcb, list);
    EXPECT_EQ(field.text(), "recv") << c.name;
    EXPECT_EQ(passing.text(), c.want_passing) << c.name;
    EXPECT_EQ(list[0], nullptr) << c.name;
    EXPECT_EQ(list[1], nullptr) << c.name;
  }
}

// Restores run last to first: a field received twice gets the value it
// had before the first RECEIVE; the share-back of the first entry comes
// last and wins.
TEST_F(PiRestores, LastToFirst) {
  Field field("aaaa"), passing1("p1p1"), passing2("p2p2");
  entry(&field, "aaaa", &passing1, false);
  entry(&field, "bbbb", &passing2, false);
  std::memcpy(field.b, "cccc", 4);
  pi_process_restores(&pcb, list);
  EXPECT_EQ(field.text(), "aaaa");
  EXPECT_EQ(passing1.text(), "cccc");  // the snapshot, taken before any restore
  EXPECT_EQ(passing2.text(), "cccc");
}

TEST_F(PiRestores, ExtraCopyGoesBack) {
  Field field("recv"), passing("orig"), extra("xxxx");
  PiRestore* e = entry(&field, "recv", &passing, false);
  e->extra_target = extra.b;
  e->extra_saved = owned("keep", 4);
  e->extra_len = 4;
  pi_process_restores(&pcb, list);
  EXPECT_EQ(extra.text(), "keep");
}

TEST_F(PiRestores, MissingExtraPointerIsFatalAndTheListIsEmptied) {
  struct Case {
    bool target;
    bool saved;
    const char* text;
  } cases[] = {
      {false, true, "restore_formals - expected extra data, found NULL pointer"},
      {true, false, "restore_formals - expected original extra data, found NULL pointer"},
  };
  for (const Case& c : cases) {
    Field field("recv"), extra("xxxx");
    PiRestore* e = entry(&field, "recv", nullptr, false);
    e->extra_target = c.target ? extra.b : nullptr;
    e->extra_saved = c.saved ? owned("keep", 4) : nullptr;
    e->extra_len = 4;
    struct Args {
      PCB* pcb;
      PiRestore** list;
    } args{&pcb, list};
    uint32_t r = MARK(MARK_PLAIN, [](void* p) {
      auto* a = static_cast<Args*>(p);
      pi_process_restores(a->pcb, a->list);
    }, &args, ut_cleanup);
    EXPECT_EQ(r, uint32_t(INVOC_FATAL)) << c.text;
    EXPECT_STREQ(ut_dbg, c.text);
    EXPECT_EQ(list[0], nullptr);
  }
}

// A conversion that fails stops the share-back when no instruction
// context was given: entries before it keep their invoker's value.
TEST_F(PiRestores, FailedConversionStopsTheShareBack) {
  Field f1("a1a1"), f2("b2b2"), p1("p1p1"), p2("p2p2");
  entry(&f1, "a1a1", &p1, false);
  entry(&f2, "b2b2", &p2, true);
  std::memcpy(f1.b, "new1", 4);
  std::memcpy(f2.b, "FAIL", 4);
  pi_process_restores(&pcb, list);
  EXPECT_EQ(p2.text(), "p2p2");
  EXPECT_EQ(p1.text(), "p1p1");  // not reached
  EXPECT_EQ(f1.text(), "a1a1");  // formals were restored all the same
  EXPECT_EQ(f2.text(), "b2b2");
  EXPECT_EQ(list[0], nullptr);
}

// Inside a running instruction (a subroutine call's end) the failure goes
// to the caller's error handler: an ON OVERFLOW target takes it and the
// share-back goes on; without one the caller's level ends with it.
TEST_F(PiRestores, FailedConversionGoesToTheCallersErrorHandler) {
  uint8_t target[4] = {};
  for (bool overflow : {true, false}) {
    Field f1("a1a1"), f2("b2b2"), p1("p1p1"), p2("p2p2");
    entry(&f1, "a1a1", &p1, false);
    entry(&f2, "b2b2", &p2, true);
    std::memcpy(f1.b, "new1", 4);
    std::memcpy(f2.b, "FAIL", 4);
    struct Args {
      PCB* pcb;
      PiRestore** list;
      IiExecBlock blk;
      IiCtx ctx;
    } args{&pcb, list, {}, {}};
    args.blk.pcb = &pcb;
    args.ctx.overflow_pc = overflow ? target : nullptr;
    uint32_t r = MARK(MARK_PLAIN, [](void* p) {
      auto* a = static_cast<Args*>(p);
      pi_process_restores(a->pcb, a->list, &a->blk, &a->ctx);
    }, &args, ut_cleanup);
    EXPECT_EQ(list[0], nullptr) << overflow;
    EXPECT_EQ(f2.text(), "b2b2") << overflow;
    if (overflow) {
      EXPECT_EQ(r, uint32_t(INVOC_OK));
      EXPECT_EQ(args.ctx.pc, target);
      EXPECT_EQ(p1.text(), "new1");  // the pass went on
    } else {
      EXPECT_EQ(r, uint32_t(INVOC_RUN_ERROR));
      EXPECT_EQ(p1.text(), "p1p1");
    }
  }
}

TEST(PiShrSrf, SharedSurfaceCode) {
  uint8_t inv[kInvocSize] = {};
  struct Case {
    const char* code;
    int want;
  } cases[] = {{"$*$*", 1}, {"$*$ ", 0}, {"    ", 0}, {"*$*$", 0}};
  for (const Case& c : cases) {
    std::memcpy(inv + INVOC_SRF_CODE, c.code, 4);
    EXPECT_EQ(pi_shr_srf(inv), c.want) << c.code;
  }
}

// The invoker's "--- WIDGET" file: data layout 1 is its handle area.
class PiRwdgt : public RwdgtSession {
 protected:
  std::string names() {
    std::string out;
    arb->arb_mod = ARB_FIRST;
    arb->arb_key_no = 0;
    arb->arb_partial = nullptr;
    if (!fm_start(arb)) return out;
    while (const uint8_t* r = fm_rdnxt_fast(arb, 0)) out += name_of(r, 6) + "|";
    arb->arb_mod = 0;
    return out;
  }
};

TEST_F(PiRwdgt, RecordsRoundTripAroundASubprocess) {
  ASSERT_EQ(fp_find_rwdgt_arb(&pcb), arb);
  put("BTN_A ");
  put("BTN_B ");
  put("LIST_C");
  RwdgtSave save{};
  save_rwdgt_records(&pcb, &save);
  EXPECT_EQ(save.count, 3);
  ASSERT_EQ(fm_del_all(arb), 1);
  put("OTHER ");  // the subprocess's own widgets
  restore_rwdgt_records(&pcb, &save);
  EXPECT_EQ(names(), "BTN_A |BTN_B |LIST_C|");
  EXPECT_EQ(save.count, 0);
  EXPECT_EQ(save.recs, nullptr);
}

TEST_F(PiRwdgt, DetachedSessionSavesNothing) {
  put("BTN_A ");
  com->com_detached = 1;
  EXPECT_EQ(fp_find_rwdgt_arb(&pcb), nullptr);
  RwdgtSave save{};
  save_rwdgt_records(&pcb, &save);
  EXPECT_EQ(save.count, 0);
  restore_rwdgt_records(&pcb, &save);
  com->com_detached = 0;
  EXPECT_EQ(names(), "BTN_A |");
}

}  // namespace
