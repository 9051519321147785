// File paths from PATH blocks and templates, template expansion, the image
// name and data directory, and directory creation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"
#include "session/la.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ssunix.h"
#include "support/tempdir.h"

namespace {

std::string hex_pid(int width) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", width, unsigned(getpid()));
  return b;
}

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    os_reset_for_tests();
    ss_reset_for_tests();
    unsetenv("KIVO_0SA_PATH");
    root_text = "/u/data";
    com_text_set(root, root_text.data(), root_text.size());
    com_text_set(com->com_data_path, root_text.data(), root_text.size());  // the data directory
    std::memset(dir, ' ', sizeof dir);
    std::memset(dflt, ' ', sizeof dflt);
  }
  void TearDown() override {
    ss_reset_for_tests();
    com_text_set(root, nullptr, 0);
    com_text_set(com->com_data_path, nullptr, 0);
  }
  // The built path without its NUL; "<null>" when refused.
  std::string build(const uint8_t* path, const uint8_t* d = nullptr, const uint8_t* f = nullptr) {
    const TextDesc* t = ss_bld_path(path, nullptr, &root, d, f);
    if (t == nullptr) return "<null>";
    std::string_view v = com_text_view(*t);
    EXPECT_FALSE(v.empty());
    EXPECT_EQ(v.back(), '\0');  // the length counts the NUL
    return std::string(v.substr(0, v.size() - 1));
  }
  void dir_template(const std::string& t, const char* db = "   ") {
    std::memcpy(dir, db, 3);
    std::memset(dir + kDirTemplate, ' ', 256);
    std::memcpy(dir + kDirTemplate, t.data(), t.size());
  }
  void dflt_template(const std::string& t, const std::string& controls = "") {
    std::memcpy(dflt + kDfltTemplate, t.data(), t.size());
    std::memcpy(dflt + kDfltFmsControls, controls.data(), controls.size());
  }
  std::string root_text;
  TextDesc root{};
  uint8_t dir[400];
  uint8_t dflt[600];
  uint8_t p[kPathSize];
};

TEST_F(Paths, BuiltInLayout) {
  const struct {
    uint32_t tmp;
    const char *ap, *ver, *file, *db, *src_ap, *src_ver;
    uint8_t type;
    std::string want;
  } cases[] = {
      {0, "ABC", "01", "FILEA", "XYZ", "", "", PATH_DATA, "/u/data/XYZ/ABC/Data/FILEA"},
      {0, "ABC", "01", "MY FILE", "XYZ", "", "", PATH_STRUCT, "/u/data/XYZ/ABC/Struct/MYFILE"},
      {0, "ABC", "01", "NIGHTJOB", "XYZ", "", "", PATH_SESS, "/u/data/Sess/NIGHTJOB"},
      {0, "0DN", "00", "FILEA", "   ", "", "", PATH_PRINT, "/u/data/Print/" + hex_pid(8) + "FILEA"},
      {0, "0SA", "00", "USER", "   ", "", "", PATH_DATA, "/u/data/0SA/Data/USER"},
      {0, "0AI", "00", "X", "   ", "", "", PATH_DATA, "/u/data/0AI/Data/X"},
      {0, "0AD", "00", "SECACL", "   ", "ABC", "01", PATH_DATA, "/u/data/0SA/ACL/01/ABC/Data/SECACL"},
      {1, "ABC", "01", "FILEA", "XYZ", "", "", PATH_DATA, "/u/data/ABC/Tmpdata/FILEA000.01" + hex_pid(5)},
      {0x1F, "ABC", "01", "F", "XYZ", "", "", PATH_DATA, "/u/data/ABC/Tmpdata/F0000000.1F" + hex_pid(5)},
      {0, "0LA", "00", "MESSAGE", "XYZ", "", "", PATH_DATA, "/u/data/00/0LA/Data/MESSAGE"},
      {0, "0AD", "00", "PROC1", "   ", "ABC", "01", PATH_EM, "/u/data/01/ABC/Em/PROC1"},
      {0, "0AD", "00", "PROC1", "XYZ", "ABC", "01", PATH_EM, "/u/data/01/ABC/Em/XYZ/PROC1"},
      {0, "0AD", "00", "PROC1", "\0\0\0", "ABC", "01", PATH_DBG, "/u/data/01/ABC/Dbg/PROC1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    ss_path_block(p, c.tmp, c.ap, c.ver, c.file, "", c.src_ap, c.src_ver, c.type);
    std::memcpy(p + PATH_DB, c.db, 3);
    EXPECT_EQ(build(p), c.want);
  }
}

// The built path's descriptor outlives a new common area: the text table
// started afresh must not be asked to release a handle of the old one,
// which may by then name another text.
TEST_F(Paths, APathBuiltAfterANewCommonAreaLeavesOtherTextsAlone) {
  ss_path_block(p, 0, "ABC", "01", "FILEA", "", "", "", PATH_DATA);
  std::memcpy(p + PATH_DB, "XYZ", 3);
  EXPECT_EQ(build(p), "/u/data/XYZ/ABC/Data/FILEA");
  com_fill();  // a new session's common area: its text table starts empty
  root = TextDesc{};
  com_text_set(root, root_text.data(), root_text.size());
  com_text_set(com->com_data_path, root_text.data(), root_text.size());
  TextDesc other{};
  const std::string kept = "kept";
  com_text_set(other, kept.data(), kept.size());
  EXPECT_EQ(build(p), "/u/data/XYZ/ABC/Data/FILEA");
  EXPECT_EQ(com_text_try_view(other), "kept");
  com_text_set(other, nullptr, 0);
}

TEST_F(Paths, TemplatesOfTheDirectoryAndDefaultsRecords) {
  ss_path_block(p, 0, "ABC", "01", "FILEA", "XYZ", "", "", PATH_DATA);
  // A template with references is the whole path; ext passes through.
  dir_template("/big/$(db)/$(ap)/$(file)$(ext)");
  EXPECT_EQ(build(p, dir), "/big/XYZ/ABC/FILEA$(ext)");
  // Without references the template is the base and the directory record
  // names the database.
  dir_template("/big", "QQQ");
  EXPECT_EQ(build(p, dir), "/big/QQQ/ABC/Data/FILEA");
  // The defaults record serves when the directory record has no template.
  dir_template("");
  dflt_template("/dflt/$(type)/$(scope)/$(root)/$(FOO)");
  EXPECT_EQ(build(p, dir, dflt), "/dflt/Data/0//u/data/FOO");
  // Message files ignore every template.
  ss_path_block(p, 0, "0LA", "00", "MESSAGE", "", "", "", PATH_DATA);
  dir_template("/elsewhere/$(file)");
  EXPECT_EQ(build(p, dir, dflt), "/u/data/00/0LA/Data/MESSAGE");
}

TEST_F(Paths, DesignFilesFollowTheEmDirectory) {
  ss_path_block(p, 0, "0AD", "00", "PROC1", "", "ABC", "01", PATH_EM);
  dflt_template("", "X=1;EM=/design ;Y=2");
  EXPECT_EQ(build(p, nullptr, dflt), "/design/01/ABC/Em/PROC1");
  std::memset(dflt + kDfltFmsControls, ' ', 256);
  dflt_template("", "EM=/em/$(ver)/$(ap)/$(file)");
  EXPECT_EQ(build(p, nullptr, dflt), "/em/01/ABC/PROC1");
  ss_path_block(p, 0, "0AD", "00", "PROC1", "", "ABC", "01", PATH_DATA);  // not Em/Dbg: the base
  EXPECT_EQ(build(p, nullptr, dflt), "/u/data/01/ABC/Data/PROC1");
}

TEST_F(Paths, SystemAdministrationRootSetting) {
  setenv("KIVO_0SA_PATH", "/sa", 1);
  ss_unix_init();
  unsetenv("KIVO_0SA_PATH");
  ss_path_block(p, 0, "0SA", "00", "USER", "", "", "", PATH_DATA);
  EXPECT_EQ(build(p), "/sa/0SA/Data/USER");
  ss_path_block(p, 0, "0AD", "00", "SECACL", "", "ABC", "01", PATH_DATA);
  EXPECT_EQ(build(p), "/sa/ACL/01/ABC/Data/SECACL");
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_DFL);
}

// Names that would leave their directory, templates that do not expand and
// paths that do not fit are refused with a message.
TEST_F(Paths, RefusedPaths) {
  struct Bad {
    const char* what;
    const char *ap, *file, *db;
  } cases[] = {{"slash in file", "ABC", "../x", "XYZ"},
               {"leading dot", "ABC", ".hidden", "XYZ"},
               {"slash in db", "ABC", "FILEA", "X/Y"},
               {"slash in ap", "A/C", "FILEA", "XYZ"}};
  for (const auto& c : cases) {
    ss_path_block(p, 0, c.ap, "01", c.file, c.db, "", "", PATH_DATA);
    EXPECT_EQ(build(p), "<null>") << c.what;
    dir_template("/t/$(file)");
    EXPECT_EQ(build(p, dir), "<null>") << c.what;
    dir_template("");
  }
  ss_path_block(p, 0, "ABC", "01", "FIL\0A", "XYZ", "", "", PATH_DATA);
  p[PATH_FILE + 3] = '\0';
  EXPECT_EQ(build(p), "<null>");

  ss_path_block(p, 0, "ABC", "01", "FILEA", "XYZ", "", "", PATH_DATA);
  dir_template("/t/$(file");
  EXPECT_EQ(build(p, dir), "<null>");
  EXPECT_STREQ(la_sys_err_text(), "*Error in FMS path - bad environment variable or syntax error");
  dir_template("/" + std::string(240, 'x') + "/$(file)/$(file)/$(file)");
  EXPECT_EQ(build(p, dir), "<null>");  // expands beyond 255 characters
  dir_template(std::string(250, 'b'));
  EXPECT_EQ(build(p, dir), "<null>");  // the built path does not fit
  EXPECT_STREQ(la_sys_err_text(), "*Error in FMS path - the path is longer than 255 characters");
}

TEST(Expand, ReferencesAndCapacity) {
  EnvTable t;
  os_add_to_env(t, 0, "ap", "ABC   ", 6);
  os_add_to_env(t, 1, "file", "LONGVALUE", 4);
  t.emplace_back();
  setenv("KIVO_EXPAND_PROBE", "env", 1);
  unsetenv("FOO");
  const struct {
    const char* tmpl;
    int ok;
    const char* out;
  } cases[] = {
      {"$(ap)/$(file)", 1, "ABC/LONG"},
      {"$(KIVO_EXPAND_PROBE)", 1, "env"},
      {"$(FOO)", 1, "FOO"},                   // unknown: the name itself
      {"cost $5 and $", 1, "cost $5 and $"},  // "$" without "(" is literal
      {"trailing   ", 1, "trailing"},
      {"$(ap", 0, ""},
  };
  for (const auto& c : cases) {
    char out[64];
    uint32_t cap = sizeof out;
    EXPECT_EQ(os_expand(out, c.tmpl, &cap, std::strlen(c.tmpl), &t), c.ok) << c.tmpl;
    if (c.ok) {
      EXPECT_STREQ(out, c.out);
      EXPECT_EQ(cap, std::strlen(c.out) + 1);
    } else {
      EXPECT_EQ(cap, 0u);
    }
  }
  // Too small: nothing past the capacity, the length needed comes back.
  char small[8];
  std::memset(small, '#', sizeof small);
  uint32_t cap = 4;
  EXPECT_EQ(os_expand(small, "$(ap)/$(file)", &cap, 13, &t), 0);
  EXPECT_EQ(cap, 9u);
  EXPECT_EQ(small[4], '#');
  unsetenv("KIVO_EXPAND_PROBE");
}

TEST(Expand, SessionTextsAndTrimBlanks) {
  com_fill();
  os_reset_for_tests();
  std::string data = "/srv/kivo/data";
  com_text_set(com->com_data_path, data.data(), data.size());
  EXPECT_EQ(std::string(os_expand_str("$(root)/$(engine)/$(endian)/$(pid)")),
            "/srv/kivo/data/5.4.4b/intel/" + std::to_string(getpid()));
  std::string long_text(600, 'a');
  EXPECT_EQ(std::string(os_expand_str((long_text + "$(endian)").c_str())), long_text + "intel");  // grows
  EXPECT_EQ(os_expand_str("$(root"), nullptr);
  setenv("KIVO_EXP_VAR", "$(endian)-x", 1);
  EXPECT_STREQ(os_expand_env("KIVO_EXP_VAR"), "intel-x");
  unsetenv("KIVO_EXP_VAR");
  EXPECT_EQ(os_expand_env("KIVO_EXP_VAR"), nullptr);
  com_text_set(com->com_data_path, nullptr, 0);

  char t[] = "A B ";
  EXPECT_EQ(trim_blanks(t), 3);
  EXPECT_STREQ(t, "AB");
}

TEST(ImageName, FromProgramNameAndZivuvaro) {
  TempDir bin;
  std::string exe = bin.file("kivo");
  write_file(exe, "");
  chmod(exe.c_str(), 0755);
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  unsetenv("ZIVUVARO");
  std::string image, data;

  setenv("PATH", ("/nonexistent:" + bin.path()).c_str(), 1);
  ss_find_image("kivo", &image, &data);
  EXPECT_EQ(image, exe);
  EXPECT_EQ(data, bin.path() + "/data");

  setenv("PATH", "/nowhere1:/nowhere2", 1);
  ss_find_image("kivo", &image, &data);
  EXPECT_EQ(image, "/nowhere2/kivo");  // the last one tried

  ss_find_image("/opt/k/bin/kivo", &image, &data);
  EXPECT_EQ(image, "/opt/k/bin/kivo");
  EXPECT_EQ(data, "/opt/k/bin/data");

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ss_find_image("./kivo", &image, &data);
  EXPECT_EQ(image, std::string(cwd) + "/kivo");
  ss_find_image("sub/kivo", &image, &data);
  EXPECT_EQ(image, std::string(cwd) + "/sub/kivo");

  setenv("ZIVUVARO", "/zz/data", 1);
  ss_find_image("/opt/k/bin/kivo", &image, &data);
  EXPECT_EQ(data, "/zz/data");
  setenv("ZIVUVARO", "", 1);  // set to nothing: the directory beside the image
  ss_find_image("/opt/k/bin/kivo", &image, &data);
  EXPECT_EQ(data, "/opt/k/bin/data");
  unsetenv("ZIVUVARO");
  setenv("PATH", old_path.c_str(), 1);
}

TEST(MakePath, CreatesEveryMissingDirectory) {
  TempDir d;
  std::string target = d.file("a/b/c/file.dat");
  EXPECT_EQ(ss_make_path(target.c_str()), 1);
  struct stat st {};
  EXPECT_EQ(stat(d.file("a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(stat(target.c_str(), &st), 0);  // the last part is not made
  EXPECT_EQ(ss_make_path(""), 1);
  write_file(d.file("plain"), "x");
  EXPECT_EQ(ss_make_path(d.file("plain/sub/f").c_str()), 0);
}

// The mode asked for goes to the directories made (the creation mask
// cleared), never to one that is there already.
TEST(MakePath, MadeDirectoriesTakeTheModeAskedFor) {
  TempDir d;
  const mode_t mask = umask(0);
  ASSERT_EQ(mkdir(d.file("there").c_str(), 0755), 0);
  EXPECT_EQ(ss_make_path(d.file("there/p/q/f").c_str(), 0700), 1);
  EXPECT_EQ(ss_make_path(d.file("open/f").c_str()), 1);
  umask(mask);
  struct Case {
    const char* dir;
    mode_t mode;
  } const cases[] = {{"there", 0755}, {"there/p", 0700}, {"there/p/q", 0700}, {"open", 0777}};
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat(d.file(c.dir).c_str(), &st), 0) << c.dir;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.dir;
  }
}

// A private directory is made 0700 when missing; one there is used only
// when it is a real directory of the effective user closed to the others.
TEST(PrivateDir, MadeOrCheckedBeforeUse) {
  TempDir d;
  ASSERT_EQ(mkdir(d.file("real").c_str(), 0700), 0);
  ASSERT_EQ(symlink(d.file("real").c_str(), d.file("link").c_str()), 0);
  ASSERT_EQ(mkdir(d.file("open").c_str(), 0700), 0);
  ASSERT_EQ(chmod(d.file("open").c_str(), 0750), 0);
  write_file(d.file("plain"), "x");
  ASSERT_EQ(mkdir(d.file("theirs").c_str(), 0700), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(d.file("theirs").c_str(), 1, 1), 0);
  }
  struct Case {
    const char* dir;
    const char* refusal;  // null when the directory is fit for use; else what the text says
    bool needs_root;      // only root can give a directory to another user
  } const cases[] = {
      {"new/sub", nullptr, false},
      {"real", nullptr, false},
      {"link", "is a symbolic link", false},
      {"open", "open to group or others", false},
      {"plain", "not a directory", false},
      {"theirs", "owned by another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    if (c.needs_root && !root) continue;
    std::string why = ss_private_dir(d.file(c.dir));
    if (c.refusal == nullptr) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(d.file(c.dir)), std::string::npos) << why;
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(d.file("new/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(d.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(ss_private_dir(""), "");
}

}  // namespace
