// The C-ISAM driver's key mapping through the file manager: FAB records
// per pair of masks, segments merged or kept apart, binary key fields
// reversed in the C-ISAM record (or typed with "ISKEYSEG"), the limits,
// scratch, and files that are not indexed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/cisam_fixture.h"

namespace {

// Checks how keys described to the file manager end up in C-ISAM files, both through the file
// manager's calls and by looking at what lies on disk. file() builds a descriptor, create() turns
// it into an open handle or leaves the failure in stat, and put() writes through that handle.
// data_file() then finds the data file under the test directory, and query() reads its SQLite
// tables directly, so the stored form can be compared with what reads return. Keys and segments
// belong to each test and must outlive the handles using them.
constexpr int kMapLen = 24;

class VrmsMap : public ::testing::Test {
 protected:
  // An indexed file of 24-byte records with the given keys.
  FDB file(const char* name, KDB* kdb, int nkey, uint8_t org = FI_ORG_INDEXED) {
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, kMapLen, 0, kdb, uint8_t(nkey));
    f.fdb_org = org;
    f.fdb_acc = 15;
    f.fdb_shr = 15;
    f.fdb_opt = 0;
    place_tst(&f, name);
    return f;
  }
  ARB* create(FDB f) {
    // The descriptor is the function's own copy, so the caller's options stay unchanged and a
    // failure is passed on through stat.
    f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    if (!fm_create(&f, 0)) {
      stat = f.fdb_stat;
      return nullptr;
    }
    // put() sets neither length, so both are fixed here once for all later writes.
    f.fdb_arb->arb_rlen = kMapLen;
    f.fdb_arb->arb_cur_len = kMapLen;
    return f.fdb_arb;
  }
  int put(ARB* a, uint8_t* rec) {
    a->arb_rec = rec;
    a->arb_mod = 0;
    return fm_write(a);
  }
  // The C-ISAM data file's path of a file name.
  std::string data_file(const char* name) {
    std::vector<std::string> found;
    find(env.dir.path(), std::string(name) + ".dat", &found);
    return found.empty() ? "" : found[0];
  }
  static void find(const std::string& d, const std::string& want, std::vector<std::string>* out) {
    DIR* dp = opendir(d.c_str());
    if (dp == nullptr) return;
    while (dirent* e = readdir(dp)) {
      std::string n = e->d_name;
      // Following "." or ".." would make the recursion go round without end.
      if (n == "." || n == "..") continue;
      if (n == want) out->push_back(d + "/" + n);
      else if (e->d_type == DT_DIR) find(d + "/" + n, want, out);
    }
    closedir(dp);
  }
  // One column of every row of a query on the data file, as bytes.
  static std::vector<std::string> query(const std::string& db, const char* sql) {
    std::vector<std::string> out;
    sqlite3* h = nullptr;
    // Opened read-only, so looking at the tables cannot change the file under test. A failed open
    // or prepare gives an empty list, which the callers catch by checking the size.
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(static_cast<const char*>(sqlite3_column_blob(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
      sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
  }
  // Counts descriptors, not distinct files: two opens of the same lock file count as two.
  static int lock_files_open() {
    int n = 0;
    DIR* dp = opendir("/proc/self/fd");
    while (dirent* e = readdir(dp)) {
      char buf[512];
      ssize_t k = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), buf, sizeof buf - 1);
      // readlink adds no terminating zero and returns -1 on failure, so the length decides what is
      // looked at.
      if (k > 4 && std::string(buf, size_t(k)).ends_with(".lck")) ++n;
    }
    closedir(dp);
    return n;
  }
  DiskDriverEnv env{true};
  uint32_t stat = 0;
};

TEST_F(VrmsMap, FabRecordsPerPairOfMasks) {
  SDB s;
  KDB k;
  init_sdb_func(&s, 0, 0, 8, SDB_TEXT, ' ');
  INIT_KDB(&k, 1, '+', 0, &s, 1);
  ARB* a = create(file("MASKS", &k, 1));
  ASSERT_NE(a, nullptr) << stat;
  int before = lock_files_open();
  FDB g = file("MASKS", &k, 1), h = file("MASKS", &k, 1);
  // Only g differs, with share mask 3 against 15 for a and h, so three logical opens should need
  // two C-ISAM opens.
  g.fdb_shr = 3;
  ASSERT_EQ(fm_open(&g, 0), 1) << g.fdb_stat;
  ASSERT_EQ(fm_open(&h, 0), 1) << h.fdb_stat;
  LFB* la = arb_strm(a)->strm_lfb;
  LFB* lg = arb_strm(g.fdb_arb)->strm_lfb;
  LFB* lh = arb_strm(h.fdb_arb)->strm_lfb;
  EXPECT_NE(la->lfb_fid, lg->lfb_fid) << "other masks, another FAB record";
  EXPECT_EQ(la->lfb_fid, lh->lfb_fid) << "the first pair of masks shares the first";
  EXPECT_EQ(lock_files_open(), before + 1) << "one more C-ISAM open";
  for (ARB* x : {g.fdb_arb, h.fdb_arb, a}) {
    x->arb_mod = 0;
    fm_close(x);
  }
}

TEST_F(VrmsMap, SegmentsMergeOrStayApartAndBinaryFieldsAreReversed) {
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "ISKEYSEG" : "plain");
    // Set ahead of the reset and the create, so that both run with the variable in place.
    if (typed) setenv("KIVO_ISKEYSEG", "1", 1);
    vrms_reset_for_tests();
    // key 1: text 0..4 and 4..8 (merge); key 2: binary 8..12 and 12..14 (apart).
    SDB s1[2], s2[2];
    KDB k[2];
    init_sdb_func(&s1[0], 0, 0, 4, SDB_TEXT, ' ');
    init_sdb_func(&s1[1], 0, 4, 4, SDB_TEXT, ' ');
    init_sdb_func(&s2[0], 0, 8, 4, SDB_BINARY, ' ');
    init_sdb_func(&s2[1], 0, 12, 2, SDB_BINARY, ' ');
    INIT_KDB(&k[0], 1, '+', 0, s1, 2);
    INIT_KDB(&k[1], 2, '+', KDB_DUP, s2, 2);
    const char* name = typed ? "TYPED" : "PLAIN";
    ARB* a = create(file(name, k, 2));
    ASSERT_NE(a, nullptr) << stat;
    // The values differ, so the second segment of key 2 never decides the order. Stored low byte
    // first, 256 is 00 01 00 00 and 1 is 01 00 00 00, and a plain byte comparison would put 256
    // first; reversing the bytes gives numeric order for these values.
    int32_t values[] = {300, 5, 70000, 1, 256};
    for (int i = 0; i < 5; ++i) {
      uint8_t rec[kMapLen];
      std::memset(rec, ' ', kMapLen);
      std::memcpy(rec, ("REC" + std::to_string(i) + "    ").c_str(), 8);
      std::memcpy(rec + 8, &values[i], 4);
      int16_t s = int16_t(i);
      std::memcpy(rec + 12, &s, 2);
      ASSERT_EQ(put(a, rec), 1) << a->arb_stat;
    }
    std::string db = data_file(name);
    ASSERT_NE(db, "");
    std::vector<std::string> parts = query(db, "SELECT parts FROM disam_keys ORDER BY slot");
    ASSERT_EQ(parts.size(), 2u);
    // A part takes six bytes here: 6 is one merged part, 12 is two.
    EXPECT_EQ(parts[0].size(), typed ? 12u : 6u) << "adjacent text segments are one part unless typed";
    EXPECT_EQ(parts[1].size(), 12u) << "adjacent binary segments stay two";
    EXPECT_EQ(uint8_t(parts[1][4]), typed ? 2 : 0) << "typed parts with ISKEYSEG";
    std::vector<std::string> data = query(db, "SELECT data FROM disam_rec ORDER BY id");
    ASSERT_EQ(data.size(), 5u);
    // The first row by id is the first one written, with 300 in its binary field. Unless typed, it
    // is stored with its four bytes reversed, as 00 00 01 2C.
    int32_t stored;
    std::memcpy(&stored, data[0].data() + 8, 4);
    EXPECT_EQ(stored, typed ? 300 : int32_t(__builtin_bswap32(300))) << "the field as the C-ISAM record keeps it";
    // The file manager reads host order, by key 2 in numeric order.
    uint8_t rec[kMapLen];
    a->arb_rec = rec;
    a->arb_key_no = 2;
    a->arb_partial = nullptr;
    a->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(a), 1) << a->arb_stat;
    std::string order;
    for (;;) {
      // ARB_FIRST is still set from the start, and must be cleared before reading on.
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      int32_t v;
      std::memcpy(&v, rec + 8, 4);
      order += std::to_string(v) + " ";
    }
    EXPECT_EQ(a->arb_stat, FI_EOF);
    EXPECT_EQ(order, "1 5 256 300 70000 ");
    a->arb_mod = 0;
    fm_close(a);
    unsetenv("KIVO_ISKEYSEG");
  }
}

TEST_F(VrmsMap, KeysTheDriverRefuses) {
  SDB nine[9];
  // One-byte segments at offsets 0, 2, 4 up to 16 never touch, and neighbours differ in type, so
  // no merging can bring the nine down to fewer parts.
  for (int i = 0; i < 9; ++i) init_sdb_func(&nine[i], 0, uint16_t(i * 2), 1, uint8_t(i % 2 ? SDB_TEXT : SDB_BINARY), ' ');
  KDB k;
  INIT_KDB(&k, 1, '+', 0, nine, 9);
  EXPECT_EQ(create(file("NINE", &k, 1)), nullptr);
  EXPECT_EQ(stat, FI_KEY_SEGS);
  SDB s;
  init_sdb_func(&s, 0, 0, 4, SDB_TEXT, ' ');
  INIT_KDB(&k, 1, '+', KDB_MAINT, &s, 1);
  EXPECT_EQ(create(file("NULLKEY", &k, 1)), nullptr);
  EXPECT_EQ(stat, FI_KEY_FLAGS);
}

TEST_F(VrmsMap, ScratchOfAMissingFileAndOfAnOpenOne) {
  SDB s;
  KDB k;
  init_sdb_func(&s, 0, 0, 4, SDB_TEXT, ' ');
  INIT_KDB(&k, 1, '+', 0, &s, 1);
  FDB m = file("MISSING", &k, 1);
  EXPECT_EQ(fm_scratch(&m), 1) << "a missing file counts as scratched";
  ARB* a = create(file("OPEN", &k, 1));
  ASSERT_NE(a, nullptr);
  FDB o = file("OPEN", &k, 1);
  // The handle a is still open, so the scratch must be refused; after the close the same
  // descriptor succeeds and the data file is gone.
  EXPECT_EQ(fm_scratch(&o), 0);
  EXPECT_EQ(o.fdb_stat, FI_FILE_OPEN);
  a->arb_mod = 0;
  fm_close(a);
  EXPECT_EQ(fm_scratch(&o), 1) << o.fdb_stat;
  EXPECT_EQ(data_file("OPEN"), "");
}

TEST_F(VrmsMap, SequentialFileReadsBackInRecordNumberOrder) {
  ARB* a = create(file("SEQ", nullptr, 0, FI_ORG_SEQUENTIAL));
  ASSERT_NE(a, nullptr) << stat;
  for (int i = 1; i <= 300; ++i) {
    uint8_t rec[kMapLen];
    std::memset(rec, ' ', kMapLen);
    std::string t = std::to_string(i);
    std::memcpy(rec, t.data(), t.size());
    ASSERT_EQ(put(a, rec), 1) << a->arb_stat;
    // The write itself hands back the record number, counted from 1.
    EXPECT_EQ(a->arb_rel_no, uint32_t(i));
  }
  uint8_t rec[kMapLen];
  a->arb_rec = rec;
  a->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(a), 1) << a->arb_stat;
  int n = 0;
  for (;;) {
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    ++n;
    // The number is followed by blanks, where atoi stops, so four bytes are enough for values up
    // to 300. Running past 255 also shows that the order holds once a number needs a second byte.
    ASSERT_EQ(std::atoi(std::string(reinterpret_cast<char*>(rec), 4).c_str()), n);
    ASSERT_EQ(a->arb_rel_no, uint32_t(n));
  }
  EXPECT_EQ(n, 300);
  EXPECT_EQ(a->arb_stat, FI_EOF);
  // By record number: 0x04 starts at 1, 0x10 moves to the next number.
  a->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
  EXPECT_EQ(rec[0], '1');
  // ARB_AFTER steps from the number given, so 255 must return record 256.
  a->arb_rel_no = 255;
  a->arb_mod = ARB_AFTER;
  ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 3), "256");
  a->arb_mod = 0;
  fm_close(a);
}

}  // namespace
