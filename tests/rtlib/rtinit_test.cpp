// Start-up of the runtime subroutine library (CMPLERR and the invocation of
// "EM BUILD ERRORS"), the default print disposition of a detached process
// and the report browse position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/services.h"
#include "procrt/procrt.h"
#include "formats/formats.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"

namespace {

struct ErrKey {
  const char* ap;
  const char* ver;
  uint8_t type;
  const char* name;
  uint32_t seq;
};

std::string describe(const uint8_t* r) {
  using namespace cmplerr_off;
  std::string name(reinterpret_cast<const char*>(r + proc_name), 30);
  name.erase(name.find_last_not_of(' ') + 1);
  return std::string(reinterpret_cast<const char*>(r + ap), 3) + " " + std::string(reinterpret_cast<const char*>(r + ver), 2) +
         " " + std::to_string(r[cmplerr_off::proc_type]) + " " + name + " " + std::to_string(get_le32(r + seq));
}

class RtInit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    rtinit_reset_for_tests();
    pi_init();
  }
  void TearDown() override { rtinit_reset_for_tests(); }
  FmDataDir data;
};

TEST_F(RtInit, CompileErrorFileIsOrderedByItsFiveSegments) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_CMPL_ERR_FDB(&f, k, s);
  EXPECT_EQ(std::string(f.fdb_path.path_ap, 3) + std::string(f.fdb_path.path_ver, 2) + std::string(f.fdb_path.path_nam, 8),
            "0LA00CMPLERR ");
  EXPECT_EQ(f.fdb_kind, FI_KIND_MEM);
  EXPECT_EQ(f.fdb_rlen, kCmplErrSize);

  ASSERT_EQ(rt_init(), 1);
  ARB* a = rt_cmpl_err_arb();
  ASSERT_NE(a, nullptr);
  // Written out of order; binary type and sequence order by value.
  const ErrKey keys[] = {
      {"ABC", "01", 2, "ORDERS", 256}, {"ABC", "01", 2, "ORDERS", 2}, {"ABC", "01", 18, "ORDERS", 1},
      {"ABC", "01", 3, "ORDERS", 1},   {"AAA", "02", 2, "ZZZ", 1},    {"ABC", "00", 2, "ORDERS", 7},
      {"ABC", "01", 2, "CUSTOMERS", 9},
  };
  uint8_t rec[kCmplErrSize];
  for (const ErrKey& e : keys) {
    std::memset(rec, ' ', sizeof rec);
    put_text(rec + cmplerr_off::ap, 3, e.ap);
    put_text(rec + cmplerr_off::ver, 2, e.ver);
    rec[cmplerr_off::proc_type] = e.type;
    put_text(rec + cmplerr_off::proc_name, 30, e.name);
    put_le32(rec + cmplerr_off::seq, e.seq);
    a->arb_rec = rec;
    a->arb_rlen = sizeof rec;
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  }
  std::vector<std::string> order;
  a->arb_rec = rec;
  a->arb_rlen = sizeof rec;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(a), 1);
  for (;;) {
    a->arb_rec = rec;
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    order.push_back(describe(rec));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"AAA 02 2 ZZZ 1", "ABC 00 2 ORDERS 7", "ABC 01 2 CUSTOMERS 9",
                                             "ABC 01 2 ORDERS 2", "ABC 01 2 ORDERS 256", "ABC 01 3 ORDERS 1",
                                             "ABC 01 18 ORDERS 1"}));
}

TEST_F(RtInit, PreparesTheInvocationOfEmBuildErrors) {
  ASSERT_EQ(rt_init(), 1);
  std::vector<uint8_t> want(pi_invoc, pi_invoc + kInvocSize);  // the template, then the identity
  std::memcpy(want.data() + 0, "0LA00", 5);
  want[5] = 2;  // INPUT
  put_text(want.data() + 6, 30, "EM BUILD ERRORS");
  want[36] = 2;  // detached
  want[144] = 'k';
  EXPECT_EQ(std::vector<uint8_t>(rt_cmpl_err_invoc(), rt_cmpl_err_invoc() + kInvocSize), want);
  EXPECT_NE(get_le32(rt_startup_time()), 0u);
}

// ERROR DISPLAY is created first, then CMPLERR: the first that cannot be
// created ends the start with its text.
TEST_F(RtInit, ACreateThatFailsEndsTheStart) {
  fms_reset_for_tests();  // no driver serves memory files
  ut_dbg[0] = '\0';
  uint32_t code = MARK(MARK_PLAIN, [](void*) { rt_init(); }, nullptr, ut_cleanup);
  EXPECT_EQ(code, INVOC_FATAL);
  EXPECT_EQ(std::string(ut_dbg).rfind("can't create ERROR DISPLAY file - ", 0), 0u) << ut_dbg;
  EXPECT_EQ(rt_err_dspl_arb(), nullptr);
  EXPECT_EQ(rt_cmpl_err_arb(), nullptr);
}

// The one-record ERROR DISPLAY file of the session: 1265-byte records in
// memory, at the session scope, open from the start.
TEST_F(RtInit, CreatesTheErrorDisplayFile) {
  ASSERT_EQ(rt_init(), 1);
  ARB* a = rt_err_dspl_arb();
  ASSERT_NE(a, nullptr);
  const PATH* p = fm_path(a);
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> rec(1265, 'E');
  a->arb_rec = rec.data();
  a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
  a->arb_mod = 0;
  EXPECT_EQ(fm_write(a), 1) << a->arb_stat;
  EXPECT_EQ(std::string(p->path_nam, 8), "ERROR   ");
  EXPECT_EQ(std::string(p->path_ap, 3), "0LA");
}

// --- default print disposition -----------------------------------------

// Four source records (USER 504, DBXAP 180, DATABASE 428, SYSPARM 608
// bytes) whose two default print blocks all give values that tell the
// record apart.
constexpr uint16_t kBlocks[4][2] = {{268, 316}, {8, 56}, {188, 236}, {104, 152}};
constexpr size_t kSizes[4] = {504, 180, 428, 608};

struct Field {
  uint8_t at, width;
  int16_t first, second;
};
constexpr Field kFields[] = {{0, 1, 61, -1},   {1, 1, 62, -1},   {2, 1, 319, 628}, {3, 1, 18, 330},
                             {4, 1, 49, 361},  {5, 1, 60, 372},  {6, 2, 16, 328},  {8, 10, 50, 362},
                             {18, 10, 29, 341}, {28, 10, 19, 331}, {38, 10, 39, 351}};

// A field's value in record r (0 to 3) and its empty form.
std::vector<uint8_t> value(const Field& f, int r, int block) {
  std::vector<uint8_t> v(f.width);
  if (f.at == 6) put_le16(v.data(), uint16_t(100 + 10 * r + block));
  else if (f.at == 4 || f.at == 5) v[0] = uint8_t(r + 1 + 10 * block);
  else for (size_t i = 0; i < f.width; ++i) v[i] = uint8_t('A' + r + 4 * block);
  return v;
}
std::vector<uint8_t> empty(const Field& f) {
  std::vector<uint8_t> v(f.width, ' ');
  if (f.at == 6) v.assign(2, 0);
  if (f.at == 4 || f.at == 5) v[0] = 255;
  return v;
}

TEST(RtDfltDisp, EachFieldFromTheFirstRecordThatGivesIt) {
  // Which records give a value (bit r: record r gives one), which are
  // missing, and the record the field comes from (-1: keeps its value).
  struct Case {
    int gives, missing, from;
  } cases[] = {
      {0xF, 0, 0}, {0xE, 0, 1}, {0xC, 0, 2}, {0x8, 0, 3}, {0x0, 0, -1},
      {0xF, 0x1, 1}, {0xF, 0x7, 3}, {0x5, 0x1, 2}, {0xF, 0xF, -1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> recs[4];
    for (int r = 0; r < 4; ++r) {
      recs[r].assign(kSizes[r], ' ');
      for (int b = 0; b < 2; ++b)
        for (const Field& f : kFields) {
          auto v = (c.gives >> r) & 1 ? value(f, r, b) : empty(f);
          std::memcpy(recs[r].data() + kBlocks[r][b] + f.at, v.data(), v.size());
        }
    }
    std::vector<uint8_t> out(700, '.');
    const uint8_t* p[4];
    for (int r = 0; r < 4; ++r) p[r] = (c.missing >> r) & 1 ? nullptr : recs[r].data();
    rt_dflt_print(out.data(), p[0], p[1], p[2], p[3]);
    std::vector<uint8_t> want(700, '.');
    if (c.from >= 0)
      for (int b = 0; b < 2; ++b)
        for (const Field& f : kFields) {
          int16_t to = b == 0 ? f.first : f.second;
          if (to < 0) continue;
          auto v = value(f, c.from, b);
          std::memcpy(want.data() + to, v.data(), v.size());
        }
    EXPECT_EQ(out, want) << "gives " << c.gives << " missing " << c.missing;
  }
}

// A detached process's records as the process runtime serves them: its
// output-control record (area 1) and its user (area 16), the USER record of
// that user, the DBXAP record of the database and its application.
TEST(RtDfltDisp, ReadsTheProcessRecordsAndTheSystemParameters) {
  com_fill();
  com->com_conn = 1;
  std::vector<uint8_t> out_ctl(700, '.'), area16(700, ' ');
  std::memcpy(area16.data() + kPdf16User, "USR", 3);
  uint8_t* slots[17] = {};
  slots[1] = out_ctl.data();
  slots[16] = area16.data();
  PCB pcb{};
  pcb.ira_slots = slots;
  pcb.ira_slot_count = 16;
  std::memcpy(pcb.invoc + INVOC_AP, "TST", 3);
  std::vector<uint8_t> dusr(kDusrSize, ' ');
  std::memcpy(dusr.data(), "USR", 3);
  dusr[268 + 3] = 'U';  // the user gives field 3 of the first block
  dict_users()["USR"] = dusr;
  ut_set_user_reader(dict_users_reader);
  DictFiles files;  // the system parameters and DBXAP are read from their files
  ASSERT_TRUE(files.ok());
  std::vector<uint8_t> sysparm(kDsysparmSize, ' ');
  sysparm[104 + 3] = 'S';
  sysparm[104 + 0] = 'P';  // only the system parameters give field 0
  ASSERT_EQ(dict_put_record("SYSPARM", sysparm), "");
  // The DBXAP of the database asked (XDB) and the process's application
  // gives field 1; another database's would give it otherwise.
  ASSERT_EQ(dict_put_record("DBXAP", dict_blanks(kDdbxapSize, {{0, "XDB"}, {3, "TST"}, {8 + 1, "X"}})), "");
  ASSERT_EQ(dict_put_record("DBXAP", dict_blanks(kDdbxapSize, {{0, "YDB"}, {3, "TST"}, {8 + 1, "Y"}})), "");
  pidict_reset_for_tests();
  uint8_t area9[140];
  std::memset(area9, ' ', sizeof area9);
  std::memcpy(area9, "XDB", 3);
  EXPECT_EQ(rt_dflt_disp(&pcb, area9), 1);
  EXPECT_EQ(out_ctl[18], 'U');
  EXPECT_EQ(out_ctl[61], 'P');
  EXPECT_EQ(out_ctl[62], 'X');

  ut_dbg[0] = '\0';
  EXPECT_EQ(rt_dflt_disp(nullptr, area9), 0);
  EXPECT_STREQ(ut_dbg, "NULL pcb pointer");
  EXPECT_EQ(rt_dflt_disp(&pcb, nullptr), 0);
  EXPECT_STREQ(ut_dbg, "NULL database ID pointer");
  ut_set_user_reader(nullptr);
  dict_users().clear();
  pidict_reset_for_tests();
  com->com_conn = 0;
}

// --- report browse position ----------------------------------------------

TEST(RtBrowseBuf, KeepsACopyUntilCleared) {
  rtbrowse_reset_for_tests();
  EXPECT_EQ(rt_browse_buf().len, 0);
  EXPECT_EQ(rt_browse_buf().key, nullptr);
  uint8_t key[6] = {'C', 'U', 'S', 0, 0, 7};
  rt_set_browse_buf(key, sizeof key);
  key[0] = 'X';  // the position is a copy
  RtBrowseBuf b = rt_browse_buf();
  ASSERT_EQ(b.len, 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.key), 6), std::string("CUS\0\0\7", 6));
  rt_clr_browse_buf();
  EXPECT_EQ(rt_browse_buf().len, 0);
  rt_set_browse_buf(key, 0);  // an empty key is no position
  EXPECT_EQ(rt_browse_buf().key, nullptr);
}

}  // namespace
