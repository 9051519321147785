// The interface of libkivo_oci, the project's own Oracle Call Interface
// stand-in over SQLite: the entry points the Oracle adaptor binds by name,
// with the handle types, attributes, modes and return codes it uses. Only
// what the adaptor calls is here; each value is this library's own choice
// where the adaptor relies on no particular one.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using OciWord = int32_t;  // the result of every entry point

// Opaque handles; every one starts with its handle type.
struct OciEnv;
struct OciError;
struct OciSvcCtx;
struct OciStmt;
struct OciDescribe;
struct OciParam;
struct OciBind;
struct OciDefine;

// Return codes.
enum : OciWord {
  OCI_SUCCESS = 0,
  OCI_SUCCESS_WITH_INFO = 1,
  OCI_NO_DATA = 100,
  OCI_ERROR = -1,
  OCI_INVALID_HANDLE = -2,
  OCI_CONTINUE = -24200,
};

// Handle and descriptor types.
enum : uint32_t {
  OCI_HTYPE_ENV = 1,
  OCI_HTYPE_ERROR = 2,
  OCI_HTYPE_SVCCTX = 3,
  OCI_HTYPE_STMT = 4,
  OCI_HTYPE_DESCRIBE = 7,
  OCI_DTYPE_PARAM = 53,
};

// Attributes.
enum : uint32_t {
  OCI_ATTR_DATA_SIZE = 1,      // ub2
  OCI_ATTR_DATA_TYPE = 2,      // ub2
  OCI_ATTR_NAME = 4,           // text pointer and its length
  OCI_ATTR_IS_NULL = 7,        // ub1: the column may be null
  OCI_ATTR_ROW_COUNT = 9,      // ub4: rows the last execution changed or fetched
  OCI_ATTR_PREFETCH_ROWS = 11, // ub4
  OCI_ATTR_STMT_TYPE = 24,     // ub2
  OCI_ATTR_NUM_COLS = 102,     // ub2
  OCI_ATTR_LIST_COLUMNS = 103, // the column list (a parameter descriptor)
  OCI_ATTR_PARAM = 124,        // the describe handle's parameter descriptor
};

// Statement types (OCI_ATTR_STMT_TYPE).
enum : uint16_t {
  OCI_STMT_SELECT = 1, OCI_STMT_UPDATE = 2, OCI_STMT_DELETE = 3, OCI_STMT_INSERT = 4,
  OCI_STMT_CREATE = 5, OCI_STMT_DROP = 6, OCI_STMT_ALTER = 7, OCI_STMT_OTHER = 8,
};

// Data types (external and column types).
enum : uint16_t {
  SQLT_CHR = 1, SQLT_NUM = 2, SQLT_INT = 3, SQLT_FLT = 4, SQLT_STR = 5, SQLT_VNU = 6, SQLT_PDN = 7,
  SQLT_VCS = 9, SQLT_DAT = 12, SQLT_UIN = 68, SQLT_AFC = 96, SQLT_AVC = 97, SQLT_CLOB = 112,
};

// Modes, languages, orientations and describe arguments.
enum : uint32_t {
  OCI_DEFAULT = 0,
  OCI_NTV_SYNTAX = 1,
  OCI_FETCH_NEXT = 2,
  OCI_DATA_AT_EXEC = 2,
  OCI_OTYPE_NAME = 1,
  OCI_PTYPE_TABLE = 1,
  OCI_PTYPE_VIEW = 2,
  OCI_ONE_PIECE = 0,
};

using OciInBind = OciWord (*)(void* ctx, OciBind* bind, uint32_t iter, uint32_t index, void** buf, uint32_t* len,
                              uint8_t* piece, void** ind);
using OciOutBind = OciWord (*)(void* ctx, OciBind* bind, uint32_t iter, uint32_t index, void** buf, uint32_t** len,
                               uint8_t* piece, void** ind, uint16_t** rcode);

OciWord OCIInitialize(uint32_t mode, void* ctx, void* alloc_fn, void* realloc_fn, void* free_fn);
OciWord OCIEnvInit(OciEnv** env, uint32_t mode, size_t extra, void** extra_mem);
OciWord OCIHandleAlloc(const void* parent, void** handle, uint32_t type, size_t extra, void** extra_mem);
OciWord OCIHandleFree(void* handle, uint32_t type);
OciWord OCIDescriptorAlloc(const void* parent, void** desc, uint32_t type, size_t extra, void** extra_mem);
OciWord OCILogon(OciEnv* env, OciError* err, OciSvcCtx** svc, const unsigned char* user, uint32_t user_len,
                 const unsigned char* pwd, uint32_t pwd_len, const unsigned char* service, uint32_t service_len);
OciWord OCIErrorGet(void* handle, uint32_t record, unsigned char* sqlstate, int32_t* code, unsigned char* buf,
                    uint32_t size, uint32_t type);
OciWord OCIServerVersion(void* handle, OciError* err, unsigned char* buf, uint32_t size, uint8_t type);
OciWord OCIStmtPrepare(OciStmt* stmt, OciError* err, const unsigned char* text, uint32_t len, uint32_t language,
                       uint32_t mode);
OciWord OCIStmtExecute(OciSvcCtx* svc, OciStmt* stmt, OciError* err, uint32_t iters, uint32_t row_off,
                       const void* snap_in, void* snap_out, uint32_t mode);
OciWord OCIStmtFetch(OciStmt* stmt, OciError* err, uint32_t rows, uint16_t orientation, uint32_t mode);
OciWord OCIDefineByPos(OciStmt* stmt, OciDefine** def, OciError* err, uint32_t pos, void* value, int32_t size,
                       uint16_t type, void* ind, uint16_t* rlen, uint16_t* rcode, uint32_t mode);
OciWord OCIBindByPos(OciStmt* stmt, OciBind** bind, OciError* err, uint32_t pos, void* value, int32_t size,
                     uint16_t type, void* ind, uint16_t* alen, uint16_t* rcode, uint32_t max_arr, uint32_t* cur_ele,
                     uint32_t mode);
OciWord OCIBindByName(OciStmt* stmt, OciBind** bind, OciError* err, const unsigned char* name, int32_t name_len,
                      void* value, int32_t size, uint16_t type, void* ind, uint16_t* alen, uint16_t* rcode,
                      uint32_t max_arr, uint32_t* cur_ele, uint32_t mode);
OciWord OCIBindDynamic(OciBind* bind, OciError* err, void* in_ctx, OciInBind in_fn, void* out_ctx,
                       OciOutBind out_fn);
OciWord OCIAttrGet(const void* handle, uint32_t type, void* value, uint32_t* size, uint32_t attr, OciError* err);
OciWord OCIAttrSet(void* handle, uint32_t type, void* value, uint32_t size, uint32_t attr, OciError* err);
OciWord OCIParamGet(const void* handle, uint32_t type, OciError* err, void** param, uint32_t pos);
OciWord OCIDescribeAny(OciSvcCtx* svc, OciError* err, void* object, uint32_t object_len, uint8_t object_type,
                       uint8_t info_level, uint8_t param_type, OciDescribe* desc);
OciWord OCITransCommit(OciSvcCtx* svc, OciError* err, uint32_t flags);
OciWord OCITransRollback(OciSvcCtx* svc, OciError* err, uint32_t flags);

// The stand-in's own administration (no OCI entry point): adds or replaces
// a user of the service's database, keeping a salted hash of the password.
// 0, or -1 with the reason in *why.
int KivoOciSetUser(const char* service, const char* user, const char* pwd, const char** why);
}
