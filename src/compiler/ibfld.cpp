// Builders of the move, conversion and field instructions (ibfld.h).
#include "compiler/internal/ibfld.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "formats/formats.h"
#include "compiler/internal/scref.h"
#include "foundation/foundation.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"

// ---------------------------------------------------------------- moves and conversions

namespace {

// This code builds the instructions that move, convert, compare and unpack field values. Each
// builder checks its operands where it has limits on them, gets zeroed room through fld_emit and
// stores the operands; layouts made of 16-bit words go through emit_words, and those ending in a
// mask through emit_masked. A bad operand does not come back as a return code: fld_fault ends the
// compile. So a normal return is 1, except from bld_set_if_null, which returns a pointer, or null
// when it has emitted nothing.
constexpr const char* kFldModule = KIVO_MODULE;

// A builder's programming error: the compile ends.
[[noreturn]] void fld_fault(int line, const char* text) {
  // The text is passed as an argument to "%s", so a percent sign in it is not taken as a format.
  os_fault(kFldModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// Room for one instruction of `len` bytes (of the length the instruction
// list gives when 0): its head written, the rest 0.
uint8_t* fld_emit(ScBlk* sc, uint16_t op, uint32_t len = 0) {
  // The block is tested here, before ib_head uses it, so builders that only pass sc on need no
  // test of their own.
  if (sc == nullptr) fld_fault(__LINE__, "ibfld - NULL sc pointer");
  return len == 0 ? ib_head(sc, op) : ib_head(sc, op, len);
}

void check_size(uint32_t size, const char* what) {
  // Binary numbers are 1, 2 or 4 bytes long; a size of 3 or 8, for example, ends the compile.
  if (size != 1 && size != 2 && size != 4) fld_fault(__LINE__, what);
}

// The instructions that carry a mask after a fixed part: FMT_ALP and
// ALP_TO_ALP.
uint8_t* emit_masked(ScBlk* sc, uint16_t op, uint32_t len, int mask_off, const uint8_t* mask, uint16_t mask_len) {
  // len must already include the mask, because the copy below writes mask_len bytes from mask_off.
  // When mask_len is 0, mask is not read and may be null.
  uint8_t* i = fld_emit(sc, op, len);
  if (mask_len > 0) std::memcpy(i + mask_off, mask, mask_len);
  return i;
}


// The picture of a number of `digits` integer digits and `dec` decimals:
// "9" for each integer digit but the last, "0", "." and a "9" for each
// decimal, "-" when signed.
std::string num_picture(int digits, int dec, bool is_signed) {
  // For 5 digits, 2 decimals and a sign this gives "9999", then "0", ".99" and "-": "99990.99-", 9
  // characters. Both 0 and 1 digits give no leading "9", so the "0" is there even for a number
  // with no integer digits.
  std::string p(size_t(digits > 1 ? digits - 1 : 0), '9');
  p += '0';
  if (dec > 0) p.append(1, '.').append(size_t(dec), '9');
  if (is_signed) p += '-';
  return p;
}

// An instruction whose operands are 16-bit words: (offset, value) pairs.
struct Word16 {
  int off;
  uint16_t value;
};
// The pairs may come in any order, since each one names its own offset. Every offset must leave
// two bytes within len, as no check is made here.
int emit_words(ScBlk* sc, uint16_t op, uint32_t len, std::initializer_list<Word16> words) {
  uint8_t* i = fld_emit(sc, op, len);
  for (const Word16& w : words) put_le16(i + w.off, w.value);
  return 1;
}

}  // namespace

int bld_move_char(ScBlk* sc, uint16_t len) {
  return emit_words(sc, INST_MOVE_CHAR, kInstMoveCharLen, {{MOVE_CHAR_OFF_LEN, len}});
}

int bld_move_char_pad(ScBlk* sc, uint16_t src_len, uint16_t pad) {
  return emit_words(sc, INST_MOVE_CHAR_PAD, kInstMoveCharPadLen,
                    {{MOVE_CHAR_PAD_OFF_LEN, src_len}, {MOVE_CHAR_PAD_OFF_PAD, pad}});
}

// Length and offsets are 32-bit here, while bld_move_char stores its length in 16 bits.
int bld_copy_seg(ScBlk* sc, uint32_t len, uint32_t src_off, uint32_t dst_off) {
  uint8_t* i = fld_emit(sc, INST_COPY_SEG);
  put_le32(i + COPY_SEG_OFF_LEN, len);
  put_le32(i + COPY_SEG_OFF_SRC, src_off);
  put_le32(i + COPY_SEG_OFF_DST, dst_off);
  return 1;
}

int bld_move_pd(ScBlk* sc, uint16_t src_len, uint16_t dst_len) {
  return emit_words(sc, INST_MOVE_PD, kInstMovePdLen, {{MOVE_PD_OFF_SRC_LEN, src_len}, {MOVE_PD_OFF_DST_LEN, dst_len}});
}

int bld_move_pd_shft(ScBlk* sc, uint32_t src_len, uint32_t dst_len, int32_t shift) {
  uint8_t* i = fld_emit(sc, INST_MOVE_PD_SHFT);
  put_le32(i + MOVE_PD_SHFT_OFF_SRC_LEN, src_len);
  put_le32(i + MOVE_PD_SHFT_OFF_DST_LEN, dst_len);
  // The shift may be negative; the cast keeps its bits, so -2 is stored as 0xFFFFFFFE and has to
  // be read back as a signed number.
  put_le32(i + MOVE_PD_SHFT_OFF_SHIFT, uint32_t(shift));
  return 1;
}

int bld_move_pd_char(ScBlk* sc, uint8_t dst_dec, uint16_t src_len, uint8_t work) {
  // Work areas are numbered from 1 to 4, so a 0 left by a caller that chose none ends the compile
  // instead of reaching the instruction.
  if (work < 1 || work > 4) fld_fault(__LINE__, "ibfld, bld_move_pd_char bad work area");
  uint8_t* i = fld_emit(sc, INST_MOVE_PD_CHAR);
  i[MOVE_PD_CHAR_OFF_DST_SCALE] = dst_dec;
  put_le16(i + MOVE_PD_CHAR_OFF_LEN, src_len);
  i[MOVE_PD_CHAR_OFF_WORK] = work;
  return 1;
}

int bld_move_log(ScBlk* sc) {
  fld_emit(sc, INST_MOVE_LOG);
  return 1;
}

int bld_move_bin_log(ScBlk* sc, uint8_t dst_digits, uint8_t dst_dec) {
  uint8_t* i = fld_emit(sc, INST_MOVE_BIN_LOG);
  // The digit count goes to the offset named FLAG. bld_move_fix_log does the same, but with 32-bit
  // fields where these are single bytes.
  i[MOVE_BIN_LOG_OFF_FLAG] = dst_digits;
  i[MOVE_BIN_LOG_OFF_SCALE] = dst_dec;
  return 1;
}

int bld_move_fix_log(ScBlk* sc, uint32_t dst_len, uint32_t dst_digits, uint32_t dst_dec) {
  uint8_t* i = fld_emit(sc, INST_MOVE_FIX_LOG);
  put_le32(i + MOVE_FIX_LOG_OFF_DST_LEN, dst_len);
  put_le32(i + MOVE_FIX_LOG_OFF_FLAG, dst_digits);
  put_le32(i + MOVE_FIX_LOG_OFF_SCALE, dst_dec);
  return 1;
}

int bld_move_var_log(ScBlk* sc) {
  fld_emit(sc, INST_MOVE_VAR_LOG);
  return 1;
}

int bld_move_fix_var(ScBlk* sc, uint16_t dst_len, uint8_t dst_dec) {
  uint8_t* i = fld_emit(sc, INST_MOVE_FIX_VAR);
  put_le16(i + MOVE_FIX_VAR_OFF_DST_LEN, dst_len);
  i[MOVE_FIX_VAR_OFF_DST_SCALE] = dst_dec;
  return 1;
}

int bld_move_var_char(ScBlk* sc, uint16_t src_len) {
  return emit_words(sc, INST_MOVE_VAR_CHAR, kInstMoveVarCharLen, {{MOVE_VAR_CHAR_OFF_LEN, src_len}});
}

int bld_move_var_fix(ScBlk* sc, uint8_t src_dec, uint8_t src_len) {
  uint8_t* i = fld_emit(sc, INST_MOVE_VAR_FIX);
  i[MOVE_VAR_FIX_OFF_SRC_SCALE] = src_dec;
  i[MOVE_VAR_FIX_OFF_SRC_LEN] = src_len;
  return 1;
}

int bld_log_to_alp(ScBlk* sc) {
  // This call has to come before LOG_TO_ALP is added, since instructions follow the order of the
  // builder calls. bld_num_to_alp makes the same call with the length of its picture; here the
  // length is 1.
  bld_ld_len(sc, 1, 1);
  fld_emit(sc, INST_LOG_TO_ALP);
  return 1;
}

int bld_alp_to_log(ScBlk* sc) {
  fld_emit(sc, INST_ALP_TO_LOG);
  return 1;
}

int bld_bin_to_log(ScBlk* sc, uint8_t src_size) {
  // The check comes before fld_emit, so a bad size ends the compile before any room is taken.
  check_size(src_size, "ibfld, bld_bin_to_log bad binary size");
  fld_emit(sc, INST_BIN_TO_LOG)[BIN_TO_LOG_OFF_SIZE] = src_size;
  return 1;
}

// The source length takes 16 bits, but the digits, decimals and sign of the destination take one
// byte each.
int bld_alp_to_bin(ScBlk* sc, uint16_t src_len, uint8_t dst_digits, uint8_t dst_dec, uint8_t dst_signed) {
  uint8_t* i = fld_emit(sc, INST_ALP_TO_BIN);
  put_le16(i + ALP_TO_BIN_OFF_LEN, src_len);
  i[ALP_TO_BIN_OFF_DIGITS] = dst_digits;
  i[ALP_TO_BIN_OFF_DEC] = dst_dec;
  i[ALP_TO_BIN_OFF_SIGNED] = dst_signed;
  return 1;
}

int bld_cmprs_bin(ScBlk* sc, uint8_t dst_size, uint8_t dst_signed) {
  check_size(dst_size, "ibfld, bld_cmprs_bin bad binary size");
  uint8_t* i = fld_emit(sc, INST_CMPRS_BIN);
  i[CMPRS_BIN_OFF_SIZE] = dst_size;
  i[CMPRS_BIN_OFF_SIGNED] = dst_signed;
  return 1;
}

int bld_fmt_alp(ScBlk* sc, uint16_t dst_len, uint8_t kind, uint8_t fill, uint8_t just, const uint8_t* mask,
                uint16_t mask_len) {
  // The mask is stored at the end of the instruction and counted in its length. mask_len is also
  // stored below, because the bytes of the mask carry no end mark.
  uint8_t* i = emit_masked(sc, INST_FMT_ALP, inst_fmt_alp_len(mask_len), FMT_ALP_OFF_MASK, mask, mask_len);
  put_le16(i + FMT_ALP_OFF_DST_LEN, dst_len);
  i[FMT_ALP_OFF_WORK] = kind;
  i[FMT_ALP_OFF_FILL] = fill;
  i[FMT_ALP_OFF_JUST] = just;
  put_le16(i + FMT_ALP_OFF_MASK_LEN, mask_len);
  return 1;
}

int bld_alp_to_alp(ScBlk* sc, uint16_t dst_len, uint16_t width, uint8_t fill, uint8_t just, const uint8_t* mask,
                   uint16_t mask_len) {
  // The layout differs from FMT_ALP: there is a width and no kind, and the mask starts at its own
  // offset, so the two builders share only emit_masked.
  uint8_t* i = emit_masked(sc, INST_ALP_TO_ALP, inst_alp_to_alp_len(mask_len), ALP_TO_ALP_OFF_MASK, mask, mask_len);
  put_le16(i + ALP_TO_ALP_OFF_LEN, dst_len);
  put_le16(i + ALP_TO_ALP_OFF_WIDTH, width);
  i[ALP_TO_ALP_OFF_FILL] = fill;
  i[ALP_TO_ALP_OFF_JUST] = just;
  put_le16(i + ALP_TO_ALP_OFF_MASK_LEN, mask_len);
  return 1;
}

int bld_num_to_alp(ScBlk* sc, const uint8_t* src_celem) {
  uint8_t t = celem_type(src_celem);
  uint16_t len = get_le16(src_celem + delem_off::length);
  uint8_t digits = src_celem[delem_off::hi], dec = src_celem[delem_off::lo];
  bool is_signed = src_celem[delem_off::sign] == '1';
  // The form combines type, size and sign in one number. Unsigned binaries of 1, 2 and 4 bytes
  // give 1, 3 and 5, and a sign adds 1, so a signed 2-byte binary is 4. A kElemPackedV source is 8
  // and any other type is 7, whatever its sign.
  uint8_t form = 0;
  if (t == kElemBinary) {
    switch (len) {
      case 1: form = 1; break;
      case 2: form = 3; break;
      case 4: form = 5; break;
      // A binary of another length has no form, so the compile ends here.
      default: fld_fault(__LINE__, "ibfld, bld_num_to_alp entered default in switch");
    }
    if (is_signed) ++form;
  } else {
    form = t == kElemPackedV ? 8 : 7;
  }
  std::string pic = num_picture(digits, dec, is_signed);
  // This must come before the copy below: the picture goes into a field of kCnvMaskLen bytes, and
  // a longer one would overwrite what follows it in cnv.
  if (pic.size() > kCnvMaskLen) fld_fault(__LINE__, "ibfld, bld_num_to_alp picture too long");
  // The conversion layer's analysis of the picture travels with it.
  uint8_t cnv[kCnvSize] = {};
  // The field is filled with blanks first, so the part beyond the picture holds blanks rather than
  // the zeros the block starts with.
  std::memset(cnv + cnv_off::num_mask, ' ', kCnvMaskLen);
  std::memcpy(cnv + cnv_off::num_mask, pic.data(), pic.size());
  cnv[cnv_off::num_mask_len] = uint8_t(pic.size());
  cnv[cnv_off::num_int_dig] = digits;
  cnv[cnv_off::num_dec] = dec;
  // The total leaves out the point and the sign: 5 digits and 2 decimals give 7, while the picture
  // itself may be 9 characters long.
  cnv[cnv_off::num_total] = uint8_t(digits + dec);
  cnv[cnv_off::num_signed] = is_signed ? 1 : 0;
  // The analysis works on the block, so the mask, its length and the counts must all be set before
  // this call. Its results are copied into the instruction further down.
  cv_num_msk(cnv);

  // The length is that of the picture, sign and point included: 9 for "99990.99-". As in
  // bld_log_to_alp, the call comes before the conversion is emitted.
  bld_ld_len(sc, 1, uint16_t(pic.size()));
  uint8_t* i = fld_emit(sc, INST_NUM_TO_ALP, inst_num_to_alp_len(uint32_t(pic.size())));
  i[NUM_TO_ALP_OFF_FORM] = form;
  i[NUM_TO_ALP_OFF_DIGITS] = digits;
  i[NUM_TO_ALP_OFF_DEC] = dec;
  // One copy moves the whole run of analysis fields, from num_dig_pos up to the byte before
  // NUM_TO_ALP_OFF_FIXED. The fields in the conversion block and in the instruction must therefore
  // keep the same order and sizes.
  std::memcpy(i + NUM_TO_ALP_OFF_ANALYSIS, cnv + cnv_off::num_dig_pos, NUM_TO_ALP_OFF_FIXED - NUM_TO_ALP_OFF_ANALYSIS);
  // The flag is 0 only for kElemPackedV; binary sources count as fixed too.
  i[NUM_TO_ALP_OFF_FIXED] = t == kElemPackedV ? 0 : 1;
  put_le16(i + NUM_TO_ALP_OFF_SRC_LEN, len);
  put_le16(i + NUM_TO_ALP_OFF_MASK_LEN, uint16_t(pic.size()));
  std::memcpy(i + NUM_TO_ALP_OFF_MASK, pic.data(), pic.size());
  return 1;
}

// Compares the source with its null value and, on a match, gives the destination its own null
// value. Many pairs of elements need no such step; then nothing is emitted and null is returned,
// so the caller must test the result before it writes the skip target.
uint8_t* bld_set_if_null(ScBlk* sc, const uint8_t* dst_celem, const uint8_t* src_celem) {
  uint8_t dt = celem_type(dst_celem), st = celem_type(src_celem);
  if (is_elem_alp(dt) && is_elem_alp(st)) return nullptr;
  if (dt == kElemLogic) return nullptr;
  bool numeric = st == kElemBinary || st == kElemPacked || st == kElemPackedV;
  // The blank test applies to numeric sources only. An element of another type with a blank null
  // value goes on to the next test.
  if (numeric && ut_is_blank(src_celem + delem_off::null_val, delem_off::kNullLen)) return nullptr;
  // 0xFFFF in the first two bytes of the reference means that there is no null value, so there is
  // nothing to compare the source with.
  if (get_le16(src_celem + CELEM_NULL) == 0xFFFFu) return nullptr;
  // A destination without a null value has none to set; its reference
  // would make the handler take register 3, which a SET does not load.
  if (get_le16(dst_celem + CELEM_NULL) == 0xFFFFu) return nullptr;
  uint8_t* i = fld_emit(sc, INST_SET_IF_NULL);
  // The lengths come from different sides: the move uses the destination's and the comparison
  // below the source's. For a 4-byte source and a 10-byte destination, 10 is stored here and 4 as
  // the compare length.
  put_le16(i + SET_IF_NULL_OFF_MOVE_LEN, get_le16(dst_celem + delem_off::length));
  std::memcpy(i + SET_IF_NULL_OFF_VALUE, dst_celem + CELEM_NULL, 4);
  i[SET_IF_NULL_OFF_VALUE_KIND] = dst_celem[CELEM_KIND];
  put_le16(i + SET_IF_NULL_OFF_CMP_LEN, get_le16(src_celem + delem_off::length));
  std::memcpy(i + SET_IF_NULL_OFF_NULL, src_celem + CELEM_NULL, 4);
  i[SET_IF_NULL_OFF_NULL_KIND] = src_celem[CELEM_KIND];
  // The skip word is still 0 from the fresh instruction; the caller sets it to the place where
  // execution goes on.
  return i + SET_IF_NULL_OFF_SKIP;
}

namespace {
// SET_BIN_TO_PD, SET_PD_TO_BIN and SET_BIN_TO_BIN share one form: a
// binary's size, signed flag and scale, then the other side's variable
// flag (bytes for SET_BIN_TO_BIN), length (u16 but for SET_BIN_TO_BIN)
// and scale.
int bld_bin_pd(ScBlk* sc, uint16_t op, uint8_t size, uint8_t sgn, uint8_t scale, uint8_t other_flag,
               uint16_t other_len, uint8_t other_scale, bool wide_len) {
  // These assertions let one function write three instructions through the BIN_TO_PD offsets: if
  // one layout is changed alone, the build stops instead of operands landing in the wrong fields.
  // The unary plus turns each constant into a plain integer, so constants of different enum types
  // can be compared.
  static_assert(+BIN_TO_PD_OFF_SRC_SIZE == +PD_TO_BIN_OFF_DST_SIZE &&
                +BIN_TO_PD_OFF_SRC_SIZE == +BIN_TO_BIN_OFF_DST_SIZE);
  static_assert(+BIN_TO_PD_OFF_SRC_SIGNED == +PD_TO_BIN_OFF_DST_SIGNED &&
                +BIN_TO_PD_OFF_SRC_SIGNED == +BIN_TO_BIN_OFF_DST_SIGNED);
  static_assert(+BIN_TO_PD_OFF_SRC_SCALE == +PD_TO_BIN_OFF_DST_SCALE &&
                +BIN_TO_PD_OFF_SRC_SCALE == +BIN_TO_BIN_OFF_DST_SCALE);
  static_assert(+BIN_TO_PD_OFF_DST_VAR == +PD_TO_BIN_OFF_SRC_VAR && +BIN_TO_PD_OFF_DST_VAR == +BIN_TO_BIN_OFF_SRC_SIZE);
  static_assert(+BIN_TO_PD_OFF_DST_LEN == +PD_TO_BIN_OFF_SRC_LEN && +BIN_TO_PD_OFF_DST_LEN == +BIN_TO_BIN_OFF_SRC_SIGNED);
  static_assert(+BIN_TO_PD_OFF_DST_SCALE == +PD_TO_BIN_OFF_SRC_SCALE && +BIN_TO_PD_OFF_DST_SCALE == +BIN_TO_BIN_OFF_SRC_SCALE);
  static_assert(+kInstSetBinToPdLen == +kInstSetPdToBinLen && +kInstSetBinToPdLen == +kInstSetBinToBinLen);
  // Only the first binary's size is checked here. For SET_BIN_TO_BIN the second size arrives as
  // other_flag, and bld_set_bin_to_bin checks it beforehand.
  check_size(size, "ibfld, bad binary size");
  uint8_t* i = fld_emit(sc, op, kInstSetBinToPdLen);
  i[BIN_TO_PD_OFF_SRC_SIZE] = size;
  i[BIN_TO_PD_OFF_SRC_SIGNED] = sgn;
  i[BIN_TO_PD_OFF_SRC_SCALE] = scale;
  i[BIN_TO_PD_OFF_DST_VAR] = other_flag;
  // For SET_BIN_TO_BIN this place holds a one-byte signed flag, and a 16-bit store would also
  // write the byte after it. The other two instructions have a real 16-bit length here.
  if (wide_len)
    put_le16(i + BIN_TO_PD_OFF_DST_LEN, other_len);
  else
    i[BIN_TO_PD_OFF_DST_LEN] = uint8_t(other_len);
  i[BIN_TO_PD_OFF_DST_SCALE] = other_scale;
  return 1;
}
}  // namespace

int bld_set_bin_to_pd(ScBlk* sc, uint8_t src_size, uint8_t src_signed, uint8_t src_dec, uint8_t dst_var,
                      uint16_t dst_len, uint8_t dst_dec) {
  // The binary side always comes first in bld_bin_pd; here that is the source.
  return bld_bin_pd(sc, INST_SET_BIN_TO_PD, src_size, src_signed, src_dec, dst_var, dst_len, dst_dec, true);
}

int bld_set_pd_to_bin(ScBlk* sc, uint8_t dst_size, uint8_t dst_signed, uint8_t dst_dec, uint8_t src_var,
                      uint16_t src_len, uint8_t src_dec) {
  // Here the binary is the destination, so the destination's values go first and the packed source
  // takes the "other" place. Swapping them would still compile, as the types convert silently.
  return bld_bin_pd(sc, INST_SET_PD_TO_BIN, dst_size, dst_signed, dst_dec, src_var, src_len, src_dec, true);
}

int bld_set_bin_to_bin(ScBlk* sc, uint8_t dst_size, uint8_t dst_signed, uint8_t dst_dec, uint8_t src_size,
                       uint8_t src_signed, uint8_t src_dec) {
  check_size(src_size, "ibfld, bld_set_bin_to_bin bad binary size");
  // The destination goes first. The source's size travels as other_flag and its signed flag as
  // other_len; the final false makes that flag a single byte.
  return bld_bin_pd(sc, INST_SET_BIN_TO_BIN, dst_size, dst_signed, dst_dec, src_size, src_signed, src_dec, false);
}

int bld_pd_to_log(ScBlk* sc, uint8_t len, uint8_t var, uint8_t dec) {
  uint8_t* i = fld_emit(sc, INST_PD_TO_LOG);
  i[PD_TO_LOG_OFF_LEN] = len;
  i[PD_TO_LOG_OFF_VAR] = var;
  i[PD_TO_LOG_OFF_SCALE] = dec;
  return 1;
}

int bld_token_to_alp(ScBlk* sc, const char* ap, const uint8_t* name, uint16_t src_len, uint16_t dst_len) {
  // The token is held as a binary number, so its length is limited to 1, 2 or 4 although the
  // parameter and the stored field have 16 bits.
  check_size(src_len, "ibfld, bld_token_to_alp bad binary size");
  uint8_t* i = fld_emit(sc, INST_TOKEN_TO_ALP);
  std::memcpy(i + TOKEN_TO_ALP_OFF_AP, ap, 3);
  // The name is a fixed field of kNameLen bytes, so name must be readable, with its padding, over
  // that whole width.
  std::memcpy(i + TOKEN_TO_ALP_OFF_NAME, name, delem_off::kNameLen);
  put_le16(i + TOKEN_TO_ALP_OFF_SRC_LEN, src_len);
  put_le16(i + TOKEN_TO_ALP_OFF_DST_LEN, dst_len);
  return 1;
}

// The separator is written as a 16-bit word like the two lengths.
int bld_append(ScBlk* sc, uint16_t dst_len, uint16_t src_len, uint16_t sep) {
  return emit_words(sc, INST_APPEND, kInstAppendLen,
                    {{APPEND_OFF_DST_LEN, dst_len}, {APPEND_OFF_SRC_LEN, src_len}, {APPEND_OFF_SEP, sep}});
}

int bld_set_temp(ScBlk* sc, uint16_t dst_len, uint16_t src_len) {
  return emit_words(sc, INST_SET_TEMP, kInstSetTempLen,
                    {{SET_TEMP_OFF_DST_LEN, dst_len}, {SET_TEMP_OFF_SRC_LEN, src_len}});
}

int bld_unxpnd(ScBlk* sc, uint16_t dst_len) {
  return emit_words(sc, INST_UNXPND, kInstUnxpndLen, {{UNXPND_OFF_DST_LEN, dst_len}});
}

// (end of moves and conversions)

// ---------------------------------------------------------------- saved copies, stacks, UNPACK and IF DIFF

namespace {

// Name, description, conversion block (its display length is the limit of
// the value's text in the record), occurrence and offset.
void put_fld_facts(uint8_t* i, const IbFldFacts& f, int name_off, int desc_off, int cnv_at, int occ_off,
                   int offset_off, uint16_t text_limit) {
  std::memcpy(i + name_off, f.name, kOpndNameLen);
  // A missing description becomes blanks. They have to be written explicitly, because the fresh
  // instruction holds zeros.
  if (f.desc != nullptr)
    std::memcpy(i + desc_off, f.desc, delem_off::kLabelLen);
  else
    std::memset(i + desc_off, ' ', delem_off::kLabelLen);
  std::memcpy(i + cnv_at, f.cnv, kInstCnvBlockLen);
  // This must follow the copy of the block, which would otherwise overwrite it. Only the copy in
  // the instruction gets the limit; the caller's block keeps its own ext_len.
  put_le16(i + cnv_at + cnv_off::ext_len, text_limit);
  put_le16(i + occ_off, f.occ);
  put_le16(i + offset_off, f.offset);
}

}  // namespace

int bld_pushpop(ScBlk* sc, uint16_t op, uint32_t level, uint16_t len, const uint8_t* opnd) {
  // PUSH and POP share the PUSH layout; any other opcode would be given operands in the wrong
  // places, so it ends the compile.
  if (op != INST_PUSH && op != INST_POP) fld_fault(__LINE__, "bld_pushpop() - bad opcode");
  uint8_t* i = fld_emit(sc, op, kInstPushLen);
  put_le32(i + PUSH_OFF_LEVEL, level);
  put_le16(i + PUSH_OFF_LEN, len);
  // Everything from OPND_AP on is copied as one run that fills the instruction to its end. The
  // tail of the PUSH layout must therefore match the operand's layout byte for byte.
  std::memcpy(i + PUSH_OFF_AP, opnd + OPND_AP, size_t(kInstPushLen - PUSH_OFF_AP));
  return 1;
}

int bld_orig_copy(ScBlk* sc, uint32_t len, uint8_t reg, int store) {
  uint8_t* i = fld_emit(sc, INST_ORIG_COPY);
  put_le32(i + ORIG_COPY_OFF_LEN, len);
  put_le32(i + ORIG_COPY_OFF_OFF, 0);
  i[ORIG_COPY_OFF_REG] = reg;
  // Any nonzero store counts as 1, so a negative or large value gives the same direction.
  i[ORIG_COPY_OFF_DIR] = store ? 1 : 0;
  return 1;
}

// The list number stored here is also an operand of bld_compare_fld, so the calls for one
// comparison must pass the same level and list.
int bld_compare_start(ScBlk* sc, uint32_t level, uint32_t list) {
  uint8_t* i = fld_emit(sc, INST_COMPARE_START);
  put_le32(i + COMPARE_START_OFF_LEVEL, level);
  put_le32(i + COMPARE_START_OFF_LIST, list);
  return 1;
}

int bld_compare_fld(ScBlk* sc, uint32_t level, uint32_t list, uint32_t len, const IbFldFacts& f) {
  uint8_t* i = fld_emit(sc, INST_COMPARE_FLD);
  put_le32(i + COMPARE_FLD_OFF_LEVEL, level);
  put_le32(i + COMPARE_FLD_OFF_LIST, list);
  put_le32(i + COMPARE_FLD_OFF_LEN, len);
  // The text limit is kFldChangeTextLen here and kFldUnpackTextLen in bld_unpack_fld; otherwise
  // both store the same field facts, each at its own offsets.
  put_fld_facts(i, f, COMPARE_FLD_OFF_NAME, COMPARE_FLD_OFF_DESC, COMPARE_FLD_OFF_CNV, COMPARE_FLD_OFF_OCC,
                COMPARE_FLD_OFF_OFFSET, kFldChangeTextLen);
  return 1;
}

int bld_unpack_fld(ScBlk* sc, uint32_t list, const IbFldFacts& f, uint32_t null_ref, uint8_t kind) {
  uint8_t* i = fld_emit(sc, INST_UNPACK_FLD);
  put_le32(i + UNPACK_FLD_OFF_LIST, list);
  put_fld_facts(i, f, UNPACK_FLD_OFF_NAME, UNPACK_FLD_OFF_DESC, UNPACK_FLD_OFF_CNV, UNPACK_FLD_OFF_OCC,
                UNPACK_FLD_OFF_OFFSET, kFldUnpackTextLen);
  // The null value is stored as a reference with its kind, not as bytes, and comes from separate
  // arguments since IbFldFacts is used here only for the name, description, conversion block,
  // occurrence and offset.
  put_le32(i + UNPACK_FLD_OFF_NULL, null_ref);
  i[UNPACK_FLD_OFF_NULL_KIND] = kind;
  return 1;
}

// (end of saved copies)
