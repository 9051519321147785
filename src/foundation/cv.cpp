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
#include "foundation/internal/cv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cvalp.h"
#include "foundation/internal/cvdat.h"
#include "foundation/internal/cvlog.h"
#include "foundation/internal/cvtext.h"
#include "foundation/internal/cvnum.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/os.h"
#include "foundation/pacdec.h"
#include "foundation/internal/pd.h"
#include "foundation/internal/ut.h"
#include "foundation/internal/cv_state.h"

using namespace cv_state;

// Compiles an element description into a conversion block and uses that block to turn stored
// values into display text and back. cv_cmpl builds the block without addresses; the value and the
// display buffer must be attached as handles before cv_itoe or cv_etoi picks the type module from
// the type byte. The text variants attach both for a single conversion. The editing calls shift
// display cells and then store the result through cv_etoi. cv_get_universal reads a constant's
// text and leaves the block pointing at its value, either shared or newly allocated.
uint8_t cv_200_behavior = 1;
uint8_t cv_220_behavior = 1;
uint8_t cv_530_behavior = 1;
std::vector<uint8_t> cv_buf;
std::vector<uint8_t> cv_alt_buf;

namespace cv_state {

HandleTable<uint8_t> g_addrs("cv address");
std::vector<uint8_t> g_dspl_copy;  // compare mode: the text before cv_itoe

inline constexpr int32_t kNotGiven = 32767;

// Both 0 and 32767 count as not given, so a description can leave rows or width open in either
// way.
bool given(int32_t n) { return n != 0 && n != kNotGiven; }

uint8_t* deref(uint32_t h, uint8_t indirect) {
  uint8_t* p = g_addrs.get(h);
  // In the indirect case the first address holds four bytes that are themselves a handle, so the
  // table is asked twice. Either step can give null.
  if (p != nullptr && indirect) p = g_addrs.get(get_le32(p));
  return p;
}

void put_chars(uint8_t* cnv, size_t off, const uint8_t* s, size_t n) { std::memcpy(cnv + off, s, n); }

// The alphanumeric area from the description.
void set_cnv_alp(uint8_t* cnv, const cv_elem* e) {
  using namespace cnv_off;
  static constexpr uint8_t kAlignBits[5] = {kAlignAsIs, kAlignLeft, kAlignJustify, kAlignRight, kAlignCentre};
  // An element counts as coded when it has a display length for its tokens and its kind is not
  // 255. alp_geometry uses the same test, and the two must agree.
  bool coded = e->tok_disp_len != 0 && e->tok_kind != 255;
  cnv[alp_mask_off] = 0;
  // Blanks the stretch up to the mode byte first, so what the next two copies leave uncovered
  // reads as blank, not as the zeros from cv_cmpl.
  std::memset(cnv + alp_xl_ap, ' ', alp_xl_mode - alp_xl_ap);
  cnv[alp_xl_mode] = 0;
  put_chars(cnv, alp_xl_ap, e->ap, 3);
  put_chars(cnv, alp_xl_name, e->tok_name, 22);
  cnv[alp_text_mode] = e->text_mode;
  // An alignment code above 4 falls back to as-is; wrapping is a separate flag added to the
  // alignment bits.
  cnv[alp_align] = uint8_t((e->align < 5 ? kAlignBits[e->align] : kAlignAsIs) | (e->wrap ? kAlignWrap : 0));
  cnv[alp_fill] = e->fill;
  put_chars(cnv, alp_mask, e->st_mask, kCnvMaskLen);
  cnv[alp_one] = 1;
  cnv[alp_tok_kind] = e->tok_kind;
  // Set for coded elements and for those with token text. cv_get_universal tells them apart by
  // testing alp_tok_text as well.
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
  // Columns count from 1: in an area 80 wide, column 71 leaves 80 - 71 + 1 = 10. The sum is signed
  // 64-bit, so a column beyond the area gives a negative number and then 1, not a huge unsigned
  // width.
  uint32_t room = uint32_t(left < 1 ? 1 : left);
  // With neither rows nor width given, the field is one row, cut to the room left in the area. An
  // explicit width is taken as it stands, without that cut.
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
    // With only rows given, the text is spread over them, rounding up: 50 characters in 3 rows
    // make (50 + 2) / 3 = 17 columns. At column 71 of 80 that would run over, so the width drops
    // to 10.
    if (area && int64_t(e->col) + *width > int64_t(area[1])) *width = room;
  }
}

// Cells of a multi-row field in reading order: cell k is row k / width,
// column k % width.
struct Cells {
  uint8_t* ext;
  uint32_t width, stride, count;
  // With width 10 and stride 80, cell 23 is row 2, column 3, at offset 2 * 80 + 3 = 163.
  uint8_t& at(uint32_t k) const { return ext[(k / width) * stride + k % width]; }
};

// Must succeed before Cells::at is used, because a zero width would divide by zero there. Zero or
// negative rows give a count of 0, which callers test against.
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

// The editing calls work on alphanumeric cells; another type gets kCvNotAlpha and the caller
// returns 0 with the display untouched.
bool editable(uint8_t* cnv) {
  if (is_elem_alp(cnv[cnv_off::type])) return true;
  cv_set_status(cnv, kCvNotAlpha);
  return false;
}

}  // namespace

// Growing may move the storage, so a pointer from an earlier call on the same buffer must not be
// used after a later one.
uint8_t* cv_buf_reserve(std::vector<uint8_t>& buf, size_t n) {
  if (buf.size() < n) buf.resize(n);
  return buf.data();
}

// Block fields have four bytes for an address, so they carry a table handle in place of the
// pointer. Whoever puts an address decides when to release it, as TextBinding does.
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
  // A stride of 0 means the rows follow each other directly. Otherwise just the field's own
  // columns are filled, leaving its neighbours in the area alone.
  if (stride == 0) stride = width;
  for (int32_t r = 0; r < rows; ++r) std::memset(ext + size_t(r) * stride, c, width);
}

int cv_not_converted(uint8_t* cnv, bool output) {
  if (output) cv_fill_ext(cnv, '?');
  cv_set_status(cnv, kCvNoConversion);
  return 0;
}

// Follows int_addr whatever addr_mode says, unlike get_int_addr_dspl, which chooses the field by
// the mode.
uint8_t* cv_int_addr(const uint8_t* cnv) {
  return deref(get_le32(cnv + cnv_off::int_addr), cnv[cnv_off::int_addr_ind]);
}

int cv_init() {
  cv_buf.clear();
  cv_alt_buf.clear();
  g_dspl_copy.clear();
  // The presence of the variable decides, not its value: even an empty setting switches the
  // behaviour to 0.
  cv_200_behavior = std::getenv("KIVO_184_MASKS") ? 0 : 1;
  cv_220_behavior = std::getenv("KIVO_200_ALIGNMENT") ? 0 : 1;
  cv_530_behavior = std::getenv("KIVO_OLD_NULL_DATE") ? 0 : 1;
  cv_token_reset();
  return 1;
}

// On a bad type or a failed type module this returns 0 before the common fields below are written,
// so the block is then incomplete. With a null area the field stands alone and its stride equals
// its width.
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
      // Read here because set_cnv_dat leaves the length in ext_len, a field that is written again
      // further down as rows times width.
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
  // With an area, the stride is the area's full width, so each row of the field starts in the same
  // column as the one above.
  put_le32(cnv + row_stride, area ? area[1] : width);
  put_le32(cnv + int_ref, 0);
  put_le32(cnv + ext_buf, 0);
  // A fresh block expects int_addr to lead to a second handle. Code that stores the value's own
  // handle must clear this flag, as point_at and TextBinding do.
  cnv[int_addr_ind] = 1;
  cnv[tok_by_text] = 0;
  cnv[int_ref_ind] = 0;
  cnv[addr_mode] = kCnvViaAddr;
  cv_set_status(cnv, kCvOk);
  return 1;
}

uint8_t* get_int_addr_dspl(uint8_t* cnv) {
  using namespace cnv_off;
  // The failure status is set in advance, so each null result already carries it. A caller that
  // gets an address has to put kCvOk back, as cv_itoe does.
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
  // The old text must be saved before the conversion overwrites it. Mode 1 requests the
  // comparison, which needs a display buffer.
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
  // The request is replaced by its answer: 2 for unchanged text, 3 for changed. The caller must
  // set 1 again for another comparison; a failed conversion leaves the mode at 1.
  if (ok && compare) put_le32(cnv + cmp_mode, std::memcmp(g_dspl_copy.data(), ext, len) == 0 ? 2 : 3);
  return ok;
}

namespace cv_state {
// A compiled cnv pointed at a value and a display text of `width`
// characters for one conversion; the two address handles end with it.
class TextBinding {
 public:
  // The block keeps both handle numbers after the binding ends, so it must be given new addresses
  // before it is used again.
  TextBinding(uint8_t* cnv, uint8_t* value, char* text, size_t width)
      : vh_(cv_addr_put(value)), th_(cv_addr_put(text)) {
    using namespace cnv_off;
    put_le32(cnv + int_addr, vh_);
    cnv[int_addr_ind] = 0;
    cnv[addr_mode] = 0;  // the value is at int_addr
    put_le32(cnv + ext_buf, th_);
    put_le16(cnv + ext_len, uint16_t(width));
  }
  ~TextBinding() {
    cv_addr_release(vh_);
    cv_addr_release(th_);
  }
  // A copy would release the same two handles a second time.
  TextBinding(const TextBinding&) = delete;
  TextBinding& operator=(const TextBinding&) = delete;

 private:
  uint32_t vh_, th_;
};

// At least one character, so the text buffer is not empty even when the block has no display
// length.
size_t text_width(const uint8_t* cnv) { return std::max<size_t>(get_le16(cnv + cnv_off::ext_len), 1); }
}  // namespace

int cv_itoe_text(uint8_t* cnv, uint8_t* value, std::string* text) {
  text->assign(text_width(cnv), ' ');
  TextBinding bound(cnv, value, text->data(), text->size());
  // A number overflow also counts as a result here; the status still tells the caller that it
  // happened.
  return cv_itoe(cnv) || get_le32(cnv + cnv_off::status) == kCvNumOverflow;
}

int cv_etoi_text(uint8_t* cnv, const std::string& text, uint8_t* value) {
  // Works on a copy cut or blank-filled to the display width, since the conversion takes a
  // writable buffer of exactly that length and the caller's text is const.
  std::string shown = text.substr(0, text_width(cnv));
  shown.resize(text_width(cnv), ' ');
  TextBinding bound(cnv, value, shown.data(), shown.size());
  return cv_etoi(cnv);
}

int cv_etoi(uint8_t* cnv) {
  using namespace cnv_off;
  cv_set_status(cnv, kCvOk);
  // The flag works once: this call clears it and reports success without touching the value, and
  // the next call converts again.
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

// The four names are copied with fixed lengths of 3, 3, 2 and 22 bytes, so the caller must supply
// them in full; a closing zero is not looked for. Types other than kElemAlpha are left unchanged
// and still return 1.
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

// Closes the run of blanks after the cursor. With "AB   CD" and the cursor on column 2, start is
// 2, first is 5 and the gap 3, so the field becomes "ABCD" and three blanks. Returns 0 unchanged
// if the next cell is not blank or nothing follows the blanks.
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
  // Moving left goes upward through the cells, so each one is read before it is overwritten.
  for (uint32_t k = first; k < c.count; ++k) c.at(k - gap) = c.at(k);
  for (uint32_t k = c.count - gap; k < c.count; ++k) c.at(k) = ' ';
  // The shifted text is stored and then displayed again from the stored value. The result returned
  // is that of the display step.
  cv_etoi(cnv);
  return cv_itoe(cnv);
}

// Opens one blank at the cursor. In "ABCD  " with the cursor on column 3, the last character is
// cell 3 and at is 2, giving "AB CD ". A full last cell means no room and returns 0, so no
// character is pushed out.
int cv_split(uint8_t* cnv, const uint32_t* cursor) {
  if (!editable(cnv)) return 0;
  Cells c;
  if (!cells_of(cnv, &c) || c.count == 0 || cursor[0] < 1 || cursor[1] < 1) return 0;
  uint32_t last = c.count;
  while (last > 0 && c.at(last - 1) == ' ') --last;
  if (last == 0 || last == c.count) return 0;  // nothing, or no room
  --last;
  uint32_t at = (cursor[0] - 1) * c.width + cursor[1] - 1;
  // A cursor beyond the text has nothing to shift. The loop runs downward because each cell is
  // copied to the one on its right, which must already have been moved.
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
  // A cursor outside the field writes no mark, but the conversions and the cursor move below still
  // take place.
  if (at < c.count) c.at(at) = com->com_end_parag;
  cv_etoi(cnv);
  // Selects int_addr as the source for the cv_itoe call at the end, in case the block was showing
  // its null value or a reference.
  cnv[cnv_off::addr_mode] = kCnvViaAddr;
  if (cursor[0] < get_le32(cnv + cnv_off::rows)) {
    cursor[0] += 1;
    cursor[1] = 1;
  } else {
    // On the last row there is no next line to go to, so the cursor moves one column to the right.
    cursor[1] += 1;
  }
  return cv_itoe(cnv);
}

// --- universal values of constants ---------------------------------------
//
// Small common values point at the constants of the common area (shared,
// never freed); other values are allocated from the caller's pool, or
// without a pool from g_univ_buf, which is not a conversion buffer: the
// conversion that reads an alphanumeric constant runs over cv_buf without
// overwriting the value it writes.

namespace cv_state {

std::vector<uint8_t> g_univ_buf;

constexpr int kMaxDigits = 31;
// Digits a packed-variable constant may carry before its decimals round.
constexpr int kPdVarConstDigits = 17;

// Without a pool the one shared buffer is reused, so a value lasts just until the next call
// without a pool. A caller that keeps several constants must pass a pool.
uint8_t* univ_alloc(MmPool* pool, size_t n) {
  if (n == 0) n = 1;
  if (pool != nullptr) return static_cast<uint8_t*>(mm_alloc(pool, n));
  return cv_buf_reserve(g_univ_buf, n);
}

// The value may be a shared constant of the common area. The const is cast away for the table
// alone, and nothing may write through this address in that case.
void point_at(uint8_t* cnv, const uint8_t* value) {
  put_le32(cnv + cnv_off::int_addr, cv_addr_put(const_cast<uint8_t*>(value)));
  cnv[cnv_off::int_addr_ind] = 0;
  cnv[cnv_off::addr_mode] = kCnvViaAddr;
}

// The binary constant of the width (entries at 0, 4 and 12).
const uint8_t* bin_const(const uint8_t* table, int width) { return table + (width == 1 ? 0 : width == 2 ? 4 : 12); }

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A shared constant for the values 0, 1, -1, 2 and 10, or null.
const uint8_t* small_const(uint32_t mag, bool neg, bool packed, int width) {
  // Stays null for values without a constant, including -2 and -10, and the caller then allocates.
  const uint8_t* t = nullptr;
  if (mag == 0) t = packed ? com->com_pd_zero : com->com_bin_zero;
  else if (mag == 1) t = neg ? (packed ? com->com_pd_minus_one : com->com_bin_minus_one) : (packed ? com->com_pd_one : com->com_bin_one);
  else if (mag == 2 && !neg) t = packed ? com->com_pd_two : com->com_bin_two;
  else if (mag == 10 && !neg) t = packed ? com->com_pd_ten : com->com_bin_ten;
  if (t == nullptr) return nullptr;
  // Packed numbers are right-aligned, so a shorter one is the tail of the constant. The width must
  // not exceed kPdFastLen, or the pointer would fall before the table.
  return packed ? t + (kPdFastLen - width) : bin_const(t, width);
}

// Free mode of the numeric types: a PACKED constant of the number's own size.
int own_packed(uint8_t* cnv, const cv_number& n, bool scanned, int* shared, MmPool* pool) {
  using namespace cnv_off;
  // Two digits fit in a byte and the sign takes half of one: 123.45 has five digits, and 5 / 2 + 1
  // gives 3 bytes. Four digits also need 3.
  int len = (n.int_dig + n.dec) / 2 + 1;
  cnv[type] = kElemPacked;
  put_le16(cnv + int_len, uint16_t(len));
  cnv[num_subtype] = 7;
  cnv[num_total] = uint8_t(n.int_dig + n.dec);
  cnv[num_int_dig] = n.int_dig;
  cnv[num_dec] = n.dec;
  cnv[num_null] = 0;
  // Records the sign this constant actually has, so a positive one is described as unsigned.
  cnv[num_signed] = n.sign;
  uint8_t* v = univ_alloc(pool, size_t(len));
  int stored = pd_set(v, len, n.pd, 16);
  point_at(cnv, v);
  *shared = 0;
  return scanned && stored;
}

// Clamps the parts of a strict date constant within its range.
void clamp_parts(date_desc* d) {
  bool all_zero = true;
  for (int p = d->lo; p <= d->hi; ++p)
    if (dpart(d, p) != 0) all_zero = false;
  // All parts zero is the null date and must stay so; clamping would turn it into month 1, day 1.
  if (all_zero) return;
  auto in = [&](int p) { return p >= d->lo && p <= d->hi; };
  // The month has to be clamped before the day, because it indexes the day table below.
  if (in(PART_MM)) dpart(d, PART_MM) = int8_t(std::clamp<int>(dpart(d, PART_MM), 1, 12));
  if (in(PART_DD)) {
    int days = 31;
    if (in(PART_MM)) {
      int32_t year = int32_t(dpart(d, PART_CC)) * 100 + dpart(d, PART_YY);
      const int16_t* tbl = cv_leap_year(year) ? leap_tbl : norm_tbl;
      int m = dpart(d, PART_MM);
      // The table holds running totals, so the difference of two neighbours is the length of the
      // month. A day of 31 in February thus becomes 28, or 29 in a leap year.
      days = tbl[m] - tbl[m - 1];
    }
    dpart(d, PART_DD) = int8_t(std::clamp<int>(dpart(d, PART_DD), 1, days));
  }
  if (in(PART_HH)) dpart(d, PART_HH) = int8_t(std::min<int>(dpart(d, PART_HH), 23));
  if (in(PART_MN)) dpart(d, PART_MN) = int8_t(std::min<int>(dpart(d, PART_MN), 59));
  if (in(PART_SS)) dpart(d, PART_SS) = int8_t(std::min<int>(dpart(d, PART_SS), 59));
}

// A date constant: the text read as a universal date and written in the
// element's form, or in free mode as a binary calendar date of its own range.
int universal_date(uint8_t* cnv, const uint8_t* text, size_t len, int strict, int* shared, MmPool* pool) {
  using namespace cnv_off;
  *shared = 0;
  date_desc u;
  uint8_t buf[kUniDateLen];
  std::memset(buf, ' ', sizeof buf);
  // Text beyond kUniDateLen is cut and shorter text is followed by blanks, while u.len keeps the
  // used length.
  std::memcpy(buf, text, std::min<size_t>(len, kUniDateLen));
  UNIVERSAL_DATE(&u, buf, kUniDateLen);
  u.len = uint16_t(std::min<size_t>(len, kUniDateLen));
  u.hi = cnv[dat_hi];
  u.lo = cnv[dat_lo];
  int exact = cv_ntos_date(&u);
  // The parts read must reach at least as high and as low as the element's range. A null date
  // skips this test and keeps the element's form.
  bool covers = u.hi >= cnv[dat_hi] && u.lo <= cnv[dat_lo];
  if (!date_is_null(&u) && !covers) {
    if (!strict) {
      static const char kTokens[] = "~8Z~7Z~6Z~5Z~4Z~3Z~2Z~1Z";
      // Each token has three characters and they start at part 8. For parts 6 down to 4, from is 6
      // and n is 9, which picks "~6Z~5Z~4Z".
      size_t from = size_t(8 - u.hi) * 3, n = size_t(u.hi - u.lo + 1) * 3;
      cnv[type] = kElemDateBg;
      std::memset(cnv + dat_st_mask, ' ', kCnvMaskLen);
      std::memcpy(cnv + dat_st_mask, kTokens + from, n);
      cnv[dat_st_len] = uint8_t(n);
      cnv[dat_st_ord] = 0;
      cnv[dat_st_24h] = 1;
      cnv[dat_hi] = u.hi;
      cnv[dat_lo] = u.lo;
      cnv[dat_item] = 0;
      // Four bytes for the calendar parts and four for the time parts, each counted if the range
      // touches it; a range over both takes 8.
      put_le16(cnv + int_len, uint16_t((u.hi >= PART_DD ? 4 : 0) + (u.lo <= PART_HH ? 4 : 0)));
    } else {
      u.hi = cnv[dat_hi];
      u.lo = cnv[dat_lo];
      // The strict form keeps the element's range, so parts the text did not supply are brought to
      // valid values: a month or day of 0 becomes 1, unless the whole date is zero.
      clamp_parts(&u);
    }
  }
  uint8_t* v = univ_alloc(pool, get_le16(cnv + int_len));
  point_at(cnv, v);
  date_desc d;
  // The block must have its final type, length and address by now, since the target date is set up
  // from it.
  INT_DATE(&d, cnv, 1);
  std::memcpy(d.part, u.part, sizeof d.part);
  return exact && cv_ston_date(&d);
}

}  // namespace

// Returns whether the stored bytes read back as the same number. In one byte, -100 does, but -200
// is stored as 56 and gives 0. A positive number is read back unsigned, so 200 passes; the limit
// of a signed element is checked by the caller.
int put_bin(uint8_t* addr, int len, uint32_t magnitude, bool negative) {
  uint32_t v = negative ? uint32_t(0) - magnitude : magnitude;
  if (len == 1) {
    addr[0] = uint8_t(v);
    return negative ? uint32_t(-int32_t(int8_t(addr[0]))) == magnitude : addr[0] == magnitude;
  }
  if (len == 2) {
    put_le16(addr, uint16_t(v));
    return negative ? uint32_t(-int32_t(get_le16s(addr))) == magnitude : get_le16(addr) == magnitude;
  }
  put_le32(addr, v);
  return 1;
}

int get_number(cv_number* n, const uint8_t* t, size_t len) {
  // The fields are input first and output later: int_dig and dec arrive as limits, sign as
  // permission for negatives, exact as a demand for exactly dec decimals. They must be saved here
  // because the end of the function overwrites them with what was found.
  int max_int = n->int_dig, max_dec = n->dec;
  bool exact = n->exact, neg_ok = n->sign;
  std::string idig, ddig;
  bool neg = false, sign = false, ok = true, any = false;
  size_t p = 0;
  while (p < len && t[p] == ' ') ++p;
  if (p < len && (t[p] == '+' || t[p] == '-')) {
    sign = true;
    neg = t[p++] == '-';
  }
  for (; p < len && digit(t[p]); ++p) {
    any = true;
    // Leading zeros take no digit position: "007.50" leaves "7" before the point and, once
    // trailing zeros go, "5" after it.
    if (idig.empty() && t[p] == '0') continue;  // a leading zero
    if (idig.size() >= size_t(kMaxDigits)) ok = false;
    else idig += char(t[p]);
  }
  if (p < len && (t[p] == '.' || t[p] == ',')) {
    for (++p; p < len && digit(t[p]); ++p) {
      any = true;
      // Decimals past 31 digits in total are dropped without an error, whereas an integer part
      // that long makes the result fail.
      if (idig.size() + ddig.size() < size_t(kMaxDigits)) ddig += char(t[p]);
    }
    while (!ddig.empty() && ddig.back() == '0') ddig.pop_back();
  }
  // A trailing sign is accepted if none came first: "5-" is -5. In "-5-" the last sign stays
  // unread, so the final test fails.
  if (!sign && p < len && (t[p] == '+' || t[p] == '-')) neg = t[p++] == '-';
  std::string all = idig + ddig;
  size_t lead = all.find_first_not_of('0');
  all = lead == std::string::npos ? "" : all.substr(lead);
  // Zero carries no sign, so "-0" is accepted where negatives are not allowed.
  if (all.empty()) neg = false;
  if (neg && !neg_ok) ok = false;
  int dec = int(ddig.size());
  int ints = int(idig.size());
  cv_pd_of_digits(n->pd, 16, all, neg);
  if (exact) {
    // Brings the number to the demanded scale: "1.5" with two decimals becomes the digits 150. The
    // integer digits are then counted anew from the shifted number.
    if (!pd_shft(n->pd, 16, max_dec - dec)) ok = false;
    dec = max_dec;
    ints = std::max(0, int(cv_pd_digits(n->pd, 16).size()) - dec);
    ints = std::min(ints, kMaxDigits - dec);
  } else if (dec < max_dec && ints <= max_int) {
    if (pd_shft(n->pd, 16, max_dec - dec)) dec = max_dec;
  }
  // Blank text is a valid zero, but it must still have one digit position, after the point if the
  // element has no integer digits.
  if (!any) {
    neg = false;
    if (max_int == 0 && !exact) dec = std::max(dec, 1);
    else ints = std::max(ints, 1);
  }
  // From here on the flag means that the number fits the given limits at the given scale.
  n->exact = dec == max_dec && ints <= max_int;
  n->bin_fits = 0;
  n->bin = 0;
  if (n->bin_len != 0) {
    std::string d = cv_pd_digits(n->pd, 16);
    uint64_t v = 0;
    // Ten digits are enough for 32 bits. Longer numbers are ruled out by their length, so it does
    // not matter if the 64-bit sum wraps for them.
    bool fits = d.size() <= 10;
    for (char c : d) v = v * 10 + uint64_t(c - '0');
    if (v > 0xFFFFFFFFull) fits = false;
    if (n->bin_len == 1 && v > 0xFF) fits = false;
    else if (n->bin_len == 2 && v > 0xFFFF) fits = false;
    else if (n->bin_len != 1 && n->bin_len != 2 && n->bin_len != 4) os_fault("CV.C", __LINE__, "Illegal bin nbr length (cv.c)");
    // A negative magnitude with its top bit set is refused, which includes -2147483648.
    // cv_get_universal admits that one value again.
    if (neg && (!neg_ok || (v & 0x80000000u))) fits = false;
    n->bin = uint32_t(v);
    n->bin_fits = fits;
  }
  n->sign = neg;
  n->int_dig = uint8_t(ints);
  n->dec = uint8_t(dec);
  while (p < len && t[p] == ' ') ++p;
  return ok && p == len;
}

int cv_get_universal(uint8_t* cnv, int strict, int* shared, MmPool* pool) {
  using namespace cnv_off;
  // Lets callers that do not care about sharing pass null. The flag ends as 1 if the block points
  // into the common area and 0 if the value was allocated.
  int dummy = 0;
  if (shared == nullptr) shared = &dummy;
  const uint8_t* text = cv_ext(cnv);
  size_t len = text ? get_le16(cnv + ext_len) : 0;
  if (text == nullptr) text = com->com_blanks;
  uint16_t ilen = get_le16(cnv + int_len);
  uint8_t t = cnv[type];
  *shared = 1;
  if (t == kElemLogic) {
    // Strict mode keeps the element's own type and length; free mode may reshape the block to suit
    // the constant.
    if (strict && ilen != 1) os_fault("CV.C", __LINE__, "cv_get_universal() - bad logic length");
    uint8_t c = len ? text[0] : ' ';
    const uint8_t* yn = com->com_yes_no;
    const uint8_t* v = &com->com_log_true;
    int ok = 1;
    if (c == yn[2] || c == yn[3] || c == '0' || c == 'N' || c == 'n') v = &com->com_log_false;
    else if (c == ' ') v = com->com_blanks;
    else if (!(c == yn[0] || c == yn[1] || c == '1' || c == 'Y' || c == 'y')) ok = 0;
    // One character is the whole constant, so anything but blanks after it makes the result 0. The
    // block still gets an address, hence the result must be checked.
    for (size_t i = 1; i < len; ++i)
      if (text[i] != ' ') ok = 0;
    put_le16(cnv + int_len, 1);
    point_at(cnv, v);
    return ok;
  }
  if (t == kElemBinary || t == kElemPacked || t == kElemPackedV) {
    cv_number n{};
    bool var = t == kElemPackedV;
    n.int_dig = var ? 15 : cnv[num_int_dig];
    n.dec = var ? 0 : cnv[num_dec];
    // Packed types also ask for a 32-bit value, which is used to recognise the small shared
    // constants.
    n.bin_len = t == kElemBinary ? uint8_t(ilen) : 4;
    n.sign = var ? 1 : cnv[num_signed];
    n.exact = var ? 0 : uint8_t(strict != 0);
    bool scanned = get_number(&n, text, len) == 1;
    // After get_number this field no longer means that negatives are allowed but that the number
    // is negative.
    bool neg = n.sign;
    if (t == kElemBinary) {
      // In free mode a number stays binary if it fits the element as it is. For an element without
      // decimals, 1.5 becomes a packed constant of two digits in 2 bytes.
      if (!strict && !(n.exact && n.bin_fits)) return own_packed(cnv, n, scanned, shared, pool);
      if (const uint8_t* c = small_const(n.bin, neg, false, ilen); c && n.bin_fits) {
        point_at(cnv, c);
        return scanned;
      }
      uint32_t lim = ilen == 1 ? 127 : ilen == 2 ? 32767 : 2147483647u;
      if (!cnv[num_signed]) lim = ilen == 1 ? 255 : ilen == 2 ? 65535 : 0xFFFFFFFFu;
      bool fits = n.bin_fits || (neg && n.bin == 0x80000000u && ilen == 4 && cnv[num_signed]);
      // A signed element reaches one further below zero: with a limit of 127, -128 is accepted and
      // 128 is not.
      fits = fits && (neg ? cnv[num_signed] && n.bin <= lim + 1 : n.bin <= lim);
      uint8_t* v = univ_alloc(pool, ilen);
      int exact = put_bin(v, ilen, n.bin, neg);
      point_at(cnv, v);
      *shared = 0;
      return scanned && fits && exact;
    }
    if (!strict) return own_packed(cnv, n, scanned, shared, pool);
    if (var) {
      if (ilen != kPdVarLen) os_fault("CV.C", __LINE__, "cv_get_universal() - bad pd var length");
      // Decimals beyond 17 digits are rounded away; what is left must then
      // fit the 15 digits of the eight digit bytes, or the constant is refused.
      int excess = n.int_dig + n.dec - kPdVarConstDigits;
      if (excess > 0) {
        int drop = std::min<int>(excess, n.dec);
        pd_shft(n.pd, 16, -drop);
        // Keeps the binary value in step with the dropped decimals, because it is compared with
        // the small constants next.
        for (int i = 0; i < drop; ++i) n.bin /= 10;
        n.dec = uint8_t(n.dec - drop);
      }
      if (n.dec == 0 && n.bin_fits) {
        if (const uint8_t* c = small_const(n.bin, neg, true, kPdFastLen)) {
          point_at(cnv, c);  // the byte after each constant is zero: the scale
          return scanned;
        }
      }
      uint8_t* v = univ_alloc(pool, kPdVarLen);
      int stored = pd_set(v, kPdVarDigitLen, n.pd, 16);
      v[kPdVarDigitLen] = n.dec;
      point_at(cnv, v);
      *shared = 0;
      return scanned && stored;
    }
    // The comparison uses the scaled number: 0.1 in an element with two decimals is 10 and shares
    // the constant for ten.
    if (n.bin_fits && ilen <= kPdFastLen) {
      if (const uint8_t* c = small_const(n.bin, neg, true, ilen)) {
        point_at(cnv, c);
        return scanned;
      }
    }
    uint8_t* v = univ_alloc(pool, ilen);
    int stored = ilen >= 1 && pd_set(v, ilen, n.pd, 16);
    point_at(cnv, v);
    *shared = 0;
    return scanned && stored;
  }
  if (t == kElemAlpha || t == kElemAlphaNc || t == kElemCompress) {
    // A code stands for the text here. Elements that merely carry token text are handled as
    // ordinary text.
    bool coded = get_le32(cnv + alp_tok_grp) != 0 && !cnv[alp_tok_text];
    size_t used = ut_buflen(text, len);
    if (used == 0) {
      if (coded) {
        // A blank coded constant is stored as -1 in the width of the element.
        point_at(cnv, bin_const(com->com_bin_minus_one, ilen));
      } else if (strict && ilen > sizeof com->com_blanks) {
        uint8_t* v = univ_alloc(pool, ilen);
        std::memset(v, ' ', ilen);
        point_at(cnv, v);
        *shared = 0;
      } else {
        point_at(cnv, com->com_blanks);
      }
      if (!strict) put_le16(cnv + int_len, 1);
      return 1;
    }
    *shared = 0;
    if (!strict && !coded) {
      // In free mode the constant becomes exactly its text without trailing blanks. Mask and
      // alignment are reset so that they do not alter it later.
      put_le16(cnv + int_len, uint16_t(used));
      cnv[alp_mask_off] = 0;
      std::memset(cnv + alp_mask, ' ', kCnvMaskLen);
      cnv[alp_align] = kAlignAsIs;
      cnv[alp_fill] = ' ';
      cnv[alp_input] = 2;
      uint8_t* v = univ_alloc(pool, used);
      std::memcpy(v, text, used);
      point_at(cnv, v);
      return 1;
    }
    // In free mode a coded constant gets a four-byte code, whatever length the element had.
    if (!strict) put_le16(cnv + int_len, ilen = 4);
    // The constant is one row of its own length.
    put_le32(cnv + rows, 1);
    // The text does not lie in the field's own rows, so the geometry must describe a single row
    // before cv_etoi reads it.
    put_le32(cnv + width, uint32_t(len));
    put_le32(cnv + row_stride, uint32_t(len));
    uint8_t* v = univ_alloc(pool, ilen);
    // The address has to be in place first, because cv_etoi writes the value through the block.
    point_at(cnv, v);
    return cv_etoi(cnv);
  }
  if (is_elem_date(t)) return universal_date(cnv, text, len, strict, shared, pool);
  os_fault("CV.C", __LINE__, "cv_get_universal() - bad cnv_type");
  *shared = 0;
  return 0;
}
