// Hand-assembled read loops on a memory file and a native one: a file
// ORDERS of four records (keys 10 to 40, payload ten times the key) behind
// a file control area, two read-loop areas and a record area in the test
// module's IRA table, test instructions that note what the code sees, and
// builders for the key-range and loop instructions.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "formats/formats.h"
#include "filemgr/descriptors.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/memfile_fixture.h"
#include "foundation/memory.h"
#include "ii_fixture.h"
#include "interp/internal/iifi.h"
#include "nativefs/unixio_fixture.h"
#include "procrt/procrt.h"

// Test instructions at opcodes no family uses.
inline constexpr uint16_t kOpSeen = 102;     // +4 u8 tag: notes (tag, key, payload) of the record area
inline constexpr uint16_t kOpKey = 104;      // +4 u32 value: address register 1 at a key value
inline constexpr uint16_t kOpTimeout = 106;  // +4 inst_addr: TIMEOUT 0 seconds with that target
inline constexpr uint16_t kOpRewrite = 108;  // checks the holding handle, adds 1000 to the payload
inline constexpr uint16_t kOpHook = 178;     // calls the test's hook
inline constexpr uint16_t kTestOps[] = {kOpSeen, kOpKey, kOpTimeout, kOpRewrite, kOpHook};

// Slots of the test module's IRA table.
enum : uint32_t { kSlotFile = 1, kSlotLoop1 = 2, kSlotLoop2 = 3, kSlotRec = 4 };

struct Seen {
  int tag;
  int32_t key;
  uint32_t payload;
  bool operator==(const Seen&) const = default;
};

class IiRead;
inline IiRead* g_iiread = nullptr;

inline std::string iiread_driver_name(const ::testing::TestParamInfo<uint16_t>& info) {
  return info.param == FMS_TYPE_MM ? "Memory" : "Native";
}

class IiRead : public IiCatchFixture, public ::testing::WithParamInterface<uint16_t> {
 protected:
  void SetUp() override {
    // The driver's environment first: the interpreter's fixture starts the
    // file manager afresh, and the native driver is bound again after it.
    env = std::make_unique<DriverEnv>(GetParam());
    IiFixture::SetUp();
    com_text_set(com->com_data_path, env->dir.path().c_str(), env->dir.path().size());
    fms_register(FMS_TYPE_UNIX, unix_fm_init());
    com->com_proc_scope = 1;
    g_iiread = this;
    for (uint16_t o : kTestOps) {
      ASSERT_EQ(ii_inst_fns[o], inst_fns_err) << o;
      ii_inst_fns[o] = ii_inst_fns[o + 1] = test_op;
    }
    file = std::make_unique<UFile>(*env, "ORDERS", true);
    ASSERT_TRUE(file->ok) << file->fdb.fdb_stat;
    for (int k : {10, 20, 30, 40}) ASSERT_EQ(file->put(k, uint32_t(k * 10)), 1);
    fdb_put(cfi + CFI_FDB, file->fdb, FdbWireRefs{});
    put_le16(cfi + CFI_NO, 7);
    fa.cfi = cfi;
    fa.arb = file->arb;
    fa.arb->arb_rec = rec;
    fa.arb->arb_owner = &pcb;
    slots = {nullptr, reinterpret_cast<uint8_t*>(&fa), loop[0], loop[1], rec};
    module.ira = slots.data();
    module.ira_count = uint32_t(slots.size() - 1);
    pool = mm_create_pool(" PIPOOL    ", 1, 0);
    pcb.pool = pool;
  }
  void TearDown() override {
    g_iiread = nullptr;
    file.reset();
    IiFixture::TearDown();
    env.reset();
  }

  static void test_op(IiExecBlock* blk, IiCtx* ctx) { g_iiread->on_op(blk, ctx); }
  void on_op(IiExecBlock* blk, IiCtx* ctx) {
    uint8_t* in = ctx->pc;
    switch (inst_op(in) & ~1u) {
      case kOpSeen:
        seen.push_back({in[4], get_le32s(rec), get_le32(rec + 4)});
        PC_ADJUST(8, ctx);
        return;
      case kOpKey:
        put_le32(key, get_le32(in + 4));
        ctx->reg[0] = key;
        PC_ADJUST(8, ctx);
        return;
      case kOpTimeout: {
        InstAddr a = inst_addr_get(in + 4);
        ctx->timeout = 0;
        ctx->timeout_pc = at(a.block, a.offset);
        PC_ADJUST(8, ctx);
        return;
      }
      case kOpRewrite:
        // Before the REWRITE: the record is held through the inner loop's
        // handle; its payload grows by 1000.
        if (fa.hold == nullptr || fa.hold != loop_arb(loop[1])) ++wrong_hold;
        put_le32(rec + 4, get_le32(rec + 4) + 1000);
        PC_ADJUST(4, ctx);
        return;
      default:
        if (hook) hook(ctx);
        (void)blk;
        PC_ADJUST(4, ctx);
    }
  }

  // ------------------------------------------------------------ assembling block 1
  struct Asm {
    uint8_t* b;
    uint16_t at = 0;
  };
  Asm code() { return Asm{block(1)}; }
  static void seen_op(Asm& a, uint8_t tag) {
    op(a.b, a.at, kOpSeen)[4] = tag;
    a.at += 8;
  }
  static void key_op(Asm& a, uint32_t value) {
    put_le32(op(a.b, a.at, kOpKey) + 4, value);
    a.at += 8;
  }
  static void bare(Asm& a, uint16_t opcode) {
    op(a.b, a.at, opcode);
    a.at += 4;
  }
  // BEG AT (end = false) or END AT of one 4-byte field at register 1.
  static void at_op(Asm& a, bool end, uint32_t opts, bool one_field = true) {
    uint8_t* i = op(a.b, a.at, end ? INST_END_AT : INST_BEG_AT);
    put_le32(i + BEG_AT_OFF_SLOT, kSlotFile);
    put_le16(i + BEG_AT_OFF_KEY_LEN, 4);
    put_le32(i + BEG_AT_OFF_OPTS, opts);
    i[BEG_AT_OFF_SEGS] = 1;
    i[BEG_AT_OFF_SINGLE] = one_field ? 1 : 0;
    if (!one_field) {
      put_le16(i + BEG_AT_OFF_SEG + FI_SEG_OFF, 0);
      put_le16(i + BEG_AT_OFF_SEG + FI_SEG_LEN, 4);
    }
    a.at = uint16_t(a.at + inst_beg_at_len(1));
  }
  // BEG READ START and BEG READ of a loop; the BEG READ's offset (its exit
  // is patched by end_read).
  static uint16_t beg_read(Asm& a, uint32_t loop_slot, uint32_t opts, uint8_t hold4 = 0) {
    uint8_t* i = op(a.b, a.at, INST_BEG_READ_START);
    put_le32(i + BEG_READ_START_OFF_SLOT, kSlotFile);
    put_le32(i + BEG_READ_START_OFF_LOOP, loop_slot);
    put_le16(i + BEG_READ_START_OFF_KEY_LEN, 4);
    put_le16(i + BEG_READ_START_OFF_KEY_OFF, 0);
    i[BEG_READ_START_OFF_KEY_NO] = 1;
    i[BEG_READ_START_OFF_HOLD4] = hold4;
    a.at = uint16_t(a.at + inst_fi_map_len(kInstBegReadStartLen, 0));
    uint16_t br = a.at;
    i = op(a.b, a.at, INST_BEG_READ);
    put_le32(i + BEG_READ_OFF_SLOT, kSlotFile);
    put_le32(i + BEG_READ_OFF_LOOP, loop_slot);
    put_le32(i + BEG_READ_OFF_OPTS, opts);
    a.at = uint16_t(a.at + inst_fi_map_len(kInstBegReadLen, 0));
    return br;
  }
  static void end_read(Asm& a, uint32_t loop_slot, uint16_t br) {
    put_le32(op(a.b, a.at, INST_END_READ) + END_READ_OFF_LOOP, loop_slot);
    a.at = uint16_t(a.at + inst_fi_map_len(kInstEndReadLen, 0));
    inst_addr_put(a.b + br + BEG_READ_OFF_EXIT, InstAddr{1, a.at});
  }
  // Block 1 from its start: USE CC of the file, then a loop over it noting
  // tag 1.
  Asm use_cc_then_loop() {
    Asm a = code();
    uint8_t* i = op(a.b, a.at, INST_USE_CC);
    put_le32(i + USE_CC_OFF_SLOT, kSlotFile);
    a.at = uint16_t(a.at + kInstUseCcLen);
    uint16_t first = beg_read(a, kSlotLoop1, 0);
    seen_op(a, 1);
    end_read(a, kSlotLoop1, first);
    return a;
  }

  // Attached handles of the file besides its open handle.
  int attached() {
    STRM* s = arb_strm(file->arb);
    int n = 0;
    for (SARB* x = s->strm_lfb->lfb_marb->marb_sarb[0]; x != nullptr; x = x->sarb_link[1]) ++n;
    return n - 1;
  }
  static ARB* loop_arb(const uint8_t* area) {
    uint32_t h = get_le32(area + FI_LOOP_HANDLE);
    return h != 0 ? fm_arb_handles.get(h) : nullptr;
  }
  uint32_t status() const { return ii_fi_status(&pcb); }
  std::vector<int32_t> keys(int tag) const {
    std::vector<int32_t> k;
    for (const Seen& s : seen)
      if (s.tag == tag) k.push_back(s.key);
    return k;
  }

  std::unique_ptr<DriverEnv> env;
  std::unique_ptr<UFile> file;
  PiFileArea fa{};
  uint8_t cfi[kCfiSize] = {};  // the file's compiled record: its descriptor, CFI number 7
  alignas(8) uint8_t loop[2][kFiLoopSize] = {};
  uint8_t rec[16] = {};
  uint8_t key[512] = {};  // address register 1 of kOpKey: a value, then room to read on
  std::vector<uint8_t*> slots;
  MmPool* pool = nullptr;
  std::vector<Seen> seen;
  int wrong_hold = 0;
  std::function<void(IiCtx*)> hook;
};

