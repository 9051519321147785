// The command line and the start of the session (sesstart.h).
#include "session/sesstart.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/ls.h"
#include "foundation/system.h"
#include "nativefs/nativefs.h"

namespace {
// Starts with null pointers. os_parse_cmd tests each one before use, so os_on_client has to run
// before it for the front-end options to connect.
OsClient g_client{};  // os_on_client

// The usage text: the options of the command line, then how the start
// process is chosen.
void print_usage(std::FILE* out) {
  static const char* const lines[][2] = {
      {"Usage:  -k                          ", "define a new keymap"},
      {"        -m=<[user_id:]keymap_name>  ", "override keymap ID"},
      {"        -d=<database_id>            ", "override startup database"},
      {"        -a=<application_id>         ", "override startup application"},
      {"        -t=<process_type>           ", "override startup process type"},
      {"        -p=<process_name>           ", "override startup process name"},
      {"        -i=<flat_file_name>         ", "convert a flat file into UNIXIO format"},
      {"        -e=<data_file_name>         ", "convert a UNIXIO file into a flat format"},
      {"        -v=<data_file_name>         ", "verify the integrity of a UNIXIO file"},
      {"        -an=<data_file_name>        ", "analyze a UNIXIO file"},
      {"        -r [-c] <old> <new> [<del>] ", "recover the records of a UNIXIO file"},
      {"        -s=<session_name>           ", "run a saved background session"},
      {"        -b                          ", "bootstrap the system dictionaries (with TWO_NUNS=1)"},
      {"        -c                          ", "run as the character-mode client of a broker"},
      {"        -f=<fd> -fd=<fd> -fp=<root> ", "serve a graphical front end"},
      {"        -x=[<host>:]<port>          ", "connect to a graphical client (plain: KIVO_ALLOW_PLAIN=1)"},
      {"        -fms_server -odbc_server    ", "serve files or ODBC to other hosts"},
      {"        -w=<hex>                    ", "accepted and not used"},
      {"        --<NAME>=<value>            ", "set NAME for this run, as kivo.env does"},
      {"        -h -? -u --help             ", "print this text"},
      {"", "Exit status:"},
      {"  0 after a normal end, 2 for an option or ", "value that cannot be used; otherwise"},
      {"  the result that ended the start process, ", "cut to 8 bits by the system."},
      {"  -v and -an end with 1 when the file passed ", "and 0 when it did not; -fms_server"},
      {"  with 1 when it had no client's connection. ", "-b ends with 1 when it was"},
      {"  refused or did not complete. The client ", "(-c) ends with 1 when its connection or"},
      {"  login failed.\n", ""},
      {"", "Restrictions:"},
      {"  An application_id and process_type must ", "always be included when specifying"},
      {"  a process_name.  If an application_id is ", "included without specifying a"},
      {"  process_type/name, the startup menu for the ", "application will be used.\n"},
      {"  If no application_id is specified, the ", "startup application and menu for the"},
      {"  database will be used.  If no database_id ", "is specified, the startup database"},
      {"  defined for the user within System ", "Administration is used.  If the startup"},
      {"  database is also unspecified, the Kivo main ", "menu is used.\n"},
      {"  The valid process_types are Menu, Job, ", "Input, Output, Update, Action,"},
      {"", "  Inquiry, Query, Status, and Subroutine."},
      {"  Use underscores (_) in place of any ", "embedded spaces within parameters."},
  };
  // Both halves of a pair are printed as one line. A "\n" inside a half adds the blank line that
  // separates two sections.
  for (const auto& l : lines) std::fprintf(out, "%s%s\n", l[0], l[1]);
}

// Application, database and session names become parts of file paths: a
// value that could leave its directory is refused like a malformed one.
// "" when the value serves, else why not.
std::string path_value_why(char option, const char* value) {
  // The reason is returned as text because os_check_cmd hands it to its caller, while
  // path_value_ok prints it for os_parse_cmd.
  if (ss_path_part_ok(value, std::strlen(value))) return "";
  return std::string("option -") + char(std::tolower(uint8_t(option))) + ": \"" + value +
         "\" may not contain \"/\" or begin with \".\"";
}

bool path_value_ok(char option, const char* value) {
  std::string why = path_value_why(option, value);
  if (why.empty()) return true;
  std::fprintf(stderr, "kivo: %s\n", why.c_str());
  return false;
}

// A front-end connection that could not be made ends the session before
// anything runs: the client was told why (when it got as far as asking),
// and the console is told here.
void end_on_failed_start(const char* option, const char* why) {
  // Null means the connection was made. Callers pass the result of a connection hook straight in,
  // so this function returns only on success.
  if (why == nullptr) return;
  std::fprintf(stderr, "kivo: option %s: the client connection failed: %s\n", option, why);
  std::fflush(stderr);
  // The status is cut to 8 bits, so the parent process sees 255.
  std::exit(-1);
}

// Process type by the first letter of the value; 0 for an unknown letter.
uint8_t process_type_of(const char* v) {
  size_t n = std::strlen(v);
  // A position past the end reads as '\0', so short values are fine: "I" alone is Input and "S"
  // alone is Status.
  auto up = [&](size_t i) { return i < n ? char(std::toupper(uint8_t(v[i]))) : '\0'; };
  switch (up(0)) {
    case 'A': return PT_ACTION;
    // The third letter tells the two apart: "INQUIRY" has Q there, "INPUT" has P.
    case 'I': return up(2) == 'Q' ? PT_INQ : PT_INPUT;
    case 'J': return PT_JOB;
    case 'M': return PT_MENU;
    case 'O': return PT_OUTPUT;
    case 'Q': return PT_QUERY;
    // The second letter decides: "SUBROUTINE" has U, while "STATUS" and other values with S are
    // taken as Status.
    case 'S': return up(1) == 'U' ? PT_SUBR : PT_STATUS;
    case 'U': return PT_UPDATE;
    default: return 0;
  }
}
// A data directory that never had the system applications installed
// holds no system directory file: the file manager could not start there.
// Says so, and how to make an installation, on the standard error; asks
// nobody. A data server's directory is the server's to check.
bool installed() {
  if (std::getenv("KIVO_DATA_SERVER") != nullptr) return true;
  const std::string sysdir = "0SA/" + std::string(ss_path_type_dir(PATH_DATA)) + "/SYSDIR.dat";
  // F_OK asks only whether the file exists, not whether it can be read or written.
  if (access((ss_sa_root() + "/" + sysdir).c_str(), F_OK) == 0) return true;
  const std::string data(com_text_view(com->com_data_path));
  // Flushed first, so that output already buffered appears ahead of the message.
  std::fflush(stdout);
  std::fprintf(stderr,
               "KIVO Startup Failure: the data directory \"%s\" is not a Kivo installation (it holds no %s)\n"
               "  make one with scripts/prepare-data %s in the source tree (make run prepares ./data there),\n"
               "  or set ZIVUVARO to an installation's data directory\n",
               data.c_str(), sysdir.c_str(), data.c_str());
  return false;
}
}  // namespace

void os_on_client(const OsClient& client) { g_client = client; }

void os_usage(std::FILE* out) { print_usage(out); }

// Looks at the arguments without acting on them; only *why is written. os_parse_cmd, in contrast,
// acts on each option as it meets it, and some of them end the process. The option letters here
// and the branches there have to be kept in step.
OsCmdCheck os_check_cmd(int argc, char** argv, std::string* why) {
  auto bad = [&](std::string text) {
    *why = std::move(text);
    return OS_CMD_BAD;
  };
  // Collected over the whole line and judged after the loop, because -p, -t and -a may come in any
  // order.
  bool process = false, type = false, application = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A leading "/" marks an option just as "-" does. Other words are plain arguments and are not
    // checked here.
    if (a[0] != '-' && a[0] != '/') continue;
    if (std::strcmp(a, "--help") == 0) return OS_CMD_HELP;
    if (a[0] == '-' && a[1] == '-') {
      // "--NAME=value" is a setting; anything else with two dashes is no
      // option kivo knows.
      const char* eq = std::strchr(a + 2, '=');
      // The second test refuses an empty name, as in "--=x".
      if (eq == nullptr || eq == a + 2) return bad(std::string("unknown option \"") + a + "\"");
      continue;
    }
    const char* opt = a + 1;
    const char* eq = std::strchr(opt, '=');
    const char* value = eq ? eq + 1 : "";
    std::string letters(opt, eq ? size_t(eq - opt) : std::strlen(opt));
    // Compared before the letters are upper-cased, so these two names match in lower case only;
    // otherwise their first letter would decide.
    if (letters == "fms_server" || letters == "odbc_server") continue;
    for (char& ch : letters) ch = char(std::toupper(uint8_t(ch)));
    // From here on the first letter decides, so "-database=ABC" is taken like "-d=ABC". A lone "-"
    // gives '\0' and ends as an unknown option.
    const char l = letters.empty() ? '\0' : letters[0];
    const std::string opt_name = std::string("-") + char(std::tolower(uint8_t(l)));
    switch (l) {
      case '?':
      case 'H':
      case 'U':
        return OS_CMD_HELP;
      case 'A':
        // "-an" takes a file name, so it leaves the switch before the tests meant for an
        // application id.
        if (letters.rfind("AN", 0) == 0) break;
        application = true;
        [[fallthrough]];
      case 'D':
        if (std::strlen(value) != 3)
          return bad("option " + opt_name + ": \"" + value + "\" is not " +
                     (l == 'A' ? "an application id" : "a database id") + " (3 characters)");
        [[fallthrough]];
      case 'S':
        // Reached by -a and -d after their length test, and directly by -s, whose name may have
        // another length.
        if (std::string w = path_value_why(l, value); !w.empty()) return bad(w);
        break;
      case 'T':
        if (process_type_of(value) == 0)
          return bad("option -t: \"" + std::string(value) +
                     "\" is not a process type (Menu, Job, Input, Output, Update, Action, Inquiry, Query, "
                     "Status or Subroutine)");
        type = true;
        break;
      case 'P':
        process = true;
        break;
      // Accepted without a look at their values; those of -x, for example, are tested in
      // os_parse_cmd when the connection is made.
      case 'B': case 'C': case 'E': case 'F': case 'I': case 'K': case 'M':
      case 'R': case 'V': case 'W': case 'X':
        break;
      default:
        return bad(std::string("unknown option \"") + a + "\"");
    }
  }
  // A process is named by its application, type and name together.
  if (process && !type) return bad("option -p needs the process type: add -t=<process_type>");
  if (process && !application) return bad("option -p needs the application: add -a=<application_id>");
  return OS_CMD_RUN;
}

void ss_find_delim(const char** text, char ch) {
  // Moves the pointer just past the first `ch`, or to the terminating NUL when there is none: with
  // ':' "ab:cd" becomes "cd", and "ab" becomes "".
  const char* p = std::strchr(*text, ch);
  *text = p ? p + 1 : *text + std::strlen(*text);
}

// Fills a fixed-width field without a terminating NUL: quotes are dropped, "_" becomes a blank,
// letters are upper-cased and the rest is blank. With width 10, "my_menu" gives "MY MENU" and
// three blanks.
void ss_stuff_arg(uint8_t* field, const char* text, size_t width) {
  if (width == 0) return;
  size_t k = 0;
  for (const char* p = text; *p && k < width; ++p) {
    // A dropped quote does not advance k, so it takes no room from the field.
    if (*p == '"') continue;
    field[k++] = *p == '_' ? ' ' : uint8_t(std::toupper(uint8_t(*p)));
  }
  std::memset(field + k, ' ', width - k);
}

void ss_parse_keymap(const char* text) {
  const char* colon = std::strchr(text, ':');
  const char* name = text;
  // "abc:vt100" sets the user part to "ABC" and the keymap to "vt100". Without a colon the user
  // part keeps what it held, which os_parse_cmd has set to the session's user id.
  if (colon) {
    put_text(com->com_keymap_user, 3, text, size_t(colon - text));
    name = colon + 1;
  }
  put_text(com->com_keymap, 10, name);
  for (uint8_t& ch : com->com_keymap_user) ch = uint8_t(std::toupper(ch));
}

// The order matters: ss_zuv_path fills in the data path that installed() names in its message, and
// installed() comes before fm_init, which could not start without the system directory file. The
// result is 0 as soon as a required step fails, else 1.
int os_init(int, char** argv) {
  os_dump_ok = std::getenv("KIVO_DUMP_CORE") != nullptr;
  ls_monitorSetup();
  if (std::getenv("KIVO_ILF_LOG")) com_dbg_ctl_bits = 0x20000000;
  com_fill();
  if (!ss_unix_init()) return 0;
  ss_time(com->com_time);
  os_set_fake_time(std::getenv("KIVO_FAKE_TIME"));
  if (!ss_zuv_path(argv[0], &com->com_aux_path, &com->com_data_path, &com->r46600)) {
    std::fprintf(stderr, "Fatal Initialization Error - Unable to retrieve installation information\n");
    return 0;
  }
  ss_trm_id(&com->com_trm_id);
  if (!installed()) return 0;
  if (!fm_init()) {
    // A data server reports nothing here; its caller sees only the result 0.
    if (!std::getenv("KIVO_DATA_SERVER")) {
      os_fault(KIVO_MODULE, __LINE__, "Unable to initialize the Generic File Handler");
    }
    return 0;
  }
  // Coded elements read their token lists from the application's dictionary.
  fm_token_install();
  return 1;
}

int os_init2() { return ss_init2(); }

// Returns 1 when an option chose what to start (-a, -d, -p, -s or -t), and 0 when none did or a
// value was refused. *mode is 1 for -k, 2 for -b, 3 for help, 5 for -fms_server, 6 for
// -odbc_server, else 0; the last such option wins.
int os_parse_cmd(int* argc, char*** argv, uint8_t* invoc, uint8_t* db, uint8_t* mode) {
  ComArea& c = *com;
  c.com_gui_front = 0;
  os_set_session_name("");
  *mode = 0;

  const char* term = std::getenv("TERM");
  // The keymap is settled in steps, each replacing the one before: the terminal type with the
  // session's user, then KIVO_KEYMAP, then -m in the loop below. The terminal type must be stored
  // first because the keymap is copied from it.
  put_text(c.com_trm_type, 10, term ? term : "WINDOWS");
  std::memcpy(c.com_keymap, c.com_trm_type, 10);
  std::memcpy(c.com_keymap_user, c.com_user_id, 3);
  if (const char* km = std::getenv("KIVO_KEYMAP")) ss_parse_keymap(km);

  if (*argc < 2) return 0;
  int override = 0;
  // Counts the words that stay for the caller: *argc ends as 1 + plain, while the argv array
  // itself is not rearranged.
  int plain = 0;
  char** av = *argv;
  for (int i = 1; i < *argc; ++i) {
    const char* a = av[i];
    if (a[0] != '-' && a[0] != '/') {
      ++plain;
      continue;
    }
    const char* opt = a + 1;
    const char* eq = std::strchr(opt, '=');
    const char* value = eq ? eq + 1 : "";
    std::string letters(opt, eq ? size_t(eq - opt) : std::strlen(opt));
    if (letters == "fms_server") {
      *mode = 5;
      c.com_detached = 1;
      continue;
    }
    if (letters == "odbc_server") {
      *mode = 6;
      continue;
    }
    if (opt[0] == '-') continue;  // "--name=value", applied by os_load_env
    for (char& ch : letters) ch = char(std::toupper(uint8_t(ch)));
    char l = letters.empty() ? '\0' : letters[0];
    if (l == '?' || l == 'H' || l == 'U') {
      print_usage(stdout);
      *mode = 3;
    } else if (letters.rfind("AN", 0) == 0) {
      // "AN" is tested ahead of the single letter A, which would otherwise take the file name for
      // an application id. The result of brfanal becomes the exit status.
      std::exit(brfanal(value, 1, 0, nullptr));
    } else if (l == 'A') {
      if (std::strlen(value) != 3 || !path_value_ok(l, value)) return 0;
      ss_stuff_arg(invoc + INVOC_AP, value, 3);
      override = 1;
    } else if (l == 'B') {
      *mode = 2;
    } else if (l == 'D') {
      if (std::strlen(value) != 3 || !path_value_ok(l, value)) return 0;
      ss_stuff_arg(db, value, 3);
      override = 1;
    } else if (l == 'E' || l == 'I') {
      // The file name may follow "=" or be the next word: "-e=x" and "-e x" mean the same. With
      // neither, the process ends with status 0.
      const char* file = eq ? value : (i + 1 < *argc ? av[i + 1] : nullptr);
      if (file == nullptr) std::exit(0);
      // This relies on brf2flat not returning, since control would otherwise run on into flat2brf
      // with the same file.
      if (l == 'E') brf2flat(file);
      flat2brf(file);
    } else if (letters.rfind("FP", 0) == 0) {
      // "FP" and "FD" are tested before the plain F branch, which accepts any other name beginning
      // with F.
      c.com_gui_front = 1;
      if (g_client.start_pipes) end_on_failed_start("-fp", g_client.start_pipes(&c.com_conn, value));
    } else if (letters.rfind("FD", 0) == 0) {
      c.com_gui_front = 1;
      c.com_sock_fd = int32_t(std::strtol(value, nullptr, 10));
      c.com_detached = 1;
      const uint8_t hello[2] = {6, 4};
      if (write(c.com_sock_fd, hello, 2) != 2) {
        // The client is gone; the window manager will find the same.
      }
    } else if (l == 'F') {
      c.com_gui_front = 1;
      // The role is set before start_ssl makes the connection that depends on it.
      if (g_client.set_role) g_client.set_role(0);
      const char* st = std::getenv("$SSL_TYPE");
      int type = 5;
      if (st && st[0] == 'P') type = 3;
      if (st && st[0] == 'S') type = 2;
      // The socket was accepted for this session: the server side.
      if (g_client.start_ssl)
        end_on_failed_start("-f", g_client.start_ssl(&c.com_conn, int(std::strtol(value, nullptr, 10)), type, nullptr));
    } else if (l == 'K') {
      *mode = 1;
    } else if (l == 'M') {
      ss_parse_keymap(value);
    } else if (l == 'P') {
      ss_stuff_arg(invoc + INVOC_NAME, value, 30);
      override = 1;
    } else if (l == 'S') {
      // Tested on the raw value, before ss_stuff_arg changes its characters and cuts it to 8.
      if (!path_value_ok(l, value)) return 0;
      char session[9];
      ss_stuff_arg(reinterpret_cast<uint8_t*>(session), value, 8);
      // ss_stuff_arg fills exactly 8 bytes and adds no end, so the ninth is set here to make a C
      // string.
      session[8] = '\0';
      os_set_session_name(session);
      override = 1;
      c.com_detached = 1;
    } else if (l == 'T') {
      uint8_t t = process_type_of(value);
      // A second test of the same kind as in os_check_cmd, so that 0 is never stored as a process
      // type.
      if (t == 0) return 0;
      invoc[INVOC_TYPE] = t;
      override = 1;
    } else if (l == 'V') {
      std::exit(brfanal(value, 0, 0, nullptr));
    } else if (l == 'W') {
      // A hexadecimal value that nothing uses.
    } else if (l == 'X') {
      std::string v(value);
      std::string host = "127.0.0.1";
      size_t colon = v.find(':');
      // "5000" keeps the local host, and "pc1:5000" gives host "pc1" and port text "5000".
      if (colon != std::string::npos) {
        host = v.substr(0, colon);
        v = v.substr(colon + 1);
      }
      // The connection is plain: only an explicit setting allows that.
      const char* allow = std::getenv("KIVO_ALLOW_PLAIN");
      // Only the exact value "1" allows it. end_on_failed_start does not return for a reason, so
      // the port is not even looked at.
      if (allow == nullptr || std::strcmp(allow, "1") != 0) end_on_failed_start("-x", "plain transport is not allowed");
      char* end = nullptr;
      const unsigned long port = std::strtoul(v.c_str(), &end, 10);
      // "80x" stops at the x and is refused, and an empty text is refused outright. A number too
      // large for strtoul comes back as its maximum and fails the range test, which also makes the
      // cast to 16 bits below lossless.
      if (v.empty() || *end != '\0' || port < 1 || port > 65535)
        end_on_failed_start("-x", "the port is not a number from 1 to 65535");
      if (g_client.conn_to_host)
        end_on_failed_start("-x", g_client.conn_to_host(&c.com_conn, host.c_str(), uint16_t(port), 3));
    } else {
      // Options without a branch here, such as -r and -c, count as plain words and so stay in
      // *argc.
      ++plain;
    }
  }
  *argc = 1 + plain;
  return override;
}
