// The items of an image: each design ITEM record of the image becomes a
// CITM record (field reference, conversion block, position, attributes,
// look-up references), its characteristic runs go into the image's CCHR
// records, and the data look-ups its items form become CDLU records
// through compile-only TDLU records. Layouts: formats/internal/emfmt.h; the ITEM
// bytes read: compiler/internal/pcdsgn.h.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/internal/pcblk.h"

struct ARB;

// Messages of the item compile.
inline constexpr uint32_t kPcMsgItmOutside = 101900;  // the item does not fit in its image
inline constexpr uint32_t kPcMsgScanKey = 102130;     // the scan-key item's field is in no PCF key
inline constexpr uint32_t kPcMsgNotKey = 102900;      // the look-up key field is no key of the look-up file
inline constexpr uint32_t kPcMsgNoDlu = 103340;       // the look-up file has no open look-up

// Copies of the records of a sub-file (len bytes each) in key-0 order; a
// walk that cannot start for another reason than an empty file ends the
// compile with text.
std::vector<std::vector<uint8_t>> pc_sub_copies(ARB* arb, uint16_t len, const char* text);

// Compiles the items of one image (its CIMG record, changed in place: item
// range, depth, total switches). Item errors are kind-5 compile errors
// that drop the item (or its look-up part); the caller fails the image
// step on the compile's error count. Returns 1.
int pc_itm(PcBlk* pc, uint8_t* cimg);

// One characteristic run of an item: a rectangle of the image with the
// bits it sets and the mask of the bits it decides.
struct PcChrRun {
  uint32_t row, col, rows, cols;
  uint32_t bits, mask;
};

// The characteristic runs of an item (its CITM record) by the type of its
// conversion block: along an alphanumeric edit mask (stretches of "*"
// get the literal bits without 0x304F and the literal mask with 0x40), by
// the chunks of a date mask (literal chunks get the literal bits without
// 0x300F), else the whole rectangle.
std::vector<PcChrRun> pc_itm_runs(const uint8_t* citm, uint32_t bits, uint32_t mask, uint32_t lit_bits,
                                  uint32_t lit_mask);

// Merges one run (a CCHR record: image sequence, rectangle, bits, colour,
// owners) into the CCHR records of its image: records under the run take
// (old AND NOT mask) OR (bits AND mask); a record without owner is cut so
// that only its part under the run changes; a record with bit 0x08000000
// is never cut nor changed; where nothing lies the run is written.
void subdiv_cchr(const uint8_t* run, ARB* cchr, uint32_t mask);

// The open look-up (TDLU record, into tdlu) of a compiled file record.
// Mode 2: the open one, 1 when there is one. Mode 1: an open one is
// finished first (its last item marked complete), then a new one is made
// with the next DLU number, which the file record keeps too; 1. Other
// modes: 0.
int get_tdlu(PcBlk* pc, uint8_t* cfi, int mode, uint8_t* tdlu);
// Adds an item (its CITM record, changed in place; the CITM sub-file is
// rewritten by the caller) to an open look-up: the next key member's
// reference; the item is the look-up's last when the key is complete, and
// the look-up is finished then. 1, or 0 after a kind-5 error.
int append_dlu(PcBlk* pc, uint8_t* citm, uint8_t* tdlu, const uint8_t* ditm);
// Writes the CDLU record of a look-up and deletes its TDLU record.
void finish_dlu(PcBlk* pc, const uint8_t* tdlu);
