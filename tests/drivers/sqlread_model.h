// Reading an SQL file by key against a sorted model of the same rows: the
// file RDLT of tests/data/sqlread-run.txt (key 0: a 3-character region
// ascending and a signed number descending; key 1: a packed number and a
// 4-character code, with duplicates; key 2, handed to the driver only: the
// code ascending, the packed number descending and the region ascending,
// out of record order, with duplicates), its table filled with the server's
// own SQL, and random starts (first record, exact, at, after, partial,
// with a constraint of type 1 or 3) whose records the driver's start and
// read next return in order. Used by the SQLite ODBC tests (every run) and
// the tests of the private PostgreSQL and MariaDB servers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/pacdec.h"

namespace sqlread {

inline constexpr int kRecLen = 24;

// The file's descriptor with its keys as the driver is handed them: key 0
// (region ascending, number descending, unique), key 1 (packed ascending,
// code ascending, duplicates), key 2 (code ascending, packed descending,
// region ascending, duplicates).
struct Keys {
  SDB sdb[7] = {{2, 0, 3, SDB_TEXT, '+'},    {3, 3, 4, SDB_BINARY, '-'}, {5, 7, 3, SDB_PACKED, '+'},
                {6, 10, 4, SDB_TEXT, '+'},   {6, 10, 4, SDB_TEXT, '+'},  {5, 7, 3, SDB_PACKED, '-'},
                {2, 0, 3, SDB_TEXT, '+'}};
  KDB kdb[3]{};
  FDB fdb(FDB f) {
    INIT_KDB(&kdb[0], 0, '+', 0x04, &sdb[0], 2);
    INIT_KDB(&kdb[1], 1, '+', 0x01, &sdb[2], 2);
    INIT_KDB(&kdb[2], 2, '+', 0x01, &sdb[4], 3);
    kdb[0].kdb_len = 7;
    kdb[1].kdb_len = 7;
    kdb[2].kdb_len = 10;
    f.fdb_kdb = kdb;
    f.fdb_nkey = 3;
    f.fdb_org = FI_ORG_INDEXED;
    f.fdb_rlen = kRecLen;
    return f;
  }
};

struct Row {
  std::string reg;   // 1 to 3 letters
  int32_t no;
  int32_t pk;
  std::string code;  // 1 to 4 letters
  std::string name;
};

inline std::string padded(const std::string& s, size_t n) {
  std::string p = s;
  p.resize(n, ' ');
  return p;
}

inline std::vector<uint8_t> record(const Row& r) {
  std::vector<uint8_t> b(kRecLen, ' ');
  std::memcpy(b.data(), padded(r.reg, 3).data(), 3);
  put_le32(b.data() + 3, uint32_t(r.no));
  pd_of_i64(b.data() + 7, 3, r.pk);
  std::memcpy(b.data() + 10, padded(r.code, 4).data(), 4);
  std::memcpy(b.data() + 14, padded(r.name, 10).data(), 10);
  return b;
}

// The key of a record as the golden lists show it.
inline std::string key_text(int key, const uint8_t* rec) {
  if (key == 0) return std::string(reinterpret_cast<const char*>(rec), 3) + "|" + std::to_string(int32_t(get_le32(rec + 3)));
  __int128 v = 0;
  pd_to_int(rec + 7, 3, &v);
  const std::string code(reinterpret_cast<const char*>(rec + 10), 4);
  if (key == 2) return code + "|" + std::to_string(int64_t(v)) + "|" + std::string(reinterpret_cast<const char*>(rec), 3);
  return std::to_string(int64_t(v)) + "|" + code;
}

// Key order: key 0 region ascending, number descending; key 1 packed
// ascending, code ascending; key 2 code ascending, packed descending,
// region ascending. plen cuts the comparison of the segment a partial key
// ends in (key 0 the region, key 1 the code, key 2 the region) when >= 0.
inline int cmp_key(int key, const Row& a, const Row& b, int plen = -1) {
  if (key == 2) {
    int c = std::memcmp(padded(a.code, 4).data(), padded(b.code, 4).data(), 4);
    if (c != 0) return c;
    if (a.pk != b.pk) return a.pk > b.pk ? -1 : 1;
    return std::memcmp(padded(a.reg, 3).data(), padded(b.reg, 3).data(), plen >= 0 ? size_t(plen) : 3);
  }
  if (key == 0) {
    int c = std::memcmp(padded(a.reg, 3).data(), padded(b.reg, 3).data(), plen >= 0 && plen < 3 ? size_t(plen) : 3);
    if (c != 0 || (plen >= 0 && plen <= 3)) return c;
    return a.no == b.no ? 0 : a.no > b.no ? -1 : 1;
  }
  if (a.pk != b.pk) return a.pk < b.pk ? -1 : 1;
  return std::memcmp(padded(a.code, 4).data(), padded(b.code, 4).data(), plen >= 0 ? size_t(plen) : 4);
}

// Opens the file and reads its first record through the file manager
// (which opens the stream and builds the column map): "" or what failed;
// *first_ok the first read's result.
inline std::string open_for_reading(FDB* fdb, uint8_t* buf, ARB** arb, int* first_ok) {
  if (!FM_OPEN(fdb, com->com_gbl_scope, 0, 1, 15))
    return "open " + std::to_string(fdb->fdb_stat) + " " + la_sys_err_text();
  *arb = fdb->fdb_arb;
  ARB* a = *arb;
  a->arb_rec = buf;
  a->arb_rlen = kRecLen;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a) != 1) return "start " + std::to_string(a->arb_stat) + " " + la_sys_err_text();
  a->arb_mod = 0;
  *first_ok = fm_rdnxt(a);
  return "";
}

// The end of a reading test: the handle closed, the reads' transaction
// ended (a server keeps its read locks until then), the probe's statement
// freed.
inline void close_reads(ARB** arb, RsConnect** c) {
  if (*arb != nullptr) FM_CLOSE(*arb, 0);
  *arb = nullptr;
  uint8_t mode = ' ';
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  if (*c != nullptr) rs_logged_free_connect(*c, __LINE__);
  *c = nullptr;
}

inline std::vector<Row> random_rows(std::mt19937& rng, int n) {
  const char* regs[] = {"A", "AB", "B", "BA", "BAC", "C"};
  const char* codes[] = {"X", "XY", "Y", "YZ", "Z"};
  std::vector<Row> rows;
  while (int(rows.size()) < n) {
    Row r{regs[rng() % 6], int32_t(rng() % 41) - 20, int32_t(rng() % 12) * 7 - 20, codes[rng() % 5],
          "n" + std::to_string(rows.size())};
    bool dup = false;
    for (const Row& x : rows) dup = dup || (x.reg == r.reg && x.no == r.no);
    if (!dup) rows.push_back(r);
  }
  return rows;
}

// The row in the server's own SQL; `pre` the columns' prefix ("rd", "rp",
// "rm"; the packed column is rd_pk in every table).
inline std::string insert_sql(const char* table, const char* pre, const Row& r) {
  const std::string p = pre;
  return std::string("insert into ") + table + " (" + p + "_reg, " + p + "_no, rd_pk, " + p + "_code, " + p +
         "_name) values ('" + r.reg + "', " + std::to_string(r.no) + ", " + std::to_string(r.pk) + ", '" + r.code +
         "', '" + r.name + "')";
}

// One start: how it begins and where a constraint ends it.
enum Begin { kFirst, kExact, kAt, kAfter, kPartial };
enum End { kNoEnd, kType1, kType1Before, kType3 };

struct Start {
  int key;
  Begin begin;
  Row from;      // the begin value
  int plen;      // kPartial: bytes of the cut segment (region for key 0, code for key 1)
  End end;
  Row to;        // the end value
};

inline const char* begin_name(Begin b) {
  const char* n[] = {"first", "exact", "at", "after", "partial"};
  return n[b];
}

// What the model returns for a start, in key order.
inline std::vector<std::string> model(std::vector<Row> rows, const Start& s) {
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return cmp_key(s.key, a, b) < 0; });
  std::vector<std::string> out;
  for (const Row& r : rows) {
    bool in = true;
    if (s.begin != kFirst && s.begin != kPartial && s.end != kNoEnd && cmp_key(s.key, s.from, s.to) == 0) {
      // A begin equal to the end on every level is one query of "="
      // terms, whatever the flags (the file manager's range check drops
      // what they exclude).
      in = cmp_key(s.key, r, s.from) == 0;
    } else if (s.begin != kFirst) {
      const int cut = s.begin == kPartial ? s.plen : -1;
      const int c = cmp_key(s.key, r, s.from, cut);
      in = s.begin == kExact ? c == 0 : s.begin == kAfter ? c > 0 : c >= 0;
      if (s.end != kNoEnd) {
        const int e = cmp_key(s.key, r, s.to);
        in = in && (s.end == kType1Before ? e < 0 : e <= 0);
      }
    }
    if (in) out.push_back(key_text(s.key, record(r).data()));
  }
  return out;
}

inline std::vector<uint8_t> key_value(int key, const Row& r) {
  const std::vector<uint8_t> rec = record(r);
  if (key == 2) {  // the segments one after another, in key order
    std::vector<uint8_t> v(rec.begin() + 10, rec.begin() + 14);
    v.insert(v.end(), rec.begin() + 7, rec.begin() + 10);
    v.insert(v.end(), rec.begin(), rec.begin() + 3);
    return v;
  }
  return key == 0 ? std::vector<uint8_t>(rec.begin(), rec.begin() + 7) : std::vector<uint8_t>(rec.begin() + 7, rec.begin() + 14);
}

// Runs a start through the driver's slots on an open handle and reads on
// to the end; each record's key, then "status N" of the last read.
inline std::vector<std::string> driver_reads(ARB* arb, const Start& s, KDB* kdbs) {
  STRM* st = arb_strm(arb);
  std::vector<uint8_t> rec = record(s.from);
  std::vector<uint8_t> beg = key_value(s.key, s.from), end = key_value(s.key, s.to);
  FSCB c{};
  if (s.end == kType1 || s.end == kType1Before) {
    c.fscb_type = 1;
    c.key_no = uint8_t(s.key);
    c.hi = end.data();
    c.hi_len = uint16_t(end.size());
    c.hi_opt = s.end == kType1Before ? 0x10 : 0;
  } else if (s.end == kType3) {
    c.fscb_type = 3;
    c.cache_kdb = &kdbs[s.key];
    c.prefix = end.data();
    c.cache_len = uint16_t(end.size());
  }
  FSCB* kept = arb->arb_sarb->sarb_fscb;
  if (s.end != kNoEnd) arb->arb_sarb->sarb_fscb = &c;
  std::vector<uint8_t> buf(kRecLen, ' ');
  arb->arb_rec = buf.data();
  arb->arb_rlen = kRecLen;
  arb->arb_key_no = uint8_t(s.key);
  arb->arb_partial = nullptr;
  arb->arb_map = nullptr;
  switch (s.begin) {
    case kFirst: arb->arb_mod = ARB_FIRST; break;
    case kExact:
      std::memcpy(buf.data(), rec.data(), kRecLen);
      arb->arb_mod = ARB_EXACT;
      break;
    case kAt: case kAfter:
      arb->arb_key = beg.data();
      arb->arb_key_len = uint16_t(beg.size());
      arb->arb_mod = ARB_KEY_AREA | (s.begin == kAfter ? uint32_t(ARB_AFTER) : 0u);
      break;
    case kPartial:
      std::memcpy(buf.data(), rec.data(), kRecLen);
      arb->arb_partial = buf.data() + (s.key == 1 ? 10 + s.plen - 1 : s.plen - 1);
      arb->arb_mod = 0;
      break;
  }
  std::vector<std::string> out;
  int ok = st->strm_fms->start(arb, st);
  arb->arb_sarb->sarb_fscb = kept;
  arb->arb_partial = nullptr;
  if (!ok) {
    out.push_back("start status " + std::to_string(arb->arb_stat) + " " + la_sys_err_text());
    return out;
  }
  for (int n = 0; n < 1000; ++n) {
    arb->arb_mod = 0;
    if (!st->strm_fms->rdnxt(arb, st)) {
      out.push_back("status " + std::to_string(arb->arb_stat));
      break;
    }
    out.push_back(key_text(s.key, buf.data()));
  }
  return out;
}

inline std::string describe(const Start& s) {
  std::string d = "key " + std::to_string(s.key) + " " + begin_name(s.begin) + " " +
                  key_text(s.key, record(s.from).data());
  if (s.begin == kPartial) d += " cut " + std::to_string(s.plen);
  const char* ends[] = {"", " to ", " before ", " to (type 3) "};
  if (s.end != kNoEnd) d += ends[s.end] + key_text(s.key, record(s.to).data());
  return d;
}

inline Start random_start(std::mt19937& rng, const std::vector<Row>& rows) {
  Start s{};
  s.key = int(rng() % 3);
  s.begin = Begin(rng() % 5);
  // A begin value from the rows (so that exact starts find one) or next to one.
  s.from = rows[rng() % rows.size()];
  if (rng() % 3 == 0) s.from.no += 1;
  if (rng() % 3 == 0) s.from.pk += 3;
  s.end = s.begin == kFirst ? kNoEnd : End(rng() % 4);
  s.to = rows[rng() % rows.size()];
  if (cmp_key(s.key, s.to, s.from) < 0) std::swap(s.to, s.from);
  s.plen = s.key != 1 ? 1 + int(rng() % s.from.reg.size()) : 1 + int(rng() % s.from.code.size());
  return s;
}

}  // namespace sqlread
