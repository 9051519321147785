// The editor's parser: the line being edited into a statement record, the
// verb spellings of bold mode first, the fault into the caller's block and
// the editor's message list.
#include <cstring>

#include "designer/se.h"
#include "formats/scverb.h"
#include "session/la.h"

int se_degen_stmt(SeEditBlk* blk, uint8_t* rec, SeParseErr* err) { return se_degen_stmt_ex(blk, rec, err, false); }

int se_degen_stmt_ex(SeEditBlk* blk, uint8_t* rec, SeParseErr* err, bool lenient, bool* expanded) {
  (void)lenient;  // the dictionary checks take it
  char* line = blk->line_buf;
  line[5] = '\0';
  if (blk->bold_mode) {
    char* verb = line + 6;
    if (std::memcmp(verb, "BOLD    ", kSeVerbLen) == 0) std::memcpy(verb, opcode_tbl[STMT_BRIGHT], kSeVerbLen);
    else if (std::memcmp(verb, "NO BOLD ", kSeVerbLen) == 0) std::memcpy(verb, opcode_tbl[STMT_DIM], kSeVerbLen);
  }
  blk->ap_warn_shown = false;
  blk->fi_warn_shown = false;
  // The T/F text is the five characters before the terminator.
  char text[kSeLineWidth];
  std::memcpy(text, line, sizeof text);
  text[5] = ' ';
  SeParseInfo info;
  const int ok = se_parse_line_ex(text, sizeof text, rec, err, &info);
  if (expanded != nullptr) *expanded = info.expanded;
  if (err->severity != 0 && blk->msg_list != 0)
    la_add_msg_ex(blk->msg_list, uint16_t(err->severity), err->msg, 0);
  return ok;
}
