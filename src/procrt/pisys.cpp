// The registry of system-process stand-ins (pisys.h).
#include "procrt/internal/pisys.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "session/sesrec.h"
#include "formats/formats.h"
#include "procrt/internal/pilib.h"
#include "screen/screen.h"

namespace {

// Key: application (3) and name (30), blank padded.
std::string sys_key(const char* ap, const char* name) {
  // Fixed at 33 bytes so that pi_sys_find can rebuild it from the invocation's own fields: "0LA"
  // and "SHOW CASSERT" give those 15 characters and 18 blanks.
  uint8_t k[33];
  put_text(k, 3, ap);
  put_text(k + 3, 30, name);
  return std::string(reinterpret_cast<const char*>(k), sizeof k);
}

// "SHOW CASSERT": shows the session's error block.
uint32_t show_cassert(uint8_t*) {
  uint8_t block[kSysErrSize];
  rt_get_syserr(block);
  pi_sys_tell({"Kivo System Error (" + ut_trimmed(block + SYSERR_MODULE, 20) + ":" +
               std::to_string(get_le32(block + SYSERR_LINE)) + ") - " + ut_trimmed(block + SYSERR_TEXT, 1024)});
  return INVOC_END;
}

// "EM BUILD ERRORS": one line per compile error record.
uint32_t em_build_errors(uint8_t*) {
  namespace o = cmplerr_off;
  // Collected first, so that all errors go out in one pi_sys_tell call; with no error record the
  // list stays empty and nothing is shown.
  std::vector<std::string> lines;
  pi_library().cmpl_err_each([&lines](const uint8_t* rec) {
    // The message in words, the compiler's name as its parameter, then the
    // statement as the designer wrote it.
    const std::string name = ut_trimmed(rec + o::name, o::kNameLen);
    std::string stmt = ut_trimmed(rec + o::text, o::kTextLen);
    // For an all-blank statement the search gives npos, which erases whatever is left, and the "
    // in: " part is then omitted.
    stmt.erase(0, stmt.find_first_not_of(' '));
    lines.push_back("EM BUILD ERRORS: " + std::string(reinterpret_cast<const char*>(rec + o::ap), 3) + "/" +
                    std::string(reinterpret_cast<const char*>(rec + o::ver), 2) + " " +
                    ut_trimmed(rec + o::proc_name, 30) + " #" + std::to_string(get_le32(rec + o::seq)) + ": " +
                    la_words(get_le32(rec + o::msg_no), {name}) + (stmt.empty() ? "" : " in: ") + stmt);
  });
  pi_sys_tell(lines);
  return INVOC_END;
}

// The stand-ins the folders above register at start-up (pi_on_sys_builtin).
std::map<std::string, PiSysFn>& installed() {
  // A function-local static exists from its first use, so registrations made during static
  // initialisation work in whatever order they run.
  static std::map<std::string, PiSysFn> fns;
  return fns;
}

struct Registry {
  std::map<std::string, PiSysFn> fns;
  // Processes in place of executors, by name (30, blank padded).
  std::map<std::string, PiSysFn> execs;
  Registry() { builtins(); }
  void builtins() {
    fns.clear();
    execs.clear();
    fns[sys_key("0LA", "SHOW CASSERT")] = show_cassert;
    fns[sys_key("0LA", "EM BUILD ERRORS")] = em_build_errors;
    // Those set by the install functions: procrt's "SHOW MORE MESSAGES"
    // (procrt/internal/moremsgs.h) and those of the folders above.
    for (const auto& [key, fn] : installed()) fns[key] = fn;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

struct SysRun {
  const PiSysFn* fn;
  uint8_t* invoc;
  uint32_t result;
};

void run_body(void* arg) {
  auto* run = static_cast<SysRun*>(arg);
  run->result = (*run->fn)(run->invoc);
}

}  // namespace

void pi_sys_register(const char* ap, const char* name, PiSysFn fn) {
  std::string k = sys_key(ap, name);
  if (fn)
    registry().fns[k] = std::move(fn);
  else
    registry().fns.erase(k);
}

// The record's bytes are compared as they stand, so its name must be blank padded to 30. The
// pointer leads into the map: it holds until that entry is removed or pi_sys_reset clears the
// table.
const PiSysFn* pi_sys_find(const uint8_t* invoc) {
  std::string k(reinterpret_cast<const char*>(invoc + INVOC_AP), 3);
  k.append(reinterpret_cast<const char*>(invoc + INVOC_NAME), 30);
  auto& fns = registry().fns;
  auto it = fns.find(k);
  return it == fns.end() ? nullptr : &it->second;
}

uint32_t pi_sys_run(uint8_t kind, const PiSysFn& fn, uint8_t* invoc) {
  SysRun run{&fn, invoc, 0};
  uint32_t r = MARK(kind, run_body, &run, ut_cleanup);
  // The function's result counts only when the level itself ended with INVOC_OK: a function
  // returning 2 gives 2, one returning 0 leaves INVOC_OK. Any other result of MARK is passed on
  // unchanged.
  if (r == INVOC_OK && run.result != 0) r = run.result;
  return r;
}

void pi_sys_reset() { registry().builtins(); }

void pi_on_sys_builtin(const char* ap, const char* name, PiSysFn fn) {
  installed()[sys_key(ap, name)] = fn;
  registry().fns[sys_key(ap, name)] = std::move(fn);
}

void pi_sys_register_exec(const char* name, PiSysFn fn) {
  // An empty application fills the first three bytes with blanks; cutting them off leaves the
  // 30-byte padded name.
  std::string k = sys_key("", name).substr(3);
  if (fn)
    registry().execs[k] = std::move(fn);
  else
    registry().execs.erase(k);
}

const PiSysFn* pi_sys_find_exec(const uint8_t* invoc) {
  auto& execs = registry().execs;
  if (execs.empty()) return nullptr;
  auto it = execs.find(std::string(reinterpret_cast<const char*>(invoc + INVOC_NAME), 30));
  return it == execs.end() ? nullptr : &it->second;
}

void pi_sys_each(const std::function<void(const char* ap, const char* name)>& fn) {
  // `ap` is not terminated after its 3 characters, as the name follows directly in the same key.
  // The callback must not remove the entry being visited, since the loop still stands on it.
  for (const auto& entry : registry().fns) fn(entry.first.data(), entry.first.data() + 3);
}

// The longest line a message box takes (la_write_txt's limit).
constexpr size_t kTellWidth = 1024;

void pi_sys_tell(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  if (com->com_detached == 0 && wm::fe_local_terminal()) {
    // Starts at 1 so that empty lines still give a list with a width; the cap below keeps it
    // within 16 bits, a 2000-character line giving 1024.
    size_t width = 1;
    for (const std::string& l : lines) width = std::max(width, l.size());
    uint32_t list = la_create_fi(uint16_t(std::min<size_t>(width, kTellWidth)), com->com_scope_lvl);
    if (list == 0) return;
    // Passed through "%s" because a quoted statement may itself contain percent signs.
    for (const std::string& l : lines) la_write_txt(list, "%s", l.c_str());
    uint32_t key = 0;
    la_show_msg(list, &key);
    la_free_fi(list);
    return;
  }
  // Reached when the session is detached or has no local terminal; lines are written here in full,
  // without the width cap.
  for (const std::string& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
}
