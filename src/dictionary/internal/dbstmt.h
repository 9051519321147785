// The statements of the generated processes of a restructure ("DB"): the
// process "RESTRUCTURE" that copies every record of a file into its new
// layout, and the statements of the verify process. Each builder puts one
// statement (opcode, T/F text, operands) into the STMT record of the
// writer, numbers it and writes it (docs/formats/stmt-record.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/design.h"

struct ARB;
struct DbCtx;
struct PATH;

// The event points of the generated processes.
enum : uint8_t { DB_EP_START = 1, DB_EP_POST_READ = 3, DB_EP_END = 6 };

// The writer: the STMT handle, the record being built, the event point and
// the sequence number of the last statement written.
struct DbStmt {
  ARB* stmt = nullptr;
  uint8_t rec[kStmtRecSize] = {};
  uint8_t ep = 0;
  uint32_t seq = 0;
};
// The next statements belong to event point `ep`; with `restart` their
// numbers start again from 1.
void db_stmt_ep(DbStmt* b, uint8_t ep, bool restart);

// A field reference (30 bytes): a field of an application at a constant
// occurrence (kind 0), at the occurrence a 0LA loop counter holds (kind 1,
// its name in `counter`), or without occurrence (kind 2); a literal when
// the application is blank.
struct DbRef {
  std::string ap;    // 3 characters; blank: `name` is a literal
  std::string name;  // at most 22 characters
  uint16_t occ = 1;
  uint16_t kind = 0;
  const char* counter = nullptr;
};
DbRef db_lit(const std::string& text);
DbRef db_fld(const std::string& ap, const std::string& name, uint16_t occ = 1);
DbRef db_loop_fld(const std::string& ap, const std::string& name);  // at occurrence AI

// The builders; `tf` is the T/F text (null: unconditional).
void bld_full_set(DbStmt* b, const char* tf, const DbRef& target, const DbRef& source);
void bld_token_set(DbStmt* b, const char* tf, const DbRef& target, uint32_t number);
void bld_pdf_set(DbStmt* b, const char* tf, const char* field, const char* text, size_t len);
void bld_if_stmt(DbStmt* b, const char* tf, const DbRef& left, const DbRef& right, uint8_t rel);
void bld_fi_stmt(DbStmt* b, const char* tf, uint16_t opcode, const char* ap, const char* file);
void bld_write_stmt(DbStmt* b, const char* tf, const char* file);
void bld_eop_rewrite(DbStmt* b, const char* tf);
void bld_read_stmt(DbStmt* b, const char* tf, const char* ap, const char* file, uint8_t hold, uint8_t fail,
                   const std::string& key_field);
void bld_read_entry_stmt(DbStmt* b, const char* tf);
// STORE and RESTORE: kind 1 a field, 3 the 0LA ENTRY record, 6 the record
// of the file named, 7 a field at the occurrence given.
void bld_store_stmt(DbStmt* b, const char* tf, uint8_t kind, const DbRef& what);
void bld_restore_stmt(DbStmt* b, const char* tf, uint8_t kind, const DbRef& what);
void bld_overflow_stmt(DbStmt* b, const char* tf, const std::string& label);
void bld_goto_stmt(DbStmt* b, const char* tf, const std::string& label);
void bld_label_stmt(DbStmt* b, const char* tf, const std::string& label);
void bld_trap_stmt(DbStmt* b);
void bld_end_stmt(DbStmt* b, const char* tf, uint16_t opcode = STMT_END);
void bld_msg_stmt(DbStmt* b, const char* tf, const std::string& text);
// The two CLOSE statements that open event point 6.
void bld_eop(DbStmt* b, const char* file);
// STORE, read and RESTORE of the 0LA ENTRY record and its rewrite.
void bld_eop_re_store(DbStmt* b);
// The loop of one field's copy over n occurrences.
void bld_loop(DbStmt* b, const char* file, const uint8_t* new_el, const uint8_t* old_el, uint16_t n);

// The statements of the RESTRUCTURE process of the file, event points 1,
// 3 and 6, from the "0DN" and "0DO" ELEMENT memory files of the context.
void bld_restruct_stmts(const PATH* path, DbCtx* ctx, DbStmt* b);
// The verify statements of the file into `stmt`: with `check_lookups` "1"
// the look-up checks of its references, where `check_blank_values` "0"
// leaves blank values unchecked. `elem` is the ELEMENT design file that
// describes the file (needed for the look-up checks only).
void bld_vfy_ep(const PATH* path, ARB* elem, ARB* stmt, char check_lookups, char check_blank_values);

// The design records of the generated process: PARAM (232), PROCESS (440)
// and FRAME (976) as the RESTRUCTURE process has them.
void db_param_rec(uint8_t* rec);
void db_process_rec(uint8_t* rec, const char* file);
void db_frame_rec(uint8_t* rec);
