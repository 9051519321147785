// What the interpreter shows the operator: lines of the process's message
// list (add_wrn_err) with the counters of predefined area 7, and the error
// screens built in the ERROR DISPLAY record (interp/internal/iierr.h) and shown
// through rt_err; the ELEMENT file handlers open to describe a field.
// Keeps no state.
#include "interp/internal/iierr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "interp/interp.h"
#include "formats/formats.h"
#include "procrt/runtime.h"
#include "foundation/memory.h"

namespace {
constexpr size_t kLineWidth = 80;

// A module without predefined area 7 counts nothing; the message itself is still written.
void count(PCB* pcb, int at) {
  if (pcb->pdf7 != nullptr) put_le32(pcb->pdf7 + at, get_le32(pcb->pdf7 + at) + 1);
}

// A record of blanks naming the process.
void err_dspl_head(uint8_t* rec, const PCB* pcb) {
  // Callers pass an uninitialised stack buffer, so the blanks must come first: whatever is not
  // filled in later then reads as blank. A null process leaves the whole record blank.
  std::memset(rec, ' ', kErrDsplLen);
  if (pcb == nullptr) return;
  std::memcpy(rec + ERRD_OFF_PROC_AP, pcb->invoc + INVOC_AP, 3);
  std::memcpy(rec + ERRD_OFF_PROC_NAME, pcb->invoc + INVOC_NAME, 30);
  rec[ERRD_OFF_PROC_TYPE] = pcb->invoc[INVOC_TYPE];
}

// Copies at most width bytes and adds neither padding nor a terminator, so the target must already
// hold blanks. A null text leaves them standing.
void put_cut(uint8_t* at, size_t width, const char* text, size_t length) {
  if (text != nullptr) std::memcpy(at, text, std::min(length, width));
}

// Both stay null until ii_on_rt_err sets them. Until then ii_err_show answers 0, which lock_failed
// and inst_transact take as "go on", not as a cancel.
int (*g_err_show)(PCB*, const uint8_t*);  // ii_on_rt_err
ARB* (*g_err_dspl)();                     // ii_on_rt_err
}  // namespace

void ii_on_rt_err(int (*show)(PCB* pcb, const uint8_t* rec), ARB* (*err_dspl)()) {
  g_err_show = show;
  g_err_dspl = err_dspl;
}
ARB* ii_err_dspl_arb() { return g_err_dspl != nullptr ? g_err_dspl() : nullptr; }
int ii_err_show(PCB* pcb, const uint8_t* rec) { return g_err_show != nullptr ? g_err_show(pcb, rec) : 0; }

// Kind 1 is a warning and 3 a cancel, which raises no counter; any other value counts as an error.
// The counter goes up before the write, so it includes lines the list did not take.
void add_wrn_err(PCB* pcb, const char* text, int kind) {
  pcb->show_flags |= kShowHasMsgs;
  const uint8_t* word;
  size_t word_len;
  if (kind == 1) {
    count(pcb, kPdf7Warnings);
    word = com->com_wrd_warning;
    word_len = com->com_len_warning;
  } else if (kind == 3) {
    word = com->com_wrd_cancel;
    word_len = com->com_len_cancel;
  } else {
    count(pcb, kPdf7Errors);
    word = com->com_wrd_error;
    word_len = com->com_len_error;
  }
  // The word, " - " and the text, blank-filled to 80 and cut to its used length.
  char line[kLineWidth];
  std::memset(line, ' ', sizeof line);
  size_t n = std::min(word_len, kLineWidth);
  std::memcpy(line, word, n);
  // With a 5-byte word the separator fills bytes 5 to 7 and the text gets the remaining 72. A word
  // of 80 bytes leaves no room for either.
  for (char c : {' ', '-', ' '})
    if (n < kLineWidth) line[n++] = c;
  put_cut(reinterpret_cast<uint8_t*>(line) + n, kLineWidth - n, text, text != nullptr ? std::strlen(text) : 0);
  n = std::min(ut_buflen(line, kLineWidth), kMsgLineMax);

  // Without a message list, or without a record from it, ok stays 0 and the failure goes to
  // checkstat.
  uint8_t* rec = pcb->msg_list != 0 ? la_msg_rec(pcb->msg_list) : nullptr;
  int ok = 0;
  if (rec != nullptr) {
    // The line is built in place: kind at 4, length at 6, text after the head. This must precede
    // la_add_msg_at, which is not handed the text.
    put_le16(rec + 4, uint16_t(kind));
    put_le16(rec + 6, uint16_t(n));
    std::memcpy(rec + kLaListHead, line, n);
    ok = la_add_msg_at(pcb->msg_list, 0, nullptr, KIVO_MODULE, __LINE__);
  }
  if (!ok) checkstat(FI_SYS_ERR, "add_wrn_err() - message write failed", KIVO_MODULE, __LINE__);
}

int tmp_scr(PCB* pcb, const char* text, size_t length) { return tmp_scr_2(pcb, text, length, nullptr, 0); }

int tmp_scr_2(PCB* pcb, const char* text, size_t length, const char* text2, size_t length2) {
  uint8_t rec[kErrDsplLen];
  err_dspl_head(rec, pcb);
  put_cut(rec + ERRD_OFF_TEXT, kErrDsplText, text, length);
  put_cut(rec + ERRD_OFF_TEXT2, kErrDsplText, text2, length2);
  return ii_err_show(pcb, rec);
}

int mini_scr(IiExecBlock* blk, uint32_t msg, const PATH* path, const char* name) {
  uint8_t rec[kErrDsplLen];
  err_dspl_head(rec, blk->pcb);
  // Blank-filled so that ut_buflen can find the used length of the translated text; at least 80
  // wide even on a narrower screen.
  std::vector<char> text(std::max<size_t>(com->com_scr_cols, kLineWidth), ' ');
  UtBuf buf{uint16_t(text.size()), text.data()};
  uint16_t severity = 0;
  la_xlate(msg, &buf, &severity);
  size_t n = std::min(ut_buflen(text.data(), text.size()), kMiniScrMax);
  std::memcpy(rec + ERRD_OFF_TEXT, text.data(), n);
  if (path != nullptr) {
    std::memcpy(rec + ERRD_OFF_FILE_AP, path->path_ap, 3);
    std::memcpy(rec + ERRD_OFF_FILE_NAME, path->path_nam, 8);
  }
  if (name != nullptr) put_cut(rec + ERRD_OFF_TEXT2, kErrDsplName, name, std::strlen(name));
  return ii_err_show(blk->pcb, rec);
}

// The caller owns the returned handle and closes it, as read_element does. Applications that
// IS_ZUV_AP accepts are opened at version "00", whatever ver says.
ARB* ii_open_delem_fi(const char* ap, const char* ver) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DELEM_FDB(&f, k, s, ap, IS_ZUV_AP(ap) ? "00" : ver);
  if (!FM_OPEN(&f, com->com_gbl_scope, 0, 1, 15)) return nullptr;
  return f.fdb_arb;
}

// "ERROR MESSAGE": prints the texts of the ERROR DISPLAY record.
uint32_t ii_sys_error_message(uint8_t*) {
  // Without a handle or a readable record nothing is printed, and the result is INVOC_END all the
  // same.
  if (ARB* a = ii_err_dspl_arb(); a != nullptr) {
    FmArbKeep keep(a);
    uint8_t rec[kErrDsplLen];
    if (fp_one_read(a, rec, uint16_t(kErrDsplLen))) {
      a->arb_mod = 0;
      (void)fm_release(a);
      std::string first = ut_trimmed(rec + ERRD_OFF_TEXT, kErrDsplText);
      std::string second = ut_trimmed(rec + ERRD_OFF_TEXT2, kErrDsplText);
      std::vector<std::string> lines{"ERROR: " + first};
      // Seven blanks put the second text under the first, past "ERROR: ".
      if (!second.empty()) lines.push_back("       " + second);
      pi_sys_tell(lines);
    }
  }
  return INVOC_END;
}
