// The builders of the image instructions (ibimg.h).
#include "compiler/internal/ibimg.h"

#include <cstring>

#include "compiler/internal/scinst.h"
#include "foundation/coding.h"
#include "formats/formats.h"
#include "formats/design.h"

namespace {

// Encodes the screen image statements as instruction records. A builder takes its room from
// ib_head and writes its fields at the offsets of that instruction's layout, numbers in
// little-endian order. The attribute builders store a mask triple of the kind bld_msks derives
// from a statement opcode, and the builders that address something by name share put_id. The
// builders return 1 on every path, so they report no failure of their own.
constexpr size_t kApLen = 3, kNameLen = 22;

// Both fields have a fixed width and no terminator, so a source must supply 3 and 22 readable
// bytes. Null is handled for each one separately and gives blanks, not zeros.
void put_id(uint8_t* inst, int ap_off, int name_off, const uint8_t* ap, const uint8_t* name) {
  if (ap != nullptr) std::memcpy(inst + ap_off, ap, kApLen);
  else std::memset(inst + ap_off, ' ', kApLen);
  if (name != nullptr) std::memcpy(inst + name_off, name, kNameLen);
  else std::memset(inst + name_off, ' ', kNameLen);
}

// The offsets come from the caller because the three masks lie at different places in each
// instruction.
void put_masks(uint8_t* inst, int value, int change, int clear, const ImgMasks& m) {
  put_le32(inst + value, m.value);
  put_le32(inst + change, m.change);
  put_le32(inst + clear, m.clear);
}

}  // namespace

// Statements that switch an attribute on give the same bits as first and second number. NO_INPUT,
// NO_ULINE and NORMAL give the complement instead: NO_ULINE changes 0x100, and 0xFFFFFEFF is every
// bit but that one.
ImgMasks bld_msks(uint16_t stmt_op) {
  switch (stmt_op) {
    // BLINK and BRIGHT exclude each other: each names the other's bit, 0x40 or 0x200, as its third
    // number.
    case STMT_BLINK: return {0x200, 0x200, 0x40};
    case STMT_BRIGHT: return {0x40, 0x40, 0x200};
    case STMT_DIM: return {0, 0x40, 0x200};
    case STMT_INVERSE: return {0x80, 0x80, 0};
    // 0x1045 contains 0x40, the bit of BRIGHT, so the two input statements touch that one too.
    case STMT_NO_INPUT: return {0xFFFFEFBAu, 0x1045, 0};
    case STMT_NO_ULINE: return {0xFFFFFEFFu, 0x100, 0};
    case STMT_NORMAL: return {0xFFFFFF7Fu, 0x80, 0};
    case STMT_OK_INPUT: return {0x1045, 0x1045, 0};
    case STMT_ULINE: return {0x100, 0x100, 0};
    case STMT_PICTURE: return {0x100000, 0x100000, 0};
    default: return {0, 0, 0};  // FONT, COLOR, BROWSE and the others
  }
}

// The statement opcode travels with the masks because bld_msks gives the same zero triple for
// several statements, which the masks alone could not tell apart.
int bld_chr_all(ScBlk* sc, const ImgMasks& m, uint8_t flag, uint16_t stmt_op) {
  uint8_t* i = ib_head(sc, INST_CHR_ALL);
  put_masks(i, CHR_ALL_OFF_VALUE, CHR_ALL_OFF_CHANGE, CHR_ALL_OFF_CLEAR, m);
  i[CHR_ALL_OFF_FLAG] = flag;
  put_le16(i + CHR_ALL_OFF_STMT, stmt_op);
  return 1;
}

int bld_chr_def(ScBlk* sc, const uint8_t* ap, const uint8_t* name, uint32_t occ1, uint32_t occ2, const ImgMasks& m,
                uint8_t flag, uint16_t stmt_op) {
  uint8_t* i = ib_head(sc, INST_CHR_DEF);
  put_id(i, CHR_DEF_OFF_AP, CHR_DEF_OFF_NAME, ap, name);
  put_le32(i + CHR_DEF_OFF_OCC1, occ1);
  put_le32(i + CHR_DEF_OFF_OCC2, occ2);
  put_masks(i, CHR_DEF_OFF_VALUE, CHR_DEF_OFF_CHANGE, CHR_DEF_OFF_CLEAR, m);
  i[CHR_DEF_OFF_FLAG] = flag;
  put_le16(i + CHR_DEF_OFF_STMT, stmt_op);
  return 1;
}

int bld_chr_var(ScBlk* sc, const ImgMasks& m, const uint8_t* ap, const uint8_t* name, uint8_t flag, uint16_t stmt_op) {
  uint8_t* i = ib_head(sc, INST_CHR_VAR);
  put_masks(i, CHR_VAR_OFF_VALUE, CHR_VAR_OFF_CHANGE, CHR_VAR_OFF_CLEAR, m);
  put_id(i, CHR_VAR_OFF_AP, CHR_VAR_OFF_NAME, ap, name);
  i[CHR_VAR_OFF_FLAG] = flag;
  put_le16(i + CHR_VAR_OFF_STMT, stmt_op);
  return 1;
}

int bld_dspl_all(ScBlk* sc, uint8_t blank, uint8_t flag) {
  uint8_t* i = ib_head(sc, INST_DSPL_ALL);
  i[DSPL_ALL_OFF_BLANK] = blank;
  i[DSPL_ALL_OFF_FLAG] = flag;
  return 1;
}

int bld_dspl_def(ScBlk* sc, const uint8_t* ap, const uint8_t* name, uint32_t occ1, uint32_t occ2, uint8_t blank,
                 uint8_t flag) {
  uint8_t* i = ib_head(sc, INST_DSPL_DEF);
  put_id(i, DSPL_DEF_OFF_AP, DSPL_DEF_OFF_NAME, ap, name);
  put_le32(i + DSPL_DEF_OFF_OCC1, occ1);
  put_le32(i + DSPL_DEF_OFF_OCC2, occ2);
  i[DSPL_DEF_OFF_BLANK] = blank;
  i[DSPL_DEF_OFF_FLAG] = flag;
  return 1;
}

int bld_dspl_var(ScBlk* sc, uint8_t blank, const uint8_t* ap, const uint8_t* name, uint8_t flag) {
  uint8_t* i = ib_head(sc, INST_DSPL_VAR);
  i[DSPL_VAR_OFF_BLANK] = blank;
  put_id(i, DSPL_VAR_OFF_AP, DSPL_VAR_OFF_NAME, ap, name);
  i[DSPL_VAR_OFF_FLAG] = flag;
  return 1;
}

// One layout serves several opcodes, so the length is passed to ib_head explicitly; bld_msg works
// the same way.
int bld_pos(ScBlk* sc, uint16_t op, const uint8_t* ap, const uint8_t* name, uint8_t tf_level) {
  uint8_t* i = ib_head(sc, op, kInstImgPosLen);
  put_id(i, IMG_POS_OFF_AP, IMG_POS_OFF_NAME, ap, name);
  i[IMG_POS_OFF_TF] = tf_level;
  return 1;
}

int bld_msg(ScBlk* sc, uint16_t op, uint32_t text_ref, uint16_t len, uint32_t kind) {
  uint8_t* i = ib_head(sc, op, kInstImgMsgLen);
  put_le32(i + IMG_MSG_OFF_TEXT, text_ref);
  put_le16(i + IMG_MSG_OFF_LEN, len);
  put_le32(i + IMG_MSG_OFF_KIND, kind);
  return 1;
}

int bld_btn_enable(ScBlk* sc, uint8_t on) {
  ib_head(sc, INST_WDGT_ENABLE)[WDGT_ENABLE_OFF_ON] = on;
  return 1;
}

// Emits two instructions: ATTACH always comes last, after DETACH for the same application and name
// when `second` is set, else after ADD_APP. Only ATTACH carries the file reference and the two
// forms.
int bld_def(ScBlk* sc, const uint8_t* ap, const uint8_t* name, uint8_t tf_level, bool second, uint32_t file_ref,
            uint16_t form1, uint16_t form2) {
  if (second) {
    uint8_t* d = ib_head(sc, INST_DEF_DETACH);
    put_id(d, DEF_OFF_AP, DEF_OFF_NAME, ap, name);
    d[DEF_OFF_TF] = tf_level;
  } else {
    ib_head(sc, INST_DEF_ADD_APP);
  }
  uint8_t* a = ib_head(sc, INST_DEF_ATTACH);
  put_id(a, DEF_OFF_AP, DEF_OFF_NAME, ap, name);
  a[DEF_OFF_TF] = tf_level;
  put_le32(a + DEF_OFF_FILE, file_ref);
  put_le16(a + DEF_OFF_FORM1, form1);
  put_le16(a + DEF_OFF_FORM2, form2);
  return 1;
}

int bld_undef(ScBlk* sc, const uint8_t* ap, const uint8_t* name, uint8_t form) {
  uint8_t* i = ib_head(sc, INST_UNDEF);
  put_id(i, UNDEF_OFF_AP, UNDEF_OFF_NAME, ap, name);
  i[UNDEF_OFF_FORM] = form;
  return 1;
}

// The instruction grows with `count`: a fixed part, then the segments copied unchanged, so they
// must already have the instruction's segment layout. Both occurrences are fixed at 1.
int bld_browse(ScBlk* sc, const uint8_t* ap, const uint8_t* file8, const uint8_t* name, const uint8_t* segs,
               uint32_t count) {
  uint8_t* i = ib_head(sc, INST_BROWSE, inst_browse_len(count));
  put_le16(i + BROWSE_OFF_OCC1, 1);
  put_le16(i + BROWSE_OFF_OCC2, 1);
  put_id(i, BROWSE_OFF_AP, BROWSE_OFF_NAME, ap, name);
  std::memcpy(i + BROWSE_OFF_FILE, file8, 8);
  uint32_t total = 0;
  // The total is the sum of the segments' 16-bit lengths: lengths 10, 20 and 5 store a total of 35
  // and a count of 3.
  for (uint32_t n = 0; n < count; ++n) total += get_le16(segs + n * kBrowseSegSize + BSEG_OFF_LEN);
  // With no segments the copy is skipped, so `segs` may then be null.
  if (count > 0) std::memcpy(i + BROWSE_OFF_SEGS, segs, size_t(count) * kBrowseSegSize);
  put_le32(i + BROWSE_OFF_TOTAL, total);
  put_le32(i + BROWSE_OFF_COUNT, count);
  return 1;
}
