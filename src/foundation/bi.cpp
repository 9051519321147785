// Session start-up, main loop and shutdown.
//
// main prepares the session in a fixed order, decides from the command
// line what kind of run this is, chooses the start process, runs it under a
// scope level of kind 1 and acts on the result word the run leaves in the
// invocation record.
#include "foundation/bi.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/compiler.h"
#include "dictionary/dictionary.h"
#include "drivers/drivers.h"
#include "editors/editors.h"
#include "foundation/alog.h"
#include "foundation/audit.h"
#include "foundation/com.h"
#include "foundation/cv.h"
#include "foundation/handle.h"
#include "foundation/la.h"
#include "foundation/ls.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "foundation/ssunix.h"
#include "foundation/ut.h"
#include "foundation/ut_crypt.h"
#include "interp/interp.h"
#include "nativefs/recover.h"
#include "procrt/procrt.h"
#include "report/report.h"
#include "rtlib/rtlib.h"
#include "screen/screen.h"

void* mm_bottom_of_stack;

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

void run_invoc(void* inv) { pi_exec(static_cast<uint8_t*>(inv)); }

void kivo_menu(uint8_t* inv) {
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "0LA", "00", PT_MENU, "KIVO MENU", 'k');
}

// The maintainer switch: the setting TWO_NUNS must hold exactly the
// maintainer value, which is itself a setting (KIVO_MAINT_VALUE) whose
// default is the value the system has always used.
uint8_t maintainer_mode() {
  const char* v = std::getenv("TWO_NUNS");
  const char* want = std::getenv("KIVO_MAINT_VALUE");
  if (want == nullptr || *want == '\0') want = "PIKE_UNDER_MOSS";
  return v != nullptr && std::strcmp(v, want) == 0;
}

// Reads the saved invocation of a background session, when there is one.
void read_session_file() {
  // The session file is read through the file manager; until that exists
  // the file does not open and the command-line invocation stands.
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
  std::printf("KIVO Startup Failure: %s\n", msg);
  std::fflush(stdout);
  audit_sessionEnd();
  std::exit(status);
}

int get_uid(uint8_t* user, int* admin) {
  ComArea& c = *com;
  *admin = 0;
  std::memset(user, ' ', kUserRecSize);  // no user yet: a blank record with the login name
  std::memset(c.com_user_id, ' ', 3);
  c.com_dusr = 0;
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

int bi_authenticate(uint8_t* user, int* admin) {
  *admin = 0;
  if (!ss_authenticate()) {
    // A wrong password leaves no user id: the check switch tells it from
    // an unknown user by the id field not being blank.
    std::memset(user, 0, kUserRecSize);
    std::memset(com->com_user_id, ' ', 3);
    com->com_dusr = 0;
    return 0;
  }
  return get_uid(user, admin);
}

int chk_install() { return 0; }
void load_dir_proc(void*) {}
void do_keaterm_startup() {}
void do_set_acl_mode() {}
uint32_t do_global_startup() { return INVOC_OK; }
void do_global_shutdown() {}
void do_keaterm_shutdown() {}
void close_usage_log() {}

int bi_main(int argc, char** argv) {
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
      tmnet_cli_main(argc, argv);
      return 0;
    }
  }

  if (os_init(argc, argv) != 1) return 0;
  c.com_maint = maintainer_mode();
  cv_init();
  static HandleTable<char*> argv_handles("argv");
  c.com_argc = uint16_t(argc);
  c.com_argv = argv_handles.put(argv);
  std::memset(c.com_db, ' ', 3);
  std::memset(c.com_ap, ' ', 3);
  std::memset(c.com_ver, ' ', 2);

  if (const char* s = std::getenv("KIVO_SLEEP_ON_START")) sleep(unsigned(std::strtoul(s, nullptr, 10)));

  int admin = 0;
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

  uint32_t server_conn = 0;
  if (mode == 5) {
    server_conn = c.com_conn;
    c.com_conn = 0;
  }
  if (mode == 2) return bs_bootstrap();
  if (mode == 3) return 1;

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
  if (!wm_init(&wm_status)) {
    if (wm_status == 300530) startup_err(0, "Can't find a keymap for this terminal/user");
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
    int r = netio_serve(server_conn);
    audit_sessionEnd();
    return r;
  }
  if (mode == 6) {
    c.com_detached = 1;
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
  if (do_global_startup() == INVOC_CANCEL) {
    stat = 1;
    if (admin) {
      uint8_t menu[kInvocSize];
      kivo_menu(menu);
      MARK(MARK_PROC, run_invoc, menu, cleanup);
    }
  } else {
    for (;;) {
      MARK(MARK_PROC, run_invoc, start_invoc, cleanup);
      result = invoc_result(start_invoc);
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
          std::snprintf(ut_dbg, sizeof ut_dbg, "An unrecoverable error has occurred (signal), exiting");
          os_sys_err("BI.C", 2289);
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
  if (stat == 1) return 0;
  std::printf("KIVO startup failed because of the following\n");
  std::printf("startup error: %u\n\n", unsigned(result));
  return int(result);
}
