// Session, security and recovery routines (rtsess.h).
#include "rtlib/internal/rtsess.h"

#include <openssl/crypto.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "dictionary/dictionary.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/services.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"
#include "screen/screen.h"
#include "session/la.h"
#include "session/sesproc.h"
#include "rtlib/internal/rtsess_state.h"

using namespace rtsess_state;

namespace rtsess_state {

constexpr int kRefused = 2;  // RT_AUTHENTICATE: the check refused

// rt_authenticate fills the user record here; rt_set_uid parks the engine's effective user id here
// for rt_set_kivo.
SessState g;

uint32_t user_handle() {
  static HandleTable<uint8_t> records("accepted USER record");
  // Emptied before each put, so the table holds at most the latest accepted user.
  records.reset();
  return records.put(g.user);
}

// A null pointer counts as blank, which lets rt_chk_secr treat an absent argument like an empty
// one.
bool blank(const char* p, size_t n) {
  if (p == nullptr) return true;
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != '\0') return false;
  return true;
}

// Overwrites a password text before it is dropped.
void cleanse(std::string& s) {
  // A plain memset on a buffer about to be dropped may be optimized away; OPENSSL_cleanse is not.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

// Returns 0 when accepted, 1 when the user or password is empty and kRefused otherwise. The
// caller's password is wiped before each of these returns.
int rt_authenticate(PCB* pcb, const std::string& user, std::string& password) {
  if (user.empty() || password.empty()) {
    cleanse(password);
    return 1;
  }
  uint8_t found[kDusrSize];
  char stored[kUtPwdLen];
  // Only a user the USER file holds, with a password stored: no first-run
  // shortcut, no pre-authenticated marker.
  // A name longer than the USER record's would be read cut to it.
  bool ok = user.size() <= kUsrNameLen && ut_read_user(nullptr, user.data(), user.size(), found) == UT_USR_FOUND;
  if (ok) {
    const size_t n = ut_get_pwd(stored, sizeof stored, nullptr, user.data(), user.size());
    // A stored length of 0 refuses the user. The lengths must match first, since CRYPTO_memcmp
    // reads n bytes of both texts; its time does not depend on where they differ.
    ok = n > 0 && n == password.size() && CRYPTO_memcmp(stored, password.data(), n) == 0;
  }
  OPENSSL_cleanse(stored, sizeof stored);
  cleanse(password);
  if (!ok) return kRefused;
  // Session state changes only from here on, so a refused attempt leaves the previous user in
  // place. g.user comes first because the steps below read it.
  std::memcpy(g.user, found, sizeof g.user);
  std::memcpy(com->com_user_id, g.user + kUsrId, 3);
  com->com_dusr = user_handle();
  os_set_user_record(g.user);
  if (pcb != nullptr)
    if (uint8_t* slot = pi_pdf_rec(pcb, 16, 3)) std::memcpy(slot + kPdf16User, com->com_user_id, 3);
  return 0;
}

// Returns -1 with a reason in status when an argument is unusable, else 1 for granted or 0 for
// denied with status 0. Only mode 2 goes on to the privilege check.
int rt_chk_secr(uint32_t* status, const char* cls4, const char* user3, const char* ap3, const uint8_t* mode) {
  *status = 0;
  const auto bad = [status](uint32_t s) {
    *status = s;
    return -1;
  };
  if (blank(cls4, 4)) return bad(kChkSecrBadArg);
  const uint8_t* usr = blank(user3, 3) ? nullptr : pi_get_dusr(user3);
  if (usr == nullptr) return bad(kChkSecrNoUser);
  if (blank(ap3, 3)) return bad(kChkSecrNoAppl);
  if (mode == nullptr || (*mode != 1 && *mode != 2 && *mode != 3)) return bad(kChkSecrBadArg);
  if (*mode != 2) return 1;
  const char* db = reinterpret_cast<const char*>(com->com_db);
  // The class is checked against the profile named in the user's record, looked up for the current
  // database.
  const uint8_t* profile = pi_get_dprof(usr + kDusrProfile, db, usr);
  return pi_chk_priv(nullptr, profile, ut_xlate_secr(cls4), 0, "ApplicationRequest") ? 1 : 0;
}

int rt_set_uid() {
  // A repeated call keeps the id saved first. With real id 1000 and engine id 500, a second call
  // finds geteuid() at 1000, and saving that would lose the 500.
  const uid_t engine = g.saved_euid.value_or(geteuid());
  if (seteuid(getuid()) != 0) return 0;
  // Saved only after the switch succeeded, so rt_uid_switched stays false after a failed first
  // call.
  g.saved_euid = engine;
  return 1;
}

int rt_set_kivo() {
  if (!g.saved_euid) return 0;
  // On failure the saved id stays, so the switch back can be tried again.
  if (seteuid(*g.saved_euid) != 0) return 0;
  g.saved_euid.reset();
  return 1;
}

bool rt_uid_switched() { return g.saved_euid.has_value(); }

void rt_copy_messages(uint32_t list, ARB* target) {
  if (target == nullptr) return;
  FmArbKeep keep(target);
  // The target is emptied before the list is looked at, so list 0 leaves an empty file.
  if (!fm_del_all(target)) checkstat(target->arb_stat, "Bad del all ", kRtModule, __LINE__);
  if (list == 0) return;
  // Room for the head and the longest text a 16-bit length can state.
  std::vector<uint8_t> msg(kLaListHead + UINT16_MAX);
  uint8_t out[kRtMsgRec];
  for (size_t i = 0, n; (n = la_list_rec(list, i, msg.data(), msg.size())) != 0; ++i) {
    // The length stated in the head is capped by the bytes that la_list_rec returned after it.
    const size_t len = std::min<size_t>(get_le16(msg.data() + 6), n - kLaListHead);
    // Messages are numbered from 1 in list order. The text field is blank-filled first, so a short
    // text is padded and a long one is cut at kRtMsgText.
    put_le32(out, uint32_t(i + 1));
    put_le32(out + 4, get_le32(msg.data()));
    out[8] = uint8_t(get_le16(msg.data() + 4));
    std::memset(out + 9, ' ', kRtMsgText);
    std::memcpy(out + 9, msg.data() + kLaListHead, std::min(len, kRtMsgText));
    target->arb_rec = out;
    target->arb_rlen = target->arb_cur_len = uint16_t(sizeof out);
    target->arb_mod = 0;
    if (!fm_write(target)) checkstat(target->arb_stat, "Bad messages write ", kRtModule, __LINE__);
  }
}

int rt_kill_pid(int32_t pid, std::string* message) {
  // Zero and negative pids must not reach kill(), which would signal the caller's own process
  // group for 0 and other groups or many processes for a negative value.
  if (pid == 0) {
    *message = "No pid passed in";
    return 1;
  }
  if (pid < 0) {
    *message = "Invalid pid";
    return 0;
  }
  // A result of 1 means that SIGTERM was sent; the process may still be running or handle the
  // signal.
  if (kill(pid_t(pid), SIGTERM) != 0) {
    *message = ss_msg(errno);
    return 0;
  }
  *message = "Process killed";
  return 1;
}

namespace rtsess {

// (PASS entries: user id, password).
int RT_AUTHENTICATE(void* const* args, int count) {
  RtArgs a(args, count);
  std::string user, password;
  a.null_terminate_arg(0, &user);
  a.null_terminate_arg(1, &password);
  return rt_authenticate(a.caller(), user, password);
}

// (status u32 by reference, class 4, user id 3, application id 3, mode 1).
int RT_CHK_SECR(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < 4) return -1;
  // An argument shorter than its field becomes null and is reported as blank instead of being read
  // past its end.
  const auto text = [&a](int i, uint32_t n) { return a.size(i) >= n ? a.chars(i) : nullptr; };
  uint32_t status = 0;
  const int r = rt_chk_secr(&status, text(1, 4), text(2, 3), text(3, 3), a.size(4) >= 1 ? a.data(4) : nullptr);
  put_le32(a.data(0), status);
  return r;
}

int RT_SET_UID(void* const*, int) { return rt_set_uid(); }
int RT_SET_KIVO(void* const*, int) { return rt_set_kivo(); }

// (file).
int RT_GET_MESSAGES(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* target = fm_arb_handles.get(a.file(0));
  if (target == nullptr) return 0;
  rt_copy_messages(a.caller() != nullptr ? a.caller()->msg_list : 0, target);
  return 1;
}

// (file): the messages of the show that runs the caller ("SHOW MORE
// MESSAGES"); outside a show there are none.
int RT_GET_PRNT_MESSAGES(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* target = fm_arb_handles.get(a.file(0));
  if (target == nullptr) return 0;
  rt_copy_messages(wm::wm_msg_arb(), target);
  return 1;
}

// (block of 1088 bytes by reference).
int RT_GET_SYSERR(void* const* args, int count) {
  RtArgs a(args, count);
  // rt_get_syserr gets only a pointer, so the full block size has to be checked here.
  if (a.data(0) == nullptr || a.size(0) < uint32_t(kSysErrSize)) return 0;
  rt_get_syserr(a.data(0));
  return 1;
}

int RT_PUT_SYSERR(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < uint32_t(kSysErrSize)) return 0;
  rt_put_syserr(a.data(0));
  return 1;
}

// (PASS entry: label): kept in the caller's pool.
int RT_SET_UNWIND_LABEL(void* const* args, int count) {
  RtArgs a(args, count);
  PCB* pcb = a.caller();
  std::string label;
  if (pcb == nullptr || pcb->pool == nullptr || !a.null_terminate_arg(0, &label)) return 0;
  // The extra byte keeps the terminating zero, which RT_UNWIND_TO_LABEL needs to compare the label
  // as a C string.
  char* kept = static_cast<char*>(mm_alloc(pcb->pool, label.size() + 1));
  std::memcpy(kept, label.c_str(), label.size() + 1);
  pcb->unwind_label = kept;
  return 1;
}

// (PASS entry: label): leaves through the current level when an ancestor
// carries the label; 0 when none does.
int RT_UNWIND_TO_LABEL(void* const* args, int count) {
  std::string label;
  PCB* found = nullptr;
  {
    // The inner block ends the life of the argument object before scope_jump, which does not come
    // back here.
    RtArgs a(args, count);
    if (a.caller() == nullptr || !a.null_terminate_arg(0, &label)) return 0;
    // The search starts at the invoker, so the caller's own label never matches, and the nearest
    // ancestor wins when two carry the same label.
    for (PCB* p = pi_invoker(a.caller()); p != nullptr && found == nullptr; p = pi_invoker(p))
      if (p->unwind_label != nullptr && label == p->unwind_label) found = p;
  }
  if (found == nullptr) return 0;
  // The label is recorded before the jump, which itself passes only INVOC_UNWIND.
  pi_set_unwind_request(label.c_str());
  scope_jump(INVOC_UNWIND);
}

// (pid binary by value, message by reference).
int RT_KILL_PID(void* const* args, int count) {
  RtArgs a(args, count);
  std::string message;
  const int r = rt_kill_pid(a.value(0), &message);
  // The message is handed back on failure too, where it gives the reason.
  a.fill(1, message);
  return r;
}

// (PASS entry: title).
int RT_DBG_MEM(void* const* args, int count) {
  RtArgs a(args, count);
  std::string title;
  a.null_terminate_arg(0, &title);
  mm_dbg_mem(title.c_str());
  return 1;
}

}  // namespace rtsess
