// The file and record instructions on a memory file and on a native one:
// the instruction bytes are assembled through the layouts of interp/inst.h
// and run through the handler table, one at a time, with the context of
// the test; the process's data (predefined areas, the file control area,
// the record area) are areas of the test.
#include "interp/iifi.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/emfmt.h"
#include "compiler/pcem.h"
#include "filemgr/fdbwire.h"
#include "filemgr/kdbfmt.h"
#include "filemgr/sdbfmt.h"
#include "foundation/cv.h"
#include "foundation/fmstatus.h"
#include "interp/ii_fixture.h"
#include "interp/iierr.h"
#include "nativefs/unixio_fixture.h"
#include "procrt/pdf.h"
#include "procrt/pidata.h"
#include "procrt/pisys.h"
#include "procrt/procrt_testseam.h"

namespace {

constexpr uint32_t kSlots = 24;
constexpr uint32_t kRecSlot = 20;   // the file's record area
constexpr uint32_t kFaSlot = 21;    // its file control area
constexpr uint32_t kRecCode = 1;    // area code of the record area (type 0, number 1)
constexpr uint32_t kLevel = 2;      // the T/F level the instructions set

std::string driver_name(const ::testing::TestParamInfo<uint16_t>& info) {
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
    dla.assign(2 * kDlfSize, 0);
    dla[DLF_TYPE] = 0;
    std::memcpy(dla.data() + DLF_AP, "TST", 3);
    put_le32(dla.data() + DLF_ANO, kRecCode);
    put_le32(dla.data() + DLF_LEN, 16);
    put_le32(dla.data() + DLF_NO, kRecSlot);
    put_le32(em.data() + EM_DLF_CNT, 1);
    pc_set_dla(em.data(), dla.data());
    module.rloc = new HandleTable<uint8_t>("test descriptor");
    pcb.msg_list = la_create_fi(79, 1);
    ctx = IiCtx{};
    ctx.timeout = -1;
    req = request(1, 0);
  }
  void TearDown() override {
    pi_standin_set_priv(nullptr);
    ii_standin_set_dbg(nullptr, nullptr);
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
  std::vector<uint8_t> inst(uint16_t op, size_t len, uint32_t level_off, uint32_t slot_off) {
    std::vector<uint8_t> b(len + 4, 0);
    put_le16(b.data(), op);
    if (level_off != 0) put_le32(b.data() + level_off, kLevel);
    put_le32(b.data() + slot_off, kFaSlot);
    return b;
  }
  std::vector<uint8_t> open_(uint8_t fail = 0, char memory = '0') {
    auto b = inst(INST_OPEN, kInstOpenLen, OPEN_OFF_LEVEL, OPEN_OFF_SLOT);
    b[OPEN_OFF_SHARE] = '1';
    b[OPEN_OFF_FAIL] = fail;
    b[OPEN_OFF_MEMORY] = uint8_t(memory);
    return b;
  }
  std::vector<uint8_t> create_(uint8_t mode, uint8_t fail = 0) {
    auto b = inst(INST_CREATE, kInstCreateLen, CREATE_OFF_LEVEL, CREATE_OFF_SLOT);
    b[CREATE_OFF_SHARE] = '1';
    b[CREATE_OFF_FAIL] = fail;
    b[CREATE_OFF_MEMORY] = mode;
    return b;
  }
  std::vector<uint8_t> read_(uint8_t key_no, uint32_t opts, uint8_t fail = 0) {
    auto b = inst(INST_READ, kInstReadLen, READ_OFF_LEVEL, READ_OFF_SLOT);
    b[READ_OFF_KEY_NO] = key_no;
    put_le32(b.data() + READ_OFF_OPTS, opts);
    b[READ_OFF_FAIL] = fail;
    return b;
  }
  std::vector<uint8_t> next_(uint16_t op, uint8_t key_no, uint32_t opts = 0, uint8_t fail = 0) {
    auto b = inst(op, kInstReadNextLen, READNEXT_OFF_LEVEL, READNEXT_OFF_SLOT);
    b[READNEXT_OFF_NOKEY] = key_no != 0 ? '0' : '1';
    b[READNEXT_OFF_KEY_NO] = key_no;
    put_le32(b.data() + READNEXT_OFF_OPTS, opts);
    b[READNEXT_OFF_FAIL] = fail;
    return b;
  }
  std::vector<uint8_t> write_(uint16_t op, uint8_t fail = 0) {
    auto b = inst(op, kInstWriteLen, WRITE_OFF_LEVEL, WRITE_OFF_SLOT);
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
  void orders(std::initializer_list<int32_t> keys, uint32_t (*payload)(int32_t) = nullptr) {
    FDB f = file_fdb("ORDERS", FI_ORG_INDEXED, 2);
    f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
    made.push_back(f.fdb_arb);
    UFile::setup(f.fdb_arb);
    for (int32_t k : keys) {
      Rec r(k, payload != nullptr ? payload(k) : uint32_t(k * 10));
      ASSERT_EQ(UFile::op(&fms_fn::write, f.fdb_arb, r, 0), 1);
    }
    f.fdb_arb = nullptr;
    compile(f);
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

  std::unique_ptr<DriverEnv> env;
  std::vector<uint8_t> areas[kSlots + 1];
  uint8_t* slots[kSlots + 1] = {};
  std::vector<uint8_t> fa_buf, em, dla, cfi, kdbs, sdbs;
  // Catches the message a handler raises through err_handler.
  void catch_raised() {
    com->com_no_db_traps = 0;
    ii_standin_set_dbg([](PCB*) { return 1; },
                       [this](IiExecBlock*, IiCtx*, uint32_t* result) {
                         raised = pcb.dbg->err_msg;
                         *result = 0;
                         return 0;
                       });
  }
  uint32_t raised = 0;
  std::vector<ARB*> made;
  SDB segs[2];
  KDB kdb[2];
  IiExecBlock req{};
  IiCtx ctx{};
};

TEST_P(IiFi, OpenReadsIntoTheRecordAreaAndReadFindsByKey) {
  orders({10, 20, 30});
  EXPECT_EQ(fa()->arb->arb_rec, rec());
  set_record(20, 0);
  auto r = read_(1, 0);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(record().payload(), 200u);
  EXPECT_EQ(fa()->hold, nullptr);
  set_record(25, 0);
  r = read_(1, 0, kFailWarning);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK)) << ut_dbg;
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(status(), uint32_t(FI_NOF));
  EXPECT_EQ(get_le32(pdf7.data() + 4), 1u) << "one warning counted";
}


TEST_P(IiFi, ARelativeFileIsReadByATwoByteBinaryKey) {
  FDB f = file_fdb("NUMBERS", FI_ORG_RELATIVE, 0);
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
  made.push_back(f.fdb_arb);
  UFile::setup(f.fdb_arb);
  for (int32_t k = 1; k <= 9; ++k) {
    Rec r(k, uint32_t(k * 10));
    ASSERT_EQ(UFile::op(&fms_fn::write, f.fdb_arb, r, 0), 1) << f.fdb_arb->arb_stat;
  }
  f.fdb_arb = nullptr;
  compile(f);
  auto o = open_();
  ASSERT_EQ(exec(o.data()), uint32_t(INVOC_OK));
  ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  uint8_t key[2];
  put_le16(key, 7);
  ctx.reg[0] = key;
  auto r = read_(0, 0);
  put_le16(r.data() + READ_OFF_KEY_LEN, 2);
  r[READ_OFF_KEY_TYPE] = kElemBinary;
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(record().key(), 7);
}

TEST_P(IiFi, WriteClearsTheHoldSoARewriteIsARunTimeError) {
  orders({10, 20, 30});
  set_record(20, 0);
  auto r = read_(1, kFiReadHoldOpts[1]);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(fa()->hold, fa()->arb);
  set_record(40, 400);
  auto w = write_(INST_WRITE);
  ASSERT_EQ(exec(w.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(fa()->hold, nullptr);
  catch_raised();
  auto rw = write_(INST_REWRITE);
  EXPECT_EQ(exec(rw.data()), uint32_t(INVOC_RUN_ERROR));
  EXPECT_EQ(raised, uint32_t(FI_NOT_HELD));
}

TEST_P(IiFi, AHeldRecordIsRewrittenAndDeleted) {
  orders({10, 20, 30});
  set_record(20, 0);
  auto r = read_(1, kFiReadHoldOpts[2]);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  put_le32(rec() + 4, 222);
  auto rw = write_(INST_REWRITE);
  ASSERT_EQ(exec(rw.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(fa()->hold, nullptr);
  set_record(20, 0);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(record().payload(), 222u);
  auto d = inst(INST_DELETE, kInstDeleteLen, DELETE_OFF_LEVEL, DELETE_OFF_SLOT);
  ASSERT_EQ(exec(d.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  set_record(20, 0);
  auto plain = read_(1, 0);
  ASSERT_EQ(exec(plain.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(status(), uint32_t(FI_NOF));
  EXPECT_EQ(last_msg(), "") << "fail type 0 adds no line";
}

TEST_P(IiFi, ReadNextSkipsRecordsTheUserMayNotReadAndEndsAtTheEnd) {
  orders({10, 20, 30, 40});
  pi_standin_set_priv([this](PCB*, const char* right) {
    return std::strcmp(right, "recordRead") != 0 || (record().key() != 20 && record().key() != 40);
  });
  start_first(1);
  EXPECT_EQ(keys_on(1), (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(status(), uint32_t(FI_EOF));
  // READ reports the record as not found.
  set_record(20, 0);
  auto r = read_(1, 0);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(status(), uint32_t(FI_NOF));
}

uint32_t falling(int32_t k) { return uint32_t(100 - k); }

// Key 2 (the payload 100 - key) reads 30, 20, 10.
TEST_P(IiFi, AChangedKeyNumberGoesOnWithoutAnEndKeyAndRestartsWithOne) {
  orders({10, 20, 30}, falling);
  start_first(1);
  fa()->key_no = 1;
  EXPECT_EQ(keys_on(1).size(), 3u);
  start_first(1);
  auto one = next_(INST_READNEXT, 1);
  ASSERT_EQ(exec(one.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(record().key(), 10);
  // No end key: the stream goes on in key 1's order.
  auto two = next_(INST_READNEXT, 2);
  ASSERT_EQ(exec(two.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(record().key(), 20);
  EXPECT_EQ(fa()->key_no, 1);
  // With an end key in force (payload 85, inclusive) the stream restarts
  // in key 2's order and stops past the end key.
  uint8_t end[255] = {};
  put_le32(end, 85);
  fa()->buf[1] = end;
  fa()->key_len[1] = 4;
  fa()->key_opt[1] = 0;
  EXPECT_EQ(keys_on(2), (std::vector<int32_t>{30, 20}));
  EXPECT_EQ(status(), uint32_t(FI_EOF));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(fa()->key_no, 2);
  EXPECT_EQ(fa()->limit_len[1], 0) << "the end limit ends with the read that failed";
  fa()->buf[1] = nullptr;
}

TEST_P(IiFi, CreateInMemoryMode1CopiesTheOldFileAndStandsAtItsFirstRecord) {
  if (env->memory()) GTEST_SKIP() << "the old file is the memory file itself";
  orders({10, 20, 30});
  set_record(99, 9);
  auto c = create_(1);
  ASSERT_EQ(exec(c.data()), uint32_t(INVOC_OK)) << ut_dbg;
  ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(record().key(), 99) << "the record area is kept";
  const PATH* p = fm_path(fa()->arb);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(arb_strm(fa()->arb)->strm_lfb->lfb_pfb->pfb_kind, FI_KIND_MEM);
  EXPECT_EQ(keys_on(1), (std::vector<int32_t>{10, 20, 30}));
}

// The new file's key 2 takes no duplicates while the old file holds two
// equal payloads: the copy fails and so does CREATE.
TEST_P(IiFi, CreateInMemoryMode1FailsWhenTheCopyFails) {
  if (env->memory()) GTEST_SKIP() << "the old file is the memory file itself";
  orders({10, 20, 30}, [](int32_t k) { return uint32_t(k == 30 ? 200 : k * 10); });
  kdb[1].kdb_flg = 0;
  FDB f;
  FdbWireRefs refs{};
  fdb_get(cfi.data() + CFI_FDB, &f, &refs);
  f.fdb_kdb = kdb;
  f.fdb_nkey = 2;
  ARB* keep = fa()->arb;
  compile(f);
  fa()->arb = keep;
  auto c = create_(2, kFailError);
  ASSERT_EQ(exec(c.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(status(), uint32_t(FI_DUP_KEY));
  EXPECT_EQ(get_le32(pdf7.data()), 1u) << "one error counted";
}

TEST_P(IiFi, NextDatabaseIsUsedByOneFileInstructionOnly) {
  FDB f = file_fdb("ORDERS", FI_ORG_INDEXED, 0);
  std::memcpy(pdf7.data() + kPdf7NextDb, "DB2", 3);
  std::memset(pdf7.data() + kPdf7NextPath, 'x', 4);
  f.fdb_kind = FI_KIND_DISK;
  FDB first = f, second = f;
  prep_path(&pcb, &first);
  prep_path(&pcb, &second);
  EXPECT_EQ(std::string(first.fdb_path.path_db, 3), "DB2");
  EXPECT_EQ(std::string(second.fdb_path.path_db, 3), "DB1");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pdf7.data() + kPdf7NextDb), 3), "   ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pdf7.data() + kPdf7NextPath), 4), "    ");
  // A file of "0AD" takes the next application and version once, a system
  // application's memory file a blank database, a work file too.
  struct Case {
    const char* ap;
    uint8_t kind;
    uint32_t opt;
    const char* next_ap;
    const char* db;
    const char* src;
  } cases[] = {
      {"0AD", FI_KIND_DISK, 0, "ABC", "DBC", "ABC01"}, {"0AD", FI_KIND_DISK, 0, "   ", "DBC", "TST01"},
      {"0AD", FI_KIND_DISK, 0, "0LA", "DBC", "0LA00"}, {"0LA", FI_KIND_MEM, 0, "   ", "   ", "     "},
      {"0LA", FI_KIND_DISK, 0, "   ", "DBC", "     "}, {"TST", FI_KIND_DISK, FI_OPT_TMP, "   ", "   ", "     "},
      {"SQL", FI_KIND_DISK, 0, "   ", "DB1", "     "},
  };
  for (const Case& c : cases) {
    FDB g = f;
    std::memcpy(g.fdb_path.path_ap, c.ap, 3);
    std::memcpy(g.fdb_path.path_db, "DBC", 3);
    std::memset(g.fdb_path.path_src_ap, ' ', 5);
    g.fdb_kind = c.kind;
    g.fdb_opt = c.opt;
    std::memcpy(pdf7.data() + kPdf7NextAp, c.next_ap, 3);
    std::memcpy(pdf7.data() + kPdf7NextVer, "01", 2);
    prep_path(&pcb, &g);
    EXPECT_EQ(std::string(g.fdb_path.path_db, 3), c.db) << c.ap << c.next_ap;
    EXPECT_EQ(std::string(g.fdb_path.path_src_ap, 5), c.src) << c.ap << c.next_ap;
  }
}

TEST_P(IiFi, AFileOfApplication0DNOpensWithoutItsEventModule) {
  struct Case {
    const char* ap;
    uint32_t opts;
  } cases[] = {{"0DN", FI_OPT_REOPEN},
               {"0DO", FI_OPT_REOPEN},
               {"TST", FI_OPT_PROC | FI_OPT_REOPEN},
               {"0LA", FI_OPT_PROC | FI_OPT_REOPEN | FI_OPT_NO_SYSDIR},
               {"0SA", FI_OPT_PROC | FI_OPT_REOPEN | FI_OPT_NO_SYSDIR}};
  for (const Case& c : cases) EXPECT_EQ(ii_fi_open_opts(c.ap), c.opts) << c.ap;
  FDB f = file_fdb("EVENTS", FI_ORG_INDEXED, 1);
  std::memcpy(f.fdb_path.path_ap, "0DN", 3);
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
  made.push_back(f.fdb_arb);
  f.fdb_arb = nullptr;
  compile(f);
  auto o = open_();
  ASSERT_EQ(exec(o.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
}

TEST_P(IiFi, CloseKeepsTheHandleForTheNextOpenAndScratchOfAMissingFileIsTrue) {
  orders({10});
  ARB* a = fa()->arb;
  auto cl = inst(INST_CLOSE, kInstCloseLen, 0, CLOSE_OFF_SLOT);
  cl[CLOSE_OFF_RELEASE] = '1';
  ASSERT_EQ(exec(cl.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(fa()->arb, a);
  auto o = open_();
  ASSERT_EQ(exec(o.data()), uint32_t(INVOC_OK));
  ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(fa()->arb, a);
  FDB f = file_fdb("NOWHERE", FI_ORG_INDEXED, 1);
  compile(f);
  auto sc = inst(INST_SCRATCH, kInstScratchLen, SCRATCH_OFF_LEVEL, SCRATCH_OFF_SLOT);
  sc[SCRATCH_OFF_FAIL] = kFailError;
  ASSERT_EQ(exec(sc.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(get_le32(pdf7.data()), 0u);
}

TEST_P(IiFi, FailType3ShowsTheScreenSetsOptionAndLeaves) {
  ASSERT_EQ(ii_init(), 1);
  int shown = 0;
  pi_sys_register("0LA", "ERROR MESSAGE", [&](uint8_t*) {
    ++shown;
    return uint32_t(INVOC_OK);
  });
  orders({10});
  set_record(25, 0);
  auto r = read_(1, 0, kFailCancel);
  EXPECT_EQ(exec(r.data()), uint32_t(INVOC_EXIT)) << ut_dbg;
  pi_sys_reset();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MADDR(ii_err_dspl_arb(), 1)) + ERRD_OFF_FILE_NAME, 8),
            "ORDERS  ");
  EXPECT_EQ(get_le16(pdf7.data() + kPdf7Option), 278);
  EXPECT_EQ(status(), uint32_t(FI_NOF));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
}

INSTANTIATE_TEST_SUITE_P(Drivers, IiFi, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         driver_name);

}  // namespace
