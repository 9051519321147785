// The builders of the image instructions (layouts: formats/internal/inst.h, "image
// instructions") and the attribute words each attribute statement carries.
// Every builder takes its room from the compiler's allocator; the image
// statement compilers (compiler/scimg.h) load the address and length
// registers the instructions read before they call a builder.
#pragma once

#include <cstdint>

struct ScBlk;

// The three attribute words of an attribute statement: the value bits, the
// change mask and the clear mask (all 0 for an opcode without words).
struct ImgMasks {
  uint32_t value, change, clear;
};
ImgMasks bld_msks(uint16_t stmt_op);

// Application ids are 3 characters, field names 22, file names 8.
int bld_chr_all(ScBlk* sc, const ImgMasks& m, uint8_t flag, uint16_t stmt_op);
int bld_chr_def(ScBlk* sc, const uint8_t* ap, const uint8_t* name, uint32_t occ1, uint32_t occ2, const ImgMasks& m,
                uint8_t flag, uint16_t stmt_op);
int bld_chr_var(ScBlk* sc, const ImgMasks& m, const uint8_t* ap, const uint8_t* name, uint8_t flag, uint16_t stmt_op);
// blank: 1 BLANK, 0 DISPLAY.
int bld_dspl_all(ScBlk* sc, uint8_t blank, uint8_t flag);
int bld_dspl_def(ScBlk* sc, const uint8_t* ap, const uint8_t* name, uint32_t occ1, uint32_t occ2, uint8_t blank,
                 uint8_t flag);
int bld_dspl_var(ScBlk* sc, uint8_t blank, const uint8_t* ap, const uint8_t* name, uint8_t flag);
// AT FIELD 0-4 and POSITION 0, 2, 3, 4 (ap and name null: blanks).
int bld_pos(ScBlk* sc, uint16_t op, const uint8_t* ap, const uint8_t* name, uint8_t tf_level);
// MSG_CNST, MSG_TMP and REFRESH: the text's constant reference (0 for a
// text at register 1), its length and the kind word.
int bld_msg(ScBlk* sc, uint16_t op, uint32_t text_ref, uint16_t len, uint32_t kind);
int bld_btn_enable(ScBlk* sc, uint8_t on);
// DEFINE: DEF_DETACH (second index given) or DEF_ADD_APP, then DEF_ATTACH
// with the "DEFINE" work file's reference and the two index forms.
int bld_def(ScBlk* sc, const uint8_t* ap, const uint8_t* name, uint8_t tf_level, bool second, uint32_t file_ref,
            uint16_t form1, uint16_t form2);
int bld_undef(ScBlk* sc, const uint8_t* ap, const uint8_t* name, uint8_t form);
// BROWSE with the mapped segments of its key: `count` records of
// kBrowseSegSize bytes as the MAP file holds them (u32 source offset at 0,
// u16 length at 12).
int bld_browse(ScBlk* sc, const uint8_t* ap, const uint8_t* file8, const uint8_t* name, const uint8_t* segs,
               uint32_t count);
