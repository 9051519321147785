// Invoking a process (pi_exec): which process an invocation means, its
// family and PCB, the right to invoke it, and its run one scope level
// deeper or in place of its invoker (chain). Also the in-memory PCB file
// and the PCB handles that invocation records carry.
//
// Invariants: every live PCB has a handle and exactly one record in the
// PCB file under its key; a PCB leaves the file only when its family is
// discarded (or when pi_exec gives up on a new PCB before entering it).
#include "procrt/internal/piexec.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/la.h"
#include "frames/frames.h"
#include "procrt/internal/pidata.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/pihook.h"
#include "procrt/internal/pipriv.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/plcache.h"
#include "procrt/internal/plget.h"
#include "procrt/internal/piexec_state.h"

using namespace piexec_state;


PCB pcb_rec;
PCB pcb_rec_prehook;

namespace piexec_state {

constexpr int kPcbRecLen = 47;
constexpr int kPcbRecHandle = 43;

ExecState g;
HandleTable<PCB> g_pcbs("PCB");

bool blank(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != ' ' && b[i] != 0) return false;
  return true;
}
const char* chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

void fatal(int line, const char* text) { os_fault(KIVO_MODULE, line, "%s", text); }

void key_record(const PCB* key, uint8_t* rec) {
  put_le32(rec, key->family);
  std::memcpy(rec + 4, key->invoc, 36);
  put_le16(rec + 40, key->instance);
  rec[42] = key->alt;
}

ARB* pcb_arb() {
  if (g.arb == nullptr) pi_pcb_file_create();
  return g.arb;
}

// The fall-back menu.
void fallback_menu(PCB* key) {
  invoc_name(key->invoc, "0LA", "00", PT_MENU, "KIVO MENU", char(key->invoc[INVOC_ORIGIN]));
}

// The "DEF LANG ID" property of a system-administration object (a user,
// the system, a database, a database/application pair): blanks when the
// object has none.
void sa_lang(const char* kind, const void* key, size_t key_len, uint8_t* out) {
  pi_get_sa_prop(kind, static_cast<const uint8_t*>(key), key_len, "DEF LANG ID", out, 3);
}

}  // namespace

uint32_t pi_next_family() { return g.nxt_family; }

void pi_family_given_back(uint32_t family) {
  if (family != 0 && family + 1 == g.nxt_family) g.nxt_family = family;
}

void pi_set_unwind_request(const char* label) {
  g.unwind_set = label != nullptr;
  g.unwind = label ? label : "";
  com->com_unwind_label = label ? 1 : 0;
}
const char* pi_unwind_request() { return g.unwind_set ? g.unwind.c_str() : nullptr; }

// ---------------------------------------------------------------- PCBs and the PCB file

void pi_pcb_file_create() {
  INIT_PCB_FDB(&g.fdb, g.kdb, g.sdb);
  if (!FM_CREATE(&g.fdb, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15))
    checkstat(g.fdb.fdb_stat, "PCB file creation/open failed", KIVO_MODULE);
  g.arb = g.fdb.fdb_arb;
}

PCB* pi_pcb_file_read(const PCB* key) {
  ARB* arb = pcb_arb();
  uint8_t rec[kPcbRecLen];
  key_record(key, rec);
  if (!fm_read_exact(arb, rec, kPcbRecLen)) return nullptr;
  uint32_t h = get_le32(rec + kPcbRecHandle);
  return g_pcbs.valid(h) ? g_pcbs.get(h) : nullptr;
}

int pi_pcb_file_write(PCB* pcb) {
  ARB* arb = pcb_arb();
  uint8_t rec[kPcbRecLen];
  key_record(pcb, rec);
  put_le32(rec + kPcbRecHandle, pcb->handle);
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = kPcbRecLen;
  arb->arb_mod = 0;
  return fm_write(arb);
}

PCB* pi_pcb_file_take_family(uint32_t family) {
  ARB* arb = pcb_arb();
  uint8_t rec[kPcbRecLen];
  std::memset(rec, 0, sizeof rec);
  put_le32(rec, family);
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = kPcbRecLen;
  arb->arb_key_no = 0;
  arb->arb_mod = 0;
  if (!fm_start(arb)) return nullptr;
  arb->arb_rec = rec;
  arb->arb_mod = ARB_HOLD;
  if (!fm_rdnxt(arb) || get_le32(rec) != family) {
    arb->arb_mod = 0;
    return nullptr;
  }
  arb->arb_mod = 0;
  if (!fm_del(arb)) checkstat(arb->arb_stat, "invoc_proc() - PCB delete", KIVO_MODULE);
  uint32_t h = get_le32(rec + kPcbRecHandle);
  return g_pcbs.valid(h) ? g_pcbs.get(h) : nullptr;
}

PCB* pi_pcb_new() {
  MmPool* pool = mm_find_pool(kPiPool, com->com_gbl_scope);
  if (pool == nullptr) pool = mm_create_pool(kPiPool, com->com_gbl_scope, 0);
  auto* pcb = static_cast<PCB*>(mm_alloc(pool, sizeof(PCB)));
  std::memset(static_cast<void*>(pcb), 0, sizeof(PCB));
  pcb->handle = g_pcbs.put(pcb);
  return pcb;
}

void pi_pcb_free(PCB* pcb) {
  if (pcb == nullptr) return;
  fp_wdgt_forget(pcb);
  fp_chr_forget(pcb);
  fp_release_itm_handles(pcb);
  if (pcb->handle != 0 && g_pcbs.valid(pcb->handle)) g_pcbs.release(pcb->handle);
  mm_free(pcb);
}

PCB* pi_invoker(const PCB* pcb) {
  if (pcb == nullptr) return nullptr;
  uint32_t h = get_le32(pcb->invoc + INVOC_PCB);
  return g_pcbs.valid(h) ? g_pcbs.get(h) : nullptr;
}

uint32_t pi_pcb_handle(PCB* pcb) { return pcb ? pcb->handle : 0; }
PCB* pi_pcb_of(uint32_t handle) { return g_pcbs.valid(handle) ? g_pcbs.get(handle) : nullptr; }

void pi_sys_invoc(uint8_t* inv, uint8_t type, const char* name, uint8_t kind, uint32_t srf, uint32_t wnd, PCB* pcb) {
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "0LA", "00", type, name, 'k');
  inv[INVOC_KIND] = kind;
  inv[INVOC_AUTO] = 0;
  put_le32(inv + INVOC_SRF, srf);
  put_le32(inv + INVOC_WND, wnd);
  put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
}

// ---------------------------------------------------------------- identity

int db_required(const char* ap) {
  if (IS_ZUV_AP(ap) || std::memcmp(ap, "0DN", 3) == 0) return 0;
  return 1;
}

void dflt_lang(PCB* key, PCB* invoker, const char* db) {
  const bool has_db = db != nullptr && !blank(db, 3);
  uint8_t lang[3];
  std::memset(lang, ' ', 3);
  if (!g.usr_read) {
    sa_lang("USER", com->com_user_id, 3, g.usr_lang);
    g.usr_read = true;
  }
  if (!g.sys_read) {
    sa_lang("SYSPARM", nullptr, 0, g.sys_lang);
    g.sys_read = true;
  }
  if (has_db && (!g.db_read || std::memcmp(g.db_key, db, 3) != 0)) {
    std::memcpy(g.db_key, db, 3);
    sa_lang("DATABASE", db, 3, g.db_lang);
    g.db_read = true;
  }
  if (has_db && (!g.dbxap_read || std::memcmp(g.dbxap_key, db, 3) != 0 ||
                 std::memcmp(g.dbxap_key + 3, key->invoc + INVOC_AP, 3) != 0)) {
    std::memcpy(g.dbxap_key, db, 3);
    std::memcpy(g.dbxap_key + 3, key->invoc + INVOC_AP, 3);
    sa_lang("DBXAP", g.dbxap_key, 6, g.dbxap_lang);
    g.dbxap_read = true;
  }
  if (invoker != nullptr && !blank(invoker->next_lang, 3)) {
    std::memcpy(lang, invoker->next_lang, 3);
    std::memset(invoker->next_lang, ' ', 3);
  } else if (!blank(g.usr_lang, 3)) {
    std::memcpy(lang, g.usr_lang, 3);
  } else if (has_db && !blank(g.dbxap_lang, 3)) {
    std::memcpy(lang, g.dbxap_lang, 3);
  } else if (has_db && !blank(g.db_lang, 3)) {
    std::memcpy(lang, g.db_lang, 3);
  } else if (!blank(g.sys_lang, 3)) {
    std::memcpy(lang, g.sys_lang, 3);
  }
  std::memcpy(key->lang, lang, 3);
  std::memcpy(com->com_lang, lang, 3);
}

int dflt_proc(PCB* key, PCB* prehook, const uint8_t* invoc, PCB* invoker) {
  ComArea& c = *com;
  uint8_t* id = key->invoc;
  // 1. The database.
  char db[3];
  std::memset(db, ' ', 3);
  if (invoker == nullptr) {
    if (!blank(c.com_db, 3)) std::memcpy(db, c.com_db, 3);
  } else if (invoc[INVOC_KIND] == INVOC_TYPE_SUB) {
    std::memcpy(db, invoker->db, 3);
  } else {
    std::memcpy(db, blank(invoker->next_db, 3) ? invoker->db : invoker->next_db, 3);
  }
  bool has_db = !blank(db, 3);
  // 2. The invoker's next application.
  if (invoker != nullptr && blank(id + INVOC_AP, 3) && !blank(invoker->next_ap, 3)) {
    std::memcpy(id + INVOC_AP, invoker->next_ap, 3);
    std::memset(invoker->next_ap, ' ', 3);
  }
  const uint8_t* usr = os_user_record();
  // 3. A database from the user's record, else the fall-back menu.
  if (!has_db && db_required(chars(id + INVOC_AP))) {
    if (usr == nullptr || blank(usr + kDusrDb, 3)) {
      fallback_menu(key);
      std::memcpy(prehook->invoc, key->invoc, kInvocSize);
      dflt_lang(key, invoker, nullptr);
      return 1;
    }
    std::memcpy(c.com_db, usr + kDusrDb, 3);
    std::memcpy(db, usr + kDusrDb, 3);
    has_db = true;
  }
  // 4. The application.
  if (blank(id + INVOC_AP, 3)) {
    if (!has_db) {
      if (usr == nullptr || blank(usr + kDusrStartAp, 3)) {
        fallback_menu(key);
        std::memcpy(prehook->invoc, key->invoc, kInvocSize);
        dflt_lang(key, invoker, nullptr);
        return 1;
      }
      std::memcpy(id + INVOC_AP, usr + kDusrStartAp, 3);
      id[INVOC_TYPE] = usr[kDusrStartType];
      std::memcpy(id + INVOC_NAME, usr + kDusrStartName, 30);
      std::memcpy(db, usr + kDusrDb, 3);
      has_db = !blank(db, 3);
    } else if (const uint8_t* ddb = pi_get_ddb(db)) {
      std::memcpy(id + INVOC_AP, ddb + kDdbAp, 3);
      std::memcpy(id + INVOC_VER, ddb + kDdbVer, 2);
    }
  }
  // 5. The version.
  if (has_db && db_required(chars(id + INVOC_AP))) {
    if (const uint8_t* ddb = pi_get_ddb(db)) std::memcpy(id + INVOC_VER, ddb + kDdbVer, 2);
  } else if (std::memcmp(id + INVOC_AP, "0DN", 3) != 0) {
    std::memcpy(id + INVOC_VER, "00", 2);
  }
  // 6. The name: the application's start menu.
  if (blank(id + INVOC_NAME, 30)) {
    const uint8_t* parm = pi_get_dparm(chars(id + INVOC_AP), chars(id + INVOC_VER));
    if (parm == nullptr) return 0;
    uint8_t sel = 2;
    if (const uint8_t* x = pi_get_ddbxap(db, chars(id + INVOC_AP))) sel = x[kDdbxapSel];
    const uint8_t* name = parm + kDparmMenu1;
    if ((sel == 1 || sel == '1') && !blank(parm + kDparmMenu2, 30)) name = parm + kDparmMenu2;
    if ((sel == 3 || sel == '3') && !blank(parm + kDparmMenu3, 30)) name = parm + kDparmMenu3;
    if (blank(name, 30)) return 0;
    std::memcpy(id + INVOC_NAME, name, 30);
    id[INVOC_TYPE] = PT_MENU;
  }
  std::memcpy(key->db, db, 3);
  // 7. Hooks, then the languages of both buffers.
  std::memcpy(prehook->invoc, key->invoc, kInvocSize);
  std::memcpy(prehook->db, db, 3);
  pi_hook_proc(key, 3, reinterpret_cast<const uint8_t*>(key->db));
  dflt_lang(prehook, invoker, chars(prehook->db));
  dflt_lang(key, invoker, chars(key->db));
  return 1;
}

// ---------------------------------------------------------------- rights

int chk_exec_secr(PCB* pcb, PCB* invoker) {
  const char* db;
  if (invoker == nullptr)
    db = reinterpret_cast<const char*>(com->com_db);
  else if (pcb->invoc[INVOC_KIND] == INVOC_TYPE_DET && !blank(invoker->next_db, 3))
    db = chars(invoker->next_db);
  else
    db = reinterpret_cast<const char*>(invoker->db);
  const uint8_t* usr = os_user_record();
  const uint8_t* prof = usr ? pi_get_dprof(usr + kDusrProfile, db, usr) : nullptr;
  pcb->profile = const_cast<uint8_t*>(prof);
  if (prof == nullptr && com->com_acl_on != 1) return 1;
  const char* ap = chars(pcb->invoc + INVOC_AP);
  if (!blank(db, 3) && ap[0] != '0') {
    const uint8_t* x = pi_get_ddbxap(db, ap);
    if (x == nullptr) return 0;
    if (pdf_op_phase(x[kDdbxapSel]) != 2) return 1;
  }
  return pi_chk_priv(pcb, prof, pi_mode_class(pcb, "invokeProcess"), 0, "invokeProcess", db);
}

namespace piexec_state {

// The right check of a module: it runs when the module names a security
// level for invoking or access control is on.
bool needs_right_check(const PCB* pcb) {
  const uint8_t* em = pcb->module ? pcb->module->em : nullptr;
  bool classed = em != nullptr && int32_t(get_le32(em + EM_SECR)) != -1;
  return classed || com->com_acl_on == 1;
}

// Loads the module of a process about to start. A load that fails on the
// process's files (their initial or null values) or a missing record is
// shown through the invoker as the process's file error, which ends a
// level of its own here: the start is refused (0) and the invoker goes on.
int load_reporting(PCB* pcb) {
  struct Load {
    PCB* pcb;
    int ok;
  } load{pcb, 0};
  uint32_t r = MARK(
      MARK_PLAIN, [](void* p) {
        auto* l = static_cast<Load*>(p);
        l->ok = pl_get(l->pcb, 1 | kPlRaise);
      },
      &load, ut_cleanup);
  // What is no file error (a caught signal, the session's end) goes on to
  // the invoker's level as it would without this one.
  if (r != INVOC_OK && r != INVOC_CANCEL) scope_jump(r);
  return r == INVOC_OK && load.ok;
}

// The hooked replacement's module is checked and, when it was replaced,
// the process the invocation named as well: either refusal denies.
int right_to_invoke(PCB* pcb, PCB* invoker, const uint8_t* invoc, uint32_t* result) {
  const bool hooked = std::memcmp(pcb->invoc, pcb_rec_prehook.invoc, 36) != 0;
  if (hooked) {
    PCB* named = &pcb_rec_prehook;
    uint8_t id[36];
    std::memcpy(id, named->invoc, 36);
    std::memcpy(named->invoc, invoc, kInvocSize);
    std::memcpy(named->invoc, id, 36);
    named->module = nullptr;
    if (!load_reporting(named)) {
      *result = INVOC_CANCEL;
      return 0;
    }
    bool ok = !needs_right_check(named) || chk_exec_secr(named, invoker);
    pl_unref(named);
    named->module = nullptr;
    if (!ok) {
      *result = INVOC_DENIED;
      return 0;
    }
  }
  if (needs_right_check(pcb) && !chk_exec_secr(pcb, invoker)) {
    *result = INVOC_DENIED;
    return 0;
  }
  return 1;
}

// The application's menu process, when one is named and it is not this
// process.
void load_menu_module(PCB* pcb) {
  pcb->menu_module = nullptr;
  const uint8_t* parm = pi_get_dparm(chars(pcb->invoc + INVOC_AP), chars(pcb->invoc + INVOC_VER));
  if (parm == nullptr || (parm[kDparmMenuFlag] != 1 && parm[kDparmMenuFlag] != '1')) return;
  if (blank(parm + kDparmMenuAp, 3)) return;
  if (pcb->invoc[INVOC_TYPE] == PT_MENU && std::memcmp(pcb->invoc + INVOC_AP, parm + kDparmMenuAp, 3) == 0 &&
      std::memcmp(pcb->invoc + INVOC_NAME, parm + kDparmMenuName, 30) == 0)
    return;
  PCB scratch;
  std::memset(static_cast<void*>(&scratch), 0, sizeof scratch);
  std::memcpy(scratch.invoc, pi_invoc, kInvocSize);
  std::memcpy(scratch.invoc + INVOC_AP, parm + kDparmMenuAp, 3);
  std::memcpy(scratch.invoc + INVOC_VER, pcb->invoc + INVOC_VER, 2);
  scratch.invoc[INVOC_TYPE] = PT_MENU;
  std::memcpy(scratch.invoc + INVOC_NAME, parm + kDparmMenuName, 30);
  scratch.invoc[INVOC_KIND] = INVOC_TYPE_DET;
  std::memcpy(scratch.lang, pcb->lang, 3);
  if (pl_get(&scratch, 0)) pcb->menu_module = scratch.module;
}

struct RunArgs {
  PCB* pcb;
};

void run_invoc_proc(void* arg) { invoc_proc(static_cast<RunArgs*>(arg)->pcb); }

// Whether the dictionary holds no PROCESS record of the PCB's process.
bool no_process_record(const PCB* pcb) {
  uint8_t dproc[kDprocSize];
  return !pi_get_dproc(dproc, chars(pcb->invoc + INVOC_AP), chars(pcb->invoc + INVOC_VER), pcb->invoc[INVOC_TYPE],
                       pcb->invoc + INVOC_NAME);
}

// A registered system process in place of one the dictionary lacks.
bool run_registered(uint8_t* invoc, PCB* key, uint8_t kind) {
  const PiSysFn* fn = pi_sys_find(key->invoc);
  if (fn == nullptr) return false;
  uint8_t saved[kInvocSize];
  std::memcpy(saved, os_invoc(), kInvocSize);
  os_err_set_invoc(invoc);
  // It shows in the activity log as the process would.
  PCB shown;
  std::memset(static_cast<void*>(&shown), 0, sizeof shown);
  std::memcpy(shown.invoc, invoc, kInvocSize);
  std::memcpy(shown.invoc, key->invoc, 36);
  std::memcpy(shown.db, key->db, 3);
  shown.family_head = key->family_head;
  pi_log_begin(&shown);
  uint32_t r = pi_sys_run(kind, *fn, invoc);
  pi_log_end(&shown);
  os_err_set_invoc(saved);
  invoc_set_result(invoc, r);
  return true;
}

uint8_t scope_kind(const uint8_t* invoc) {
  if (invoc[INVOC_SUBMIT] != 0) return MARK_PROC;
  switch (invoc[INVOC_KIND]) {
    case INVOC_TYPE_SUB:
      return MARK_SUB;
    case INVOC_TYPE_REL:
      return std::getenv("KIVO_184_IPC") ? MARK_SUB : MARK_PROC;
    case INVOC_TYPE_DET:
      return MARK_FAMILY;
    default:
      fatal(__LINE__, "bad invoc type");
      return MARK_PROC;
  }
}

// The results that travel on: 24 and 25 always, 41 unless the invoker
// holds the label asked for.
void route_result(uint8_t* invoc, PCB* invoker) {
  uint32_t r = invoc_result(invoc);
  if (r < INVOC_END_SESSION) return;
  if (r == INVOC_END_SESSION || r == INVOC_LOGOUT) scope_jump(r);
  if (r == INVOC_UNWIND) {
    const char* want = pi_unwind_request();
    if (invoker != nullptr && invoker->unwind_label != nullptr && want != nullptr &&
        std::strcmp(invoker->unwind_label, want) == 0) {
      pi_set_unwind_request(nullptr);
      invoc_set_result(invoc, INVOC_OK);
      return;
    }
    scope_jump(INVOC_UNWIND);
  }
}

}  // namespace

void pi_exec(uint8_t* invoc) {
  // 1. The key buffers and the invoker.
  std::memset(static_cast<void*>(&pcb_rec), 0, sizeof pcb_rec);
  std::memset(static_cast<void*>(&pcb_rec_prehook), 0, sizeof pcb_rec_prehook);
  PCB* invoker = nullptr;
  uint32_t invoker_h = get_le32(invoc + INVOC_PCB);
  if (invoker_h != 0 && g_pcbs.valid(invoker_h)) invoker = g_pcbs.get(invoker_h);
  PlModule* invoker_module = invoker ? invoker->module : nullptr;
  std::memcpy(pcb_rec.invoc, invoc, kInvocSize);
  // 2. The identity.
  if (!dflt_proc(&pcb_rec, &pcb_rec_prehook, invoc, invoker)) {
    invoc_set_result(invoc, INVOC_NOT_FOUND);
    return;
  }
  const bool chain = invoc[INVOC_CHAIN_MODE] == 2;
  const bool new_family = invoc[INVOC_KIND] != INVOC_TYPE_SUB || invoc[INVOC_SUBMIT] != 0 || invoker == nullptr;
  // 3. Family, and a PCB of the invoker's family to reuse.
  PCB* pcb = nullptr;
  if (new_family) {
    pcb_rec.family = g.nxt_family++;
  } else {
    pcb_rec.family = invoker->family;
    pcb = pi_pcb_file_read(&pcb_rec);
    if (pcb != nullptr && chain && std::memcmp(invoc, pcb->invoc, 36) == 0) {
      pcb_rec.alt = invoker->alt == 0 ? 1 : 0;
      pcb = pi_pcb_file_read(&pcb_rec);
    }
  }
  if (pcb != nullptr) {
    std::memcpy(pcb->invoc, invoc, kInvocSize);
    std::memcpy(pcb->invoc, pcb_rec.invoc, 36);
    std::memcpy(pcb->lang, pcb_rec.lang, 3);
  } else {
    // 4. A new PCB.
    pcb = pi_pcb_new();
    std::memcpy(pcb->invoc, invoc, kInvocSize);
    std::memcpy(pcb->invoc, pcb_rec.invoc, 36);
    std::memcpy(pcb->lang, pcb_rec.lang, 3);
    std::memcpy(pcb->db, pcb_rec.db, 3);
    pcb->family = pcb_rec.family;
    pcb->instance = pcb_rec.instance;
    pcb->alt = pcb_rec.alt;
    std::memset(pcb->next_db, ' ', 3);
    std::memset(pcb->next_ap, ' ', 3);
    std::memset(pcb->next_lang, ' ', 3);
    if (new_family)
      pcb->family_head = 1;
    else if (chain)
      pcb->family_head = invoker->family_head;
    // 5. The module; a registered system process stands in for one the
    // dictionary does not hold.
    // A process the dictionary does not hold is the invoker's to report
    // (result 20), or a registered system process stands in for it; the
    // loader reports only the failures of one that exists (result 4).
    const bool missing = no_process_record(pcb);
    if (missing || !load_reporting(pcb)) {
      pcb_rec.family_head = pcb->family_head;
      pi_pcb_free(pcb);
      if (new_family) pi_family_given_back(pcb_rec.family);
      if (missing && run_registered(invoc, &pcb_rec, scope_kind(invoc))) {
        route_result(invoc, invoker);
        return;
      }
      invoc_set_result(invoc, missing ? INVOC_NOT_FOUND : INVOC_CANCEL);
      return;
    }
    // 6, 7. The right to invoke.
    uint32_t refused = 0;
    if (!right_to_invoke(pcb, invoker, invoc, &refused)) {
      pl_unref(pcb);
      pi_pcb_free(pcb);
      if (new_family) pi_family_given_back(pcb_rec.family);
      if (refused == INVOC_DENIED && invoker != nullptr && invoker->msg_list != 0)
        la_add_msg(invoker->msg_list, kMsgNoInvokeRight, nullptr);
      invoc_set_result(invoc, refused);
      return;
    }
    // 8. The application's menu.
    load_menu_module(pcb);
    // 9. Into the PCB file.
    if (!pi_pcb_file_write(pcb)) fatal(__LINE__, "pi_exec() - bad pcb_arb write");
  }
  // 10. Chain: the invoker's level ends and its run loop starts this one.
  if (pcb->invoc[INVOC_CHAIN_MODE] == 2 && invoker != nullptr) {
    invoker->successor = pcb;
    invoc_set_result(invoc, INVOC_CHAIN);
    scope_jump(INVOC_CHAIN);
  }
  // 11. Run one level deeper.
  const uint8_t kind = scope_kind(invoc);
  uint8_t saved[kInvocSize];
  std::memcpy(saved, os_invoc(), kInvocSize);
  os_err_set_invoc(invoc);
  RwdgtSave rw{};
  const bool save_rw = invoc[INVOC_KIND] == INVOC_TYPE_SUB && invoker != nullptr && !chain;
  if (save_rw) save_rwdgt_records(invoker, &rw);
  RunArgs args{pcb};
  uint32_t r = MARK(kind, run_invoc_proc, &args, ut_cleanup);
  invoc_set_result(invoc, r);
  if (save_rw) {
    if (g_pcbs.valid(invoker_h) && g_pcbs.get(invoker_h) == invoker)
      restore_rwdgt_records(invoker, &rw);
    else
      rw = RwdgtSave{};
  }
  os_err_set_invoc(saved);
  // 12. The invoker's relocation table is the invoker's again.
  if (invoker != nullptr && invoker_h != 0 && g_pcbs.valid(invoker_h) && invoker_module != nullptr &&
      invoker_module->ira != nullptr && invoker->ira_slots != nullptr && invoker_module->cur_user != invoker) {
    uint32_t n = std::min(invoker_module->ira_count, invoker->ira_slot_count);
    std::memcpy(invoker_module->ira, invoker->ira_slots, (size_t(n) + 1) * sizeof(uint8_t*));
    invoker_module->cur_user = invoker;
  }
  // 13. What travels on.
  route_result(invoc, invoker);
}

void piexec_session_start() {
  g.arb = nullptr;
  pihook_session_start();
  pipriv_session_start();
  piprop_session_start();
}
