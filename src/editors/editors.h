// Services of the development editors used by start-up, the shared
// runtime helpers and the compiler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editors/ierec.h"

struct MmPool;
struct TmnetResRef;  // a widget's resource reference (screen/wmres.h: WmResId)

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
// non-zero `convert` also asks for the token conversion of IF, AND, OR and
// SET (cnv_token). Returns 1.
int se_preprocess_dstmt(uint8_t* stmt, uint32_t convert);

// Converts the coded operands of a statement between their internal and
// display forms (direction 1: display); statements of the current form
// carry none to convert. Returns 1.
int cnv_token(uint8_t* stmt, uint32_t version, int direction, int unused);

// The graphical designer's requests to the image editor: an information
// request (a 96-byte block: first word, request code, the answer's fields)
// and an edit request (first word, editor handle, edit code...). No image
// editor is built, so none is answered: 0.
inline constexpr size_t kIeInfoBlkSize = 96;
int ie_get_info(uint8_t* request);
int ie_gui_edit(uint8_t* request);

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
