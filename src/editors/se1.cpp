// The statement editor's session services: its start (se_init), pool, log
// channel and validator switch, and the current form of a loaded statement
// record (se_preprocess_dstmt), which the debugger and the compiler's
// listing call as the editor does. The editing session itself is the
// designer's (designer/se.h).
#include <cstdlib>
#include <cstring>

#include "editors/editors.h"
#include "editors/scanreq.h"
#include "formats/design.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "editors/internal/se1_state.h"

using namespace se1_state;

namespace se1_state {

MmPool* g_pool = nullptr;
AlogChannel* g_log = nullptr;
bool g_new_validator = true;

// An old file verb and where its operands go in the current form.
struct OldForm {
  uint16_t old_op, new_op;
  int hold_from, hold_to;   // -1: none
  int fail_from, fail_to;
  int key_from, key_to;     // the key field name (22)
};
constexpr OldForm kOldForms[] = {
    {8, 112, 11, 29, -1, -1, 12, 30},
    {33, 113, -1, -1, -1, -1, -1, -1},
    {59, 110, 11, 29, 12, 30, 13, 31},
    {60, 111, 11, 29, 12, 30, 13, 31},
    {64, 115, -1, -1, 11, 29, -1, -1},
    {84, 114, -1, -1, 11, 29, -1, -1},
};
constexpr int kOldAp = 0, kOldFile = 3, kFileLen = 8;
constexpr int kNewOcc = 0, kNewAp = 4, kNewFile = 7, kNewFileLen = 22, kKeyLen = 22;

}  // namespace

int se_init() {
  g_new_validator = std::getenv("KIVO_OLD_ILF_VALIDATOR") == nullptr;
  if (g_pool == nullptr) g_pool = mm_create_pool(" SEPOOL    ", com->com_gbl_scope, 0);
  se_spellings_due();
  se_scan_set(nullptr);
  if (g_log == nullptr) g_log = alog_init_as_user("KIVO_SE_LOG", "KIVO_SE_LOG_MASK", 0xFFFFFFFFu);
  return g_log != nullptr ? int(alog_handle(g_log)) : 0;
}

MmPool* se_pool() { return g_pool; }
bool se_use_new_validator() { return g_new_validator; }
AlogChannel* se_dbg_log() { return g_log; }

const char* se_get_ver(const char* p) { return p != nullptr ? p + 3 : nullptr; }

bool is_browse_opt(int code) { return code >= 91 && code <= 95; }

int se_preprocess_dstmt(uint8_t* stmt, uint32_t convert) {
  const uint16_t op = get_le16(stmt + kStmtOpcode);
  for (const OldForm& f : kOldForms) {
    if (f.old_op != op) continue;
    const uint8_t* old = stmt + kStmtOperands;
    uint8_t was[kStmtOperandLen];
    std::memcpy(was, old, sizeof was);
    uint8_t* ops = stmt + kStmtOperands;
    std::memset(ops, ' ', kStmtOperandLen);
    put_le16(ops + kNewOcc, 0);
    put_le16(ops + kNewOcc + 2, 2);  // a hidden occurrence: none
    std::memcpy(ops + kNewAp, was + kOldAp, 3);
    std::memcpy(ops + kNewFile, was + kOldFile, kFileLen);
    static_assert(kNewFileLen >= kFileLen);
    if (f.hold_from >= 0) ops[f.hold_to] = was[f.hold_from];
    if (f.fail_from >= 0) ops[f.fail_to] = was[f.fail_from];
    if (f.key_from >= 0) std::memcpy(ops + f.key_to, was + f.key_from, kKeyLen);
    put_le16(stmt + kStmtOpcode, f.new_op);
    break;
  }
  if (convert != 0 && stmt_has(get_le16(stmt + kStmtOpcode), kVerbTokens))
    cnv_token(stmt, nullptr, 1, 1);
  return 1;
}
