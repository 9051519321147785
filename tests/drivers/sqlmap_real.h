// The column map on a real ODBC driver: a table made with the server's own
// SQL, the map built from its catalog and a structure of every element
// type (golden map log), the map's refusals, and a seeded round trip of
// random records inserted through rs_bind_input and fetched through
// bind_buffer and sb_to_dd. Used by the SQLite ODBC tests (every run) and
// the tests of the private PostgreSQL and MariaDB servers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "sqlfile_fixture.h"

namespace sqlmap_real {

using sqlfile::Field;

// What differs between the servers: the table's SQL.
struct Dialect {
  // Has to create the columns that kColumns lists, since round_trip inserts and selects by those
  // names. open_table runs the text as it stands.
  const char* create;       // create table kivo_map (...) in the server's SQL
  const char* logic_type;   // the column type of the LOGIC field, for the log
};

// The record of every element type: an alignment filler before an
// INTEGER column, an array of three occurrences, every date kind.
inline std::vector<Field> fields() {
  // Offsets follow from the sizes in order: id 0, name 4, amt 14, fill 19, cnt 20, q 24, odate 30,
  // and so on to pk4 at 61, giving a record of 64 bytes. The one-byte fill is what moves cnt from
  // 19 to a multiple of four. A change of any size or order shifts all later fields.
  return {
      {"id", kElemBinary, 4, 1, 0, 0, '1', "", 1, 1, 0},
      {"name", kElemAlpha, 10},
      {"amt", kElemPacked, 5, 1, 7, 2},
      {"fill", kElemAlpha, 1},
      {"cnt", kElemBinary, 4, 1, 0, 0, '1'},
      {"q", kElemBinary, 2, 3, 0, 0, '1'},
      {"odate", kElemDateAg, 8, 1, PART_CC, PART_DD, ' ', "08070605"},
      {"ts", kElemDateBg, 8, 1, PART_CC, PART_TH, ' ', "0807060504030201"},
      {"tm", kElemDatePg, 4, 1, PART_HH, PART_SS, ' ', "040302"},
      {"flag", kElemLogic, 1},
      {"u1", kElemBinary, 1, 1, 0, 0, '0'},
      {"s1", kElemBinary, 1, 1, 0, 0, '1'},
      {"u2", kElemBinary, 2, 1, 0, 0, '0'},
      {"u4", kElemBinary, 4, 1, 0, 0, '0'},
      {"pk3", kElemPacked, 2, 1, 3, 0},
      {"pk4", kElemPacked, 3, 1, 4, 0},
      {"grp", kElemAlpha, 0, 1, 0, 0, ' ', "", 2},  // a group: not a column
  };
}
// The order must be that of the map entries with a column number, because round_trip pairs the
// names with its parameters by position. The array q takes one name per occurrence, and fill and
// grp have none.
inline const char* kColumns =
    "id, name, amt, cnt, q_1, q_2, q_3, odate, ts, tm, flag, u1, s1, u2, u4, pk3, pk4";

inline sbid* new_file(const std::string& db_text, const char* table) {
  // The caller owns the block; close_table deletes the one that open_table stores in the run.
  auto* id = new sbid{};
  std::snprintf(id->db_nam, sizeof id->db_nam, "%s", db_text.c_str());
  std::snprintf(id->tbl_nam, sizeof id->tbl_nam, "%s", table);
  id->num_nulls = '0';
  return id;
}

// The statement's result is ignored, so dropping a table that does not exist is no error here. Use
// rs_exec_direct itself where a failure has to be noticed.
inline void exec(RsConnect* c, const std::string& sql) {
  rs_drop_cursor(c);
  rs_exec_direct(c, sql.c_str());
  uint8_t mode = 0;
  sb_transact(1, 2, &mode, 0, nullptr, 0);
}

// The null record: blanks, zeros, null dates, "0" for logic.
inline void fill_null_record(sbid* id, uint8_t* rec, uint16_t len) {
  // Zero bytes are already the null value of the binary fields, which is why the switch has no
  // case for them.
  std::memset(rec, 0, len);
  for (RsColMap* m = id->colmap; m != nullptr; m = m->next) {
    uint8_t* f = rec + m->fld_off;
    switch (m->elem_type) {
      case kElemAlpha: std::memset(f, ' ', m->fld_len); break;
      // A packed zero still needs its sign, in the low half of the last byte. It comes from
      // com_pd_one, so com_fill must have run before, as open_table sees to.
      case kElemPacked: f[m->fld_len - 1] = com->com_pd_one[7] & 0x0F; break;
      case kElemLogic: f[0] = '0'; break;
      case kElemDateAg: case kElemDateBg: case kElemDatePg: {
        // Works on a copy of the descriptor, so that pointing val at this record leaves the map's
        // own descriptor as it was.
        date_desc d = m->date_desc->d;
        d.val = f;
        d.len = m->fld_len;
        date_set_all(&d, kPartNull);
        cv_ston_date(&d);
        break;
      }
      default: break;
    }
  }
}

// A random value of the entry's field (sometimes the null record's).
inline void random_field(std::mt19937& rng, const RsColMap* m, uint8_t* f, const uint8_t* null_f) {
  auto pick = [&](int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  // About one field in six takes the null image. The field at offset 0 is the key and is left out
  // of this.
  if (m->fld_off != 0 && pick(0, 5) == 0) {
    std::memcpy(f, null_f, m->fld_len);
    return;
  }
  switch (m->elem_type) {
    case kElemAlpha: {
      int n = pick(1, m->fld_len);
      for (int i = 0; i < m->fld_len; ++i) f[i] = i < n ? uint8_t("abcXYZ019 _-'"[pick(0, 12)]) : ' ';
      // A blank first character is replaced, so a random text is never all blanks, which is the
      // null image.
      if (f[0] == ' ') f[0] = 'k';
      break;
    }
    case kElemBinary: {
      // The range follows the field's width and sign: one signed byte gives -128 to 127, two
      // unsigned bytes 0 to 65535. The arithmetic is in 64 bits so that four unsigned bytes fit as
      // well.
      const bool s = m->sign == '1';
      int64_t lo = s ? -(int64_t(1) << (m->fld_len * 8 - 1)) : 0;
      int64_t hi = s ? (int64_t(1) << (m->fld_len * 8 - 1)) - 1 : (int64_t(1) << (m->fld_len * 8)) - 1;
      int64_t v = std::uniform_int_distribution<int64_t>(lo, hi)(rng);
      // One value in four is moved to an end of the range, which a uniform draw over four bytes
      // would hardly ever hit.
      if (pick(0, 3) == 0) v = pick(0, 1) ? hi : lo;
      uint32_t u = uint32_t(v);
      // Copies the low bytes of the value, which come first on a little-endian machine; negative
      // values keep their two's complement form.
      std::memcpy(f, &u, m->fld_len);
      break;
    }
    case kElemPacked: {
      const int digits = m->hi + m->lo;
      std::memset(f, 0, m->fld_len);
      // Every half byte but the last, which is the sign, can hold a digit.
      const int room = m->fld_len * 2 - 1;
      for (int d = 0; d < digits && d < room; ++d) {
        // Digits are placed from the right. For pk4, three bytes give room 5: digit 0 goes to half
        // byte 4, the high half of byte 2, and digit 3 to half byte 1, the low half of byte 0.
        // Half byte 0 stays zero, as the column has only four digits.
        const int nib = room - 1 - d;
        const uint8_t v = uint8_t(pick(0, 9));
        if (nib % 2 == 0) f[nib / 2] |= uint8_t(v << 4);
        else f[nib / 2] |= v;
      }
      // A zero always gets the plus sign: a SQL decimal has no negative zero, so a minus would not
      // come back and the byte comparison would fail.
      bool zero = true;
      for (int i = 0; i < m->fld_len; ++i) zero = zero && (f[i] & (i + 1 == m->fld_len ? 0xF0 : 0xFF)) == 0;
      const bool negative = !zero && pick(0, 1) == 1;
      f[m->fld_len - 1] |= negative ? (com->com_pd_minus_one[7] & 0x0F) : (com->com_pd_one[7] & 0x0F);
      break;
    }
    case kElemLogic: f[0] = pick(0, 1) ? '1' : '0'; break;
    case kElemDateAg: case kElemDateBg: case kElemDatePg: {
      date_desc d = m->date_desc->d;
      d.val = f;
      d.len = m->fld_len;
      // Parts outside the field's range hi to lo stay zero.
      date_set_all(&d, 0);
      // Days stop at 28 so that every month and year drawn makes a valid date. A braced list is
      // evaluated left to right, so the draws keep their order for a given seed.
      const int8_t parts[8] = {int8_t(pick(19, 21)), int8_t(pick(0, 99)), int8_t(pick(1, 12)), int8_t(pick(1, 28)),
                               int8_t(pick(0, 23)),  int8_t(pick(0, 59)), int8_t(pick(0, 59)), int8_t(pick(0, 99))};
      // Part numbers fall from century to hundredths while the array index rises. For tm the parts
      // 4, 3 and 2 take entries 4, 5 and 6: hour, minute and second.
      for (int p = m->hi; p >= m->lo; --p) dpart(&d, p) = parts[8 - p];
      cv_ston_date(&d);
      break;
    }
    default: break;
  }
}

inline std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// State handed from open_table to build_map, round_trip and close_table, in that order. build_map
// fills null_rec and rec_len, which round_trip needs along with the map on id.
struct Run {
  sbid* id = nullptr;
  RsConnect* c = nullptr;
  std::vector<uint8_t> null_rec;
  uint16_t rec_len = 0;
};

// Connects and makes the table; the SQL log goes to `log` (mask 0x80 at
// least).
inline bool open_table(Run& r, const std::string& db_text, const Dialect& d, const std::string& log) {
  setenv("KIVO_SQL_CMD", log.c_str(), 1);
  setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
  com_fill();  // the session's packed signs
  odio_reset_for_tests();
  const fms_fn* t = nullptr;
  if (od_fm_init(&t) != 1) return false;
  r.id = new_file(db_text, "kivo_map");
  uint32_t st = 1;
  if (rs_prepare(&st, r.id) != 1) {
    ADD_FAILURE() << "prepare: " << la_sys_err_text();
    return false;
  }
  od_mod.ready = true;
  r.c = rs_logged_get_connect(r.id, __LINE__);
  if (r.c == nullptr) {
    ADD_FAILURE() << "connect: " << la_sys_err_text();
    return false;
  }
  // Removes a table left by a run that did not reach close_table; without it the create below
  // would be refused.
  exec(r.c, "drop table kivo_map");
  rs_drop_cursor(r.c);
  if (rs_exec_direct(r.c, d.create) != 1) {
    ADD_FAILURE() << "create: " << la_sys_err_text();
    return false;
  }
  uint8_t mode = 0;
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  rs_drop_cursor(r.c);
  return true;
}

// Also takes a run that open_table gave up halfway, hence the null tests. Clearing the run at the
// end leaves no stale pointers in it.
inline void close_table(Run& r) {
  if (r.c != nullptr) {
    exec(r.c, "drop table kivo_map");
    rs_logged_free_connect(r.c, __LINE__);
  }
  odio_reset_for_tests();
  if (r.id != nullptr) {
    sb_free_map(r.id);
    sb_drop_pool(r.id);
  }
  delete r.id;
  r = Run{};
}

// Builds the map of the run's table over the record of fields().
inline RsColMap* build_map(Run& r, uint32_t* status) {
  const std::vector<Field> fs = fields();
  StructFile sf = sqlfile::structure("KIVOMAP", fs, {{1, 4}}, {}, &r.rec_len);
  // The buffer must have its full length before get_map is given its address. It holds only zeros
  // then, as the true null image needs the field types and offsets of the finished map.
  r.null_rec.assign(r.rec_len, 0);
  RsColMap* map = get_map(r.id, sf, status, r.null_rec.data(), r.rec_len);
  if (map != nullptr) fill_null_record(r.id, r.null_rec.data(), r.rec_len);
  return map;
}

// The seeded round trip: random records inserted and read back byte for
// byte.
inline void round_trip(Run& r, unsigned seed, int count) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  sbid* id = r.id;
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> recs;
  for (int i = 0; i < count; ++i) {
    // Starting from the null record gives bytes without a column, such as fill, the value they are
    // expected to have after the fetch.
    std::vector<uint8_t> rec = r.null_rec;
    for (RsColMap* m = id->colmap; m != nullptr; m = m->next)
      if (m->col_no > 0) random_field(rng, m, rec.data() + m->fld_off, r.null_rec.data() + m->fld_off);
    // Overwrites the random key with 1, 2, 3 and so on, so the keys are unique and "order by id"
    // returns the rows in the order of recs. Since the keys start at 1 on each call and the rows
    // stay, each call needs a freshly made table.
    int32_t key = i + 1;
    std::memcpy(rec.data(), &key, 4);
    recs.push_back(rec);
  }
  RsConnect* ins = rs_logged_get_connect(id, __LINE__);
  ASSERT_NE(ins, nullptr);
  std::string sql = std::string("insert into kivo_map (") + kColumns + ") values (";
  int ncol = 0;
  for (RsColMap* m = id->colmap; m != nullptr; m = m->next)
    if (m->col_no > 0) sql += ncol++ == 0 ? "?" : ", ?";
  sql += ")";
  ASSERT_EQ(rs_parse(ins, sql.c_str()), 1) << la_sys_err_text();
  // ODBC reads bound values and indicators only at execution, so both vectors get their full size
  // here and must neither grow nor move while the statement is in use.
  std::vector<std::vector<char>> vals(size_t(ncol), std::vector<char>(64));
  std::vector<RsInd> inds(static_cast<size_t>(ncol));
  uint8_t mode = 0;
  for (const std::vector<uint8_t>& rec : recs) {
    int n = 0;
    for (RsColMap* m = id->colmap; m != nullptr; m = m->next) {
      if (m->col_no <= 0) continue;
      // The vectors count from 0 but ODBC parameters from 1, so n is raised between picking the
      // slot and binding it.
      RsInd& ind = inds[size_t(n)];
      char* v = vals[size_t(n)].data();
      ++n;
      if (m->bind_off < 0) {  // straight from the record
        long x = 0;
        set_null_ind(id, m, rec.data() + m->fld_off, r.null_rec.data(), &x);
        ind.len = x;
        ASSERT_EQ(rs_bind_input(ins, n, m, &ind, const_cast<uint8_t*>(rec.data()) + m->fld_off, 0), 1)
            << m->col_nam << ": " << la_sys_err_text();
        continue;
      }
      // One byte less than the buffer, so that the cleared last byte still ends the text.
      SbOut out{v, 63, 0};
      std::memset(v, 0, 64);
      ind.len = append_fld(id, &out, ins, m, rec.data(), m->fld_off, r.null_rec.data(), 1, RS_VAL_BOUND, 0, 0);
      ASSERT_EQ(rs_bind_input(ins, n, m, &ind, v, int(out.len)), 1) << m->col_nam << ": " << la_sys_err_text();
    }
    ASSERT_EQ(rs_exec(ins, nullptr), 1) << la_sys_err_text();
  }
  // Commits the inserts before the second statement reads them.
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  rs_logged_free_connect(ins, __LINE__);

  RsConnect* sel = rs_logged_get_connect(id, __LINE__);
  ASSERT_NE(sel, nullptr);
  ASSERT_EQ(rs_exec(sel, (std::string("select ") + kColumns + " from kivo_map order by id").c_str()), 1)
      << la_sys_err_text();
  std::vector<uint8_t> got(r.rec_len);
  for (const std::vector<uint8_t>& want : recs) {
    // Each row starts from the null record again, so nothing of the row before can pass for a
    // fetched value.
    got = r.null_rec;
    ASSERT_EQ(bind_buffer(id, got.data(), id->bind_buf, sel, nullptr, nullptr), 1) << la_sys_err_text();
    ASSERT_EQ(rs_fetch(sel, 1), 1) << la_sys_err_text();
    uint32_t st = 0;
    ASSERT_EQ(sb_to_dd_rec(id, got.data(), nullptr, &st), 1) << la_sys_err_text();
    for (RsColMap* m = id->colmap; m != nullptr; m = m->next) {
      EXPECT_EQ(std::memcmp(got.data() + m->fld_off, want.data() + m->fld_off, m->fld_len), 0)
          << "record " << int(want[0]) << " column " << m->col_nam << " (" << sb_elem_type_name(m->elem_type)
          << "): got " << hex(got.data() + m->fld_off, m->fld_len) << " want " << hex(want.data() + m->fld_off, m->fld_len);
    }
  }
  // No row may be left: together with the fetches above this proves that the table holds exactly
  // the inserted records.
  EXPECT_EQ(rs_fetch(sel, 1), 0);
  rs_drop_cursor(sel);
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  rs_logged_free_connect(sel, __LINE__);
}

// The map log's lines: the heading to the last index line.
inline std::string map_lines(const std::string& log) {
  size_t at = log.find("col  server");
  if (at == std::string::npos) return "";
  size_t idx = log.find("\nIndex definitions follow", at);
  // Without an index section the rest of the log is taken.
  if (idx == std::string::npos) return log.substr(at);
  // Steps over the index heading; the loop then takes each following line that starts with two
  // blanks, so later log output stays out of the result.
  size_t end = log.find('\n', idx + 1) + 1;
  while (end < log.size() && log.compare(end, 2, "  ") == 0) end = log.find('\n', end) + 1;
  return log.substr(at, end - at);
}

}  // namespace sqlmap_real
