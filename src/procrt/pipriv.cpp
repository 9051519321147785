// Access rights (pipriv.h).
#include "procrt/internal/pipriv.h"

#include <cstring>
#include <utility>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "procrt/internal/pidata.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/piexec.h"
#include "procrt/procrt.h"

namespace {
struct PrivState {
  bool loaded = false;    // the access-control process is loaded
  uint8_t* chk = nullptr; // its check record
  PCB* pcb = nullptr;     // the loaded access-control process (its block is the session's)
};
PrivState g;

bool blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

bool is(const uint8_t* p, const char* text) { return std::memcmp(p, text, std::strlen(text)) == 0; }

// A 30-character process name equal to `name` blank-filled.
bool named(const uint8_t* p, const char* name) {
  size_t n = std::strlen(name);
  return std::memcmp(p, name, n) == 0 && blank(p + n, 30 - n) && (n == 30 || p[n] == ' ' || p[n] == 0);
}

// The index of a mode right in the PCB's cache, or -1.
int mode_index(const char* right) {
  static const char* const kModes[4] = {"invokeProcess", "addMode", "deleteMode", "changeMode"};
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(right, kModes[i]) == 0) return i;
  return -1;
}

bool is_item_right(const char* right) {
  return std::strcmp(right, "itemRead") == 0 || std::strcmp(right, "itemModify") == 0;
}

// Step 8: the profile's bitmap, reported to the audit trail.
int profile_check(const uint8_t* profile, int32_t cls, int kind, const char* right, const void* object) {
  if (profile == nullptr || cls == -1) return 1;
  const int granted = pi_prof_grants(profile, cls) ? 1 : 0;
  auditPrivilegeUse(audit_session(), reinterpret_cast<const char*>(profile), uint32_t(cls), uint8_t(granted), kind,
                    right, object);
  return granted;
}

// The database the access-control process is asked about.
void check_db(PCB* pcb, const char* db, uint8_t* out) {
  if (db != nullptr && !blank(reinterpret_cast<const uint8_t*>(db), 3)) {
    std::memcpy(out, db, 3);
  } else if (!blank(pcb->next_db, 3)) {
    std::memcpy(out, pcb->next_db, 3);
  } else if (PCB* inv = pi_invoker(pcb); inv != nullptr && !blank(inv->db, 3)) {
    std::memcpy(out, inv->db, 3);
  } else {
    std::memcpy(out, com->com_db, 3);
  }
}

// Fills the check record for a process (request 1) or an item (request 2)
// right.
void fill_check(uint8_t* chk, PCB* pcb, uint8_t origin, const uint8_t* db, int kind, const PiItemRight* item) {
  std::memset(chk, ' ', kAclChkSize);
  put_le32(chk + ACLCHK_TIMEOUT, com->com_acl_timeout);
  std::memcpy(chk + ACLCHK_FLAGS, com->com_acl_flags, 3);
  std::memcpy(chk + ACLCHK_DB, db, 3);
  std::memcpy(chk + ACLCHK_VER, pcb->invoc + INVOC_VER, 2);
  chk[ACLCHK_REQ] = kind == 2 ? 2 : 1;
  chk[ACLCHK_ORIGIN] = origin;
  PCB* inv = pi_invoker(pcb);
  const bool anonymous = inv == nullptr || origin == 'g' || origin == 'd' || origin == 'e' || origin == 'f';
  if (anonymous) {
    chk[ACLCHK_INV_TYPE] = 255;
  } else {
    std::memcpy(chk + ACLCHK_INV_AP, inv->invoc + INVOC_AP, 3);
    chk[ACLCHK_INV_TYPE] = inv->invoc[INVOC_TYPE];
    std::memcpy(chk + ACLCHK_INV_NAME, inv->invoc + INVOC_NAME, 30);
  }
  if (inv != nullptr && !blank(reinterpret_cast<const uint8_t*>(inv->rights), 4))
    std::memcpy(chk + ACLCHK_INV_RIGHTS, inv->rights, 4);
  else
    std::memcpy(chk + ACLCHK_INV_RIGHTS, "1111", 4);
  std::memcpy(chk + ACLCHK_AP, pcb->invoc + INVOC_AP, 3);
  chk[ACLCHK_TYPE] = pcb->invoc[INVOC_TYPE];
  std::memcpy(chk + ACLCHK_NAME, pcb->invoc + INVOC_NAME, 30);
  if (kind == 2) {
    std::memcpy(chk + ACLCHK_RIGHTS, pcb->rights, 4);
    if (item != nullptr) {
      if (item->arg1) std::memcpy(chk + ACLCHK_ITEM1, item->arg1, 3);
      if (item->arg3) std::memcpy(chk + ACLCHK_ITEM3, item->arg3, 8);
      if (item->arg2) std::memcpy(chk + ACLCHK_ITEM2, item->arg2, 22);
    }
  }
  chk[ACLCHK_ABORT] = 255;
  chk[ACLCHK_ABORT_BYTE] = com->com_acl_abort;
}

// The address in the process's data of the field the ELEMENT record
// `name` of application `ap` describes, or null.
uint8_t* element_addr(PCB* pcb, const char* ap, const char* name) {
  ARB* arb = ii_open_delem_fi(ap, "00");
  if (arb == nullptr) return nullptr;
  uint8_t rec[kDelemSize] = {};
  put_text(rec + delem_off::name, delem_off::kNameLen, name);
  const int found = fm_read_exact(arb, rec, kDelemSize);
  fm_close(arb);
  if (found != 1) return nullptr;
  return pi_find_addr(pcb, ap, get_le32(rec + delem_off::area), 0, get_le16(rec + delem_off::offset), nullptr);
}

void release_acl_proc() {
  if (g.pcb == nullptr) return;
  pi_free_data(g.pcb, 1);
  if (g.pcb->module != nullptr && g.pcb->module->cur_user == g.pcb) g.pcb->module->cur_user = nullptr;
  delete g.pcb;
  g.pcb = nullptr;
}

// The Start of Process event point of the loaded access-control process,
// one level deeper, inside a frame marker of its own; it draws on the
// window surfaces of the process it is asked about.
void run_acl_proc(PCB* asking) {
  if (g.pcb == nullptr) return;
  g.pcb->show_srf[0] = asking->show_srf[0];
  g.pcb->show_srf[1] = asking->show_srf[1];
  put_le32(g.pcb->invoc + INVOC_SRF, asking->show_srf[0]);
  put_le32(g.pcb->invoc + INVOC_WND, asking->show_srf[1]);
  uint32_t block = 0;
  IiProcReq req{g.pcb, &block, 1, 0};
  const uint32_t marker = ii_push_marker(0);
  const uint32_t r = MARK(MARK_EVENT, ii_proc_exec, &req, ut_cleanup);
  g.pcb->result = r == INVOC_OK ? req.result : r;
  ii_pop_stack_frame(marker);
}

// Step 6: asks the access-control process and keeps its answers.
void ask_acl(uint8_t* chk, PCB* pcb, int kind, PiItemRight* item) {
  run_acl_proc(pcb);
  com->com_acl_abort = chk[ACLCHK_ABORT_BYTE];
  if (chk[ACLCHK_ABORT] == 1) scope_jump(INVOC_END_SESSION);
  if (kind == 0) {
    std::memcpy(pcb->rights, chk + ACLCHK_RIGHTS, 4);
    std::memcpy(pcb->rights_key, chk + ACLCHK_DB, 3);
    com->com_acl_timeout = get_le32(chk + ACLCHK_TIMEOUT);
    com->com_acl_timeout_key = int32_t(com->com_acl_timeout) >= 1 ? 356 : -1;
  } else if (item != nullptr && item->cached != nullptr) {
    std::memcpy(item->cached, chk + ACLCHK_ITEM_RIGHTS, 3);
  }
}

}  // namespace

bool pi_prof_grants(const uint8_t* profile, int32_t cls) {
  if (profile == nullptr || cls == -1) return true;
  if (cls < 0) return false;
  const int64_t byte = kProfRights + int64_t(cls) / 8;
  if (byte >= kDprofSize) return false;
  return (profile[byte] >> (cls % 8) & 1) != 0;
}

int32_t pi_get_secr_class(const uint8_t* record, int32_t offset) {
  if (offset == -1 || record == nullptr) return -1;
  return ut_xlate_secr(record + offset);
}

void pipriv_session_start() {
  release_acl_proc();
  g.loaded = false;
  g.chk = nullptr;
}

uint8_t* load_acl_proc() {
  release_acl_proc();
  // The block is the process's for the session, not a scope's.
  PCB* pcb = new PCB();
  std::memcpy(pcb->invoc, pi_invoc, kInvocSize);
  invoc_name(pcb->invoc, "0SA", "00", PT_SUBR, "ACL APPLY SECURITY", 'k');
  pcb->invoc[INVOC_KIND] = INVOC_TYPE_DET;
  // No saved query, whatever the template names.
  std::memset(pcb->invoc + INVOC_SQ_AP, ' ', 3 + 30);
  pcb->sort_entries = nullptr;
  pcb->sort_count = 0;
  std::memset(pcb->lang, ' ', 3);
  if (!pl_get(pcb, 0)) {
    delete pcb;
    return nullptr;
  }
  pcb->shr = pi_shr_data(pcb, com->com_gbl_scope, com->com_scope_lvl);
  if (pcb->module != nullptr) pcb->module->cur_user = pcb;
  fm_overlay_em_ira(pcb);
  if (uint8_t* p9 = pi_pdf_rec(pcb, 9, kPdf9CurVer + 2)) {
    std::memset(p9 + kPdf9CurDb, ' ', 3);
    std::memset(p9 + kPdf9CurAp, ' ', 3);
    std::memset(p9 + kPdf9CurVer, ' ', 2);
  }
  pi_open_fi(pcb);
  g.pcb = pcb;
  uint8_t* chk = element_addr(pcb, "0SA", "ACLCHK RECORD");
  if (chk == nullptr) release_acl_proc();
  return chk;
}

int pi_chk_priv(PCB* pcb, const uint8_t* profile, int32_t cls, int kind, const char* right, const char* db,
                PiItemRight* item) {
  const void* object = nullptr;
  const uint8_t* item_args[2];
  if (kind == 2 && item != nullptr) {
    item_args[0] = item->arg1;
    item_args[1] = item->arg2;
    object = item_args;
  }
  // 1. A process whose selector does not ask for rights has them all.
  if (pcb != nullptr) {
    const uint8_t* p9 = pi_pdf_rec(pcb, 9, kPdf9OpPhase + 1);
    if (p9 != nullptr && pdf_op_phase(p9[kPdf9OpPhase]) != 2) return 1;
  }
  // 2. Without access control, and for record rights, the profile decides.
  if (com->com_acl_on != 1 || kind == 1) return profile_check(profile, cls, kind, right, object);
  // 3. What access control grants without asking.
  if (pcb == nullptr) return 1;
  if (pcb->invoc[INVOC_AP] == '0' && (g.chk != nullptr || kind != 0)) return 1;
  uint8_t origin = pcb->invoc[INVOC_ORIGIN];
  if (origin == 'j') {
    if (PCB* inv = pi_invoker(pcb)) {
      if (is(inv->invoc + INVOC_AP, "0LA") && named(inv->invoc + INVOC_NAME, "SELECT DATABASE")) origin = 'g';
      else if (is(inv->invoc + INVOC_AP, "0AD") && named(inv->invoc + INVOC_NAME, "INVOC PROC")) return 1;
    }
  }
  if (kind != 2 && (origin == 0 || origin == 'i' || origin == 'k' || origin == 'j')) return 1;
  // 4. The access-control process, loaded once.
  if (!g.loaded) {
    g.chk = load_acl_proc();
    g.loaded = true;
  }
  if (g.chk != nullptr) {
    // 5. Item rights cached in the item record.
    const bool item_right = is_item_right(right);
    if (kind == 2 && item_right && item != nullptr && item->first == '0') return 1;
    // 6. Ask when nothing is cached or the mode rights are for another
    // database.
    uint8_t want_db[3];
    check_db(pcb, db, want_db);
    bool ask = false;
    if (kind == 0)
      ask = blank(reinterpret_cast<const uint8_t*>(pcb->rights), 4) || std::memcmp(pcb->rights_key, want_db, 3) != 0;
    if (kind == 2 && (item == nullptr || item->cached == nullptr || blank(item->cached, 3))) ask = true;
    if (ask) {
      fill_check(g.chk, pcb, origin, want_db, kind, item);
      ask_acl(g.chk, pcb, kind, item);
    }
    // 7. The right's cached answer.
    if (item_right && item != nullptr && item->cached != nullptr)
      return item->cached[std::strcmp(right, "itemRead") == 0 ? 0 : 1] == '1' ? 1 : 0;
    if (int m = mode_index(right); m >= 0) return pcb->rights[m] == '1' ? 1 : 0;
  }
  // 8. The profile.
  return profile_check(profile, cls, kind, right, object);
}

int32_t pi_mode_class(const PCB* pcb, const char* right) {
  const int m = mode_index(right);
  if (m < 0 || pcb == nullptr || pcb->module == nullptr || pcb->module->em == nullptr) return -1;
  return int32_t(get_le32(pcb->module->em + EM_SECR + 4 * m));
}

bool pi_item_granted(PCB* pcb, const uint8_t* citm, const char* right) {
  const int n = std::strcmp(right, "itemRead") == 0 ? 0 : 1;
  const int32_t cls = int32_t(get_le32(citm + CITM_SECR + 4 * n));
  // The access-control process is asked about the item's field; its
  // answer is kept for this check only.
  uint8_t answer[3] = {' ', ' ', ' '};
  PiItemRight item{' ', answer, citm + CITM_FLD_AP, citm + CITM_FLD_NAME, citm + CITM_FILE};
  return pi_chk_priv(pcb, pcb != nullptr ? pcb->profile : nullptr, cls, 2, right, nullptr, &item) != 0;
}

int32_t pi_rec_class(const uint8_t* cfi, const uint8_t* record) {
  if (cfi == nullptr || record == nullptr) return -1;
  const uint16_t off = get_le16(cfi + CFI_OFF_172);
  if (off == 0xFFFF) return -1;
  // The class is four characters inside the record.
  if (int32_t(off) + 4 > int32_t(get_le16(cfi + CFI_FDB + fdbfmt::kRlen))) return INT32_MIN;
  return pi_get_secr_class(record, off);
}
