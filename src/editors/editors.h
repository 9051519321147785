// Services of the development editors used by start-up, the shared
// runtime helpers and the compiler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editors/ierec.h"

struct MmPool;
struct TmnetResRef;  // a widget's resource reference (screen/wmres.h: WmResId)

int se_init();
// The statement editor's pool (null: the session's).
MmPool* se_pool();

// The display line of a statement (152-byte STMT record) into line, width
// columns blank-filled (no terminator): the five T/F columns, a blank, the
// verb in 8 columns as verb_spell_tbl spells it, a blank and 64 columns of
// operands. A verb outside the table shows as blanks. Returns 1.
inline constexpr size_t kSeGenTf = 0;
inline constexpr size_t kSeGenVerb = 6;
inline constexpr size_t kSeGenOperands = 15;
inline constexpr size_t kSeGenOperandCols = 64;
int se_gen_stmt(char* line, size_t width, const uint8_t* stmt);

// Brings a stored statement to its current form in place; records of the
// current form stay as they are. Returns 1.
int se_preprocess_dstmt(uint8_t* stmt, uint32_t flags);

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
