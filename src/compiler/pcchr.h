// Widgets of a compiled process: finding the design widget of an owner
// (frame, image, item or child), making a master widget record of it,
// writing WDGT records, and handing out keyboard shortcut letters.
// Master widget record: procrt/piwdgt.h; WDGT record: compiler/emfmt.h.
#pragma once

#include <cstdint>

#include "procrt/piwdgt.h"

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

// The first letter of a 256-character text (A-Z; a-z taken as upper case)
// still free in the table, marked used; a blank when none is free.
uint8_t pc_get_shortcut(const uint8_t* text, uint8_t* table);
// 1 and the letter marked used when it was free in the table, else 0.
int pc_shortcut_ok(uint8_t letter, uint8_t* table);
