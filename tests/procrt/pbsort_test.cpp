// The query run: sort keys that compare bytewise like their values, runs,
// work files and the merge delivering a stable sort, tag queries, and the
// progress line's schedule and texts.
#include "executors/executors_testseam.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "filemgr/fmopen_fixture.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "executors/executors.h"
#include "query_fixture.h"
#include "support/forked.h"
#include "support/screen_record.h"
#include "support/screen_model.h"

namespace {

// ---------------------------------------------------------------- sort keys

// One value of a sort part: its stored bytes and a comparable model.
struct Val {
  std::vector<uint8_t> bytes;
  std::vector<int64_t> model;  // compared lexicographically
};

struct KeyCase {
  const char* name;
  uint8_t type;
  uint16_t src_len;
  uint8_t is_signed;
  uint8_t dec;  // PACKED-V: the field's scale
  bool with_null;
  std::function<Val(std::mt19937&)> gen;
};

int64_t rnd(std::mt19937& g, int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(g); }

Val binary(std::mt19937& g, int len, bool sgn) {
  int64_t span = int64_t(1) << (8 * len);
  int64_t v = sgn ? rnd(g, -span / 2, span / 2 - 1) : rnd(g, 0, span - 1);
  if (rnd(g, 0, 9) == 0) v = 0;  // the null value of the null cases
  Val out;
  out.bytes.resize(size_t(len));
  for (int i = 0; i < len; ++i) out.bytes[size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
  out.model = {v};
  return out;
}

int64_t pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

Val packed(std::mt19937& g, int len, int digits) {
  int64_t lim = pow10(digits) - 1;
  int64_t v = rnd(g, -lim, lim);
  if (rnd(g, 0, 9) == 0) v = 0;
  Val out;
  out.bytes.resize(size_t(len));
  EXPECT_EQ(pd_cvp(out.bytes.data(), len, int32_t(v)), 1);
  out.model = {v};
  return out;
}

Val packed_v(std::mt19937& g, int field_scale) {
  int scale = int(rnd(g, 0, field_scale));
  int64_t x = rnd(g, -99999999, 99999999);
  Val out;
  out.bytes.resize(kPdVarLen);
  EXPECT_EQ(pd_cvp(out.bytes.data(), kPdVarDigitLen, int32_t(x)), 1);
  out.bytes[kPdVarDigitLen] = uint8_t(scale);
  out.model = {x * pow10(field_scale - scale)};
  return out;
}

Val date_bg(std::mt19937& g) {
  int32_t day = int32_t(rnd(g, -1, 800000));
  int32_t time = int32_t(rnd(g, -1, 8639999));
  Val out;
  out.bytes.resize(8);
  put_le32(out.bytes.data(), uint32_t(day));
  put_le32(out.bytes.data() + 4, uint32_t(time));
  out.model = {day, time};
  return out;
}

Val alpha(std::mt19937& g, int len) {
  Val out;
  out.bytes.assign(size_t(len), ' ');
  if (rnd(g, 0, 7) != 0) {
    int n = int(rnd(g, 1, len));
    for (int i = 0; i < n; ++i) out.bytes[size_t(i)] = uint8_t(rnd(g, 'A', 'D'));
  }
  bool blank = std::all_of(out.bytes.begin(), out.bytes.end(), [](uint8_t b) { return b == ' '; });
  out.model = {blank ? 0 : 1};
  for (uint8_t b : out.bytes) out.model.push_back(b);
  return out;
}

// Length of a part in the key for a type and source length.
const KeyCase kKeyCases[] = {
    {"signed binary 1", kElemBinary, 1, 1, 0, false, [](std::mt19937& g) { return binary(g, 1, true); }},
    {"signed binary 2", kElemBinary, 2, 1, 0, false, [](std::mt19937& g) { return binary(g, 2, true); }},
    {"signed binary 4", kElemBinary, 4, 1, 0, false, [](std::mt19937& g) { return binary(g, 4, true); }},
    {"unsigned binary 2", kElemBinary, 2, 0, 0, false, [](std::mt19937& g) { return binary(g, 2, false); }},
    {"unsigned binary 4", kElemBinary, 4, 0, 0, false, [](std::mt19937& g) { return binary(g, 4, false); }},
    {"signed binary with null", kElemBinary, 2, 1, 0, true, [](std::mt19937& g) { return binary(g, 2, true); }},
    {"packed 1 digit", kElemPacked, 1, 1, 0, false, [](std::mt19937& g) { return packed(g, 1, 1); }},
    {"packed 4 digits", kElemPacked, 3, 1, 0, false, [](std::mt19937& g) { return packed(g, 3, 4); }},
    {"packed 5 digits", kElemPacked, 3, 1, 0, false, [](std::mt19937& g) { return packed(g, 3, 5); }},
    {"packed 8 digits", kElemPacked, 5, 1, 0, false, [](std::mt19937& g) { return packed(g, 5, 8); }},
    {"packed 9 digits", kElemPacked, 5, 1, 0, false, [](std::mt19937& g) { return packed(g, 5, 9); }},
    {"packed with null", kElemPacked, 3, 1, 0, true, [](std::mt19937& g) { return packed(g, 3, 5); }},
    {"packed-v at scale 4", kElemPackedV, kPdVarLen, 1, 4, false, [](std::mt19937& g) { return packed_v(g, 4); }},
    {"date-bg", kElemDateBg, 8, 0, 0, false, [](std::mt19937& g) { return date_bg(g); }},
    {"alpha", kElemAlpha, 4, 0, 0, false, [](std::mt19937& g) { return alpha(g, 4); }},
    {"alpha-nc", kElemAlphaNc, 3, 0, 0, false, [](std::mt19937& g) { return alpha(g, 3); }},
};

class PbSortKeys : public ::testing::TestWithParam<std::tuple<KeyCase, char>> {
 protected:
  void SetUp() override { com_fill(); }
};

TEST_P(PbSortKeys, EncodedKeysCompareLikeTheValues) {
  const KeyCase& c = std::get<0>(GetParam());
  const char order = std::get<1>(GetParam());
  std::mt19937 g(20261214);
  std::vector<Val> vals;
  for (int i = 0; i < 80; ++i) vals.push_back(c.gen(g));
  // The null value of the null cases is the value 0.
  Val zero = c.type == kElemPacked ? Val{std::vector<uint8_t>(c.src_len), {}} : Val{std::vector<uint8_t>(c.src_len, 0), {}};
  if (c.type == kElemPacked) pd_cvp(zero.bytes.data(), c.src_len, 0);
  if (c.with_null)
    for (Val& v : vals) v.model.insert(v.model.begin(), v.model[0] == 0 ? 0 : 1);
  std::array<uint8_t, 256> coll;
  for (int i = 0; i < 256; ++i) coll[size_t(i)] = uint8_t(i);
  PbSortPart part;
  part.type = c.type;
  part.src_len = c.src_len;
  part.len = pb_part_len(c.type, c.src_len);
  part.is_signed = c.is_signed;
  part.dec_digits = c.dec;
  part.order = order;
  part.off = 3;  // not at the start of the key
  if (c.with_null) {
    part.null_val = zero.bytes.data();
    part.null_len = c.src_len;
  }
  std::vector<std::vector<uint8_t>> keys;
  for (const Val& v : vals) {
    std::vector<uint8_t> key(size_t(part.off + part.len), 0xAA);
    part.src = v.bytes.data();
    pb_enc_part(part, coll.data(), 0, key.data());
    EXPECT_TRUE(std::all_of(key.begin(), key.begin() + part.off, [](uint8_t b) { return b == 0xAA; }));
    keys.emplace_back(key.begin() + part.off, key.end());
  }
  for (size_t i = 0; i < vals.size(); ++i)
    for (size_t j = 0; j < vals.size(); ++j) {
      int want = vals[i].model < vals[j].model ? -1 : vals[j].model < vals[i].model ? 1 : 0;
      if (order == '-') want = -want;
      int got = std::memcmp(keys[i].data(), keys[j].data(), part.len);
      got = got < 0 ? -1 : got > 0 ? 1 : 0;
      ASSERT_EQ(got, want) << c.name << " order " << order << " values " << i << " and " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTypeBothOrders, PbSortKeys,
                         ::testing::Combine(::testing::ValuesIn(kKeyCases), ::testing::Values('+', '-')),
                         [](const auto& info) {
                           std::string n = std::get<0>(info.param).name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n + (std::get<1>(info.param) == '+' ? "_up" : "_down");
                         });

TEST(PbSortKeyParts, TheCountPartKeepsReadingOrderAndBlanksGoLastDescending) {
  std::array<uint8_t, 256> coll;
  for (int i = 0; i < 256; ++i) coll[size_t(i)] = uint8_t(i);
  PbSortPart count;
  count.type = 0;
  count.len = 4;
  uint8_t a[4], b[4];
  pb_enc_part(count, coll.data(), 255, a);
  pb_enc_part(count, coll.data(), 256, b);
  EXPECT_LT(std::memcmp(a, b, 4), 0);
  PbSortPart text;
  text.type = kElemAlpha;
  text.len = 2;
  text.order = '-';
  const uint8_t blank[2] = {' ', ' '}, word[2] = {'Z', 'Z'};
  text.src = blank;
  pb_enc_part(text, coll.data(), 0, a);
  text.src = word;
  pb_enc_part(text, coll.data(), 0, b);
  EXPECT_GT(std::memcmp(a, b, 2), 0);
  // The collation table replaces each byte.
  coll['Z'] = 1;
  pb_enc_part(text, coll.data(), 0, b);
  EXPECT_EQ(b[0], uint8_t(~1));
}

TEST(PbSortKeyParts, FirstDifferingByteOfTwoKeys) {
  const uint8_t a[] = {1, 2, 3, 4}, b[] = {1, 2, 9, 4};
  uint32_t at = 99;
  EXPECT_EQ(pb_memcmp2(a, a, 4, &at), 0);
  EXPECT_EQ(pb_memcmp2(a, b, 4, &at), 1);
  EXPECT_EQ(at, 2u);
}

// ---------------------------------------------------------------- progress

TEST(PbProgress, UpdatePointsGrowTenfoldAtEachPowerOfTen) {
  std::vector<uint32_t> seen;
  for (uint32_t c = 1; c <= 2000; c = pb_progress_next(c)) seen.push_back(c);
  const std::vector<uint32_t> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100,
                                      200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000};
  EXPECT_EQ(seen, want);
}

TEST(PbProgress, TextsOfSelectingAndProcessing) {
  PbQuery q;
  q.n_selected = 5;
  q.n_rej_event = 2;
  q.n_rej_expr = 3;
  q.n_delivered = 7;
  EXPECT_EQ(pb_progress_text(1, &q), "Selecting record 5 of 10 processed");
  EXPECT_EQ(pb_progress_text(3, &q), "Processing record 5 of 5 selected");
}

// With KIVO_SHOW_PROGRESS the line goes to a one-line status window, centred
// across the screen, at the update points 1..10, 20...; the end of the
// query removes the window.
class PbProgressLine : public QuerySession {
 protected:
  void TearDown() override {
    unsetenv("KIVO_SHOW_PROGRESS");
    QuerySession::TearDown();
  }
};

TEST_F(PbProgressLine, ShowsInAStatusWindowAtTheUpdatePointsAndEndsWithTheQuery) {
  setenv("KIVO_SHOW_PROGRESS", "1", 1);
  com->com_scr_cols = 80;
  RowSource src = RowSource::random(12, 3, 7);
  PbQuery& q = query(src);
  screen_standin_calls().clear();
  // Each line written is shown at once: what each show found.
  std::vector<WmModelView> shows;
  screen_watch_shows([&](const WmModelView& v) { shows.push_back(v); });
  EXPECT_EQ(read_ids(q).size(), 12u);
  pb_upd_progress(4, &q);
  screen_watch_shows(nullptr);
  ASSERT_EQ(shows.size(), 10u);  // counts 1 to 10; 12 is short of 20
  std::vector<std::string> writes;
  for (const WmModelView& v : shows) {
    // One window all along, on row 2 over the screen's width.
    ASSERT_EQ(v.windows.size(), 1u);
    const WmModelWindow& w = v.windows[0];
    EXPECT_EQ(w.handle, shows[0].windows[0].handle);
    EXPECT_EQ(std::vector<int32_t>({w.row, w.col, w.rows, w.cols}), std::vector<int32_t>({2, 1, 1, 80}));
    ASSERT_EQ(w.regions.size(), 1u);
    writes.push_back(w.regions[0]);
  }
  // The end of the query removed it.
  EXPECT_TRUE(screen_model_view().windows.empty());
  const std::string last = "Selecting record 10 of 10 processed";
  EXPECT_EQ(writes.back().size(), size_t(com->com_scr_cols));
  size_t at = writes.back().find(last);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(at, (com->com_scr_cols - last.size()) / 2);
}

TEST_F(PbProgressLine, NothingIsShownWithoutTheSwitch) {
  RowSource src = RowSource::random(12, 3, 7);
  PbQuery& q = query(src);
  screen_standin_calls().clear();
  EXPECT_EQ(read_ids(q).size(), 12u);
  pb_upd_progress(4, &q);
  EXPECT_TRUE(screen_standin_calls().empty());
}

// ---------------------------------------------------------------- run memory

struct MemCase {
  const char* value;
  uint32_t want;
};

TEST(PbRunMem, ANonPositiveOrMalformedValueTakesTheDefault) {
  const MemCase cases[] = {{nullptr, 524287}, {"", 524287},     {"0", 524287}, {"-5", 524287},
                           {"abc", 524287},   {"12x", 524287},  {"1", 1},      {"4096", 4096},
                           {"99999999999", 524287}};
  for (const MemCase& c : cases) {
    if (c.value == nullptr) unsetenv("KIVO_RUN_MEM");
    else setenv("KIVO_RUN_MEM", c.value, 1);
    EXPECT_EQ(pb_run_mem(), c.want) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(pb_disk_threshold(), 2 * c.want) << (c.value ? c.value : "(unset)");
  }
  unsetenv("KIVO_RUN_MEM");
}

TEST(PbRunMem, ARunHoldsAtLeastOneRecord) {
  EXPECT_EQ(pb_recs_per_run(1, 8, 8), 1u);
  EXPECT_EQ(pb_recs_per_run(0, 8, 8), 1u);
  EXPECT_EQ(pb_recs_per_run(160, 8, 8), 10u);
  EXPECT_EQ(pb_recs_per_run(160, 8, 0), 0u);
}

// ---------------------------------------------------------------- the sort

class PbSortRun : public QuerySession {};

TEST_F(PbSortRun, ManyRunsOnDiskDeliverAStableSortOfTheSelectedRecords) {
  memory("30000", "500000");  // 3000 records a run (34 runs); 50000 records: the merge goes to disk
  RowSource src = RowSource::random(100000, 26, 7);
  src.reject_every = 7;
  PbQuery& q = query(src);
  EXPECT_EQ(read_ids(q), src.expected());
  EXPECT_TRUE(q.ptr_on_disk);
  EXPECT_GT(pb_run_count(&q), 25u);
  EXPECT_EQ(q.n_rej_expr, (100000u + 6) / 7);  // ids 0, 7, ... 99995
}

TEST_F(PbSortRun, TheMergeStaysInMemoryUpToTheThreshold) {
  memory("2000", "30000");
  RowSource src = RowSource::random(3000, 5, 11);
  PbQuery& q = query(src);
  EXPECT_EQ(read_ids(q), src.expected());
  EXPECT_FALSE(q.ptr_on_disk);
  EXPECT_GT(pb_run_count(&q), 10u);
}

TEST_F(PbSortRun, AlreadySortedInputIsDeliveredInOrder) {
  memory("30000", "500000");
  RowSource src = RowSource::random(100000, 26, 3);
  src.sort_input();
  PbQuery& q = query(src);
  EXPECT_EQ(read_ids(q), src.expected());
}

// The parts one after the other in reading order (ids counting on); a
// part's keys can be moved up by `lift` in their first letter.
struct Part {
  RowSource rows;
  bool sorted;
  uint8_t lift;
};
RowSource parts_in_order(std::vector<Part> parts) {
  RowSource all;
  for (Part& p : parts) {
    if (p.sorted) p.rows.sort_input();
    for (RowSource::Row r : p.rows.rows) {
      r.key[0] = uint8_t(r.key[0] + p.lift);
      r.id = uint32_t(all.rows.size());
      all.rows.push_back(r);
    }
  }
  return all;
}

// Runs of 300 records (run memory 3000 bytes). Runs that come in key order,
// each after the last work file's end, share one work file; above the disk
// threshold that file is the pointer file, with no merge.
TEST_F(PbSortRun, RunsInKeyOrderShareOneWorkFileAndNeedNoMerge) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    uint32_t reject_every;
    const char* threshold;
    bool on_disk;
    uint32_t merged;  // work files the merge read
  };
  const Case cases[] = {
      {"sorted, on disk", {{RowSource::random(3000, 26, 41), true, 0}}, 0, "3000", true, 0},
      {"sorted, every 7th rejected", {{RowSource::random(3000, 26, 42), true, 0}}, 7, "3000", true, 0},
      {"sorted, one full run", {{RowSource::random(300, 26, 43), true, 0}}, 0, "1000", true, 0},
      {"sorted, a part run", {{RowSource::random(301, 26, 44), true, 0}}, 0, "1000", true, 0},
      {"sorted, in memory", {{RowSource::random(3000, 26, 45), true, 0}}, 0, "100000", false, 1},
      {"two sorted halves",
       {{RowSource::random(1500, 26, 46), true, 0}, {RowSource::random(1500, 26, 47), true, 0}},
       0, "3000", true, 2},
      {"an unsorted run, then higher keys sorted",
       {{RowSource::random(300, 5, 48), false, 0}, {RowSource::random(900, 5, 49), true, 1}},
       0, "3000", true, 0},
      {"sorted, then an unsorted run",
       {{RowSource::random(600, 5, 50), true, 0}, {RowSource::random(300, 5, 51), false, 1}},
       0, "3000", true, 2},
      {"unsorted", {{RowSource::random(3000, 26, 52), false, 0}}, 0, "3000", true, 10},
  };
  for (const Case& c : cases) {
    memory("3000", c.threshold);
    RowSource src = parts_in_order(c.parts);
    src.reject_every = c.reject_every;
    PbQuery& q = query(src);
    EXPECT_EQ(read_ids(q), src.expected()) << c.what;
    EXPECT_EQ(q.ptr_on_disk, c.on_disk) << c.what;
    EXPECT_EQ(pb_merge_count(&q), c.merged) << c.what;
  }
}

TEST_F(PbSortRun, OneRunIsThePointerFile) {
  RowSource src = RowSource::random(500, 4, 5);
  PbQuery& q = query(src);
  EXPECT_EQ(read_ids(q), src.expected());
  EXPECT_EQ(q.ptr_key, 0);
  EXPECT_EQ(pb_run_count(&q), 1u);
}

TEST_F(PbSortRun, AnEmptySelectionGivesEndOfFileAtOnce) {
  RowSource src = RowSource::random(0, 4, 5);
  PbQuery& q = query(src);
  PbPtrCur cur;
  EXPECT_EQ(pb_get_nxt_ptr(&q, &cur), int(FI_EOF));
  pb_ptr_detach(&cur);
}

TEST_F(PbSortRun, ARunMemorySmallerThanOnePointerRecordStillSortsEverything) {
  memory("1", "1");
  RowSource src = RowSource::random(60, 3, 9);
  PbQuery& q = query(src);
  EXPECT_EQ(read_ids(q), src.expected());
}

TEST_F(PbSortRun, TwoQueriesOfOneSessionInterleaved) {
  memory("3000", "20000");
  RowSource a = RowSource::random(9000, 10, 21), b = RowSource::random(8000, 6, 22);
  PbQuery& qa = query(a);
  PbQuery& qb = query(b);
  PbPtrCur ca, cb;
  std::vector<uint32_t> got_a, got_b;
  bool more_a = true, more_b = true;
  while (more_a || more_b) {
    if (more_a) more_a = next_id(qa, &ca, &got_a);
    if (more_b) more_b = next_id(qb, &cb, &got_b);
  }
  pb_ptr_detach(&ca);
  pb_ptr_detach(&cb);
  EXPECT_EQ(got_a, a.expected());
  EXPECT_EQ(got_b, b.expected());
}

// In memory, on disk after a merge, and on disk as the one work file of
// input read in key order.
TEST_F(PbSortRun, ReadingByThePointerFilesOwnRecordId) {
  struct Case {
    const char* mem;
    bool sorted;
    uint32_t merged;
  } cases[] = {{"524287", false, 0}, {"300", false, 7}, {"300", true, 0}};
  for (const auto& [mem, sorted, merged] : cases) {
    memory(mem, "300");
    RowSource src = RowSource::random(200, 4, 8);
    if (sorted) src.sort_input();
    PbQuery& q = query(src);
    PbPtrCur cur;
    std::vector<std::vector<uint8_t>> rids;
    std::vector<uint32_t> ids;
    while (pb_get_nxt_ptr(&q, &cur) == 1) {
      rids.emplace_back(cur.rid, cur.rid + cur.rid_len);
      ids.push_back(id_of(q, cur.rec));
    }
    ASSERT_EQ(ids, src.expected()) << mem;
    EXPECT_EQ(pb_merge_count(&q), merged) << mem;
    PbPtrCur other;
    for (size_t i : {size_t(0), size_t(57), size_t(199)}) {
      ASSERT_EQ(pb_ptr_by_rid(&q, &other, rids[i].data(), uint32_t(rids[i].size())), 1) << mem;
      EXPECT_EQ(id_of(q, other.rec), ids[i]) << mem;
    }
    pb_ptr_detach(&cur);
    pb_ptr_detach(&other);
  }
}

// A browse stream's first start runs the query and attaches its cursor to
// the pointer file, in memory or on disk; a disk pointer file has no key to
// read by.
TEST_F(PbSortRun, AStreamStartsOnEitherPointerFileAndADiskOneHasNoKey) {
  struct Case {
    const char* run_mem;
    bool on_disk;
  } cases[] = {{"524287", false}, {"300", true}};
  for (const Case& c : cases) {
    memory(c.run_mem, "300");
    RowSource src = RowSource::random(200, 4, 8);
    PbQuery& q = query(src);
    PbStrm b;
    b.q = &q;
    STRM strm{};
    strm.strm_fms = &pb_fms_fn;
    strm.strm_fms_path = &b;
    ARB caller{};
    caller.arb_mod = ARB_FIRST;
    ASSERT_EQ(pb_start(&caller, &strm), 1) << caller.arb_stat;
    EXPECT_TRUE(b.ptr.attached);
    EXPECT_EQ(q.ptr_on_disk, c.on_disk);
    EXPECT_EQ(q.n_selected, 200u);
    if (c.on_disk) {
      uint8_t key[6] = {};
      caller.arb_mod = 0;
      caller.arb_key = key;
      caller.arb_key_len = sizeof key;
      EXPECT_EQ(pb_read(&caller, &strm), 0);
      EXPECT_EQ(caller.arb_stat, FI_NOF);
    }
    pb_ptr_detach(&b.ptr);
  }
}

// The names in the data directory's Tmpdata (none when it is not there).
std::vector<std::string> pbsort_tmp_names(const std::string& data) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(data + "/Tmpdata", ec)) out.push_back(e.path().string());
  return out;
}

// The selection loop of the crash cases: the rows, and the session killed
// at the row `kill_at` after it found Tmpdata empty (exit 3 if not).
struct PbCrashRows {
  static inline RowSource* rows = nullptr;
  static inline size_t kill_at = 0;
  static inline std::string data;
  static inline PbNextRec inner = nullptr;  // the query's own loop
  static int next(PbQuery* q, bool first) {
    if (rows->pos == kill_at) {
      if (!pbsort_tmp_names(data).empty()) _exit(3);
      raise(SIGKILL);
    }
    return inner(q, first);
  }
};

// A session killed while its query runs (its runs in work files, or its
// pointer file on disk and half read) leaves no file behind, and while it
// runs no work file of it has a name another session could open.
TEST_F(PbSortRun, ASessionKilledMidSortLeavesNoFileAnotherSessionSees) {
  struct Case {
    const char* what;
    size_t kill_at;       // the row whose request kills the session (past the end: none)
    size_t kill_reading;  // the pointer record after which the session is killed
  } cases[] = {{"during the selection, runs on disk", 2000, 0}, {"reading the pointer file on disk", 99999, 100}};
  for (const Case& c : cases) {
    memory("300", "300");
    RowSource src = RowSource::random(3000, 26, 77);
    PbQuery& q = query(src);
    PbCrashRows::rows = &src;
    PbCrashRows::kill_at = c.kill_at;
    PbCrashRows::data = data_->path();
    PbCrashRows::inner = q.next_rec;
    q.next_rec = PbCrashRows::next;
    const pid_t pid = fork_run([&] {
      PbPtrCur cur;
      for (size_t n = 0; pb_get_nxt_ptr(&q, &cur) == 1; ++n) {
        if (n == 0 && !q.ptr_on_disk) return 4;
        if (n == c.kill_reading) {
          if (!pbsort_tmp_names(data_->path()).empty()) return 3;
          raise(SIGKILL);
        }
      }
      return 5;
    });
    ASSERT_GE(pid, 0);
    EXPECT_EQ(fork_reap(pid), 128 + SIGKILL) << c.what;
    EXPECT_EQ(pbsort_tmp_names(data_->path()), std::vector<std::string>{}) << c.what;
  }
}

// Rows of a 20-byte text whose keys agree in their first word and differ
// only in the second and third (bytes 13 and 18), with many equal keys and
// some blank texts; every fifth row is rejected.
struct WideRows {
  static constexpr size_t kText = 20;
  struct Row {
    std::array<uint8_t, kText> text;
    uint32_t id;
  };
  std::vector<Row> rows;
  size_t pos = 0;
  uint8_t buf[kText + 4] = {};

  static WideRows random(uint32_t n, uint32_t seed) {
    WideRows w;
    std::mt19937 g(seed);
    for (uint32_t i = 0; i < n; ++i) {
      Row r;
      std::memcpy(r.text.data(), "ABCDEFGHIJKLMNOPQRST", kText);
      r.text[13] = uint8_t('A' + g() % 3);
      r.text[18] = uint8_t('A' + g() % 3);
      if (g() % 10 == 0) r.text.fill(' ');
      r.id = i;
      w.rows.push_back(r);
    }
    return w;
  }
  static int next(PbQuery* q, bool) {
    auto* w = static_cast<WideRows*>(q->owner);
    if (w->pos >= w->rows.size()) return 0;
    const Row& r = w->rows[w->pos++];
    std::memcpy(w->buf, r.text.data(), kText);
    put_le32(w->buf + kText, r.id);
    return 1;
  }
  static int check(PbQuery* q) {
    auto* w = static_cast<WideRows*>(q->owner);
    return get_le32(w->buf + kText) % 5 == 0 ? kPbRejExpr : kPbAccept;
  }
};

// A text sort part: bytes [from, from + len) of the row's text, in order.
struct WidePart {
  uint16_t from, len;
  char order;
};

// The ids of the selected rows in the order of their parts' values (blank
// lowest, descending parts reversed), equal values in reading order.
std::vector<uint32_t> wide_expected(const WideRows& w, const std::vector<WidePart>& parts) {
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> sel;
  for (const WideRows::Row& r : w.rows) {
    if (r.id % 5 == 0) continue;
    std::vector<uint8_t> key;
    for (const WidePart& p : parts) {
      const uint8_t* v = r.text.data() + p.from;
      bool blank = std::all_of(v, v + p.len, [](uint8_t b) { return b == ' '; });
      for (uint16_t i = 0; i < p.len; ++i) {
        uint8_t b = blank ? 0 : v[i];
        key.push_back(p.order == '-' ? uint8_t(~b) : b);
      }
    }
    sel.emplace_back(key, r.id);
  }
  std::stable_sort(sel.begin(), sel.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint32_t> ids;
  for (const auto& s : sel) ids.push_back(s.second);
  return ids;
}

// Keys longer than a word sort bytewise over their whole length in every
// shape of the sort: one run, runs merged in memory or on disk, and none.
TEST_F(PbSortRun, KeysDifferingOnlyPastTheirFirstWordsSortWhole) {
  const std::vector<WidePart> one_up = {{0, 20, '+'}}, up_down = {{0, 10, '+'}, {10, 10, '-'}},
                              short_down = {{11, 9, '-'}};
  struct Case {
    const char* what;
    std::vector<WidePart> parts;
    uint32_t rows;
    const char* run_mem;    // 2800: 100 records a run of the 24-byte keys
    const char* threshold;
  } cases[] = {
      {"no rows", one_up, 0, "2800", "2800"},
      {"one row", one_up, 1, "2800", "2800"},
      {"one run", one_up, 90, "2800", "2800"},
      {"merged on disk", one_up, 3000, "2800", "2800"},
      {"merged in memory", one_up, 3000, "2800", "1000000"},
      {"runs of 1000, merged on disk", one_up, 3000, "28000", "28000"},
      {"a descending part, one run", up_down, 90, "2800", "2800"},
      {"a descending part, merged on disk", up_down, 3000, "2800", "2800"},
      {"a descending part, merged in memory", up_down, 3000, "2800", "1000000"},
      {"one descending part of two words", short_down, 3000, "2000", "2000"},
  };
  uint32_t seed = 60;
  std::deque<WideRows> sources;  // the queries read them until the session ends
  for (const Case& c : cases) {
    memory(c.run_mem, c.threshold);
    WideRows& w = sources.emplace_back(WideRows::random(c.rows, ++seed));
    auto q = std::make_unique<PbQuery>();
    q->scope = kScope;
    q->qid = pb_next_qid();
    std::memcpy(q->ap, "TST", 3);
    std::memset(q->name, ' ', sizeof q->name);
    q->owner = &w;
    q->next_rec = WideRows::next;
    q->check = WideRows::check;
    uint16_t off = 0;
    for (const WidePart& wp : c.parts) {
      PbSortPart p;
      p.level = 1;
      p.type = kElemAlpha;
      p.src = w.buf + wp.from;
      p.len = wp.len;
      p.off = off;
      p.order = wp.order;
      q->parts.push_back(p);
      off = uint16_t(off + wp.len);
    }
    PbSortPart count;
    count.type = 0;
    count.len = 4;
    count.off = off;
    q->parts.push_back(count);
    q->sort_len = uint16_t(off + 4);
    q->levels = 1;
    q->segs = {{w.buf + WideRows::kText, 4}};
    q->ref_len = 4;
    queries_.push_back(std::move(q));
    PbQuery& run = *queries_.back();
    EXPECT_EQ(read_ids(run), wide_expected(w, c.parts)) << c.what;
    if (c.rows > 1000) {
      EXPECT_GT(pb_merge_count(&run), 1u) << c.what;
    }
  }
}

TEST_F(PbSortRun, ATagQueryDeliversTheTagsInOrderAndEmptiesQtag) {
  PbQuery& q = tag_query({"REF00003", "REF00001", "REF00002"});
  PbPtrCur cur;
  std::vector<std::string> refs;
  while (pb_get_nxt_ptr(&q, &cur) == 1) {
    const uint32_t s = q.sort_len;
    EXPECT_EQ(get_le16(cur.rec + ptr_word1_off(s)), kPtrTagWord);
    EXPECT_EQ(get_le16(cur.rec + ptr_word2_off(s)), kPtrTagWord);
    EXPECT_TRUE(std::all_of(cur.rec, cur.rec + s, [](uint8_t b) { return b == 0; }));
    refs.emplace_back(reinterpret_cast<const char*>(cur.rec + ptr_ref_off(s)), q.ref_len);
  }
  pb_ptr_detach(&cur);
  EXPECT_EQ(refs, (std::vector<std::string>{"REF00003", "REF00001", "REF00002"}));
  EXPECT_EQ(qtag_count(), 0u);
}

}  // namespace
