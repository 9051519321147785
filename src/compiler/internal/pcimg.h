// The images of a compiled process (CIMG records, formats/internal/emfmt.h): their
// compile (pc_img, compiler/pcparts.h), the label and button widgets made
// from their text, and the scan marks that the statements of an image put
// on its items.
//
// What holds:
// - An image is placed inside its frame or not written at all (102000);
//   its text is always rows x columns characters, blank where no ROW
//   record gives one.
// - The scan list lives only while the statements of its image compile.
#pragma once

#include <cstdint>

struct PcBlk;

// Messages of the image compile.
inline constexpr uint32_t kPcMsgImgPlace = 102000;  // image does not fit its frame

// The attribute-mask bit of an item that a SCAN and an AT FIELD statement
// of its image both name.
inline constexpr uint32_t kCitmScanMark = 0x80000;

// The owner key of a compiled image (its CIMG record) as an IMAGE record
// (kDimgSize bytes: process, frame type and number from the CFRM record of
// its frame sequence, image number) into d; false when not found.
bool image_record(PcBlk* pc, const uint8_t* cimg, uint8_t* d);

// Label widget (kind 4) of one text row: leading blanks skipped (each
// moving the column one right), nothing for an all-blank row or an OUTPUT
// process. row is the text row (from 0), col the column (from 0), len the
// characters of text to show. The widget number, or 65535 for none.
uint16_t make_row_lbl(PcBlk* pc, const uint8_t* dimg, const uint8_t* text, uint32_t row, uint32_t col, uint32_t len);

// The button at (row, c) of an image's text: 0 when there is none, else
// its length from its start, with its kind and value. A "9) WORD" button
// has ")" at c (the value the digits before it, the kind min(c, 2)); a
// word button has "ENTER" or "RETURN" (304), "END" (274) or "SCAN" (257)
// ending at c (the kind its length).
uint32_t parse_but_len(const uint8_t* cimg, uint32_t row, uint32_t c, uint32_t* kind, uint32_t* value);
// The button widgets (kind 6) of an image's text: one per row of each run
// of buttons found column by column, their shortcut letters taken against
// those of the image's design widgets.
void gen_buttons(PcBlk* pc, const uint8_t* dimg, const uint8_t* cimg);
// One button widget of a run: at (row, c), the run's width and largest
// kind (end_col); its shortcut letter marked in used. The widget number.
uint16_t make_txt_but(PcBlk* pc, const uint8_t* dimg, const uint8_t* cimg, uint32_t row, uint32_t c, uint32_t width,
                      uint32_t end_col, uint8_t* used);
// Marks in used the shortcut letters of the design widgets of an image.
void upd_map_des_wdgts(PcBlk* pc, const uint8_t* dimg, uint8_t* used);

// Called by the statement compiler for an operand (30 bytes: occurrence,
// kind, application, name) of a SCAN (opcode 66) or AT FIELD (opcode 5)
// statement: puts it on the scan list of the image whose statements
// compile. Other opcodes and calls outside an image are ignored.
void pc_add_scan(const uint8_t* operand, uint16_t opcode, PcBlk* pc);
// Adds the scan mark to the attribute mask of each item of the image whose
// field both a SCAN and an AT FIELD statement of the image name.
void can_scan_stmt(PcBlk* pc, const uint8_t* cimg);
// Whether an item can be scanned: its look-up mode is not 0.
bool can_scan(const uint8_t* citm, uint32_t lookup_mode, const uint8_t* cimg);
