// The debugger's start for a process: its block with the trap table read
// from the module's .DBG file (written now for a module compiled without
// being saved), the statement-start flags on the traps' instructions, the
// TOC memory file, the surface's files and the ELEMENT files; the custom
// stop; and the block's end. No state of its own: everything hangs on the
// PCB's block.
#include "interp/internal/dbginit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/services.h"
#include "interp/dbg.h"
#include "interp/internal/ii.h"
#include "interp/interp.h"
#include "procrt/runtime.h"
#include "dictionary/dictionary.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr int kDbgHdrSize = 16;
constexpr int kLastDebugEp = 80;  // event points above it never stop
constexpr uint32_t kMsgDbgMessages = 300120;  // the message area's first line
constexpr uint32_t kMsgDbgContinue = 300130;  // and its second
// The client's feature bit that gives the statement window two more rows
// (the graphical client's; the toolbar asks for the same bit).
constexpr uint32_t kGuiFeature = 1;

// A file of the debugger's own in memory (owner "DB"): null on failure.
ARB* mem_file(const char* code, uint16_t rlen) {
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, rlen, 0, nullptr, 0);
  INIT_UNIQUE_PATH(&f, "DB", code, PATH_TYPE_DATA);
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) return nullptr;
  return f.fdb_arb;
}

// The next record of an open sequential file into buf: its length, or -1.
int next_rec(ARB* arb, uint8_t* buf, uint16_t size) {
  arb->arb_rec = buf;
  arb->arb_rlen = size;
  arb->arb_mod = 0;
  if (!fm_rdnxt(arb)) return -1;
  return arb->arb_cur_len;
}

// A design file (ELEMENT, STMT) of an application and version, kept open at
// the session scope: null on failure.
ARB* open_design(PiDesignInit init, const char* ap3, const char* ver2) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, ap3, 3);
  std::memcpy(ver, ver2, 2);
  init(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return nullptr;
  return f.fdb_arb;
}

void close_arb(ARB*& arb, uint32_t opt, const char* fail) {
  if (arb == nullptr) return;
  if (!FM_CLOSE(arb, opt)) checkstat(arb->arb_stat, fail, kModule, __LINE__);
  arb = nullptr;
}

// Reads the .DBG file into the block (steps 6 to 10 of the start): 1, or 0
// when the module has no usable file. A trap whose address lies outside
// the module's instruction blocks refuses the whole file before any flag
// is set.
int read_dbg_file(PCB* pcb, DbgBlk* d) {
  uint8_t* em = pcb->module->em;
  if (em == nullptr) return 0;
  bool unsaved = get_le32(em + EM_TOC_H) != 0 && get_le32(em + EM_TRAP_H) != 0 && get_le32(em + EM_TOC_CNT) != 0 &&
                 get_le32(em + EM_TRAP_CNT) != 0;
  if (unsaved) pl_put_dbg(em);
  FDB f;
  pl_em_fdb(&f, em, true);
  if (!FM_OPEN(&f, com->com_gbl_scope, f.fdb_opt, 1, 15)) return 0;
  ARB* arb = f.fdb_arb;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  uint8_t buf[kDbgHdrSize];
  arb->arb_rec = buf;
  arb->arb_rlen = sizeof buf;
  fm_start(arb);
  int ok = 0;
  do {
    char ap[3], ver[2];
    std::memcpy(ap, em + EM_AP, 3);
    std::memcpy(ver, em + EM_VER, 2);
    d->stmt_arb = open_design(INIT_DSTMT_FDB, ap, ver);
    if (d->stmt_arb == nullptr) break;
    std::memcpy(d->stmt_ap, ap, 3);
    if (next_rec(arb, buf, sizeof buf) != kDbgHdrSize) break;
    if (std::memcmp(buf, em + EM_NAME_STAMP, 8) != 0) break;
    uint32_t toc_cnt = get_le32(buf + 8), trap_cnt = get_le32(buf + 12);
    if (toc_cnt == 0 || trap_cnt == 0 || toc_cnt > 0xFFFFu || trap_cnt > 0xFFFFFFu) break;
    d->toc_arb = mem_file("TC", kTocSize);
    if (d->toc_arb == nullptr) break;
    // The records are read before anything is sized from the counts: a
    // count the file does not hold ends at its end.
    std::vector<uint8_t> tocs;
    bool short_read = false;
    for (uint32_t i = 0; i < toc_cnt && !short_read; ++i) {
      if (next_rec(arb, buf, sizeof buf) != kTocSize || !fm_put_rec(d->toc_arb, buf, kTocSize)) short_read = true;
      else tocs.insert(tocs.end(), buf, buf + kTocSize);
    }
    if (short_read) break;
    // TOC numbers count from 0; one the count does not reach is kept in the
    // memory file only.
    d->toc.assign(size_t(toc_cnt) * kTocSize, 0);
    for (size_t at = 0; at < tocs.size(); at += kTocSize) {
      uint16_t no = get_le16(&tocs[at] + TOC_NO);
      if (no < toc_cnt) std::memcpy(&d->toc[size_t(no) * kTocSize], &tocs[at], kTocSize);
    }
    d->traps.clear();
    uint8_t trap[kTrapSize];
    for (uint32_t i = 0; i < trap_cnt && !short_read; ++i) {
      if (next_rec(arb, trap, kTrapSize) != kTrapSize) short_read = true;
      else d->traps.insert(d->traps.end(), trap, trap + kTrapSize);
    }
    if (short_read) break;
    d->trap_cnt = trap_cnt;
    d->inst_arb = pcb->module->inst_arb;
    // Every address is checked before the first flag is set.
    bool bad = false;
    for (uint32_t i = 0; i < trap_cnt && !bad; ++i) {
      InstAddr a = inst_addr_get(&d->traps[size_t(i) * kTrapSize] + TRAP_ADDR);
      if (a.block == 0 && a.offset == 0) continue;
      bad = a.block == 0 || a.block == kInstNoCode || a.offset >= kInstBlockUsable ||
            MADDR(d->inst_arb, a.block) == nullptr;
    }
    if (bad) break;
    d->trap_ndx.resize(trap_cnt);
    for (uint32_t i = 0; i < trap_cnt; ++i) {
      d->trap_ndx[i] = i;
      if (uint8_t* inst = dbg_trap_inst(d, i)) inst[INST_OFF_FLAGS] |= DBG_FLAG_STMT;
    }
    std::stable_sort(d->trap_ndx.begin(), d->trap_ndx.end(), [d](uint32_t x, uint32_t y) {
      return dbg_addr_key(dbg_trap(d, x).inst_addr) < dbg_addr_key(dbg_trap(d, y).inst_addr);
    });
    d->toc_cnt = toc_cnt;
    ok = 1;
  } while (false);
  if (!FM_CLOSE(arb, 0)) checkstat(arb->arb_stat, "dbg_init() - Can't close .DBG file", kModule, __LINE__);
  if (!ok) {
    d->traps.clear();
    d->trap_ndx.clear();
    d->trap_cnt = 0;
  }
  return ok;
}

// The surface's files (step 11): four item files and six characteristic
// files at the session scope, of the window manager's item and
// characteristic record lengths.
int build_surface(DbgBlk* d) {
  for (ARB*& a : d->itm_arb)
    if ((a = mem_file("IT", uint16_t(wm::kItemSize))) == nullptr) return 0;
  for (ARB*& a : d->chr_arb)
    if ((a = mem_file("CH", uint16_t(wm::kCallerChrSize))) == nullptr) return 0;
  d->scr_cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  int rows = com->com_scr_rows > 0 ? com->com_scr_rows : 24;
  d->stmt_rows = dbg_stmt_rows(rows);
  d->line.assign(size_t(d->scr_cols), ' ');
  d->disp.assign(size_t(d->stmt_rows) * kDbgLineSize, 0);
  for (DbgFldLine& l : d->fld) l.value.assign(size_t(d->scr_cols), ' ');
  // Two surfaces, the second carrying the status line, the statement
  // window, the field area and the message area stacked from row 1.
  for (uint32_t& srf : d->srf) {
    wm::SrfDef def;
    def.rows = d->stmt_rows + 6;
    def.cols = int32_t(d->scr_cols);
    if (!wm::wm_create_srf(&def, com->com_gbl_scope)) return 0;
    srf = def.handle;
  }
  const int heights[4] = {1, d->stmt_rows, 3, 2};
  uint32_t* wnds[4] = {&d->wnd_status, &d->wnd_stmt, &d->wnd_fld, &d->wnd_msg};
  int row = 1;
  for (int i = 0; i < 4; ++i) {
    wm::WndDef def;
    wm::INIT_WND(&def, row, 1, heights[i], int32_t(d->scr_cols), 0);
    wm::Twnd* w = wm::WM_ATTACH(&def, wm::srf_handles().get(d->srf[1]), com->com_gbl_scope);
    if (w == nullptr) return 0;
    *wnds[i] = w->handle;
    row += heights[i];
  }
  // The field area's heading over its two input lines, and the message
  // area's two lines.
  const size_t cols = size_t(d->scr_cols);
  std::string fld(3 * cols, ' ');
  fld.replace(0, std::min(cols, sizeof kDbgFldHeading - 1), kDbgFldHeading, std::min(cols, sizeof kDbgFldHeading - 1));
  std::string msg(2 * cols, ' ');
  char text[256];
  if (cols > 2 && la_get_str(text, sizeof text, kMsgDbgMessages) != nullptr)
    msg.replace(2, std::min(cols - 2, std::strlen(text)), text, std::min(cols - 2, std::strlen(text)));
  if (la_get_str(text, sizeof text, kMsgDbgContinue) != nullptr)
    msg.replace(cols, std::min(cols, std::strlen(text)), text, std::min(cols, std::strlen(text)));
  return dbg_write_wnd(d->wnd_fld, fld, d->itm_arb[2], d->chr_arb[2]) &&
         dbg_write_wnd(d->wnd_msg, msg, d->itm_arb[3], d->chr_arb[3]);
}

// The status line's process items: the name, and the first characters of
// the type's name from the message file; 0 for a type without one.
int status_items(PCB* pcb, DbgBlk* d) {
  static const struct {
    uint8_t type;
    uint32_t msg;
  } kTypeNames[] = {{1, 930},   {2, 940},   {3, 950},   {4, 960},   {5, 970},   {6, 980},
                    {7, 1310},  {8, 1320},  {9, 1330},  {10, 1340}, {12, 1350}, {18, 1410}};
  std::memcpy(d->proc_name, pcb->invoc + INVOC_NAME, sizeof d->proc_name);
  std::memset(d->proc_type, ' ', sizeof d->proc_type);
  for (const auto& t : kTypeNames)
    if (t.type == pcb->invoc[INVOC_TYPE]) {
      char text[sizeof d->proc_type + 1] = {};
      if (la_get_str(text, sizeof text, t.msg) != nullptr) std::memcpy(d->proc_type, text, std::strlen(text));
      return 1;
    }
  os_fault(kModule, __LINE__, "dbg_init() - invalid proc type");
  return 0;
}

// Places `len` characters of `text` at column `col` (from 1) of `line`,
// cut at the line's end.
void put_at(std::string& line, int col, const char* text, size_t len) {
  if (col < 1 || size_t(col) > line.size()) return;
  size_t at = size_t(col - 1);
  line.replace(at, std::min(len, line.size() - at), text, std::min(len, line.size() - at));
}

}  // namespace

int dbg_stmt_rows(int scr_rows) {
  int rows = scr_rows - 9;
  if (tmnet_srv_check_feature(kGuiFeature) && std::getenv("KIVO_OLD_DBG") == nullptr) rows += 2;
  return std::max(1, rows);
}

std::string dbg_status_line(const DbgBlk* d) {
  const int cols = d->scr_cols > 0 ? int(d->scr_cols) : 80;
  std::string line(size_t(cols), ' ');
  char num[16];
  put_at(line, 1, d->tf, sizeof d->tf);
  put_at(line, 7, d->proc_name, sizeof d->proc_name);
  std::snprintf(num, sizeof num, "%07u", unsigned(d->frame_no % 10000000u));
  put_at(line, 38, num, 7);
  std::snprintf(num, sizeof num, "%03u", unsigned(d->image_no));
  put_at(line, 46, num, 3);
  std::snprintf(num, sizeof num, "%7u", unsigned(d->item_no % 10000000u));
  put_at(line, 50, num, 7);
  put_at(line, cols - 22, d->proc_type, 3);
  put_at(line, cols - 18, d->ep_name, sizeof d->ep_name);
  // Items never set are blanks, not the zero bytes of a cleared block.
  for (char& c : line)
    if (c == '\0') c = ' ';
  return line;
}

int dbg_show_status(DbgBlk* d) {
  if (d == nullptr || d->wnd_status == 0) return 0;
  return dbg_write_wnd(d->wnd_status, dbg_status_line(d), d->itm_arb[0], d->chr_arb[0]);
}

int dbg_write_wnd(uint32_t wnd, std::string text, ARB* items, ARB* chrs) {
  wm::Twnd* w = wnd != 0 ? wm::wnd_handles().get(wnd) : nullptr;
  if (w == nullptr) return 0;
  // The region write reads a whole window's text.
  text.resize(size_t(w->size.row) * size_t(w->size.col), ' ');
  return wm::wm_write_reg(w, text.c_str(), items, chrs);
}

bool dbg_error_allowed() {
  if (com->com_detached) return false;
  if (!com->com_no_db_traps) return true;
  const uint8_t* user = os_user_record();
  return user != nullptr && user[kUsrAdmin] == '1';
}

int dbg_init(PCB* pcb, int mode) {
  int scripted = 0;
  if (mode == 1 && ii_hook_dbg_start(pcb, &scripted)) return scripted;
  if (pcb == nullptr || pcb->module == nullptr) return 0;
  // 1. Internal event points never stop.
  if (pcb->module->cur_ep > kLastDebugEp) return 0;
  // 2. Without database traps only a run-time error may start it, and that
  // only for an administrator; never in a detached session. The ILF log
  // needs the statement flags of the block, so it starts it too.
  if (mode == 0 && com->com_no_db_traps && !(com_dbg_ctl_bits & DBG_ILF_LOG)) return 0;
  if (mode == 1 && !dbg_error_allowed()) return 0;
  // 3. Later stops only re-mark the custom stop.
  if (pcb->dbg != nullptr) return pcb->dbg->refused ? 0 : dbg_custom(pcb);
  // 4.-5. A module without instructions or without a compiled header has
  // nothing to show: no block is made for it.
  if (pcb->module->inst_arb == nullptr || pcb->module->em == nullptr) return 0;
  auto* d = new DbgBlk{};
  pcb->dbg = d;
  // 6.-10. A block whose set-up failed is kept, refused, until the process ends.
  if (!read_dbg_file(pcb, d)) return 0;
  // 11.
  if (!build_surface(d) || !status_items(pcb, d) || !dbg_show_status(d)) {
    d->refused = 1;
    return 0;
  }
  const uint8_t* em = pcb->module->em;
  std::memcpy(d->elem_ap, em + EM_AP, 3);
  std::memcpy(d->elem_ver, em + EM_VER, 2);
  d->elem_arb = open_design(INIT_DELEM_FDB, d->elem_ap, d->elem_ver);
  d->elem_sys_arb = open_design(INIT_DELEM_FDB, "0LA", "00");
  if (d->elem_arb == nullptr || d->elem_sys_arb == nullptr) {
    d->refused = 1;
    return 0;
  }
  d->err_pending = 0;
  d->trap_first = d->trap_last = -1;
  d->disp_first = d->disp_last = -1;
  // 12.
  return dbg_custom(pcb);
}

int dbg_custom(PCB* pcb) {
  DbgBlk* d = pcb != nullptr ? pcb->dbg : nullptr;
  if (d == nullptr || d->trap_cnt == 0 || pcb->module == nullptr) return 0;
  uint16_t ep = uint16_t(pcb->module->cur_ep);
  if (d->trap_first < 0) {
    for (uint32_t i = 0; i < d->trap_cnt && d->trap_first < 0; ++i)
      if (dbg_trap(d, i).ep == ep) d->trap_first = int32_t(i);
    if (d->trap_first < 0) return 0;
  }
  if (d->trap_last < 0) {
    for (uint32_t i = d->trap_cnt; i-- > 0 && d->trap_last < 0;)
      if (dbg_trap(d, i).ep == ep) d->trap_last = int32_t(i);
    if (d->trap_last < 0) return 0;
  }
  for (int32_t i = d->trap_last; i >= d->trap_first; --i)
    if (uint8_t* inst = dbg_trap_inst(d, uint32_t(i))) {
      inst[INST_OFF_FLAGS] |= DBG_FLAG_CUSTOM;
      break;
    }
  return 1;
}

void dbg_cleanup(PCB* pcb) {
  if (pcb == nullptr) return;
  cleanup_watches(pcb);
  DbgBlk* d = pcb->dbg;
  if (d == nullptr) return;
  close_arb(d->stmt_arb, 0, "dbg_cleanup() - Can't close statement file");
  close_arb(d->toc_arb, ARB_CLOSE_SCRATCH, "dbg_cleanup() - Can't close TOC file");
  // A memory file closed with scratch goes with its records.
  for (ARB*& a : d->itm_arb) close_arb(a, ARB_CLOSE_SCRATCH, "dbg_cleanup() - Can't close item file");
  for (ARB*& a : d->chr_arb) close_arb(a, ARB_CLOSE_SCRATCH, "dbg_cleanup() - Can't close characteristic file");
  for (uint32_t* w : {&d->wnd_status, &d->wnd_stmt, &d->wnd_fld, &d->wnd_msg})
    if (*w != 0)
      if (wm::Twnd* t = wm::wnd_handles().get(std::exchange(*w, 0u))) wm::wm_detach(t, true);
  for (uint32_t& srf : d->srf)
    if (srf != 0)
      if (wm::Tsrf* s = wm::srf_handles().get(std::exchange(srf, 0u))) wm::wm_destroy_srf(s);
  close_arb(d->elem_arb, 0, "dbg_cleanup() - Can't close element file");
  close_arb(d->elem_sys_arb, 0, "dbg_cleanup() - Can't close element file");
  delete d;
  pcb->dbg = nullptr;
}

void dbg_refresh(IiExecBlock* blk) {
  PCB* pcb = blk != nullptr ? blk->pcb : nullptr;
  // An automatic process has no screen of its own to show again.
  if (pcb == nullptr || pcb->invoc[INVOC_AUTO] == 1 || pcb->show_srf[0] == 0) return;
  // Input and table-source screens are shown with the current frame's
  // region widget; its pending table load is left for the process's own
  // next show.
  const uint8_t type = pcb->invoc[INVOC_TYPE];
  if (type == PT_INPUT || type == PT_TBLSRC) fp_use_rwdgt_ex(pcb, 0);
  // One show that only paints: mode "B", no option words, nothing kept.
  const uint32_t* reg = fp_get_reg(pcb, 0);
  WmShowInfo show{};
  show.mode = 'B';
  show.srf = pcb->show_srf[0];
  show.wnd = reg != nullptr ? *reg : 0;
  fp_show_proc(pcb, &show);
  const uint32_t shown[2] = {0, pcb->msg_list};
  WmShowReply reply;
  if (!wm_show_new(&show, shown, fp_find_dropinfo_arb(pcb), fp_find_dropprop_arb(pcb), 0, pcb, &reply))
    os_fault(kModule, __LINE__, "dbg_refresh() - wm_show failed");
}
