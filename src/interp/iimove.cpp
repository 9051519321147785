// The move and conversion instructions: character and segment moves, moves
// between packed layouts, moves between logic, binary, packed and text
// values, and the conditional move of a null value. Register 1 addresses
// the destination, register 2 the source; conversions to binary leave
// their result in the word of work area 2 for INST_CMPRS_BIN to store.
//
// What holds: a packed move that would lose a significant digit leaves the
// destination as it was and raises 300540; no handler writes past the
// lengths its instruction gives.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/pacdec.h"
#include "interp/internal/ii.h"

namespace {

constexpr uint32_t kMsgOverflow = 300540;   // a value that does not fit its destination
constexpr uint32_t kMsgUnsigned = 100550;   // a negative value for an unsigned binary field
constexpr int kWideLen = 16;                // a work area's packed value
constexpr int kVarDigitsMax = 15;           // significant digits a packed variable keeps

// Raises a run-time error; the handler returns at once after it.
void fail(IiExecBlock* blk, IiCtx* ctx, uint32_t msg) { err_handler(ctx, blk, msg); }

// Stores a packed value of `len` bytes and `scale` decimals as a packed
// variable at `var`: decimals are dropped (rounded half up) while more than
// 15 significant digits remain. False when it still does not fit (`var`
// unchanged).
bool store_var(uint8_t* var, uint8_t* pd, int len, int scale) {
  int digits = ii_pd_digits(pd, len);
  int drop = 0;
  if (digits > kVarDigitsMax) drop = std::min(digits - kVarDigitsMax, scale);
  if (drop > 0) pd_shft(pd, len, -drop);
  if (pd_set(var, kPdVarDigitLen, pd, len) == 0) return false;
  var[kPdVarDigitLen] = uint8_t(scale - drop);
  return true;
}

void inst_move_char(IiExecBlock*, IiCtx* ctx) {
  uint16_t n = get_le16(ctx->pc + MOVE_CHAR_OFF_LEN);
  std::memmove(ctx->reg[0], ctx->reg[1], n);
  ii_app_record(ctx, ctx->reg[0], n);
  PC_ADJUST(inst_len_of<INST_MOVE_CHAR>(), ctx);
}

void inst_move_char_pad(IiExecBlock*, IiCtx* ctx) {
  uint16_t n = get_le16(ctx->pc + MOVE_CHAR_PAD_OFF_LEN);
  uint16_t pad = get_le16(ctx->pc + MOVE_CHAR_PAD_OFF_PAD);
  std::memmove(ctx->reg[0], ctx->reg[1], n);
  std::memset(ctx->reg[0] + n, ' ', pad);
  ii_app_record(ctx, ctx->reg[0], n);
  PC_ADJUST(inst_len_of<INST_MOVE_CHAR_PAD>(), ctx);
}

void inst_copy_seg(IiExecBlock*, IiCtx* ctx) {
  uint32_t len = get_le32(ctx->pc + COPY_SEG_OFF_LEN);
  uint32_t src = get_le32(ctx->pc + COPY_SEG_OFF_SRC);
  uint32_t dst = get_le32(ctx->pc + COPY_SEG_OFF_DST);
  if (src == kCopySegBlank) {
    std::memset(ctx->reg[0] + dst, ' ', len);
    ii_app_record(ctx, ctx->reg[0], dst);
  } else {
    std::memmove(ctx->reg[0] + dst, ctx->reg[1] + src, len);
    ii_app_record(ctx, ctx->reg[0], dst + len);
  }
  PC_ADJUST(inst_len_of<INST_COPY_SEG>(), ctx);
}

void inst_move_pd(IiExecBlock* blk, IiCtx* ctx) {
  int slen = get_le16(ctx->pc + MOVE_PD_OFF_SRC_LEN);
  int dlen = get_le16(ctx->pc + MOVE_PD_OFF_DST_LEN);
  if (pd_set(ctx->reg[0], dlen, ctx->reg[1], slen) == 0) return fail(blk, ctx, kMsgOverflow);
  PC_ADJUST(inst_len_of<INST_MOVE_PD>(), ctx);
}

// dst := src * 10^shift on the fields' values as scaled integers (64 bits
// where both fields have at most 8 bytes), by the rules of the 16-byte
// path: up exactly within 31 digits, down rounded half up on the
// magnitude, the result in the session's sign nibbles. False, nothing
// written, where that path must decide: a nibble that is no digit, a
// field longer than 16 bytes, a value that does not fit (the 16-byte path
// then fails with its own message). The work area the 16-byte path passes
// through is not written: no instruction reads it before writing it.
bool move_scaled(uint8_t* dst, int dlen, const uint8_t* src, int slen, int32_t shift) {
  if (shift > pd_scaled::kWideDigits || shift < -pd_scaled::kWideDigits - 1) return false;
  if (slen <= 8 && dlen <= 8 && shift <= 17) {
    int64_t v;
    if (!pd_to_i64(src, slen, &v)) return false;
    if (shift > 0 && !pd_scaled::scale_up(&v, shift, 18)) return false;
    if (shift < 0) v = -shift > 18 ? 0 : pd_scaled::scale_down(v, -shift);
    return pd_of_i64(dst, dlen, v);
  }
  __int128 v;
  if (!pd_to_int(src, slen, &v)) return false;
  if (shift > 0 && !pd_scaled::scale_up(&v, shift, pd_scaled::kWideDigits)) return false;
  if (shift < 0) v = pd_scaled::scale_down(v, -shift);
  return pd_of_int(dst, dlen, v);
}

void inst_move_pd_shft(IiExecBlock* blk, IiCtx* ctx) {
  int slen = int(get_le32(ctx->pc + MOVE_PD_SHFT_OFF_SRC_LEN));
  int dlen = int(get_le32(ctx->pc + MOVE_PD_SHFT_OFF_DST_LEN));
  int32_t shift = int32_t(get_le32(ctx->pc + MOVE_PD_SHFT_OFF_SHIFT));
  if (!move_scaled(ctx->reg[0], dlen, ctx->reg[1], slen, shift)) {
    uint8_t* w = ctx->work[1].pd;
    if (pd_set(w, kWideLen, ctx->reg[1], slen) == 0 || pd_shft(w, kWideLen, shift) == 0 ||
        pd_set(ctx->reg[0], dlen, w, kWideLen) == 0)
      return fail(blk, ctx, kMsgOverflow);
  }
  PC_ADJUST(inst_len_of<INST_MOVE_PD_SHFT>(), ctx);
}

void inst_move_fix_var(IiExecBlock* blk, IiCtx* ctx) {
  int dlen = get_le16(ctx->pc + MOVE_FIX_VAR_OFF_DST_LEN);
  int dscale = ctx->pc[MOVE_FIX_VAR_OFF_DST_SCALE];
  int sscale = ctx->reg[1][kPdVarDigitLen];
  if (!move_scaled(ctx->reg[0], dlen, ctx->reg[1], kPdVarDigitLen, dscale - sscale)) {
    uint8_t* w = ctx->work[1].pd;
    if (pd_set(w, kWideLen, ctx->reg[1], kPdVarDigitLen) == 0 || pd_shft(w, kWideLen, dscale - sscale) == 0 ||
        pd_set(ctx->reg[0], dlen, w, kWideLen) == 0)
      return fail(blk, ctx, kMsgOverflow);
  }
  PC_ADJUST(inst_len_of<INST_MOVE_FIX_VAR>(), ctx);
}

void inst_move_var_fix(IiExecBlock* blk, IiCtx* ctx) {
  int sscale = ctx->pc[MOVE_VAR_FIX_OFF_SRC_SCALE];
  int slen = ctx->pc[MOVE_VAR_FIX_OFF_SRC_LEN];
  if (!pd_length_ok(slen)) return fail(blk, ctx, kMsgOverflow);
  uint8_t w[kPdMaxLen];
  std::memcpy(w, ctx->reg[1], size_t(slen));
  if (!store_var(ctx->reg[0], w, slen, sscale)) return fail(blk, ctx, kMsgOverflow);
  PC_ADJUST(inst_len_of<INST_MOVE_VAR_FIX>(), ctx);
}

// Numeric text ("." before the decimals) as a 16-byte packed value in `w`;
// its decimals, or -1 when the text is not a number that fits.
int text_to_pd(const uint8_t* text, uint16_t len, uint8_t* w) {
  pd_ref r{w, kWideLen, 0, 0};
  if (pd_cva(reinterpret_cast<const char*>(text), len, '.', &r) == 0) return -1;
  return r.dec;
}

void inst_move_var_char(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* w = ctx->work[1].pd;
  int dec = text_to_pd(ctx->reg[1], get_le16(ctx->pc + MOVE_VAR_CHAR_OFF_LEN), w);
  if (dec < 0 || !store_var(ctx->reg[0], w, kWideLen, dec)) return fail(blk, ctx, kMsgOverflow);
  PC_ADJUST(inst_len_of<INST_MOVE_VAR_CHAR>(), ctx);
}

void inst_move_pd_char(IiExecBlock* blk, IiCtx* ctx) {
  int dscale = ctx->pc[MOVE_PD_CHAR_OFF_DST_SCALE];
  int n = ctx->pc[MOVE_PD_CHAR_OFF_WORK];
  if (n < 1 || n > 4) n = 1;
  IiWork& work = ctx->work[n - 1];
  int dec = text_to_pd(ctx->reg[1], get_le16(ctx->pc + MOVE_PD_CHAR_OFF_LEN), work.pd);
  if (dec < 0 || pd_shft(work.pd, kWideLen, dscale - dec) == 0) return fail(blk, ctx, kMsgOverflow);
  work.scale = uint8_t(dscale);
  PC_ADJUST(inst_len_of<INST_MOVE_PD_CHAR>(), ctx);
}

void inst_move_log(IiExecBlock*, IiCtx* ctx) {
  ctx->reg[0][0] = ctx->reg[1][0];
  PC_ADJUST(inst_len_of<INST_MOVE_LOG>(), ctx);
}

void inst_move_bin_log(IiExecBlock*, IiCtx* ctx) {
  bool on = ctx->pc[MOVE_BIN_LOG_OFF_FLAG] != 0 && ctx->reg[1][0] == '1';
  int scale = ctx->pc[MOVE_BIN_LOG_OFF_SCALE];
  ii_set_work_word(ctx, 2, on ? com->com_pow10[scale < 10 ? scale : 0] : 0);
  PC_ADJUST(inst_len_of<INST_MOVE_BIN_LOG>(), ctx);
}

void inst_move_fix_log(IiExecBlock* blk, IiCtx* ctx) {
  int dlen = int(get_le32(ctx->pc + MOVE_FIX_LOG_OFF_DST_LEN));
  bool on = get_le32(ctx->pc + MOVE_FIX_LOG_OFF_FLAG) != 0 && ctx->reg[1][0] == '1';
  int scale = int(get_le32(ctx->pc + MOVE_FIX_LOG_OFF_SCALE));
  uint8_t* w = ctx->work[1].pd;
  pd_set(w, kWideLen, on ? com->com_pd_one : com->com_pd_zero, kPdFastLen);
  if (pd_shft(w, kWideLen, scale) == 0 || pd_set(ctx->reg[0], dlen, w, kWideLen) == 0)
    return fail(blk, ctx, kMsgOverflow);
  PC_ADJUST(inst_len_of<INST_MOVE_FIX_LOG>(), ctx);
}

void inst_move_var_log(IiExecBlock*, IiCtx* ctx) {
  pd_set(ctx->reg[0], kPdVarDigitLen, ctx->reg[1][0] == '1' ? com->com_pd_one : com->com_pd_zero, kPdFastLen);
  ctx->reg[0][kPdVarDigitLen] = 0;
  PC_ADJUST(inst_len_of<INST_MOVE_VAR_LOG>(), ctx);
}

void inst_bin_to_log(IiExecBlock*, IiCtx* ctx) {
  int size = ctx->pc[BIN_TO_LOG_OFF_SIZE];
  ctx->reg[0][0] = ii_bin_get(ctx->reg[1], size, false) != 0 ? '1' : '0';
  PC_ADJUST(inst_len_of<INST_BIN_TO_LOG>(), ctx);
}

void inst_alp_to_log(IiExecBlock*, IiCtx* ctx) {
  uint8_t c = ctx->reg[1][0];
  uint8_t out = '1';
  if (c == ' ')
    out = ' ';
  else if (c == '0' || c == com->com_log_false || c == com->com_yes_no[2] || c == com->com_yes_no[3])
    out = '0';
  ctx->reg[0][0] = out;
  PC_ADJUST(inst_len_of<INST_ALP_TO_LOG>(), ctx);
}

void inst_log_to_alp(IiExecBlock*, IiCtx* ctx) {
  // The text goes to work area 1 for the formatting step that follows.
  uint8_t* w = ii_work_text(1);
  std::memset(w, ' ', 32);
  uint8_t c = ctx->reg[1][0];
  if (c == '0') w[0] = com->com_yes_no[3];
  if (c == '1') w[0] = com->com_yes_no[1];
  ii_app_record(ctx, ctx->reg[0], 1);
  PC_ADJUST(inst_len_of<INST_LOG_TO_ALP>(), ctx);
}

void inst_alp_to_bin(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* text = ctx->reg[1];
  uint16_t len = get_le16(ctx->pc + ALP_TO_BIN_OFF_LEN);
  int max_digits = ctx->pc[ALP_TO_BIN_OFF_DIGITS] + ctx->pc[ALP_TO_BIN_OFF_DEC];
  int want_dec = ctx->pc[ALP_TO_BIN_OFF_DEC];
  bool is_signed = ctx->pc[ALP_TO_BIN_OFF_SIGNED] != 0;
  uint16_t i = 0;
  while (i < len && text[i] == ' ') ++i;
  // The value is read in 64 bits and decided on at the end: a text of ten
  // digits or more can exceed the 32-bit word, and must not wrap into it.
  constexpr uint64_t kCap = uint64_t(1) << 40;  // beyond any word, and far from wrapping
  uint64_t value = 0;
  int digits = 0, dec = 0;
  bool neg = false, in_dec = false;
  for (; i < len; ++i) {
    uint8_t c = text[i];
    if (c >= '0' && c <= '9') {
      if (digits >= max_digits) {
        if (c > '4') ++value;
        break;
      }
      value = std::min(value * 10 + uint64_t(c - '0'), kCap);
      ++digits;
      if (in_dec) ++dec;
    } else if (c == '-') {
      neg = true;
    } else if (c == '.') {
      in_dec = true;
    } else {
      break;
    }
  }
  for (; dec > want_dec; --dec) value = value / 10 + (value % 10 >= 5 ? 1 : 0);
  for (; dec < want_dec; ++dec) value = std::min(value * 10, kCap);
  if (neg && !is_signed) return fail(blk, ctx, kMsgUnsigned);
  uint64_t limit = !is_signed ? 0xFFFFFFFFu : neg ? 0x80000000u : 0x7FFFFFFFu;
  if (value > limit) return fail(blk, ctx, kMsgOverflow);
  ii_set_work_word(ctx, 2, neg ? uint32_t(0 - value) : uint32_t(value));
  PC_ADJUST(inst_len_of<INST_ALP_TO_BIN>(), ctx);
}

// The text areas of the four work areas.
uint8_t g_work_text[4][kIiWorkText];

// A conversion block for one conversion between a value and a text, its
// two addresses held as handles of the conversion layer for as long as it
// lives.
struct CnvBlock {
  uint8_t b[kCnvSize] = {};
  uint32_t handles[2] = {0, 0};
  CnvBlock(uint8_t* value, uint16_t value_len, uint8_t type, uint8_t* text, uint16_t text_len) {
    handles[0] = cv_addr_put(value);
    handles[1] = cv_addr_put(text);
    put_le32(b + cnv_off::int_addr, handles[0]);
    put_le16(b + cnv_off::int_len, value_len);
    b[cnv_off::type] = type;
    put_le32(b + cnv_off::ext_buf, handles[1]);
    put_le32(b + cnv_off::rows, 1);
    put_le32(b + cnv_off::width, text_len);
    put_le16(b + cnv_off::ext_len, text_len);
  }
  ~CnvBlock() {
    cv_addr_release(handles[0]);
    cv_addr_release(handles[1]);
  }
  CnvBlock(const CnvBlock&) = delete;
  CnvBlock& operator=(const CnvBlock&) = delete;
  // The alphanumeric area: mask (blank-padded to 60), alignment, fill.
  void alpha(const uint8_t* mask, size_t mask_len, uint8_t bits, uint8_t fill) {
    std::memset(b + cnv_off::alp_mask, ' ', kCnvMaskLen);
    std::memcpy(b + cnv_off::alp_mask, mask, std::min(mask_len, kCnvMaskLen));
    b[cnv_off::alp_align] = bits;
    b[cnv_off::alp_fill] = fill;
    b[cnv_off::alp_one] = 1;
    b[cnv_off::alp_tok_kind] = 255;
  }
};

[[noreturn]] void internal_error(const char* text, int line) {
  os_fault(KIVO_MODULE, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// The source form of NUM_TO_ALP as the conversion layer's element type,
// numeric subtype and signedness.
struct NumForm {
  uint8_t type, subtype, is_signed;
};
bool num_form(uint8_t form, NumForm* f) {
  static const NumForm kForms[] = {
      {kElemBinary, kNumU8, 0},  {kElemBinary, kNumS8, 1},  {kElemBinary, kNumU16, 0}, {kElemBinary, kNumS16, 1},
      {kElemBinary, kNumU32, 0}, {kElemBinary, kNumS32, 1}, {kElemPacked, kNumPacked, 1}, {kElemPackedV, kNumPackedV, 1},
  };
  if (form < 1 || form > 8) return false;
  *f = kForms[form - 1];
  return true;
}

// A number shown as "12." loses its point, and "12.-" becomes "12- ".
void drop_bare_point(uint8_t* text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (text[i] != '.') continue;
    if (i + 1 < len && text[i + 1] >= '0' && text[i + 1] <= '9') return;
    if (i + 1 < len && text[i + 1] == '-') {
      text[i] = '-';
      text[i + 1] = ' ';
    } else {
      text[i] = ' ';
    }
    return;
  }
}

void inst_num_to_alp(IiExecBlock*, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  uint16_t mlen = get_le16(pc + NUM_TO_ALP_OFF_MASK_LEN);
  uint16_t shown = uint16_t(std::min<size_t>(mlen, kCnvMaskLen));
  NumForm f{};
  if (!num_form(pc[NUM_TO_ALP_OFF_FORM], &f)) internal_error("NUM_TO_ALP conversion unsuccessful", __LINE__);
  uint8_t* text = ii_work_text(1);
  std::memset(text, ' ', kIiWorkText);
  {
    CnvBlock c(ctx->reg[1], get_le16(pc + NUM_TO_ALP_OFF_SRC_LEN), f.type, text, shown);
    uint8_t* b = c.b;
    b[cnv_off::num_subtype] = f.subtype;
    b[cnv_off::num_int_dig] = pc[NUM_TO_ALP_OFF_DIGITS];
    b[cnv_off::num_dec] = pc[NUM_TO_ALP_OFF_DEC];
    b[cnv_off::num_total] = uint8_t(pc[NUM_TO_ALP_OFF_DIGITS] + pc[NUM_TO_ALP_OFF_DEC]);
    b[cnv_off::num_signed] = f.is_signed;
    std::memset(b + cnv_off::num_mask, ' ', kCnvMaskLen);
    std::memcpy(b + cnv_off::num_mask, pc + NUM_TO_ALP_OFF_MASK, shown);
    b[cnv_off::num_mask_len] = uint8_t(shown);
    if (cv_num_msk(b) == 0 || num_itoe(b) == 0) internal_error("NUM_TO_ALP conversion unsuccessful", __LINE__);
  }
  drop_bare_point(text, shown);
  PC_ADJUST(inst_num_to_alp_len(mlen), ctx);
}

void inst_fmt_alp(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  uint16_t dlen = get_le16(pc + FMT_ALP_OFF_DST_LEN);
  uint16_t mlen = get_le16(pc + FMT_ALP_OFF_MASK_LEN);
  int n = pc[FMT_ALP_OFF_WORK];
  uint16_t tlen = uint16_t(std::min<size_t>(ctx->len[0], kIiWorkText));
  uint32_t status = 1;
  {
    CnvBlock c(ctx->reg[0], dlen, kElemAlpha, ii_work_text(n >= 1 && n <= 4 ? n : 1), tlen);
    c.alpha(pc + FMT_ALP_OFF_MASK, mlen, pc[FMT_ALP_OFF_JUST], pc[FMT_ALP_OFF_FILL]);
    if (alp_etoi(c.b) == 0) status = cv_status(c.b);
  }
  if (status != 1) return fail(blk, ctx, status);
  PC_ADJUST(inst_fmt_alp_len(mlen), ctx);
}

// Markers that keep the first and last characters and the ends of
// paragraphs in place while the mask is applied: 29, 2 and 3, unless the
// text, the mask or the fill holds that byte. A byte the text holds would
// be taken for the marker when the markers are put back, so a marker is
// then a byte found nowhere in them; when every byte is taken (a text of
// at least 250 distinct bytes) that end keeps its own character.
constexpr uint8_t kMarkParag = 29, kMarkFirst = 2, kMarkLast = 3;
constexpr int kNoMarker = -1;

struct Markers {
  int parag = kNoMarker, first = kNoMarker, last = kNoMarker;
};

Markers pick_markers(const uint8_t* text, size_t n, const uint8_t* mask, size_t mlen, uint8_t fill) {
  bool used[256] = {};
  for (size_t i = 0; i < n; ++i) used[text[i]] = true;
  for (size_t i = 0; i < mlen; ++i) used[mask[i]] = true;
  used[0] = used[uint8_t(' ')] = used[fill] = used[com->com_end_parag] = true;
  auto take = [&used](uint8_t preferred) {
    int b = preferred;
    for (int c = 1; used[b] && c < 256; ++c) b = c;
    if (used[b]) return kNoMarker;
    used[b] = true;
    return b;
  };
  Markers m;
  m.parag = take(kMarkParag);
  m.first = take(kMarkFirst);
  m.last = take(kMarkLast);
  return m;
}

void inst_alp_to_alp(IiExecBlock*, IiCtx* ctx) {
  static std::vector<uint8_t> scratch;  // kept between calls, grown when a longer text comes
  const uint8_t* pc = ctx->pc;
  uint16_t dlen = get_le16(pc + ALP_TO_ALP_OFF_LEN);
  uint16_t width = get_le16(pc + ALP_TO_ALP_OFF_WIDTH);
  uint16_t mlen = get_le16(pc + ALP_TO_ALP_OFF_MASK_LEN);
  uint8_t fill = pc[ALP_TO_ALP_OFF_FILL];
  uint8_t* field = ctx->reg[0];
  // The text the move left is never wider than the field it is in.
  if (field == nullptr || width > dlen) internal_error("ALP_TO_ALP: the text is wider than its field", __LINE__);
  if (scratch.size() < width) scratch.resize(width);
  std::memcpy(scratch.data(), field, width);
  uint8_t* t = scratch.data();
  const Markers mk = pick_markers(t, width, pc + ALP_TO_ALP_OFF_MASK, std::min<size_t>(mlen, kCnvMaskLen), fill);
  if (mk.parag != kNoMarker)
    for (size_t i = 0; i < width; ++i)
      if (t[i] == com->com_end_parag) t[i] = uint8_t(mk.parag);
  size_t first = 0, last = width;
  while (first < width && t[first] == ' ') ++first;
  while (last > first && t[last - 1] == ' ') --last;
  uint8_t first_c = 0, last_c = 0;
  if (first < last) {
    // The characters as they stood in the field: an end of paragraph at
    // either end comes back as itself, not as its marker.
    first_c = field[first];
    last_c = field[last - 1];
    if (mk.last != kNoMarker) t[last - 1] = uint8_t(mk.last);
    if (mk.first != kNoMarker) t[first] = uint8_t(mk.first);  // a single character takes the first marker
  }
  {
    CnvBlock c(field, dlen, kElemAlpha, t, width);
    c.alpha(pc + ALP_TO_ALP_OFF_MASK, mlen, pc[ALP_TO_ALP_OFF_JUST], fill);
    if (alp_etoi(c.b) == 0) internal_error("FMT_ALP: alp_etoi() call unsuccessful", __LINE__);
  }
  for (size_t i = 0; i < dlen; ++i) {
    if (field[i] == mk.first) field[i] = first_c;
    else if (field[i] == mk.last) field[i] = last_c;
    else if (field[i] == mk.parag) field[i] = com->com_end_parag;
  }
  size_t used = dlen;
  while (used > 0 && field[used - 1] == ' ') --used;
  ii_app_record(ctx, field, uint32_t(used));
  PC_ADJUST(inst_alp_to_alp_len(mlen), ctx);
}

void inst_cmprs_bin(IiExecBlock* blk, IiCtx* ctx) {
  int size = ctx->pc[CMPRS_BIN_OFF_SIZE];
  bool is_signed = ctx->pc[CMPRS_BIN_OFF_SIGNED] != 0;
  uint32_t word = ii_work_word(ctx, 2);
  int32_t sv = int32_t(word);
  bool ok = false;
  switch (size) {
    case 1: ok = is_signed ? sv >= -128 && sv <= 127 : word <= 254; break;
    case 2: ok = is_signed ? sv >= -32768 && sv <= 32767 : word <= 65534; break;
    case 4: ok = is_signed || word != 0xFFFFFFFFu; break;
    default: break;
  }
  if (!ok) return fail(blk, ctx, kMsgOverflow);
  uint8_t* d = ctx->reg[0];
  if (size == 1) d[0] = uint8_t(word);
  if (size == 2) put_le16(d, uint16_t(word));
  if (size == 4) put_le32(d, word);
  PC_ADJUST(inst_len_of<INST_CMPRS_BIN>(), ctx);
}

void inst_set_if_null(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  uint8_t* value = ii_rloc_addr(blk, pc + SET_IF_NULL_OFF_VALUE);
  uint8_t* null = ii_rloc_addr(blk, pc + SET_IF_NULL_OFF_NULL);
  if (value == nullptr) value = ctx->reg[2];
  if (null == nullptr) null = ctx->reg[3];
  if (value == nullptr || null == nullptr || ctx->reg[0] == nullptr || ctx->reg[1] == nullptr)
    internal_error("SET_IF_NULL: a field or value has no address", __LINE__);
  if (std::memcmp(ctx->reg[1], null, get_le16(pc + SET_IF_NULL_OFF_CMP_LEN)) == 0) {
    std::memmove(ctx->reg[0], value, get_le16(pc + SET_IF_NULL_OFF_MOVE_LEN));
    ctx->pc = ii_rloc_addr(blk, pc + SET_IF_NULL_OFF_SKIP);
    return;
  }
  PC_ADJUST(inst_len_of<INST_SET_IF_NULL>(), ctx);
}

void rloc_set_if_null(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  NULL_RLOC(blk->pcb, pc + SET_IF_NULL_OFF_VALUE, pc[SET_IF_NULL_OFF_VALUE_KIND]);
  NULL_RLOC(blk->pcb, pc + SET_IF_NULL_OFF_NULL, pc[SET_IF_NULL_OFF_NULL_KIND]);
  INST_RLOC(pc + SET_IF_NULL_OFF_SKIP, ii_module(blk));
  ii_relocated(pc);
  inst_set_if_null(blk, ctx);
}

}  // namespace

void ii_app_record(IiCtx* ctx, uint8_t* field, uint32_t used) {
  if (ctx->app_known_fld != nullptr && ctx->app_known_fld != field) {
    ctx->app_saved_fld = field;
    ctx->app_saved_len = used;
  } else {
    ctx->app_known_fld = field;
    ctx->app_known_len = used;
  }
}

void ii_app_clear(IiCtx* ctx) {
  ctx->app_known_fld = nullptr;
  ctx->app_saved_fld = nullptr;
}

int64_t ii_bin_get(const uint8_t* field, int size, bool is_signed) {
  switch (size) {
    case 1: return is_signed ? int64_t(int8_t(field[0])) : int64_t(field[0]);
    case 2: return is_signed ? int64_t(int16_t(get_le16(field))) : int64_t(get_le16(field));
    case 4: return is_signed ? int64_t(int32_t(get_le32(field))) : int64_t(get_le32(field));
    default: return 0;
  }
}

uint8_t* ii_work_text(int n) { return g_work_text[n >= 1 && n <= 4 ? n - 1 : 0]; }

namespace {

// The nibbles of a word from its highest non-zero one down (0 for zero).
int nibbles(uint64_t w) { return w == 0 ? 0 : (67 - __builtin_clzll(w)) / 4; }

}  // namespace

// The digit positions from the first non-zero nibble down, the sign nibble
// left out. A field of up to 16 bytes is read as at most two words whose
// leading zero bits give the count (the arithmetic asks for it on every
// operand); longer ones are scanned from the most significant byte.
int ii_pd_digits(const uint8_t* pd, int len) {
  if (len >= 1 && len <= 8) return nibbles(pd_fast::load64(pd, len) >> 4);
  if (len > 8 && len <= 16) {
    uint64_t hi = pd_fast::load64(pd, len - 8);
    return hi != 0 ? 15 + nibbles(hi) : nibbles(get_be64(pd + len - 8) >> 4);
  }
  for (int i = 0; i < len; ++i) {
    uint8_t b = i == len - 1 ? uint8_t(pd[i] & 0xF0) : pd[i];
    if (b == 0) continue;
    int high = 2 * (len - 1 - i);  // the digit position of the byte's high nibble
    return (b >> 4) != 0 ? high + 1 : high;
  }
  return 0;
}

void ii_move_reg() {
  ii_reg(INST_MOVE_CHAR, nullptr, inst_move_char);
  ii_reg(INST_MOVE_CHAR_PAD, nullptr, inst_move_char_pad);
  ii_reg(INST_COPY_SEG, nullptr, inst_copy_seg);
  ii_reg(INST_MOVE_PD, nullptr, inst_move_pd);
  ii_reg(INST_MOVE_PD_SHFT, nullptr, inst_move_pd_shft);
  ii_reg(INST_MOVE_FIX_VAR, nullptr, inst_move_fix_var);
  ii_reg(INST_MOVE_VAR_FIX, nullptr, inst_move_var_fix);
  ii_reg(INST_MOVE_VAR_CHAR, nullptr, inst_move_var_char);
  ii_reg(INST_MOVE_PD_CHAR, nullptr, inst_move_pd_char);
  ii_reg(INST_MOVE_LOG, nullptr, inst_move_log);
  ii_reg(INST_MOVE_BIN_LOG, nullptr, inst_move_bin_log);
  ii_reg(INST_MOVE_FIX_LOG, nullptr, inst_move_fix_log);
  ii_reg(INST_MOVE_VAR_LOG, nullptr, inst_move_var_log);
  ii_reg(INST_BIN_TO_LOG, nullptr, inst_bin_to_log);
  ii_reg(INST_ALP_TO_LOG, nullptr, inst_alp_to_log);
  ii_reg(INST_LOG_TO_ALP, nullptr, inst_log_to_alp);
  ii_reg(INST_ALP_TO_BIN, nullptr, inst_alp_to_bin);
  ii_reg(INST_CMPRS_BIN, nullptr, inst_cmprs_bin);
  ii_reg(INST_SET_IF_NULL, rloc_set_if_null, inst_set_if_null);
  ii_reg(INST_NUM_TO_ALP, nullptr, inst_num_to_alp);
  ii_reg(INST_FMT_ALP, nullptr, inst_fmt_alp);
  ii_reg(INST_ALP_TO_ALP, nullptr, inst_alp_to_alp);
}
