// The statement renderer (editors.h): one record, one line, as the editor
// shows it and as the compiler's error list, SC_STMT_LIST and the debugger
// print it. The verb, the words and the keyword templates come from the
// spelling tables of formats/internal/se_parse.h.
#include <algorithm>
#include <cstring>

#include "editors/editors.h"
#include "formats/design.h"
#include "foundation/coding.h"

namespace {

constexpr size_t kLastCol = 79;  // operands end at line column 79

// The defaults the flags ask for, stored before a new statement shows.
void store_defaults(const SeOperandDesc& d, uint8_t* at, const char* ap) {
  switch (d.kind) {
    case XME_AP:
      if ((d.flags & XME_DFLT) && ap != nullptr) std::memcpy(at, ap, 3);
      return;
    case XME_OCC: case XME_OCC1: case XME_POS: case XME_LOOPVAR: case XME_LOOPVAL:
      if (d.flags & XME_DFLT) {
        put_le16(at, 1);
        put_le16(at + 2, 0);
      }
      return;
    case XME_INVOC: if (d.flags & XME_DFLT) at[0] = 2; return;
    case XME_FAIL: case XME_HOLD: if (d.flags & XME_DFLT) at[0] = 0; return;
    case XME_CACHE: if (d.flags & XME_DFLT) at[0] = ' '; return;
    case XME_YN:
      if (d.flags & XME_DFLT_Y) at[0] = '1';
      else if (d.flags & XME_DFLT_N) at[0] = '0';
      return;
    case XME_DIGIT: if (d.flags & XME_DFLT_1) at[0] = 1; return;
    default: return;
  }
}

}  // namespace

int se_gen_line(char* line, size_t width, uint8_t* rec, const SeGenOpts& opts, SeGenItems* items) {
  se_spellings_in_use();
  std::memset(line, ' ', width);
  SeGenItems none;
  SeGenItems& out = items != nullptr ? *items : none;
  out = SeGenItems{};
  auto put = [&](size_t col, const char* src, size_t n) {
    for (size_t i = 0; i < n && col + i < width; ++i) line[col + i] = src[i];
  };
  // 1. T/F; an opcode outside the table is a LABEL from now on.
  for (size_t i = 0; i < 5 && kSeGenTf + i < width; ++i) {
    uint8_t c = rec[kStmtTf + i];
    line[kSeGenTf + i] = c >= 0x20 && c != 0x7F ? char(c) : ' ';
  }
  uint16_t op = get_le16(rec + kStmtOpcode);
  if (op >= kStmtNoOpcode) put_le16(rec + kStmtOpcode, op = STMT_LABEL);
  out.tf = op != 0 && op != 1 && op != STMT_LABEL;
  // 2-3. Verb and template.
  if (!opts.operands_only) {
    const char* verb = opcode_tbl[op];
    if (opts.bold_mode && std::memcmp(verb, opcode_tbl[STMT_BRIGHT], kSeVerbLen) == 0) verb = "BOLD    ";
    else if (opts.bold_mode && std::memcmp(verb, opcode_tbl[STMT_DIM], kSeVerbLen) == 0) verb = "NO BOLD ";
    put(kSeGenVerb, verb, kSeVerbLen);
    const std::string& tmpl = ilf_spell_tbl[op];
    put(kSeGenOperands, tmpl.data(), std::min(tmpl.size(), kSeGenOperandCols));
  }
  // 5. Operands over the template.
  size_t n = 0;
  const SeOperandDesc* row = xme_stmt_desc(op, &n);
  char text[kStmtOperandLen];
  for (size_t k = 0; k < n; ++k) {
    const SeOperandDesc& d = row[k];
    if (opts.insert_args) store_defaults(d, rec + kStmtOperands + d.off, opts.ap);
    if (d.col == kSeHidden || d.kind == XME_FILLER) continue;
    const size_t col = kSeGenOperands + d.col;
    const size_t w = std::min<size_t>(d.width, col < kLastCol ? kLastCol - col : 0);
    if (w == 0) continue;
    if (out.n < kSeGenMaxItems) out.ops[out.n++] = SeGenSpan{uint16_t(col), uint16_t(w)};
    if (se_show_operand(d, rec + kStmtOperands + d.off, text)) put(col, text, w);
  }
  return 1;
}

int se_gen_stmt(char* line, size_t width, const uint8_t* stmt) {
  uint8_t rec[kStmtRecSize];
  std::memcpy(rec, stmt, sizeof rec);
  return se_gen_line(line, width, rec, SeGenOpts{}, nullptr);
}
