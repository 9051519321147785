// The Oracle adaptor of the SQL file driver (namespace rsor): the Oracle
// Call Interface loaded at run time and called only through the 21 entry
// points bound by name, the session's one logon, connect blocks,
// statements, the catalog describe, status translation and transactions,
// the table and index definitions (rsor_ddl), column binding and dates
// (rsor_bind) and the quick restructure (rsor_restruct).
//
// The adaptor keeps the rs_ names of the adaptor interface inside its own
// namespace, beside the ODBC adaptor's: the generic driver reaches one or
// the other by the build of the file. No ScopeJump leaves an adaptor
// operation or crosses the OCI layer's callbacks: each returns its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"

struct DynLib;
struct FDB;
struct LFB;
struct ARB;

namespace rsor {

// The shapes of the OCI entry points as the adaptor calls them (handles are
// opaque pointers of the client library).
using OciWord = int32_t;
using OciInBind = OciWord (*)(void*, void*, uint32_t, uint32_t, void**, uint32_t*, uint8_t*, void**);
using OciOutBind = OciWord (*)(void*, void*, uint32_t, uint32_t, void**, uint32_t**, uint8_t*, void**, uint16_t**);

// The 21 entry points in the order they are bound: name, parameters.
#define RSOR_ENTRY_POINTS(X)                                                                                   \
  X(OCITransRollback, (void* svc, void* err, uint32_t flags))                                                 \
  X(OCITransCommit, (void* svc, void* err, uint32_t flags))                                                   \
  X(OCIStmtExecute, (void* svc, void* stmt, void* err, uint32_t iters, uint32_t row_off, const void* snap_in, \
                     void* snap_out, uint32_t mode))                                                          \
  X(OCIStmtPrepare, (void* stmt, void* err, const unsigned char* text, uint32_t len, uint32_t lang,           \
                     uint32_t mode))                                                                          \
  X(OCIErrorGet, (void* hdl, uint32_t rec, unsigned char* state, int32_t* code, unsigned char* buf,           \
                  uint32_t size, uint32_t type))                                                              \
  X(OCIHandleAlloc, (const void* parent, void** hdl, uint32_t type, size_t extra, void** mem))                \
  X(OCIHandleFree, (void* hdl, uint32_t type))                                                                \
  X(OCILogon, (void* env, void* err, void** svc, const unsigned char* user, uint32_t user_len,                \
               const unsigned char* pwd, uint32_t pwd_len, const unsigned char* srv, uint32_t srv_len))       \
  X(OCIEnvInit, (void** env, uint32_t mode, size_t extra, void** mem))                                        \
  X(OCIInitialize, (uint32_t mode, void* ctx, void* a, void* r, void* f))                                     \
  X(OCIAttrGet, (const void* hdl, uint32_t type, void* value, uint32_t* size, uint32_t attr, void* err))      \
  X(OCIParamGet, (const void* hdl, uint32_t type, void* err, void** param, uint32_t pos))                     \
  X(OCIStmtFetch, (void* stmt, void* err, uint32_t rows, uint16_t orient, uint32_t mode))                     \
  X(OCIDefineByPos, (void* stmt, void** def, void* err, uint32_t pos, void* value, int32_t size,              \
                     uint16_t type, void* ind, uint16_t* rlen, uint16_t* rcode, uint32_t mode))               \
  X(OCIBindByPos, (void* stmt, void** bind, void* err, uint32_t pos, void* value, int32_t size,               \
                   uint16_t type, void* ind, uint16_t* alen, uint16_t* rcode, uint32_t max_arr,               \
                   uint32_t* cur_ele, uint32_t mode))                                                         \
  X(OCIBindByName, (void* stmt, void** bind, void* err, const unsigned char* name, int32_t name_len,          \
                    void* value, int32_t size, uint16_t type, void* ind, uint16_t* alen, uint16_t* rcode,     \
                    uint32_t max_arr, uint32_t* cur_ele, uint32_t mode))                                      \
  X(OCIAttrSet, (void* hdl, uint32_t type, void* value, uint32_t size, uint32_t attr, void* err))             \
  X(OCIBindDynamic, (void* bind, void* err, void* in_ctx, OciInBind in_fn, void* out_ctx, OciOutBind out_fn)) \
  X(OCIDescriptorAlloc, (const void* parent, void** desc, uint32_t type, size_t extra, void** mem))           \
  X(OCIServerVersion, (void* hdl, void* err, unsigned char* buf, uint32_t size, uint8_t type))                \
  X(OCIDescribeAny, (void* svc, void* err, void* obj, uint32_t obj_len, uint8_t obj_type, uint8_t level,     \
                     uint8_t param_type, void* desc))

struct OciFns {
#define RSOR_POINTER(name, params) OciWord(*name) params;
  RSOR_ENTRY_POINTS(RSOR_POINTER)
#undef RSOR_POINTER
};
inline constexpr int kOciEntryPoints = 21;
static_assert(sizeof(OciFns) == kOciEntryPoints * sizeof(void*));

// Codes of the interface the adaptor uses.
enum : OciWord { OCI_SUCCESS = 0, OCI_SUCCESS_WITH_INFO = 1, OCI_NO_DATA = 100, OCI_ERROR = -1,
                 OCI_CONTINUE = -24200 };
enum : uint32_t {
  OCI_HTYPE_ENV = 1, OCI_HTYPE_ERROR = 2, OCI_HTYPE_SVCCTX = 3, OCI_HTYPE_STMT = 4, OCI_HTYPE_DESCRIBE = 7,
  OCI_DTYPE_PARAM = 53,
  OCI_ATTR_DATA_SIZE = 1, OCI_ATTR_DATA_TYPE = 2, OCI_ATTR_NAME = 4, OCI_ATTR_IS_NULL = 7, OCI_ATTR_ROW_COUNT = 9,
  OCI_ATTR_PREFETCH_ROWS = 11, OCI_ATTR_STMT_TYPE = 24, OCI_ATTR_NUM_COLS = 102, OCI_ATTR_LIST_COLUMNS = 103,
  OCI_ATTR_PARAM = 124,
  OCI_NTV_SYNTAX = 1, OCI_FETCH_NEXT = 2, OCI_DATA_AT_EXEC = 2, OCI_OTYPE_NAME = 1, OCI_PTYPE_TABLE = 1,
  OCI_PTYPE_VIEW = 2,
};
// Column types of the catalog and bind types of the map.
enum : uint32_t {
  OR_VARCHAR2 = 1, OR_NUMBER = 2, OR_INTEGER = 3, OR_FLOAT = 4, OR_STRING = 5, OR_VARNUM = 6, OR_DECIMAL = 7,
  OR_VARCHAR = 9, OR_DATE = 12, OR_UNSIGNED = 68, OR_CHAR = 96, OR_CHARZ = 97, OR_CLOB = 112,
};

// Mask bits of the Oracle build's log beyond the generic driver's.
enum : uint32_t {
  OR_LOG_SQL_TRACE = 0x100,  // the server's sql_trace
  OR_LOG_ERRORS = 0x200,     // OCI failures, zero-row changes, column errors
};

// The cancellation status the generic driver retries on.
inline constexpr uint32_t kOrCancelled = 104250;

// Indicator block: actual length, indicator (-1 null), column return code,
// the buffer of a returned row identity and the length the output callback
// hands out (the interface writes it as a 32-bit word, which must not land
// on the indicator). Memory only.
struct OrInd {
  uint16_t len;
  int16_t ind;
  uint16_t rcode;
  uint32_t ret_len;
  void* buf;
};

// A row identity by ROWID: 18 characters and a terminator.
inline constexpr int kOrRowidLen = 19;

// Connect block: one per statement in use.
struct OrConnect {
  uint8_t in_use;
  OrConnect* next;
  void* bound_buf;
  void* stmt;  // statement handle, kept for reuse
};

// The OCI statement of a connect block the generic driver holds
// (RsConnect::oci, rsif): the adaptor's connect block, the parameters the
// driver bound (put onto the statement after each prepare) and the result
// columns, each with its OCI indicator.
struct OrStmt {
  OrConnect* oc = nullptr;
  struct In {
    RsColMap* map;
    RsInd* ind;
    void* value;
    int len;
    OrInd oi;
  };
  struct Def {
    RsInd* ind;
    uint8_t* buf;  // a buffer the value is converted from, or null
    int len;
    OrInd oi;
  };
  // The place a row id the server generates on insert is returned to.
  struct Ret {
    int pos = 0;  // 0: none
    RsColMap* map = nullptr;
    void* buf = nullptr;
    RsInd* ind = nullptr;
    OrInd oi{};
  };
  std::map<int, In> ins;    // by position
  std::map<int, Def> defs;  // by column
  Ret ret;
  bool ins_bound = false;   // ins are bound onto the prepared text
  bool ran = false;         // executed since ins were last bound
};

// The session's one server entry.
struct OrSrvr {
  std::string service, login, pwd;  // owned copies; pwd wiped once the logon returned
  void* svc;
  OrSrvr* next;
};

// ---------------------------------------------------------------- loading, logon, connect blocks
// Loads the extra libraries and the client library and binds the entry
// points (once); 1, or 0 with *status 200650 and the reason reported.
int load_oci(uint32_t* status);
int rs_prepare(uint32_t* status, sbid* id);
int rs_set_ctl(sbid* id, int keyword, const char* value, int len);
OrConnect* rs_logged_get_connect(sbid* id, int line);
void rs_logged_free_connect(OrConnect* c, int line);
OrSrvr* rs_nxt_srvr(OrSrvr* entry);
int rs_init_db();

// ---------------------------------------------------------------- statements
int rs_parse(OrConnect* c, const char* text);
int rs_exec_ex(OrConnect* c, const char* text, int count);
int rs_exec(OrConnect* c, const char* text);
int rs_exec_direct(OrConnect* c, const char* text);
int rs_fetch(OrConnect* c);
int rs_drop_cursor(OrConnect* c);
int rs_set_prefetch(OrConnect* c, int rows);

// ---------------------------------------------------------------- catalog, status, transactions
RsCatalog* rs_query_catalog(sbid* id, int* count, uint32_t* status);
uint32_t rs_xlate_stat(uint32_t* status, long native, OrConnect* c);
// The status of an Oracle error number with a connect block (message for
// the unmapped ones is the caller's); 0 when no row maps it.
uint32_t or_map_error(int32_t code, const char* text);
int rs_tran_commit(OrSrvr* entry);
int rs_tran_rollback(OrSrvr* entry, const char* savepoint);
int rs_tran_savepoint(OrSrvr* entry, const char* name);

// ---------------------------------------------------------------- table and index definition
// Appends the column type and nullability of the field (its ELEMENT
// record) to out; keys: the file's StructFile; fldmap: its FLDMAP record
// or null. 1, or 0 (reported) for no type or a refused FLDMAP type.
int rs_bld_col(sbid* id, OrConnect* c, const void* keys, const uint8_t* elem, SbOut* out, const uint8_t* fldmap);
// Appends the storage clauses; 0 (reported, status 200650) when a storage
// text is not an identifier, a size or a count.
int rs_adjust_create(sbid* id, SbOut* out, uint32_t* status);
// "%s_%d", or the quoted form for a quoted table name; a static buffer.
const char* rs_idx_name(const char* table, int key_no);
int bld_index(sbid* id, const KDB* key, SbOut* out, OrConnect* c, int key_no);
int rs_bld_keys(sbid* id, const void* keys, SbOut* out, OrConnect* c);
int rs_drop_keys(sbid* id, const void* keys, SbOut* out, OrConnect* c);

// ---------------------------------------------------------------- binding and dates
int rs_bind(OrConnect* c, int pos, RsColMap* map, OrInd* ind, void* buf, int len);
int rs_bind_input(OrConnect* c, int pos, RsColMap* map, OrInd* ind, void* value, int len);
int rs_bind_returning(OrConnect* c, int pos, RsColMap* map, void* buf, OrInd* ind);
OciWord cbf_no_data(void* ctx, void* bind, uint32_t iter, uint32_t index, void** buf, uint32_t* len, uint8_t* piece,
                    void** ind);
OciWord cbf_get_data(void* ctx, void* bind, uint32_t iter, uint32_t index, void** buf, uint32_t** len,
                     uint8_t* piece, void** ind, uint16_t** rcode);
int rs_set_null_ind(OrInd* ind, int null, int len);
int rs_is_null(void*, const OrInd* ind);
int rs_is_var_len(sbid* id, const RsColMap* map);
int rs_align_chk(int col_type, int col_size, const uint8_t* elem, void*);
// 19 with KIVO_ORACLE_USE_ROWID, else the primary key's length (keys: the
// file's StructFile).
int rs_get_rid_len(const void* keys);
int rs_bld_map(sbid* id, RsColMap* map, const uint8_t* elem, const RsCatalog* col);
int rs_txt_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* map, int len);
int rs_date_2_dd(void*, uint8_t* fld, const uint8_t* col, RsColMap* map, int len);
// Writes a date value (mode 0 literal, 1 bound value, 2 marker) into out;
// its length.
int rs_date_2_sb(void*, char* out, const uint8_t* fld, const RsColMap* map, int mode);
int rs_bld_rowid_map(sbid* id, const char* table, RsColMap** head, const void* keys);
// Logs every entry of the map whose indicator block (inds, one per entry in
// map order) has a column return code.
void rs_log_err_col(sbid* id, void*, const RsColMap* head, const OrInd* inds);

// ---------------------------------------------------------------- restructure
// The number of the first key of B (an FDB) whose segments equal those of
// key n of A (field number, offset, length, type, order), or -1.
int find_matching_key(int n, const void* keys_a, const void* keys_b);
// The decision over the change records (each the whole record), logged to
// KIVO_RESTRUCT_LOG when set: 1 when every change can be made in place;
// the new fields' ELEMENT records (inside the records) in *new_fields.
int rs_restruct_decide(const std::vector<std::vector<uint8_t>>& mods, const FDB* nfdb, const FDB* ofdb,
                       const char* table, std::vector<const uint8_t*>* new_fields);
// The FLDMAP record of a field (its ELEMENT record), or null.
using FldmapFind = std::function<const uint8_t*(const uint8_t* elem)>;
// ALTER TABLE ... ADD of the new fields' columns; 1, or 0 with *status.
int rs_restruct_columns(sbid* id, const std::vector<const uint8_t*>& new_fields, const FldmapFind& fldmap,
                        OrConnect* c, uint32_t* status);
// The indexes brought in line with the new keys; 1, or 0 with *status.
int restruct_indexes(sbid* id, const FDB* nfdb, const FDB* ofdb, OrConnect* c, uint32_t* status);
// The application's ELEMENT file, positioned on the elements of one file.
struct ElemSarb {
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
  uint8_t rec[kDelemSize]{};
  char file[8]{};
  bool open = false;
  ElemSarb() = default;
  ~ElemSarb();
  ElemSarb(const ElemSarb&) = delete;
  ElemSarb& operator=(const ElemSarb&) = delete;
};
// Opens the ELEMENT file of the path's application and version and
// positions it on the elements of the path's file; 0 when it cannot be
// opened ("Can't constrain element file", an internal fault, when it
// cannot be positioned).
int get_elem_sarb(const PATH& path, ElemSarb* e);
// The file's elements, in its order, into sf->elems; 0 when a read fails.
int elem_struct(ElemSarb* e, StructFile* sf);
// The restructure of a file over its change records (each the whole
// record): as the slot answers, the status of a failure in *status.
int rs_restruct_mods(sbid* id, const std::vector<std::vector<uint8_t>>& mods, const FDB* nfdb, const FDB* ofdb,
                     uint32_t* status);
// The driver's restructure slot: 1 when the table was changed in place; 0
// when the changes cannot be made in place (the file manager restructures
// another way); -1 when a statement failed once the table was being
// changed, the status in the file block.
int rs_restruct(LFB* lfb, ARB* changes, FDB* nfdb, FDB* ofdb);

}  // namespace rsor
