// Saved files, serialised files and the list of temporary files, over the
// file-manager session whose disk files the memory driver stands in for.
#include "filemgr/internal/fmsave.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/internal/fmint.h"
#include "fmsave_fixture.h"
#include "foundation/coding.h"
#include "foundation/memory.h"

namespace {

using Recs = std::vector<std::string>;

class FmSave : public SaveSession {};

TEST_F(FmSave, OneByteRecordsSurviveSaveAndLoad) {
  const Recs data = {std::string(1, '\0'), std::string(1, '\1'), "Abcdefghij", "Z"};
  ARB* src = create(var_fdb("SRC"));
  for (const std::string& r : data) put(src, r);
  ARB* saved = create(seq_fdb("SAVED"));
  ASSERT_EQ(fm_save_fi(saved, src), 1) << saved->arb_stat;
  // Every one-byte record has its marker; the end record closes the file.
  const std::string zero(1, '\0'), one(1, '\1');
  EXPECT_EQ(records_of(saved, 0), (Recs{zero, zero, zero, one, "Abcdefghij", zero, "Z", one}));

  rewind(saved);
  FDB copy = var_fdb("COPY");
  copy.fdb_opt = FI_OPT_NO_SYSDIR;
  ASSERT_EQ(fm_load_fi(&copy, saved, 1), 1) << copy.fdb_stat;
  ASSERT_NE(copy.fdb_arb, nullptr);
  // The loaded file is open and at its first record.
  uint8_t rec[64];
  copy.fdb_arb->arb_rec = rec;
  copy.fdb_arb->arb_rlen = sizeof rec;
  copy.fdb_arb->arb_mod = 0;
  ASSERT_EQ(fm_rdnxt(copy.fdb_arb), 1);
  EXPECT_EQ(copy.fdb_arb->arb_cur_len, 1);
  EXPECT_EQ(rec[0], 0);
  EXPECT_EQ(records_of(copy.fdb_arb, 0), data);
}

TEST_F(FmSave, LoadWithoutEndRecordLeavesNoFile) {
  ARB* saved = create(seq_fdb("SAVED"));
  put(saved, "Abc");
  put(saved, std::string(1, '\0'));  // a marker, then the input ends
  rewind(saved);
  FDB copy = var_fdb("COPY");
  copy.fdb_opt = FI_OPT_NO_SYSDIR;
  EXPECT_EQ(fm_load_fi(&copy, saved, 1), 0);
  EXPECT_EQ(copy.fdb_stat, FI_EOF);
  EXPECT_EQ(copy.fdb_arb, nullptr);
  FDB look = var_fdb("COPY");
  look.fdb_opt = FI_OPT_NO_SYSDIR;
  EXPECT_EQ(fm_locate(&look), 0);
}

TEST_F(FmSave, SaveOfAnUnopenedHandleIsRefused) {
  ARB saved_to{}, none{};
  EXPECT_EQ(fm_save_fi(&saved_to, &none), 0);
  EXPECT_EQ(none.arb_stat, FI_NOT_ACTIVE);
}

TEST_F(FmSave, SerialisedEntriesArePaddedToEightBytes) {
  ARB* src = create(var_fdb("SRC"));
  for (const std::string& r : {std::string("A"), std::string("B1234567"), std::string("C12345678")}) put(src, r);
  MmPool* pool = mm_create_pool("serialtest ", 0, 0);
  FmSerial d;
  fm_serialize(&d, src, -1, pool);
  EXPECT_EQ(d.size, 44u);
  EXPECT_EQ(d.count, 3u);
  ASSERT_NE(d.data, nullptr);
  EXPECT_EQ(get_le32(d.data), 1u);
  EXPECT_EQ(d.data[4], 'A');
  EXPECT_EQ(get_le32(d.data + 12), 8u);
  EXPECT_EQ(get_le32(d.data + 24), 9u);
  EXPECT_EQ(std::memcmp(d.data + 28, "C12345678", 9), 0);

  // A fixed length takes that many bytes of every record.
  FmSerial f;
  fm_serialize(&f, src, 2, pool);
  EXPECT_EQ(f.size, 3u * 12u);

  ARB* dst = create(var_fdb("DST"));
  put(dst, "Xold");
  ASSERT_EQ(fm_deserialize(dst, &d, 1), 1);
  EXPECT_EQ(d.data, nullptr);
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(records_of(dst, 0), (Recs{"A", "B1234567", "C12345678"}));

  FmSerial none;
  fm_serialize(&none, nullptr, -1, pool);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.size, 0u);
  mm_destroy_pool(pool);
}

// A serialised block built by hand: per entry its length word and bytes,
// padded as the writer pads them.
struct Block {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  Block& entry(uint32_t len, const std::string& rec) {
    size_t at = bytes.size();
    bytes.resize(at + 4 + ((rec.size() + 7) & ~size_t(7)));
    put_le32(bytes.data() + at, len);
    std::memcpy(bytes.data() + at + 4, rec.data(), rec.size());
    ++count;
    return *this;
  }
  Block& counted(uint32_t n) {
    count = n;
    return *this;
  }
  FmSerial serial() { return FmSerial{bytes.data(), uint32_t(bytes.size()), count}; }
};

// A block whose lengths do not fit it is refused before anything is
// written: the file keeps its records.
TEST_F(FmSave, DeserialiseRefusesABlockThatDoesNotHoldItsRecords) {
  struct Case {
    const char* what;
    Block block;
    uint32_t stat;
  } cases[] = {
      {"a length past the end of the block", Block().entry(100, "AB"), FI_EOF},
      {"a length that only fits cut to 16 bits", Block().entry(0x10002, "AB"), FI_EOF},
      {"a length that wraps the position", Block().entry(0xFFFFFFF9u, "AB").entry(2, "CD"), FI_EOF},
      {"fewer records than the count", Block().entry(2, "AB").counted(3), FI_EOF},
      {"a record longer than the file's records", Block().entry(65, std::string(65, 'L')), FI_REC_TOO_BIG},
  };
  ARB* dst = create(var_fdb("DST"));
  put(dst, "Xold");
  for (Case& c : cases) {
    FmSerial d = c.block.serial();
    dst->arb_stat = 0;
    EXPECT_EQ(fm_deserialize(dst, &d, 0), 0) << c.what;
    EXPECT_EQ(dst->arb_stat, c.stat) << c.what;
    EXPECT_EQ(records_of(dst, 0), (Recs{"Xold"})) << c.what;
  }
}

// A record the file refuses part-way puts the file's own records back.
TEST_F(FmSave, DeserialiseThatFailsPartWayKeepsTheOldRecords) {
  ARB* dst = create(var_fdb("DST"));
  put(dst, "Xold");
  put(dst, "Yold");
  Block b;
  b.entry(2, "A1").entry(2, "A2");  // the key is the first byte: the second is a duplicate
  FmSerial d = b.serial();
  EXPECT_EQ(fm_deserialize(dst, &d, 0), 0);
  EXPECT_EQ(dst->arb_stat, FI_DUP_KEY);
  EXPECT_EQ(records_of(dst, 0), (Recs{"Xold", "Yold"}));
}

TEST_F(FmSave, TemporaryDataFilesAreListedOnceEach) {
  struct File {
    const char* name;
    const char* db;
    bool tmp;
    bool listed;
  } files[] = {
      {"T1", "ABC", true, true},
      {"T2", "   ", true, true},
      {"T3", " XY", true, false},  // a database id that begins with a blank
      {"N1", "ABC", false, false},
  };
  for (const File& x : files) {
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, 32, 0, nullptr, 0);
    INIT_DB_PATH(&f, x.db, "TST", "01", x.name, PATH_TYPE_DATA);
    if (x.tmp) f.fdb_path.path_tmp_no = 2;
    f.fdb_opt = (x.tmp ? uint32_t(FI_OPT_TMP) : 0u) | FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR;
    ASSERT_EQ(fm_create(&f, 2), 1) << x.name;
  }
  // The list: FDB records keyed by the identity after the temporary number.
  SDB s;
  init_sdb_func(&s, 0, uint16_t(offsetof(FDB, fdb_path) + 4), 24, SDB_TEXT, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', 0, &s, 1);
  FDB lf;
  INIT_FDB(&lf, FI_KIND_MEM, sizeof(FDB), 0, &k, 1);
  INIT_DB_PATH(&lf, "ABC", "TST", "01", "FISLIST", PATH_TYPE_DATA);
  lf.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR;
  ASSERT_EQ(fm_create(&lf, 1), 1);
  ARB* list = lf.fdb_arb;
  for (int round = 0; round < 2; ++round) {
    fm_find_fis(list);
    std::vector<std::string> names;
    uint8_t rec[sizeof(FDB)];
    for (;;) {
      list->arb_rec = rec;
      list->arb_rlen = sizeof rec;
      list->arb_mod = 0;
      if (!fm_rdnxt(list)) break;
      FDB got;
      std::memcpy(&got, rec, sizeof got);
      names.emplace_back(got.fdb_path.path_nam, 2);
      EXPECT_EQ(got.fdb_opt, 0x881u);
      EXPECT_EQ(got.fdb_acc, 1);
      EXPECT_EQ(got.fdb_shr, 15);
      EXPECT_EQ(got.fdb_rlen, 32);
      EXPECT_EQ(got.fdb_size, 0u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"T1", "T2"})) << "round " << round;
  }
}

}  // namespace
