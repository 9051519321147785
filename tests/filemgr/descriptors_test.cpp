// File, key and segment descriptors: templates, builders and wire forms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filemgr/internal/fdbfmt.h"
#include "filemgr/internal/kdbfmt.h"
#include "filemgr/fdbwire.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/sdbfmt.h"

namespace {

// INIT_FDB gets a null key array together with a count of 2, so the indexed organisation must
// follow from the count and not from the pointer. The descriptor itself starts uninitialised:
// access and share masks of 15, version "00" and the blank name are not among the arguments and
// have to be supplied by the initialisation.
TEST(Descriptors, TemplateFdbHasUnknownStructureDateAndIndexedOrganisation) {
  fm_fill_templates();
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, 44, 0, nullptr, 2);
  EXPECT_EQ(f.fdb_date[0], 0xFFFFFFFFu);
  EXPECT_EQ(f.fdb_date[1], 0xFFFFFFFFu);
  EXPECT_EQ(f.fdb_org, FI_ORG_INDEXED);
  EXPECT_EQ(f.fdb_kind, FI_KIND_MEM);
  EXPECT_EQ(f.fdb_rlen, 44);
  EXPECT_EQ(f.fdb_nkey, 2);
  EXPECT_EQ(f.fdb_acc, 15);
  EXPECT_EQ(f.fdb_shr, 15);
  EXPECT_EQ(0, std::memcmp(f.fdb_path.path_ver, "00", 2));
  EXPECT_EQ(0, std::memcmp(f.fdb_path.path_nam, "        ", 8));
  EXPECT_EQ(f.fdb_path.path_type, PATH_TYPE_DATA);
  EXPECT_EQ(f.fdb_arb, nullptr);
}

TEST(Descriptors, NoKeysMakesASequentialFile) {
  FDB f;
  // A key count of 0 is what turns the organisation to sequential; the fourth argument, 1 here,
  // lands in fdb_var.
  INIT_FDB(&f, FI_KIND_DISK, 10, 1, nullptr, 0);
  EXPECT_EQ(f.fdb_org, FI_ORG_SEQUENTIAL);
  EXPECT_EQ(f.fdb_var, 1);
}

TEST(Descriptors, InitKdbStartsWithKeyLengthZero) {
  SDB s[2];
  KDB k;
  // A stale 99 makes sure that the zero found below was written by INIT_KDB and was not just what
  // the stack held.
  k.kdb_len = 99;
  INIT_KDB(&k, 3, '-', KDB_DUP, s, 2);
  EXPECT_EQ(k.kdb_no, 3);
  EXPECT_EQ(k.kdb_ord, '-');
  EXPECT_EQ(k.kdb_len, 0);
  EXPECT_EQ(k.kdb_flg, KDB_DUP);
  EXPECT_EQ(k.kdb_nseg, 2);
  EXPECT_EQ(k.kdb_sdb, s);
}

TEST(Descriptors, FdbWireFormMatchesHandBuiltBytes) {
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, 0x0184, 1, nullptr, 2);
  PATH& p = f.fdb_path;
  // Each byte of the number differs, so a wrong byte order shows: 0x01020304 must leave as 04 03
  // 02 01. The text fields are fixed width without a terminator, hence the exact memcpy lengths
  // and the blanks written out in "SYSDIR  ".
  p.path_tmp_no = 0x01020304;
  std::memcpy(p.path_ap, "0SA", 3);
  std::memcpy(p.path_nam, "SYSDIR  ", 8);
  std::memcpy(p.path_db, "DB1", 3);
  f.fdb_size = 500;
  f.fdb_attr = 0x06;
  f.fdb_opt = 0x00000D80;
  f.fdb_stat = 200340;
  f.fdb_err2 = 7;
  // Pointers have no wire form. These three numbers stand in for the key array, the handle and the
  // owner, and they differ in both halves so that a swap between the slots would be noticed.
  FdbWireRefs refs{0x00100001, 0x00200002, 0x00300003};
  uint8_t out[fdbfmt::kSize];
  fdb_put(out, f, refs);

  // Multi-byte values are low byte first: status 200340 is 0x00030E94 and becomes 94 0E 03 00,
  // record length 0x0184 becomes 84 01. The rows add up to 76 bytes, which the size check below
  // holds against kSize before the contents are compared.
  std::vector<uint8_t> want = {
      0x04, 0x03, 0x02, 0x01,                          // temporary-file number
      '0', 'S', 'A', '0', '0',                          // application, version
      'S', 'Y', 'S', 'D', 'I', 'R', ' ', ' ',           // file name
      'D', 'B', '1', ' ', ' ', ' ', '0', '0',           // database, source application and version
      1, ' ', ' ',                                      // path type, filler
      0x01, 0x00, 0x10, 0x00,                           // keys handle
      2, 0, 0, 0,                                       // key count, unused
      0xF4, 0x01, 0x00, 0x00,                           // size hint 500
      0x84, 0x01, 1, 0x06, 2, 3, 15, 15,                // record length .. share mask
      0x80, 0x0D, 0x00, 0x00,                           // options
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,   // structure date
      0x02, 0x00, 0x20, 0x00,                           // handle
      0x94, 0x0E, 0x03, 0x00,                           // status 200340
      0x07, 0x00, 0x00, 0x00,                           // secondary error
      0x03, 0x00, 0x30, 0x00,                           // owner
  };
  ASSERT_EQ(want.size(), fdbfmt::kSize);
  EXPECT_EQ(std::vector<uint8_t>(out, out + fdbfmt::kSize), want);

  FDB back;
  FdbWireRefs rb;
  fdb_get(out, &back, &rb);
  // The whole PATH is compared as raw memory, so fdb_get has to restore blanks and filler as well
  // as the named fields.
  EXPECT_EQ(0, std::memcmp(&back.fdb_path, &f.fdb_path, sizeof(PATH)));
  EXPECT_EQ(back.fdb_rlen, f.fdb_rlen);
  EXPECT_EQ(back.fdb_opt, f.fdb_opt);
  EXPECT_EQ(back.fdb_stat, f.fdb_stat);
  // A wire number is not an address: fdb_get leaves the key pointer null and hands the number back
  // through rb.
  EXPECT_EQ(back.fdb_kdb, nullptr);
  EXPECT_EQ(rb.kdb, refs.kdb);
  EXPECT_EQ(rb.arb, refs.arb);
  EXPECT_EQ(rb.owner, refs.owner);
}

TEST(Descriptors, KdbAndSdbWireFormsMatchHandBuiltBytes) {
  SDB s;
  // The two type flags combine to 0x88, which the seventh wire byte must show.
  init_sdb_func(&s, 0x0102, 0x0304, 0x0506, SDB_BINARY | SDB_UNSIGNED, '-');
  uint8_t so[sdbfmt::kSize];
  sdb_put(so, s);
  EXPECT_EQ(std::vector<uint8_t>(so, so + 8), (std::vector<uint8_t>{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x88, '-'}));
  SDB sb;
  sdb_get(so, &sb);
  EXPECT_EQ(sb.sdb_fld, 0x0102);
  EXPECT_EQ(sb.sdb_off, 0x0304);
  EXPECT_EQ(sb.sdb_len, 0x0506);
  EXPECT_EQ(sb.sdb_type, 0x88);
  EXPECT_EQ(sb.sdb_ord, '-');

  KDB k;
  INIT_KDB(&k, 1, '+', KDB_DUP | KDB_MAINT, &s, 9);
  k.kdb_len = 44;
  uint8_t ko[kdbfmt::kSize];
  // The 0xEE fill proves that kdb_put writes the three zero bytes after the segment count itself;
  // if it skipped them, they would read EE.
  std::memset(ko, 0xEE, sizeof ko);
  kdb_put(ko, k, 0xA0B0C0D0);
  EXPECT_EQ(std::vector<uint8_t>(ko, ko + 12),
            (std::vector<uint8_t>{1, '+', 44, 3, 9, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0}));
  KDB kb;
  uint32_t ref = 0;
  kdb_get(ko, &kb, &ref);
  EXPECT_EQ(kb.kdb_no, 1);
  EXPECT_EQ(kb.kdb_len, 44);
  EXPECT_EQ(kb.kdb_flg, 3);
  EXPECT_EQ(kb.kdb_nseg, 9);
  EXPECT_EQ(kb.kdb_sdb, nullptr);
  EXPECT_EQ(ref, 0xA0B0C0D0u);
}

// The option-word masks keep the values the drivers and stored handles use.
TEST(Descriptors, ArbModMasksHoldTheirBits) {
  struct Case {
    const char* name;
    uint32_t mask;
    uint32_t bits;
  };
  // Several masks share bits: 0x801C0 and 0x4001C0 both contain the whole of 0x1C0, so changing
  // one shared bit can break more than one row.
  const Case cases[] = {
      {"ARB_KEEP_HOLD", ARB_KEEP_HOLD, 0x1C0},     {"ARB_KEEP_READ", ARB_KEEP_READ, 0x801C0},
      {"ARB_KEEP_START", ARB_KEEP_START, 0x4001C0}, {"ARB_AT_KEY", ARB_AT_KEY, 0x22},
      {"ARB_KEY_REQUEST", ARB_KEY_REQUEST, 0x1E},   {"ARB_CACHE_START", ARB_CACHE_START, 0xDE},
      {"ARB_CACHE_END", ARB_CACHE_END, 0x1000DA},   {"ARB_HOLDS_ALL", ARB_HOLDS_ALL, 0x10C0},
      {"ARB_REREAD", ARB_REREAD, 0x8000},           {"ARB_ATTACH_REREAD", ARB_ATTACH_REREAD, 0x80000000u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mask, c.bits) << c.name;
}

}  // namespace
