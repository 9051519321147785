// The PCF browse stream: the file manager's driver of stream type 2, which
// delivers a process's PCF records in the order an active query (pbqry.h)
// put into its pointer file, with the range levels of the sort announced by
// three statuses of their own (FI_LEVEL_BEG, FI_LEVEL_REC, FI_LEVEL_END in
// the handle's arb_lvl). Updates through the stream go straight to the PCF
// through the stream's alternate PCF handle.
//
// Owns: the driver table pb_fms_fn, the pool " PBPOOL    ", the active-query
// file FQRY (a memory file created at the global scope on first use, keyed
// by scope, application and process name; its record carries the address
// of the query block) and the list of queries hidden by update mode 3.
//
// Invariants: every active query is either in FQRY or on the hidden list of
// its scope, never both, and pb_clr_scope releases both kinds; a stream
// block is linked into its query's stream list from attach to detach.
//
// The browse request of the handle's constraint (SCB type 3, FSCB type 2)
// carries: the application, version and process name of the query
// (scb_proc); the scope of the query (scb_word); the level flag
// (scb_pflg[0]: 1 or '1' delivers level breaks) and the update mode
// (scb_pflg[1]: 1 to 4, as a number or a digit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/codes.h"
#include "executors/internal/pbsort.h"

struct ARB;
struct FAD;
struct PCB;
struct SCB;
struct STRM;
struct MmPool;
struct PbQuery;
struct fms_fn;

// Statuses of the stream (foundation/internal/fmstatus.h): FI_LEVEL_BEG, a range
// level begins, arb_lvl holds its number; FI_LEVEL_REC, a detail record,
// arb_lvl the level count + 1 (0 without levels); FI_LEVEL_END, a range
// level ends, arb_lvl holds its number; FI_EOF; and this one:
enum : uint32_t {
  PB_CANCELLED = 104250,  // the query was cancelled while it ran
};

// States of a stream block.
enum : uint8_t {
  PB_ST_FIRST = 1,
  PB_ST_LEVEL_BEG = 2,
  PB_ST_DETAIL = 3,
  PB_ST_NEXT = 4,
  PB_ST_LEVEL_END = 5,
  PB_ST_END = 6,
  PB_ST_NEXT_LEVELS = 7,
};

// One attached browse stream (from the query's pool).
struct PbStrm {
  PbQuery* q = nullptr;
  PbPtrCur ptr;         // position in the pointer file (attached by the first start)
  const uint8_t* rec = nullptr;  // the current pointer record
  ARB* alt = nullptr;   // alternate PCF handle
  uint8_t levels = 0;   // level breaks are delivered
  uint8_t state = PB_ST_FIRST;
  uint16_t target = 0;
  uint16_t cur = 0;
  std::vector<uint8_t> key;      // sort key of the last record (S bytes)
  std::vector<uint8_t> pending;  // a pointer record kept over a level break
  std::vector<uint8_t> pending_rid;  //   and its record id
  std::vector<uint8_t> taken;    // the kept pointer record being read (its buffer reused)
  std::vector<uint8_t> ref;      // the PCF reference a read names (its buffer reused)
  uint32_t rid_len = 0;          // record id of the current pointer record
  std::vector<uint8_t> rid;
  PbStrm* link[2] = {nullptr, nullptr};  // in the query's stream list
};

// The driver table of stream type 2 (slots 5, 7, 8, 15, 17, 18, 21, 23,
// 25 and 29 filled).
extern const fms_fn pb_fms_fn;
// The PCF reference of the record a browse stream delivered last (as its
// query reads the PCF: the record id or the key segments): 1 with its
// address and length; 0 when the handle reads no browse stream or has
// delivered nothing.
int pb_cur_ref(ARB* arb, const uint8_t** ref, uint16_t* len);

// Start-up: creates the pool " PBPOOL    " and reads KIVO_SHOW_PROGRESS.
int pb_init();
// The pool of pb_init.
MmPool* pb_pool();

// The driver operations (results 1 or 0, the status in the caller's handle).
int pb_attach(ARB* arb, STRM* strm, FAD* fad);
int pb_start(ARB* arb, STRM* strm);
int pb_rdnxt(ARB* arb, STRM* strm);
int pb_read(ARB* arb, STRM* strm);
int pb_write(ARB* arb, STRM* strm);
int pb_rewrite(ARB* arb, STRM* strm);
int pb_del(ARB* arb, STRM* strm);
int pb_release(ARB* arb, STRM* strm);
int pb_close(ARB* arb, STRM* strm);
int pb_detach(ARB* arb, STRM* strm);

// The FQRY handle (the file is created on first use).
ARB* pb_fqry_arb();
// The active query of (scope, application, process name), or null.
PbQuery* find_fqry(uint32_t scope, const char* ap, const char* name);
// Registers a built query in FQRY under its key ("can't add active query"
// is fatal).
void pb_fqry_add(PbQuery* q);
// Deletes the FQRY record of a query when FQRY holds this very query under
// its key (a query hidden by update mode 3 has none, and its successor holds
// the key): 1, or 0 with the status in the FQRY handle.
int pb_fqry_del(PbQuery* q);
// Takes a query out of FQRY onto the hidden list of its scope.
void pb_hide_qry(PbQuery* q);
// Queries hidden at `scope` and not yet released.
size_t pb_hidden_count(uint32_t scope);
// A query shut down leaves its scope's hidden list (nothing when it is not
// on it).
void pb_unhide_qry(PbQuery* q);

// The level of the first byte in which two sort keys differ (levels + 1
// when they do not, or when that byte lies outside every level).
uint16_t detect_sort_rng(const PbQuery* q, const uint8_t* a, const uint8_t* b);

// Progress data for the report and batch executors: starts the query when
// it has not run; the count selected and the first 4 bytes of data area 17
// of the restored QUERY process (0 when it has none).
int pb_get_info(ARB* arb, uint32_t* selected, uint32_t* area17);
// The range levels of a stream that delivers level breaks: their count
// (the whole run, level 0, and one level per range sort field), or 0 when
// the stream is no browse stream or delivers none.
uint16_t pb_level_count(ARB* arb);
// The QSORT record (pbfmt.h) of range level `level` (1 to count - 1) of
// such a stream, or null.
const uint8_t* pb_level_sort(ARB* arb, uint16_t level);
// Releases the queries of a scope: the query process executor's pending
// queries first (qp_clr_scope), then every FQRY record of the scope and
// every query hidden at it.
void pb_clr_scope(uint32_t scope);

// Runtime subroutines.
// PB_VALID_EXPR: 1 when the selection text (up to 800 characters) parses,
// else 0 with the error number and the offset reached.
int pb_valid_expr(PCB* pcb, const char* text, size_t len, uint32_t* err, uint32_t* offset);
// The routine PB_VALID_EXPR as CALL calls it: the caller's PCB, then its
// PASS entries: the selection text, and the binary fields that take the
// error number and the offset (0 when valid); 1 valid, else 0.
int PB_VALID_EXPR(void* const* args, int count);
// PB_PROCESS_REC: sets the two low bits of the query state byte.
int pb_process_rec(uint8_t* state);
// The routine PB_PROCESS_REC as CALL calls it: the caller's PCB first;
// marks its current query record, and when the PCB runs a query's read
// loop, suspends that run there (pb_hand_over, pbloop.h). 1, or 0 without a
// PCB.
int PB_PROCESS_REC(void* const* args, int count);

// Shuts down the active query of a process at its pool's scope.
void pb_cleanup(uint32_t scope, const char* ap, const char* name);

// A source of the pointer records a stream reads (pb_get_nxt_ptr's shape).
using PbNextPtr = int (*)(PbQuery* q, PbPtrCur* cur);
