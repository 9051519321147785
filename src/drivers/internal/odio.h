// The generic SQL file driver of the ODBC build: the per-file block sbid,
// the build's module state, the settings language of FMS Controls and FMS
// Group, the SQL log with the operation statistics, and the file-level
// operations built so far.
//
// Every SQL text of the build is assembled in the module's command buffer
// through one bounded writer (sb_cmd): nothing is written past its end, a
// text that does not fit is an internal fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "filemgr/descriptors.h"

struct RsConnect;
struct RsColMap;
struct RsCatalog;
struct StructFile;
struct STRM;
struct sbstrm;
struct AlogChannel;
struct LFB;
struct PFB;
struct ARB;
struct MmPool;
struct FmName;

// Mask bits of the SQL log.
enum : uint32_t {
  SB_LOG_SQL = 0x1,         // SQL texts
  SB_LOG_RETRY = 0x2,       // retries of cancelled statements, status translations
  SB_LOG_FETCH = 0x4,       // fetch and cursor lines, converted dates and packed values
  SB_LOG_TRACE = 0x8,       // operation trace
  SB_LOG_CONNECT = 0x10,    // connection details
  SB_LOG_BIND_BUF = 0x20,   // bind buffer moves
  SB_LOG_BIND = 0x40,       // column binding, key-segment values
  SB_LOG_MAP = 0x80,        // column map and index definitions
  SB_LOG_VALUES = 0x800,    // fetched rows, inserted and updated values, record ids
  SB_LOG_STEAL = 0x2000,    // lock take-over
  SB_LOG_STATS = 0x10000,   // statistics
  SB_LOG_PLAN = 0x40000,    // query plans and executions
  SB_LOG_COMMIT_Q = 0x80000,  // queued commits
  SB_LOG_DEFAULT = 0xFFFFFFBF,  // every bit but SB_LOG_BIND
};

// Statistics entry, one per operation.
struct SbStat {
  uint32_t tot_s, tot_us;  // total
  uint32_t max_s, max_us;  // longest
  uint32_t beg_s, beg_us;  // start of the running operation
  uint32_t count;
};
enum : int {
  SB_ST_READ, SB_ST_RDNXT, SB_ST_WRITE, SB_ST_REWRITE, SB_ST_OPEN, SB_ST_REREAD, SB_ST_START,
  SB_ST_RELEASE, SB_ST_START_K0, SB_ST_START_KN, SB_ST_START_FIRST, SB_ST_START_RID,
  SB_NSTATS = 12,
};

// The build a file runs in: the ODBC build (driver type 6) or the Oracle
// build (type 5), which decides the adaptor its operations reach.
enum SbBuild : uint8_t { SB_BUILD_ODBC, SB_BUILD_ORACLE };

// The per-file block, one per physical SQL file and path.
struct sbid {
  PATH path;
  SbBuild build = SB_BUILD_ODBC;
  char tbl_nam[30];      // NUL-terminated, at most 29 characters
  char tbl_nam2[30];     // copy taken after the settings were applied
  char db_nam[129];      // data source text (128 characters), NUL-terminated
  std::string os_path;   // the key of idlist
  RsConnect* cat_connect;
  RsConnect* rid_connect;
  int32_t rid_mode;
  RsConnect* upd_connect;
  uint16_t upd_nset;
  RsConnect* ins_connect;
  RsConnect* del_connect;
  uint8_t rid_cursor;    // the row-id statement has an open result
  sbid* next;            // in idlist
  RsColMap* colmap;
  RsColMap* ridmap;
  uint32_t srvr_rowid;
  uint32_t marker_style;
  uint32_t users;
  uint32_t opens;
  uint16_t rid_len, rid_len2;
  std::string select_hint;
  SbStat stats[SB_NSTATS];
  // settings
  char srvr_nam[31];
  char dsn_nam[31];
  char conn_txt[61];
  char num_nulls;       // '0' or '1'
  char dirty_read;
  char proxy_db[3];
  uint16_t sett_num;
  char varchar_flag;    // Oracle
  std::string storage[12];  // Oracle storage options, "tablespace" to "maxtrans"; empty = none
  char login[81];
  char pwd[31];
  uint32_t srvr_lock;   // 1: the server keeps row locks itself
  uint32_t srvr_type;
  uint32_t col_count;   // map builder's running counters
  uint32_t bind_len;
  uint32_t bind_len2;
  uint16_t bind_buf_size;
  uint8_t* bind_buf;     // converted column values
  uint8_t* null_rec;     // the file's default record image, or null
  uint32_t null_owned;   // null_rec is the sbid's own
  uint16_t rec_len;      // the record length the map was built for
  sbstrm* streams;       // every stream of the file
  // The insert statement kept prepared on ins_connect: its text, the field
  // list it was prepared for and its parameter set (odio_write).
  std::string ins_text;
  std::vector<uint8_t> ins_map;
  struct SbParamSet* ins_set = nullptr;
  MmPool* pool;          // the block's own pool (column map, bind buffer, null record); made on first use
  ARB* proxy_arb = nullptr;   // the proxy file of the row locks, opened once (odio_proxy.h)
  uint8_t proxy_missing = 0;  // the missing proxy database was reported
};

// A stream's result-set cache (odio_cache.h): the segment files of one
// buffered result, copied whole between streams.
struct SbCache {
  char* tbl_nam;       // own copy, the stem of the segment names; null: no cache
  uint32_t rs_no;      // the result's number (a module counter)
  uint32_t nseg;       // segments
  int32_t cur;         // the current segment, -1 none
  std::FILE* fp;       // the open segment, or null
  uint32_t count;      // records read or written
  uint64_t pos;        // read position in the current segment
  uint8_t kept;        // the segments belong to another stream: not deleted here
};

// The per-stream block, from attach to detach.
struct SbChain;
struct sbstrm {
  uint32_t strm_no;      // a module counter, 1 upward
  uint8_t state;         // 0 attached, 2 open
  uint8_t cursor_open;   // the stream's query has an open result
  RsConnect* connect;    // the statement of the stream's query
  SbChain* chain;        // the key-range query chain of the last start, or null
  uint8_t* fast_buf;     // the record the columns are bound to (the record length)
  uint8_t* rid;          // record-id block: the current row, handed to the caller (odio_rid.h)
  uint8_t* hold;         // hold block: what the stream holds
  uint8_t* saved_rec;    // the hold's saved record image (its length in the hold block)
  uint16_t saved_cap;
  SbCache cache;         // the result-set cache of the last buffered start
  ARB* proxy;            // the stream's handle on the proxy file (odio_proxy.h)
  uint8_t* proxy_rec;    // its proxy record: process id, 0, the held row's identity
  uint8_t proxy_held;    // the proxy handle holds the stream's lock record
  uint8_t met_held;      // the walk's last row was held by another session: the next read next offers it again
  sbstrm* next;          // in its sbid's list
  STRM* fm_strm;
  sbid* id;
};

// The module state of one build (the ODBC build's below); each build keeps
// its own, resettable for tests.
struct SbModule {
  sbid* idlist = nullptr;
  char* cmd_buf = nullptr;
  uint32_t cmd_buf_size = 0;
  uint32_t cmd_len = 0;         // the bounded writer's position
  bool ready = false;           // the client library is prepared
  char commit_mode = ' ';
  bool auto_commit_pending = false;
  char cur_trx_iso_lvl = ' ';
  int8_t max_cancel_retries = 0;
  bool win2012_fix = false;
  bool use_index_hints = false;     // Oracle build: KIVO_USE_INDEX_HINTS
  bool no_end_constraints = false;  // Oracle build: KIVO_NO_END_CONSTRAINTS
  std::vector<uint8_t> recover_buf;  // "recover lock record buffer"
  uint32_t cache_rs_no = 0;     // the next result-set number of a cache
  uint64_t cache_seg_limit = 0x40000000;  // bytes of a cache segment at most
  bool cmd_over = false;        // the text being built did not fit
  std::string over_msg;         // "command buffer overflow (%d) at %s"
  AlogChannel* log = nullptr;   // the SQL log
  const char* cmd_label = "";
  const char* module = "";      // upper-case module name of internal faults
};
extern SbModule od_mod;

// ---------------------------------------------------------------- memory
// The drivers' global pool (named, of the session's global scope): streams'
// blocks, catalog arrays and the data sources' type lists.
MmPool* sb_gbl_pool();
// The block's own pool, made on first use; sb_drop_pool destroys it with
// every block in it.
MmPool* sb_pool(sbid* id);
void sb_drop_pool(sbid* id);
// A zero-filled block of `size` bytes from the pool (kept by the pool's
// owner until freed with mm_free or the pool's end).
void* sb_zalloc(MmPool* pool, size_t size);

// The dictionary's services the drivers were handed (drivers.h).
const OdDictHooks& od_dict_hooks();

// ---------------------------------------------------------------- command buffer
// Makes the buffer on the first call: KIVO_SQL_BUFFER (decimal) raised to
// 32767, default 131071.
void sb_cmd_alloc(SbModule& m);
// Starts a new text in the buffer.
void sb_cmd_reset(SbModule& m);
// Appends printf-style. A text that does not fit is kept as it was and
// marked (cmd_over, with "command buffer overflow (%d) at %s"); it is
// never executed: sb_cmd_fits reports it.
void sb_cmd(SbModule& m, const char* where, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// 1 when the text fits; else the overflow message becomes the text of
// FI_SYS_ERR (la_sys_err), *status is set and 0 returned.
int sb_cmd_fits(SbModule& m, uint32_t* status);

// ---------------------------------------------------------------- settings (FMS Controls, FMS Group)
enum : int {
  PARSE_UNDEFINED = 0, PARSE_OK = 1, PARSE_NO_KEYWORD = 2, PARSE_NO_EQUALS = 3, PARSE_SYNTAX = 4,
  PARSE_NO_TERM = 5, PARSE_NO_PAREN = 6, PARSE_NO_OPERAND = 7,
};
extern const char* const parse_err_txt[8];
// The text (256 characters) as settings: with a settings block new_spec_fms,
// without one an old-form block (first byte below 32) or statements.
// PARSE_OK or a parse result 2-7 with *err_pos the offset of the failing
// statement's position.
int parse_ctl(sbid* id, const char* db, const PATH* path, const uint8_t* text, const uint8_t* block,
              int* err_pos, SbBuild build = SB_BUILD_ODBC);
int new_spec_fms(sbid* id, const char* db, const PATH* path, const uint8_t* block, int* err_pos, SbBuild build);
int spec_fms(sbid* id, const char* db, const PATH* path, const uint8_t* block, int* err_pos, SbBuild build);
// Parses statements of a text of `len` characters (the generated
// table_name statement and the text areas); PARSE_OK or the result.
int sb_parse_text(sbid* id, const char* db, const PATH* path, const char* text, int len, char term, int* err_pos,
                  SbBuild build);

// Offsets of the settings in the dictionary records.
enum : int {
  SETT_DIR_TEXT = 308, SETT_DIR_BLOCK = 576,
  SETT_DFLT_TEXT = 289, SETT_DFLT_BLOCK = 828,
  SETT_TEXT_LEN = 256,
  SETT_OLD_SIZE = 158,
};

// ---------------------------------------------------------------- SQL log and statistics
void upd_stats(sbid* id, int idx, int phase, const struct timeval* tv);
void dump_stats(SbModule& m, const sbid* id);
void dump_all_stats(SbModule& m);
void dbg_log_raw(SbModule& m, uint32_t mask, const uint8_t* bytes, int count);
// One value line: the indicator, the column name and the value by the
// element type (0 alpha, 1 binary, 2 logic; 3 date and 4 packed give their
// text at SB_LOG_FETCH).
void dbg_log_fld_val(SbModule& m, bool null, int ind, const char* col, uint8_t type, const uint8_t* value, int len,
                     const char* text);
void exit_handler();

// ---------------------------------------------------------------- column map and value conversion
// Element type names of the map log (8 characters).
const char* sb_elem_type_name(uint8_t type);
// Builds the map from the server's catalog and the structure file on first
// use (later calls return it): the null record is `proto` when given, else
// the structure file's null-values image. Null with *status 200280 (a
// column the structure cannot hold), or the catalog's status.
RsColMap* get_map(sbid* id, const StructFile& sf, uint32_t* status, const uint8_t* proto, uint16_t rec_len);
// The record length a file's map is built for: the file block's, else the
// structure file's FILE record's.
uint16_t sb_record_length(const PFB* pfb, const StructFile& sf);
// The SQL file a stream of this driver reads.
sbid* sb_id_of(STRM* strm);
// Frees the map, the row-identity map, the bind buffer and an owned null
// record.
void sb_free_map(sbid* id);
// The entry at a record offset; a file without a map is an internal fault.
RsColMap* off_to_map(sbid* id, int offset);
// Walks the entries of a field list (little-endian u16 offset and length
// pairs ended by a zero length), or all entries without one.
struct SbMapWalk {
  const uint8_t* list;
  RsColMap* cur;
};
RsColMap* get_map_first(sbid* id, const uint8_t* fld_list, SbMapWalk* w);
RsColMap* get_map_nxt(sbid* id, SbMapWalk* w);
// Binds the result columns of the statement onto the record and the bind
// buffer (nothing when already bound to this record); a file with server
// row ids fetches its row id after them into `rid_blk` when one is given.
int bind_buffer(sbid* id, uint8_t* rec, uint8_t* bind_buf, RsConnect* c, void* rid_blk, const uint8_t* fld_list);
int bind_map_col(RsConnect* c, int col, RsColMap* m, uint8_t* rec, uint8_t* bind_buf);
// Converts a fetched row (or the listed fields) into the record; 1 or 0
// with *status 200650 ("Data conversion failed").
int sb_to_dd_rec(sbid* id, uint8_t* rec, const uint8_t* fld_list, uint32_t* status);
int sb_to_dd(RsConnect* c, ARB* arb, STRM* strm);
int convert_server_to_dd(sbid* id, uint8_t* rec, RsColMap* m, uint32_t* status);
// Money text into a binary or packed field; 1 or 0.
int sb_mny_2_dd(void*, uint8_t* fld, const uint8_t* text, RsColMap* m, int len);
int sb_int8_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* m, int len);
// A bounded output of append_fld: statement text (modes 0, 2, 3) or a
// bound value (mode 1).
struct SbOut {
  char* buf;
  size_t cap;
  size_t len;
};
// Writes one field's value for the server; the value's indicator.
long append_fld(sbid* id, SbOut* out, RsConnect* c, RsColMap* m, const uint8_t* rec, int fld_off,
                const uint8_t* null_rec, int test_null, int mode, int len, char pad);
long set_null_ind(sbid* id, RsColMap* m, const uint8_t* fld, const uint8_t* null_rec, long* ind);
bool is_fld_null(const RsColMap* m, const uint8_t* fld, const uint8_t* null_rec);

// ---------------------------------------------------------------- file operations
int sb_alloc_fi(LFB* lfb, void* dir, void* dflt);
int sb_free_fi(LFB* lfb);
int sb_attach(ARB* arb, STRM* strm);
int sb_open(ARB* arb, STRM* strm);
int sb_close(ARB* arb, STRM* strm);
int sb_detach(ARB* arb, STRM* strm);
int sb_scratch(ARB* arb, STRM* strm);
// The slots both builds fill alike: the file is there (1), its name (1),
// its path text into the 256-byte target, one log line (nothing).
int sb_locate(ARB* arb, STRM* strm);
int sb_nam(ARB* arb, STRM* strm, FmName* name);
int sb_relocate(LFB* lfb, void* target);
int dbg_fms_log(ARB* arb, STRM* strm, const char* fmt, ...);
// Makes the file's table from its structure file (104200 when missing):
// a column per occurrence of each field, named by FLDMAP or after the
// field, and an index per key. A table that is there already (200160 in
// the ARB) is completed and kept.
int sb_create(ARB* arb, STRM* strm);
// The field name (22 characters) made a legal column name: lower case,
// trailing blanks cut, a first character that is no letter or "_" and
// every character that is no letter, digit, "@", "$" or "_" become "_".
std::string fix_nam(const std::string& field);
// "_n" after the name of occurrence n of an element of several.
std::string adj_nam(const std::string& name, int occurs, int n);
// The FLDMAP file of a file (its database, application and name; a
// temporary file of "0DN" under the application it had before its
// restructure), open from the first look-up to the end of the object. A
// missing file names no field; any other failure to open it is reported
// once and names none either.
class Fldmap {
 public:
  explicit Fldmap(const PATH& path);
  ~Fldmap();
  Fldmap(const Fldmap&) = delete;
  Fldmap& operator=(const Fldmap&) = delete;
  // The FLDMAP record (160 bytes) of the field, or null; valid until the
  // next look-up.
  const uint8_t* find(const std::string& field);

 private:
  struct Impl;
  std::unique_ptr<Impl> p_;
};
// The column of a field: the FLDMAP record's column name when it has one,
// else the field name through fix_nam.
std::string fldmap_column(const uint8_t* fldmap, const std::string& field);
// Renames the source's table to the target's name with its indexes;
// 200330 in both blocks when it cannot, the source's table as it was.
int sb_rename(LFB* target, LFB* source, int zero);
int sb_alloc_id(LFB* lfb, const char* aux_path, const char* data_path, void* dir, void* dflt);
// The same for a file of the given build (the Oracle build's table calls it).
int sb_alloc_id_in(SbBuild build, LFB* lfb, const char* aux_path, const char* data_path, void* dir, void* dflt);
int sb_free_id(PFB* pfb);
int check_connect(RsConnect** slot, sbid* id, ARB* arb);
// The identifier rule of table, column, index and savepoint names: letters,
// digits, "_", "@", "$", at most two dots; or a whole name in double quotes
// without a quote inside.
bool sb_ident_ok(const char* name);
// The generic driver's transactions over every server entry: op 1 commit
// (phase 1 the vote, 2 the commit, 3 a pending commit), 2 rollback (arg a
// savepoint name or 0), 3 savepoint (arg the name), 5 set the commit mode
// from *mode, 6 release the holds of the ARB in arg; others do nothing.
// 1, or 0 when any server entry failed or the vote was vetoed.
int sb_transact(int op, int phase, uint8_t* mode, intptr_t arg, AlogChannel* log, int one);
// The same over the server entries of the given build.
int sb_transact_in(SbBuild build, int op, int phase, uint8_t* mode, intptr_t arg, AlogChannel* log, int one);
// For mode " ": "handle_auto_commit - queueing commit request" and a
// pending commit.
void handle_auto_commit(char mode);
// Writes the 28-byte file identity of every held row's file into the lock
// list's record; the number written.
int sb_get_locks(ARB* lock_list);
