// Widgets, resources and characteristics of a compiled process: finding
// the design widget of an owner (frame, image, item or child), making a
// master widget record of it, writing WDGT records with their RES records,
// the CCHR records of the images' characteristics, and keyboard shortcut
// letters. Master widget record: formats/internal/mwdgt.h; WDGT, RES and CCHR
// records: formats/internal/emfmt.h.
#pragma once

#include <cstdint>

#include "formats/design.h"

struct ARB;
struct PcBlk;

// Widget kinds.
inline constexpr int kWdgtFrame = 2;
inline constexpr int kWdgtImage = 3;
inline constexpr int kWdgtRowLabel = 4;
inline constexpr int kWdgtItem = 5;
inline constexpr int kWdgtButton = 6;
inline constexpr int kWdgtChild = 8;
inline constexpr int kWdgtByKey = -1;  // the owner argument is a whole WIDGET key

inline constexpr uint16_t kNoWdgt = 65535;   // widget reference of none
inline constexpr int kDwdgtKey = 64;         // design WIDGET key length
inline constexpr int kShortcutTable = 255;   // one entry a character code, 1 = in use

// Resource kinds of a widget (master byte 102).
inline constexpr int kResNamed = 2;  // the records of a name in the RESOURCE design file
inline constexpr int kResData = 3;   // an item's data: a RES record without data

// The design WIDGET record of kind `kind` of an owner design record (FRAME
// for kind 2, IMAGE 3, ITEM 5 with its row and column at 40 and 44, CHILD 8
// with its slot at 37 and child number at 40; kind -1: owner is a whole
// 64-byte WIDGET key) into dwdgt (kDwdgtSize bytes). 1 when found; 0 when
// the WIDGET file is not open, the kind has no owner form, or nothing
// matches.
int pc_find_dwdgt(PcBlk* pc, int kind, const uint8_t* owner, uint8_t* dwdgt);
// The master widget record (kMwdgtSize bytes) of a design record: the
// defaults, then (when dwdgt is not null) its 736 bytes. 1 when a design
// record was given.
int pc_make_mwdgt_from_dwdgt(PcBlk* pc, const uint8_t* dwdgt, uint8_t* master);
// pc_find_dwdgt and pc_make_mwdgt_from_dwdgt: 1 when a design widget was
// found (master made from it); 0 leaves master untouched.
int pc_find_mwdgt(PcBlk* pc, int kind, const uint8_t* owner, uint8_t* master);
// The master widget record of a named master widget ("DEFAULT AUTOMENU",
// "DEFAULT AUTOFRAME", "DEFAULT AUTOBUTTON"): the first design WIDGET
// record of kind 0 and owner process type 0 whose process name is the
// name. 1 when there is one; 0 leaves master untouched.
int pc_find_named_mwdgt(PcBlk* pc, const char* name, uint8_t* master);
// Writes the WDGT record of a master widget (and of its item, a CITM
// record, or null) and returns its widget number (from 1, the compile's
// next); 65535 for a null master or a widget of an image (kinds 4, 5, 6)
// that is not compiled.
uint16_t pc_cmpl_wdgt(PcBlk* pc, const uint8_t* master, const uint8_t* citm);
// The same for a master that is not null: kinds 4, 5 and 6 take the image
// sequence and the master's position and size, the others image 0 and
// 32767; an OUTPUT item widget with a blank label gets its field's name
// in camel case; the resources go through cmpl_res; a key that is taken
// raises the duplicate counter.
uint16_t cmpl_wdgt(PcBlk* pc, const uint8_t* master, const uint8_t* citm);
// The widget resources: empties the `count` slots (8 bytes each) and fills
// them from the resource of the kind, application (blank: the compile's
// own) and 30-character name. Kind 2: each RESOURCE design record of the
// name becomes a RES record (the next RES number) in the slot its slot
// byte names; a slot at or above count, or a stated data length beyond
// the record read, is skipped and traced in the build log. Kind 3 (with an
// item and a master): one RES record without data, length the item's + 1
// (at most 2048), in slot 0. Other kinds: nothing. A refused RES write
// leaves its slot empty.
void cmpl_res(const uint8_t* master, const uint8_t* citm, PcBlk* pc, int kind, const uint8_t* ap,
              const uint8_t* name, uint8_t* slots, int count);
// The RESOURCE design file of an application (blank or the compile's own:
// its CAP record's; another: through its CAP record, opened on demand), or
// null.
ARB* get_dres_arb(PcBlk* pc, const uint8_t* ap);
// The design widgets of a stream: each made a master and compiled.
void cmpl_wdgts(PcBlk* pc, ARB* strm);
// The widget of a CHR record marked as one (byte 61 "1"): a free widget of
// the record's image at its position and size, widget type 10, style 4.
// Its number, or 65535.
uint16_t bld_cwdgt_for_dchr(PcBlk* pc, const uint8_t* dchr);
// The text without blanks, each word starting upper case and going on
// lower case, blank-filled to out_len.
void camelCase(uint8_t* out, int out_len, const uint8_t* text, int len);

// The first letter of a 256-character text (A-Z; a-z taken as upper case)
// still free in the table, marked used; a blank when none is free.
uint8_t pc_get_shortcut(const uint8_t* text, uint8_t* table);
// 1 and the letter marked used when it was free in the table, else 0.
int pc_shortcut_ok(uint8_t letter, uint8_t* table);
