// Prototype records assembled from INITIAL records and shared through the
// PROTO memory file, the null values of a variable-length file taken at
// open, and the record cache of a physical file.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/fmopen_fixture.h"
#include "filemgr/internal/fmproto.h"
#include "filemgr/memfile_fixture.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/unixio.h"
#include "support/tempdir.h"

namespace {

class Proto : public FmSession {
 protected:
  void SetUp() override {
    FmSession::SetUp();
    // Application TST 01 and the directory record of its INITIAL file.
    std::string err;
    ASSERT_EQ(mkdata_load_text("file APPL\n"
                               "rec 4=TST 7=01\n"
                               "file SYSDIR\n"
                               "rec 0=\"   \" 3=TST 6=01 8=INITIAL  16=u32:0 20=u16:1 564=\"   \" 567=\" \" "
                               "568=u32:100 572=u32:1\n",
                               &err),
              1)
        << err;
  }
  void TearDown() override {
    if (dinit_ != nullptr) {
      dinit_->arb_mod = 0;
      fm_close(dinit_);
    }
    FmSession::TearDown();
  }
  // Writes the prototype of `name` and `kind` as INITIAL records of
  // application TST version 01, cut into pieces of `piece` bytes.
  void put_initial(const char* name, uint8_t kind, const std::vector<uint8_t>& proto, size_t piece) {
    if (dinit_ == nullptr) {
      FDB f;
      KDB k[2];
      SDB s[4];
      INIT_DINIT_FDB(&f, k, s, "TST", "01");
      // Its structure date, as start-up caches those of the design files.
      uint8_t st[24] = {};
      std::memcpy(st, f.fdb_path.path_ap, 3);
      std::memcpy(st + 3, f.fdb_path.path_ver, 2);
      std::memcpy(st + 5, f.fdb_path.path_nam, 8);
      put_le32(st + 16, 100);
      put_le32(st + 20, 1);
      fm_cache_arb->arb_rec = st;
      fm_cache_arb->arb_rlen = sizeof st;
      fm_cache_arb->arb_cur_len = sizeof st;
      fm_cache_arb->arb_mod = 0;
      ASSERT_EQ(fm_write(fm_cache_arb), 1);
      f.fdb_date[0] = 100;
      f.fdb_date[1] = 1;
      f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR;
      ASSERT_EQ(fm_create(&f, com->com_gbl_scope), 1) << f.fdb_stat;
      dinit_ = f.fdb_arb;
      dinit_->arb_key_no = 0;
    }
    uint32_t seq = 0;
    for (size_t at = 0; at < proto.size(); at += piece, ++seq) {
      uint8_t rec[1013] = {};
      put_text(rec, 8, name);
      rec[8] = kind;
      put_le32(rec + 9, seq);
      // A piece written before goes first (the records written anew).
      uint8_t old[1013] = {};
      std::memcpy(old, rec, 13);
      dinit_->arb_rec = old;
      dinit_->arb_rlen = sizeof old;
      dinit_->arb_mod = ARB_EXACT | ARB_HOLD;
      if (fm_read(dinit_)) {
        dinit_->arb_mod = 0;
        ASSERT_EQ(fm_del(dinit_), 1) << dinit_->arb_stat;
      }
      size_t n = std::min(piece, proto.size() - at);
      std::memcpy(rec + 13, proto.data() + at, n);
      dinit_->arb_rec = rec;
      dinit_->arb_rlen = sizeof rec;
      dinit_->arb_cur_len = uint16_t(13 + n);
      dinit_->arb_mod = 0;
      ASSERT_EQ(fm_write(dinit_), 1) << dinit_->arb_stat;
    }
  }
  static uint16_t uses(const uint8_t* proto) { return get_le16(proto - kProtoHeader + 16); }
  static std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t('A' + i % 26);
    return v;
  }

 private:
  ARB* dinit_ = nullptr;
};

// A file's INITIAL records written anew at the same record length (its
// layout compiled again with another initial value): after the drop the
// next user gets prototypes assembled from the new records, a holder of an
// old copy keeps it unchanged until it gives it back, and another file's
// copy stays shared.
TEST_F(Proto, ADroppedFileIsAssembledAgainFromItsNewRecords) {
  const std::vector<uint8_t> before = pattern(64), after(64, 'z');
  put_initial("CUST", PROTO_INITIAL, before, 20);
  put_initial("CUST", PROTO_NULLS, before, 64);
  put_initial("ITEM", PROTO_INITIAL, before, 64);
  FDB f = data_fdb("ABC", "CUST");
  FDB g = data_fdb("ABC", "ITEM");
  uint8_t* old_copy[2] = {fm_cache(&f, PROTO_INITIAL), fm_cache(&f, PROTO_NULLS)};
  uint8_t* item = fm_cache(&g, PROTO_INITIAL);
  ASSERT_NE(old_copy[0], nullptr) << f.fdb_stat;
  ASSERT_NE(old_copy[1], nullptr) << f.fdb_stat;
  ASSERT_NE(item, nullptr) << g.fdb_stat;
  put_initial("CUST", PROTO_INITIAL, after, 20);
  put_initial("CUST", PROTO_NULLS, after, 64);
  fm_proto_drop("TST", "CUST    ");
  const uint8_t kinds[2] = {PROTO_INITIAL, PROTO_NULLS};
  uint8_t* new_copy[2] = {};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(int(kinds[i]));
    new_copy[i] = fm_cache(&f, kinds[i]);
    ASSERT_NE(new_copy[i], nullptr) << f.fdb_stat;
    EXPECT_NE(new_copy[i], old_copy[i]);
    EXPECT_EQ(std::memcmp(new_copy[i], after.data(), 64), 0) << "the old prototype was handed out";
    EXPECT_EQ(std::memcmp(old_copy[i], before.data(), 64), 0) << "a holder's copy changed";
    EXPECT_EQ(uses(old_copy[i]), 1);
  }
  // A file with no copies drops nothing.
  fm_proto_drop("TST", "NONE    ");
  EXPECT_EQ(fm_cache(&g, PROTO_INITIAL), item);
  EXPECT_EQ(uses(item), 2);
  for (uint8_t* p : {old_copy[0], old_copy[1], new_copy[0], new_copy[1], item, item}) fm_uncache(p);
}

TEST_F(Proto, OneSharedCopyWithAUseCount) {
  std::vector<uint8_t> want = pattern(64);
  put_initial("CUST", PROTO_INITIAL, want, 20);
  FDB f = data_fdb("ABC", "CUST");
  uint8_t* a = fm_cache(&f, PROTO_INITIAL);
  ASSERT_NE(a, nullptr) << f.fdb_stat;
  EXPECT_EQ(std::memcmp(a, want.data(), 64), 0);
  uint8_t* b = fm_cache(&f, PROTO_INITIAL);
  EXPECT_EQ(a, b);
  EXPECT_EQ(uses(a), 2);
  // Asked by a definition of another record length: its own prototype,
  // which the INITIAL records cannot make (a status, not a silent null);
  // the cached one untouched.
  FDB g = data_fdb("ABC", "CUST");
  g.fdb_rlen = 32;
  g.fdb_stat = 0;
  EXPECT_EQ(fm_cache(&g, PROTO_INITIAL), nullptr);
  EXPECT_EQ(g.fdb_stat, FI_PROTO_ERR);
  EXPECT_EQ(uses(a), 2);
  fm_uncache(a);
  EXPECT_EQ(uses(a), 1);
  fm_uncache(b);
  // Gone from PROTO: the next user assembles it again.
  uint8_t key[kProtoHeader] = {};
  std::memcpy(key, "TST01CUST    ", 13);
  key[13] = PROTO_INITIAL;
  put_le16(key + 14, 64);
  fm_proto_arb->arb_rec = key;
  fm_proto_arb->arb_rlen = kProtoHeader;
  fm_proto_arb->arb_key_no = 0;
  fm_proto_arb->arb_mod = ARB_EXACT | ARB_NO_COPY;
  EXPECT_EQ(fm_read(fm_proto_arb), 0);
  fm_uncache(nullptr);
}

TEST_F(Proto, FailuresComeBackThroughTheFdb) {
  put_initial("SHORT", PROTO_INITIAL, pattern(40), 16);  // less than the record length
  put_initial("LONG", PROTO_INITIAL, pattern(80), 40);   // more
  struct Case {
    const char* name;
    uint32_t opt;
    uint32_t stat;
  } cases[] = {
      {"SHORT", 0, FI_PROTO_ERR},
      {"LONG", 0, FI_PROTO_ERR},
      {"NONE", 0, FI_NOF},
      {"SHORT", FI_OPT_UNIQUE, 0},  // a generated name has no dictionary entry
  };
  for (const Case& c : cases) {
    FDB f = data_fdb("ABC", c.name);
    f.fdb_opt = c.opt;
    f.fdb_stat = 1;
    EXPECT_EQ(fm_cache(&f, PROTO_INITIAL), nullptr) << c.name;
    EXPECT_EQ(f.fdb_stat, c.stat) << c.name;
  }
}

TEST_F(Proto, VariableLengthFileTakesItsNullValuesAtOpen) {
  std::vector<uint8_t> nulls(64, '.');
  put_initial("CUST", PROTO_NULLS, nulls, 30);
  FDB f = data_fdb("ABC", "CUST");
  f.fdb_var = 1;
  f.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
  ARB* a = f.fdb_arb;
  PFB* pfb = strm_pfb(arb_strm(a));
  ASSERT_NE(pfb->pfb_proto, nullptr);
  EXPECT_EQ(std::memcmp(pfb->pfb_proto, nulls.data(), 64), 0);
  // A record whose tail equals the null values is stored without it and
  // read back whole.
  uint8_t rec[64];
  std::memset(rec, '.', sizeof rec);
  std::memcpy(rec, "KEY00001xy", 10);
  a->arb_rec = rec;
  a->arb_rlen = 64;
  a->arb_cur_len = 0;
  a->arb_key_no = 0;
  a->arb_mod = 0;
  ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  uint8_t back[64] = {};
  std::memcpy(back, "KEY00001", 8);
  a->arb_rec = back;
  a->arb_mod = ARB_EXACT;
  ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
  EXPECT_EQ(a->arb_cur_len, 10);
  EXPECT_EQ(std::memcmp(back, rec, 64), 0);
  a->arb_mod = 0;
  EXPECT_EQ(fm_close(a), 1);
}

// A unique key of null values leaves out the records whose key is the
// file's null values: several such records are stored side by side, found
// by the other key and not by this one.
TEST_F(Proto, KeyOfNullValuesLeavesOutTheNullRecords) {
  put_initial("CUST", PROTO_NULLS, std::vector<uint8_t>(64, '.'), 64);
  SDB s[2];
  KDB k[2];
  init_sdb_func(&s[0], 0, 0, 8, SDB_TEXT, ' ');
  init_sdb_func(&s[1], 0, 8, 8, SDB_TEXT, ' ');
  INIT_KDB(&k[0], 0, '+', 0, &s[0], 1);
  INIT_KDB(&k[1], 1, '+', KDB_MAINT, &s[1], 1);
  // The native driver keeps the key, in a directory of the test's own.
  TempDir dir;
  com_text_set(com->com_data_path, dir.path().c_str(), dir.path().size());
  fms_register(FMS_TYPE_UNIX, unix_fm_init());
  struct Back {
    ~Back() {
      unixio_reset_for_tests();
      fdcache_reset_for_tests<Addr32>();
      brf_reset_for_tests();
      com_text_set(com->com_data_path, nullptr, 0);
    }
  } back;
  FDB f = data_fdb("ABC", "CUST");
  f.fdb_kdb = k;
  f.fdb_nkey = 2;
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT;
  ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
  ARB* a = f.fdb_arb;
  uint8_t rec[64];
  auto use = [&](const char* k0, const char* k1, uint8_t key_no, uint32_t mod) {
    std::memset(rec, '.', sizeof rec);
    std::memcpy(rec, k0, 8);
    std::memcpy(rec + 8, k1, 8);
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = sizeof rec;
    a->arb_key_no = key_no;
    a->arb_mod = mod;
    return a;
  };
  struct Rec {
    const char *k0, *k1;
  };
  const Rec recs[] = {{"KEY00001", "........"}, {"KEY00002", "SECOND.."}, {"KEY00003", "........"}};
  for (const Rec& r : recs) EXPECT_EQ(fm_write(use(r.k0, r.k1, 0, 0)), 1) << r.k0 << " " << a->arb_stat;
  for (const Rec& r : recs) EXPECT_EQ(fm_read(use(r.k0, "        ", 0, ARB_EXACT)), 1) << r.k0;
  EXPECT_EQ(fm_read(use("        ", "SECOND..", 1, ARB_EXACT)), 1);
  EXPECT_EQ(std::memcmp(rec, "KEY00002", 8), 0);
  EXPECT_EQ(fm_read(use("        ", "........", 1, ARB_EXACT)), 0);
  a->arb_mod = 0;
  EXPECT_EQ(fm_close(a), 1);
}

// ---------------------------------------------------------------------------
// Record cache

class RecordCache : public ::testing::Test {
 protected:
  void SetUp() override { memfile_setup(); }
  void TearDown() override { mmfile_reset_for_tests(); }
};

TEST_F(RecordCache, ReadsByKeyComeFromTheLoadedCopy) {
  const KeySpec key{0, '+', 0, {seg(0, 4, SDB_BINARY)}};
  MemFile file("CACHED", 16, 0, {key});
  MemFile copy("COPY", 16, 0, {key});
  ASSERT_TRUE(file.ok && copy.ok);
  for (int k = 1; k <= 5; ++k) {
    Rec r(k * 10, uint32_t(k));
    ASSERT_EQ(do_op(fm_write, file.arb, r, 0, 0), 1);
  }
  PFB* pfb = strm_pfb(arb_strm(file.arb));
  pfb->pfb_cache_arb = copy.arb;
  // A read that is not exact loads the whole file into the copy.
  Rec r(25, 0);
  ASSERT_EQ(do_op(fm_read, file.arb, r, 0, 0), 1);
  EXPECT_EQ(r.key(), 30);
  EXPECT_EQ(pfb->pfb_cache_state, 1);
  // Change the copy behind the file's back: reads by key answer from it,
  // reads with hold go to the file.
  Rec c(40, 0);
  ASSERT_EQ(do_op(fm_read, copy.arb, c, ARB_EXACT | ARB_HOLD, 0), 1);
  put_le32(c.b + 4, 999);
  ASSERT_EQ(do_op(fm_rewrite, copy.arb, c, 0, 0), 1);
  ASSERT_EQ(do_op(fm_read, file.arb, r = Rec(40, 0), ARB_EXACT, 0), 1);
  EXPECT_EQ(r.payload(), 999u);
  ASSERT_EQ(do_op(fm_read, file.arb, r = Rec(40, 0), ARB_EXACT | ARB_HOLD, 0), 1);
  EXPECT_EQ(r.payload(), 4u);
  fm_release(file.arb);
  // Positioning positions the copy as well.
  ASSERT_EQ(do_op(fm_start, file.arb, r = Rec(20, 0), ARB_EXACT, 0), 1);
  ASSERT_EQ(do_op(fm_rdnxt, copy.arb, c, 0, 0), 1);
  EXPECT_EQ(c.key(), 20);
  pfb->pfb_cache_arb = nullptr;
}

TEST_F(RecordCache, ExactReadsFillTheCacheOneByOne) {
  const KeySpec key{0, '+', 0, {seg(0, 4, SDB_BINARY)}};
  MemFile file("CACHED", 16, 0, {key});
  MemFile copy("COPY", 16, 0, {key});
  for (int k = 1; k <= 3; ++k) {
    Rec r(k, uint32_t(k));
    ASSERT_EQ(do_op(fm_write, file.arb, r, 0, 0), 1);
  }
  PFB* pfb = strm_pfb(arb_strm(file.arb));
  pfb->pfb_cache_arb = copy.arb;
  Rec r(2, 0);
  ASSERT_EQ(do_op(fm_read, file.arb, r, ARB_EXACT, 0), 1);
  EXPECT_EQ(pfb->pfb_cache_state, 2);
  Rec c(2, 0);
  ASSERT_EQ(do_op(fm_read, copy.arb, c, ARB_EXACT, 0), 1);
  EXPECT_EQ(c.payload(), 2u);
  EXPECT_EQ(do_op(fm_read, copy.arb, c = Rec(1, 0), ARB_EXACT, 0), 0) << "nothing else was loaded";
  pfb->pfb_cache_arb = nullptr;
}

}  // namespace
