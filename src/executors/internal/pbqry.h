// The active query: the block that a PCF browse stream reads through
// (pb.h), built from the query files of a QUERY process (QPARM, QSLCT,
// QSORT, QTAG: formats/internal/pbfmt.h), registered in FQRY under (scope,
// application, process name) and released with its scope or on a rebuild.
//
// The block owns its pointer file, its work files (pbsort.h) and the copies
// of the query records it was built from; pb_compatible compares those
// copies with the query files. The query id comes from a session counter
// that starts at 1 and grows by 20; a rebuilt query keeps its id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filemgr/descriptors.h"
#include "formats/formats.h"

struct ARB;
struct FSCB;
struct MmPool;
struct PlModule;
struct PCB;
struct SCB;
struct PbSortCtl;
struct PbQuery;
struct PbLoop;

// One component of the sort key (built by cmpl_sort, encoded by the query
// run). The last part of a selection query is the 4-byte part of type 0:
// the selected count, which keeps reading order among equal keys.
struct PbSortPart {
  uint16_t level = 0;             // range level (QSORT record number), 0 for the last part
  const uint8_t* src = nullptr;   // the source value
  uint16_t len = 0;               // length in the key
  uint8_t type = 0;               // element type code (0: the selected count)
  uint8_t int_digits = 0;         // packed values: integer digits
  uint8_t dec_digits = 0;         //   and decimal digits (PACKED-V: the field's scale)
  uint8_t is_signed = 0;          // signed binary
  uint16_t off = 0;               // offset in the key
  char order = '+';               // '+' ascending, '-' descending
  uint16_t src_len = 0;           // length of the source value (packed: its bytes)
  uint16_t null_len = 0;          // the field's null value, or none
  const uint8_t* null_val = nullptr;
  const uint8_t* cnv = nullptr;   // a date of another form than DATE-BG: its conversion
                                  //   block (the key holds the DATE-BG form of the value)
};

// A key segment of the PCF reference: the query reads by these.
struct PbKeySeg {
  const uint8_t* addr = nullptr;
  uint16_t len = 0;
};

// The segments of key `key_no` of the file `a` inside the record `rec`
// (rec_len bytes), in key order, and their total length: false (nothing)
// when the file is not read by key (ONE RECORD, SEQUENTIAL), has no such
// key, or a segment lies outside the record. The
// query's PCF reference by key, and the tags a scan query writes, are
// these segments' bytes one after the other.
bool pb_key_segs(const ARB* a, uint8_t key_no, const uint8_t* rec, size_t rec_len, std::vector<PbKeySeg>* segs,
                 uint32_t* len);

// Hands over the next record of the query's PCF read loop: 1 with the
// record in the PCF handle's buffer (its id in the handle's record-id area),
// 0 when the loop ends. `first` is set for the record the loop is already on.
using PbNextRec = int (*)(PbQuery* q, bool first);

// Query types.
inline constexpr uint8_t kPbQrySelect = 0;
inline constexpr uint8_t kPbQryTag = 1;
inline constexpr uint16_t kPbNoSlctCode = 65535;

struct PbQuery {
  uint8_t started = 0;     // the query has run
  void* owner = nullptr;   // owner value of the attaching handle
  MmPool* pool = nullptr;  // the query's pool at the SCB's scope

  // Identity.
  char ap[3]{};
  char ver[2]{};
  char name[30]{};
  uint32_t scope = 0;
  uint32_t qid = 0;

  // Files.
  ARB* pcf = nullptr;         // the query's PCF stream
  bool own_pcf = false;       //   a stream of its own, detached with it
  std::vector<uint8_t> rec;   //   and its record buffer (a built query's)
  FSCB* chain = nullptr;      // the constraint chain the stream was attached with
  ARB* ptr = nullptr;         // the pointer file (after the run)
  uint8_t ptr_key = 0;        // its reading key: 0 by sort key, 255 arrival order
  FDB ptr_fdb{};              // its descriptor (the name it was made under)
  bool ptr_on_disk = false;   // a sequential disk file
  ARB* qtag = nullptr;        // the QTAG stream, or null

  // Copies of the query records (QPARM, QSLCT, QSORT).
  std::array<uint8_t, kQparmSize> qparm{};
  std::vector<std::array<uint8_t, kQslctSize>> qslcts;
  std::vector<std::array<uint8_t, kQsortSize>> qsorts;

  // Access.
  uint8_t read_by_rid = 0;      // the PCF reference is the record id
  uint8_t key_no = 0;           // else the key read by
  uint16_t ref_len = 0;         // K
  std::vector<PbKeySeg> segs;   // key segments of the reference
  uint16_t sort_len = 0;        // S
  std::vector<PbSortPart> parts;
  std::vector<uint8_t> null_key;      // key image of the null values
  uint16_t levels = 0;                // range-level count
  std::vector<uint16_t> byte_level;   // level of every byte of the key (length S)
  std::array<uint8_t, 256> coll{};    // collation table

  uint8_t type = kPbQrySelect;          // kPbQryTag for a tag query
  uint16_t slct_code = kPbNoSlctCode;   // address of the selection code
  PbSortCtl* sctl = nullptr;            // while the query runs
  void* streams[2]{};                   // the browse streams attached (first, last)

  // Counters.
  uint32_t n_selected = 0;
  uint32_t n_rej_event = 0;   // rejected by the pre- or post-select event point
  uint32_t n_rej_expr = 0;    // rejected by the selection expression
  uint32_t n_delivered = 0;

  uint8_t cache = 0;      // the PCF loop's cache setting
  uint8_t run_type = 0;

  PlModule* src_em = nullptr;   // the restored QUERY process's module
  PCB* src_pcb = nullptr;       // the restored QUERY process, whose event points a run offers
                                //   its records to (none until the query process executor
                                //   hands one over)
  PbNextRec next_rec = nullptr; // the selection module's read loop
  int (*check)(PbQuery* q) = nullptr;  // event points, right and selection expression (PbCheck)
  char cancel_ok = '0';         // the QUERY process allows cancelling
  void* slct = nullptr;         // the compiled selection module (its builder's)
  bool first_fetch = true;      // the next fetch takes the loop's current record
  PbLoop* loop = nullptr;       // the selection and read loop (pbloop.h), owned
  const char* loop_err = nullptr;  // why the selection or sort did not build
};

// The next query id of the session: 1, 21, 41, ...
uint32_t pb_next_qid();
// The id pb_next_qid gives next, and its setting (a resumed session goes
// on from the suspended one's).
uint32_t pb_qry_id();
void pb_set_qry_id(uint32_t id);

// Opens the query file `name` ("QPARM", "QSLCT", "QSORT" or "QTAG") of
// temporary number `tmp_no` at `scope` and gives a stream constrained to
// the key prefix (application, process); QTAG gives null when it does not
// exist. Fatal reports as the texts say.
ARB* open_qfi(uint32_t scope, uint32_t tmp_no, const char* name, const char* ap, const char* proc);

// Builds an active query for the SCB's process at the SCB's scope (pcf:
// a PCF stream made for the query, which it then owns, or null; qid: the
// id to keep, or 0 for a new one; chain: the attaching handle's
// constraints) and registers it in FQRY. The query, or null when it cannot
// be built (the given stream stays the caller's then).
PbQuery* pb_bld_fqry(SCB* scb, ARB* pcf, uint32_t qid, FSCB* chain, void* owner);
// The first link of a handle's constraint chain that is not a browse
// request, as the SCB of a new stream's constraint (a key range, or field
// values): true when there is one. The SCB points into the chain.
bool pb_chain_scb(const FSCB* chain, SCB* out);
// 1 when the query files still hold exactly the query records the query
// was built from.
int pb_compatible(PbQuery* q, SCB* scb);
// Copies the query records of the query's process from its open query
// files into the block.
void pb_copy_specs(PbQuery* q, ARB* qparm, ARB* qslct, ARB* qsort);
// The restore of the QUERY process's state a build starts with and its
// release (procrt_install sets the query process executor's load_suspend
// and free_suspend, executors/qp.h): `load` gives 1 to go on, 0 when the query
// cannot be built, and the two constraints the QUERY process puts on the
// query's PCF (null: none): the field values it was handed (kind 4) and the
// saved query it read through (kind 3). They live until `release`.
// Null at the start: none.
using PbLoadSuspend = int (*)(PbQuery* q, SCB* scb, SCB** data_cns, SCB** key_cns);
using PbFreeSuspend = void (*)(PbQuery* q);
void pb_on_load_suspend(PbLoadSuspend load, PbFreeSuspend release);
// Releases an active query: its pointer and work files, its FQRY record,
// its QTAG stream and its block.
void pb_shutdown(PbQuery* q);
// A query whose session ended without releasing it (its files, pools and
// FQRY record went with the session): its own memory is freed.
void pb_forget(PbQuery* q);

// The FQRY key of (scope, application, process name).
void pb_fqry_key(uint8_t key[kFqryKeyLen], uint32_t scope, const char* ap, const char* name);
