// The database adaptor of the SQL file driver: the rs_ operations the
// generic driver calls by name, the types passed between them, and the ODBC
// adaptor's own state (the driver manager's entry points, data sources,
// connections, server entries).
//
// The ODBC adaptor loads the driver manager at run time and calls it only
// through the 32 entry points it bound by name; sql.h and sqlext.h give the
// types and constants, nothing links the driver manager. Every failure of a
// database call is translated into a file-manager status (rs_xlate_stat);
// a diagnostic no row maps becomes the text of FI_SYS_ERR. No ScopeJump
// leaves an adaptor operation: each returns its result.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

#include "foundation/conversions.h"
#include "drivers/internal/odio.h"

struct sbid;
struct SbOut;
struct KDB;
struct AlogChannel;

// A database call's result counts as success when it is success or success
// with information, in both adaptors.
constexpr bool RS_OK(long code) { return code == 0 || code == 1; }

// Server types of an sbid (the generic driver keys its dialect on them).
enum : uint32_t {
  SRVR_TYPE_DB2 = 3,
  SRVR_TYPE_SQL_SERVER = 4,
  SRVR_TYPE_POSTGRESQL = 6,
  SRVR_TYPE_MYSQL = 7,
  SRVR_TYPE_UNKNOWN = 8,
};

// Value modes of the generic driver's field append, passed on to
// rs_date_2_sb.
enum : int {
  RS_VAL_LITERAL = 0,   // SQL literal in the statement text (quoted)
  RS_VAL_BOUND = 1,     // bound value: bare digits, no quotes
  RS_VAL_MARKER = 2,    // parameter marker in the statement text
  RS_VAL_TEXT = 3,      // SQL literal, text even for date, time and timestamp columns
};

struct RsDsn;
struct RsConn;
namespace rsor {
struct OrStmt;
}

// Connect block: one per SQL statement in use (the log calls it a connect).
struct RsConnect {
  uint8_t in_use;
  RsConnect* next;      // in its data source's list
  void* bound_buf;      // the record buffer the columns are bound to; cleared on every new text
  void* bound_rid = nullptr;  // with bound_buf: where the server's row id is fetched to, or null
  SQLHSTMT stmt;
  SQLHDBC dbc;
  RsConn* conn;         // the connection it belongs to
  std::string prepared; // the text last prepared on the statement, or empty
  rsor::OrStmt* oci = nullptr;  // a file of the Oracle build: its OCI statement (rsif)
};

// Longest column name a catalog or map entry keeps (a FLDMAP column name
// is 60 characters); a longer name is marked and fails the map.
inline constexpr int kRsColNam = 60;

// Catalog entry: one per column of the result of rs_query_catalog. Lives
// only in memory: the whole name is kept (up to kRsColNam characters).
struct RsCatalog {
  char col_nam[kRsColNam + 1];
  int32_t col_type;
  int32_t col_size;
  uint8_t nullable;
  uint8_t nam_too_long;  // the server's name is longer than kRsColNam
};

// Indicator block (ODBC): the driver manager's length-or-indicator word
// (SQLLEN), then the null flag. Memory only: its layout follows the
// platform.
struct RsInd {
  SQLLEN len;  // SQL_NULL_DATA (-1) for null
  uint8_t null_flag;
};

// Date descriptor of a column-map entry: the conversion layer's
// description of the field with its own copy of the field's date mask,
// compiled once.
struct RsDateDesc {
  date_desc d;
  uint8_t mask[kDateMaskLen];
};

// Packed descriptor of a decimal conversion: 0, field length, decimals, 0.
struct RsPackDesc {
  uint32_t zero;
  uint8_t len;
  uint8_t dec;
  uint8_t pad;
};

struct RsColMap;
using RsToRec = int (*)(void*, uint8_t* fld, const uint8_t* col, RsColMap* map, int len);

// Column-map entry: one per table column (or alignment filler), filled by
// rs_bld_map for each fetched or bound column.
struct RsColMap {
  RsColMap* next;
  RsColMap* rid_next;   // in the row-identity map
  char col_nam[kRsColNam + 1];
  int16_t col_no;       // from 1 in map order; -1 = not fetched (alignment filler)
  uint16_t fld_off;
  uint8_t elem_type;
  uint16_t fld_len;
  uint32_t col_type;
  uint32_t col_size;
  int32_t bind_type;
  int32_t bind_off;     // in the bind buffer; -1: bound onto the record bytes
  uint32_t bind_len;    // 0: no conversion
  RsToRec to_rec;
  RsDateDesc* date_desc;
  RsPackDesc* pd_desc;
  uint8_t nullable;
  char fld_nam[23];     // the field's name, for the map log
  uint8_t hi, lo;       // date parts, or digits left and right
  uint8_t sign;         // '1' signed
  RsInd ind;
};

// A connection of a data source.
struct RsConn {
  SQLHDBC dbc;
  uint8_t in_use;  // set when handed out, never cleared
  RsConn* next;
  RsDsn* dsn;
};

// One per distinct data-source text.
struct RsDsn {
  std::string name;           // the data-source text as supplied (may hold the password: memory only)
  RsDsn* next;
  struct RsType* types;       // data type list (one array in the drivers' global pool, sorted) and its count
  uint16_t ntypes;
  RsConnect* connects;        // the connect blocks of this data source
  uint8_t one_stmt;           // the driver allows one active statement per connection
  uint8_t not_null;           // non-nullable columns supported
  uint32_t iso_opts;
  RsConn* conns;
  std::string dbms_name;
  uint32_t srvr_type;
  uint32_t dbms_ver;
};

// One per logged-on data source: transactions walk these.
struct RsSrvr {
  std::string text;  // the connect text of the first connection, without the password
  RsDsn* dsn;
  RsSrvr* next;
};

// Data type record: one per type the data source declares
// (SQLGetTypeInfo). A value the source leaves null reads as -1.
struct RsType {
  char type_name[129];
  char create_params[129];
  int16_t data_type;
  int32_t col_size;
  int16_t unsigned_attr;
  int16_t auto_unique;
  int16_t min_scale;
  int16_t max_scale;
  int16_t sql_data_type;
  int16_t datetime_sub;
  int16_t interval_prec;
  SQLLEN ind[11];       // the length-or-indicator words of the eleven bound columns
  uint8_t char_flag;    // CHAR, VARCHAR or LONGVARCHAR
  RsType* next;
};

// ---------------------------------------------------------------- data type list and type choice
// Loads the data source's declared types into its entry: 0 without a
// statement handle, else 1.
int get_data_types(RsDsn* dsn, RsConn* conn, RsConnect* c);
// Orders a list: by data type, then ascending maximum scale (then a
// character type with create parameters first, column size and name, so
// that a shuffled list gives the same order).
void sort_types(RsType* list, int n);
// The first record of the data type that fits: an unsigned type never for
// a signed ask; with min_scale >= 0 only a maximum scale of at least it.
const RsType* search_types(const RsType* list, int n, int data_type, int is_signed, int min_scale);
const RsType* search_types_by_name(const RsType* list, int n, const char* name);
// The type chosen for a field: size or digits, decimals or low date part.
const RsType* get_dsn_type(const RsDsn* dsn, int data_type, int size, int dec, int is_signed);
// The ODBC name of an SQL data type for logs.
const char* get_dtype_desc(int data_type);
// Binds one result column by value type; length 0 is the type's own.
int bind_col(RsConnect* c, int col, int value_type, void* buf, int len, SQLLEN* ind);

// ---------------------------------------------------------------- session and connections
int rs_init_db();
int rs_prepare(uint32_t* status, sbid* id);
int rs_prep_sbid(sbid* id);
int rs_set_ctl(sbid* id, int keyword, const char* value, int len);
RsConnect* rs_logged_get_connect(sbid* id, int line);
void rs_logged_free_connect(RsConnect* c, int line);
RsSrvr* rs_nxt_srvr(RsSrvr* entry);
uint32_t getServerType(const RsConnect* c);
uint32_t getServerVersion(const RsConnect* c);
int use_db(RsConnect* c, const char* name);

// ---------------------------------------------------------------- statements
int rs_parse(RsConnect* c, const char* text);
int rs_exec(RsConnect* c, const char* text);
int rs_exec_ex(RsConnect* c, const char* text, int count);
int rs_exec_direct(RsConnect* c, const char* text);
int rs_fetch(RsConnect* c, int strict);
int rs_drop_cursor(RsConnect* c);
int rs_close_cursor(RsConnect* c);
int rs_cancel(RsConnect* c);
int rs_set_prefetch(RsConnect* c, int rows);
int rs_pre_hold(RsConnect* c);
int requestDefaultCursor(RsConnect* c);

// ---------------------------------------------------------------- binding and conversion (later work)
int rs_bind(RsConnect* c, int col, RsColMap* map, RsInd* ind, void* buf, int len);
int rs_bind_input(RsConnect* c, int param, RsColMap* map, RsInd* ind, void* value, int len);
int rs_bind_returning(RsConnect* c, int col, RsColMap* map, void* buf, RsInd* ind);
int rs_set_null_ind(RsInd* ind, int null, int len);
int rs_is_null(void*, const RsInd* ind);
int rs_fix_ind(RsInd* ind);
int rs_is_var_len(sbid* id, const RsColMap* map);
int rs_date_2_sb(void*, char* out, const uint8_t* fld, const RsColMap* map, int mode);
int rs_align_chk(int col_type, int col_size, const uint8_t* fld, void*);
int rs_char_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* map, int len);
int rs_bit_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* map, int len);
int rs_date_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* map, int len);

// ---------------------------------------------------------------- table layout and schema (later work)
// The table's columns: an array of *count entries from the drivers' global
// pool (the caller frees it with mm_free), or null with the translated
// status in *status.
RsCatalog* rs_query_catalog(sbid* id, int* count, uint32_t* status);
int rs_bld_map(RsCatalog* cat, int idx, sbid* id, RsColMap* map, const uint8_t* elem, RsCatalog* entry);
int rs_bld_rowid_map(sbid* id, const char* table, RsColMap** head, const void* keys);
// The row-identity length by the adaptor of the file's build.
int rs_get_rid_len(sbid* id, const void* structure);
// Appends a blank, the column type and, where the data source takes one,
// the nullability to the text: from the FLDMAP record's type (160 bytes,
// or none) when it gives one, else from the data source's declared types.
// keys: the file's StructFile. 0 when no type fits, the FLDMAP type is
// refused (reported), or the text does not fit.
int rs_bld_col(sbid* id, RsConnect* c, const void* keys, const uint8_t* elem, SbOut* out, const uint8_t* fldmap);
// 1 when `offset` is the offset of a segment of any key (keys: StructFile).
int is_key_seg(sbid* id, const void* keys, void*, int offset);
// The index name of key n of a table ("%s_pkey" for key 0, "%s_%d"; the
// quoted form for a quoted name): the part after the first "."; a static
// buffer.
const char* rs_idx_name(const char* table, int key_no);
// Creates the indexes of the file's keys (from key 1 when the primary key
// exists) over the column map, each statement built in `out`; 1, or 0 at
// the first failure (the caller translates it). With keep_existing a
// table that was there already is completed: an index that cannot be
// made (it is there) is passed over.
int rs_bld_keys(sbid* id, const void* keys, SbOut* out, RsConnect* c, int pkey_exists, bool keep_existing = false);
// Creates the index of one key (its segments at key->kdb_sdb) as key
// number key_no, descending columns marked; the execution's result.
int bld_index(sbid* id, const KDB* key, SbOut* out, RsConnect* c, int key_no);
// Drops every index of the file's keys; 1, or 0 at the first failure.
int rs_drop_keys(sbid* id, const void* keys, SbOut* out, RsConnect* c);
int rs_restruct(void* request, void* chg_file, const void* new_def, const void* old_def);
int rs_log_err_col(sbid* id, void*, void* handle);

// ---------------------------------------------------------------- ODBC stubs with fixed results
int rs_append_pkey();   // 0: no primary-key clause
int rs_create_extra();  // commits on every server; 0 when a commit fails
int rs_drop_extra();    // 1
int rs_pre_write(sbid* id, RsConnect* c);  // 0

// ---------------------------------------------------------------- transactions
int rs_tran_commit(RsSrvr* entry);
int rs_tran_rollback(RsSrvr* entry, const char* savepoint);
int rs_tran_savepoint(RsSrvr* entry, const char* name);

// ---------------------------------------------------------------- status translation
// Reads the last diagnostic (the connect block's statement, else the failed
// connection, else the environment), maps it, stores the status in *status
// when given and returns it.
uint32_t rs_xlate_stat(uint32_t* status, long native, RsConnect* c);

// The number of rows the last UPDATE or DELETE changed; -1 when unknown.
long rs_row_count(RsConnect* c);

// ---------------------------------------------------------------- the two builds
// The generic driver calls the rs_ operations above for files of either
// build: rsif sends each to the ODBC adaptor (namespace rsodbc) or, for a
// file of the Oracle build (its sbid's build, its connect block's OCI
// statement), to the OCI adaptor (namespace rsor).
// The build's client library is prepared (its first file allocated).
bool rs_ready(SbBuild build);
// The build's server entries in turn (null: the first); null after the last.
void* rs_srvr_next(SbBuild build, void* entry);
int rs_srvr_commit(SbBuild build, void* entry);
int rs_srvr_rollback(SbBuild build, void* entry, const char* savepoint);
int rs_srvr_savepoint(SbBuild build, void* entry, const char* name);

namespace rsodbc {
int rs_prepare(uint32_t* status, sbid* id);
int rs_prep_sbid(sbid* id);
RsConnect* rs_logged_get_connect(sbid* id, int line);
void rs_logged_free_connect(RsConnect* c, int line);
int rs_parse(RsConnect* c, const char* text);
int rs_exec(RsConnect* c, const char* text);
int rs_exec_ex(RsConnect* c, const char* text, int count);
int rs_exec_direct(RsConnect* c, const char* text);
int rs_fetch(RsConnect* c, int strict);
int rs_drop_cursor(RsConnect* c);
int rs_close_cursor(RsConnect* c);
long rs_row_count(RsConnect* c);
uint32_t rs_xlate_stat(uint32_t* status, long native, RsConnect* c);
int rs_bind(RsConnect* c, int col, RsColMap* map, RsInd* ind, void* buf, int len);
int rs_bind_input(RsConnect* c, int param, RsColMap* map, RsInd* ind, void* value, int len);
int rs_bind_returning(RsConnect* c, int col, RsColMap* map, void* buf, RsInd* ind);
int rs_date_2_sb(void*, char* out, const uint8_t* fld, const RsColMap* map, int mode);
int rs_align_chk(int col_type, int col_size, const uint8_t* fld, void*);
int rs_bld_map(RsCatalog* cat, int idx, sbid* id, RsColMap* map, const uint8_t* elem, RsCatalog* entry);
int rs_bld_rowid_map(sbid* id, const char* table, RsColMap** head, const void* keys);
int rs_get_rid_len(const void* structure);
int rs_bld_col(sbid* id, RsConnect* c, const void* keys, const uint8_t* elem, SbOut* out, const uint8_t* fldmap);
int rs_bld_keys(sbid* id, const void* keys, SbOut* out, RsConnect* c, int pkey_exists, bool keep_existing);
int rs_drop_keys(sbid* id, const void* keys, SbOut* out, RsConnect* c);
RsCatalog* rs_query_catalog(sbid* id, int* count, uint32_t* status);
}  // namespace rsodbc

// One row of an ODBC map (16 bytes); a row with status 0 ends a table.
struct RsErrMap {
  char sqlstate[8];
  int32_t native;  // 0 = any
  uint32_t status;
};
static_assert(sizeof(RsErrMap) == 16);
extern const RsErrMap err_map[];
extern const RsErrMap sqlserver_err_map[];
const RsErrMap* match_error_map(const char* sqlstate, int32_t native, const RsErrMap* table);
const RsErrMap* match_error(const char* sqlstate, int32_t native, uint32_t srvr_type);
// The text behind the last "]" and the blanks and "]" after it; the whole
// text without a "]".
const char* stripDiagnosticPrefix(const char* text);

// The text with the value of every PWD= attribute shown as a mask.
std::string rs_mask_pwd(const std::string& text);
// A connect-text value: as it stands when it holds nothing special, else in
// braces with every "}" doubled.
std::string rs_quote_value(const std::string& v, bool always);
