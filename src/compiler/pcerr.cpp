// Compile error records and their display (pcerr.h).
//
// Each record carries the compile's identity (application and version of
// the PCB, process type and name), the next sequence of the compile (1, 2,
// 3 ...), the message, the kind with the length of the design record it
// copies, the caller's name, and for statements their display text.
#include "compiler/internal/pcerr.h"

#include <algorithm>
#include <cstring>

#include "compiler/internal/pcblk.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr size_t kStmtTextCols = 212;  // the statement's display line
constexpr size_t kStmtTextKept = 79;   // what the record keeps of it
constexpr char kLabelText[] = "App and Label:";

PcCmplErrHooks g_hooks;

// CMPLERR, or null before the runtime library made it.
ARB* cmpl_err_file() { return g_hooks.file != nullptr ? g_hooks.file() : nullptr; }

[[noreturn]] void fatal(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// A kind-12 record names an application at 4-6; the copy shows the
// dictionary's own applications as the designer knows them.
void adjust_apref(uint8_t* rec) {
  uint8_t* ap = rec + 4;
  if (std::memcmp(ap, "0AD", 3) == 0) std::memcpy(ap, rec + 20, 3);
  else if (std::memcmp(ap, "0LA", 3) == 0) std::memcpy(ap, "---", 3);
  else if (std::memcmp(ap, "0SA", 3) == 0) std::memset(rec + 17, ' ', 3);
}

}  // namespace

uint16_t pc_cmpl_err_len(int kind) {
  switch (kind) {
    case PCE_PROCESS: return 440;
    case PCE_FRAME: return 976;
    case PCE_IMAGE: return 228;
    case PCE_CHILD: return 188;
    case PCE_ITEM: return 204;
    case PCE_CHR: return 64;
    case PCE_STMT:
    case PCE_STMT_LABEL: return 152;
    case PCE_SELECT: return 144;
    case PCE_SORT: return 108;
    case PCE_APREF: return 28;
    default: return 0;
  }
}

int pc_add_cmpl_err(PcBlk* pc, int kind, const uint8_t* stmt, uint32_t msg, uint32_t, uint32_t) {
  return pc_add_cmpl_err_named(pc, kind, stmt, msg, nullptr, 0);
}

int pc_add_cmpl_err_named(PcBlk* pc, int kind, const uint8_t* rec, uint32_t msg, const char* name, size_t len) {
  using namespace cmplerr_off;
  uint16_t rlen = pc_cmpl_err_len(kind);
  if (rlen == 0) fatal(__LINE__, "pc_add_cmpl_err() - unexpected case switch");

  uint8_t out[kCmplErrSize] = {};
  const uint8_t* inv = pc->invoc;
  std::memcpy(out + ap, inv + INVOC_AP, 3);
  std::memcpy(out + ver, inv + INVOC_VER, 2);
  out[proc_type] = inv[INVOC_TYPE];
  std::memcpy(out + proc_name, inv + INVOC_NAME, 30);
  put_le32(out + seq, ++pc->err_cnt);
  put_le32(out + msg_no, msg);
  put_le16(out + rec_len, rlen);
  put_le16(out + cmplerr_off::kind, uint16_t(kind));
  std::memset(out + cmplerr_off::name, ' ', kNameLen);
  if (name != nullptr) std::memcpy(out + cmplerr_off::name, name, std::min(len, kNameLen));
  out[star] = '*';
  out[nul] = 0;
  if (rec != nullptr) std::memcpy(out + cmplerr_off::rec, rec, rlen);
  if (kind == PCE_APREF) adjust_apref(out + cmplerr_off::rec);

  std::memset(out + text, ' ', kTextLen);
  if ((kind == PCE_STMT || kind == PCE_STMT_LABEL) && rec != nullptr) {
    char line[kStmtTextCols];
    se_gen_stmt(line, sizeof line, rec);
    if (kind == PCE_STMT_LABEL) std::memcpy(line, kLabelText, sizeof kLabelText - 1);
    std::memcpy(out + text, line, kStmtTextKept);
    out[text + kStmtTextKept] = 0;
  }

  // A record that cannot be written is lost; the compile goes on.
  if (ARB* arb = cmpl_err_file(); arb != nullptr) {
    arb->arb_rec = out;
    arb->arb_rlen = arb->arb_cur_len = uint16_t(kCmplErrSize);
    arb->arb_mod = 0;
    (void)fm_write(arb);
  }
  return 1;
}

void pc_clear_cmpl_err(const uint8_t* invoc) {
  using namespace cmplerr_off;
  ARB* arb = cmpl_err_file();
  if (arb == nullptr) return;
  constexpr size_t kIdLen = seq;  // application, version, type and name
  uint8_t id[kIdLen];
  std::memcpy(id + ap, invoc + INVOC_AP, 3);
  std::memcpy(id + ver, invoc + INVOC_VER, 2);
  id[proc_type] = invoc[INVOC_TYPE];
  std::memcpy(id + proc_name, invoc + INVOC_NAME, 30);
  FmArbKeep keep(arb);
  uint8_t rec[kCmplErrSize];
  for (;;) {
    // From the process's first possible sequence to its next record.
    std::memset(rec, 0, sizeof rec);
    std::memcpy(rec, id, kIdLen);
    arb->arb_rec = rec;
    arb->arb_rlen = arb->arb_cur_len = uint16_t(kCmplErrSize);
    arb->arb_key_no = 0;
    arb->arb_partial = nullptr;
    arb->arb_mod = 0;
    if (!fm_start(arb)) return;
    arb->arb_mod = 0;
    if (!fm_rdnxt(arb) || std::memcmp(rec, id, kIdLen) != 0) return;
    arb->arb_mod = ARB_EXACT | ARB_HOLD;
    if (!fm_read(arb)) return;
    arb->arb_mod = 0;
    if (!fm_del(arb)) {
      (void)fm_release(arb);
      return;
    }
  }
}

void pc_on_cmpl_err(const PcCmplErrHooks& hooks) { g_hooks = hooks; }

void pc_show_cmpl_err(PcBlk*) {
  if (g_hooks.invoc == nullptr || g_hooks.run == nullptr) return;
  wm::SrfDef first, second;
  if (!wm::wm_create_srf(&first, com->com_scope_lvl) || !wm::wm_create_srf(&second, com->com_scope_lvl))
    fatal(__LINE__, "invoc_proc() - unable to create surface");
  uint8_t* inv = g_hooks.invoc();
  put_le32(inv + INVOC_SRF, first.handle);
  put_le32(inv + INVOC_WND, second.handle);
  put_le32(inv + INVOC_PCB, 0);
  g_hooks.run(inv);
}
