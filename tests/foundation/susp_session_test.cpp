// Whole sessions around a background submission (tests/data/susp-run.txt).
// kivo starts BG TOP, whose frame's automatic child BG WORK is detached and
// submitted; and kivo -session=NAME starts from a SESSION file that holds
// BG WORK suspended, resumes it, and BG WORK prints what it finds in its
// areas.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"
#include "foundation/internal/invoc.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "support/session.h"

namespace {
namespace fs = std::filesystem;

std::string u32(uint32_t v) {
  std::string s(4, '\0');
  put_le32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

class SuspSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "susp-run.txt"}), "");
    write_file(s.dir.file("kivo_submit"), read_file(KIVO_SOURCE_DIR "/tools/scripts/kivo_submit"));
    chmod(s.dir.file("kivo_submit").c_str(), 0700);
  }
  std::map<std::string, std::string> env() const {
    return {{"KIVO_SCRIPT_LOG", s.dir.file("submit.log")}, {"KIVO_SESSION_LOG", s.dir.file("session.log")}};
  }
  // The SESSION file's name the submit script was given ("" for none).
  std::string submitted_name() const {
    std::istringstream in(read_file(s.dir.file("submit.log")));
    for (std::string l; std::getline(in, l);)
      if (l.rfind("-session=", 0) == 0) return l.substr(9);
    return "";
  }
  // Writes SESSION file `name` into the session's data directory.
  void write_session(const char* name, const std::vector<std::string>& recs) {
    FmDataDir data(s.dir.path());
    ASSERT_TRUE(data.ok());
    FDB f;
    pi_sess_fdb(&f, name);
    ASSERT_EQ(FM_CREATE(&f, 0, 0, FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR | FI_OPT_LEAVE_OPEN, 15, 0), 1) << f.fdb_stat;
    for (const std::string& r : recs)
      ASSERT_EQ(fm_put_rec(f.fdb_arb, reinterpret_cast<const uint8_t*>(r.data()), uint16_t(r.size())), 1);
    ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
  }
  Session s;
};

// Without the background switch a detached, submitted child runs in the
// session.
TEST_F(SuspSession, WithoutTheBackgroundSwitchASubmittedChildRunsInTheSession) {
  ChildResult r = s.start("output", "bg_top", env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "TOP TOP\nWORK FRESH  \n") << r.err;  // no queue, no options
  EXPECT_EQ(read_file(s.dir.file("submit.log")), "");
  EXPECT_EQ(s.log(), "0XY/01/XDB OUTPUT BG TOP\n0XY/01/XDB SUBROUTINE BG WORK\n");
}

// The background session starts the process its SESSION file names, in
// its database, and the process finds the area it was suspended with
// (BG-NOTE: category 1, index 11) where a fresh start has "FRESH".
TEST_F(SuspSession, TheBackgroundSessionResumesTheSuspendedProcess) {
  std::string hdr(kSessHdrSize, '\0');
  auto* inv = reinterpret_cast<uint8_t*>(hdr.data());
  invoc_name(inv, "0XY", "01", PT_SUBR, "BG WORK", 'k');
  inv[INVOC_KIND] = INVOC_TYPE_DET;
  inv[INVOC_CHAIN_MODE] = 1;
  inv[INVOC_KEY_NO] = 255;
  std::memset(inv + INVOC_SRF_CODE, ' ', 4);
  std::memset(inv + INVOC_SQ_AP, ' ', 33);
  std::memset(inv + INVOC_PCF_AP, ' ', 3);
  std::memcpy(hdr.data() + SESS_DB, "XDB", 3);
  std::vector<std::string> recs = {hdr, std::string(1, '\1'), "SAAS", u32(0), u32(1)};
  std::string head(kSessSaaFirst, '\0');
  put_le32(reinterpret_cast<uint8_t*>(head.data()) + SESS_SAA_LAST, 11);
  std::memcpy(head.data() + SESS_SAA_AP, "0XY01", 5);
  recs.push_back(head);
  for (uint32_t i = 0; i <= 11; ++i) {
    std::string e(kSessAdbSize, '\0');
    if (i == 11) {
      put_le32(reinterpret_cast<uint8_t*>(e.data()) + SESS_ADB_DATA, 1);
      put_le16(reinterpret_cast<uint8_t*>(e.data()) + SESS_ADB_LEN, 8);
    }
    recs.push_back(e);
  }
  recs.push_back("RESUMED ");
  for (uint32_t c = 2; c < 13; ++c) recs.push_back(u32(c));
  write_session("BGTEST01", recs);

  ChildResult r = s.run({"-session=BGTEST01"}, "KIVO_MENU=2", env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "WORK RESUMED  \n") << r.err << read_file(s.dir.file("session.log"));
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE BG WORK\n");
  std::string log = read_file(s.dir.file("session.log"));
  EXPECT_NE(log.find("resumed BGTEST01"), std::string::npos) << log;
  struct stat st{};
  ASSERT_EQ(stat(s.dir.file("session.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A background session whose SESSION file is not there cannot go on
// where it was suspended: the start fails with words naming the session,
// nothing runs and the exit status says so. A file that holds no record
// runs the command line's process instead (the session name cleared).
TEST_F(SuspSession, ABackgroundSessionWithoutItsSessionFileFailsToStart) {
  ChildResult r = s.run({"-session=NOSUCH01"}, "KIVO_MENU=2", env());
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("KIVO Startup Failure: The background session NOSUCH01 cannot start: its session file "
                       "cannot be opened ("),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.err.find("can't open suspend file"), std::string::npos) << r.err;
  EXPECT_EQ(s.log(), "");

  ASSERT_TRUE(s.empty_session_file("EMPTY001"));
  ChildResult empty = s.run({"-session=EMPTY001"}, "KIVO_MENU=2", env());
  EXPECT_EQ(empty.status, 0) << empty.out << empty.err;
  EXPECT_EQ(s.log(), "0LA/00/ MENU KIVO MENU\n");
}

// With the switch set the child is written to a SESSION file and
// submitted instead of running: the script gets each setting as its own
// argument, the options' "; touch x" as text. The background session the
// script would start resumes the child, which finds the settings it was
// submitted with in its print record.
TEST_F(SuspSession, ASubmittedChildRunsInTheBackgroundSessionItIsSubmittedTo) {
  ChildResult r = s.start("output", "bg_send", env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "") << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB OUTPUT BG SEND\n0XY/01/XDB SUBROUTINE BG WORK\n");
  std::vector<std::string> args;
  {
    std::istringstream in(read_file(s.dir.file("submit.log")));
    for (std::string l; std::getline(in, l);) args.push_back(l);
  }
  ASSERT_EQ(args.size(), 11u) << read_file(s.dir.file("submit.log")) << read_file(s.dir.file("session.log"));
  ASSERT_EQ(args[2].rfind("-session=", 0), 0u) << args[2];
  const std::string name = args[2].substr(9);
  ASSERT_EQ(name.size(), 8u);
  const std::vector<std::string> want = {
      "kivo_submit", args[1], args[2], "-mode=SPOOL", "-notify=Yes", "-date=", "-priority=HIGH", "-queue=NIGHT",
      args[8],       args[9], "-options=a b; touch x",
  };
  EXPECT_EQ(args, want);
  EXPECT_EQ(args[1].rfind("-image=", 0), 0u);
  EXPECT_FALSE(fs::exists(s.dir.file("x")));

  ChildResult bg = s.run({"-session=" + name}, "KIVO_MENU=2", env());
  ASSERT_EQ(bg.status, 0) << bg.out << bg.err;
  EXPECT_EQ(bg.out, "WORK FRESH NIGHT a b; touch x\n") << bg.err << read_file(s.dir.file("session.log"));
}

// An application whose default record gives its files a path template
// (one that keeps its design files where they were): the SESSION file is
// still where the background session looks for it, and the submitted
// child resumes there.
TEST_F(SuspSession, TheSessionFileIsFoundWhenTheApplicationsFilesHaveATemplate) {
  const std::string desc = s.dir.file("template.txt");
  write_file(desc,
             "appl 0XY 01 desc=\"Order entry\" stamp=9000,100 256=OWNPATH\n"
             "file SYSDFLT\nrec 0=OWNPATH 30=u16:1 33=\"$(root)/$(ver)/$(ap)/$(type)/$(file)\"\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), desc), "");
  ChildResult r = s.start("output", "bg_send", env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string name = submitted_name();
  ASSERT_EQ(name.size(), 8u) << read_file(s.dir.file("submit.log")) << r.err << read_file(s.dir.file("session.log"));
  ChildResult bg = s.run({"-session=" + name}, "KIVO_MENU=2", env());
  ASSERT_EQ(bg.status, 0) << bg.out << bg.err << read_file(s.dir.file("session.log"));
  EXPECT_EQ(bg.out, "WORK FRESH NIGHT a b; touch x\n") << bg.err << read_file(s.dir.file("session.log"));
}

// A work file crosses to the background: BG FILE writes two records into
// WORKT and submits BG READ; the background session resumes BG READ, whose
// read loop over WORKT finds both records.
TEST_F(SuspSession, TheResumedProcessReadsTheWorkFileItWasSubmittedWith) {
  ChildResult r = s.start("output", "bg_file", env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB OUTPUT BG FILE\n0XY/01/XDB SUBROUTINE BG READ\n");
  const std::string name = submitted_name();
  ASSERT_EQ(name.size(), 8u) << read_file(s.dir.file("submit.log")) << r.err << read_file(s.dir.file("session.log"));
  EXPECT_NE(read_file(s.dir.file("session.log")).find("work file 0XY WORKT    saved"), std::string::npos)
      << read_file(s.dir.file("session.log"));

  ChildResult bg = s.run({"-session=" + name}, "KIVO_MENU=2", env());
  ASSERT_EQ(bg.status, 0) << bg.out << bg.err << read_file(s.dir.file("session.log"));
  EXPECT_EQ(bg.out, "READ 0001 ONE\nREAD 0002 TWO\n") << bg.err << read_file(s.dir.file("session.log"));
}

// BG FILE is the head of its family, and its work file cannot be made
// (where work files go is a plain file): the process is cancelled at its
// start, runs nothing and submits nothing, and the session ends.
TEST_F(SuspSession, AFamilyHeadWhoseWorkFileCannotBeMadeIsCancelled) {
  fs::create_directories(s.dir.file("0XY"));
  write_file(s.dir.file("0XY/Tmpdata"), "not a directory");
  ChildResult r = s.start("output", "bg_file", env());
  EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(s.dir.file("submit.log")), "");
}

// Only the background switch set: the submission takes the installation's
// initial settings, no submit mode and a start at once.
TEST_F(SuspSession, ASubmissionWithTheInstalledSettingsHasNoModeAndStartsAtOnce) {
  ChildResult r = s.start("output", "bg_plain", env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("Invalid SUBMIT MODE"), std::string::npos) << r.err;
  std::vector<std::string> args;
  {
    std::istringstream in(read_file(s.dir.file("submit.log")));
    for (std::string l; std::getline(in, l);) args.push_back(l);
  }
  ASSERT_EQ(args.size(), 11u) << read_file(s.dir.file("submit.log")) << r.err;
  EXPECT_EQ(args[3], "-mode=");
  EXPECT_EQ(args[5], "-date=");
}

}  // namespace
