// The automatic totals' helpers the output executor and its tests use
// (opsum.cpp); op_bld_sum and op_sum_roll: report.h.
#pragma once

#include <cstdint>

struct PCB;

// The compiled module of a process (its header first), or null.
const uint8_t* op_em_of(const PCB* pcb);

// Adds bucket `source` (9 bytes: 8-byte packed, scale) into `target`,
// keeping the larger scale, normalised to 8 bytes (the scale lowered by
// the digits dropped), and clears the source. 0, both unchanged, when the
// sum's integer digits alone do not fit 8 bytes.
int op_roll_bucket(uint8_t* target, uint8_t* source);
// The bucket of level `level` (the last when deeper) of summary reference
// `sum_no` of the process, its own or its parent's; null when it has none.
uint8_t* op_level_bucket(const PCB* pcb, uint16_t sum_no, uint16_t level);
// An automatic-total item of a report image (a range footing's item of
// kind 4) pointed at the current level's bucket of its total: its item
// record (fp_item_record) then names the bucket as a packed variable of 9
// bytes. The value's handle, to be released once the image is written (0:
// not such an item, the record unchanged).
uint32_t op_total_item(PCB* pcb, const uint8_t* citm, uint8_t* item_rec);
// The same for a given bucket (null: 0, nothing changed).
uint32_t op_bucket_item(PCB* pcb, const uint8_t* bucket, uint8_t* item_rec);
// The bucket of `level` of a total item's summary reference; null when
// the item is no total of the process.
const uint8_t* op_item_bucket(const PCB* pcb, const uint8_t* citm, uint16_t level);
// The STDTSUM work file filled for the standard subtotal of the level just
// ended.
void fill_osum(PCB* pcb, uint16_t level);
// The justification of a detail item's column heading (kJustLeft,
// kJustRight, kJustCentre) and the heading's width, from the item's
// conversion block and display width: alphanumeric items by their
// alignment bits (the last that applies wins), dates and logic items left,
// numbers right when they have an edit mask (the width less the mask's two
// trailing regions), else left. False for an element type without one.
bool oitm_just(const uint8_t* cnv, uint16_t width, uint8_t* just, uint16_t* out_width);
// Registers the detail frame's images as owners of their report columns
// (the standard record) and, when column headings are wanted, its items'
// column heading entries (STDHITM).
void oitm_rec(PCB* pcb);
// A copy, in `pool`, of the module's summary reference of a total item
// (CITM_TOT_DLN and its occurrence), its handle in sum_handles(); 0 when
// the item is no total or its reference is missing.
struct MmPool;
uint32_t op_sum_ref_copy(const PCB* pcb, const uint8_t* citm, MmPool* pool);
// The summary reference copies the auto-total records of a report name
// freed, their handles released (the report's end).
struct ARB;
void op_atot_release(ARB* atot);
// A report work file (memory-resident, application "0LA" version "00",
// named `name`) at the process's level; failing, the fatal `fatal`.
struct KDB;
ARB* op_work_file(const char* name, uint16_t len, KDB* kdb, uint8_t nkey, uint32_t hint, const char* fatal);
// A sequential work file the report's heading processes read (STD,
// STDHSUB, STDTSUM): memory-resident, of "0LA" "00" under its own name,
// which a process of the installation opens as it is, and held at the
// scope level of the report of `pcb`, so that it outlives the process
// that made it while the report lasts; failing, the fatal `fatal`.
ARB* op_report_file(const PCB* pcb, const char* name, uint16_t len, uint32_t hint, const char* fatal);
// Closes a report work file; the slot becomes null.
void op_close_work(ARB** a);
// 1 when the range definition changed since the report was set up.
int chk_rng(PCB* pcb);
// Appends the report position and the key of the principal file's current
// record to the report's BROWSE file; the write's result.
struct rpt_blk;
int add_browse(PCB* pcb, rpt_blk* rpt);
