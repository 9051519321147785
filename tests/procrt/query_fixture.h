// Active queries over a stand-in selection loop: rows of a 2-byte key and
// a 4-byte id are handed over in reading order, the sort key is the key
// then the selected count, and the PCF reference is the id. The expected
// result is the stable sort of the selected rows in reading order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filemgr/fmopen_fixture.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "executors/executors.h"
#include "formats/formats.h"
#include "executors/executors_testseam.h"
#include "support/tempdir.h"

struct RowSource {
  struct Row {
    uint8_t key[2];
    uint32_t id;
  };
  std::vector<Row> rows;
  uint32_t reject_every = 0;  // the selection expression rejects ids divisible by it
  size_t pos = 0;
  uint8_t buf[6] = {};        // the PCF record: key, id

  // n rows whose keys take `distinct` values (many equal keys).
  static RowSource random(uint32_t n, int distinct, uint32_t seed) {
    RowSource s;
    std::mt19937 g(seed);
    for (uint32_t i = 0; i < n; ++i) {
      int v = int(g() % uint32_t(distinct));
      s.rows.push_back({{uint8_t('A' + v / 26), uint8_t('A' + v % 26)}, i});
    }
    return s;
  }
  // Reading order becomes key order (ids keep counting in reading order).
  void sort_input() {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return std::memcmp(a.key, b.key, 2) < 0; });
    for (size_t i = 0; i < rows.size(); ++i) rows[i].id = uint32_t(i);
  }
  bool selected(const Row& r) const { return reject_every == 0 || r.id % reject_every != 0; }
  std::vector<uint32_t> expected() const {
    std::vector<Row> sel;
    for (const Row& r : rows)
      if (selected(r)) sel.push_back(r);
    std::stable_sort(sel.begin(), sel.end(), [](const Row& a, const Row& b) { return std::memcmp(a.key, b.key, 2) < 0; });
    std::vector<uint32_t> ids;
    for (const Row& r : sel) ids.push_back(r.id);
    return ids;
  }
};

class QuerySession : public FmSession {
 protected:
  static constexpr uint32_t kScope = 1;

  void SetUp() override {
    FmSession::SetUp();
    // Work files go to the data directory's Tmpdata: one of the test's own,
    // so tests running side by side never see each other's files.
    data_ = std::make_unique<TempDir>();
    com_text_set(com->com_data_path, data_->path().c_str(), data_->path().size());
    pbsort_reset_for_tests();
    pbqry_reset_for_tests();
    pb_reset_for_tests();  // FQRY of an earlier session ended with it
  }
  void TearDown() override {
    for (auto& q : queries_) pb_shutdown(q.release());
    queries_.clear();
    qtag_ = nullptr;  // closed by its query
    unsetenv("KIVO_RUN_MEM");
    unsetenv("KIVO_DISK_SORT_THRESHOLD");
    pb_reset_for_tests();  // FQRY ends with the session
    FmSession::TearDown();
    com_text_set(com->com_data_path, nullptr, 0);
    data_.reset();
  }
  std::unique_ptr<TempDir> data_;

  // The run memory and disk threshold of the queries that run next (null:
  // the variable unset).
  static void memory(const char* run_mem, const char* threshold) {
    for (auto [name, v] : {std::pair{"KIVO_RUN_MEM", run_mem}, std::pair{"KIVO_DISK_SORT_THRESHOLD", threshold}}) {
      if (v != nullptr) setenv(name, v, 1);
      else unsetenv(name);
    }
  }

  static int next_row(PbQuery* q, bool) {
    auto* s = static_cast<RowSource*>(q->owner);
    if (s->pos >= s->rows.size()) return 0;
    const RowSource::Row& r = s->rows[s->pos++];
    std::memcpy(s->buf, r.key, 2);
    put_le32(s->buf + 2, r.id);
    return 1;
  }
  static int check_row(PbQuery* q) {
    auto* s = static_cast<RowSource*>(q->owner);
    uint32_t id = get_le32(s->buf + 2);
    return s->reject_every != 0 && id % s->reject_every == 0 ? kPbRejExpr : kPbAccept;
  }

  // A selection query over the rows, run by its first pointer request.
  PbQuery& query(RowSource& src) {
    auto q = std::make_unique<PbQuery>();
    q->scope = kScope;
    q->qid = pb_next_qid();
    std::memcpy(q->ap, "TST", 3);
    std::memset(q->name, ' ', sizeof q->name);
    q->owner = &src;
    q->next_rec = next_row;
    q->check = check_row;
    PbSortPart key;
    key.level = 1;
    key.type = kElemAlpha;
    key.src = src.buf;
    key.len = 2;
    key.off = 0;
    PbSortPart count;
    count.type = 0;
    count.len = 4;
    count.off = 2;
    q->parts = {key, count};
    q->sort_len = 6;
    q->levels = 1;
    q->segs = {{src.buf + 2, 4}};
    q->ref_len = 4;
    queries_.push_back(std::move(q));
    return *queries_.back();
  }

  // The QTAG file of the query files numbered `no` (and at that scope),
  // created.
  static ARB* create_qtag(uint32_t no) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sg[kSysMaxSegs];
    INIT_QTAG_FDB(&f, k, sg, no);
    EXPECT_EQ(FM_CREATE(&f, no, 10, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    return f.fdb_arb;
  }
  // A QTAG record of the process TST `name` (30 characters; null: blank)
  // holding the reference `ref` of `len` bytes (at most 8).
  static void put_qtag(ARB* qtag, const char* name, uint32_t seq, const char* ref, size_t len) {
    uint8_t rec[QTAG_REF + 8];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec + QTAG_AP, "TST", 3);
    if (name != nullptr) std::memcpy(rec + QTAG_NAME, name, 30);
    put_le32(rec + QTAG_SEQ, seq);
    std::memcpy(rec + QTAG_REF, ref, std::min<size_t>(len, 8));
    qtag->arb_rec = rec;
    qtag->arb_rlen = qtag->arb_cur_len = uint16_t(QTAG_REF + std::min<size_t>(len, 8));
    qtag->arb_mod = 0;
    EXPECT_EQ(fm_write(qtag), 1) << qtag->arb_stat;
  }
  // A tag query over QTAG records holding the given 8-byte references.
  PbQuery& tag_query(std::initializer_list<const char*> refs) {
    qtag_ = create_qtag(kScope);
    uint32_t seq = 0;
    for (const char* r : refs) put_qtag(qtag_, nullptr, ++seq, r, 8);
    auto q = std::make_unique<PbQuery>();
    q->scope = kScope;
    q->qid = pb_next_qid();
    q->type = kPbQryTag;
    q->qtag = qtag_;
    q->sort_len = 4;
    q->ref_len = 8;
    queries_.push_back(std::move(q));
    return *queries_.back();
  }
  uint32_t qtag_count() {
    uint32_t n = 0;
    qtag_->arb_key_no = 0;
    qtag_->arb_mod = ARB_FIRST;
    if (!fm_start(qtag_)) return 0;
    while (fm_rdnxt_fast(qtag_, 0) != nullptr) ++n;
    return n;
  }

  static uint32_t id_of(const PbQuery& q, const uint8_t* rec) { return get_le32(rec + ptr_ref_off(q.sort_len)); }
  static bool next_id(PbQuery& q, PbPtrCur* cur, std::vector<uint32_t>* ids) {
    if (pb_get_nxt_ptr(&q, cur) != 1) return false;
    ids->push_back(id_of(q, cur->rec));
    return true;
  }
  static std::vector<uint32_t> read_ids(PbQuery& q) {
    PbPtrCur cur;
    std::vector<uint32_t> ids;
    while (next_id(q, &cur, &ids)) {
    }
    pb_ptr_detach(&cur);
    return ids;
  }

  std::vector<std::unique_ptr<PbQuery>> queries_;
  ARB* qtag_ = nullptr;
};
