// The input processor's record loop (ip_exec), its automatic form
// (ip_auto), its set-up and clean-up, the mode tables and the start mode,
// sequence numbers, key entry, the child hooks and the modification log's
// start. The screen side is ipwnd.cpp, the mode selection ipmode.cpp.
//
// The loop is a state machine over (MODE, INTERACTIVE PHASE) of predefined
// area 11: each pass prepares the record for the phase, runs the frames
// and dispatches on their status; it ends only by its result (INVOC_END,
// INVOC_USER_END) or by an unwind raised below it.
#include "executors/internal/ip.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "compiler/pcem.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "foundation/pacdec.h"
#include "foundation/system.h"
#include "frames/frames.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "executors/internal/ip_state.h"

using namespace ip_state;

namespace ip_state {
constexpr const char* kModule = KIVO_MODULE;

IpState g_ip;

// ---------------------------------------------------------------- predefined fields

uint8_t* pdf(const PCB* pcb, uint32_t area, int off) {
  // Area 7 has a copy of its own in the PCB, which wins over the general lookup when it is set. A
  // null result means the area cannot be reached: get_pdf then reads 0 and put_pdf drops the write
  // without a sign to the caller.
  uint8_t* r = area == 7 && pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, area, uint32_t(off) + 1);
  return r != nullptr ? r + off : nullptr;
}
uint8_t get_pdf(const PCB* pcb, uint32_t area, int off) {
  const uint8_t* p = pdf(pcb, area, off);
  // A missing area and a stored 0 look the same to the caller, so 0 has to be a harmless value
  // wherever this is tested.
  return p != nullptr ? *p : 0;
}
void put_pdf(const PCB* pcb, uint32_t area, int off, uint8_t v) {
  if (uint8_t* p = pdf(pcb, area, off)) *p = v;
}

const uint8_t* em(const PCB* pcb) { return pcb->module != nullptr ? pcb->module->em : nullptr; }
uint8_t em_sw(const PCB* pcb, int i) {
  const uint8_t* e = em(pcb);
  // Without a loaded definition each switch counts as on, so def_allows then refuses nothing.
  return e != nullptr ? e[EM_SW_106 + i] : 1;
}
// The definition's switches: bytes 106-108 allow add, delete and change.
bool def_allows(const PCB* pcb, uint8_t mode) {
  switch (mode) {
    case IP_MODE_ADD: return em_sw(pcb, 0) != 0;
    case IP_MODE_DEL: return em_sw(pcb, 1) != 0;
    case IP_MODE_CHG: return em_sw(pcb, 2) != 0;
    default: return true;
  }
}

const uint8_t* pcf_cfi(const PCB* pcb) {
  if (pcb->pcf_fa == nullptr) return nullptr;
  // The file area is dereferenced unchecked: a non-null pcf_fa must lead to one.
  return pi_file_area(pcb->pcf_fa)->cfi;
}
const uint8_t* pcf_fdb(const PCB* pcb) {
  const uint8_t* c = pcf_cfi(pcb);
  return c != nullptr ? c + CFI_FDB : nullptr;
}
// A current length of 0 means none is set, and the full record length stands in for it.
uint16_t rec_len(const ARB* s) { return s->arb_cur_len != 0 ? s->arb_cur_len : s->arb_rlen; }

bool hold_status(uint32_t st) { return st == FI_SAME_USR_HOLD || st == FI_OTHER_USR_HOLD; }
uint32_t pcf_status(const PCB* pcb) { return pcb->pcf_strm != nullptr ? pcb->pcf_strm->arb_stat : 0; }

bool is_fatal_status(uint32_t st) {
  return st == FI_CANT_OPEN || st == FI_NO_FILE_REC || st == FI_FILE_NOT_FOUND || st == FI_FILE_LOCKED ||
         st == FI_STRUCT_CHANGED;
}
[[noreturn]] void report_fatal_pcf_error(PCB* pcb) {
  pi_fi_err(pcb, nullptr, kIpMsgPcfFatal, pcf_status(pcb));
}

// Reads the first PCF record in `phase` (the fill phase with a region);
// 1 found, 0 not found, -1 held elsewhere. A fatal status ends the process.
int read_first(PCB* pcb, uint8_t phase) {
  // With a region the phase is left at IP_PH_FILL whatever the result, so each caller sets its own
  // phase again after the call, as init_mode does on every path.
  ip_set_phase(pcb, ip_scroll_block(pcb) != nullptr ? uint8_t(IP_PH_FILL) : phase);
  int ok = pi_exists(pcb, ARB_FIRST);
  if (ok) {
    if (IpScroll* sc = ip_scroll_block(pcb); sc != nullptr) {
      // The tags mirror the lines of the window. The record just found becomes the first line, so
      // those of an earlier position go before it is added.
      free_all_tags(pcb, sc);
      add_tag(pcb, 0);
    }
    return 1;
  }
  uint32_t st = pcf_status(pcb);
  if (is_fatal_status(st)) report_fatal_pcf_error(pcb);
  if (hold_status(st)) {
    // A record held elsewhere still takes a line in the window; the second argument 1 sets it
    // apart from the 0 of a record that was read.
    if (IpScroll* sc = ip_scroll_block(pcb); sc != nullptr) add_tag(pcb, 1);
    return -1;
  }
  return 0;
}

// The mode lowered to a granted one, or the modes' fall-back.
bool add_allowed(PCB* pcb) { return def_allows(pcb, IP_MODE_ADD) && ip_mode_granted(pcb, IP_MODE_ADD); }
bool chg_allowed(PCB* pcb) { return def_allows(pcb, IP_MODE_CHG) && ip_mode_granted(pcb, IP_MODE_CHG); }

// ---------------------------------------------------------------- sequence numbers

const IpSeqFld* seq_fld(const PCB* pcb) {
  auto it = g_ip.seq.find(pcb->module);
  // An entry of length 0 counts as no sequence field, just as a missing one does.
  return it == g_ip.seq.end() || it->second.len == 0 ? nullptr : &it->second;
}

// The field as a 16-byte packed value.
void field_to_pd(const IpSeqFld& f, const uint8_t* p, uint8_t* pd) {
  // Type 5 is binary: one byte reads as 0 to 255, two bytes are sign-extended (FF FF gives -1),
  // and other lengths read four bytes. The remaining types are taken as packed decimal and copied
  // over a zeroed value.
  if (f.type == 5) {
    int32_t v = f.len == 1 ? int32_t(p[0]) : f.len == 2 ? int32_t(int16_t(get_le16(p))) : int32_t(get_le32(p));
    pd_cvp(pd, 16, v);
  } else {
    pd_cvp(pd, 16, 0);
    pd_set(pd, 16, p, f.len);
  }
}
// Stores a packed value into the field; 0 when it does not fit.
int pd_to_field(const IpSeqFld& f, const uint8_t* pd, uint8_t* p) {
  if (f.type == 5) {
    // The upper bound is compared in packed form, before pd_cvb, so a number too large for 32 bits
    // never reaches the conversion. For a one-byte field 255 is stored and 256 returns 0.
    uint8_t lim[16];
    const int64_t max = f.len == 1 ? 255 : f.len == 2 ? INT16_MAX : INT32_MAX;
    pd_cvp(lim, 16, int32_t(max));
    if (pd_cmp(pd, 16, lim, 16) > 0) return 0;
    const int32_t v = pd_cvb(pd, 16);
    if (v < 0 && f.len == 1) return 0;
    switch (f.len) {
      case 1: p[0] = uint8_t(v); return 1;
      case 2: if (v < INT16_MIN) return 0; put_le16(p, uint16_t(v)); return 1;
      case 4: put_le32(p, uint32_t(v)); return 1;
      default: return 0;
    }
  }
  if (f.type != 8 && f.type != 12) return 0;
  return pd_set(p, f.len, pd, 16);
}
// value := base + digit x 10^(pos - 1).
void pd_plus_digit(uint8_t* out, const uint8_t* base, int pos, int digit) {
  // For base 200, position 2 and digit 3, the digit is shifted one place to 30 and the result is
  // 230. Position 1 shifts by nothing and adds the digit itself.
  uint8_t u[16];
  pd_cvp(u, 16, digit);
  pd_shft(u, 16, pos - 1);
  std::memcpy(out, base, 16);
  pd_add(out, 16, u, 16);
}

}  // namespace

// ---------------------------------------------------------------- module state

IpProc& ip_proc(PCB* pcb) { return g_ip.procs[pcb]; }
// Null means the process has no scrolling region; the code tests this before any work on tags.
IpScroll* ip_scroll_block(const PCB* pcb) { return static_cast<IpScroll*>(pcb->scroll); }
const uint8_t* ip_inp_info() { return g_ip.info; }

std::FILE* ip_log(uint32_t bit) {
  // The flag is set before the attempt, so a file that cannot be opened is not tried again at each
  // call. With bit 0 the mask test always fails: such a call opens the log but returns null.
  if (!g_ip.log_opened) {
    g_ip.log_opened = true;
    if (const char* path = std::getenv("KIVO_IP_LOG"); path != nullptr && *path != 0)
      g_ip.log = ss_fopen_private_as_user(path, true);
    if (const char* bits = std::getenv("KIVO_IP_LOG_BITS"); bits != nullptr)
      g_ip.log_bits = uint32_t(std::strtoul(bits, nullptr, 0));
  }
  return g_ip.log != nullptr && (g_ip.log_bits & bit) != 0 ? g_ip.log : nullptr;
}

void ip_fatal(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  // Callers such as find_nxt_sno go straight on to use what they have just tested, so they rely on
  // this jump not coming back.
  scope_jump(INVOC_FATAL);
}

void ip_add_msg(PCB* pcb, uint32_t number) {
  // A process without a message list loses the message, and its show flag stays as it was.
  if (pcb->msg_list == 0) return;
  la_add_msg(pcb->msg_list, number, nullptr);
  pcb->show_flags |= kShowHasMsgs;
}

uint8_t ip_mode(const PCB* pcb) { return get_pdf(pcb, 11, kPdf11ModeNo); }
uint8_t ip_phase(const PCB* pcb) { return get_pdf(pcb, 11, kPdf11Phase); }
void ip_set_mode(PCB* pcb, uint8_t mode) { put_pdf(pcb, 11, kPdf11ModeNo, mode); }
void ip_set_phase(PCB* pcb, uint8_t phase) { put_pdf(pcb, 11, kPdf11Phase, phase); }

void ip_set_seq_fld(const PlModule* module, const IpSeqFld* fld) {
  // The key is the module, not the PCB, so processes running the same module object share one
  // sequence field. A null field removes the entry.
  if (fld == nullptr) g_ip.seq.erase(module);
  else g_ip.seq[module] = *fld;
}

// Weak, so that a strong definition linked into the program replaces it. One that returns true
// supplies the status itself, and ip_run_frames then leaves out fp_exec.
[[gnu::weak]] bool ip_hook_frames(PCB*, uint32_t*) { return false; }

uint32_t ip_run_frames(PCB* pcb) {
  uint32_t status = 0;
  if (ip_hook_frames(pcb, &status)) return status;
  return fp_exec(pcb, 1);
}

// ---------------------------------------------------------------- tables

uint8_t OPT_TO_MODE(uint32_t o) {
  switch (o) {
    case IP_OPT_ADD: return IP_MODE_ADD;
    case IP_OPT_DEL: return IP_MODE_DEL;
    case IP_OPT_CHG: return IP_MODE_CHG;
    // An unknown code becomes inquiry here and in the three tables below, so it can never turn
    // into add, delete or change.
    default: return IP_MODE_INQ;
  }
}
uint8_t OPT_TO_PHASE(uint32_t o) {
  switch (o) {
    case IP_OPT_ADD: return IP_PH_ADD;
    case IP_OPT_DEL: return IP_PH_DEL;
    case IP_OPT_CHG: return IP_PH_CHG;
    default: return IP_PH_INQ;
  }
}
uint32_t MODE_TO_OPT(uint8_t m) {
  switch (m) {
    case IP_MODE_ADD: return IP_OPT_ADD;
    case IP_MODE_DEL: return IP_OPT_DEL;
    case IP_MODE_CHG: return IP_OPT_CHG;
    default: return IP_OPT_INQ;
  }
}
uint8_t MODE_TO_PHASE(uint8_t m) {
  switch (m) {
    case IP_MODE_ADD: return IP_PH_ADD;
    case IP_MODE_DEL: return IP_PH_DEL;
    case IP_MODE_CHG: return IP_PH_CHG;
    default: return IP_PH_INQ;
  }
}

int AUTO_RDNXT(const PCB* pcb) {
  const uint8_t mode = ip_mode(pcb), phase = ip_phase(pcb);
  // Adding never reads on, and neither do the key and fill phases. Otherwise '1' reads on in each
  // remaining mode, a blank does so except in delete mode, and any other value, such as '0', does
  // not.
  if (mode == IP_MODE_ADD) return 0;
  if (phase != IP_PH_CHG && phase != IP_PH_DEL && phase != IP_PH_INQ) return 0;
  const uint8_t a = get_pdf(pcb, 13, kPdf13AutoReadnext);
  if (a == '1') return 1;
  return a == ' ' && mode != IP_MODE_DEL ? 1 : 0;
}

// ---------------------------------------------------------------- rights and modes

int chk_ap(const char* ap, PCB* pcb) {
  // Applications outside the IS_ZUV_AP group pass at once. Those inside it pass for 0LA or with
  // com_maint set; failing that, the invoking application's parameter record must hold UTL at byte
  // 178, and 0AD also needs pi_allow_dsgn.
  if (!IS_ZUV_AP(ap)) return 1;
  if (std::memcmp(ap, "0LA", 3) == 0 || com->com_maint != 0) return 1;
  const char* own = reinterpret_cast<const char*>(pcb->invoc + INVOC_AP);
  const char* ver = reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
  const uint8_t* parm = pi_get_dparm(own, ver);
  if (parm == nullptr || std::memcmp(parm + 178, "UTL", 3) != 0) return 0;
  if (std::memcmp(ap, "0AD", 3) == 0) return pi_allow_dsgn(own, ver);
  return 1;
}

int ip_mode_granted(PCB* pcb, uint8_t mode) {
  // Any mode other than add and delete is tested against the change right. The privilege comes
  // first; chk_ap then judges the application of the PCF, or that of the invocation when no module
  // is loaded.
  const char* right = mode == IP_MODE_ADD ? "addMode" : mode == IP_MODE_DEL ? "deleteMode" : "changeMode";
  if (!pi_chk_priv(pcb, pcb->profile, pi_mode_class(pcb, right), 0, right)) return 0;
  const uint8_t* e = em(pcb);
  const char* ap = e != nullptr ? reinterpret_cast<const char*>(e + EM_PCF_AP)
                                : reinterpret_cast<const char*>(pcb->invoc + INVOC_AP);
  return chk_ap(ap, pcb);
}

const uint8_t* detect_cardinality(PCB* pcb) {
  IpProc& ip = ip_proc(pcb);
  const uint8_t* fdb = pcb->pcf_strm != nullptr ? pcf_fdb(pcb) : nullptr;
  bool shown = false;
  for (uint16_t i = 1; i <= pcb->frm_cnt && pcb->frm_tbl != nullptr; ++i)
    if (pcb->frm_tbl[i].frm != nullptr && pcb->frm_tbl[i].frm[CFRM_DISPLAY] != 0) shown = true;
  // A process handles a single record when it has no PCF, when its file holds just one, or when no
  // frame is displayed. after_record ends such a process after one pass. The descriptor is
  // returned so that init_mode need not look it up again.
  ip.single = fdb == nullptr || fdb[fdbfmt::kOrg] == FI_ORG_ONE_RECORD || !shown;
  return fdb;
}

void secure_mode(PCB* pcb, const uint8_t* fdb) {
  uint8_t m = ip_mode(pcb);
  const bool indexed = fdb != nullptr && fdb[fdbfmt::kOrg] == FI_ORG_INDEXED;
  switch (m) {
    case IP_MODE_DEL:
      // Deleting takes three things together: the definition's switch, an indexed file and the
      // granted right. If one is missing the mode becomes inquiry.
      if (!(def_allows(pcb, m) && indexed && ip_mode_granted(pcb, m))) m = IP_MODE_INQ;
      break;
    case IP_MODE_ADD:
      if (!def_allows(pcb, m)) m = def_allows(pcb, IP_MODE_CHG) ? IP_MODE_CHG : IP_MODE_INQ;
      else if (!ip_mode_granted(pcb, m)) m = IP_MODE_INQ;
      break;
    case IP_MODE_CHG:
      // Change is wider than delete: a file that is not indexed will do if its kVar byte is 0.
      // Without a descriptor the mode falls to inquiry.
      if (!(def_allows(pcb, m) && (indexed || (fdb != nullptr && fdb[fdbfmt::kVar] == 0)) &&
            ip_mode_granted(pcb, m)))
        m = IP_MODE_INQ;
      break;
    default:
      m = IP_MODE_INQ;
  }
  ip_set_mode(pcb, m);
}

void init_mode(PCB* pcb) {
  IpProc& ip = ip_proc(pcb);
  uint8_t dm = get_pdf(pcb, 15, kPdf15DefaultMode);
  // Only 1 to 4 are taken over. 0 for unset, and the 5 that ip_setup can store, both start as
  // inquiry.
  ip_set_mode(pcb, dm >= 1 && dm <= 4 ? dm : uint8_t(IP_MODE_INQ));
  const uint8_t* fdb = detect_cardinality(pcb);
  // With no PCF, or a descriptor whose kind byte is 0, there is no first record to look for, so
  // the mode gives the phase directly and secure_mode is left out.
  if (fdb == nullptr || fdb[fdbfmt::kKind] == 0) {
    ip_set_phase(pcb, MODE_TO_PHASE(ip_mode(pcb)));
    return;
  }
  secure_mode(pcb, fdb);
  const uint8_t auto_rd = get_pdf(pcb, 13, kPdf13AutoReadnext);
  switch (ip_mode(pcb)) {
    case IP_MODE_ADD: {
      // A single-record process asked to add first looks for a record that is already there and
      // opens it for change, or for inquiry when change is not allowed. Only when none is found
      // does it return to adding.
      if (ip.single) {
        if (chg_allowed(pcb)) {
          ip_set_mode(pcb, IP_MODE_CHG);
          ip_set_phase(pcb, IP_PH_CHG);
        } else {
          ip_set_mode(pcb, IP_MODE_INQ);
          ip_set_phase(pcb, IP_PH_INQ);
        }
        // Kept aside because read_first may leave the fill phase behind.
        const uint8_t phase = ip_phase(pcb);
        int r = read_first(pcb, phase);
        ip_set_phase(pcb, phase);
        if (r == 1) break;
        if (r == -1) {
          ip_set_mode(pcb, IP_MODE_INQ);
          ip_set_phase(pcb, IP_PH_INQ);
          break;
        }
        ip_set_mode(pcb, IP_MODE_ADD);
      }
      ip_set_phase(pcb, IP_PH_ADD);
      break;
    }
    case IP_MODE_DEL: {
      // Delete mode reads ahead only on an explicit '1'; a blank leads to key entry, in line with
      // AUTO_RDNXT.
      if (auto_rd == '1') {
        int r = read_first(pcb, IP_PH_DEL);
        if (r == 1) { ip_set_phase(pcb, IP_PH_DEL); break; }
        if (r == -1) { ip_set_mode(pcb, IP_MODE_INQ); ip_set_phase(pcb, IP_PH_INQ); break; }
      }
      ip_set_phase(pcb, IP_PH_KEY);
      break;
    }
    case IP_MODE_INQ: {
      if (ip.single || auto_rd == '1') {
        if (read_first(pcb, IP_PH_INQ) == 1) { ip_set_phase(pcb, IP_PH_INQ); break; }
      }
      if (ip.single && add_allowed(pcb)) {
        ip_set_mode(pcb, IP_MODE_ADD);
        ip_set_phase(pcb, IP_PH_ADD);
      } else {
        ip_set_phase(pcb, IP_PH_KEY);
      }
      break;
    }
    case IP_MODE_CHG: {
      if (ip.single || auto_rd == '1') {
        int r = read_first(pcb, IP_PH_CHG);
        if (r == 1) { ip_set_phase(pcb, IP_PH_CHG); break; }
        // Only the phase drops to inquiry while the mode stays change. next_record derives the
        // phase from the mode again, so the record after the held one can be changed.
        if (r == -1) { ip_set_phase(pcb, IP_PH_INQ); break; }
        if (ip.single || add_allowed(pcb)) {
          ip_set_mode(pcb, IP_MODE_ADD);
          ip_set_phase(pcb, IP_PH_ADD);
          break;
        }
      }
      ip_set_phase(pcb, IP_PH_KEY);
      break;
    }
    default:
      os_fault(KIVO_MODULE, __LINE__, "init_mode() - unexpected case switch");
      ip_set_phase(pcb, IP_PH_KEY);
  }
  // With a scrolling region the PCF is positioned at its first record, or
  // on key 0 at the record a report browse left, which is then forgotten;
  // a record read ahead above is dropped then, so that the window fills
  // from that record.
  if (ip_scroll_block(pcb) != nullptr && pcb->pcf_strm != nullptr) {
    ARB* s = pcb->pcf_strm;
    uint16_t len = 0;
    const uint8_t* at = pi_library().browse_pos(&len);
    // With no remembered position both ends of the range are null and the key stays empty, which
    // selects ARB_FIRST below.
    std::vector<uint8_t> key(at, at + (at != nullptr ? len : 0));
    s->arb_key_len = 0;
    s->arb_mod = ARB_FIRST;
    if (!key.empty()) {
      s->arb_key_no = 0;
      // A report keeps a fixed-size copy of the key: key 0's own bytes of
      // it place the region.
      if (const int whole = fm_key_len(s); whole > 0 && key.size() > size_t(whole)) key.resize(size_t(whole));
      s->arb_key = key.data();
      s->arb_key_len = uint16_t(key.size());
      s->arb_mod = ARB_KEY_AREA | ARB_EXACT;
    }
    const int started = fm_start(s);
    // The handle must not keep a pointer into the local key vector, which is gone when this block
    // ends.
    s->arb_key = nullptr;
    s->arb_key_len = 0;
    // The remembered position serves one start only. It is cleared even when fm_start failed, so
    // it cannot place a later process.
    if (!key.empty()) pi_library().clr_browse_pos();
    if (!started) checkstat(s->arb_stat, "init_mode() - fm_start failed", kModule, __LINE__);
    if (!key.empty()) free_all_tags(pcb, ip_scroll_block(pcb));
  }
}

// ---------------------------------------------------------------- sequence numbers and key entry

int find_nxt_sno(PCB* pcb, int search) {
  const IpSeqFld* f = seq_fld(pcb);
  // Nothing to number counts as success, so prepare_entry shows no overflow message for a process
  // without a sequence field.
  if (pcb->pcf_strm == nullptr || f == nullptr) return 1;
  if (f->type != 5 && f->type != 8 && f->type != 12) {
    os_fault(KIVO_MODULE, __LINE__, "unexpected sequence number data type");
    return 0;
  }
  ARB* s = pcb->pcf_strm;
  uint8_t* fld = s->arb_rec + f->off;
  uint8_t v[16];
  pd_cvp(v, 16, 0);
  if (search) {
    // The search works through an attached handle with its own buffer, key number and read
    // options, so that the main handle's settings stay as the entry needs them.
    FAD fad{};
    if (!fm_attach(s, &fad, com->com_proc_scope)) ip_fatal(__LINE__, "Bad arb attach ");
    ARB* a = fad.fad_arb;
    // The search reads into a copy: the record being entered keeps its
    // values, only the field takes the value found.
    std::vector<uint8_t> buf(s->arb_rec, s->arb_rec + s->arb_rlen);
    uint8_t* const field = s->arb_rec + f->off;
    fld = buf.data() + f->off;
    a->arb_rec = buf.data();
    a->arb_rlen = s->arb_rlen;
    a->arb_cur_len = s->arb_cur_len;
    a->arb_key_no = f->key;
    a->arb_key_len = 0;
    a->arb_wait = ARB_WAIT_NONE;
    // Tries one candidate in the copied record. A value that does not fit the field counts as not
    // found, which ends the digit loop in the same way.
    auto exact = [&](const uint8_t* value) {
      if (!pd_to_field(*f, value, fld)) return false;
      a->arb_mod = ARB_EXACT;
      return fm_read(a) != 0;
    };
    // The highest digit of each position whose record exists, from the
    // highest position down to the tens (the units are read on).
    const int top = f->digits;
    // With three digits and records 1 to 230, position 3 finds 100 and 200 but not 300, giving
    // 200; position 2 finds 210 to 230 but not 240, giving 230. One-digit fields probe the units,
    // as there are no tens. A gap in the numbers only stops a probe early: the sequential read
    // below still goes on to the end.
    const int low = top <= 2 ? top : 2;
    for (int pos = top; pos >= low && pos >= 1; --pos) {
      int d = 1;
      for (; d <= 9; ++d) {
        uint8_t t[16];
        pd_plus_digit(t, v, pos, d);
        if (!exact(t)) break;
      }
      if (d > 1) pd_plus_digit(v, v, pos, d - 1);
    }
    // From there to the end of the key: the last value read is the highest.
    pd_to_field(*f, v, fld);
    a->arb_mod = 0;
    if (fm_read(a)) {
      field_to_pd(*f, fld, v);
      while (fm_rdnxt(a)) field_to_pd(*f, fld, v);
    }
    fm_detach(a);
    // From here on the field is the one in the real record. It receives the highest number first,
    // and the increased one only if the checks below pass.
    fld = field;
    pd_to_field(*f, v, fld);
  } else {
    // Without a search the count goes on from the value already in the record, and no file access
    // is needed.
    field_to_pd(*f, fld, v);
  }
  uint8_t inc[16];
  pd_cvp(inc, 16, int32_t(f->incr));
  if (!pd_add(v, 16, inc, 16)) return 0;
  int digits = 0;
  // The limit is the field's digit count, not its storage: with three digits, 999 plus 1 has four
  // and returns 0, even where the bytes could hold it. prepare_entry turns that 0 into the
  // overflow message.
  SIG_DIGITS(v, 16, &digits);
  if (digits > f->digits) return 0;
  return pd_to_field(*f, v, fld);
}

void set_pcf_lsb(PCB* pcb, uint32_t* opt) {
  const uint8_t* fdb = pcf_fdb(pcb);
  // For a file that is not indexed the caller's option stays untouched. For an indexed one it
  // becomes ARB_FIRST, and drops to 0 once a key segment turns out to differ from the initial
  // record, which is how an entered key is recognised.
  if (fdb == nullptr || fdb[fdbfmt::kOrg] != FI_ORG_INDEXED || pcb->pcf_strm == nullptr) return;
  *opt = ARB_FIRST;
  ARB* s = pcb->pcf_strm;
  const uint8_t* init = pl_cache_rloc(pcb, get_le16(pcf_cfi(pcb) + CFI_NO), 1);
  const STRM* st = arb_strm(s);
  const PFB* pf = st != nullptr && st->strm_lfb != nullptr ? st->strm_lfb->lfb_pfb : nullptr;
  if (init == nullptr || pf == nullptr) return;
  // The segments of the handle's key whose bytes were entered.
  for (uint16_t k = 0; k < pf->pfb_nkey; ++k) {
    const KDB& kd = pf->pfb_kdb[k];
    if (kd.kdb_no != s->arb_key_no) continue;
    for (uint8_t g = 0; g < kd.kdb_nseg; ++g) {
      const SDB& sd = kd.kdb_sdb[g];
      if (std::memcmp(s->arb_rec + sd.sdb_off, init + sd.sdb_off, sd.sdb_len) != 0) {
        *opt = 0;
        // Points at the last byte of the segment: at offset 10 with length 4 that is byte 13.
        // Segments are visited in key order, so the last one that differs decides.
        s->arb_partial = s->arb_rec + sd.sdb_off + sd.sdb_len - 1;
      }
    }
  }
}

// ---------------------------------------------------------------- defaults and modification log

void restore_dflt(PCB* pcb) {
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) return;
  if (const uint8_t* init = pl_cache_rloc(pcb, get_le16(pcf_cfi(pcb) + CFI_NO), 1))
    std::memcpy(s->arb_rec, init, s->arb_rlen);
  // The before image has to follow the record, since ip_pre_invoc compares the two to tell whether
  // anything was changed.
  if (pcb->before_img != nullptr) std::memcpy(pcb->before_img, s->arb_rec, s->arb_rlen);
}

int pcf_delem(PCB* pcb) {
  // Opens the dictionary file of the PCF's application once and keeps its handle in elem_arb;
  // later calls return 1 immediately. 0 means there is no such application or the open failed, and
  // set_mlog_owner then starts no log of its own.
  const uint8_t* e = em(pcb);
  if (e == nullptr || e[EM_PCF_AP] == ' ' || e[EM_PCF_AP] == 0) return 0;
  if (pcb->elem_arb != nullptr) return 1;
  const char* ap = reinterpret_cast<const char*>(e + EM_PCF_AP);
  char ver[2];
  {
    // The definition names only the application; its version comes from the CAP records of the
    // module. A missing record is fatal because no path can be formed without the version.
    ARB* cap = emrec_arb(e, em_handle_off(EMS_CAP));
    uint8_t rec[kCapSize] = {};
    std::memcpy(rec + CAP_AP, ap, 3);
    if (cap == nullptr || !ip_rec_op(fm_read, cap, rec, kCapSize, ARB_EXACT))
      ip_fatal(__LINE__, "PCF AP is not in em_cap_arb");
    std::memcpy(ver, rec + CAP_VER, 2);
  }
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sg[kSysMaxSegs];
  INIT_DELEM_FDB(&f, k, sg, ap, ver);
  if (!fm_open(&f, com->com_proc_scope)) return 0;
  pcb->elem_arb = f.fdb_arb;
  return 1;
}

void mod_start(PCB* pcb) {
  // A log left from an earlier start is closed with the scratch option, so the new one begins
  // empty. The option has to be in the handle before fm_close reads it.
  if (pcb->mlog_arb != nullptr) {
    pcb->mlog_arb->arb_mod = ARB_CLOSE_SCRATCH;
    fm_close(pcb->mlog_arb);
    pcb->mlog_arb = nullptr;
  }
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, kMlogSize, 0, nullptr, 0);
  f.fdb_org = FI_ORG_SEQUENTIAL;
  INIT_TMP_PATH(&f, "0LA", "00", "STDMLOG", com->com_proc_scope);
  f.fdb_path.path_type = PATH_TYPE_DATA;
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  f.fdb_shr = 15;
  if (!fm_create(&f, com->com_proc_scope)) ip_fatal(__LINE__, "runtime STDMLOG file create failed");
  pcb->mlog_arb = f.fdb_arb;
}

namespace ip_state {

bool sys_app(const uint8_t* ap) { return ap[0] == '0'; }
bool input_type(const PCB* p) { return p->invoc[INVOC_TYPE] == PT_INPUT || p->invoc[INVOC_TYPE] == PT_TBLSRC; }

// Step 1 of the loop: who receives this process's changes.
void set_mlog_owner(PCB* pcb, bool automatic) {
  // Cleared first, so each early return below leaves the process without a log. That covers system
  // applications, whose name begins with '0', and a process nobody invoked.
  pcb->mlog_owner = nullptr;
  PCB* inv = pi_invoker(pcb);
  if (sys_app(pcb->invoc + INVOC_AP) || inv == nullptr) return;
  // A subprocess of an input process writes to its invoker's log instead of starting one, so the
  // changes of a whole chain end up with one owner. If the invoker has none, neither has the
  // subprocess.
  if (pcb->invoc[INVOC_KIND] == INVOC_TYPE_SUB && input_type(inv)) {
    pcb->mlog_owner = inv->mlog_owner;
    if (pcb->mlog_owner != nullptr) pcf_delem(pcb);
    return;
  }
  if (automatic) return;
  const uint8_t* e = em(pcb);
  const int op = pdf_op_phase(get_pdf(pcb, 9, kPdf9OpPhase));
  bool named = false;
  if (e != nullptr)
    for (int i = 0; i < 8; ++i)
      if (e[EM_PROC_368 + i] != ' ' && e[EM_PROC_368 + i] != 0) named = true;
  // Phase 2 starts a log only when one of the eight bytes at EM_PROC_368 is filled; phase 3 does
  // so regardless. In both cases the dictionary must open first.
  if (((named && op == 2) || op == 3) && pcf_delem(pcb)) {
    pcb->mlog_owner = pcb;
    mod_start(pcb);
  }
}

// The work of phases 1 and 6 before the frames run.
void prepare_entry(PCB* pcb, uint8_t phase) {
  ARB* s = pcb->pcf_strm;
  if (s != nullptr) {
    PiFileArea* fa = pi_file_area(pcb->pcf_fa);
    // The hold of the previous record is given up before a new one is entered. It may sit on a
    // separate handle, which then takes precedence over the main one.
    fm_release(fa != nullptr && fa->hold != nullptr ? fa->hold : s);
    pi_set_cns(pcb, s->arb_rec);
    // The constraint values also go into the initial record, so restore_dflt brings them along,
    // and set_pcf_lsb does not mistake them for a key the user typed.
    if (uint8_t* init = pl_cache_rloc(pcb, get_le16(pcf_cfi(pcb) + CFI_NO), 1)) pi_set_cns(pcb, init);
  }
  // On FI_LEVEL_REC the record is kept as it stands: resetting it would wipe the values that
  // ip_exec is about to read by.
  if (pcf_status(pcb) != FI_LEVEL_REC) {
    restore_dflt(pcb);
    fp_run_ep(pcb, 2);
  }
  // Set again because the defaults and the entry step above may have altered the constrained
  // fields.
  if (s != nullptr) pi_set_cns(pcb, s->arb_rec);
  if (phase == IP_PH_ADD && !find_nxt_sno(pcb, 1)) ip_add_msg(pcb, kIpMsgOverflow);
}

// Reads the key the user entered (the after-record step in phase 6).
void read_by_key(PCB* pcb, uint32_t status) {
  // The phase is set to the mode's own before the read, so a successful read can simply return;
  // both failures below replace it.
  ip_set_phase(pcb, MODE_TO_PHASE(ip_mode(pcb)));
  uint32_t opt = 0;
  // An exact key rules out the other options. After a restart the first record is wanted whatever
  // the fields hold; otherwise the key segments actually entered decide.
  if (get_pdf(pcb, 13, kPdf13ExactKey) == '1') opt = ARB_EXACT;
  else if (status == FR_RESTART) opt = ARB_FIRST;
  else set_pcf_lsb(pcb, &opt);
  // To stay on the same record the read also gets the record id saved in the PCB, which tells
  // apart records with equal keys.
  if (status == FR_KEEP_POS && pcb->pcf_strm != nullptr) {
    opt |= ARB_KEY_RID;
    if (pcb->pcf_strm->arb_rec_id_area != nullptr && pcb->rid != nullptr)
      std::memcpy(pcb->pcf_strm->arb_rec_id_area, pcb->rid, pcb->rid_len);
  }
  if (pi_read(pcb, opt)) {
    if (ip_scroll_block(pcb) != nullptr) {
      free_all_tags(pcb, ip_scroll_block(pcb));
      add_tag(pcb, 0);
      ip_scroll_block(pcb)->end = 0;
    }
    return;
  }
  uint32_t st = pcf_status(pcb);
  if (hold_status(st)) {
    // A held record can still be looked at, so the phase is inquiry rather than a return to key
    // entry, and its line is tagged with 1.
    ip_set_phase(pcb, IP_PH_INQ);
    if (ip_scroll_block(pcb) != nullptr) {
      free_all_tags(pcb, ip_scroll_block(pcb));
      add_tag(pcb, 1);
      ip_scroll_block(pcb)->end = 0;
    }
  } else {
    ip_set_phase(pcb, IP_PH_KEY);
  }
  // A failed read may leave no file status; FI_NOF is shown then, so the user never gets message
  // number 0.
  ip_add_msg(pcb, st != 0 ? st : FI_NOF);
}

// The next-record step.
void next_record(PCB* pcb, uint32_t status) {
  IpProc& ip = ip_proc(pcb);
  // The finished record is committed before any read, while the handle is still on it.
  pi_commit_record(pcb);
  ip_set_phase(pcb, MODE_TO_PHASE(ip_mode(pcb)));
  const bool has_pcf = pcb->pcf_strm != nullptr;
  const uint32_t rd = status == FR_NEXT_REC ? uint32_t(ARB_NO_REREAD) : 0u;
  // Without automatic reading the user is asked for a key, unless FR_NEXT_REC asked for the next
  // record outright.
  if (has_pcf && status != FR_NEXT_REC && ip_mode(pcb) != IP_MODE_ADD && !AUTO_RDNXT(pcb)) {
    ip_set_phase(pcb, IP_PH_KEY);
    return;
  }
  // A record already listed in the window is taken from its tag first; the file is read only past
  // the last one.
  if (nxt_tag(pcb, rd)) return;
  if (ip_mode(pcb) == IP_MODE_ADD || !has_pcf) {
    ip_set_phase(pcb, IP_PH_ADD);
    if (ip_scroll_block(pcb) != nullptr) {
      ip_scroll_block(pcb)->cur = nullptr;
      ip_scroll_block(pcb)->line = 0;
    }
    return;
  }
  if (pi_rdnxt(pcb, rd)) {
    add_tag(pcb, 0);
    return;
  }
  const uint32_t st = pcf_status(pcb);
  if (hold_status(st)) {
    add_tag(pcb, 1);
    ip_set_phase(pcb, IP_PH_INQ);
    return;
  }
  // Held back rather than shown now: ip_exec adds it on its next pass, just before the frames run,
  // and clears it so that it appears once.
  if (st == FI_EOF || st == FI_NO_POSITION || st == FI_NOF) ip.pending = kIpMsgNoMore;
  IpScroll* sc = ip_scroll_block(pcb);
  if (sc != nullptr && ip_phase(pcb) != IP_PH_KEY && sc->last != nullptr) {
    if (sc->end == 0) sc->end = 1;
    WmRegState rs{};
    if (ip_reg_wnd(sc) != 0 && wm_reg_state(ip_reg_wnd(sc), &rs)) sc->line = rs.line_count;
    // At the end of the file the region stays on its last usable record instead of going to key
    // entry. Tags of size 0 are passed over backwards; if none is left, or the record cannot be
    // fetched, key entry follows.
    sc->cur = sc->last;
    while (sc->cur != nullptr && sc->cur->size == 0) sc->cur = sc->cur->prev;
    if (sc->cur != nullptr && get_tag(pcb)) return;
  }
  ip_set_phase(pcb, IP_PH_KEY);
}

// The after-record step: 1 when the process ends.
bool after_record(PCB* pcb, uint32_t status) {
  // One pass is the whole work of a single-record process. Otherwise the phase tells what was
  // finished: in key entry the record is read now, in the others the next one is sought.
  if (ip_proc(pcb).single) return true;
  if (ip_phase(pcb) == IP_PH_KEY) {
    read_by_key(pcb, status);
    return false;
  }
  next_record(pcb, status);
  return false;
}

void reset_frames(PCB* pcb) {
  for (uint16_t i = 1; i <= pcb->frm_cnt && pcb->frm_tbl != nullptr; ++i) pcb->frm_tbl[i].w[0] = 0;
}

uint16_t invoc_no(const PCB* pcb) { return pcb->instance; }

}  // namespace

// ---------------------------------------------------------------- the executor

int ip_init() {
  std::memset(g_ip.info, ' ', sizeof g_ip.info);
  // Called only for its side effect: bit 0 returns no log but opens the file.
  ip_log(0);
  ip_wnd_init();
  return 1;
}

uint32_t ip_setup(PCB* pcb) {
  IpProc& ip = ip_proc(pcb);
  ip_link_child(pcb);
  // The info block is shared by the whole session, so the invoker's content is kept here and put
  // back by ip_cleanup. Nested processes thus restore it in reverse order.
  std::memcpy(ip.saved_info, g_ip.info, kIpInfoSize);
  // The block's layout is application at 0, name at 3, a blank at 33, the instance number at 34
  // and the scope level at 36.
  std::memcpy(g_ip.info, pcb->invoc + INVOC_AP, 3);
  std::memcpy(g_ip.info + 3, pcb->invoc + INVOC_NAME, 30);
  g_ip.info[33] = ' ';
  put_le16(g_ip.info + 34, invoc_no(pcb));
  put_le32(g_ip.info + 36, pcb->pool != nullptr ? pcb->pool->scope : com->com_proc_scope);
  // DEFAULT MODE: the definition's when unset, SCAN's invoker's after SCAN.
  uint8_t dm = get_pdf(pcb, 15, kPdf15DefaultMode);
  if (dm == 0 || dm == 255) {
    const uint8_t* e = em(pcb);
    uint8_t d = e != nullptr ? e[EM_DFLT_MODE] : ' ';
    // The definition may hold the mode as a character or as a number: '3' and 3 both give 3, and
    // anything outside 1 to 5 gives 0.
    dm = d >= '1' && d <= '5' ? uint8_t(d - '0') : d >= 1 && d <= 5 ? d : 0;
    if (PCB* inv = pi_invoker(pcb); inv != nullptr && inv->invoc[INVOC_TYPE] == PT_SUBR &&
                                    std::memcmp(inv->invoc + INVOC_NAME, "SCAN ", 5) == 0)
      dm = get_pdf(inv, 15, kPdf15DefaultMode);
    put_pdf(pcb, 15, kPdf15DefaultMode, dm);
  }
  // The definition's AUTO READNEXT when it gives one, its EXACT KEY
  // REQUIRED always (PROCESS bytes 177 and 178).
  if (const uint8_t* e = em(pcb)) {
    const uint8_t auto_rd = e[EM_PROC_177];
    if (auto_rd != ' ' && auto_rd != 0) put_pdf(pcb, 13, kPdf13AutoReadnext, auto_rd);
    put_pdf(pcb, 13, kPdf13ExactKey, e[EM_PROC_177 + 1]);
  }
  ip_stat_attach(pcb);
  return INVOC_OK;
}

uint32_t ip_exec(PCB* pcb) {
  // A process without frames ends at once.
  if (pcb->frm_cnt == 0) return INVOC_END;
  IpProc& ip = ip_proc(pcb);
  set_mlog_owner(pcb, false);
  init_mode(pcb);
  pi_commit_record(pcb);
  uint32_t prev = 0;
  bool first = true;
  for (;;) {
    // 1. Windows of the children and the per-record state of the frames.
    if (prev != FR_OPT_CHILD) {
      // After a child was chosen the same record goes on, so its windows, frame state and entered
      // values must survive. Any other status starts a record afresh.
      ip_detach(pcb, invoc_no(pcb), 0, first ? 1 : 0, 0);
      if (first && get_pdf(pcb, 13, kPdf13BufScroll) == '1') {
        if (ip_scroll_block(pcb) != nullptr) scroll_to_end(pcb);
        // The request to start at the end is used up here, so it acts on the first pass only.
        put_pdf(pcb, 13, kPdf13BufScroll, '0');
      }
      reset_frames(pcb);
    }
    first = false;
    // 2. The record of the phase.
    const uint8_t phase = ip_phase(pcb);
    if (phase != IP_PH_ADD && phase != IP_PH_KEY) {
      if (ip_scroll_block(pcb) != nullptr && AUTO_RDNXT(pcb) && ip.fill) fill_wnd(pcb);
    } else if (prev != FR_OPT_CHILD) {
      // Left out after a child was chosen, because it would reset the record the user is still
      // entering.
      prepare_entry(pcb, phase);
    }
    // 3. The pending message.
    if (ip.pending != 0) {
      ip_add_msg(pcb, ip.pending);
      ip.pending = 0;
    }
    ip.fill = true;
    // 4. The frames.
    uint32_t status;
    // The key is already complete when the file reports FI_LEVEL_REC, so the frames are passed
    // over and the record is read at once. The status is cleared, or the next key entry would be
    // passed over as well.
    if (ip_phase(pcb) == IP_PH_KEY && pcf_status(pcb) == FI_LEVEL_REC) {
      status = FR_DONE;
      pcb->pcf_strm->arb_stat = 0;
    } else {
      status = ip_run_frames(pcb);
    }
    // slct_mode takes the wanted mode from this result, which is why the restart cases overwrite
    // it before calling.
    pcb->result = status;
    prev = status;
    // 5. Dispatch.
    switch (status) {
      case FR_BACK:
        return INVOC_USER_END;
      case FR_DONE:
      case FR_KEEP_POS:
      case FR_NEXT_REC:
        if (status == FR_NEXT_REC) {
          // Goes past after_record, so even a single-record process is not ended by a request for
          // the next record.
          next_record(pcb, status);
          break;
        }
        if (after_record(pcb, status)) return INVOC_END;
        break;
      case IP_OPT_ADD: case IP_OPT_DEL: case IP_OPT_INQ: case IP_OPT_CHG:
        pi_commit_record(pcb);
        slct_mode(pcb);
        break;
      case FR_DELETE:
        if (pi_del(pcb)) {
          if (after_record(pcb, status)) return INVOC_END;
        } else {
          // The record is still there, so the window must not be refilled on the next pass.
          ip.fill = false;
          if (pcb->result == PI_RES_NOT_FOUND) ip_add_msg(pcb, pcf_status(pcb));
        }
        break;
      case FR_SCROLL:
        pi_commit_record(pcb);
        ip_scroll(pcb);
        break;
      case FR_OPT_CHILD:
        break;
      case FR_RESTART:
        pi_commit_record(pcb);
        // The current mode is handed over as if the user had just chosen it, so its selection runs
        // again. FR_RESTART then also reads on through after_record, while FR_RESTART2 stops after
        // the selection.
        pcb->result = MODE_TO_OPT(ip_mode(pcb));
        slct_mode(pcb);
        if (after_record(pcb, status)) return INVOC_END;
        break;
      case FR_RESTART2:
        pi_commit_record(pcb);
        pcb->result = MODE_TO_OPT(ip_mode(pcb));
        slct_mode(pcb);
        break;
      default:
        os_fault(KIVO_MODULE, __LINE__, "ip_exec - unexpected fp_exec status : %d", int(status));
    }
  }
}

uint32_t ip_auto(PCB* pcb) {
  if (pcb->pcf_strm == nullptr) return INVOC_END;
  set_mlog_owner(pcb, true);
  // Automatic flag 2 (a delete cascade) deletes, any other rewrites.
  const bool del = pcb->invoc[INVOC_AUTO] == 2;
  ip_set_mode(pcb, del ? IP_MODE_DEL : IP_MODE_CHG);
  ip_set_phase(pcb, del ? IP_PH_DEL : IP_PH_CHG);
  // Every record of an unconstrained PCF: the warning comes before the
  // first record is touched, and a cancel there leaves every record.
  if (pcb->cnst_chain == nullptr) {
    const char* text = del ? "ip_auto() - about to auto delete all data without constraint"
                           : "ip_auto() - about to auto update all data without constraint";
    struct Warn {
      const char* text;
    } w{text};
    // The warning runs under a mark of its own, so that a jump out of it arrives here as a result
    // instead of unwinding past this process. An exit is reported as a cancel.
    uint32_t r = MARK(MARK_PLAIN, [](void* a) { os_fault(kModule, __LINE__, "%s", static_cast<Warn*>(a)->text); }, &w,
                      ut_cleanup);
    if (r != INVOC_OK) return r == INVOC_EXIT ? INVOC_CANCEL : r;
  }
  uint32_t count = 0;
  // A record that cannot be deleted or rewritten does not stop the run; it is merely missing from
  // the count.
  while (pi_rdnxt(pcb, 0)) {
    if (del ? pi_del(pcb) : pi_rewrite(pcb)) ++count;
  }
  if (pcb->cnst_chain == nullptr && com->com_detached != 0)
    alog_log(alog_channel(com->com_usage_log), 6, "ip_auto() - %s %u records without constraint\n",
             del ? "deleted" : "updated", unsigned(count));
  return INVOC_END;
}

uint32_t ip_cleanup(PCB* pcb) {
  // Looked up with find because ip_proc would create an entry for a process whose set-up never
  // made one.
  auto it = g_ip.procs.find(pcb);
  if (pcb->pcf_strm != nullptr) {
    PiFileArea* fa = pi_file_area(pcb->pcf_fa);
    fm_release(fa != nullptr && fa->hold != nullptr ? fa->hold : pcb->pcf_strm);
  }
  if (it != g_ip.procs.end()) std::memcpy(g_ip.info, it->second.saved_info, kIpInfoSize);
  ip_stat_detach(pcb);
  const uint32_t result = invoc_result(pcb->invoc);
  switch (result) {
    case INVOC_END: case INVOC_EXIT: case INVOC_CANCEL: case INVOC_USER_END: case INVOC_CHAIN: case INVOC_FATAL:
      // Kept windows wait for an input parent to take them away at its
      // next record; under a menu or a subroutine none comes, and what the
      // screen showed would stay under the invoker's next screen.
      if (ip_has_input_parent(pcb)) ip_end_windows(pcb);
      else ip_detach(pcb, invoc_no(pcb), 0, 1, 0);
      break;
    default:
      break;
  }
  // Comes after the window calls, since a call of ip_proc for this PCB from here on would create a
  // fresh, empty entry.
  if (it != g_ip.procs.end()) g_ip.procs.erase(it);
  // The tags are the input processor's; the scroll block itself goes with
  // the PCB's tables.
  if (IpScroll* sc = ip_scroll_block(pcb); sc != nullptr) {
    for (IpTag* t = sc->first; t != nullptr;) {
      // The successor is read before the tag is deleted. The block outlives its tags, so its three
      // pointers are cleared afterwards.
      IpTag* n = t->next;
      delete t;
      t = n;
    }
    sc->first = sc->last = sc->cur = nullptr;
  }
  return INVOC_OK;
}

// ---------------------------------------------------------------- children of an input process

int ip_pre_invoc(PCB* pcb, const uint8_t* chld) {
  // For such a child nothing is written: it only inherits the current mode as its default mode. A
  // return of 0 further down refuses the invocation.
  if (chld != nullptr && get_le32(chld + CCHLD_IMG_SEQ) != 0 && chld[CCHLD_DEPTH] == 0) {
    put_pdf(pcb, 15, kPdf15DefaultMode, ip_mode(pcb));
    return 1;
  }
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) return 1;
  const uint8_t phase = ip_phase(pcb);
  if (phase == IP_PH_ADD) {
    // A new record has to be in the file before the child runs. The phase then moves to change, so
    // that the same record is later rewritten and not added a second time.
    if (!pi_write(pcb)) {
      if (pcb->result == PI_RES_NOT_FOUND) ip_add_msg(pcb, s->arb_stat);
      return 0;
    }
    fp_run_ep(pcb, EP_PRE_INVOCATION, chld);
    ip_set_phase(pcb, IP_PH_CHG);
    return 1;
  }
  if (phase == IP_PH_CHG) {
    // An unchanged record needs no rewrite; giving up its hold is enough to let the child work on
    // it.
    if (pcb->before_img != nullptr && std::memcmp(s->arb_rec, pcb->before_img, rec_len(s)) == 0) {
      PiFileArea* fa = pi_file_area(pcb->pcf_fa);
      if (!fm_release(fa != nullptr && fa->hold != nullptr ? fa->hold : s)) {
        ip_add_msg(pcb, s->arb_stat);
        return 0;
      }
    } else if (!pi_rewrite(pcb)) {
      if (pcb->result == PI_RES_NOT_FOUND) ip_add_msg(pcb, s->arb_stat);
      return 0;
    }
    fp_run_ep(pcb, EP_PRE_INVOCATION, chld);
  }
  return 1;
}

void ip_post_invoc(PCB* pcb, const uint8_t*) {
  ARB* s = pcb->pcf_strm;
  const uint8_t phase = ip_phase(pcb);
  if (s == nullptr || (phase != IP_PH_CHG && phase != IP_PH_INQ)) return;
  // Reading the child's changes back goes by record id, so the saved id is restored first in case
  // the handle has moved meanwhile.
  if (s->arb_rec_id_area != nullptr && pcb->rid != nullptr) std::memcpy(s->arb_rec_id_area, pcb->rid, pcb->rid_len);
  if (pi_read(pcb, ARB_REC_ID)) return;
  // If the record cannot be read again it may only be viewed. A record held elsewhere is no error
  // and brings no message.
  ip_set_phase(pcb, IP_PH_INQ);
  if (pcb->result == PI_RES_NOT_FOUND && !hold_status(s->arb_stat)) ip_add_msg(pcb, s->arb_stat);
}
