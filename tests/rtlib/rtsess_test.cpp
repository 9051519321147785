// Session, security and recovery routines: the password check and the
// session's user, a user's right, the identity switch, message copies,
// the internal-error record, unwinding to a labelled ancestor and stopping
// another process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dictionary/dictionary_testseam.h"
#include "dictionary/dictionary.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "foundation/memory.h"
#include "foundation/services.h"
#include "memfile.h"
#include "mkdata.h"
#include "passcall.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtsess.h"
#include "rtlib/rtlib_testseam.h"
#include "session/la.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/tempdir.h"

namespace {

using namespace rtsess;

std::string sess_blank(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The USER file as the check reads it: login name -> record.
std::map<std::string, std::string> g_users;

// By id, or by name cut to the record's 80 characters as the USER file's
// key holds it.
int user_reader(const char* id, const char* name, size_t name_len, uint8_t* record) {
  std::string key = name != nullptr ? std::string(name, std::min(name_len, kUsrNameLen)) : "";
  key.erase(key.find_last_not_of(' ') + 1);
  for (const auto& [login, rec] : g_users) {
    if (id != nullptr ? std::memcmp(rec.data(), id, 3) == 0 : name != nullptr && login == key) {
      std::memcpy(record, rec.data(), kDusrSize);
      return UT_USR_FOUND;
    }
  }
  return UT_USR_MISSING;
}

void add_user(const char* id, const char* login, const char* password, const char* profile) {
  std::string rec(kDusrSize, ' ');
  std::memcpy(rec.data(), id, 3);
  std::memcpy(rec.data() + kUsrName, login, std::strlen(login));
  std::memcpy(rec.data() + kDusrProfile, profile, std::strlen(profile));
  rec[kDusrAdmin] = '0';
  if (password != nullptr) {
    rec.replace(kUsrPwd, kUtPwdLen, stored_password(id, password));
  }
  g_users[login] = rec;
}

class RtSess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    pidict_reset_for_tests();
    ut_crypt_reset_for_tests();
    std::string err;
    // CLERK grants class 5 in ABC, nothing else.
    ASSERT_EQ(mkdata_load_text("file PROFILE\nrec 0=CLERK 30=ABC 64=zero:1276 64=u8:32\n", &err, ".", true), 1)
        << err;
    pidict_reset_for_tests();
    g_users.clear();
    ut_set_user_reader(user_reader);
    add_user("ALI", "alice", "s3cret", "CLERK");
    add_user("BOB", "bob", nullptr, "CLERK");
  add_user("ZED", std::string(80, 'z').c_str(), "s3cret", "CLERK");
    std::memcpy(com->com_db, "ABC", 3);
    std::memcpy(com->com_user_id, "OLD", 3);
    com->com_dusr = 0;
    std::memset(r16, ' ', sizeof r16);
    slots[16] = r16;
    caller = pi_pcb_new();
    caller->ira_slots = slots;
    caller->ira_slot_count = 16;
  }
  void TearDown() override {
    pi_pcb_free(caller);
    ut_set_user_reader(nullptr);
    os_set_user_record(nullptr);
    rtsess_reset_for_tests();
    pidict_reset_for_tests();
    unsetenv("KIVO_PREAUTH_MARKER");
  }
  int authenticate(const std::string& user, const std::string& password) {
    std::string u = sess_blank(user, 90), p = sess_blank(password, 20);
    PassCall c;
    c.field(u.data(), 90);
    c.field(p.data(), 20);
    return c.call(RT_AUTHENTICATE, caller);
  }
  MemFiles files;
  FmDataDir data;
  uint8_t r16[3];
  uint8_t* slots[17] = {};
  PCB* caller = nullptr;
};

// The password check: accepted only for a known user with the stored
// password; the marker of pre-authenticated passwords counts for nothing.
// An accepted user becomes the session's user and the caller's user id; a
// refused one leaves both as they were. Nothing goes into the environment.
TEST_F(RtSess, AuthenticateTheSessionUser) {
  setenv("KIVO_PREAUTH_MARKER", "PRE:", 1);
  struct Case {
    const char* what;
    std::string user;
    const char* password;
    int rc;
  } cases[] = {
      {"empty id", "", "s3cret", 1},
      {"empty password", "alice", "", 1},
      {"wrong password", "alice", "s3cre", 2},
      {"longer password", "alice", "s3cret!", 2},
      {"the marker", "alice", "PRE:anything", 2},
      {"unknown user", "carol", "s3cret", 2},
      {"a longer name cut to a known one", std::string(80, 'z') + "q", "s3cret", 2},
      {"a user without password", "bob", "x", 2},
      {"right password", "alice", "s3cret", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(authenticate(c.user, c.password), c.rc);
    EXPECT_EQ(std::getenv("$SYSUID"), nullptr);
    EXPECT_EQ(std::getenv("$SYSUIDP"), nullptr);
    const bool accepted = c.rc == 0;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_user_id), 3), accepted ? "ALI" : "OLD");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r16), 3), accepted ? "ALI" : "   ");
    EXPECT_EQ(com->com_dusr != 0, accepted);
  }
  ASSERT_NE(os_user_record(), nullptr);
  EXPECT_EQ(std::memcmp(os_user_record(), "ALIalice", 8), 0);
  // A refusal now keeps the accepted user.
  EXPECT_EQ(authenticate("bob", "x"), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_user_id), 3), "ALI");
}

// A user's right: each bad argument with its status; modes 1 and 3 allow
// once the arguments are valid; mode 2 asks the user's profile in the
// current database.
TEST_F(RtSess, CheckAUsersRight) {
  struct Case {
    const char* what;
    const char* cls;
    const char* user;
    const char* ap;
    int mode;  // -1: no mode field
    int rc;
    uint32_t status;
  } cases[] = {
      {"blank class", "    ", "ALI", "ABC", 2, -1, kChkSecrBadArg},
      {"blank user", "0005", "   ", "ABC", 2, -1, kChkSecrNoUser},
      {"unknown user", "0005", "ZZZ", "ABC", 2, -1, kChkSecrNoUser},
      {"blank application", "0005", "ALI", "   ", 2, -1, kChkSecrNoAppl},
      {"no mode", "0005", "ALI", "ABC", -1, -1, kChkSecrBadArg},
      {"mode 4", "0005", "ALI", "ABC", 4, -1, kChkSecrBadArg},
      {"mode 0", "0005", "ALI", "ABC", 0, -1, kChkSecrBadArg},
      {"mode 1", "0006", "ALI", "ABC", 1, 1, 0},
      {"mode 3", "0006", "ALI", "ABC", 3, 1, 0},
      {"mode 2 granted", "0005", "ALI", "ABC", 2, 1, 0},
      {"mode 2 denied", "0006", "ALI", "ABC", 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t status = 12345;
    char cls[4], user[3], ap[3];
    std::memcpy(cls, c.cls, 4);
    std::memcpy(user, c.user, 3);
    std::memcpy(ap, c.ap, 3);
    uint8_t mode = uint8_t(c.mode);
    PassCall p;
    p.field(&status, 4, kElemBinary);
    p.field(cls, 4);
    p.field(user, 3);
    p.field(ap, 3);
    if (c.mode >= 0) p.field(&mode, 1, kElemBinary);
    EXPECT_EQ(p.call(RT_CHK_SECR, caller), c.rc);
    EXPECT_EQ(status, c.status);
  }
}

// Message copies: the target emptied, each message a record of sequence,
// the list record's number word, level and text; the source left as it was.
TEST_F(RtSess, CopiesAMessageListIntoAFile) {
  ARB* target = files.create("MSGS", kRtMsgRec, {{0, 4, SDB_BINARY | SDB_UNSIGNED}});
  MemFiles::add(target, std::string(kRtMsgRec, 'z'));  // an earlier copy
  rt_copy_messages(0, target);
  EXPECT_TRUE(MemFiles::records(target, kRtMsgRec).empty()) << "no source: emptied";

  const uint32_t list = la_create_fi(300, com->com_gbl_scope);
  ASSERT_NE(list, 0u);
  rt_copy_messages(list, target);
  EXPECT_TRUE(MemFiles::records(target, kRtMsgRec).empty()) << "an empty source";
  auto add = [&](uint16_t level, const std::string& text) {
    uint8_t* r = la_msg_rec(list);
    put_le16(r + 4, level);
    put_le16(r + 6, uint16_t(text.size()));
    std::memcpy(r + 8, text.data(), text.size());
    ASSERT_EQ(la_add_msg(list, 0, nullptr), 1);
  };
  add(1, "Check the totals");
  add(3, std::string(250, 'x'));
  caller->msg_list = list;
  MemFiles::add(target, std::string(kRtMsgRec, 'z'));
  PassCall p;
  p.file(fm_arb_handles.put(target));
  EXPECT_EQ(p.call(RT_GET_MESSAGES, caller), 1);
  const std::vector<std::string> want = {
      std::string("\x01\0\0\0\0\0\0\0\x03", 9) + std::string(200, 'x'),
      std::string("\x02\0\0\0\0\0\0\0\x01", 9) + sess_blank("Check the totals", 200),
  };
  EXPECT_EQ(MemFiles::records(target, kRtMsgRec), want);
  uint8_t buf[kLaListHead + 300];
  EXPECT_EQ(la_list_rec(list, 1, buf, sizeof buf), kLaListHead + 16) << "the source keeps its messages";
  EXPECT_EQ(la_list_rec(list, 0, buf, sizeof buf), kLaListHead + 250);
  // The messages of a show reach only a process the show runs: outside one
  // the copy is empty, whatever the caller's own list holds.
  PassCall shown;
  shown.file(fm_arb_handles.put(target));
  EXPECT_EQ(shown.call(RT_GET_PRNT_MESSAGES, caller), 1);
  EXPECT_TRUE(MemFiles::records(target, kRtMsgRec).empty());
  caller->msg_list = 0;
  la_free_fi(list);
}

// The internal-error record goes out and comes back whole; a block shorter
// than the record is refused with nothing written.
TEST_F(RtSess, ErrorRecordRoundTrip) {
  std::vector<uint8_t> saved(kSysErrSize);
  rt_get_syserr(saved.data());
  std::vector<uint8_t> in(kSysErrSize);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + 3);
  {
    PassCall p;
    p.field(in.data(), kSysErrSize);
    EXPECT_EQ(p.call(RT_PUT_SYSERR), 1);
  }
  std::vector<uint8_t> out(kSysErrSize + 4, 0xEE);
  {
    PassCall p;
    p.field(out.data(), kSysErrSize);
    EXPECT_EQ(p.call(RT_GET_SYSERR), 1);
  }
  EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
  EXPECT_EQ(out[kSysErrSize], 0xEE);
  std::vector<uint8_t> small(kSysErrSize - 1, 0xAB);
  for (auto fn : {RT_GET_SYSERR, RT_PUT_SYSERR}) {
    PassCall p;
    p.field(small.data(), uint32_t(small.size()));
    EXPECT_EQ(p.call(fn), 0);
  }
  EXPECT_EQ(small, std::vector<uint8_t>(kSysErrSize - 1, 0xAB));
  rt_get_syserr(out.data());
  EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << "a short block replaces nothing";
  rt_put_syserr(saved.data());
}

// Unwinding: the search starts at the invoker; a label only the caller
// carries, or none at all, does not unwind.
TEST_F(RtSess, UnwindToALabelledAncestor) {
  PCB* top = pi_pcb_new();
  PCB* mid = pi_pcb_new();
  top->pool = mid->pool = caller->pool = mm_scope_pool();
  put_le32(mid->invoc + INVOC_PCB, pi_pcb_handle(top));
  put_le32(caller->invoc + INVOC_PCB, pi_pcb_handle(mid));
  auto set_label = [](PCB* pcb, const std::string& label) {
    std::string l = sess_blank(label, 12);
    PassCall p;
    p.field(l.data(), 12);
    return p.call(RT_SET_UNWIND_LABEL, pcb);
  };
  ASSERT_EQ(set_label(top, "TOP"), 1);
  EXPECT_STREQ(top->unwind_label, "TOP");
  ASSERT_EQ(set_label(caller, "SELF"), 1);
  struct Run {
    PCB* pcb;
    std::string label;
    int rc = -1;
  };
  auto unwind = [](void* arg) {
    auto* r = static_cast<Run*>(arg);
    std::string l = sess_blank(r->label, 12);
    PassCall p;
    p.field(l.data(), 12);
    r->rc = p.call(RT_UNWIND_TO_LABEL, r->pcb);
  };
  for (const char* none : {"SELF", "NOWHERE"}) {
    Run r{caller, none};
    EXPECT_EQ(MARK(MARK_PLAIN, unwind, &r, nullptr), INVOC_OK) << none;
    EXPECT_EQ(r.rc, 0) << none;
    EXPECT_EQ(pi_unwind_request(), nullptr);
  }
  Run r{caller, "TOP"};
  EXPECT_EQ(MARK(MARK_PLAIN, unwind, &r, nullptr), INVOC_UNWIND);
  EXPECT_EQ(r.rc, -1) << "the call never returned";
  ASSERT_NE(pi_unwind_request(), nullptr);
  EXPECT_STREQ(pi_unwind_request(), "TOP");
  pi_set_unwind_request(nullptr);
  pi_pcb_free(mid);
  pi_pcb_free(top);
}

// Stopping a process: 0 asks for nothing; a negative pid (a process group,
// or every process) is refused with nothing signalled; a live child is
// terminated; a pid no longer there gives the system's text. The message
// is cut to its field.
TEST_F(RtSess, KillOneProcessOnly) {
  auto child = [](bool own_group) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (own_group) setpgid(0, 0);
      execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (own_group) setpgid(pid, pid);
    return pid;
  };
  auto kill_pid = [](int32_t pid, size_t size, std::string* message) {
    std::string m(size, '#');
    PassCall p;
    p.field(&pid, 4, kElemBinary);
    p.field(m.data(), uint32_t(size));
    const int rc = p.call(RT_KILL_PID);
    *message = m;
    return rc;
  };
  const pid_t grouped = child(true);
  ASSERT_GT(grouped, 0);
  std::string m;
  struct Case {
    int32_t pid;
    size_t size;
    int rc;
    std::string message;
  } cases[] = {
      {0, 20, 1, sess_blank("No pid passed in", 20)},
      {0, 6, 1, "No pid"},
      {-1, 20, 0, sess_blank("Invalid pid", 20)},
      {-7, 20, 0, sess_blank("Invalid pid", 20)},
      {-grouped, 20, 0, sess_blank("Invalid pid", 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid);
    EXPECT_EQ(kill_pid(c.pid, c.size, &m), c.rc);
    EXPECT_EQ(m, c.message);
  }
  int status = 0;
  EXPECT_EQ(waitpid(grouped, &status, WNOHANG), 0) << "the process group was signalled";
  for (pid_t pid : {grouped, child(false)}) {
    EXPECT_EQ(kill_pid(pid, 20, &m), 1);
    EXPECT_EQ(m, sess_blank("Process killed", 20));
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  }
  EXPECT_EQ(kill_pid(grouped, 40, &m), 0);
  EXPECT_EQ(m, sess_blank(std::strerror(ESRCH), 40));
}

// The identity switch, as root only: a process whose real user is
// "nobody" creates a file as nobody after RT_SET_UID (a second one keeps
// the engine's id), and as root again after RT_SET_KIVO; RT_SET_KIVO with
// no id saved does nothing.
TEST(RtSessUid, SwitchesToTheRealUserAndBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the switch changes the process's user id";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string as_user = dir.file("as-user"), as_engine = dir.file("as-engine");
  const pid_t pid = fork();
  if (pid == 0) {
    int fail = 0;
    if (setreuid(nobody->pw_uid, 0) != 0) _exit(10);
    if (rt_set_kivo() != 0 || geteuid() != 0) fail |= 1;
    if (rt_set_uid() != 1 || geteuid() != nobody->pw_uid) fail |= 2;
    close(open(as_user.c_str(), O_CREAT | O_WRONLY, 0644));
    if (rt_set_uid() != 1 || !rt_uid_switched()) fail |= 4;
    if (rt_set_kivo() != 1 || geteuid() != 0) fail |= 8;
    close(open(as_engine.c_str(), O_CREAT | O_WRONLY, 0644));
    if (rt_set_kivo() != 0) fail |= 16;
    _exit(fail);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat st {};
  ASSERT_EQ(stat(as_user.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  ASSERT_EQ(stat(as_engine.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
