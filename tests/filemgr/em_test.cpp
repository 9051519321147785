// Work tables of executable modules: each descriptor's identity, record
// length and keys, and that each makes a memory-resident file.
#include "filemgr/internal/em.h"

#include <gtest/gtest.h>

#include <string>

#include "memfile_fixture.h"

namespace {

// Keys in the notation "off:len" (b = binary), "dup"/"maint" flags, "|"
// between keys; offsets in decimal.
std::string render_keys(const FDB& f) {
  // Builds the text that the case table holds, so one string comparison covers all keys of a
  // descriptor. A unique key 0 with a binary segment of 4 at offset 0, then a duplicate key on 4
  // bytes at 4, gives "0:4b | dup 4:4b"; no keys give an empty string. Properties without a
  // notation are checked here instead.
  std::string out;
  for (int i = 0; i < f.fdb_nkey; ++i) {
    const KDB& k = f.fdb_kdb[i];
    if (i) out += " | ";
    EXPECT_EQ(k.kdb_no, i);
    EXPECT_EQ(k.kdb_ord, '+');
    // Flags are compared as whole values. KDB_REBUILD alone is the unmarked normal case, "dup"
    // needs KDB_REBUILD with KDB_DUP, and "maint" means KDB_MAINT without KDB_REBUILD; other
    // combinations fail.
    if (k.kdb_flg == (KDB_REBUILD | KDB_DUP)) out += "dup ";
    else if (k.kdb_flg == KDB_MAINT) out += "maint ";
    else EXPECT_EQ(k.kdb_flg, KDB_REBUILD) << "key " << i;
    for (int s = 0; s < k.kdb_nseg; ++s) {
      const SDB& g = k.kdb_sdb[s];
      if (s) out += ' ';
      out += std::to_string(g.sdb_off) + ":" + std::to_string(g.sdb_len);
      if (g.sdb_type == SDB_BINARY) out += 'b';
      else EXPECT_EQ(g.sdb_type, SDB_TEXT);
    }
  }
  return out;
}

// An empty keys string also stands for a sequential file, so it decides the expected organisation.
struct Case {
  EmFdbBuilder build;
  const char* code;
  uint16_t rlen;
  uint8_t var;
  const char* keys;
};

// Rows must keep the order of em_tables, because the first test pairs the two by index.
const Case kCases[] = {
    {em_cache_fdb, "CA", 1808, 0, "13:1b 8:3 11:2 14:30 44:3 | dup 60:1b"},
    {em_cap_fdb, "AP", 132, 0, "0:3"},
    {em_cchld_fdb, "CL", 184, 0, "0:4b | dup 4:4b 8:4b | dup 12:4b 16:1b | dup 4:4b 12:4b 62:4"},
    {em_cwdgt_fdb, "WG", 724, 0, "dup 0:2b 4:4b 8:4b 108:4b | 0:2b 652:30 684:4b 108:4b | 688:2b"},
    {em_cres_fdb, "RS", 2115, 1, "dup 4:4b 8:4b | 0:2b | dup 62:3 32:30"},
    {em_cchr_fdb, "CR", 40, 0, "0:4b 4:4b 8:4b | dup 0:4b 28:4b 32:4b"},
    {em_cdlu_fdb, "DL", 24, 0, "0:2b"},
    {em_cfi_fdb, "FI", 164, 0, "4:3 9:8 | 76:2b | 4:3 96:4b | 4:3 100:4b"},
    {em_cfld_fdb, "FL", 92, 0, "0:3 3:22 | dup 0:3 36:4b | dup 0:3 36:4b 46:1b 42:2b | dup 0:3 36:4b 42:2b"},
    {em_celem_fdb, "CE", 604, 0, "maint 601:3 5:22"},
    {em_cfrm_fdb, "FR", 152, 0, "8:4b | 0:1b 4:4b | 0:1b 81:3 84:22 106:2b 4:4b"},
    {em_cimg_fdb, "IM", 236, 0, "152:4b | 0:4b 4:1b"},
    {em_citm_fdb, "IT", 412, 0,
     "0:4b 4:4b 8:4b | 0:4b 257:3 260:22 282:2b 4:4b 8:4b | dup 284:4b 257:3 | dup 0:4b 296:2b"},
    {em_clib_fdb, "LI", 48, 0, "36:4b | 0:3 3:30"},
    {em_cnst_fdb, "CN", 32767, 1, ""},
    {em_cnv_fdb, "CV", 200, 1, ""},
    {em_ctoken_fdb, "CT", 28, 0, "0:3 3:1b 4:22"},
    {em_dlf_fdb, "LF", 24, 0, "0:1b 1:3 4:4b 20:1b 8:4b"},
    {em_em_qslct_fdb, "QL", 112, 0, ""},
    {em_em_qsort_fdb, "QO", 92, 0, ""},
    {em_kdb_fdb, "KD", 2024, 1, ""},
    {em_pcf_key_fdb, "PK", 8, 0, "maint 0:2b 2:2b"},
    {em_recurse_fdb, "RC", 40, 0, "0:3 3:30"},
    {em_scan_bud_fdb, "SB", 4, 1, ""},
    {em_scan_fdb, "SC", 12, 0, "0:2b 2:1b 4:4b | dup 0:2b 8:1b"},
    {em_sdb_fdb, "SD", 2024, 1, ""},
    {em_sum_ref_fdb, "SR", 24, 0, "4:4b 8:2b | 11:3 16:4b 20:4b | 0:2b"},
};

class EmTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Templates are filled before a builder runs, since the tests expect default path fields in
    // what it produces.
    fm_fill_templates();
    memfile_setup();
  }
};

TEST_F(EmTables, DescriptorsHaveTheirIdentityLengthAndKeys) {
  // Must stop the test on a mismatch: the loop uses the index of kCases on em_tables and could
  // otherwise run past its end.
  ASSERT_EQ(std::size(kCases), size_t(kEmTables));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(em_tables[i].code, c.code);
    EXPECT_EQ(em_tables[i].build, c.build);
    FDB f;
    // The caller owns the key and segment arrays. render_keys reaches them through the descriptor,
    // so they have to live as long as f is in use.
    KDB k[kEmMaxKdb];
    SDB s[kEmMaxSdb];
    c.build(&f, k, s);
    EXPECT_EQ(std::string(f.fdb_path.path_ap, 3), " EM");
    EXPECT_EQ(std::string(f.fdb_path.path_ver, 2), "00");
    EXPECT_EQ(std::string(f.fdb_path.path_nam, 8), "        ");
    // The database field is three characters without a terminator: a blank and the two-letter
    // code, such as " CA".
    EXPECT_EQ(std::string(f.fdb_path.path_db, 3), std::string(" ") + c.code);
    EXPECT_EQ(f.fdb_path.path_type, PATH_TYPE_DATA);
    EXPECT_EQ(f.fdb_kind, FI_KIND_MEM);
    EXPECT_EQ(f.fdb_rlen, c.rlen);
    EXPECT_EQ(f.fdb_var, c.var);
    EXPECT_EQ(f.fdb_org, *c.keys ? FI_ORG_INDEXED : FI_ORG_SEQUENTIAL);
    EXPECT_EQ(render_keys(f), c.keys);
  }
}

// Every table opens as a memory file and takes a record; keyed tables find
// it again by key 0 once their index is built.
TEST_F(EmTables, EachTableIsAMemoryFile) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    FDB f;
    KDB k[kEmMaxKdb];
    SDB s[kEmMaxSdb];
    c.build(&f, k, s);
    // The open layer gives blank names a unique one; here each table is
    // named after its code.
    std::memcpy(f.fdb_path.path_nam, "EMTEST", 6);
    // Six letters and the two-letter code fill the eight-character name exactly, giving "EMTESTCA"
    // for the first row and a different name for each table.
    std::memcpy(f.fdb_path.path_nam + 6, c.code, 2);
    // Leaving the file open after creation is what provides the handle used for the write, read
    // and close below.
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
    ARB* arb = f.fdb_arb;
    // The cap only matters for CN with its 32767 bytes, which is variable length and so may take a
    // shorter record. The longest fixed length, 1808, stays whole.
    std::vector<uint8_t> rec(std::min<size_t>(c.rlen, 4096), 'x');
    arb->arb_rec = rec.data();
    arb->arb_rlen = uint16_t(rec.size());
    // 0xFF is the key number used for a table that has no keys.
    arb->arb_key_no = f.fdb_nkey ? 0 : 0xFF;
    arb->arb_mod = 0;
    EXPECT_EQ(fm_write(arb), 1) << arb->arb_stat;
    if (f.fdb_nkey) {
      // Segment offsets count from the start of the record, so a full copy serves as key 0 for any
      // table without working out its segments.
      std::vector<uint8_t> key = rec;  // the key sits in the record's layout
      arb->arb_rec = key.data();
      arb->arb_mod = ARB_EXACT;
      EXPECT_EQ(fm_read(arb), 1) << arb->arb_stat;
    }
    // Clears ARB_EXACT, which belongs to the read and must not reach the close as an option.
    arb->arb_mod = 0;
    EXPECT_EQ(fm_close(arb), 1);
  }
}

}  // namespace
