// The process compile block: what one compile of a process carries from
// step to step. The loader's build_em clears it and sets the PCB, the
// PROCESS record, the show-errors flag and the application, version and
// languages of the compile; the driver (pccmpl.cpp) fills the rest.
//
// The header bytes are the compile's own; the sub-file handles below are
// mirrored as 32-bit handles (fm_arb_handles) in the header's slots where
// the header has one (formats/internal/emfmt.h). The counters the header keeps
// (constants, data layouts, RES, SUM, TOC, traps) live only there.
#pragma once

#include <cstdint>

#include "formats/formats.h"
#include "compiler/internal/scinst.h"
#include "dictionary/dictionary.h"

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
  PCB* pcb;                  // the process being compiled, handed on to the statement compilers
  // The loader that starts the compile points these into the process's
  // PCB: its invocation record (kInvocSize bytes), which names the process,
  // and its language (3 characters, zeros while unset).
  const uint8_t* invoc;
  const uint8_t* proc_lang;
  uint8_t em[kEmBlkSize];    // the module header being filled
  ARB* sub[kPcSubs];         // the sub-files, null until created
  MmPool* pool;              // the compile pool, at the compile's scope level
  uint32_t tdlu_cnt;         // DLU numbers given out
  uint8_t* cur_img;          // CIMG record of the image being compiled, or null
  PcLookupCache frm_cache;
  PcLookupCache img_cache;
  PcLookupCache chld_cache;

  uint32_t scope;            // scope level of the compile (pc_prep's)
  uint8_t dproc[kDprocSize]; // the PROCESS record; its translated re-read after step 4
  uint8_t* cap;              // CAP record of the process's own application (in its sub-file)
  uint32_t err_cnt;          // compile error records written (their last sequence)
  ScBlk sc;                  // the statement compile context
  char cmpl_ver[2];          // the version being compiled
  char ap[3];                // application and version being compiled
  char ver[2];
  uint32_t owner_seq;        // frame, image or child whose statements compile (TOC owner)
  uint8_t show_errs;         // a failed compile shows its error list
  char lang[3];              // the session's language and the application's base language
  char base_lang[3];
  uint32_t next_wdgt;        // next widget number (1 at the start of pc_cmpl)
  ARB* prop_arb;             // the application's property file, or null
  uint32_t invoc_cnt;        // process statements compiled (their invocation numbers)
};
