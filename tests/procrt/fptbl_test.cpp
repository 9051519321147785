// The table text of a table-source run: two columns (an alpha name and a
// signed binary quantity) over three accepted records and one the read
// event rejects, in both dialects, golden; and the growable buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "foundation/memory.h"
#include "fpimg_fixture.h"
#include "frames/frames_testseam.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/piexec.h"
#include "screen/tmnet.h"

namespace {

// One record of the principal file: key (2), name (8) at 2, quantity at 12.
struct Row {
  const char* key;
  std::string name;
  int32_t qty;
  bool include;
  bool selected;
};

class FpTbl : public FpImgSession {
 protected:
  static constexpr uint16_t kRecLen = 16;
  void SetUp() override {
    FpImgSession::SetUp();
    FpItem name{3, 5, 8};
    name.off = 2;
    FpItem qty{3, 15, 4};
    qty.off = 12;
    build({name, qty}, 0);
    column(1, false, 12, "Customer", "Name", 0x0D, 1);
    column(2, true, 20, "Qty", "", 0x0C, 0);
    // The principal file: a memory file keyed on the record's first two
    // bytes, its record area the process's data.
    fm_parse_keys("0:2", kdb_, 1, sdb_, 1, 0, '+');
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, kRecLen, 0, kdb_, 1);
    f.fdb_org = FI_ORG_INDEXED;
    INIT_UNIQUE_PATH(&f, "TB", "SR", PATH_TYPE_DATA);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    pcb.pcf_strm = f.fdb_arb;
    pcb.pcf_strm->arb_rec = data();
    pcb.pcf_strm->arb_rlen = pcb.pcf_strm->arb_cur_len = kRecLen;
    pcb.pcf_strm->arb_key_no = 0;
  }
  void TearDown() override {
    if (pcb.pcf_strm != nullptr) fm_detach(pcb.pcf_strm);
    pcb.pcf_strm = nullptr;
    tmnet_handshake_reset(0, 0);
    FpImgSession::TearDown();
  }

  // Item i's conversion block compiled for an alpha name or a signed
  // binary of 9 digits, its last column, captions, attributes, key flag.
  void column(uint16_t i, bool number, uint32_t last_col, const char* cap1, const char* cap2, uint32_t attr,
              uint8_t key) {
    auto* c = const_cast<uint8_t*>(pcb.itm_tbl[i].itm);
    uint8_t e[kDelemSize] = {};
    if (number) {
      INIT_NUM_DELEM(e, 4, 9);
      e[delem_off::sign] = '1';
      std::memset(e + delem_off::st_mask, ' ', delem_off::kTextLen);
      std::memcpy(e + delem_off::st_mask, "-999999999", 10);
    } else {
      INIT_ALP_DELEM(e, 8);
    }
    cv_elem ce;
    cv_bld_sitm(&ce, e, nullptr, "TST", "01");
    const uint32_t width = last_col - get_le32(c + CITM_COL) + 1;
    const uint32_t area[2] = {1, width};
    ASSERT_EQ(cv_cmpl(c + CITM_CNV, &ce, area), 1) << number << " " << cv_status(c + CITM_CNV);
    put_le32(c + CITM_LAST_POS, get_le32(c + CITM_ROW));
    put_le32(c + CITM_LAST_POS + 4, last_col);
    put_text(c + CITM_TEXTS, 30, cap1);
    put_text(c + CITM_TEXTS + 30, 30, cap2);
    put_le32(c + CITM_ATTR, attr);
    c[CITM_SCAN_KEY] = key;
  }

  // The text of a run over the rows.
  std::string text(const std::vector<Row>& rows) {
    size_t at = 0;
    char* t = fp_tbl_text(&pcb, [&]() {
      if (at == rows.size()) return 0;
      const Row& r = rows[at++];
      std::memset(data(), ' ', kRecLen);
      std::memcpy(data(), r.key, 2);
      std::memcpy(data() + 2, r.name.data(), std::min<size_t>(8, r.name.size()));
      put_le32(data() + 12, uint32_t(r.qty));
      // What the read event points decide.
      r7()[kPdf7InclRec] = r.include ? '1' : '0';
      if (r.selected) r7()[kPdf7RowSelected] = '1';
      return 1;
    });
    if (t == nullptr) return "(null)";
    std::string s(t);
    mm_free(t);
    return s;
  }

  // A quoted value, an empty one, a rejected record, control bytes.
  const std::vector<Row> rows_{{"A1", "say \"hi\"", 12, true, false},
                               {"B2", "", -5, true, true},
                               {"C3", "gone", 7, false, false},
                               {"D4", std::string("x\x01y\x1f/\\", 6), 0, true, false}};
  KDB kdb_[1];
  SDB sdb_[1];
};

// A positive quantity keeps the blank of its mask's leading sign place
// ("-999999999"): only trailing blanks are cut.
TEST_F(FpTbl, Utf8ClientsGetJsonArrays) {
  tmnet_handshake_reset(0, 0x40);
  EXPECT_EQ(text(rows_),
            "[\"3\",\"2\",\"1\"],"
            "[\"1\",\"9\",\"9\",\"Customer Name\",\"java.lang.String\",\"true\"],"
            "[\"1\",\"7\",\"7\",\"Qty\",\"java.lang.Integer\",\"false\"],"
            "[\"4131\",\"false\",\"say \\\"hi\\\"\",\" 12\"],"
            "[\"4232\",\"true\",\" \",\"-5\"],"
            "[\"4434\",\"false\",\"x\\u0001y\\u001f\\/\\\\\",\" 0\"]");
}

TEST_F(FpTbl, OtherClientsGetControlBytes) {
  EXPECT_EQ(text(rows_), std::string("3\x02" "2\x02" "1"
                                     "\x01" "1\x02" "9\x02" "9\x02" "Customer Name\x02" "java.lang.String\x02" "true"
                                     "\x01" "1\x02" "7\x02" "7\x02" "Qty\x02" "java.lang.Integer\x02" "false"
                                     "\x01" "4131\x02" "false\x02" "say \"hi\"\x02" " 12"
                                     "\x01" "4232\x02" "true\x02" " \x02" "-5"
                                     "\x01" "4434\x02" "false\x02" "x y\x1f/\\\x02" " 0"));
}

// The executor reads the principal file from its start, in key order,
// and leaves the text for load_table_proc.
TEST_F(FpTbl, TheExecutorReadsThePrincipalFile) {
  ARB* f = pcb.pcf_strm;
  for (size_t i = rows_.size(); i-- > 0;) {
    const Row& r = rows_[i];
    std::memset(data(), ' ', kRecLen);
    std::memcpy(data(), r.key, 2);
    std::memcpy(data() + 2, r.name.data(), std::min<size_t>(8, r.name.size()));
    put_le32(data() + 12, uint32_t(r.qty));
    f->arb_mod = 0;
    ASSERT_EQ(fm_write(f), 1) << f->arb_stat;
  }
  EXPECT_EQ(fp_tbl_exec(&pcb), INVOC_OK);
  ASSERT_NE(fp_tbl_last_text(), nullptr);
  const std::string t = fp_tbl_last_text();
  EXPECT_EQ(t.substr(0, 5), std::string("4\x02" "2\x02" "1"));
  size_t a = t.find("\x01" "4131\x02"), b = t.find("\x01" "4232\x02"), c = t.find("\x01" "4333\x02" "false\x02" "gone"),
         d = t.find("\x01" "4434\x02");
  ASSERT_NE(d, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
}

TEST_F(FpTbl, AModuleWithoutItemsGivesNoText) {
  uint8_t* em = pcb.module->em;
  pcb.module->em = nullptr;
  EXPECT_EQ(text(rows_), "(null)");
  pcb.module->em = em;
}

// The buffer grows by whole steps and keeps what it held.
TEST(TblBufTest, GrowsInStepsAndKeepsItsText) {
  TblBuf b;
  table_init(&b);
  EXPECT_EQ(b.cap, kTblStep);
  std::string want;
  for (int i = 0; i < 5000; ++i) {
    table_append(&b, "%05d,", i);
    want += std::to_string(100000 + i).substr(1) + ",";
  }
  table_append_fast(&b, "end");
  want += "end";
  EXPECT_EQ(b.used, want.size());
  EXPECT_EQ(b.cap % kTblStep, 0u);
  EXPECT_GE(b.cap, want.size());
  EXPECT_EQ(std::string(b.text), want);
  table_free(&b);
  EXPECT_EQ(b.text, nullptr);
}

}  // namespace
