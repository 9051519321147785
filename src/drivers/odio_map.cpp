// The column map of an SQL file: one entry per table column tying it to a
// record field (or an alignment filler), built once from the server's
// catalog and the file's structure file; the conversions of fetched values
// into the record, and of record fields into values for the server.
//
// Invariants: every entry lies inside the record (an element past the
// record ends the map with 200280); the bind buffer holds every buffered
// slot; a failed conversion is reported ("Data conversion failed", 200650),
// never stored wrapped or cut.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/pacdec.h"

namespace {

AlogChannel* log_ch() { return od_mod.log; }


// The sign nibbles come from the low half of the last byte of the common area's packed constants
// for -1 and 1, so packed_text tests for the same sign that sb_mny_2_dd writes.
uint8_t pd_neg() { return com->com_pd_minus_one[7] & 0x0F; }
uint8_t pd_pos() { return com->com_pd_one[7] & 0x0F; }

// Why the map was refused, with its status, through the system error
// routine.
void map_refused(const char* what) {
  char text[256];
  std::snprintf(text, sizeof text, "%s (status %u)", what, unsigned(FI_NO_FILE_REC));
  la_sys_err(text);
}

// The two descriptors belong to the entry and must go before it, since their pointers are lost
// once the entry is freed.
void free_entry(RsColMap* m) {
  if (m->date_desc != nullptr) mm_free(m->date_desc);
  if (m->pd_desc != nullptr) mm_free(m->pd_desc);
  mm_free(m);
}

// A new entry in the file's pool.
RsColMap* new_entry(sbid* id) {
  auto* m = static_cast<RsColMap*>(sb_zalloc(sb_pool(id), sizeof(RsColMap)));
  // Offset 0 is a valid place in the bind buffer, so -1 marks an entry with no slot there;
  // bind_map_col then binds it straight to its bytes in the record.
  m->bind_off = -1;
  return m;
}

void free_list(RsColMap* m) {
  while (m != nullptr) {
    RsColMap* n = m->next;
    free_entry(m);
    m = n;
  }
}

// The binary field's value, signed or unsigned by its flag.
int64_t binary_value(const uint8_t* fld, int len, bool is_signed) {
  // The value is copied out with memcpy because a field may start at an odd address in the record.
  // The bytes FF FF give -1 when signed and 65535 when unsigned; a length other than 1, 2 or 4
  // gives 0.
  switch (len) {
    case 1: return is_signed ? int64_t(int8_t(fld[0])) : int64_t(fld[0]);
    case 2: {
      uint16_t v;
      std::memcpy(&v, fld, 2);
      return is_signed ? int64_t(int16_t(v)) : int64_t(v);
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, fld, 4);
      return is_signed ? int64_t(int32_t(v)) : int64_t(v);
    }
    default: return 0;
  }
}

// Appends to a bounded output; false when it does not fit.
bool put(SbOut* o, const void* p, size_t n) {
  // An append is all or nothing: a piece that does not fit leaves the output unchanged. The
  // closing zero is written only while a byte is left, so a buffer filled exactly to its capacity
  // has no terminator, and it is not counted in the length.
  if (o->len + n > o->cap) return false;
  std::memcpy(o->buf + o->len, p, n);
  o->len += n;
  if (o->len < o->cap) o->buf[o->len] = 0;
  return true;
}
bool puts_(SbOut* o, const char* s) { return put(o, s, std::strlen(s)); }

// The packed field as decimal text: "-", digits without leading zeros,
// "." before the decimals, "0" when no digit remains.
std::string packed_text(const uint8_t* fld, int len, int dec) {
  std::string digits;
  // Each byte gives two digits except the last, whose low nibble is the sign. A three-byte field
  // with digit nibbles 0 1 2 3 4 and two decimals gives "01234", then "1234", then "12.34".
  for (int i = 0; i < len; ++i) {
    digits += char('0' + (fld[i] >> 4));
    if (i + 1 < len) digits += char('0' + (fld[i] & 0x0F));
  }
  const size_t nz = digits.find_first_not_of('0');
  // Zero returns before the sign is read, so a field of zeros with a negative sign is still "0"
  // and not "-0".
  if (nz == std::string::npos) return "0";
  digits.erase(0, nz);
  if (dec > 0) {
    const size_t d = size_t(dec);
    // At least one digit must stand before the point: "5" with two decimals is filled to "005" and
    // becomes "0.05".
    if (digits.size() <= d) digits = std::string(d + 1 - digits.size(), '0') + digits;
    digits = digits.substr(0, digits.size() - d) + "." + digits.substr(digits.size() - d);
  }
  const bool neg = (fld[len - 1] & 0x0F) == pd_neg();
  return neg ? "-" + digits : digits;
}

}  // namespace

const char* sb_elem_type_name(uint8_t type) {
  static const char* const names[] = {"UNKNOWN ", "ALPHA   ", "ALPHA-NC", "DATE-AJ ", "DATE-AG ", "BINARY  ",
                                      "DATE-BJ ", "DATE-BG ", "PACKED  ", "DATE-PJ ", "DATE-PG ", "LOGIC   ",
                                      "PACKED-V", "SUBSTR  ", "COMPRESS", "DATE-UNI"};
  return type < sizeof names / sizeof names[0] ? names[type] : names[0];
}

// ---------------------------------------------------------------- building the map

RsColMap* get_map(sbid* id, const StructFile& sf, uint32_t* status, const uint8_t* proto, uint16_t rec_len) {
  // The map is built once and kept until sb_free_map clears it; later calls ignore their other
  // arguments. On failure colmap stays null, so the next call builds it again.
  if (id->colmap != nullptr) return id->colmap;
  // 1: the null record.
  if (id->null_rec == nullptr) {
    // A prototype record handed in is borrowed, and null_owned stays 0 so that sb_free_map does
    // not free it. Otherwise an image is made from the structure and owned here. An empty image
    // leaves null_rec null, which the conversions below allow for.
    if (proto != nullptr) {
      id->null_rec = const_cast<uint8_t*>(proto);
      id->null_owned = 0;
    } else {
      std::vector<uint8_t> img = struct_image(sf, 2, rec_len);
      if (!img.empty()) {
        id->null_rec = static_cast<uint8_t*>(mm_alloc(sb_pool(id), rec_len));
        mm_label(id->null_rec, "null_rec for %s", id->tbl_nam);
        std::memcpy(id->null_rec, img.data(), rec_len);
        id->null_owned = 1;
      }
    }
  }
  id->rec_len = rec_len;
  // 2: the catalog.
  if (!check_connect(&id->cat_connect, id, nullptr)) {
    *status = FI_SYS_ERR;
    return nullptr;
  }
  id->bind_len = 0;
  id->bind_len2 = 0;
  id->col_count = 0;
  int ncols = 0;
  uint32_t cat_status = 0;
  RsCatalog* cat = rs_query_catalog(id, &ncols, &cat_status);
  if (cat == nullptr) {
    // SQLColumns finds no column of a table that does not exist.
    if (cat_status == 0) {
      char text[96];
      std::snprintf(text, sizeof text, "no columns of table %s", id->tbl_nam);
      la_sys_err(text);
    }
    *status = cat_status != 0 ? cat_status : uint32_t(FI_FILE_NOT_FOUND);
    return nullptr;
  }
  // 3: the log heading.
  alog_log(log_ch(), SB_LOG_MAP,
           "col  server                            kivo                    kivo data                    server     "
           "bind\n");
  alog_log(log_ch(), SB_LOG_MAP,
           "no.  column name                       field name              type     off  len   hi.lo    typ len    "
           "typ off  len\n");
  alog_log(log_ch(), SB_LOG_MAP, "%s\n", std::string(115, '-').c_str());
  // 4: one entry per column.
  uint32_t failed = 0;
  RsColMap* head = nullptr;
  RsColMap** tail = &head;
  size_t el = 0;
  int used = 0;  // occurrences of sf.elems[el] already mapped
  uint32_t off = 0;
  // Columns and fields are paired by position, not by name. This is the test sb_create uses to
  // choose the fields that become columns; if the two differed, each field after the first
  // difference would be tied to the wrong column.
  auto is_column = [](const StructElem& e) { return !(e.kind >= 2 && e.kind <= 5) && e.occurs > 0; };
  // Returns the element for the next column without consuming it; the loop does that with ++used.
  // An element that occurs three times is returned while used is 0, 1 and 2; at 3 the walk moves
  // on, resets used and skips elements that make no column. Null means that the structure has no
  // fields left.
  auto next_elem = [&]() -> const StructElem* {
    if (el < sf.elems.size() && used > 0 && used < sf.elems[el].occurs) return &sf.elems[el];
    if (used > 0) ++el;
    used = 0;
    while (el < sf.elems.size() && !is_column(sf.elems[el])) ++el;
    return el < sf.elems.size() ? &sf.elems[el] : nullptr;
  };
  auto append = [&](RsColMap* m) {
    *tail = m;
    tail = &m->next;
  };
  for (int i = 0; i < ncols && failed == 0; ++i) {
    RsCatalog& col = cat[i];
    const StructElem* e = next_elem();
    if (e == nullptr) {
      failed = FI_NO_FILE_REC;
      map_refused("more columns in the table than fields in the file");
      break;
    }
    if (col.nam_too_long) {
      failed = FI_NO_FILE_REC;
      char text[160];
      std::snprintf(text, sizeof text, "column name %s... longer than %d characters", col.col_nam, kRsColNam);
      map_refused(text);
      break;
    }
    // An alpha field that exactly fills the gap to an aligned column is
    // filler and maps to no column.
    if (rs_align_chk(col.col_type, col.col_size, e->raw.data(), id) && col.col_size > 0 &&
        off % uint32_t(col.col_size) != 0 && e->type == kElemAlpha &&
        e->size == uint32_t(col.col_size) - off % uint32_t(col.col_size)) {
      // With the record offset at 6 and an aligned column of size 4, 6 % 4 is 2 and the gap is 2
      // bytes, so a two-byte alpha element here is filler and the column belongs to the element
      // after it.
      if (off + e->size > rec_len) {
        failed = FI_NO_FILE_REC;
        map_refused("a field of the structure lies past the record");
        break;
      }
      RsColMap* pad = new_entry(id);
      mm_label(pad, "alignment pad map for %s", id->tbl_nam);
      // A negative column number marks filler: bind_buffer does not bind it, off_to_map does not
      // find it and convert_server_to_dd leaves its bytes alone.
      pad->col_no = -1;
      pad->elem_type = kElemAlpha;
      pad->fld_off = uint16_t(off);
      pad->fld_len = e->size;
      std::snprintf(pad->fld_nam, sizeof pad->fld_nam, "%.22s", e->name.c_str());
      append(pad);
      // The filler uses up an element and its bytes but not the column, so the next element is
      // fetched for the same catalog entry. The checks that follow then apply to that new element.
      off += e->size;
      ++used;
      e = next_elem();
      if (e == nullptr) {
        failed = FI_NO_FILE_REC;
        map_refused("more columns in the table than fields in the file");
        break;
      }
    }
    // The raw element must be complete before rs_bld_map is given it, and the field must end
    // within the record, because later code copies fld_len bytes at fld_off without checking
    // again.
    if (e->raw.size() < kDelemSize || off + e->size > rec_len) {
      failed = FI_NO_FILE_REC;
      map_refused("a field of the structure lies past the record");
      break;
    }
    RsColMap* m = new_entry(id);
    mm_label(m, "fld_map for %s - %s", id->tbl_nam, col.col_nam);
    std::memcpy(m->col_nam, col.col_nam, sizeof m->col_nam);
    std::snprintf(m->fld_nam, sizeof m->fld_nam, "%.22s", e->name.c_str());
    if (!rs_bld_map(cat, i, id, m, e->raw.data(), &col)) failed = FI_NO_FILE_REC;
    m->fld_off = uint16_t(off);
    // The entry joins the list even when rs_bld_map refused it, so that its log line is still
    // written and free_list releases it with the others.
    append(m);
    alog_log(log_ch(), SB_LOG_MAP,
             "%03d: %-30s -> %*.*s: %s %04d %04d (%02d.%02d) - %03d %04d - %03d %04d %04d - %s\n", i + 1, m->col_nam,
             22, 22, m->fld_nam, sb_elem_type_name(m->elem_type), int(m->fld_off), int(m->fld_len), int(m->hi),
             int(m->lo), int(m->col_type), int(m->col_size), int(m->bind_type), int(m->bind_off),
             int(m->bind_len), m->nullable ? "nullable" : "mandatory");
    if (failed != 0) {
      char text[200];
      std::snprintf(text, sizeof text, "column %s cannot hold field %s", m->col_nam, m->fld_nam);
      map_refused(text);
    }
    off += e->size;
    ++used;
  }
  mm_free(cat);
  if (failed != 0) {
    // The entries were never hung on the id, so they are released here. A null record made above
    // stays and serves the next attempt.
    free_list(head);
    id->col_count = 0;
    id->bind_len = 0;
    *status = failed;
    return nullptr;
  }
  id->colmap = head;
  // 5: the bind buffer and the row-identity map.
  if (id->bind_len != 0) {
    // The size field has 16 bits and stops at 65535, while the allocation takes the full bind_len.
    id->bind_buf_size = uint16_t(std::min<uint32_t>(id->bind_len, 0xFFFF));
    id->bind_buf = static_cast<uint8_t*>(sb_zalloc(sb_pool(id), id->bind_len));
    mm_label(id->bind_buf, "bind buf for %s", id->tbl_nam);
  }
  rs_bld_rowid_map(id, id->tbl_nam, &id->ridmap, &sf);
  // The identity bytes of a row: the row-identity columns' values one
  // after another.
  id->rid_len = 0;
  for (const RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next) id->rid_len = uint16_t(id->rid_len + r->fld_len);
  // The server's own row id, when the file is kept by one: the adaptor's
  // row-identity length.
  id->rid_len2 = uint16_t(rs_get_rid_len(id, &sf));
  // 6: the keys.
  const int nkeys = sf.file.size() > structfmt::kFileKeys ? sf.file[structfmt::kFileKeys] : 0;
  alog_log(log_ch(), SB_LOG_MAP, "\nIndex definitions follow (from structure file):\n");
  // This part only writes the keys to the log; the map is already complete. A file record too
  // short to hold the key count is taken as having no keys.
  for (int k = 0; k < nkeys && k < structfmt::kMaxKeys; ++k) {
    SDB sdb[255];
    KDB kdb{};
    if (!struct_key(sf, k, &kdb, sdb)) continue;
    alog_log(log_ch(), SB_LOG_MAP, "  Key %d - length = %d, %d segments %s %s\n", int(kdb.kdb_no),
             int(kdb.kdb_len), int(kdb.kdb_nseg), (kdb.kdb_flg & 0x01) ? "(duplicates)" : "(unique)",
             kdb.kdb_ord == '-' ? "(descending)" : "");
    for (int s = 0; s < kdb.kdb_nseg; ++s) {
      // A segment may start inside a field, so the match is the first column whose bytes contain
      // the segment's start: a segment at offset 12 belongs to a field at offset 10 with length 4.
      // One that falls in filler is logged as "?".
      const RsColMap* m = nullptr;
      for (const RsColMap* e = id->colmap; e != nullptr && m == nullptr; e = e->next)
        if (e->col_no > 0 && e->fld_off <= sdb[s].sdb_off && sdb[s].sdb_off < e->fld_off + e->fld_len) m = e;
      alog_log(log_ch(), SB_LOG_MAP, "    %s %s\n", m != nullptr ? m->col_nam : "?",
               sdb[s].sdb_ord == '-' ? "(descending)" : "");
    }
  }
  return id->colmap;
}

// Clearing colmap is what makes the next get_map read the catalog again. Pointers to entries
// obtained earlier, from off_to_map or a walk, are invalid after this call.
void sb_free_map(sbid* id) {
  free_list(id->colmap);
  id->colmap = nullptr;
  id->ridmap = nullptr;
  if (id->bind_buf != nullptr) mm_free(id->bind_buf);
  id->bind_buf = nullptr;
  id->bind_buf_size = 0;
  if (id->null_owned && id->null_rec != nullptr) mm_free(id->null_rec);
  id->null_rec = nullptr;
  id->null_owned = 0;
}

// The offset must be exactly where a field starts; one inside a field or on filler finds nothing
// and gives null. Calling this before get_map has succeeded is reported as a fault.
RsColMap* off_to_map(sbid* id, int offset) {
  if (id->colmap == nullptr) {
    os_fault("ODIO.C", __LINE__, "NULL map");
    return nullptr;
  }
  for (RsColMap* m = id->colmap; m != nullptr; m = m->next)
    if (m->fld_off == offset && m->col_no >= 0) return m;
  return nullptr;
}

namespace {
// From the walk's pair on, the first pair that names an entry.
RsColMap* find_from(sbid* id, SbMapWalk* w) {
  // The list is made of four-byte pairs of little-endian 16-bit numbers. The first is a record
  // offset, and a zero in the second ends the list. Pairs whose offset starts no mapped field are
  // passed over, and w->list stays on the pair that matched so that get_map_nxt can step on from
  // it.
  while (get_le16(w->list + 2) != 0) {
    if (RsColMap* m = off_to_map(id, get_le16(w->list))) return w->cur = m;
    w->list += 4;
  }
  return w->cur = nullptr;
}
}  // namespace

RsColMap* get_map_first(sbid* id, const uint8_t* fld_list, SbMapWalk* w) {
  // An empty list counts as no list, and the walk then covers the whole map. That walk also
  // returns filler entries, which a walk by list never does, so callers must be ready for a
  // negative col_no.
  w->list = fld_list != nullptr && get_le16(fld_list + 2) != 0 ? fld_list : nullptr;
  if (w->list == nullptr) return w->cur = id->colmap;
  return find_from(id, w);
}

RsColMap* get_map_nxt(sbid* id, SbMapWalk* w) {
  // A finished walk stays finished: without this test the call would follow a null entry, or step
  // beyond the pair that ends the list.
  if (w->cur == nullptr) return nullptr;
  if (w->list == nullptr) return w->cur = w->cur->next;
  w->list += 4;
  return find_from(id, w);
}

// ---------------------------------------------------------------- binding the result columns

int bind_map_col(RsConnect* c, int col, RsColMap* m, uint8_t* rec, uint8_t* bind_buf) {
  alog_log(log_ch(), SB_LOG_BIND, "binding col %d to %p for connect %p\n", col,
           static_cast<void*>(m->bind_off >= 0 ? bind_buf + m->bind_off : rec + m->fld_off),
           static_cast<void*>(c));
  // A value with a slot in the bind buffer is fetched there and converted afterwards by
  // convert_server_to_dd. Any other value is written by the server straight into the record, so
  // the record must stay in place while it is bound.
  if (m->bind_off >= 0) return rs_bind(c, col, m, &m->ind, bind_buf + m->bind_off, int(m->bind_len));
  return rs_bind(c, col, m, &m->ind, rec + m->fld_off, m->fld_len);
}

int bind_buffer(sbid* id, uint8_t* rec, uint8_t* bind_buf, RsConnect* c, void* rid, const uint8_t* fld_list) {
  // The server's row id follows the columns, into the record id's bytes.
  RsColMap* rowid = id->srvr_rowid && rid != nullptr ? id->ridmap : nullptr;
  if (c->bound_buf == rec && c->bound_rid == (rowid != nullptr ? rid : nullptr)) return 1;
  alog_log(log_ch(), SB_LOG_BIND_BUF, "%p - bind_buffer to %p (was %p)\n", static_cast<void*>(c),
           static_cast<void*>(rec), c->bound_buf);
  // With a field list, result columns are numbered by their place in the walk and not by col_no,
  // so the select must name its columns in the same order.
  if (fld_list != nullptr && get_le16(fld_list + 2) != 0) {
    int n = 0;
    SbMapWalk w{};
    for (RsColMap* m = get_map_first(id, fld_list, &w); m != nullptr; m = get_map_nxt(id, &w))
      if (!bind_map_col(c, ++n, m, rec, bind_buf)) return 0;
    // Row-identity columns missing from the list follow the listed ones. With two listed fields
    // and one identity column outside the list, that column is bound as number 3. When the
    // server's own row id is used, it takes this place instead.
    for (RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next) {
      bool listed = false;
      for (const uint8_t* p = fld_list; get_le16(p + 2) != 0; p += 4) listed = listed || get_le16(p) == r->fld_off;
      if (!listed && rowid == nullptr && !bind_map_col(c, ++n, r, rec, bind_buf)) return 0;
    }
    if (rowid != nullptr && !rs_bind(c, n + 1, rowid, &rowid->ind, rid, rowid->fld_len)) return 0;
  } else {
    // A complete fetch uses the catalog's column numbers, and the server's row id comes right
    // after the highest of them.
    int last = 0;
    for (RsColMap* m = id->colmap; m != nullptr; m = m->next) {
      if (m->col_no > 0 && !bind_map_col(c, m->col_no, m, rec, bind_buf)) return 0;
      last = std::max(last, int(m->col_no));
    }
    if (rowid != nullptr && !rs_bind(c, last + 1, rowid, &rowid->ind, rid, rowid->fld_len)) return 0;
  }
  c->bound_buf = rec;
  c->bound_rid = rowid != nullptr ? rid : nullptr;
  return 1;
}

// ---------------------------------------------------------------- server to record

int convert_server_to_dd(sbid* id, uint8_t* rec, RsColMap* m, uint32_t* status) {
  if (m->col_no < 0) return 1;
  uint8_t* fld = rec + m->fld_off;
  const uint8_t* null_fld = id->null_rec != nullptr ? id->null_rec + m->fld_off : nullptr;
  // A NULL from the server becomes the field's bytes in the null record. Without a null record the
  // field keeps what it held before.
  if (rs_is_null(nullptr, &m->ind)) {
    if (null_fld != nullptr) std::memcpy(fld, null_fld, m->fld_len);
    return 1;
  }
  // No converter means that the value was fetched directly into the record and only its tail is
  // missing. If 3 bytes arrived for a field of 10, bytes 3 to 9 are filled from the null record,
  // or with blanks when there is none.
  if (m->to_rec == nullptr) {
    // A directly bound value shorter than the field is completed.
    if (m->ind.len > 0 && m->ind.len < SQLLEN(m->fld_len)) {
      for (int i = int(m->ind.len); i < m->fld_len; ++i) fld[i] = null_fld != nullptr ? null_fld[i] : ' ';
    }
    return 1;
  }
  // The field is preset before the converter runs, so bytes that the converter does not write hold
  // defined values and not those of the previous row.
  if (null_fld != nullptr) std::memcpy(fld, null_fld, m->fld_len);
  else if (m->elem_type == kElemAlpha) std::memset(fld, ' ', m->fld_len);
  if (m->to_rec(nullptr, fld, id->bind_buf + m->bind_off, m, m->fld_len)) return 1;
  la_sys_err("Data conversion failed");
  if (status != nullptr) *status = FI_SYS_ERR;
  return 0;
}

int sb_to_dd_rec(sbid* id, uint8_t* rec, const uint8_t* fld_list, uint32_t* status) {
  if (fld_list != nullptr && get_le16(fld_list + 2) != 0) {
    alog_log(log_ch(), SB_LOG_VALUES, "fetched (partial)\n");
    SbMapWalk w{};
    for (RsColMap* m = get_map_first(id, fld_list, &w); m != nullptr; m = get_map_nxt(id, &w))
      if (!convert_server_to_dd(id, rec, m, status)) return 0;
    // As in bind_buffer, identity columns outside the list were fetched too and need their
    // conversion. With the server's own row id, ridmap describes a value that goes to the row id's
    // own bytes and not into the record.
    if (!id->srvr_rowid)
      for (RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next) {
        bool listed = false;
        for (const uint8_t* p = fld_list; get_le16(p + 2) != 0; p += 4) listed = listed || get_le16(p) == r->fld_off;
        if (!listed && !convert_server_to_dd(id, rec, r, status)) return 0;
      }
    return 1;
  }
  alog_log(log_ch(), SB_LOG_VALUES, "fetched (complete)\n");
  for (RsColMap* m = id->colmap; m != nullptr; m = m->next)
    if (!convert_server_to_dd(id, rec, m, status)) return 0;
  return 1;
}

int sb_to_dd(RsConnect*, ARB* arb, STRM* strm) {
  auto* id = static_cast<sbid*>(strm->strm_lfb->lfb_pfb->pfb_id);
  // The pairs of the field list start four bytes into the map.
  return sb_to_dd_rec(id, arb->arb_rec, arb->arb_map != nullptr ? arb->arb_map + 4 : nullptr, &arb->arb_stat);
}

int sb_mny_2_dd(void*, uint8_t* fld, const uint8_t* text, RsColMap* m, int) {
  const int len = m->fld_len;
  // The text ends at its zero byte or at the end of its slot, whichever comes first; without a
  // slot length at most 64 bytes are read.
  const size_t n = strnlen(reinterpret_cast<const char*>(text), m->bind_len != 0 ? m->bind_len : 64);
  if (m->elem_type == kElemBinary) {
    bool neg = false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const char ch = char(text[i]);
      // A binary field has no decimals, so a value with a point fails rather than losing its
      // fraction. Other characters that are not digits are passed over, and a minus counts
      // wherever it stands.
      if (ch == '.') return 0;
      if (ch == '-') neg = true;
      if (ch < '0' || ch > '9') continue;
      v = v * 10 + uint64_t(ch - '0');
      // Stopping above 32 bits keeps the next multiplication from overflowing and the signed copy
      // below exact.
      if (v > 0xFFFFFFFFull) return 0;
    }
    const bool is_signed = m->sign == '1';
    const int64_t sv = neg ? -int64_t(v) : int64_t(v);
    // For two bytes the limits are -32768 to 32767 when signed and 0 to 65535 when unsigned, so
    // "-1" is refused for an unsigned field.
    const int64_t lo = is_signed ? -(int64_t(1) << (len * 8 - 1)) : 0;
    const int64_t hi = is_signed ? (int64_t(1) << (len * 8 - 1)) - 1 : (int64_t(1) << (len * 8)) - 1;
    if (len != 1 && len != 2 && len != 4) return 0;
    if (sv < lo || sv > hi) return 0;  // never stored wrapped
    const uint32_t u = uint32_t(sv);
    if (len == 1) fld[0] = uint8_t(u);
    else if (len == 2) {
      const uint16_t s = uint16_t(u);
      std::memcpy(fld, &s, 2);
    } else {
      std::memcpy(fld, &u, 4);
    }
    return 1;
  }
  // Packed: right to left.
  std::memset(fld, 0, size_t(len));
  int digits = 0, scale = -1;
  bool neg = false;
  const int room = len * 2 - 1;
  // Reading from the right puts the units digit first, and the digits counted when the point is
  // met are the scale. "12.34" in three bytes places 4, then 3, sets the scale to 2, then places 2
  // and 1, leaving the digit nibbles 0 1 2 3 4.
  for (size_t k = n; k-- > 0;) {
    const char ch = char(text[k]);
    if (ch == ' ') continue;
    if (ch == '-') {
      neg = true;
      continue;
    }
    if (ch == '.') {
      if (scale >= 0) return 0;
      scale = digits;
      continue;
    }
    if (ch < '0' || ch > '9') return 0;
    // Three bytes have room for five digits: "0012345" fits because only zeros are left over,
    // while "112345" fails.
    if (digits >= room) {
      if (ch == '0') continue;  // a leading zero needs no room
      return 0;
    }
    // Digit number d (0 = least significant) lives in nibble room - d.
    const int nib = room - 1 - digits;  // 0-based from the front among the digit nibbles
    const int byte = nib / 2;
    if (nib % 2 == 0) fld[byte] |= uint8_t((ch - '0') << 4);
    else fld[byte] |= uint8_t(ch - '0');
    ++digits;
  }
  // The units digit sits in the high half of the last byte and must be kept while the sign fills
  // the low half.
  fld[len - 1] = uint8_t((fld[len - 1] & 0xF0) | (neg ? pd_neg() : pd_pos()));
  if (scale < 0) scale = 0;
  const int dec = m->pd_desc != nullptr ? m->pd_desc->dec : m->lo;
  // The digits were stored with the text's own scale and now move to the field's. "12.34" for a
  // field with three decimals shifts by 1; a failed shift fails the conversion.
  if (scale != dec && !pd_shft(fld, len, dec - scale)) return 0;
  return 1;
}

int sb_int8_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap*, int) {
  fld[0] = col[0];
  return 1;
}

// ---------------------------------------------------------------- record to server

bool is_fld_null(const RsColMap* m, const uint8_t* fld, const uint8_t* null_rec) {
  // An alpha field of blanks is null whatever the null record holds; otherwise the field must
  // match the null record byte for byte. Note that fld points at the field itself, while null_rec
  // points at the start of its record.
  if (m->elem_type == kElemAlpha) {
    bool blank = true;
    for (int i = 0; i < m->fld_len && blank; ++i) blank = fld[i] == ' ';
    if (blank) return true;
  }
  return null_rec != nullptr && std::memcmp(fld, null_rec + m->fld_off, m->fld_len) == 0;
}

long set_null_ind(sbid*, RsColMap* m, const uint8_t* fld, const uint8_t* null_rec, long* ind) {
  // Only a nullable column may get the NULL indicator. The result is both stored in ind and
  // returned.
  if (m->nullable && is_fld_null(m, fld, null_rec)) return *ind = SQL_NULL_DATA;
  switch (m->elem_type) {
    case kElemAlpha: {
      // Trailing blanks are not counted: "AB   " gives 2. A blank field in a mandatory column
      // gives 1, so that one blank is sent rather than an empty value.
      int n = m->fld_len;
      while (n > 0 && fld[n - 1] == ' ') --n;
      return *ind = n == 0 ? 1 : n;
    }
    case kElemBinary:
    case kElemLogic:
      return *ind = m->fld_len;
    default:
      os_fault("ODIO.C", __LINE__, "set_null_ind called for bad type (%d) %s", int(m->elem_type), m->col_nam);
      return *ind = 0;
  }
}

long append_fld(sbid* id, SbOut* out, RsConnect*, RsColMap* m, const uint8_t* rec, int fld_off,
                const uint8_t* null_rec, int test_null, int mode, int len, char pad) {
  const uint8_t* fld = rec + fld_off;
  const bool literal = mode == RS_VAL_LITERAL || mode == RS_VAL_TEXT;
  const bool numeric = m->elem_type == kElemBinary || m->elem_type == kElemPacked;
  // 1: NULL.
  if (test_null && m->nullable && !(numeric && id->num_nulls == '1') && is_fld_null(m, fld, null_rec)) {
    if (mode == RS_VAL_MARKER) puts_(out, "?");
    else if (literal) puts_(out, "NULL");
    return SQL_NULL_DATA;
  }
  // 2: a marker.
  if (mode == RS_VAL_MARKER) {
    puts_(out, "?");
    return 0;
  }
  switch (m->elem_type) {
    case kElemAlpha: {
      int width = len > 0 && len < m->fld_len ? len : m->fld_len;
      int n = width;
      while (n > 1 && fld[n - 1] == ' ') --n;
      if (n == 0) n = 1;
      if (literal) puts_(out, "'");
      for (int i = 0; i < n; ++i) {
        uint8_t ch = fld[i];
        // A quote is doubled inside a literal: O'Brien becomes 'O''Brien'. The count returned is
        // of the field's characters and includes neither the added quotes nor the enclosing ones.
        if (literal && ch == '\'') puts_(out, "''");
        else {
          if (!literal && m->to_rec != nullptr && ch == com->com_end_parag) ch = '\n';
          put(out, &ch, 1);
        }
      }
      int count = n;
      // Padding applies only when part of the field is given. With len 3, a field of 10 and "AB ",
      // the blank is trimmed and eight pad characters follow, so the count is 10.
      if (pad != 0 && len > 0 && len < m->fld_len) {
        for (int i = n; i < m->fld_len; ++i) put(out, &pad, 1);
        count = m->fld_len;
      }
      if (literal) puts_(out, "'");
      return count;
    }
    case kElemDateAj: case kElemDateAg: case kElemDateBj: case kElemDateBg: case kElemDatePj: case kElemDatePg: {
      char text[64];
      int n = rs_date_2_sb(id, text, fld, m, mode);
      if (n < 0) n = 0;
      const bool structure = m->bind_type == SQL_C_DATE || m->bind_type == SQL_C_TIME || m->bind_type == SQL_C_TIMESTAMP;
      // For the C date and time structures, text holds the structure's bytes and not characters,
      // so bind_len bytes are copied without looking for a terminator.
      if (structure && mode == RS_VAL_BOUND) {
        if (std::strcmp(text, "NULL") == 0 && n == 4 && m->nullable) return SQL_NULL_DATA;
        put(out, text, m->bind_len);
        return SQLLEN(m->bind_len);
      }
      // A bound value cannot carry the word NULL, so it becomes the indicator; in the other modes
      // the word itself goes into the statement.
      if (mode == RS_VAL_BOUND && std::strcmp(text, "NULL") == 0) return SQL_NULL_DATA;
      put(out, text, size_t(n));
      return n;
    }
    case kElemBinary: {
      char text[32];
      const int64_t v = binary_value(fld, m->fld_len, m->sign == '1');
      // The leading blank keeps the number, and above all its minus sign, apart from what was
      // appended before it. It is part of the returned length: 42 gives 3.
      int n = std::snprintf(text, sizeof text, " %" PRId64, v);
      put(out, text, size_t(n));
      return n;
    }
    case kElemPacked: {
      std::string t = packed_text(fld, m->fld_len, m->pd_desc != nullptr ? m->pd_desc->dec : m->lo);
      puts_(out, t.c_str());
      // SQL_NTS tells the server side to find the length by the closing zero, so the output needs
      // a free byte after the digits for put to write it.
      return SQL_NTS;
    }
    case kElemLogic: {
      const bool on = fld[0] == '1';
      // Only the character '1' means true. The literal's length of 3 includes its quotes, unlike
      // the alpha case.
      if (literal) {
        puts_(out, on ? "'1'" : "'0'");
        return 3;
      }
      // A one-byte slot gets the number 0 or 1 as a raw byte; other sizes get the character.
      if (m->bind_len == 1) {
        uint8_t b = on ? 1 : 0;
        put(out, &b, 1);
        return 1;
      }
      puts_(out, on ? "1" : "0");
      return 1;
    }
    default:
      return 0;
  }
}
