// Session start-up, main loop and shutdown.
//
// main prepares the session in a fixed order, decides from the command
// line what kind of run this is, chooses the start process, runs it under a
// scope level of kind 1 and acts on the result word the run leaves in the
// invocation record.
#include "program/bi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "compiler/compiler.h"
#include "dictionary/dictionary.h"
#include "drivers/drivers.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "session/sesaudit.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "session/la.h"
#include "session/ls.h"
#include "session/sesstart.h"
#include "foundation/system.h"
#include "interp/interp.h"
#include "nativefs/nativefs.h"
#include "executors/executors.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "report/report.h"
#include "formats/formats.h"
#include "rtlib/rtlib.h"
#include "screen/screen.h"
#include "screen/tmnet.h"

namespace {
uint8_t start_invoc[kInvocSize];
uint8_t dusr[kUserRecSize];

void cleanup(uint32_t) {}

// The session's USER record as com_dusr names it.
uint32_t dusr_handle(uint8_t* record) {
  static HandleTable<uint8_t> records("USER record");
  records.reset();
  return records.put(record);
}


void kivo_menu(uint8_t* inv) {
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "0LA", "00", PT_MENU, "KIVO MENU", 'k');
}

// The maintainer switch: the setting TWO_NUNS must hold exactly the
// maintainer value, which is itself a setting (KIVO_MAINT_VALUE) whose
// default is the value the system has always used.
uint8_t maintainer_mode() {
  const char* v = std::getenv(kSetMaintSwitch);
  const char* want = std::getenv(kSetMaintValue);
  if (want == nullptr || *want == '\0') want = "PIKE_UNDER_MOSS";
  return v != nullptr && std::strcmp(v, want) == 0;
}

// Reads the saved invocation of a background session: the start
// invocation and database of its SESSION file. A file without a record
// ends the background session's name, and the command-line invocation
// runs. A session whose file does not open cannot go on where it was
// suspended (its first process would resume from that very file): the
// start fails, saying why.
void read_session_file() {
  uint8_t inv[kInvocSize], db[3];
  uint32_t stat = 0;
  int got = pi_read_session_start(os_session_name(), inv, db, &stat);
  if (got < 0) {
    const std::string name = ut_trimmed(reinterpret_cast<const uint8_t*>(os_session_name()), 8);
    startup_err(0, "The background session %s cannot start: its session file cannot be opened (%s)", name.c_str(),
                la_words(stat).c_str());
  }
  if (got == 0) os_set_session_name("");
  if (got != 1) return;
  std::memcpy(start_invoc, inv, kInvocSize);
  std::memcpy(com->com_db, db, 3);
}

void choose_start(int override, int admin, int* fallback) {
  ComArea& c = *com;
  if (!override) {
    if (c.com_dusr != 0 && std::memcmp(dusr + 153, "   ", 3) != 0) {
      std::memcpy(c.com_db, dusr + 153, 3);
      std::memcpy(start_invoc + INVOC_AP, dusr + 156, 3);
      start_invoc[INVOC_TYPE] = dusr[159];
      std::memcpy(start_invoc + INVOC_NAME, dusr + 160, 30);
      std::memset(start_invoc + INVOC_VER, ' ', 2);
      start_invoc[INVOC_ORIGIN] = 'f';
      *fallback = admin;
    } else {
      kivo_menu(start_invoc);
    }
    return;
  }
  *fallback = admin;
  if (std::memcmp(os_session_name(), "        ", 8) != 0) read_session_file();
}
}  // namespace

void startup_err(int status, const char* fmt, ...) {
  char msg[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  // The terminal goes back to the modes it was found in before the text.
  wm::tm_finish(com->com_trm);
  // On the standard error; also on the terminal the session had when the
  // standard error goes elsewhere, where the operator looks.
  if (isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) != 1) std::printf("KIVO Startup Failure: %s\n", msg);
  std::fflush(stdout);
  std::fprintf(stderr, "KIVO Startup Failure: %s\n", msg);
  audit_sessionEnd();
  // A start-up that failed never ends as a normal end would.
  std::exit(status != 0 ? status : kExitStartupFailure);
}

namespace {
// A process in words: application, process type and quoted name.
std::string process_words(const uint8_t* ap, uint8_t type, const uint8_t* name) {
  return ut_trimmed(ap, 3) + " " + ss_proc_type_name(type) + " \"" + ut_trimmed(name, 30) + "\"";
}

// The first process of the session that was cancelled because it does not
// compile, in words; empty when every process compiled.
std::string first_unbuilt_process() {
  namespace o = cmplerr_off;
  std::string first;
  rt_cmpl_err_each([&](const uint8_t* rec) {
    if (first.empty()) first = process_words(rec + o::ap, rec[o::proc_type], rec + o::proc_name);
  });
  return first;
}
}  // namespace

std::string bi_result_words(uint32_t result, const uint8_t* invoc) {
  const std::string process = process_words(invoc + INVOC_AP, invoc[INVOC_TYPE], invoc + INVOC_NAME);
  switch (result) {
    case INVOC_CANCEL:
      return "the start process " + process + " was cancelled";
    case INVOC_USER_END:
      return "the user ended the start process " + process;
    case INVOC_NOT_FOUND:
      return la_words(kMsgNoProcess, {process});
    case INVOC_DENIED:
      return la_words(kMsgNoInvokeRight, {process});
    case INVOC_FATAL:
      return "An unrecoverable error has occurred (signal) in " + process;
    default:
      break;
  }
  // A run-time error ends its level with 300540 whatever it was: its own
  // message says which.
  if (result == INVOC_RUN_ERROR && ii_run_error_msg() != 0) return la_words(ii_run_error_msg(), {process});
  if (result > INVOC_UNWIND) return la_words(result, {process});
  return "the start process " + process + " ended with result " + std::to_string(result);
}

int get_uid(uint8_t* user, int* admin) {
  ComArea& c = *com;
  *admin = 0;
  std::memset(user, ' ', kUserRecSize);  // no user yet: a blank record with the login name
  std::memset(c.com_user_id, ' ', 3);
  c.com_dusr = 0;
  os_set_user_record(nullptr);
  TextDesc name{};
  os_uid(&name);
  std::string_view n = com_text_view(name);
  put_text(user + kUsrName, kUsrNameLen, n.data(), n.size());

  uint8_t found[kUserRecSize];
  switch (ut_read_user(nullptr, reinterpret_cast<const char*>(user + kUsrName), kUsrNameLen, found)) {
    case UT_USR_FOUND:
      std::memcpy(user, found, kUserRecSize);
      std::memcpy(c.com_user_id, user + kUsrId, 3);
      c.com_dusr = dusr_handle(user);
      os_set_user_record(user);  // its administrator flag rules what the session may open
      *admin = user[kUsrAdmin] == '1';
      return 1;
    case UT_USR_NO_FILE:
      // First run: no USER file yet, so nobody could be refused.
      *admin = 1;
      return 1;
    case UT_USR_UNREADABLE:
      return 0;  // a USER file that exists but cannot be read grants nothing
    default:
      break;
  }
  // Unknown user: accepted (as administrator) only while the file is empty.
  uint8_t first[kUserRecSize];
  int any = ut_read_user(nullptr, nullptr, 0, first);
  if (any == UT_USR_MISSING) {
    *admin = 1;
    return 1;
  }
  return 0;
}

int bi_user_reader(const char* user_id, const char* name, size_t name_len, uint8_t* record) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DUSR_FDB(&f, k, s);
  f.fdb_opt = FI_OPT_NO_SYSDIR;
  f.fdb_acc = 1;
  f.fdb_shr = 15;
  if (!fm_open(&f, com->com_gbl_scope)) {
    // Only a USER file whose data file is not there at all is missing.
    return f.fdb_stat == FI_FILE_NOT_FOUND ? UT_USR_NO_FILE : UT_USR_UNREADABLE;
  }
  ARB* arb = f.fdb_arb;
  uint8_t rec[kUserRecSize];
  std::memset(rec, ' ', sizeof rec);
  arb->arb_rec = rec;
  arb->arb_rlen = kUserRecSize;
  int ok;
  if (user_id != nullptr) {
    std::memcpy(rec + kUsrId, user_id, 3);
    arb->arb_key_no = 0;
    arb->arb_mod = ARB_EXACT;
    ok = fm_read(arb);
  } else if (name != nullptr) {
    put_text(rec + kUsrName, kUsrNameLen, name, name_len < kUsrNameLen ? name_len : kUsrNameLen);
    arb->arb_key_no = 1;
    arb->arb_mod = ARB_EXACT;
    ok = fm_read(arb);
  } else {
    arb->arb_key_no = 0;
    arb->arb_mod = ARB_FIRST;
    ok = fm_start(arb);
    if (ok) {
      arb->arb_rec = rec;
      arb->arb_rlen = kUserRecSize;
      arb->arb_mod = 0;
      ok = fm_rdnxt(arb);
    }
  }
  uint32_t st = arb->arb_stat;
  arb->arb_mod = 0;
  fm_close(arb);
  if (ok) {
    std::memcpy(record, rec, kUserRecSize);
    return UT_USR_FOUND;
  }
  // No such record, or no record at all; anything else is a file that
  // cannot be read.
  return st == FI_NOF || st == FI_EOF ? UT_USR_MISSING : UT_USR_UNREADABLE;
}

int bi_authenticate(uint8_t* user, int* admin) {
  *admin = 0;
  if (!ss_authenticate()) {
    // A wrong password leaves no user id: the check switch tells it from
    // an unknown user by the id field not being blank.
    std::memset(user, 0, kUserRecSize);
    std::memset(com->com_user_id, ' ', 3);
    com->com_dusr = 0;
    os_set_user_record(nullptr);
    return 0;
  }
  return get_uid(user, admin);
}

// ---------------------------------------------------------------- session hooks
//
// Hooks run as processes of the system applications with origin letter
// "k"; none runs in a detached session. The current database is the
// caller's again when a hook returns.

namespace {
void run_hook_invoc(void* inv) { pi_exec(static_cast<uint8_t*>(inv)); }

struct SaveDb {
  char db[3];
  SaveDb() { std::memcpy(db, com->com_db, 3); }
  ~SaveDb() { std::memcpy(com->com_db, db, 3); }
};

void hook_invoc(uint8_t* inv, const char* ap, const char* ver, const char* name) {
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, ap, ver, PT_SUBR, name, 'k');
  inv[INVOC_KIND] = 2;
}

// A terminal-emulator hook: the process named in the system parameters at
// name_off (application and version at 380 and 383, database at 30), or
// dflt of "0AD" with a blank database. Runs at the caller's level.
void keaterm_hook(int name_off, const char* dflt) {
  ComArea& c = *com;
  if (c.com_keaterm != 1 || c.com_detached) return;
  uint8_t inv[kInvocSize];
  SaveDb saved;
  if (const uint8_t* sp = pi_get_dsysparm()) {
    hook_invoc(inv, "", "", "");
    std::memcpy(inv + INVOC_AP, sp + kSysparmKeaAp, 3);
    std::memcpy(inv + INVOC_VER, sp + kSysparmKeaVer, 2);
    std::memcpy(inv + INVOC_NAME, sp + name_off, 30);
    std::memcpy(c.com_db, sp + kSysparmDb, 3);
  } else {
    hook_invoc(inv, "0AD", "00", dflt);
    std::memset(c.com_db, ' ', 3);
  }
  pi_exec(inv);
}
}  // namespace

uint32_t do_global_subr(const char* name) {
  ComArea& c = *com;
  if (c.com_detached != 0 || c.com_user_ok != 1) return INVOC_OK;
  uint8_t inv[kInvocSize];
  hook_invoc(inv, "0LA", "00", name);
  SaveDb saved;
  MARK(MARK_PROC, run_hook_invoc, inv, cleanup);
  return invoc_result(inv);
}

uint32_t do_global_startup() { return do_global_subr("SESSION (BEGIN)"); }
void do_global_shutdown() { do_global_subr("SESSION (END)"); }
void do_keaterm_startup() { keaterm_hook(kSysparmKeaStart, "KEATERM (STARTUP)"); }
void do_keaterm_shutdown() { keaterm_hook(kSysparmKeaExit, "KEATERM (EXIT)"); }

void do_set_acl_mode() {
  ComArea& c = *com;
  c.com_acl_timeout = 0;
  c.com_acl_timeout_key = -1;
  c.com_acl_abort = ' ';
  const uint8_t* sp = pi_get_dsysparm();
  if (sp != nullptr && sp[kSysparmAcl] != ' ') {
    uint8_t b = sp[kSysparmAcl];
    c.com_acl_on = b & 1;
    c.com_acl_flags[0] = b & 2;
    c.com_acl_flags[1] = b & 4;
    c.com_acl_flags[2] = sp[kSysparmAcl + 1];
  } else {
    c.com_acl_on = 0;
    c.com_acl_flags[0] = 0;
    c.com_acl_flags[1] = 0;
    c.com_acl_flags[2] = ' ';
  }
}

// ---------------------------------------------------------------- resident processes

namespace {
HandleTable<PCB>& resident_handles() {
  static HandleTable<PCB> pcbs("resident PCB");
  return pcbs;
}

HandleTable<PlModule>& module_handles() {
  static HandleTable<PlModule> modules("directory module");
  return modules;
}

void pcb_invoc(PCB* pcb, const uint8_t* ap, const uint8_t* ver, uint8_t type, const uint8_t* name) {
  uint8_t* inv = pcb->invoc;
  std::memcpy(inv, pi_invoc, kInvocSize);
  std::memcpy(inv + INVOC_AP, ap, 3);
  std::memcpy(inv + INVOC_VER, ver, 2);
  inv[INVOC_TYPE] = type;
  std::memcpy(inv + INVOC_NAME, name, 30);
  inv[INVOC_KIND] = 2;
  std::memset(pcb->lang, ' ', 3);
}
}  // namespace

void load_std_proc() {
  ComArea& c = *com;
  c.com_tb_pcb = 0;
  fp_set_std_toolbar(nullptr);
  auto* pcb = static_cast<PCB*>(mm_alloc(mm_scope_pool(), sizeof(PCB)));
  std::memset(static_cast<void*>(pcb), 0, sizeof(PCB));
  uint8_t name[30];
  put_text(name, 30, "STANDARD TOOLBARS");
  pcb_invoc(pcb, reinterpret_cast<const uint8_t*>("0LA"), reinterpret_cast<const uint8_t*>("00"), PT_INPUT, name);
  pi_hook_proc(pcb, 3, nullptr);
  if (!pl_get(pcb, 0)) {
    mm_free(pcb);
    return;
  }
  pi_shr_data(pcb, c.com_gbl_scope, c.com_scope_lvl);
  pi_open_fi(pcb);
  // Its start event point belongs to the interpreter, which runs it once
  // compiled modules carry code; the toolbar is resident from here on.
  pcb->result = INVOC_OK;
  c.com_tb_pcb = resident_handles().put(pcb);
  fp_set_std_toolbar(pcb);
}

void load_dir_proc(void*) {
  ComArea& c = *com;
  const uint8_t* sp = pi_get_dsysparm();
  if (sp != nullptr && sp[kSysparmDirType] == 1) {
    char db[3];
    std::memcpy(db, sp + kSysparmDirDb, 3);
    if (const uint8_t* ddb = pi_get_ddb(db)) {
      PCB dir{};
      PCB* pcb = &dir;
      pcb_invoc(pcb, sp + kSysparmDirAp, ddb + kDdbVer, sp[kSysparmDirType], sp + kSysparmDirName);
      pi_hook_proc(pcb, 3, reinterpret_cast<const uint8_t*>(db));
      if (pl_get(pcb, 0)) {
        if (ARB* img = pl_em_images(pcb)) {
          img->arb_key_no = 0;
          img->arb_mod = 0;
          if (fm_start(img) && fm_rdnxt(img)) {
            static HandleTable<uint8_t> images("directory image");
            c.com_dir_img = images.put(img->arb_rec);
            c.com_dir_em = module_handles().put(pcb->module);
          }
        }
      }
    }
  }
  load_std_proc();
}

// ---------------------------------------------------------------- first run

namespace {
constexpr const char* kSysApps[4][2] = {
    {"0AD", "Application Design"},
    {"0DB", "Database Management"},
    {"0LA", "Kivo Runtime"},
    {"0SA", "System Administration"},
};

// The APPL file through the file manager.
FDB appl_fdb;
KDB appl_kdb[3];
SDB appl_sdb[7];
uint8_t appl_kind = FI_KIND_DISK;

void build_appl_fdb() {
  init_sdb_func(&appl_sdb[0], 0, 4, 3, SDB_TEXT, '+');
  init_sdb_func(&appl_sdb[1], 0, 7, 2, SDB_TEXT, '+');
  init_sdb_func(&appl_sdb[2], 0, 0, 2, SDB_TEXT, '+');
  init_sdb_func(&appl_sdb[3], 0, 2, 2, SDB_TEXT, '+');
  init_sdb_func(&appl_sdb[4], 0, 4, 3, SDB_TEXT, '+');
  init_sdb_func(&appl_sdb[5], 0, 7, 2, SDB_TEXT, '+');
  init_sdb_func(&appl_sdb[6], 0, 4, 3, SDB_TEXT, '+');
  INIT_KDB(&appl_kdb[0], 0, '+', 0, &appl_sdb[0], 2);
  INIT_KDB(&appl_kdb[1], 1, '+', KDB_DUP, &appl_sdb[2], 3);
  INIT_KDB(&appl_kdb[2], 2, '+', 0, &appl_sdb[5], 2);
  INIT_FDB(&appl_fdb, appl_kind, kApplRecSize, 0, appl_kdb, 3);
  PATH& p = appl_fdb.fdb_path;
  std::memcpy(p.path_ap, "0SA", 3);
  std::memcpy(p.path_ver, "00", 2);
  put_text(reinterpret_cast<uint8_t*>(p.path_nam), 8, "APPL");
  std::memset(p.path_db, ' ', 3);
  p.path_type = PATH_TYPE_DATA;
  appl_fdb.fdb_size = 100;
  appl_fdb.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR;
  appl_fdb.fdb_acc = 15;
  appl_fdb.fdb_shr = 15;
}

// Opens APPL, creating it when it is missing (a create that finds the file
// opens it as it stands, installed records and all).
int bi_appl_open(uint32_t* status) {
  build_appl_fdb();
  if (fm_open(&appl_fdb, 0)) return 1;
  build_appl_fdb();
  if (fm_create(&appl_fdb, 0)) return 1;
  *status = appl_fdb.fdb_stat;
  return 0;
}

int bi_appl_has_records() {
  ARB* arb = appl_fdb.fdb_arb;
  uint8_t rec[kApplRecSize];
  arb->arb_rec = rec;
  arb->arb_rlen = kApplRecSize;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  if (!fm_start(arb)) return 0;
  arb->arb_rec = rec;
  arb->arb_mod = 0;
  return fm_rdnxt(arb);
}

// A record already on file is left as it is, and not written again: every
// start would otherwise add it and take it back (the data file's header,
// the record and its free-space block written, then the insert of its
// duplicate key refused).
int bi_appl_write(const uint8_t* rec) {
  ARB* arb = appl_fdb.fdb_arb;
  uint8_t copy[kApplRecSize];
  std::memcpy(copy, rec, kApplRecSize);
  arb->arb_rec = copy;
  arb->arb_rlen = kApplRecSize;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_EXACT;
  if (fm_read(arb)) return 1;
  std::memcpy(copy, rec, kApplRecSize);
  arb->arb_rec = copy;
  arb->arb_rlen = kApplRecSize;
  arb->arb_key_no = 0;
  arb->arb_mod = 0;
  return fm_write(arb);
}

void bi_appl_close() {
  ARB* arb = appl_fdb.fdb_arb;
  arb->arb_mod = 0;
  if (!fm_close(arb)) os_fault("BI.C", __LINE__, "can't close APPL file (%u)", unsigned(arb->arb_stat));
  appl_fdb.fdb_arb = nullptr;
}

const ApplStore kFmStore{bi_appl_open, bi_appl_has_records, bi_appl_write, bi_appl_close};
const ApplStore* appl_store = nullptr;

const ApplStore& current_store() { return appl_store != nullptr ? *appl_store : kFmStore; }
}  // namespace

const ApplStore* appl_file_store(uint8_t kind) {
  appl_kind = kind;
  return &kFmStore;
}

void chk_install_set_store(const ApplStore* store) { appl_store = store; }

void init_dap(uint8_t* rec, const char* ap, const char* ver, const char* desc) {
  std::memset(rec, ' ', kApplRecSize);
  std::memcpy(rec + 4, ap, 3);
  std::memcpy(rec + 7, ver, 2);
  put_le16(rec + 10, 0);
  put_le16(rec + 12, 0);
  put_text(rec + 14, 30, desc);
  rec[48] = 255;
  rec[49] = 255;
  put_le16(rec + 50, 0);
  std::memcpy(rec + 92, rec + 44, 48);
  put_le32(rec + 140, 0);
  rec[144] = 0;
  rec[146] = 0;
  rec[187] = 0;
  rec[251] = 0;
  ss_time(rec + 296);
  std::memcpy(rec + 304, rec + 296, 8);
}

int chk_install() {
  const ApplStore& st = current_store();
  uint32_t status = 0;
  if (!st.open(&status)) startup_err(int(status), "Cannot create APPL file");
  bool first = !st.has_records();
  for (const auto& app : kSysApps) {
    uint8_t rec[kApplRecSize];
    init_dap(rec, app[0], "00", app[1]);
    st.write(rec);  // a record that exists already stays as it is
  }
  st.close();
  if (!first) return 0;
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "0SA", "00", PT_SUBR, "INSTALL", 'k');
  MARK(MARK_PROC, run_hook_invoc, inv, cleanup);
  // The installation writes the system parameters the session looked for.
  pi_clr_dsysparm();
  return 1;
}

// ---------------------------------------------------------------- activity log

void close_usage_log() {
  AlogChannel* ch = alog_channel(com->com_usage_log);
  if (ch == nullptr) return;
  TextDesc name{};
  os_uid(&name);
  std::string_view n = com_text_view(name);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &tm);
  alog_log(ch, 0x200, "Closing  log for process %010d - user %*.*s at %s\n", int(getpid()), int(n.size()),
           int(n.size()), n.data(), when);
}

namespace {
// The end of a session whose login was refused, after BAD USER ID told the
// operator: a logout (exit status 127), whether its END ended it or, with
// nobody at a terminal, its screen went unanswered. The words go to the
// standard error too, for the script or person that started the session.
[[noreturn]] void refuse_login() {
  wm_finish();
  TextDesc name{};
  os_uid(&name);
  const std::string_view n = com_text_view(name);
  if (dusr[0] == 0)  // the password was refused (bi_authenticate)
    std::fprintf(stderr, "kivo: login refused: no matching password for \"%.*s\"\n", int(n.size()), n.data());
  else
    std::fprintf(stderr, "kivo: login refused: this installation has no user with the login name \"%.*s\"\n",
                 int(n.size()), n.data());
  os_logout();
}
}  // namespace

int bi_main(int argc, char** argv) {
  program_install();
  return bi_run(argc, argv);
}

int bi_run(int argc, char** argv) {
  ComArea& c = *com;
  mm_bottom_of_stack = &argc;

  os_load_env(argc, argv);
  ut_init();
  alog_module_init();
  ut_set_resgroup(ut_new_resgroup("*main*"));

  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if ((a[0] == '-' || a[0] == '/') && (a[1] == 'r' || a[1] == 'R')) return ru_recover_cmd(argc, argv);
    if ((a[0] == '-' || a[0] == '/') && a[1] == 'c') {
      // The character-mode client: 1 after a normal end, 0 when the
      // connection or the login failed (it said why).
      return tmnet_cli_main(argc, argv) == 1 ? 0 : 1;
    }
  }
  ss_take_secrets();

  std::string why;
  switch (os_check_cmd(argc, argv, &why)) {
    case OS_CMD_HELP:
      os_usage(stdout);
      return 0;
    case OS_CMD_BAD:
      std::fprintf(stderr, "kivo: %s\n", why.c_str());
      os_usage(stderr);
      return kExitBadOption;
    case OS_CMD_RUN:
      break;
  }

  // Without a data directory nothing can start: say which directory was
  // looked for and which setting names it, and wait for nobody.
  {
    std::string image, data;
    ss_find_image(argv[0], &image, &data);
    struct stat st {};
    const bool there = stat(data.c_str(), &st) == 0;
    if (!there || !S_ISDIR(st.st_mode)) {
      const char* z = std::getenv("ZIVUVARO");
      const bool set = z != nullptr && *z != '\0';
      std::fprintf(stderr, "KIVO Startup Failure: the data directory \"%s\" %s\n", data.c_str(),
                   there ? "is not a directory" : "does not exist");
      std::fprintf(stderr, "  %s\n", set ? "ZIVUVARO names it: set ZIVUVARO to the data directory"
                                         : "ZIVUVARO is not set: set ZIVUVARO to the data directory");
      return kExitStartupFailure;
    }
  }

  if (os_init(argc, argv) != 1) {
    // A file manager that could not start on its data server (its login
    // refused, say) said why only in the system-error log: the person who
    // started the session reads it here too.
    const char* why = la_sys_err_text();
    if (*why == '*') ++why;
    if (*why != '\0') std::fprintf(stderr, "KIVO Startup Failure: %s\n", why);
    return kExitStartupFailure;
  }
  c.com_maint = maintainer_mode();
  cv_init();
  com_set_argv(argc, argv);
  std::memset(c.com_db, ' ', 3);
  std::memset(c.com_ap, ' ', 3);
  std::memset(c.com_ver, ' ', 2);

  if (const char* s = std::getenv("KIVO_SLEEP_ON_START")) sleep(unsigned(std::strtoul(s, nullptr, 10)));

  int admin = 0;
  ut_set_user_reader(bi_user_reader);
  int authenticated = bi_authenticate(dusr, &admin);

  if (std::getenv("$SYSUIDC")) {
    int code;
    if (authenticated)
      code = admin ? 4 : 3;
    else
      code = std::memcmp(dusr, "   ", 3) == 0 ? 1 : 2;
    std::printf("%d", code);
    std::fflush(stdout);
    return code;
  }

  if (authenticated) ls_monitorUID(dusr);
  audit_sessionStart();
  os_init2();
  pi_init();

  std::memcpy(start_invoc, pi_invoc, kInvocSize);
  uint8_t mode = 0;
  int pargc = argc;
  char** pargv = argv;
  int override = os_parse_cmd(&pargc, &pargv, start_invoc, c.com_db, &mode);
  char cmd_db[3];  // the database the command line names (-d), blank when none
  std::memcpy(cmd_db, c.com_db, 3);

  uint32_t server_conn = 0;
  if (mode == 5) {
    server_conn = c.com_conn;
    c.com_conn = 0;
  }
  // A script sees the bootstrap's outcome: 0 only when every step completed.
  if (mode == 2) return bs_bootstrap() == 1 ? 0 : 1;
  if (mode == 3) return 0;

  char start_lang[3] = {'0', '0', ' '};
  if (!la_init() || !la_slct(start_lang, c.com_gbl_scope)) {
    std::string_view dp = com_text_view(c.com_data_path);
    const char* user = getlogin();
    if (user == nullptr || *user == '\0') user = "*** UNKNOWN ***";
    int ul = int(std::strlen(user));
    if (!dp.empty())
      startup_err(0,
                  "\n  Unable to open System Administration files,\n  check file protections and ZIVUVARO\n\n%s is "
                  "%*.*s\nYour User Name is '%*.*s'\n",
                  std::getenv("ZIVUVARO") ? "$ZIVUVARO" : "ZIVUVARO", int(dp.size()), int(dp.size()), dp.data(), ul,
                  ul, user);
    startup_err(0,
                "\n\tUnable to open System Administration files,\n\tcheck file protections and ZIVUVARO\nYour User "
                "Name is '%*.*s'\n",
                ul, ul, user);
  }

  if (mode == 1) {
    if (c.com_conn)
      tmnet_srv_kivokeys();
    else
      kivokeys();
  }
  if (mode == 6) {
    c.com_detached = 1;
    ls_monitor(31, 2, "", "", -1, "KivoODBC Server");
    if (std::getenv("KIVO_DATA_SERVER")) return 1;
  }

  uint32_t wm_status = 0;
  // The system parameters ask for terminal output without optimisation
  // with a "0" at byte 355.
  const uint8_t* sysparm = pi_get_dsysparm();
  wm::wm_set_init_flag(sysparm != nullptr && sysparm[355] == '0' ? 1 : 0);
  if (!wm_init(&wm_status)) {
    if (wm_status == wm::kNoDataEntryKeymap)
      startup_err(0, "Can't find a keymap for this terminal/user: %s", wm::wm_keymap_missing_why().c_str());
    startup_err(int(wm_status), "Unable to Initialize Window Manager");
  }
  pc_init();
  pl_init();
  rt_init();
  sc_init();
  ii_init();
  se_init();
  rm_init();
  fp_init();
  mp_init();
  ip_init();
  ap_init();
  qp_init();
  dd_init();

  if (mode == 5) {
    ls_monitor(31, 2, "", "", -1, "KivoNET Server");
    // The server's 1 is a normal end; a server without a connection served nothing.
    if (server_conn == 0) std::fprintf(stderr, "kivo: -fms_server serves only a client's connection (-f=<fd>)\n");
    int r = netio_serve(server_conn);
    wm_finish();
    audit_sessionEnd();
    return r == 1 ? 0 : 1;
  }
  if (mode == 6) {
    c.com_detached = 1;
    wm_finish();
    audit_sessionEnd();
    return 1;
  }

  int fallback = 0;
  choose_start(override, admin, &fallback);

  if (chk_install() == 1) {
    wm_finish();
    audit_sessionEnd();
    return 0;
  }
  if (!authenticated) {
    std::memcpy(start_invoc, pi_invoc, kInvocSize);
    invoc_name(start_invoc, "0LA", "00", PT_INPUT, "BAD USER ID", 'k');
    c.com_user_ok = 0;
  } else {
    c.com_user_ok = 1;
    // A database the command line names is one the installation defines;
    // otherwise every process would be "not found" in it.
    if (std::memcmp(cmd_db, "   ", 3) != 0 && pi_get_ddb(cmd_db) == nullptr) {
      wm_finish();
      startup_err(0, "the database %.3s (option -d) is not defined in this installation: no DATABASE record names it",
                  cmd_db);
    }
  }

  os_ready = 1;
  ut_set_fek_phrase(dusr);
  if (c.com_detached) fallback = 0;
  c.com_keaterm = std::getenv("KIVO_KEATERM") != nullptr;
  if (!c.com_detached) MARK(MARK_PLAIN, load_dir_proc, nullptr, ut_cleanup);

  do_keaterm_startup();
  do_set_acl_mode();
  int stat = 0;
  uint32_t result = 0;
  // The start process was cancelled because it could not be built: the
  // session fails even when the fall-back menu then ends normally.
  bool unbuilt = false;
  // The start process was cancelled by an error the session showed (a file
  // it cannot open, values its dictionary lacks): no user's cancel either.
  bool refused = false;
  uint8_t failed_invoc[kInvocSize];
  std::memcpy(failed_invoc, start_invoc, kInvocSize);
  if (do_global_startup() == INVOC_CANCEL) {
    stat = 1;
    result = INVOC_CANCEL;
    if (admin) {
      uint8_t menu[kInvocSize];
      kivo_menu(menu);
      MARK(MARK_PROC, run_hook_invoc, menu, cleanup);
    }
  } else {
    for (;;) {
      const uint32_t errors_before = pi_first_level_errors();
      MARK(MARK_PROC, run_hook_invoc, start_invoc, cleanup);
      result = invoc_result(start_invoc);
      if (!authenticated) refuse_login();
      if (result == INVOC_CANCEL && !unbuilt && rt_cmpl_err_count(start_invoc) > 0) {
        unbuilt = true;
        std::memcpy(failed_invoc, start_invoc, kInvocSize);
      } else if (result == INVOC_CANCEL && !unbuilt && !refused && pi_first_level_errors() != errors_before) {
        refused = true;
        std::memcpy(failed_invoc, start_invoc, kInvocSize);
      }
      switch (result) {
        case INVOC_OK:
        case INVOC_END:
        case INVOC_EXIT:
        case INVOC_CANCEL:
        case INVOC_END_SESSION:
          stat = 1;
          break;
        case INVOC_LOGOUT:
          wm_finish();
          os_logout();
        case INVOC_FATAL:
          os_set_fatal_end();  // the SQL drivers' exit handler rolls back
          os_fault("BI.C", 2289, "An unrecoverable error has occurred (signal), exiting");
          stat = 0;
          break;
        default:
          stat = 0;
          break;
      }
      if (fallback && result == INVOC_CANCEL) {
        kivo_menu(start_invoc);
        fallback = 0;
        continue;
      }
      break;
    }
  }

  do_global_shutdown();
  do_keaterm_shutdown();
  close_usage_log();
  wm_finish();
  audit_sessionEnd();
  std::string words;
  // A process the session invoked that could not be built fails the
  // session too, even when its invoker went on to a normal end.
  const std::string unbuilt_child = unbuilt || stat != 1 ? std::string() : first_unbuilt_process();
  if (unbuilt) {
    result = INVOC_CANCEL;
    words = bi_result_words(INVOC_CANCEL, failed_invoc) + ": it does not compile (its errors are listed above)";
  } else if (refused) {
    result = INVOC_CANCEL;
    words = bi_result_words(INVOC_CANCEL, failed_invoc) + " by an error (shown above)";
  } else if (!unbuilt_child.empty()) {
    result = INVOC_CANCEL;
    words = "the process " + unbuilt_child + " was cancelled: it does not compile (its errors are listed above)";
  } else if (!tmnet_srv_link_lost().empty()) {
    // Said on standard error when it was lost: whatever the start process
    // ended with, its operator was gone and its work may not be done.
    return kExitLinkLost;
  } else if (stat == 1 && os_first_sys_err().empty()) {
    return 0;
  } else if (stat == 1) {
    // The session went on after a system error: its work may not be done.
    words = bi_result_words(result, start_invoc) + ", after a system error: " + os_first_sys_err();
  } else {
    words = bi_result_words(result, start_invoc);
  }
  std::printf("KIVO startup failed because of the following\n");
  std::printf("startup error: %u\n\n", unsigned(result));
  std::fflush(stdout);
  // The same in words on the standard error, for the person or script
  // that started the session; the exit status is the result word as the
  // system cuts it (its low 8 bits).
  std::fprintf(stderr, "kivo: startup error %u: %s\n", unsigned(result), words.c_str());
  return int(result);
}
