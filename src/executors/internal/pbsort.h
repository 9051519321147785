// Running an active query (pbqry.h): every record the selection loop hands
// over is offered to the query's event points and selection expression, and
// the records that pass become pointer records (formats/internal/pbfmt.h) sorted by
// the query's sort key into its pointer file.
//
// Sorting: runs are held in memory, at most run memory / (K + S) records
// each; a selection of one run becomes a memory-resident indexed file, the
// pointer file. When more than one run is needed each run is copied to a
// sequential disk work file and all work files are merged in one pass, the
// output staying in memory up to the disk threshold. A run whose records
// came in key order, all after the last work file's, goes on in that file;
// when the selection so makes one work file above the threshold, that file
// is the pointer file, without a merge. Equal sort keys keep
// run order, and the last part of every key is the selected count, so the
// result is a stable sort of the selected records in reading order.
//
// Work and merge files are named from a session counter, created
// exclusively (the next name is taken when one exists), and only files the
// query created are ever scratched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ARB;
struct PbQuery;
struct PbSortPart;

// What the query's record check says of the record the selection loop
// handed over (PbQuery::check; none accepts every record).
enum PbCheck : int {
  kPbAccept = 0,     // selected
  kPbRejEvent = 1,   // rejected by the pre- or post-select event point
  kPbRejExpr = 2,    // rejected by the selection expression
  kPbSkip = 3,       // refused by the read right: skipped without counting
};

// A browse stream's position in its query's pointer file, which is a
// memory-resident indexed file (a handle attached to it) or, above the disk
// threshold, a sequential disk file of fixed-length records.
struct PbPtrCur {
  ARB* arb = nullptr;            // memory pointer file: the stream's handle
  uint64_t next = 0;             // disk pointer file: the next record number
  std::vector<uint8_t> buf;      // disk pointer file: a block of records read
  uint64_t blk_first = 0;        //   the number of its first record
  uint32_t blk_count = 0;        //   and how many it holds
  const uint8_t* rec = nullptr;  // the current pointer record
  uint8_t rid[8]{};              // its record id in the pointer file
  uint32_t rid_len = 0;
  bool attached = false;
};

// The run memory and disk threshold in bytes (KIVO_RUN_MEM,
// KIVO_DISK_SORT_THRESHOLD): a value that is not a positive number takes
// the default (524287, and twice the run memory).
uint32_t pb_run_mem();
uint32_t pb_disk_threshold();
// Records per run for a pointer record of reference length K and sort
// length S: run memory / (K + S), at least 1 (0 when S is 0).
uint32_t pb_recs_per_run(uint32_t run_mem, uint32_t k, uint32_t s);

// Sort-key bytes of a part of element type `type` over a value of
// src_len stored bytes: a null byte before binary and packed values, 17
// for a packed variable, 8 for a date.
uint16_t pb_part_len(uint8_t type, uint16_t src_len);
// Encodes one sort part's value at key + part.off (part.len bytes) so that
// comparing keys bytewise orders them like the values; `count` is the
// selected count for the part of type 0.
void pb_enc_part(const PbSortPart& part, const uint8_t* coll, uint32_t count, uint8_t* key);
// A date part's value of another form (part.cnv) in the 8-byte DATE-BG
// form: the day word and the time word.
void pb_date_bg(const PbSortPart& part, const uint8_t* v, uint8_t* out);
// The whole sort key of the current record (S bytes).
void pb_bld_key(PbQuery* q, uint8_t* key);
// 1 when the first `len` bytes of a and b differ, with the first differing
// index; else 0.
int pb_memcmp2(const uint8_t* a, const uint8_t* b, uint32_t len, uint32_t* index);

// The next selected record of the query as a pointer record in `rec`
// (1), or 0 when the selection loop has ended.
int get_pcf_rec(uint8_t* rec, PbQuery* q, int cont);

// Runs the query (first start): selection and sort, or the tags, into its
// pointer file (q->ptr, read by key q->ptr_key). 1, or 0 when cancelled
// (the unwind carries 104250).
int pb_run_qry(PbQuery* q);
// The next pointer record for a browse stream: the first call for a query
// runs it, the first call of a stream attaches its cursor to the pointer
// file. 1 with cur->rec and cur->rid set, else the status (FI_EOF).
int pb_get_nxt_ptr(PbQuery* q, PbPtrCur* cur);
// The pointer record after the cursor's current one when the cursor holds
// it already (a pointer file on disk is read a block at a time), without
// moving the cursor; else null.
const uint8_t* pb_ptr_peek(const PbQuery* q, const PbPtrCur* cur);
// Positions the cursor before the first pointer record again.
void pb_ptr_rewind(PbQuery* q, PbPtrCur* cur);
// Reads the pointer record of a record id of the pointer file (as
// cur->rid gave it): 1 with cur->rec, else the status (FI_NOF).
int pb_ptr_by_rid(PbQuery* q, PbPtrCur* cur, const uint8_t* rid, uint32_t rid_len);
// Detaches the cursor's handle.
void pb_ptr_detach(PbPtrCur* cur);
// The number of runs the query's sort made.
uint32_t pb_run_count(const PbQuery* q);
// The number of work files the query's merge read: 0 when the selection
// needed no merge (one run, or, above the disk threshold, every run in key
// order on from the last).
uint32_t pb_merge_count(const PbQuery* q);
// Closes and scratches what the query run made: the pointer file, and any
// work file or run still open.
void pb_sort_release(PbQuery* q);
// The run's memory of a query whose session ended (its memory files went
// with it): freed, and its disk work files removed, without a file call.
void pb_sort_forget(PbQuery* q);

// The progress line (KIVO_SHOW_PROGRESS): kind 1 selecting, 3 delivering,
// 4 the end.
void pb_upd_progress(int kind, PbQuery* q);
// The update points of the progress line: 1..10, 20..100, 200..1000, ...
uint32_t pb_progress_next(uint32_t count);
// The text of the progress line for a kind and the query's counters.
std::string pb_progress_text(int kind, const PbQuery* q);
