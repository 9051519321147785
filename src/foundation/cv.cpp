// Conversion layer front end: compiles element descriptions into conversion
// blocks and dispatches conversions by element type (format of the block:
// docs/formats/cnv.md, offsets in cnv.h).
//
// What holds:
// - A cnv is plain bytes in its caller's memory (a "CV" work table record,
//   a screen item, a report field); every field is read and written at its
//   offset through coding.h. cv_cmpl clears and rebuilds all 200 bytes.
// - The pointer fields hold handles of the session's conversion address
//   table; a stale handle is an internal fault and reads as no address.
// - A conversion returns 1, or 0 with a message number in the status; a
//   display that cannot be produced is filled with "?".
// - The shared buffers only grow. Until the memory pools of the session
//   land they are plain vectors (the display copy buffer belongs to the
//   pool " CV_POOL" of the session scope).
#include "foundation/cv.h"

#include <cstdlib>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cvalp.h"
#include "foundation/cvdat.h"
#include "foundation/cvlog.h"
#include "foundation/cvnum.h"
#include "foundation/handle.h"

uint8_t cv_200_behavior = 1;
uint8_t cv_220_behavior = 1;
uint8_t cv_530_behavior = 1;
std::vector<uint8_t> cv_buf;
std::vector<uint8_t> cv_alt_buf;

namespace {

HandleTable<uint8_t> g_addrs("cv address");
std::vector<uint8_t> g_dspl_copy;  // compare mode: the text before cv_itoe

inline constexpr int32_t kNotGiven = 32767;

bool given(int32_t n) { return n != 0 && n != kNotGiven; }

uint8_t* deref(uint32_t h, uint8_t indirect) {
  uint8_t* p = g_addrs.get(h);
  if (p != nullptr && indirect) p = g_addrs.get(get_le32(p));
  return p;
}

void put_chars(uint8_t* cnv, size_t off, const uint8_t* s, size_t n) { std::memcpy(cnv + off, s, n); }

// The alphanumeric area from the description.
void set_cnv_alp(uint8_t* cnv, const cv_elem* e) {
  using namespace cnv_off;
  static constexpr uint8_t kAlignBits[5] = {kAlignAsIs, kAlignLeft, kAlignJustify, kAlignRight, kAlignCentre};
  bool coded = e->tok_disp_len != 0 && e->tok_kind != 255;
  cnv[alp_mask_off] = 0;
  std::memset(cnv + alp_xl_ap, ' ', alp_xl_mode - alp_xl_ap);
  cnv[alp_xl_mode] = 0;
  put_chars(cnv, alp_xl_ap, e->ap, 3);
  put_chars(cnv, alp_xl_name, e->tok_name, 22);
  cnv[alp_text_mode] = e->text_mode;
  cnv[alp_align] = uint8_t((e->align < 5 ? kAlignBits[e->align] : kAlignAsIs) | (e->wrap ? kAlignWrap : 0));
  cnv[alp_fill] = e->fill;
  put_chars(cnv, alp_mask, e->st_mask, kCnvMaskLen);
  cnv[alp_one] = 1;
  cnv[alp_tok_kind] = e->tok_kind;
  put_le32(cnv + alp_tok_grp, coded || e->tok_text ? 1 : 0);
  put_chars(cnv, alp_tok_ap, e->ap, 3);
  put_chars(cnv, alp_tok_name, e->tok_name, 22);
  cnv[alp_input] = e->input_code;
  cnv[alp_tok_text] = e->tok_text;
  cnv[alp_tok_valid] = e->tok_valid;
}

// Rows and width of an alphanumeric field.
void alp_geometry(const cv_elem* e, const uint32_t* area, int32_t* rows, uint32_t* width) {
  bool coded = e->tok_disp_len != 0 && e->tok_kind != 255;
  uint32_t text_len = coded ? e->tok_disp_len : e->int_len;
  bool r = given(e->rows), w = given(e->width);
  // Columns left in the area from the item's column (at least one).
  int64_t left = area ? int64_t(area[1]) - e->col + 1 : 1;
  uint32_t room = uint32_t(left < 1 ? 1 : left);
  if (!r && !w) {
    *rows = 1;
    *width = area && room < text_len ? room : text_len;
  } else if (!r) {
    *rows = 1;
    *width = uint32_t(e->width);
  } else if (w) {
    *rows = e->rows;
    *width = uint32_t(e->width);
  } else {
    *rows = e->rows;
    *width = (text_len + uint32_t(e->rows) - 1) / uint32_t(e->rows);
    if (area && int64_t(e->col) + *width > int64_t(area[1])) *width = room;
  }
}

// Cells of a multi-row field in reading order: cell k is row k / width,
// column k % width.
struct Cells {
  uint8_t* ext;
  uint32_t width, stride, count;
  uint8_t& at(uint32_t k) const { return ext[(k / width) * stride + k % width]; }
};

bool cells_of(uint8_t* cnv, Cells* c) {
  c->ext = cv_ext(cnv);
  c->width = get_le32(cnv + cnv_off::width);
  c->stride = get_le32(cnv + cnv_off::row_stride);
  int32_t rows = get_le32s(cnv + cnv_off::rows);
  c->count = rows > 0 ? uint32_t(rows) * c->width : 0;
  return c->ext != nullptr && c->width != 0;
}

// Which type module converts an element type.
enum class Group { none, alp, dat, num, log };

Group group_of(uint8_t type) {
  switch (type) {
    case kElemAlpha:
    case kElemAlphaNc:
    case kElemCompress: return Group::alp;
    case kElemBinary:
    case kElemPacked:
    case kElemPackedV: return Group::num;
    case kElemLogic: return Group::log;
    default: return is_elem_date(type) ? Group::dat : Group::none;
  }
}

bool editable(uint8_t* cnv) {
  if (is_elem_alp(cnv[cnv_off::type])) return true;
  cv_set_status(cnv, kCvNotAlpha);
  return false;
}

}  // namespace

uint8_t* cv_buf_reserve(std::vector<uint8_t>& buf, size_t n) {
  if (buf.size() < n) buf.resize(n);
  return buf.data();
}

uint32_t cv_addr_put(void* p) { return g_addrs.put(static_cast<uint8_t*>(p)); }
uint8_t* cv_addr_get(uint32_t h) { return g_addrs.get(h); }
void cv_addr_release(uint32_t h) { g_addrs.release(h); }

uint32_t cv_status(const uint8_t* cnv) { return get_le32(cnv + cnv_off::status); }
void cv_set_status(uint8_t* cnv, uint32_t status) { put_le32(cnv + cnv_off::status, status); }
uint8_t* cv_ext(const uint8_t* cnv) { return g_addrs.get(get_le32(cnv + cnv_off::ext_buf)); }

void cv_fill_ext(uint8_t* cnv, uint8_t c) {
  uint8_t* ext = cv_ext(cnv);
  if (ext == nullptr) return;
  int32_t rows = get_le32s(cnv + cnv_off::rows);
  uint32_t width = get_le32(cnv + cnv_off::width), stride = get_le32(cnv + cnv_off::row_stride);
  if (stride == 0) stride = width;
  for (int32_t r = 0; r < rows; ++r) std::memset(ext + size_t(r) * stride, c, width);
}

int cv_not_converted(uint8_t* cnv, bool output) {
  if (output) cv_fill_ext(cnv, '?');
  cv_set_status(cnv, kCvNoConversion);
  return 0;
}

uint8_t* cv_int_addr(const uint8_t* cnv) {
  return deref(get_le32(cnv + cnv_off::int_addr), cnv[cnv_off::int_addr_ind]);
}

int cv_init() {
  cv_buf.clear();
  cv_alt_buf.clear();
  g_dspl_copy.clear();
  cv_200_behavior = std::getenv("KIVO_184_MASKS") ? 0 : 1;
  cv_220_behavior = std::getenv("KIVO_200_ALIGNMENT") ? 0 : 1;
  cv_530_behavior = std::getenv("KIVO_OLD_NULL_DATE") ? 0 : 1;
  cv_token_reset();
  return 1;
}

void cv_reset_for_tests() {
  g_addrs.reset();
  cv_init();
}

int cv_cmpl(uint8_t* cnv, const cv_elem* e, const uint32_t* area) {
  using namespace cnv_off;
  std::memset(cnv, 0, kCnvSize);
  int32_t rows = 1;
  uint32_t width = 0;
  switch (group_of(e->type)) {
    case Group::alp:
      alp_geometry(e, area, &rows, &width);
      set_cnv_alp(cnv, e);
      break;
    case Group::dat:
      if (!set_cnv_dat(cnv, e)) return 0;
      width = get_le16(cnv + ext_len);  // the compiled display mask's length
      break;
    case Group::num:
      if (!set_cnv_num(cnv, e)) return 0;
      width = cnv[num_mask_len];
      break;
    case Group::log:
      set_cnv_log(cnv);
      width = 1;
      break;
    case Group::none:  // BAD, SUBSTR and unknown codes
      cv_set_status(cnv, kCvBadType);
      return 0;
  }
  cnv[type] = e->type;
  cnv[blank_ok] = e->blank_ok;
  put_le16(cnv + int_len, e->int_len);
  put_le32(cnv + cnv_off::rows, uint32_t(rows));
  put_le32(cnv + cnv_off::width, width);
  put_le16(cnv + ext_len, uint16_t(uint32_t(rows) * width));
  put_le32(cnv + row_stride, area ? area[1] : width);
  put_le32(cnv + int_ref, 0);
  put_le32(cnv + ext_buf, 0);
  cnv[int_addr_ind] = 1;
  cnv[tok_by_text] = 0;
  cnv[int_ref_ind] = 0;
  cnv[addr_mode] = kCnvViaAddr;
  cv_set_status(cnv, kCvOk);
  return 1;
}

uint8_t* get_int_addr_dspl(uint8_t* cnv) {
  using namespace cnv_off;
  cv_set_status(cnv, kCvNoAddr);
  switch (cnv[addr_mode]) {
    case kCnvViaAddr: return deref(get_le32(cnv + int_addr), cnv[int_addr_ind]);
    case kCnvViaRef: return deref(get_le32(cnv + int_ref), cnv[int_ref_ind]);
    case kCnvNull: return g_addrs.get(get_le32(cnv + null_addr));
    default: return nullptr;
  }
}

int cv_itoe(uint8_t* cnv) {
  using namespace cnv_off;
  cv_set_status(cnv, kCvOk);
  size_t len = get_le16(cnv + ext_len);
  uint8_t* ext = cv_ext(cnv);
  bool compare = get_le32s(cnv + cmp_mode) == 1 && ext != nullptr;
  if (compare) std::memcpy(cv_buf_reserve(g_dspl_copy, len), ext, len);
  if (get_int_addr_dspl(cnv) == nullptr) {
    cv_fill_ext(cnv, '?');
    return 0;
  }
  cv_set_status(cnv, kCvOk);
  int ok;
  switch (group_of(cnv[type])) {
    case Group::alp: ok = alp_itoe(cnv); break;
    case Group::dat: ok = dat_itoe(cnv); break;
    case Group::num: ok = num_itoe(cnv); break;
    case Group::log: ok = log_itoe(cnv); break;
    default:
      cv_set_status(cnv, kCvNoConversion);
      return 0;
  }
  if (ok && compare) put_le32(cnv + cmp_mode, std::memcmp(g_dspl_copy.data(), ext, len) == 0 ? 2 : 3);
  return ok;
}

int cv_etoi(uint8_t* cnv) {
  using namespace cnv_off;
  cv_set_status(cnv, kCvOk);
  if (cnv[skip_next] == 1) {
    cnv[skip_next] = 0;
    return 1;
  }
  switch (group_of(cnv[type])) {
    case Group::alp: return alp_etoi(cnv);
    case Group::dat: return dat_etoi(cnv);
    case Group::num: return num_etoi(cnv);
    case Group::log: return log_etoi(cnv);
    default:
      cv_set_status(cnv, kCvNoConversion);
      return 0;
  }
}

int cv_set_xlate(uint8_t* cnv, const char* id3, const char* ap3, const char* ver2, const char* name22, uint8_t mode) {
  using namespace cnv_off;
  if (cnv[type] != kElemAlpha) return 1;
  std::memcpy(cnv + alp_xl_id, id3, 3);
  std::memcpy(cnv + alp_xl_ap, ap3, 3);
  std::memcpy(cnv + alp_xl_ver, ver2, 2);
  std::memcpy(cnv + alp_xl_name, name22, 22);
  cnv[alp_xl_mode] = mode;
  return 1;
}

int cv_join(uint8_t* cnv, const uint32_t* cursor) {
  if (!editable(cnv)) return 0;
  Cells c;
  if (!cells_of(cnv, &c) || cursor[0] < 1 || cursor[1] < 1) return 0;
  uint32_t start = (cursor[0] - 1) * c.width + cursor[1];  // the cell after the cursor
  if (start >= c.count || c.at(start) != ' ') return 0;
  uint32_t first = start;
  while (first < c.count && c.at(first) == ' ') ++first;
  if (first == c.count) return 0;
  uint32_t gap = first - start;
  for (uint32_t k = first; k < c.count; ++k) c.at(k - gap) = c.at(k);
  for (uint32_t k = c.count - gap; k < c.count; ++k) c.at(k) = ' ';
  cv_etoi(cnv);
  return cv_itoe(cnv);
}

int cv_split(uint8_t* cnv, const uint32_t* cursor) {
  if (!editable(cnv)) return 0;
  Cells c;
  if (!cells_of(cnv, &c) || c.count == 0 || cursor[0] < 1 || cursor[1] < 1) return 0;
  uint32_t last = c.count;
  while (last > 0 && c.at(last - 1) == ' ') --last;
  if (last == 0 || last == c.count) return 0;  // nothing, or no room
  --last;
  uint32_t at = (cursor[0] - 1) * c.width + cursor[1] - 1;
  if (last >= at) {
    for (uint32_t k = last + 1; k > at; --k) c.at(k) = c.at(k - 1);
    c.at(at) = ' ';
  }
  return cv_etoi(cnv);
}

int cv_end_parag(uint8_t* cnv, uint32_t* cursor) {
  if (!editable(cnv)) return 0;
  Cells c;
  if (!cells_of(cnv, &c) || cursor[0] < 1 || cursor[1] < 1) return 0;
  uint32_t at = (cursor[0] - 1) * c.width + cursor[1] - 1;
  if (at < c.count) c.at(at) = com->com_end_parag;
  cv_etoi(cnv);
  cnv[cnv_off::addr_mode] = kCnvViaAddr;
  if (cursor[0] < get_le32(cnv + cnv_off::rows)) {
    cursor[0] += 1;
    cursor[1] = 1;
  } else {
    cursor[1] += 1;
  }
  return cv_itoe(cnv);
}
