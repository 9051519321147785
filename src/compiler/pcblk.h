// The process compile block: what one compile of a process carries from
// step to step. This is its least form, the fields the module tables
// (pcem.cpp) need; it grows with the compile driver.
//
// The header bytes are the compile's own; the sub-file handles below are
// mirrored as 32-bit handles (fm_arb_handles) in the header's slots where
// the header has one (compiler/emfmt.h). The counters the header keeps
// (constants, data layouts, RES, SUM, TOC, traps) live only there.
#pragma once

#include <cstdint>

#include "compiler/emfmt.h"

struct ARB;
struct PCB;
struct MmPool;

// The sub-files of a module, in the order pc_prep creates them.
enum PcSub : int {
  PCS_DLF, PCS_CAP, PCS_CFI, PCS_CFLD, PCS_CELEM, PCS_CNST, PCS_CCHLD, PCS_CLIB, PCS_KDB, PCS_SDB, PCS_PCF_KEY,
  PCS_CTOK, PCS_SCAN, PCS_CFRM, PCS_CIMG, PCS_CITM, PCS_CDLU, PCS_TDLU, PCS_CCHR, PCS_RES, PCS_QSLCT, PCS_QSORT,
  PCS_SUM, PCS_WDGT, PCS_TOC, PCS_TRAP,
  kPcSubs
};

// A look-up cache of the frame, image or child compile: the sequence last
// asked for and its record (null: empty).
struct PcLookupCache {
  uint32_t seq;
  uint8_t* rec;
};

struct PcBlk {
  PCB* pcb;                  // the process being compiled (its invocation names it)
  uint8_t em[kEmBlkSize];    // the module header being filled
  ARB* sub[kPcSubs];         // the sub-files, null until created
  MmPool* pool;              // the compile pool, at the compile's scope level
  uint32_t tdlu_cnt;         // DLU numbers given out
  uint8_t* cur_img;          // CIMG record of the image being compiled, or null
  PcLookupCache frm_cache;
  PcLookupCache img_cache;
  PcLookupCache chld_cache;
};
