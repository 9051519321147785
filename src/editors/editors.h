// Services of the development editors used by start-up, the shared
// runtime helpers and the compiler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editors/ierec.h"

struct MmPool;
struct TmnetResRef;  // a widget's resource reference (screen/internal/wmres.h: WmResId)

// Session start of the statement editor: the validator switch
// (KIVO_OLD_ILF_VALIDATOR), the pool " SEPOOL    " at the global scope, the
// spellings, the scan request cleared, the log channel KIVO_SE_LOG with its
// mask KIVO_SE_LOG_MASK (all bits by default). Returns the channel's
// handle (0: no log).
int se_init();
// The statement editor's pool (null before se_init: the session's).
MmPool* se_pool();
// Whether the new validator is used (KIVO_OLD_ILF_VALIDATOR unset).
bool se_use_new_validator();
// The editor's log channel, or null.
struct AlogChannel;
AlogChannel* se_dbg_log();
// p + 3 (the version after an application id), null for null.
const char* se_get_ver(const char* p);
// Command codes 91 to 95 (browse).
bool is_browse_opt(int code);

// The renderer of a statement record into a line of `width` columns,
// blank-filled (no terminator): the five T/F characters in columns 1-5, the
// verb as opcode_tbl spells it in columns 7-14, the opcode's keyword
// template from column 16 and each shown operand over it at column 16 + its
// column (only the columns up to 79). An opcode above 123 becomes 42
// (LABEL) in the record.
inline constexpr size_t kSeGenTf = 0;
inline constexpr size_t kSeGenVerb = 6;
inline constexpr size_t kSeGenOperands = 15;
inline constexpr size_t kSeGenOperandCols = 64;
inline constexpr size_t kSeGenMaxItems = 16;
struct SeGenOpts {
  bool operands_only = false;  // leave out the verb and the template
  bool bold_mode = false;      // an OUTPUT owner: BRIGHT shows "BOLD", DIM "NO BOLD"
  bool insert_args = false;    // store the defaults of the flags before showing
  const char* ap = nullptr;    // the edited application (the AP default)
};
// What the line shows as items: the T/F item (not for opcodes 0, 1, 42)
// and each shown operand's 0-based column and width.
struct SeGenSpan {
  uint16_t col, width;
};
struct SeGenItems {
  bool tf = false;
  size_t n = 0;
  SeGenSpan ops[kSeGenMaxItems];
};
int se_gen_line(char* line, size_t width, uint8_t* rec, const SeGenOpts& opts, SeGenItems* items);
// The line-only form for the compiler's error list, SC_STMT_LIST and the
// debugger: the record is not changed. Returns 1.
int se_gen_stmt(char* line, size_t width, const uint8_t* stmt);

// Brings a loaded record to its current form in place: the old lower-case
// file verbs (8, 33, 59, 60, 64, 84) become 112, 113, 110, 111, 115, 114
// with a hidden occurrence "none" first and their operands moved. A
// non-zero `convert` also turns the token values of IF, AND, OR and SET
// into names (cnv_token, with the editor's open files). Returns 1.
int se_preprocess_dstmt(uint8_t* stmt, uint32_t convert);

// ---------------------------------------------------------------- dictionary look-ups
//
// The dictionary files the statement editor keeps open while it runs (and
// SE_CONVERT_BEG keeps open for "0LA"): the ELEMENT and TOKEN files of the
// edited application `ap` version `ver` and of "0LA"; null when not open.
struct ARB;
struct SeDicts {
  ARB* cur_delem = nullptr;
  ARB* lang_delem = nullptr;
  ARB* cur_dtoken = nullptr;
  ARB* lang_dtoken = nullptr;
  char ap[3] = {' ', ' ', ' '}, ver[2] = {' ', ' '};
};
SeDicts& se_dicts();

// An application id a record, a request or a typed operand names, checked
// before any of its files is opened: three digits or capitals ("---"
// stands for "0LA"), a system application or one APPL holds for version
// ver2. Writes the id to use (4 bytes, NUL-terminated) into `out`.
bool se_checked_ap(const char* ap3, const char* ver2, char* out);
// The version a look-up reads an application's files with: "00" for a
// system application, else `ver2` when given, else the editor's current
// version (the session's application version when no editor runs).
void se_ap_version(const char* ap4, const char* ver2, char* out3);

// The look-ups of the validator and the scan callbacks. Each answers 1
// when the record exists (copied into rec when rec is given) and 0 when it
// is absent, the application unknown or the file cannot be opened; none
// raises an error, and each closes what it opened.
// DOMAIN by prefix byte and 22-character name (opened at the current
// scope level); PROCESS by type and 30-character name (the same); FILE by
// 8-character name (opened at the global scope level); TOKEN by key 1
// (group and name, blank-filled to 30) of version ver; ELEMENT by
// 22-character name, through the editor's open handles for "0LA" and the
// edited application, else opened for this read. Names are NUL-terminated
// or cut at their field's length.
int se_get_ddom(const char* ap, uint8_t prefix, const char* name, uint8_t* rec);
int se_get_dproc(const char* ap, uint8_t type, const char* name, uint8_t* rec);
int se_get_dfi(const char* ap, const char* name, uint8_t* rec);
int se_get_dtoken(uint8_t* rec, const char* ap, const char* ver, const char* group, const char* name);
int se_get_delem(const char* ap, const char* name, uint8_t* rec);
// As se_get_dproc and se_get_delem, telling a file that cannot be opened
// (the application unknown included: -1) from a record it lacks (0).
int se_dproc_status(const char* ap, uint8_t type, const char* name, uint8_t* rec);
int se_delem_status(const char* ap, const char* name, uint8_t* rec);
// 1 when ap is "0LA" and name an element of the "0LA" ELEMENT file.
int is_pdf(const char* ap, const char* name);

// Token conversion of one IF, AND, OR or SET record in place; others are
// left alone. Direction 1 turns a token value in the constant into the
// token's name ("?" over the name length when no token has it, blank for a
// constant beginning with "-"); direction 2 a name into the value,
// right-aligned with leading zeros over the element's digit count + 1
// characters (blank becomes "-1"). `ver` null: the current version (see
// se_ap_version). `cached`: the editor's open files serve "0LA" and the
// edited application. A read failure is an internal error ("Bad elem read
// ", "Bad token read "); a name that is no token of the group reports
// "Invalid token value" one scope level deeper and keeps the constant.
// Returns 1.
int cnv_token(uint8_t* stmt, const char* ver, int direction, int cached);

// The text conversion of the design tools and the graphical client.
// se_convert_beg opens the "0LA" ELEMENT and TOKEN files (version "00")
// when they are not open and answers a handle of what it opened (0 when
// the TOKEN file cannot be opened); se_convert_end closes what its handle
// opened and ends the handle (0 for a handle that names no live one).
uint32_t se_convert_beg();
int se_convert_end(uint32_t handle);
// The record rendered into text (width characters, the editor's line
// layout, no items), token values first turned into names in the caller's
// record. Returns 1.
int se_convert_to_text(char* text, size_t width, uint8_t* rec, const char* ver = nullptr);
// The text (width characters) parsed into rec without validation; the
// first five characters become the T/F text and token names become values.
// 0 when the verb is unknown, else 1. The text is not changed. `ver`: the
// calling process's version (null: the current one, see se_ap_version).
int se_convert_from_text(uint8_t* rec, const char* text, size_t width, const char* ver = nullptr);

// The image editor's resources: a widget's reference of type 2 names a
// resource of the image being edited. The editing session answers them
// (designer/); until it is installed, and when no editor ran, none is
// found: 0.
int ie_get_res_info(const TmnetResRef& id, uint8_t* out);
int ie_get_res(const TmnetResRef& id, uint8_t* buffer, uint32_t capacity);
// Null at the start: no editing session.
using IeResInfoFn = int (*)(const TmnetResRef& id, uint8_t* out);
using IeResGetFn = int (*)(const TmnetResRef& id, uint8_t* buffer, uint32_t capacity);
void ie_on_res(IeResInfoFn info, IeResGetFn get);
