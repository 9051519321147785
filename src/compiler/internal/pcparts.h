// The part compilers the process compile driver (pccmpl.h) runs: the
// applications, files and fields of a module, the principal file, frames,
// images, children, selection, query and widgets. Each returns 1 on
// success, or 0 with the message number in the header's error word
// (EM_ERRNO) and, where the design is at fault, a compile error record.
#pragma once

#include <cstdint>

struct PcBlk;

// The CAP record of an application (3 characters), created when missing:
// version "00" for the system's own applications, else the compile's; the
// two APPL words at 296 of the application's APPL record, or -1, -1; no
// design file open yet. The record lives in the CAP sub-file and is
// changed in place (its design-file handle slots). Null, with 101910 in
// the error word, for an application that is not the system's and has no
// APPL record (also when an existing record has -1 as its first word). A
// null id ends the compile.
uint8_t* pc_ap(const char* ap, PcBlk* pc);

// Declares a file (8-character name) of the CAP record's application to
// the module; the CFI record (164 bytes) into cfi.
int pc_fi(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc);
// Resolves a field (22-character name, occurrence 0 meaning 1) of an
// application into its CELEM record (604 bytes).
int pc_fld(const char* ap, const char* name22, uint32_t occ, uint8_t* celem, PcBlk* pc);
// The principal file of the process (pcpcf.h): its header fields,
// access, key tables, field records and key conversions. 1, or 0 with
// 102090, 102100 or 102070.
int pc_pcf(const uint8_t* cap, uint8_t* cfi, PcBlk* pc);
// The PCF key records of the principal file (pcpcf.h); 1.
int bld_seg_fi(PcBlk* pc, const uint8_t* cfi);
int pc_frm(PcBlk* pc);
int pc_img(PcBlk* pc);
int pc_chld(PcBlk* pc);
int pc_slct(PcBlk* pc);
int pc_qry(PcBlk* pc);
// The process's own widgets (pcchr.h) when the WIDGET design file is open:
// those of kind 6, then those of kind 2. 1.
int pc_wdgt(PcBlk* pc);
// The characteristics of one compiled image (its CIMG record; pcchr.h):
// the CHR records of the image in key order, each a CCHR record, or a
// widget when marked as one; columns already taken on the row fail with
// a kind-6 compile error 101950. 1, or 0 after a compile error. The items:
// pc_itm (pcitm.h).
int pc_chr(PcBlk* pc, uint8_t* cimg);
