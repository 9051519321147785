// Debugging aids: the table dumps, the list checks, the private dump files
// and the break-point selection.
#include "filemgr/internal/fmdbg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "filemgr/internal/fmint.h"
#include "fmopen_fixture.h"
#include "foundation/foundation.h"
#include "support/tempdir.h"

namespace {

// Each test starts with the memory file CUST open on arb, holding one 64-byte record. The working
// directory is a temporary one, because dbg_dump_all writes its files under bare names and would
// otherwise leave them where the tests were started.
class FmDbg : public FmSession {
 protected:
  void SetUp() override {
    FmSession::SetUp();
    com->com_conn = 1;
    FDB f = data_fdb("ABC", "CUST", FI_KIND_MEM);
    // Without this option the create would close the file again and leave no handle in fdb_arb.
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    ASSERT_EQ(fm_create(&f, 2), 1);
    arb = f.fdb_arb;
    uint8_t rec[64];
    std::memset(rec, 'x', sizeof rec);
    // The key is the first 8 bytes, padded with blanks. The table dump test looks for its first
    // three bytes in hex, 4B 31 20.
    std::memcpy(rec, "K1      ", 8);
    arb->arb_rec = rec;
    arb->arb_rlen = sizeof rec;
    arb->arb_mod = 0;
    ASSERT_EQ(fm_write(arb), 1);
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd), 0);
    com->com_conn = 0;
    FmSession::TearDown();
  }
  ARB* arb = nullptr;
  TempDir dir;
  char old_cwd[4096];
};

// Returns the permission bits without the file type. A failed stat gives 0, so a missing file
// cannot pass for one of mode 0600.
mode_t mode_of(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return 0;
  return sb.st_mode & 0777;
}

TEST_F(FmDbg, TableDumpsNameEveryOpenFile) {
  testing::internal::CaptureStdout();
  dbg_fm();
  std::string fm = testing::internal::GetCapturedStdout();
  EXPECT_NE(fm.find("PFB      AP/VER FILENAME DB  SRC AP/VER  KEYS  REC LEN  TYPE  ORG\n"), std::string::npos);
  EXPECT_NE(fm.find(" TST 01 CUST     ABC              01    00064    2     3\n\n"), std::string::npos) << fm;
  EXPECT_NE(fm.find("     00002  0F   0F   02\n\n"), std::string::npos) << fm;

  testing::internal::CaptureStdout();
  dbg_fm_short();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("TST 01 CUST     ABC 00000 \n"), std::string::npos);

  testing::internal::CaptureStdout();
  dbg_dump_fi(arb, 1);
  std::string fi = testing::internal::GetCapturedStdout();
  EXPECT_NE(fi.find("     Keys: 1 - Variable Length: N - Record Length: 64\n"), std::string::npos) << fi;
  EXPECT_NE(fi.find("     TST (   ) CUST    \n"), std::string::npos) << fi;
  EXPECT_NE(fi.find("Record number: 0001 (0x00000001)\n0000: 4B 31 20"), std::string::npos) << fi;

  testing::internal::CaptureStdout();
  dbg_pfb_lst();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("TST (   ) CUST    \n"), std::string::npos);
}

TEST_F(FmDbg, DumpFilesArePrivate) {
  dbg_dump_all(1);
  for (const char* name : {"pfb.out", "lfn.out", "lfb.out", "sarb.out"})
    EXPECT_EQ(mode_of(dir.file(name)), 0600u) << name;
  EXPECT_NE(read_file(dir.file("lfn.out")).find("TST 01 (      ) CUST     ABC 00000 \n"), std::string::npos)
      << read_file(dir.file("lfn.out"));
  EXPECT_NE(read_file(dir.file("pfb.out")).find("keys(1), len(064), var(F) type(2) org(3)\n"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("lfb.out")), "");

  dump_arb(dir.file("arb.out").c_str(), arb);
  EXPECT_EQ(mode_of(dir.file("arb.out")), 0600u);
  std::string a = read_file(dir.file("arb.out"));
  EXPECT_EQ(a.rfind("arb = 0x", 0), 0u) << a;
  EXPECT_NE(a.find("\t\t\tpfb_fms->pfb_fms_fn_type = 2\r\n"), std::string::npos) << a;
  EXPECT_NE(a.find("\t\tstrm_fms_path = "), std::string::npos);
}

// A dump's name that is a symbolic link is not followed: the file it
// points at keeps its bytes.
TEST_F(FmDbg, DumpFilesDoNotFollowASymbolicLink) {
  write_file(dir.file("target"), "kept\n");
  // The links share one target, so a single dump that wrote through its link would change the
  // bytes compared at the end.
  for (const char* name : {"pfb.out", "lfn.out", "arb.out"})
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file(name).c_str()), 0) << name;
  testing::internal::CaptureStderr();  // a dump that cannot open its file goes to standard error
  dbg_dump_all(1);
  dump_arb(dir.file("arb.out").c_str(), arb);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(dir.file("target")), "kept\n");
}

TEST_F(FmDbg, ListChecksFindABrokenBackLink) {
  EXPECT_EQ(dbg_fm_lst(), 1);
  LFB* l = arb_strm(arb)->strm_lfb;
  STRM* s = l->lfb_strm[0];
  FAD fad{};
  // One stream alone has no neighbour to point back to, so the check needs two before a back link
  // can be broken.
  ASSERT_EQ(fm_attach(arb, &fad, 2), 1);  // a second stream on the logical file
  ASSERT_EQ(l->lfb_strm[1]->strm_lfb_link[0], s);
  STRM* second = l->lfb_strm[1];
  second->strm_lfb_link[0] = nullptr;  // the back link is lost
  // Cleared so that the text found below must come from the next check and not from an earlier
  // one.
  ut_dbg[0] = '\0';
  EXPECT_EQ(dbg_lfb_lst(l), 0);
  EXPECT_NE(std::string(ut_dbg).find("STRM List"), std::string::npos) << ut_dbg;
  EXPECT_EQ(dbg_fm_lst(), 0);  // reached through its master
  // The link is put back before the detach, so that the stream is taken out of an intact list.
  second->strm_lfb_link[0] = s;
  EXPECT_EQ(dbg_fm_lst(), 1);
  fm_detach(fad.fad_arb);
}

TEST_F(FmDbg, BreakPointSelection) {
  PATH p = fm_fdb.fdb_path;
  std::memcpy(p.path_ap, "TST", 3);
  std::memcpy(p.path_src_ap, "SRC", 3);
  std::memcpy(p.path_nam, "CUSTOMER", 8);
  // A null file name selects nothing, while a null application or source application is not
  // compared. The name is compared as a prefix of at most 8 characters: CUST selects CUSTOMER, and
  // so does CUSTOMERS, whose ninth character is not looked at. With CUST matching, XXX against TST
  // or ZZZ against SRC is enough to reject the path.
  struct Case {
    const char* file;
    const char* ap;
    const char* src;
    int want;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0}, {"CUST", nullptr, nullptr, 1}, {"CUSTOMERS", nullptr, nullptr, 1},
      {"ORD", nullptr, nullptr, 0},   {"CUST", "TST", nullptr, 1},    {"CUST", "XXX", nullptr, 0},
      {"CUST", "TST", "SRC", 1},      {"CUST", nullptr, "ZZZ", 0},
  };
  for (const Case& c : cases) {
    break_fi_nam = c.file;
    break_fi_ap = c.ap;
    break_src_ap = c.src;
    EXPECT_EQ(dbg_break_chk(&p), c.want) << (c.file ? c.file : "-") << " " << (c.ap ? c.ap : "-");
  }
  LFN* n = arb_strm(arb)->strm_lfb->lfb_lfn;
  EXPECT_EQ(dbg_break_lfn(n), n);
  dbg_break_arb(arb);
  dbg_break_arb(nullptr);
  // These are globals that outlive the test, so a selection left behind would act on the tests
  // after it.
  break_fi_nam = break_fi_ap = break_src_ap = nullptr;
}

}  // namespace
