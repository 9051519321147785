// Robustness of the file manager's decoders of whole files: serialised
// blocks, saved files and structure files, each fed a bounded run of
// mutated copies of a good sample (tests/support/mutate.h, fixed seeds).
// Every input ends in a result or an error status; a refused input leaves
// the target as it was (serialised blocks) or no file at all (saved files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmsave.h"
#include "filemgr/internal/fmstruct.h"
#include "fmsave_fixture.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "filemgr/internal/ut_struct.h"
#include "support/mutate.h"
#include "support/structfile.h"

namespace {

using Recs = std::vector<std::string>;

class RobustFm : public SaveSession {};

const Recs kSample = {"A", "B1234567", "C12345678", std::string(1, '\0'), "D" + std::string(40, 'd'), "E\x01"};

// The records a serialised block holds, by the rules of the format, or
// nothing when the block does not hold its count of records.
bool parse_block(const std::string& b, uint32_t count, Recs* out) {
  out->clear();
  uint64_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 4 > b.size()) return false;
    uint32_t len = get_le32(reinterpret_cast<const uint8_t*>(b.data()) + at);
    if (len > b.size() - at - 4) return false;
    out->push_back(b.substr(size_t(at + 4), len));
    at += 4 + ((uint64_t(len) + 7) & ~uint64_t(7));
  }
  return true;
}

TEST_F(RobustFm, SerialisedBlocksLoadWhollyOrNotAtAll) {
  ARB* src = create(var_fdb("SRC"));
  for (const std::string& r : kSample) put(src, r);
  MmPool* pool = mm_create_pool("robustser  ", 0, 0);
  FmSerial d;
  fm_serialize(&d, src, -1, pool);
  ASSERT_EQ(d.count, kSample.size());
  const std::string good(reinterpret_cast<const char*>(d.data), d.size);
  const uint32_t good_count = d.count;
  ARB* dst = create(var_fdb("DST"));
  const Recs old = {"Xold", "Yold"};
  for (const std::string& r : old) put(dst, r);
  Mutator m(8);
  for (int i = 0; i < 1000; ++i) {
    std::string bytes = m.next(good);
    uint32_t count = good_count;
    if (m.below(4) == 0) count = uint32_t(m.below(good_count + 3));
    std::vector<uint8_t> block(bytes.begin(), bytes.end());
    FmSerial b{block.data(), uint32_t(block.size()), count};
    dst->arb_stat = 0;
    int r = fm_deserialize(dst, &b, 0);
    Recs now = records_of(dst, 0);
    if (r == 0) {
      EXPECT_NE(dst->arb_stat, 0u) << "input " << i;
      EXPECT_EQ(now, old) << "input " << i << ": a refused block changed the file";
    } else {
      Recs want;
      EXPECT_TRUE(parse_block(bytes, count, &want)) << "input " << i << ": a block that does not hold its records";
      std::sort(want.begin(), want.end());
      std::sort(now.begin(), now.end());
      EXPECT_EQ(now, want) << "input " << i;
    }
    if (r == 1) {
      // Back to the old records for the next input.
      FmSerial back;
      std::string o;
      for (const std::string& rec : old) {
        std::string e(4 + ((rec.size() + 7) & ~size_t(7)), '\0');
        put_le32(reinterpret_cast<uint8_t*>(e.data()), uint32_t(rec.size()));
        std::memcpy(e.data() + 4, rec.data(), rec.size());
        o += e;
      }
      std::vector<uint8_t> ob(o.begin(), o.end());
      back = FmSerial{ob.data(), uint32_t(ob.size()), uint32_t(old.size())};
      ASSERT_EQ(fm_deserialize(dst, &back, 0), 1);
    }
  }
  mm_destroy_pool(pool);
}

TEST_F(RobustFm, SavedFilesLoadWhollyOrLeaveNoFile) {
  ARB* src = create(var_fdb("SRC"));
  for (const std::string& r : kSample) put(src, r);
  ARB* saved = create(seq_fdb("SAVED"));
  ASSERT_EQ(fm_save_fi(saved, src), 1) << saved->arb_stat;
  const Recs good = records_of(saved, 0);
  FM_CLOSE(saved, ARB_CLOSE_SCRATCH);
  Mutator m(200360);
  for (int i = 0; i < 300; ++i) {
    // Damage by record: some records changed, dropped or repeated.
    Recs recs;
    for (const std::string& r : good) {
      switch (m.below(8)) {
        case 0: break;  // dropped
        case 1: recs.push_back(r); recs.push_back(r); break;
        case 2: recs.push_back(m.next(r)); break;
        default: recs.push_back(r);
      }
    }
    if (m.below(3) == 0) recs.resize(m.below(recs.size() + 1));
    ARB* carrier = create(seq_fdb("CARRIER"));
    for (std::string& r : recs) {
      if (r.empty()) continue;
      if (r.size() > 64) r.resize(64);
      put(carrier, r);
    }
    rewind(carrier);
    FDB copy = var_fdb("COPY");
    copy.fdb_opt = FI_OPT_NO_SYSDIR;
    int r = fm_load_fi(&copy, carrier, 1);
    if (r == 1) {
      ASSERT_NE(copy.fdb_arb, nullptr);
      FM_CLOSE(copy.fdb_arb, ARB_CLOSE_SCRATCH);
    } else {
      EXPECT_NE(copy.fdb_stat, 0u) << "input " << i;
      EXPECT_EQ(copy.fdb_arb, nullptr);
      FDB look = var_fdb("COPY");
      look.fdb_opt = FI_OPT_NO_SYSDIR;
      EXPECT_EQ(fm_locate(&look), 0) << "input " << i << ": a refused load left its file";
    }
    FM_CLOSE(carrier, ARB_CLOSE_SCRATCH);
  }
}

// A structure file read through the file manager: the descriptors built
// from it are refused or whole, and the structure file is closed either way.
TEST_F(RobustFm, StructureFilesGiveWholeDescriptorsOrNone) {
  using namespace structfmt;
  setenv("KIVO_TOLERATE_MISSING_SYSDIR", "1", 1);
  std::vector<std::string> recs = structure_records("CUST", FI_ORG_INDEXED, 40, {{1, 8, 10}, {1, 4, 11}},
                                                    {{"CODE", 0, 8, 10, 1, 0, '1'}, {"AMOUNT", 8, 4, 11, 5, 1, '1'}});
  std::string good;
  for (const std::string& r : recs) good += r;

  PATH path = cust_data_path();
  MmPool* pool = mm_create_pool("robuststr  ", 0, 0);
  Mutator m(1017);
  for (int i = 0; i < 200; ++i) {
    std::string input = i == 0 ? good : m.next(good);
    FDB s;
    INIT_FDB(&s, FI_KIND_DISK, uint16_t(kRecLen), 0, nullptr, 0);
    INIT_DB_PATH(&s, "ABC", "TST", "01", "CUST", PATH_TYPE_STRUCT);
    ASSERT_EQ(FM_CREATE(&s, 1, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT, 15, 15), 1) << s.fdb_stat;
    for (size_t at = 0; at < input.size(); at += kRecLen) {
      std::string r = input.substr(at, kRecLen);
      r.resize(kRecLen, '\0');
      put(s.fdb_arb, r);
    }
    ASSERT_EQ(FM_CLOSE(s.fdb_arb, 0), 1);
    FDB fdb;
    int r = make_fdb_from_path(&fdb, &path, pool);
    ASSERT_TRUE(r == 0 || r == 1) << "input " << i;
    if (i == 0) {
      ASSERT_EQ(r, 1) << fdb.fdb_stat;
    }
    if (r == 1 && fdb.fdb_org == FI_ORG_INDEXED) {
      ASSERT_LE(fdb.fdb_nkey, structfmt::kMaxKeys) << "input " << i;
      ASSERT_NE(fdb.fdb_kdb, nullptr);
      uint32_t key_bytes = 0;  // every segment the keys count is read
      for (int k = 0; k < fdb.fdb_nkey; ++k)
        for (int g = 0; g < fdb.fdb_kdb[k].kdb_nseg; ++g) key_bytes += fdb.fdb_kdb[k].kdb_sdb[g].sdb_len;
      (void)key_bytes;
    }
    FDB gone;
    INIT_FDB(&gone, FI_KIND_DISK, uint16_t(kRecLen), 0, nullptr, 0);
    INIT_DB_PATH(&gone, "ABC", "TST", "01", "CUST", PATH_TYPE_STRUCT);
    gone.fdb_opt = FI_OPT_SCR_NOCHK;
    ASSERT_EQ(fm_scratch(&gone), 1) << "input " << i << ": the structure file was left open (" << gone.fdb_stat
                                     << ")";
  }
  mm_destroy_pool(pool);
  unsetenv("KIVO_TOLERATE_MISSING_SYSDIR");
}

}  // namespace
