// Stand-in for the statement and image editors: nothing to start; the
// editor's blocks come from the session's pool. The statement services the
// compiler and the debugger need keep the records of the current form and
// render a statement's display line, each operand in its column from the
// descriptors of its opcode.
#include "editors/editors.h"

#include <cstring>

#include "formats/scverb.h"
#include "formats/se_parse.h"
#include "foundation/coding.h"

int se_init() { return 1; }
MmPool* se_pool() { return nullptr; }

int ie_get_info(uint8_t*) { return 0; }
int ie_gui_edit(uint8_t*) { return 0; }

int se_gen_stmt(char* line, size_t width, const uint8_t* stmt) {
  std::memset(line, ' ', width);
  auto put = [&](size_t col, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n && col + i < width; ++i) {
      uint8_t c = src[i];
      line[col + i] = c >= 0x20 && c < 0x7F ? char(c) : ' ';
    }
  };
  put(kSeGenTf, stmt + kStmtTf, 5);
  uint16_t op = get_le16(stmt + kStmtOpcode);
  if (op < kScVerbCount) put(kSeGenVerb, reinterpret_cast<const uint8_t*>(verb_spell_tbl[op]),
                             std::strlen(verb_spell_tbl[op]));
  size_t n = 0;
  const SeOperandDesc* row = se_stmt_desc(op, &n);
  char text[kStmtOperandLen];
  for (size_t k = 0; k < n; ++k) {
    const SeOperandDesc& d = row[k];
    if (d.col == kSeHidden || d.kind == XME_FILLER || d.col + d.width > kSeGenOperandCols) continue;
    se_show_operand(d, stmt + kStmtOperands + d.off, text);
    put(kSeGenOperands + d.col, reinterpret_cast<const uint8_t*>(text), d.width);
  }
  return 1;
}

int se_preprocess_dstmt(uint8_t*, uint32_t) { return 1; }

int cnv_token(uint8_t*, uint32_t, int, int) { return 1; }
