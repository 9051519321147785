// The ODBC driver manager's entry points as the adaptor binds them: one
// pointer per function, in the order they are looked up, and the adaptor's
// environment and bookkeeping (the module state of rsod).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "drivers/internal/rsod.h"

// Describes the ODBC driver manager as a table of function pointers and keeps the adaptor's shared
// state around it. One macro list names each entry point with its parameters, and expanding that
// list generates the members of RsOdbc, so list order and member order cannot drift apart.
// RsodState puts the table beside the library handle, the environment handle and the heads of the
// DSN and server lists. Code reaches all of it through the single object rsod, so a change made
// through one user is seen by the others.
struct DynLib;

// X(name, result type, parameter list) in the binding order.
#define RSOD_ENTRY_POINTS(X)                                                                                     \
  X(SQLError, (SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*))          \
  X(SQLGetTypeInfo, (SQLHSTMT, SQLSMALLINT))                                                                    \
  X(SQLAllocConnect, (SQLHENV, SQLHDBC*))                                                                       \
  X(SQLDriverConnect, (SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT)) \
  X(SQLGetInfo, (SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*))                                 \
  X(SQLAllocStmt, (SQLHDBC, SQLHSTMT*))                                                                         \
  X(SQLBindCol, (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*))                               \
  X(SQLFetch, (SQLHSTMT))                                                                                       \
  X(SQLCancel, (SQLHSTMT))                                                                                      \
  X(SQLPrepare, (SQLHSTMT, SQLCHAR*, SQLINTEGER))                                                               \
  X(SQLExecute, (SQLHSTMT))                                                                                     \
  X(SQLFreeStmt, (SQLHSTMT, SQLUSMALLINT))                                                                      \
  X(SQLAllocEnv, (SQLHENV*))                                                                                    \
  X(SQLColumns, (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT)) \
  X(SQLSetConnectOption, (SQLHDBC, SQLUSMALLINT, SQLULEN))                                                      \
  X(SQLNumResultCols, (SQLHSTMT, SQLSMALLINT*))                                                                 \
  X(SQLDescribeCol, (SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,          \
                     SQLSMALLINT*, SQLSMALLINT*))                                                               \
  X(SQLSpecialColumns, (SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,            \
                        SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT))                                               \
  X(SQLBindParameter, (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,        \
                       SQLPOINTER, SQLLEN, SQLLEN*))                                                            \
  X(SQLEndTran, (SQLSMALLINT, SQLHANDLE, SQLSMALLINT))                                                          \
  X(SQLSetConnectAttr, (SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER))                                           \
  X(SQLGetDiagRec, (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,            \
                    SQLSMALLINT*))                                                                              \
  X(SQLSetStmtAttr, (SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER))                                             \
  X(SQLColAttribute, (SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*))       \
  X(SQLGetDescField, (SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*))                  \
  X(SQLGetStmtAttr, (SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*))                                \
  X(SQLProcedures, (SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT))               \
  X(SQLExecDirect, (SQLHSTMT, SQLCHAR*, SQLINTEGER))                                                            \
  X(SQLSetEnvAttr, (SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER))                                               \
  X(SQLAllocHandle, (SQLSMALLINT, SQLHANDLE, SQLHANDLE*))                                                       \
  X(SQLCloseCursor, (SQLHSTMT))                                                                                 \
  X(SQLRowCount, (SQLHSTMT, SQLLEN*))

// Holds no data but the pointers, laid out in list order. Inserting, removing or moving a line of
// RSOD_ENTRY_POINTS therefore moves the members after it, and code that walks the struct by
// position must follow the same list.
struct RsOdbc {
// The parameter list arrives with its own parentheses, so SQLFetch expands to a pointer taking
// (SQLHSTMT). The list carries no result type: SQLRETURN is fixed here for all entries, and
// SQL_API gives the pointer the calling convention the ODBC headers declare.
#define RSOD_PTR(name, params) SQLRETURN(SQL_API* name) params;
  RSOD_ENTRY_POINTS(RSOD_PTR)
#undef RSOD_PTR
};

// The adaptor's module state.
struct RsodState {
  // DynLib is only forward-declared here, so this header can hold a pointer to it but cannot look
  // inside or delete it.
  DynLib* lib = nullptr;
  // The empty braces set every pointer to null before anything is bound. A call through an unbound
  // member would jump to address zero, so binding has to come before the first use.
  RsOdbc dm{};
  SQLHENV odbc_env = nullptr;
  RsDsn* dsn_list = nullptr;
  RsSrvr* srvr_list = nullptr;
  SQLHDBC bad_connect = nullptr;
  bool use_sqlcolumns = false;
};
// Only a declaration: exactly one source file must define the object, or the link fails.
extern RsodState rsod;
// Forgets the driver manager's handles and every list (tests).
void rsod_reset();
