// A process whose file instructions the tests run one at a time through
// the handler table, on a memory file and on a native one (the test's
// parameter): the instruction bytes are assembled through the layouts of
// formats/internal/inst.h; the process's data (predefined areas, one file control
// area, the file's record area) are areas of the fixture.
#pragma once

#include "interp/internal/iifi.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/fdbwire.h"
#include "filemgr/layouts.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "interp/ii_fixture.h"
#include "interp/internal/iierr.h"
#include "nativefs/unixio_fixture.h"
#include "procrt/procrt.h"


constexpr uint32_t kSlots = 24;
constexpr uint32_t kRecSlot = 20;   // the file's record area
constexpr uint32_t kFaSlot = 21;    // its file control area
constexpr uint32_t kRecCode = 1;    // area code of the record area (type 0, number 1)
constexpr uint32_t kLevel = 2;      // the T/F level the instructions set

inline std::string driver_name(const ::testing::TestParamInfo<uint16_t>& info) {
  return info.param == FMS_TYPE_MM ? "Memory" : "Native";
}

class IiFi : public IiFixture, public ::testing::WithParamInterface<uint16_t> {
 protected:
  void SetUp() override {
    env = std::make_unique<DriverEnv>(GetParam());
    IiFixture::SetUp();
    // The session's file manager afresh (IiFixture) with the native driver
    // and the data directory of the environment.
    fms_register(FMS_TYPE_UNIX, unix_fm_init());
    com_text_set(com->com_data_path, env->dir.path().c_str(), env->dir.path().size());
    setenv("KIVO_TOLERATE_MISSING_SYSDIR", "1", 1);
    for (uint32_t i = 0; i <= kSlots; ++i) {
      areas[i].assign(700, ' ');
      slots[i] = areas[i].data();
    }
    std::memset(pdf7.data(), ' ', pdf7.size());
    std::memset(pdf7.data(), 0, 8);  // the error and warning counters
    put_le16(pdf7.data() + kPdf7Option, 0);
    put_le32(pdf7.data() + kPdf7FiStatus, 0);
    slots[7] = pdf7.data();
    std::memcpy(areas[9].data() + kPdf9CurDb, "DB1", 3);
    std::memcpy(areas[9].data() + kPdf9CurAp, "TST", 3);
    std::memcpy(areas[9].data() + kPdf9CurVer, "01", 2);
    fa_buf.assign(kPiFileAreaAlloc, 0);
    slots[kFaSlot] = fa_buf.data();
    pcb.ira_slots = slots;
    pcb.ira_slot_count = kSlots;
    module.ira = slots;
    module.ira_count = kSlots;
    em.assign(kEmBlkSize, 0);
    module.em = em.data();
    dla.assign(4 * kDlfSize, 0);
    dla[DLF_TYPE] = 0;
    std::memcpy(dla.data() + DLF_AP, "TST", 3);
    put_le32(dla.data() + DLF_ANO, kRecCode);
    put_le32(dla.data() + DLF_LEN, 16);
    put_le32(dla.data() + DLF_NO, kRecSlot);
    // The predefined area 9 (current database, application and version).
    uint8_t* pdf9 = dla.data() + kDlfSize;
    std::memcpy(pdf9 + DLF_AP, "0LA", 3);
    put_le32(pdf9 + DLF_ANO, 9);
    put_le32(pdf9 + DLF_LEN, 700);
    put_le32(pdf9 + DLF_NO, 9);
    // The predefined area 13 (the PCF's modes and the commit mode).
    uint8_t* pdf13 = dla.data() + 2 * kDlfSize;
    std::memcpy(pdf13 + DLF_AP, "0LA", 3);
    put_le32(pdf13 + DLF_ANO, 13);
    put_le32(pdf13 + DLF_LEN, 700);
    put_le32(pdf13 + DLF_NO, 13);
    put_le32(em.data() + EM_DLF_CNT, 3);
    pc_set_dla(em.data(), dla.data());
    module.rloc = new HandleTable<uint8_t>("test descriptor");
    pcb.msg_list = la_create_fi(79, 1);
    ctx = IiCtx{};
    ctx.timeout = -1;
    req = request(1, 0);
  }
  void TearDown() override {
    pcb.profile = nullptr;
    ii_on_dbg(nullptr, nullptr);
    unsetenv("KIVO_TOLERATE_MISSING_SYSDIR");
    if (fa()->arb != nullptr) FM_CLOSE(fa()->arb, ARB_CLOSE_FULL);
    for (ARB* a : made) FM_CLOSE(a, ARB_CLOSE_FULL);
    la_free_fi(pcb.msg_list);
    pcb.msg_list = 0;
    pc_set_dla(em.data(), nullptr);
    env.reset();
    IiFixture::TearDown();
  }

  PiFileArea* fa() { return pi_file_area(fa_buf.data()); }
  uint8_t* rec() { return areas[kRecSlot].data(); }
  Rec record() const {
    Rec r;
    std::memcpy(r.b, areas[kRecSlot].data(), 16);
    return r;
  }
  void set_record(int32_t key, uint32_t payload) {
    Rec r(key, payload);
    std::memcpy(rec(), r.b, 16);
  }

  // The compiled record of a file: its descriptor with its keys (kept in
  // the module's relocation table), the record area's code.
  void compile(const FDB& f) {
    kdbs.assign(size_t(f.fdb_nkey) * kEmKdbEntry + 1, 0);
    size_t nseg = 0;
    for (int k = 0; k < f.fdb_nkey; ++k) nseg += f.fdb_kdb[k].kdb_nseg;
    sdbs.assign(nseg * kEmSdbEntry + 1, 0);
    size_t at = 0;
    for (int k = 0; k < f.fdb_nkey; ++k) {
      const KDB& kd = f.fdb_kdb[k];
      for (int s = 0; s < kd.kdb_nseg; ++s) sdb_put(sdbs.data() + (at + size_t(s)) * kEmSdbEntry, kd.kdb_sdb[s]);
      kdb_put(kdbs.data() + size_t(k) * kEmKdbEntry, kd, module.rloc->put(sdbs.data() + at * kEmSdbEntry));
      at += kd.kdb_nseg;
    }
    FdbWireRefs refs{};
    refs.kdb = f.fdb_nkey != 0 ? module.rloc->put(kdbs.data()) : 0;
    cfi.assign(kCfiSize, 0);
    fdb_put(cfi.data() + CFI_FDB, f, refs);
    put_le32(cfi.data() + CFI_REC_AREA, kRecCode);
    put_le16(cfi.data() + CFI_OFF_172, 0xFFFF);  // no security-class field
    std::memset(fa_buf.data(), 0, fa_buf.size());
    fa()->cfi = cfi.data();
    fa()->open_scope = 1;
    fa()->owner_scope = 1;
  }

  // Runs one instruction through the handler table at its even entry, as
  // a level does; the level's result (INVOC_OK when it returned).
  uint32_t exec(uint8_t* inst) {
    ctx.pc = inst;
    req.pcb = &pcb;
    IiExecPair pair{&req, &ctx};
    return MARK(
        MARK_EVENT,
        [](void* p) {
          auto* pr = static_cast<IiExecPair*>(p);
          ii_inst_fns[inst_op(pr->ctx->pc)](pr->blk, pr->ctx);
        },
        &pair, ut_cleanup);
  }
  // The T/F outcome of the level: 1 true, 2 false.
  uint32_t tf() const { return GET_TF(int(kLevel), &ctx.tf_msk); }
  uint32_t status() const { return ii_fi_status(&pcb); }
  // The last line of the process's message list.
  std::string last_msg() {
    uint8_t line[128];
    size_t n = 0;
    for (uint32_t i = 0;; ++i) {
      size_t m = la_list_rec(pcb.msg_list, i, line, sizeof line);
      if (m == 0) break;
      n = m;
    }
    return n > 8 ? std::string(reinterpret_cast<const char*>(line + 8), n - 8) : "";
  }

  // Instruction builders.
  std::vector<uint8_t> fi_inst(uint16_t op, size_t len, uint32_t level_off, uint32_t slot_off) {
    std::vector<uint8_t> b(len + 4, 0);
    put_le16(b.data(), op);
    if (level_off != 0) put_le32(b.data() + level_off, kLevel);
    put_le32(b.data() + slot_off, kFaSlot);
    return b;
  }
  std::vector<uint8_t> open_(uint8_t fail = 0, char memory = '0') {
    auto b = fi_inst(INST_OPEN, kInstOpenLen, OPEN_OFF_LEVEL, OPEN_OFF_SLOT);
    b[OPEN_OFF_SHARE] = '1';
    b[OPEN_OFF_FAIL] = fail;
    b[OPEN_OFF_MEMORY] = uint8_t(memory);
    return b;
  }
  std::vector<uint8_t> create_(uint8_t mode, uint8_t fail = 0) {
    auto b = fi_inst(INST_CREATE, kInstCreateLen, CREATE_OFF_LEVEL, CREATE_OFF_SLOT);
    b[CREATE_OFF_SHARE] = '1';
    b[CREATE_OFF_FAIL] = fail;
    b[CREATE_OFF_MEMORY] = mode;
    return b;
  }
  std::vector<uint8_t> read_(uint8_t key_no, uint32_t opts, uint8_t fail = 0) {
    auto b = fi_inst(INST_READ, kInstReadLen, READ_OFF_LEVEL, READ_OFF_SLOT);
    b[READ_OFF_KEY_NO] = key_no;
    put_le32(b.data() + READ_OFF_OPTS, opts);
    b[READ_OFF_FAIL] = fail;
    return b;
  }
  std::vector<uint8_t> next_(uint16_t op, uint8_t key_no, uint32_t opts = 0, uint8_t fail = 0) {
    auto b = fi_inst(op, kInstReadNextLen, READNEXT_OFF_LEVEL, READNEXT_OFF_SLOT);
    b[READNEXT_OFF_NOKEY] = key_no != 0 ? '0' : '1';
    b[READNEXT_OFF_KEY_NO] = key_no;
    put_le32(b.data() + READNEXT_OFF_OPTS, opts);
    b[READNEXT_OFF_FAIL] = fail;
    return b;
  }
  std::vector<uint8_t> write_(uint16_t op, uint8_t fail = 0) {
    auto b = fi_inst(op, kInstWriteLen, WRITE_OFF_LEVEL, WRITE_OFF_SLOT);
    b[WRITE_OFF_FAIL] = fail;
    return b;
  }

  // Reads forward from where the stream stands until a read fails; the
  // keys read.
  std::vector<int32_t> keys_on(uint8_t key_no, uint16_t op = INST_READNEXT) {
    std::vector<int32_t> out;
    auto b = next_(op, key_no);
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(exec(b.data()), uint32_t(INVOC_OK));
      if (tf() != TF_TRUE) break;
      out.push_back(record().key());
    }
    return out;
  }

  // The ORDERS file of the driver with the keys given, opened through an
  // OPEN instruction into the file control area.
  // The file ORDERS with the records of `keys`; those of `classed` carry
  // security class 9 in the class field at offset 8.
  void orders(std::initializer_list<int32_t> keys, uint32_t (*payload)(int32_t) = nullptr,
              std::initializer_list<int32_t> classed = {}) {
    FDB f = file_fdb("ORDERS", FI_ORG_INDEXED, 2);
    f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
    made.push_back(f.fdb_arb);
    UFile::setup(f.fdb_arb);
    for (int32_t k : keys) {
      Rec r(k, payload != nullptr ? payload(k) : uint32_t(k * 10));
      for (int32_t c : classed)
        if (c == k) std::memcpy(r.b + 8, "0009", 4);
      ASSERT_EQ(UFile::op(&fms_fn::write, f.fdb_arb, r, 0), 1);
    }
    f.fdb_arb = nullptr;
    compile(f);
    if (classed.size() != 0) put_le16(cfi.data() + CFI_OFF_172, 8);
    auto o = open_();
    ASSERT_EQ(exec(o.data()), uint32_t(INVOC_OK));
    ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
    ASSERT_NE(fa()->arb, nullptr);
  }
  // A file of application TST on the driver of the test: the 16-byte
  // records of Rec, key 1 the signed key at 0, key 2 the payload at 4
  // (duplicates). Its path type keeps it out of the dictionary's checks.
  FDB file_fdb(const char* name, uint8_t org, uint8_t nkeys) {
    init_sdb_func(&segs[0], 0, 0, 4, SDB_BINARY, ' ');
    init_sdb_func(&segs[1], 0, 4, 4, SDB_BINARY | SDB_UNSIGNED, ' ');
    INIT_KDB(&kdb[0], 1, '+', 0, &segs[0], 1);
    INIT_KDB(&kdb[1], 2, '+', KDB_DUP, &segs[1], 1);
    FDB f;
    INIT_FDB(&f, env->memory() ? FI_KIND_MEM : FI_KIND_DISK, 16, 0, nkeys != 0 ? kdb : nullptr, nkeys);
    f.fdb_org = org;
    std::memcpy(f.fdb_path.path_ap, "TST", 3);
    std::memcpy(f.fdb_path.path_ver, "01", 2);
    put_text(reinterpret_cast<uint8_t*>(f.fdb_path.path_nam), 8, name);
    std::memcpy(f.fdb_path.path_db, "DB1", 3);
    f.fdb_path.path_type = PATH_TYPE_SESS;
    f.fdb_shr = 15;
    f.fdb_acc = 15;
    return f;
  }
  void start_first(uint8_t key_no) {
    ARB* a = fa()->arb;
    a->arb_key_no = key_no;
    a->arb_key = nullptr;
    a->arb_key_len = 0;
    a->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(a), 1) << a->arb_stat;
  }


 public:
  // The other session of AHeldRecordMeetsTheTimeoutTarget: its own open of
  // the file, then READ of record 20 with a hold, with and without TIMEOUT.
  int read_held() {
    fa()->arb = nullptr;
    fa()->hold = nullptr;
    auto o = open_();
    if (exec(o.data()) != INVOC_OK || tf() != TF_TRUE) return 1;
    uint8_t target[4] = {};
    auto r = read_(1, kFiReadHoldOpts[1], kFailError);
    ctx.timeout = 1;
    ctx.timeout_pc = target;
    set_record(20, 0);
    if (exec(r.data()) != INVOC_OK || ctx.pc != target || tf() != TF_FALSE) return 2;
    if (status() != FI_OTHER_USR_HOLD && status() != FI_SAME_USR_HOLD) return 3;
    ctx.timeout = -1;
    ctx.timeout_pc = nullptr;
    set_record(20, 0);
    if (exec(r.data()) != INVOC_OK || tf() != TF_FALSE) return 3;
    if (get_le32(pdf7.data()) != 2) return 4;
    if (ctx.pc != r.data() + kInstReadLen) return 5;
    return 0;
  }
  // The same for READNEXT under an end limit (key 30): the read that meets
  // the held record goes to the TIMEOUT's target and keeps the limit for
  // the loop that resumes there.
  int readnext_held() {
    fa()->arb = nullptr;
    fa()->hold = nullptr;
    auto o = open_();
    if (exec(o.data()) != INVOC_OK || tf() != TF_TRUE) return 1;
    start_first(1);
    fa()->key_no = 1;
    static uint8_t end_key[4];
    put_le32(end_key, 30);
    fa()->buf[1] = end_key;
    fa()->limit_len[1] = 4;
    fa()->limit_opt[1] = 0;
    uint8_t target[4] = {};
    auto r = next_(INST_READNEXT, 1, kFiReadHoldOpts[1], kFailError);
    ctx.timeout = 1;
    ctx.timeout_pc = target;
    if (exec(r.data()) != INVOC_OK || tf() != TF_TRUE || record().key() != 10) return 2;
    if (exec(r.data()) != INVOC_OK || ctx.pc != target || tf() != TF_FALSE) return 3;
    if (fa()->limit_len[1] != 4) return 4;
    return 0;
  }

 protected:
  std::unique_ptr<DriverEnv> env;
  std::vector<uint8_t> areas[kSlots + 1];
  uint8_t* slots[kSlots + 1] = {};
  std::vector<uint8_t> fa_buf, em, dla, cfi, kdbs, sdbs;
  // Catches the message a handler raises through err_handler.
  void catch_raised() {
    ::catch_raised(&raised);
  }
  uint32_t raised = 0;
  std::vector<ARB*> made;
  SDB segs[2];
  KDB kdb[2];
  IiExecBlock req{};
  IiCtx ctx{};
};

