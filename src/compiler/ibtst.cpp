// Builders of the comparisons of IF, AND and OR (ibtst.h).
//
// bld_if_and_or picks the comparison by the relation and the left
// operand's element type: the set and pattern relations need a text
// operand and leave the position found in register 3 ("TEXT AT POSITION"
// of "0LA"); texts compare over their common length and then the rest
// against blanks, or trimmed when either is justified; numbers compare as
// binaries when both are binary, else as packed values brought to a common
// scale (a single binary operand turned packed first); logic values as
// one-character texts.
#include "compiler/internal/ibtst.h"

#include <algorithm>
#include <cstring>

#include "compiler/internal/pcblk.h"
#include "compiler/internal/scref.h"
#include "compiler/internal/sctst.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "formats/formats.h"

namespace {

// Compiles one relation of a condition into compare instructions that carry the current true/false
// level. bld_if_and_or reduces both elements to Opnd summaries and hands them to the builder for
// their kind, which puts any conversion or scaling instruction ahead of the comparison that needs
// it. Dates go back to the element bytes, because date_of has to fetch their conversion block. For
// AND and OR a CHK_TF comes first, and its target is filled in after the comparison. A 0 result
// means that the pair or the relation cannot be compared.
constexpr uint32_t kMsgNoCommonParts = 102400;  // two dates without a part in common
constexpr char kPositionField[] = "TEXT AT POSITION";
constexpr uint8_t kPackedWide = 16;  // CNV_PD's packed length

// Room for one instruction, its head written and the rest 0.
// What bld_if_and_or reads of an element.
struct Opnd {
  uint8_t type;
  uint16_t len;
  uint8_t dec;
  bool sgn;
  bool just;
};
// The sign is stored as the character '1', not as a number, while any nonzero alignment counts as
// justified.
Opnd opnd_of(const uint8_t* celem) {
  return {celem[delem_off::type], get_le16(celem + delem_off::length), celem[delem_off::lo],
          celem[delem_off::sign] == '1', celem[delem_off::align] != 0};
}

bool is_number(uint8_t t) { return t == kElemBinary || t == kElemPacked || t == kElemPackedV; }

// IN, EX, RI and RS: register 3 at "TEXT AT POSITION", then the search.
int bld_pattern(ScBlk* sc, const Opnd& l, const Opnd& r, uint8_t rel, uint32_t level, uint8_t mode) {
  // One text operand is enough; the pair is refused only when neither side is text.
  if (l.type != kElemAlpha && r.type != kElemAlpha) return 0;
  uint8_t opnd[kOpndSize];
  std::memset(opnd, ' ', sizeof opnd);
  // The blank fill would leave 0x2020 in these 16-bit fields, so both are set explicitly.
  put_le16(opnd + OPND_OCC, 0);
  put_le16(opnd + OPND_OCC_KIND, kOccNumber);
  std::memcpy(opnd + OPND_AP, kLoopAp, 3);
  std::memcpy(opnd + OPND_NAME, kPositionField, sizeof kPositionField - 1);
  uint8_t pos[kCelemSize] = {};
  if (!sc_cmpl_ref(sc, opnd, pos, 3, nullptr, kRefField)) return 0;
  // The order must follow the relation codes from kRelIn on, since the relation indexes the table.
  // The caller has to keep `rel` within kRelIn to kRelRs, as bld_if_and_or does.
  static constexpr uint16_t kOps[] = {INST_IF_IN, INST_IF_EX, INST_IF_REGEX_NOCASE, INST_IF_REGEX};
  uint8_t* at = ib_head(sc, kOps[rel - kRelIn], kInstIfPatternLen);
  put_le32(at + PAT_OFF_LEVEL, level);
  put_le16(at + PAT_OFF_TEXT_LEN, l.len);
  put_le16(at + PAT_OFF_PAT_LEN, r.len);
  at[PAT_OFF_MODE] = mode;
  return 1;
}

int bld_if_str_rest(ScBlk* sc, uint32_t level, uint16_t excess, uint16_t common, uint8_t rel, uint8_t side,
                    uint8_t mode) {
  uint8_t* at = ib_head(sc, INST_IF_STR_REST);
  put_le32(at + STR_REST_OFF_LEVEL, level);
  put_le16(at + STR_REST_OFF_LEN, excess);
  put_le16(at + STR_REST_OFF_AT, common);
  at[STR_REST_OFF_REL] = rel;
  at[STR_REST_OFF_SIDE] = side;
  at[STR_REST_OFF_MODE] = mode;
  return 1;
}

int bld_if_str_just(ScBlk* sc, uint32_t level, uint16_t llen, uint16_t rlen, uint8_t rel, uint8_t mode) {
  uint8_t* at = ib_head(sc, INST_IF_STR_JUST);
  put_le32(at + STR_JUST_OFF_LEVEL, level);
  put_le16(at + STR_JUST_OFF_LLEN, llen);
  put_le16(at + STR_JUST_OFF_RLEN, rlen);
  at[STR_JUST_OFF_REL] = rel;
  at[STR_JUST_OFF_MODE] = mode;
  return 1;
}

// Lengths 10 and 4 give a comparison over 4 bytes, then a STR_REST of 6 bytes from offset 4 on the
// left side. Equal lengths need only the first instruction, and a justified operand on either side
// replaces both with one STR_JUST.
int bld_texts(ScBlk* sc, const Opnd& l, const Opnd& r, uint8_t rel, uint32_t level, uint8_t mode) {
  if (l.just || r.just) return bld_if_str_just(sc, level, l.len, r.len, rel, mode);
  uint16_t common = std::min(l.len, r.len);
  sc_gen_if_comp(sc, level, common, rel, mode);
  if (l.len == r.len) return 1;
  return bld_if_str_rest(sc, level, uint16_t(std::max(l.len, r.len) - common), common, rel,
                         l.len > r.len ? kStrRestLeft : kStrRestRight, mode);
}

// The binary form of an operand: 1 + 3 x signed + (2 for 1 byte, 1 for 2
// bytes, 0 for 4 bytes).
int bin_form(const Opnd& o) { return 1 + 3 * o.sgn + (o.len == 1 ? 2 : o.len == 2 ? 1 : 0); }

// The right operand's decimals come before the left's in the parameter list; both are bytes, so
// the compiler would not notice a swap.
int bld_if_bin(ScBlk* sc, uint32_t level, uint8_t rel, uint8_t pair, uint8_t mode, uint8_t rdec, uint8_t ldec) {
  uint8_t* at = ib_head(sc, INST_IF_BIN);
  put_le32(at + IF_BIN_OFF_LEVEL, level);
  at[IF_BIN_OFF_REL] = rel;
  at[IF_BIN_OFF_PAIR] = pair;
  at[IF_BIN_OFF_MODE] = mode;
  at[IF_BIN_OFF_RDEC] = rdec;
  at[IF_BIN_OFF_LDEC] = ldec;
  return 1;
}

int bld_if_pd(ScBlk* sc, uint32_t level, uint16_t llen, uint16_t rlen, uint8_t rel, uint8_t mode) {
  uint8_t* at = ib_head(sc, INST_IF_PD);
  put_le32(at + IF_PD_OFF_LEVEL, level);
  put_le16(at + IF_PD_OFF_LLEN, llen);
  put_le16(at + IF_PD_OFF_RLEN, rlen);
  at[IF_PD_OFF_REL] = rel;
  at[IF_PD_OFF_MODE] = mode;
  return 1;
}

// The operands are taken by value because a binary one is rewritten below as packed.
int bld_numbers(ScBlk* sc, Opnd l, Opnd r, uint8_t rel, uint32_t level, uint8_t mode) {
  if (!is_number(r.type)) return 0;
  bool lb = l.type == kElemBinary, rb = r.type == kElemBinary;
  if (lb && rb) {
    // Numbers the 36 combinations of two binary forms from 1, the left form counting in sixes. A
    // signed 2-byte left is form 5 and an unsigned 4-byte right is form 1, so the pair is 1 + 30 -
    // 6 = 25.
    uint8_t pair = uint8_t(bin_form(r) + 6 * bin_form(l) - 6);
    return bld_if_bin(sc, level, rel, pair, mode, r.dec, l.dec);
  }
  // A single binary operand becomes a 16-byte packed value.
  for (auto [o, side] : {std::pair<Opnd*, uint8_t>{&l, 1}, {&r, 2}}) {
    if (o->type != kElemBinary) continue;
    bld_cnv_pd(sc, o->sgn, uint8_t(o->len), side);
    // Type and length must follow the conversion, since the scaling choice below reads them; the
    // decimals stay those of the binary.
    o->type = kElemPacked;
    o->len = kPackedWide;
  }
  bool lv = l.type == kElemPackedV, rv = r.type == kElemPackedV;
  // Subtracting the flag takes one byte off a variable packed length and nothing off a fixed one:
  // 9 becomes 8, while 16 stays 16.
  uint16_t llen = uint16_t(l.len - lv), rlen = uint16_t(r.len - rv);
  // Scaling goes out before the comparison. A fixed operand passes its decimals along; a variable
  // one has only its length to give.
  if (!lv && !rv)
    bld_comp_xpnd_fix_fix(sc, l.dec, r.dec, l.len, r.len);
  else if (lv && rv)
    bld_comp_xpnd_var_var(sc, llen, rlen);
  else if (lv)
    bld_comp_xpnd_var_fix(sc, llen, r.len, r.dec);
  else
    bld_comp_xpnd_fix_var(sc, rlen, l.len, l.dec);
  return bld_if_pd(sc, level, llen, rlen, rel, mode);
}

}  // namespace

// Fills `out` with the conversion block and the date description read from it. An element without
// an application takes the program's; with no program block its own is used as it stands, with
// version "00". Returns 0 when no conversion is obtained.
int date_of(ScBlk* sc, const uint8_t* celem, DatePart* out) {
  const char* ap = reinterpret_cast<const char*>(celem + CELEM_AP);
  if (sc->pc != nullptr && (ap[0] == ' ' || ap[0] == '\0')) ap = sc->pc->ap;
  const char* ver = sc->pc != nullptr ? sc->pc->ver : "00";
  if (!cv_get_cnv(out->cnv, celem, ap, ver)) return 0;
  INT_DATE(&out->d, out->cnv, 1);
  // Set after INT_DATE so that the element's own length is the one that stands.
  out->d.len = get_le16(celem + delem_off::length);
  return 1;
}

namespace {

// Stores the mask's length but not its text; bld_if_dat appends both masks behind the blocks.
void put_date_block(uint8_t* at, const date_desc& d) {
  put_le16(at + DAT_BLK_OFF_LEN, d.len);
  put_le16(at + DAT_BLK_OFF_MSK_LEN, d.msk_len);
  at[DAT_BLK_OFF_TYPE] = d.type;
  at[DAT_BLK_OFF_HI] = d.hi;
  at[DAT_BLK_OFF_LO] = d.lo;
  at[DAT_BLK_OFF_ORDINAL] = d.ordinal;
  at[DAT_BLK_OFF_H24] = d.h24;
}

// Dates compare over the parts they share: from the lower of the two
// highest parts down to the higher of the two lowest.
int bld_if_dat(ScBlk* sc, const uint8_t* left, const uint8_t* right, uint8_t rel, uint32_t level, uint8_t mode) {
  DatePart l, r;
  if (!date_of(sc, left, &l) || !date_of(sc, right, &r)) return 0;
  // Parts are numbered downwards from 8. A left date of 8 to 6 and a right one of 7 to 3 share 7
  // to 6, which is stored below as first 8 - 7 = 1 and count 2.
  int first = std::min(l.d.hi, r.d.hi), last = std::max(l.d.lo, r.d.lo);
  // A first part below the last means no overlap. The bounds 1 to 8 keep the stored index within 0
  // to 7.
  if (first < last || first < 1 || first > 8) {
    // An err_no of kScSilent is left in place, so the caller's request for silence is not
    // overwritten by a message.
    if (sc->err_no != kScSilent) sc->err_no = kMsgNoCommonParts;
    return 0;
  }
  uint32_t len = inst_if_dat_len(l.d.msk_len, r.d.msk_len);
  uint8_t* at = ib_head(sc, INST_IF_DAT, len);
  put_le32(at + IF_DAT_OFF_LEVEL, level);
  put_le16(at + IF_DAT_OFF_LEN, uint16_t(len));
  at[IF_DAT_OFF_FIRST] = uint8_t(8 - first);
  at[IF_DAT_OFF_COUNT] = uint8_t(first - last + 1);
  at[IF_DAT_OFF_REL] = rel;
  at[IF_DAT_OFF_MODE] = mode;
  // The right mask is stored first, so its length is also the offset of the left mask within the
  // mask area.
  put_le16(at + IF_DAT_OFF_LMASK, r.d.msk_len);
  put_date_block(at + IF_DAT_OFF_RIGHT, r.d);
  put_date_block(at + IF_DAT_OFF_LEFT, l.d);
  if (r.d.msk_len > 0) std::memcpy(at + IF_DAT_OFF_MASKS, r.d.msk, r.d.msk_len);
  if (l.d.msk_len > 0) std::memcpy(at + IF_DAT_OFF_MASKS + r.d.msk_len, l.d.msk, l.d.msk_len);
  return 1;
}

}  // namespace

// Returns the instruction's address because the target is not known yet; bld_if_and_or has it
// filled in later.
uint8_t* bld_chk_tf(ScBlk* sc, uint32_t level, uint8_t sense) {
  uint8_t* at = ib_head(sc, INST_CHK_TF);
  put_le32(at + CHK_TF_OFF_LEVEL, level);
  at[CHK_TF_OFF_SENSE] = sense;
  return at;
}

int sc_gen_if_comp(ScBlk* sc, uint32_t level, uint16_t len, uint8_t rel, uint8_t mode) {
  uint8_t* at = ib_head(sc, INST_IF_STR_EQ);
  put_le32(at + STR_EQ_OFF_LEVEL, level);
  put_le16(at + STR_EQ_OFF_LEN, len);
  at[STR_EQ_OFF_REL] = rel;
  at[STR_EQ_OFF_MODE] = mode;
  return 1;
}

// `side` is the register to convert, 1 for the left operand and 2 for the right.
int bld_cnv_pd(ScBlk* sc, uint8_t is_signed, uint8_t len, uint8_t side) {
  uint8_t* at = ib_head(sc, INST_CNV_PD);
  at[CNV_PD_OFF_SIGNED] = is_signed;
  at[CNV_PD_OFF_SIZE] = len;
  at[CNV_PD_OFF_REG] = side;
  return 1;
}

// Lengths take one byte each here, against 16 bits in the variable forms, so they must stay below
// 256.
int bld_comp_xpnd_fix_fix(ScBlk* sc, uint8_t ldec, uint8_t rdec, uint16_t llen, uint16_t rlen) {
  uint8_t* at = ib_head(sc, INST_COMP_XPND_FIX_FIX);
  at[XPND_FF_OFF_LSCALE] = ldec;
  at[XPND_FF_OFF_RSCALE] = rdec;
  at[XPND_FF_OFF_LLEN] = uint8_t(llen);
  at[XPND_FF_OFF_RLEN] = uint8_t(rlen);
  return 1;
}

int bld_comp_xpnd_var_var(ScBlk* sc, uint16_t lvar_len, uint16_t rvar_len) {
  uint8_t* at = ib_head(sc, INST_COMP_XPND_VAR_VAR);
  put_le16(at + XPND_VV_OFF_LLEN, lvar_len);
  put_le16(at + XPND_VV_OFF_RLEN, rvar_len);
  return 1;
}

namespace {
// Shared layout of the two mixed forms; only the opcode tells which side is variable.
int bld_xpnd_mixed(ScBlk* sc, uint16_t op, uint16_t var_len, uint16_t fix_len, uint8_t fix_dec) {
  uint8_t* at = ib_head(sc, op, kInstCompXpndMixedLen);
  put_le16(at + XPND_MX_OFF_VAR_LEN, var_len);
  put_le16(at + XPND_MX_OFF_FIX_LEN, fix_len);
  put_le16(at + XPND_MX_OFF_FIX_SCALE, fix_dec);
  return 1;
}
}  // namespace

// FIX_VAR means a fixed left and a variable right operand, yet the variable length is still the
// first argument, as in the VAR_FIX builder.
int bld_comp_xpnd_fix_var(ScBlk* sc, uint16_t var_len, uint16_t fix_len, uint8_t fix_dec) {
  return bld_xpnd_mixed(sc, INST_COMP_XPND_FIX_VAR, var_len, fix_len, fix_dec);
}

int bld_comp_xpnd_var_fix(ScBlk* sc, uint16_t var_len, uint16_t fix_len, uint8_t fix_dec) {
  return bld_xpnd_mixed(sc, INST_COMP_XPND_VAR_FIX, var_len, fix_len, fix_dec);
}

// Relations in the kRelIn to kRelRs range are dealt with first, whatever the left type; the rest
// must lie within kRelEq to kRelNe and are chosen by the left operand's type. A left type that no
// branch takes leaves the result 0.
int bld_if_and_or(ScBlk* sc, const uint8_t* left, const uint8_t* right, uint8_t rel, uint16_t stmt_op, int) {
  uint8_t mode = stmt_op == kStmtIf ? 1 : 0;
  uint32_t level = sc->tf_level;
  // Must precede all instructions of the comparison. IF starts a condition and has no earlier
  // result to check; the sense is 1 for OR and 0 for AND.
  uint8_t* chk = stmt_op == kStmtIf ? nullptr : bld_chk_tf(sc, level, stmt_op == kStmtOr ? 1 : 0);
  Opnd l = opnd_of(left), r = opnd_of(right);
  int ok = 0;
  if (rel >= kRelIn && rel <= kRelRs) {
    ok = bld_pattern(sc, l, r, rel, level, mode);
  } else if (rel < kRelEq || rel > kRelNe) {
    ok = 0;
  } else if (l.type == kElemAlpha) {
    ok = bld_texts(sc, l, r, rel, level, mode);
  } else if (is_number(l.type)) {
    ok = bld_numbers(sc, l, r, rel, level, mode);
  } else if (is_elem_date(l.type)) {
    // Both sides must be dates; otherwise nothing is emitted for the comparison.
    ok = is_elem_date(r.type) && bld_if_dat(sc, left, right, rel, level, mode);
  } else if (l.type == kElemLogic) {
    ok = sc_gen_if_comp(sc, level, l.len, rel, mode);
  }
  // Done only now because a comparison may take several instructions, and done for a refused one
  // as well.
  if (chk != nullptr) sc_next_addr(sc, chk + CHK_TF_OFF_TARGET);
  return ok;
}
