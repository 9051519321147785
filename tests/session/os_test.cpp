// The command line: options to (start invocation, database, mode), the
// usage text, and the helpers the options use.
#include "foundation/foundation.h"
#include "session/sesstart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "procrt/procrt.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/tempdir.h"

namespace {

// Holds what one os_parse_cmd call left behind, copied out of the local buffers in parse() so that
// a test can still compare it after those buffers are gone.
struct Parsed {
  int ret = 0;
  int argc = 0;
  std::string ap, name, db, session;
  int type = 0;
  int mode = 0;
  int detached = 0;
};

// Runs os_parse_cmd on the given arguments from a known start: com is filled again, and the
// invocation, database and mode are fresh locals. Tests can therefore call it repeatedly with
// different environments or options and read either the returned copy or com itself.
Parsed parse(const std::vector<std::string>& args) {
  com_fill();
  // The program name takes index 0 as in main, so the argc values in the tables count it: no
  // arguments at all gives 1.
  std::vector<std::string> store = {"kivo"};
  store.insert(store.end(), args.begin(), args.end());
  // These pointers lead into the strings of store, so store must not grow or be edited after this
  // point. The closing nullptr matches the argv that main receives and is not counted in argc.
  std::vector<char*> av;
  for (auto& s : store) av.push_back(s.data());
  av.push_back(nullptr);
  uint8_t inv[kInvocSize];
  std::memset(inv, 0, sizeof inv);
  // The defaults are a blank application, a blank name and type PT_MENU. A case that overrides
  // nothing must show exactly these.
  invoc_name(inv, "", "00", PT_MENU, "", 'k');
  uint8_t db[3] = {' ', ' ', ' '};
  // No case expects 99, so a mode of 0 in a result shows that the parser stored it rather than
  // left the variable alone.
  uint8_t mode = 99;
  int argc = int(store.size());
  char** argv = av.data();
  Parsed p;
  // argc goes in by address and comes back as the count of arguments left over, while the strings
  // and the pointers to them must stay as they were; the loop at the end checks that.
  p.ret = os_parse_cmd(&argc, &argv, inv, db, &mode);
  p.argc = argc;
  // The fields have a fixed width, are padded with blanks and have no terminator, so they are
  // copied by length. Only the name is trimmed; an application or database that was not given
  // reads as three blanks.
  p.ap.assign(reinterpret_cast<char*>(inv + INVOC_AP), 3);
  p.name.assign(reinterpret_cast<char*>(inv + INVOC_NAME), 30);
  while (!p.name.empty() && p.name.back() == ' ') p.name.pop_back();
  p.type = inv[INVOC_TYPE];
  p.db.assign(reinterpret_cast<char*>(db), 3);
  p.session.assign(os_session_name(), 8);
  p.mode = mode;
  p.detached = com->com_detached;
  // The vector itself is never changed.
  for (size_t i = 0; i < store.size(); ++i) EXPECT_EQ(argv[i], store[i].data());
  return p;
}

// One command line and the state expected after it. ret is 1 when a start was overridden and the
// walk reached the end, otherwise 0. argc is what remains: "--KIVO_X=1 -r -C -zz file" makes 6
// with the program name, one is consumed, and 5 are left.
struct CmdCase {
  std::vector<std::string> args;
  int ret, argc;
  const char* ap;
  int type;
  const char* name;
  // Three characters, in capitals when given. In "-p=first -a=AB -d=XYZ" the walk stops at the
  // short application, so the database stays blank although its own value is usable, while the
  // name FIRST, stored before the stop, remains.
  const char* db;
  int mode;
  // Eight characters, blanks included. "night_job" has nine, so it becomes "NIGHT JO": capitals,
  // underscore to blank, last letter cut.
  const char* session;
  // Set by -s even when its value is empty, and by -fms_server, but not by -odbc_server.
  int detached;
};

TEST(ParseCmd, TableOfCommandLines) {
  const CmdCase cases[] = {
      // plain session
      {{}, 0, 1, "   ", PT_MENU, "", "   ", 0, "        ", 0},
      {{"one", "two"}, 0, 3, "   ", PT_MENU, "", "   ", 0, "        ", 0},
      // a full start process; "/" works as "-"; quotes dropped, "_" to blank
      {{"-d=xyz", "/a=abc", "-t=Job", "-p=\"my_proc\""}, 1, 1, "ABC", PT_JOB, "MY PROC", "XYZ", 0, "        ", 0},
      // type letters
      {{"-t=inq"}, 1, 1, "   ", PT_INQ, "", "   ", 0, "        ", 0},
      {{"-t=inp"}, 1, 1, "   ", PT_INPUT, "", "   ", 0, "        ", 0},
      {{"-t=sub"}, 1, 1, "   ", PT_SUBR, "", "   ", 0, "        ", 0},
      {{"-t=status"}, 1, 1, "   ", PT_STATUS, "", "   ", 0, "        ", 0},
      {{"-t=update"}, 1, 1, "   ", PT_UPDATE, "", "   ", 0, "        ", 0},
      {{"-t=query"}, 1, 1, "   ", PT_QUERY, "", "   ", 0, "        ", 0},
      {{"-t=output"}, 1, 1, "   ", PT_OUTPUT, "", "   ", 0, "        ", 0},
      {{"-t=action"}, 1, 1, "   ", PT_ACTION, "", "   ", 0, "        ", 0},
      // unknown type letter, short application, long database: the walk
      // stops, nothing is overridden and argc stays as it was
      {{"x", "-t=zip", "-p=later"}, 0, 4, "   ", PT_MENU, "", "   ", 0, "        ", 0},
      {{"-p=first", "-a=AB", "-d=XYZ"}, 0, 4, "   ", PT_MENU, "FIRST", "   ", 0, "        ", 0},
      {{"-d=ABCD"}, 0, 2, "   ", PT_MENU, "", "   ", 0, "        ", 0},
      // background session: 8 characters, detached
      {{"-s=night_job"}, 1, 1, "   ", PT_MENU, "", "   ", 0, "NIGHT JO", 1},
      {{"-s="}, 1, 1, "   ", PT_MENU, "", "   ", 0, "        ", 1},
      // run modes
      {{"-k"}, 0, 1, "   ", PT_MENU, "", "   ", 1, "        ", 0},
      {{"-b"}, 0, 1, "   ", PT_MENU, "", "   ", 2, "        ", 0},
      {{"-fms_server"}, 0, 1, "   ", PT_MENU, "", "   ", 5, "        ", 1},
      {{"-odbc_server"}, 0, 1, "   ", PT_MENU, "", "   ", 6, "        ", 0},
      // whole words are case-sensitive: -FMS_SERVER is the letter F
      // two-dash settings are consumed; R, C and unknown letters are plain
      {{"--KIVO_X=1", "-r", "-C", "-zz", "file"}, 0, 5, "   ", PT_MENU, "", "   ", 0, "        ", 0},
      {{"-w=ff", "-m=abc:vt100"}, 0, 1, "   ", PT_MENU, "", "   ", 0, "        ", 0},
      // names that would leave their directory are refused
      {{"-s=../x"}, 0, 2, "   ", PT_MENU, "", "   ", 0, "        ", 0},
      {{"-a=a/b"}, 0, 2, "   ", PT_MENU, "", "   ", 0, "        ", 0},
      {{"-d=.ab"}, 0, 2, "   ", PT_MENU, "", "   ", 0, "        ", 0},
  };
  for (const CmdCase& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    // All cases share the same checks below, so the trace is what tells which command line failed.
    SCOPED_TRACE(label);
    Parsed p = parse(c.args);
    EXPECT_EQ(p.ret, c.ret);
    EXPECT_EQ(p.argc, c.argc);
    EXPECT_EQ(p.ap, c.ap);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.db, c.db);
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.session, c.session);
    EXPECT_EQ(p.detached, c.detached);
  }
}

// Covers where the keymap comes from, weakest source last to be seen: TERM, then KIVO_KEYMAP over
// it, then -m over both, and finally the fallback when none is set. The environment outlives each
// parse, so every step depends on what the one before it set or removed.
TEST(ParseCmd, KeymapFromTerminalEnvironmentAndOption) {
  setenv("TERM", "xterm", 1);
  unsetenv("KIVO_KEYMAP");
  parse({});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_trm_type), 10), "xterm     ");
  // With no keymap named, the terminal type serves as the keymap name too. Both fields are ten
  // characters wide, so "xterm" is followed by five blanks.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_keymap), 10), "xterm     ");

  // The part before the colon is the user and is put in capitals; the part after it is the keymap
  // name.
  setenv("KIVO_KEYMAP", "usr:kmap", 1);
  parse({});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_keymap_user), 3), "USR");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_keymap), 10), "kmap      ");

  // The option wins over the variable; the keymap name keeps its case.
  parse({"-m=abc:vt100"});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_keymap_user), 3), "ABC");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_keymap), 10), "vt100     ");
  // Left in place, the variable would still name the keymap and hide the fallback tested next.
  unsetenv("KIVO_KEYMAP");

  unsetenv("TERM");
  parse({});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_keymap), 10), "WINDOWS   ");
}

// What the command line asks for before any session starts: a known
// option with a value it can use runs, the usage is asked for by four
// spellings, and an unknown option or an unusable value stops the run.
TEST(ParseCmd, CheckBeforeTheSession) {
  // One command line for os_check_cmd, the verdict expected and a piece of the reason it must
  // give.
  struct Case {
    std::vector<std::string> args;
    OsCmdCheck want;
    // Matched as a substring. An empty string is found in every text, so the cases that run or ask
    // for help put no demand on the reason.
    const char* why;  // part of the reason of a refusal
  };
  const Case cases[] = {
      {{"-a=0XY", "-t=inq", "-p=x", "-d=XDB"}, OS_CMD_RUN, ""},
      {{"plain", "--KIVO_X=1", "-fms_server", "-an=f", "-m=abc:vt100", "/v=f"}, OS_CMD_RUN, ""},
      {{"-?"}, OS_CMD_HELP, ""},
      {{"-H"}, OS_CMD_HELP, ""},
      {{"/u"}, OS_CMD_HELP, ""},
      {{"-a=0XY", "--help"}, OS_CMD_HELP, ""},
      {{"-z"}, OS_CMD_BAD, "unknown option \"-z\""},
      {{"-"}, OS_CMD_BAD, "unknown option \"-\""},
      {{"-t=bogus"}, OS_CMD_BAD, "\"bogus\" is not a process type"},
      {{"-a=AB"}, OS_CMD_BAD, "\"AB\" is not an application id"},
      {{"-d=XDBX"}, OS_CMD_BAD, "\"XDBX\" is not a database id"},
      {{"-d=../"}, OS_CMD_BAD, "may not contain"},
      {{"-s=.hidden"}, OS_CMD_BAD, "may not contain"},
      {{"-z", "--help"}, OS_CMD_BAD, "-z"},  // the first that decides wins
      // Two dashes without "NAME=" set nothing: no option either.
      {{"--bogus"}, OS_CMD_BAD, "unknown option \"--bogus\""},
      {{"--=1"}, OS_CMD_BAD, "unknown option \"--=1\""},
      // A process is named by application, type and name together.
      {{"-a=0XY", "-p=x", "-d=XDB"}, OS_CMD_BAD, "option -p needs the process type: add -t=<process_type>"},
      {{"-t=subr", "-p=x"}, OS_CMD_BAD, "option -p needs the application: add -a=<application_id>"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> store = c.args;
    // The name must go in before the pointers are taken, since an insertion moves the strings. It
    // also makes store[1] the first real argument, which the failure messages print.
    store.insert(store.begin(), "kivo");
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    std::string why;
    // The count is passed by value, and this argv has no closing nullptr, so the check has to stay
    // within the count.
    EXPECT_EQ(os_check_cmd(int(argv.size()), argv.data(), &why), c.want) << store[1];
    EXPECT_NE(why.find(c.why), std::string::npos) << store[1] << ": " << why;
  }
}

TEST(ParseCmd, StuffArgAndFindDelim) {
  uint8_t f[6];
  // Filling with 'x' first makes the blanks found later proof that the padding was written.
  std::memset(f, 'x', sizeof f);
  // The quote is dropped and the underscore becomes a blank, which leaves the four characters "AB
  // C" and two blanks to fill the width of 6.
  ss_stuff_arg(f, "a\"b_c", 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 6), "AB C  ");
  // Twelve characters are cut to the width, and no terminator is added, so the field is read by
  // length.
  ss_stuff_arg(f, "toolongvalue", 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 6), "TOOLON");
  ss_stuff_arg(f, "zz", 0);  // width 0 does nothing
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 6), "TOOLON");

  const char* t = "host:123";
  // The pointer moves to just after the delimiter. On the second call "123" holds no colon, and
  // the pointer ends at the end of the string instead of staying or becoming null.
  ss_find_delim(&t, ':');
  EXPECT_STREQ(t, "123");
  ss_find_delim(&t, ':');
  EXPECT_STREQ(t, "");
}

// The usage text as the operator sees it, its empty lines included.
TEST(ParseCmd, UsageTextAndMode3) {
  // The program itself runs as a child process with a prepared data directory, which it is told of
  // through ZIVUVARO.
  TempDir data;
  prepare_data_dir(data.path());
  ChildResult r = run_kivo({"-?"}, {{"ZIVUVARO", data.path()}});
  const std::string expected =
      "Usage:  -k                          define a new keymap\n"
      "        -m=<[user_id:]keymap_name>  override keymap ID\n"
      "        -d=<database_id>            override startup database\n"
      "        -a=<application_id>         override startup application\n"
      "        -t=<process_type>           override startup process type\n"
      "        -p=<process_name>           override startup process name\n"
      "        -i=<flat_file_name>         convert a flat file into UNIXIO format\n"
      "        -e=<data_file_name>         convert a UNIXIO file into a flat format\n"
      "        -v=<data_file_name>         verify the integrity of a UNIXIO file\n"
      "        -an=<data_file_name>        analyze a UNIXIO file\n"
      "        -r [-c] <old> <new> [<del>] recover the records of a UNIXIO file\n"
      "        -s=<session_name>           run a saved background session\n"
      "        -b                          bootstrap the system dictionaries (with TWO_NUNS=1)\n"
      "        -c                          run as the character-mode client of a broker\n"
      "        -f=<fd> -fd=<fd> -fp=<root> serve a graphical front end\n"
      "        -x=[<host>:]<port>          connect to a graphical client (plain: KIVO_ALLOW_PLAIN=1)\n"
      "        -fms_server -odbc_server    serve files or ODBC to other hosts\n"
      "        -w=<hex>                    accepted and not used\n"
      "        --<NAME>=<value>            set NAME for this run, as kivo.env does\n"
      "        -h -? -u --help             print this text\n"
      "Exit status:\n"
      "  0 after a normal end, 2 for an option or value that cannot be used; otherwise\n"
      "  the result that ended the start process, cut to 8 bits by the system.\n"
      "  -v and -an end with 1 when the file passed and 0 when it did not; -fms_server\n"
      "  with 1 when it had no client's connection. -b ends with 1 when it was\n"
      "  refused or did not complete. The client (-c) ends with 1 when its connection or\n"
      "  login failed.\n"
      "\n"
      "Restrictions:\n"
      "  An application_id and process_type must always be included when specifying\n"
      "  a process_name.  If an application_id is included without specifying a\n"
      "  process_type/name, the startup menu for the application will be used.\n"
      "\n"
      "  If no application_id is specified, the startup application and menu for the\n"
      "  database will be used.  If no database_id is specified, the startup database\n"
      "  defined for the user within System Administration is used.  If the startup\n"
      "  database is also unspecified, the Kivo main menu is used.\n"
      "\n"
      "  The valid process_types are Menu, Job, Input, Output, Update, Action,\n"
      "  Inquiry, Query, Status, and Subroutine.\n"
      "  Use underscores (_) in place of any embedded spaces within parameters.\n";
  // The whole output is compared, so any change to the usage text, even to its spacing, must be
  // made here as well.
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);  // the usage asked for is a normal end
  for (const char* opt : {"-h", "-U", "--help"}) {
    ChildResult again = run_kivo({opt}, {{"ZIVUVARO", data.path()}});
    EXPECT_EQ(again.out, expected) << opt;
    EXPECT_EQ(again.status, 0) << opt;
  }
}

// OS_GET_ENV_VARS records: lengths as found, fields cut at 255.
TEST(EnvRecord, LayoutAndCut) {
  uint8_t rec[kEnvRecSize];
  std::string long_value(300, 'v');
  // The record starts with two 32-bit little-endian lengths, followed by the name at 8 and the
  // value at 263, each 255 characters wide.
  os_env_record(rec, "KIVO_X", 6, long_value.data(), long_value.size());
  EXPECT_EQ(get_le32(rec + 0), 6u);
  // The length tells the size found, not the size stored: 300 is recorded although only 255
  // characters fit.
  EXPECT_EQ(get_le32(rec + 4), 300u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 8), 255), "KIVO_X" + std::string(249, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 263), 255), std::string(255, 'v'));
  // Ties the constant to the layout: the value field starts at 263 and ends the record at 518.
  EXPECT_EQ(263 + 255, kEnvRecSize);
}

// Names of the records that capture_record received, in order. The test must clear it before a
// run.
std::vector<std::string> g_os_written;
// Stands in for the record writer and keeps only the name of each variable. Returning 1 reports
// the record as written.
int capture_record(uint32_t arb, const uint8_t* rec, uint32_t len, uint32_t*) {
  EXPECT_EQ(arb, 77u);
  EXPECT_EQ(len, uint32_t(kEnvRecSize));
  uint32_t n = get_le32(rec);
  // The stored length can exceed the field, so it is capped at 255; otherwise a long name would
  // run on into the value.
  g_os_written.emplace_back(reinterpret_cast<const char*>(rec + 8), n < 255 ? n : 255);
  return 1;
}

TEST(EnvRecord, GetEnvVarsLeavesOutUserCredentials) {
  setenv("$SYSUID", "abc", 1);
  setenv("$SYSUIDP", "secret", 1);
  setenv("KIVO_ENVREC_PROBE", "1", 1);
  const char* const secrets[] = {"KIVO_UT_SECRET_KEY", "KIVO_MAINT_VALUE",    "KIVO_INSTALL_ID",
                                 "KIVO_UT_CTR_PREFIX", "KIVO_FEK_MARKER",     "KIVO_PREAUTH_MARKER",
                                 "KIVO_MONITOR_KEY",   "TWO_NUNS"};
  // The variables must really exist in the environment, or their absence from the output would
  // prove nothing.
  for (const char* v : secrets) setenv(v, "00", 1);
  rec_output_reset();
  EXPECT_EQ(os_get_env_vars(77), 0);  // nothing to write into yet
  g_os_written.clear();
  // From here on records reach capture_record. The hook is global, so it is taken out again right
  // after the call.
  rec_output.write = capture_record;
  int n = os_get_env_vars(77);
  rec_output_reset();
  EXPECT_EQ(n, int(g_os_written.size()));
  bool probe = false;
  for (const auto& name : g_os_written) {
    // A search from the end limited to position 0 finds only a prefix, so this one check covers
    // both $SYSUID and $SYSUIDP.
    EXPECT_NE(name.rfind("$SYSUID", 0), 0u) << name;
    for (const char* v : secrets) EXPECT_NE(name, v);
    probe = probe || name == "KIVO_ENVREC_PROBE";
  }
  // An ordinary variable must come through, otherwise an output that left out everything would
  // pass the checks above.
  EXPECT_TRUE(probe);
  unsetenv("$SYSUID");
  unsetenv("$SYSUIDP");
  unsetenv("KIVO_ENVREC_PROBE");
  for (const char* v : secrets) unsetenv(v);
}

}  // namespace
