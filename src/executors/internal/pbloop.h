// The selection of an active query as the runtime runs it: the fields the
// conditions and the sort name (ELEMENT records of the query's
// application), the tree of the selection statements (pbutil.h) tested on
// every record the read loop hands over, the read loop itself over the
// query's PCF stream along the planned key range, and the sort key the
// QSORT records ask for (cmpl_sort).
//
// The selection expression is compiled (compiler/internal/pcselcode.h) into a module of
// the query's own: its area table points at the conditions' fields in the
// query's record buffer, and the interpreter runs it on every record the
// loop hands over, leaving the verdict as its T/F state. A tree the
// compiler cannot take is tested here instead, with the same outcome.
//
// The read loop is compiled into that module too (bld_est_rng): its run
// hands the records over one at a time through "PROCESS QUERY RECORD"
// (below). Where the routine's library is missing, or the PCF stream reads
// another query's result, the loop is read here, with the same records in
// the same order.
//
// What holds: the loop reads into the record buffer of the query's PCF
// stream, and every sort part and key segment points into that buffer, so
// a record handed over is at once the source of its sort key and of its
// PCF reference. The key range only narrows what is read: each record
// read still passes the whole selection expression, so a range that takes
// in more than the conditions allow never changes the selected set.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "formats/formats.h"

struct ARB;
struct MmPool;
struct PCB;
struct PbQuery;
struct PbSlctCode;

// A field a condition or a sort record names, from its ELEMENT record.
struct PbFld {
  bool pcf = false;        // a field of the query's PCF (off is its offset in the record)
  uint8_t kind = 0;        // element kind: 1 plain, 2 group
  uint16_t off = 0;
  uint16_t len = 0;        // stored length
  uint8_t type = 0;        // element type (foundation/internal/cv.h ElemType)
  uint8_t int_digits = 0;  // packed: integer digits
  uint8_t dec_digits = 0;  //   and decimals
  uint8_t is_signed = 0;
  uint16_t tok_len = 0;    // coded values: their display length (0: not coded)
  char tok_name[22]{};     //   and the list they come from
  // A field of the QUERY process that prepared the query (not the PCF's):
  // where its value lies in that process's restored areas.
  const uint8_t* at = nullptr;
};

// Reads the ELEMENT record of (application, version, name) into delem
// (592 bytes): 1, or 0 when there is none.
using PbDelemFn = int (*)(const char* ap3, const char* ver2, const char* name22, uint8_t* delem);
// The ELEMENT reader of the build (null: the application's ELEMENT
// dictionary); the previous one is returned.
PbDelemFn pb_set_delem_fn(PbDelemFn fn);

// The field (application, name) of the query: 1 when it is known.
int pb_fld(PbQuery* q, const char* ap3, const char* name22, PbFld* out);

// The query's selection: the tree of its statements and the plan of its
// read loop (PbSlct), the loop's stream and the key range it reads.
struct PbLoop {
  PbSlct slct;
  MmPool* pool = nullptr;        // the tree's nodes
  ARB* arb = nullptr;            // the read loop's stream (after its start)
  std::vector<uint8_t> lo, hi;   // BEG AT and END AT keys of the chosen key
  uint8_t lo_opt = 0, hi_opt = 0;  // 0x10: exclusive
  bool started = false;
  bool through = false;          // the loop reads the PCF stream itself (a hidden query's result)
  std::vector<uint8_t> rid = std::vector<uint8_t>(8, 0);  //   and the PCF record id it took
  // The conditions' fields, resolved once (in the order of slct.conds):
  // the left operand, and the right one when it is a field.
  std::vector<PbFld> left, right;
  std::vector<std::vector<uint8_t>> value;  // a constant in the left field's stored form
  std::vector<uint8_t> is_const;
  // The selection expression compiled (compiler/internal/pcselcode.h) and run by the
  // interpreter on each record; null when it could not be compiled, and
  // the tree is tested here instead.
  PbSlctCode* code = nullptr;
  // Sort parts: the conversion blocks of dates of other forms, and the
  // PCF's prototype record (the null values of file fields) while the
  // query lives.
  std::vector<std::vector<uint8_t>> cnvs;
  uint8_t* proto = nullptr;
  bool proto_tried = false;
  // Zeroed stand-ins of QUERY process fields its restored areas lack.
  std::deque<std::vector<uint8_t>> zeroed;
};

// Builds the query's selection from its open QPARM and QSLCT streams:
// the tree (a statement that does not parse: 0 with the error in
// loop->slct), the condition fields (an unknown field: 0), and the plan
// over the keys of the query's PCF (none when the PCF stream is
// constrained). The loop belongs to the query from then on.
int pb_cmpl_slct(PbQuery* q, ARB* qparm, ARB* qslct);
// Builds the sort parts of the query from its QSORT records (active, with
// a sequence number, in key order; each a range level from 1): a plain
// field gives one part, a group one part per plain member, all on the
// group's level; dates of other forms sort by their DATE-BG form; a part's
// null value is the field's bytes in the PCF's prototype record (none for
// a numeric field without a null value). 0 when a sort field is unknown or
// of a kind or type that cannot be sorted.
int pb_cmpl_sort(PbQuery* q);
// The selection expression on the record in the PCF buffer: 1 selected.
int pb_slct_test(PbQuery* q);

// The event points of the QUERY process (PbQuery::src_pcb) that a run
// offers its work to.
enum : uint8_t {
  EP_QUERY_PRE_SELECT = 7,    // each record, before the selection expression
  EP_QUERY_POST_SELECT = 8,   // each record the expression selected
  EP_QUERY_PRE_EXECUTE = 9,   // before the first record
  EP_QUERY_POST_EXECUTE = 10, // after the last one
};
// Runs an event point of the QUERY process when its module has code there.
void pb_run_src_ep(PbQuery* q, uint8_t ep);
// What the run says of the record the loop handed over (PbCheck, pbsort.h):
// a record the QUERY process's user has no "queryRead" right to is skipped
// without counting; INCLUDE RECORD is set blank and the pre-select event point runs ('0'
// rejects); unless it made INCLUDE RECORD '1', the selection expression
// decides; then, INCLUDE RECORD blank again, the post-select event point
// ('0' rejects).
int pb_check_rec(PbQuery* q);
// A runner of the QUERY process's event points (fp_run_ep's shape).
using PbEpRunner = uint32_t (*)(PCB* pcb, uint8_t ep);
// The query reads its PCF through its module's compiled loop.
bool pb_loop_compiled(const PbQuery* q);
// The selection's memory of a query whose session ended (its files and
// pools went with it): freed without a file call.
void pb_loop_forget(PbQuery* q);
// Ends the read loop and frees the query's selection.
void pb_loop_free(PbQuery* q);

// The hand-over of records by a query's module. The module's read loop
// calls the statement library "PROCESS QUERY RECORD" of 0LA (a GOSUB of
// that label, which the compiler makes a COPY of the library) for every
// record it reads; the library is the one statement CALL ",PB_PROCESS_REC".
// While the module runs through pb_hand_next, that routine, besides
// marking the record (the PCB's query state), suspends the run after the
// CALL (run flags stop and suspended): ii_run returns 0 with the context
// kept, and the record stays in the loop's buffer for the query engine.
// The next pb_hand_next resumes the run (ii_resume) at the instruction
// after the CALL, so the loop reads its next record; the run's end ends
// the hand-over. Called anywhere else (a process of the user), the
// routine only marks the record.
struct PbHandRun {
  IiExecBlock blk{};   // the module's code: PCB, entry address, INST file
  IiCtx ctx{};         // the run's context, kept while it is suspended
  bool started = false;
  bool ended = false;
  uint32_t result = 0;  // the scope result of the last run (INVOC_OK)
};
// Runs the module (the first time) or resumes it until it hands the next
// record over: 1; 0 once the run ended (its end, or an unwind, whose
// result is left in `result`).
int pb_hand_next(PbHandRun* r);
// Ends a run that is still suspended (its gosub frames and read-loops
// given back); nothing for a run that ended.
void pb_hand_end(PbHandRun* r);
// PB_PROCESS_REC's hand-over: when the PCB is running a module through
// pb_hand_next, its run is asked to suspend after the current instruction:
// 1; else 0.
int pb_hand_over(PCB* pcb);
