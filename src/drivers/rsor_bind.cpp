// Oracle adaptor: how each column travels (rs_bld_map), result columns and
// input parameters, the returned row identity through the dynamic-bind
// callbacks, indicators, the row-identity map, and the conversions of
// paragraph text and dates (14-digit texts under the session's date format
// "YYYYMMDDHH24MISS").
//
// Invariants: the callbacks only hand out the indicator block's fields and
// return OCI_CONTINUE (no ScopeJump leaves them); a date text from the
// server is read only within its part range; every input parameter shares
// the module's one bind handle.
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/internal/rsbind.h"
#include "drivers/internal/rsor.h"
#include "drivers/internal/rsor_state.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/services.h"

namespace rsor {

using namespace rsbind;

namespace {

AlogChannel* log_ch() { return or_mod.log; }

// Oracle's format part of each standard date part (century and year
// together give "YYYY").
constexpr const char* kDateParts[9] = {"", "th", "SS", "MI", "HH24", "DD", "MM", "YY", "YY"};

// Writes the placeholder for parameter n: n = 3 gives ":3" in style 1 and ":a3" otherwise.
// rs_bind_input must follow the same style, or the bind finds no such placeholder.
const char* marker(int n, char* buf, size_t cap) {
  std::snprintf(buf, cap, rsor_st.param_marker_type == 1 ? ":%d" : ":a%d", n);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- the map of one column

int rs_bld_map(sbid* id, RsColMap* m, const uint8_t* elem, const RsCatalog* col) {
  m->nullable = col->nullable;
  m->col_type = uint32_t(col->col_type);
  m->col_size = uint32_t(col->col_size);
  m->elem_type = elem[delem_off::type];
  m->fld_len = get_le16(elem + delem_off::length);
  m->hi = elem[delem_off::hi];
  m->lo = elem[delem_off::lo];
  m->sign = elem[delem_off::sign];
  m->bind_off = -1;
  switch (m->col_type) {
    case OR_VARCHAR2: case OR_STRING: case OR_VARCHAR: case OR_CHAR: case OR_CHARZ: case OR_CLOB:
      m->bind_type = OR_VARCHAR2;
      // A date kept in a character column travels as text and needs its parts taken apart, so this
      // test precedes the one for wrapped text.
      if (is_date_type(m->elem_type)) {
        buffered(id, m, m->col_size + 1u);
        counted(id, m);
        m->to_rec = rs_date_2_dd;
        m->date_desc = make_date_desc(id, m, elem);
      } else if (elem[delem_off::wrap] == '1') {
        buffered(id, m, m->fld_len);
        counted(id, m);
        m->to_rec = rs_txt_2_dd;
      } else {
        counted(id, m);
      }
      return 1;
    case OR_NUMBER: case OR_FLOAT: case OR_VARNUM: case OR_DECIMAL:
      m->bind_type = OR_STRING;
      // Numbers travel as NUL-ended text, with three bytes beyond hi and lo together: 7 and 2 ask
      // for 12.
      buffered(id, m, m->hi + m->lo + 3u);
      counted(id, m);
      m->to_rec = sb_mny_2_dd;
      m->pd_desc = make_pack_desc(id, m);
      return 1;
    case OR_INTEGER: case OR_UNSIGNED:
      m->bind_type = OR_INTEGER;
      // A signed one-byte field is exchanged as a two-byte integer and narrowed by sb_int8_2_dd,
      // so it is exempt from the width test that follows.
      if (m->fld_len == 1 && m->sign == '1') {
        buffered(id, m, 2);
        m->to_rec = sb_int8_2_dd;
      } else if (m->fld_len != m->col_size) {
        return 0;
      }
      counted(id, m);
      return 1;
    case OR_DATE:
      m->bind_type = OR_VARCHAR2;
      // Fourteen characters hold a full date under the session format: four for the year and two
      // each for month, day, hour, minute and second.
      buffered(id, m, 14);
      counted(id, m);
      m->to_rec = rs_date_2_dd;
      m->date_desc = make_date_desc(id, m, elem);
      return 1;
    default:
      m->bind_type = OR_VARCHAR2;
      // An unlisted type is not refused: the column gets number -1 and the map goes on.
      m->col_no = -1;
      return 1;
  }
}

// ---------------------------------------------------------------- binding

int rs_bind(OrConnect* c, int pos, RsColMap* m, OrInd* ind, void* buf, int len) {
  void* def = nullptr;
  OciWord r = rsor_st.oci.OCIDefineByPos(c->stmt, &def, rsor_st.err_hdl, uint32_t(pos), buf,
                                         len != 0 ? len : m->fld_len, uint16_t(m->bind_type),
                                         ind != nullptr ? &ind->ind : nullptr, ind != nullptr ? &ind->len : nullptr,
                                         ind != nullptr ? &ind->rcode : nullptr, 0);
  if (r == OCI_SUCCESS) return 1;
  rs_xlate_stat(nullptr, 0, c);
  return 0;
}

// OCI keeps the addresses and reads the value at execution, so value and ind must live until then.
// Unlike in rs_bind, ind is required.
int rs_bind_input(OrConnect* c, int pos, RsColMap* m, OrInd* ind, void* value, int len) {
  const int n = len != 0 ? len : m->fld_len;
  OciWord r;
  if (rsor_st.param_marker_type == 1) {
    r = rsor_st.oci.OCIBindByPos(c->stmt, &rsor_st.bind_hdl, rsor_st.err_hdl, uint32_t(pos), value, n,
                                 uint16_t(m->bind_type), &ind->ind, &ind->len, &ind->rcode, 0, nullptr, 0);
    alog_log(log_ch(), SB_LOG_BIND, "bound column %d to %p(%d, %d, %d, %d)\n", pos, value, int(r), n,
             int(m->bind_type), int(ind->ind));
  } else {
    char name[16];
    // The name matches marker() without its colon: ":a3" in the text is bound as "a3".
    std::snprintf(name, sizeof name, "a%d", pos);
    r = rsor_st.oci.OCIBindByName(c->stmt, &rsor_st.bind_hdl, rsor_st.err_hdl,
                                  reinterpret_cast<const unsigned char*>(name), int32_t(std::strlen(name)), value, n,
                                  uint16_t(m->bind_type), &ind->ind, &ind->len, &ind->rcode, 0, nullptr, 0);
    alog_log(log_ch(), SB_LOG_BIND, "bound %s to %p(%d, %d, %d, %d)\n", name, value, int(r), n, int(m->bind_type),
             int(ind->ind));
  }
  if (r == OCI_SUCCESS) return 1;
  rs_xlate_stat(nullptr, 0, c);
  return 0;
}

// The input side of a returned value: there is nothing to send, so OCI is given a null buffer of
// length 0.
OciWord cbf_no_data(void*, void*, uint32_t, uint32_t, void** buf, uint32_t* len, uint8_t* piece, void** ind) {
  *buf = nullptr;
  *len = 0;
  *ind = nullptr;
  *piece = 0;
  return OCI_CONTINUE;
}

// Called by OCI during execution to learn where the returned identity goes. The context is the
// OrInd block passed to OCIBindDynamic. The length goes through ret_len because OCI wants a 32-bit
// pointer here, while len is 16 bits.
OciWord cbf_get_data(void* ctx, void*, uint32_t, uint32_t, void** buf, uint32_t** len, uint8_t* piece, void** ind,
                     uint16_t** rcode) {
  auto* b = static_cast<OrInd*>(ctx);
  *buf = b->buf;
  *len = &b->ret_len;
  *piece = 0;
  *ind = &b->ind;
  *rcode = &b->rcode;
  return OCI_CONTINUE;
}

// Binds a value that the statement itself returns. OCI_DATA_AT_EXEC makes OCI ask the two
// callbacks for storage at execution, so buf and ind must outlive that call.
int rs_bind_returning(OrConnect* c, int pos, RsColMap* m, void* buf, OrInd* ind) {
  void* bind = nullptr;
  rsor_st.oci.OCIBindByPos(c->stmt, &bind, rsor_st.err_hdl, uint32_t(pos), buf, kOrRowidLen,
                           uint16_t(m->bind_type), &ind->ind, &ind->len, &ind->rcode, 0, nullptr, OCI_DATA_AT_EXEC);
  OciWord r = rsor_st.oci.OCIBindDynamic(bind, rsor_st.err_hdl, ind, cbf_no_data, ind, cbf_get_data);
  // Filling the block after the registration is in time, since the callbacks run at execution. It
  // must be complete by then, as cbf_get_data hands out these fields unchecked.
  ind->buf = buf;
  ind->len = kOrRowidLen;
  ind->ret_len = kOrRowidLen;
  ind->ind = 0;
  ind->rcode = 0;
  return r == OCI_SUCCESS ? 1 : 0;
}

// Oracle reads -1 as a null value and 0 as a value present; the length is narrowed to 16 bits.
int rs_set_null_ind(OrInd* ind, int null, int len) {
  ind->len = uint16_t(len);
  ind->ind = null != 0 ? -1 : 0;
  return 1;
}

// Just -1 counts as null; other indicator values, such as those for a truncated value, count as
// data.
int rs_is_null(void*, const OrInd* ind) { return ind->ind == -1 ? 1 : 0; }

// A fixed CHAR column counts as variable when KIVO_ALPHA_KEYS_ARE_VARCHAR was set at the time
// rs_prepare read it.
int rs_is_var_len(sbid*, const RsColMap* m) {
  switch (m->col_type) {
    case OR_VARCHAR2: case OR_STRING: case OR_VARCHAR: case OR_CHARZ: return 1;
    case OR_CHAR: return rsor_st.alpha_keys_are_varchar ? 1 : 0;
    default: return 0;
  }
}

// Answers 1 for integer columns wider than one byte and for DATE columns whose field type is
// kElemDateBg, and 0 for the rest.
int rs_align_chk(int col_type, int col_size, const uint8_t* elem, void*) {
  if (col_type == int(OR_INTEGER)) return col_size != 1 ? 1 : 0;
  if (col_type == int(OR_DATE)) return elem[delem_off::type] == kElemDateBg ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------- row identity

int rs_get_rid_len(const void* keys) {
  if (std::getenv("KIVO_ORACLE_USE_ROWID") != nullptr) return kOrRowidLen;
  const auto* sf = static_cast<const StructFile*>(keys);
  // The size test comes first so that neither the key count nor the two length bytes are read past
  // the end; a file without keys gives 0.
  if (sf->file.size() < structfmt::kFileKeyLen + 2 || sf->file[structfmt::kFileKeys] == 0) return 0;
  return get_le16(sf->file.data() + structfmt::kFileKeyLen);
}

int rs_bld_rowid_map(sbid* id, const char* table, RsColMap** head, const void* keys) {
  const uint32_t style = std::getenv("KIVO_NUMBER_PARAMS") != nullptr ? 1 : 2;
  id->marker_style = style;
  // Stored in both places: marker() and rs_bind_input read this copy, so the statement texts and
  // the binds agree.
  rsor_st.param_marker_type = style;
  *head = nullptr;
  if (std::getenv("KIVO_ORACLE_USE_ROWID") != nullptr) {
    // The zeroed allocation leaves next null, so the ROWID map is a list of one entry.
    auto* m = static_cast<RsColMap*>(sb_zalloc(sb_pool(id), sizeof(RsColMap)));
    mm_label(m, "rowid fld_map for %s", table);
    std::snprintf(m->col_nam, sizeof m->col_nam, "ROWID");
    std::snprintf(m->fld_nam, sizeof m->fld_nam, "%.22s", table);
    m->col_no = -1;
    m->bind_type = OR_STRING;
    m->fld_len = 20;
    m->bind_off = -1;
    m->elem_type = kElemAlpha;
    *head = m;
    id->srvr_rowid = 1;
    return 1;
  }
  id->srvr_rowid = 0;
  return pkey_map(id, keys, head);
}

// The list and the array run in parallel, so inds needs one entry per map, in list order.
void rs_log_err_col(sbid*, void*, const RsColMap* head, const OrInd* inds) {
  int i = 0;
  for (const RsColMap* m = head; m != nullptr; m = m->next, ++i)
    if (inds[i].rcode != 0) alog_log(log_ch(), OR_LOG_ERRORS, "column error (%d) for %s\n", int(inds[i].rcode), m->col_nam);
}

// ---------------------------------------------------------------- conversions to the field

int rs_txt_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap*, int len) {
  const uint8_t eop = com != nullptr ? com->com_end_parag : 182;
  // A text fetched into the buffer ends at its NUL.
  for (int i = 0; i < len && col[i] != 0; ++i) fld[i] = col[i] == '\n' ? eop : col[i];
  return 1;
}

// Splits a text of two-digit parts into the field's date, highest part first. Returns 0 when the
// text is too short or holds a non-digit, otherwise the result of cv_ston_date.
int rs_date_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* m, int) {
  date_desc d = m->date_desc->d;
  d.val = fld;
  d.len = m->fld_len;
  date_set_all(&d, 0);
  // Two characters per part: hi 8 and lo 2 give 6 * 2 + 2 = 14.
  const int width = (m->hi - m->lo) * 2 + 2;
  const size_t n = strnlen(reinterpret_cast<const char*>(col), m->bind_len);
  // Starts true so that an empty text counts as blank, and therefore as a null date.
  bool blank = true;
  for (int i = 0; i < width && size_t(i) < n; ++i) blank = blank && col[i] == ' ';
  const std::string& alt = rsor_st.alternate_null_date;
  // The alternate date is compared as a prefix: "00010101" also matches "00010101000000". The
  // length test keeps memcmp within the text.
  if (blank || (rsor_st.has_null_date && n >= alt.size() && std::memcmp(col, alt.data(), alt.size()) == 0)) {
    date_set_all(&d, kPartNull);
    return cv_ston_date(&d);
  }
  size_t at = 0;
  // Goes from century down to hundredths and skips parts outside the field's range. With hi 8 and
  // lo 5, "20240131" gives century 20, year 24, month 1 and day 31.
  for (int p = PART_CC; p >= PART_TH; --p) {
    if (p > m->hi || p < m->lo) continue;
    if (at + 2 > n) return 0;  // never read past the text
    const char a = char(col[at]), b = char(col[at + 1]);
    at += 2;
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    dpart(&d, p) = int8_t((a - '0') * 10 + (b - '0'));
  }
  return cv_ston_date(&d);
}

// ---------------------------------------------------------------- a date field for the server

int rs_date_2_sb(void*, char* out, const uint8_t* fld, const RsColMap* m, int mode) {
  date_desc d;
  // A field that cannot be taken apart is treated as a null date.
  if (!field_parts(m, fld, &d)) date_set_all(&d, kPartNull);
  // Raising lo to PART_TH keeps index 0 of kDateParts, which is no date part, out of the loops.
  const int hi = m->hi, lo = m->lo < int(PART_TH) ? int(PART_TH) : int(m->lo);
  const bool null = hi >= PART_TH && hi <= PART_CC && dpart(&d, hi) == kPartNull;
  const char* q = mode == RS_VAL_LITERAL ? "'" : "";
  char mk[16];
  if (null) {
    if (m->bind_len == 14) {
      if (!rsor_st.has_null_date) return out_text(out, "NULL");
      return out_text(out, "%s%.40s%s", q, rsor_st.alternate_null_date.c_str(), q);
    }
    // For other lengths a null date is written as two blanks per part, which rs_date_2_dd reads
    // back as null.
    std::string s = q;
    for (int p = hi; p >= lo; --p) s += "  ";
    return out_text(out, "%s%s", s.c_str(), q);
  }
  // Negative parts, such as an unset one, are printed as "00" so that each part keeps its two
  // digits.
  auto part = [&](int p) { return int(dpart(&d, p) < 0 ? 0 : dpart(&d, p)); };
  std::string digits, format;
  for (int p = hi; p >= lo; --p) {
    // Oracle's DATE has no fraction of a second, so hundredths are left out of both the digits and
    // the format, which must stay in step.
    if (m->col_type == OR_DATE && p == PART_TH) continue;
    char two[8];
    std::snprintf(two, sizeof two, "%02d", part(p));
    digits += two;
    format += kDateParts[p];
  }
  // January 31, 2024 with hi 8 and lo 5 becomes TO_DATE('20240131', 'YYYYMMDD') as a literal. The
  // bound form is the digits alone, because the marker form has already put TO_DATE around the
  // placeholder.
  if (m->col_type == OR_DATE) {
    if (mode == RS_VAL_LITERAL) return out_text(out, "TO_DATE('%s', '%s')", digits.c_str(), format.c_str());
    if (mode == RS_VAL_BOUND) return out_text(out, "%s", digits.c_str());
    return out_text(out, "TO_DATE( %s, '%s')", marker(m->col_no, mk, sizeof mk), format.c_str());
  }
  // Character columns take the digits as they are, so no conversion is wrapped around the marker.
  if (mode == RS_VAL_MARKER) return out_text(out, "%s", marker(m->col_no, mk, sizeof mk));
  return out_text(out, "%s%s%s", q, digits.c_str(), q);
}

}  // namespace rsor
