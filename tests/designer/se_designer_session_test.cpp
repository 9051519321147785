// A designer's session in tmux on `make run`'s data: EDIT STATEMENTS of the
// sample application opens COUNT ORDERS' start statements; the designer
// changes CALC N "N + 1" to "N + 2" in CHANGE MODE and XCopies a comment
// of ORDERS SETUP (chosen through "ILF EDITOR (XCOPY)") in front of the
// first statement. A session left by CANCEL saves nothing and the count
// stays 2; END saves, EDIT STATEMENTS writes the time of the save as the
// process's change stamp, and the next run compiles the process again and
// counts every order twice.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "designer/se.h"
#include "dictionary/dictionary.h"
#include "foundation/coding.h"
#include "formats/design.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"
#include "support/tmux.h"

namespace {

TEST(SeDesignerSession, XCopySaveMakesTheNextRunCompileAgainCancelKeeps) {
  TempDir dir;
  const std::string data = dir.file("data");
  const std::map<std::string, std::string> env = {{"ZIVUVARO", data}, {"HOME", dir.path()}};
  auto prepare = [&] {
    return run_child({KIVO_SOURCE_DIR "/scripts/prepare-data", data, KIVO_MKDATA_PATH, kivo_bin()},
                     {{"HOME", dir.path()}, {"ZIVUVARO", ""}});
  };
  ASSERT_EQ(prepare().status, 0);
  ASSERT_EQ(run_child({kivo_bin()}, env).status, 0);
  ChildResult r = prepare();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // COUNT ORDERS' module, compiled at its first run and saved.
  auto count = [&] {
    const ChildResult c = run_child({kivo_bin(), "-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, env);
    EXPECT_EQ(c.status, 0) << c.err;
    return c.out;
  };
  auto modules = [&] {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(data + "/01/0XY/Em")) all += read_file(e.path().string());
    return all;
  };
  EXPECT_EQ(count(), "Orders: 2\n");
  const std::string compiled = modules();
  ASSERT_FALSE(compiled.empty());

  std::ofstream(dir.file("run.sh")) << "cd '" << dir.path() << "'\n"
                                    << "rm -f status.txt\n"
                                    << "env ZIVUVARO='" << data << "' HOME='" << dir.path() << "' LC_ALL=C.UTF-8 '"
                                    << kivo_bin()
                                    << "' -a=0XY -t=subr -p=edit_statements -d=XDB 'PROCESS=COUNT ORDERS' 2> err.txt\n"
                                    << "echo $? > status.tmp; mv status.tmp status.txt\n";
  // The statements of COUNT ORDERS' start as the file holds them.
  auto stored_of = [&](const std::string& owner, std::vector<SeRec>* recs) {
    FmDataDir fm(data);
    ASSERT_TRUE(fm.ok());
    SeEditReq req{};
    std::memcpy(req.ap, "0XY", 3);
    std::memcpy(req.ver, "01", 2);
    std::memset(req.owner, ' ', 30);
    std::memcpy(req.owner, owner.data(), owner.size());
    req.type = 6;
    req.ep = 1;
    ARB* stmt = nullptr;
    uint32_t stat = 0;
    ASSERT_TRUE(se_open_stmt(req, &stmt, &stat)) << stat;
    SeRec tmpl{};
    se_key_template(req, tmpl.data());
    ASSERT_TRUE(se_read_set(stmt, tmpl.data(), recs));
  };
  auto stored = [&](std::vector<SeRec>* recs) { stored_of("COUNT ORDERS", recs); };
  std::vector<SeRec> before;
  stored(&before);
  ASSERT_EQ(before.size(), 7u);
  // ORDERS SETUP starts with a comment.
  std::vector<SeRec> setup;
  stored_of("ORDERS SETUP", &setup);
  ASSERT_FALSE(setup.empty());
  ASSERT_EQ(get_le16(setup[0].data() + kStmtOpcode), 0);
  // The designer opens the editor, names ORDERS SETUP in "ILF EDITOR
  // (XCOPY)", XCopies its first statement (a comment) in front of the
  // first statement, and
  // leaves by `leave` (option 13 and END saves, CANCEL does not).
  auto session = [&](const std::function<void(TmuxPane&)>& leave) {
    TmuxPane pane;
    ASSERT_TRUE(pane.start(dir.path(), "sh " + dir.file("run.sh") + "; exec cat"));
    ASSERT_TRUE(pane.wait_for([](const std::string& s) {
      return s.rfind("COUNT ORDERS", 0) == 0 && s.find("CALC     N  = N + 1") != std::string::npos &&
             s.find("6) XCopy") != std::string::npos;
    })) << pane.capture();
    // CHANGE MODE on CALC N "N + 1" (the third statement): its expression
    // typed over and the rows accepted with ENTER (the sample's BEG READ
    // of every order passes as it stands).
    pane.send_keys("Down");
    pane.send_keys("Down");
    pane.send_keys("F6");
    ASSERT_TRUE(pane.wait_for_text("88) Force")) << pane.capture();
    pane.send_keys("Tab");
    pane.send_keys("Tab");
    pane.send_keys("N + 2", true);
    pane.send_keys("Enter");
    ASSERT_TRUE(pane.wait_for([](const std::string& s) {
      return s.find("88) Force") == std::string::npos && s.find("CALC     N  = N + 2") != std::string::npos;
    })) << pane.capture() << read_file(dir.file("err.txt"));
    pane.send_keys("Up");
    pane.send_keys("Up");
    pane.send_keys("C-o");
    pane.send_keys("6", true);
    ASSERT_TRUE(pane.wait_for_text("CHOOSE A STATEMENT SET")) << pane.capture() << read_file(dir.file("err.txt"));
    EXPECT_NE(pane.capture().find("Owner:        COUNT.ORDERS"), std::string::npos) << pane.capture();
    // The dialog takes entry: the designer names another process of the
    // application, ORDERS SETUP, in the Owner item.
    pane.send_keys("Tab");
    pane.send_keys("Tab");
    pane.send_keys("ORDERS SETUP", true);
    ASSERT_TRUE(pane.wait_for_text("Owner:        ORDERS SETUP")) << pane.capture();
    pane.send_keys("F4");
    ASSERT_TRUE(pane.wait_for_text("Start XCopy Where?")) << pane.capture() << read_file(dir.file("err.txt"));
    ASSERT_TRUE(pane.wait_for_text("Two orders to start with")) << pane.capture();
    pane.send_keys("Enter");
    ASSERT_TRUE(pane.wait_for_text("End XCopy Where?")) << pane.capture();
    pane.send_keys("Enter");
    ASSERT_TRUE(pane.wait_for_text("XCopy To Where?")) << pane.capture();
    pane.send_keys("Enter");
    ASSERT_TRUE(pane.wait_for_text("1 statement copied to system clipboard")) << pane.capture();
    leave(pane);
    ASSERT_TRUE(TmuxPane::wait_for_file(dir.file("status.txt"))) << pane.capture();
    EXPECT_EQ(read_file(dir.file("status.txt")), "0\n") << read_file(dir.file("err.txt"));
  };

  // CANCEL leaves without saving: the set, the stamp and the module stay
  // as they are, and the count with them.
  auto process_stamp = [&] {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DPROC_FDB(&f, k, sd, "0XY", "01");
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    FmDataDir fm(data);
    for (const std::string& r : fm_records(f, kDprocSize))
      if (r[0] == char(PT_SUBR) && r.compare(1, 30, "COUNT ORDERS                  ") == 0) return r.substr(80, 8);
    return std::string();
  };
  const std::string stamp_before = process_stamp();
  ASSERT_EQ(stamp_before.size(), 8u);
  session([](TmuxPane& pane) { pane.send_keys("F10"); });
  std::vector<SeRec> kept;
  stored(&kept);
  ASSERT_EQ(kept.size(), before.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], before[i]) << i;
  EXPECT_EQ(process_stamp(), stamp_before);
  EXPECT_EQ(count(), "Orders: 2\n");
  EXPECT_TRUE(modules() == compiled);

  // END saves the changed set.
  uint8_t t0[8], t1[8];
  os_kivo_time(t0);
  session([](TmuxPane& pane) { pane.send_keys("F4"); });
  os_kivo_time(t1);
  std::vector<SeRec> recs;
  stored(&recs);
  // The eight statements written back, renumbered; the copy of ORDERS
  // SETUP's comment first, stamped as added in this session; the changed
  // CALC stamped as changed at the same time by the same user.
  ASSERT_EQ(recs.size(), 8u);
  std::vector<uint32_t> seqs;
  for (const SeRec& rec : recs) seqs.push_back(get_le32(rec.data() + kStmtSeq));
  EXPECT_EQ(seqs, (std::vector<uint32_t>{100, 200, 300, 400, 500, 600, 700, 800}));
  EXPECT_EQ(std::memcmp(recs[0].data() + kStmtOpcode, setup[0].data() + kStmtOpcode, kStmtRecSize - kStmtOpcode), 0);
  EXPECT_EQ(std::memcmp(recs[1].data() + kStmtOpcode, before[0].data() + kStmtOpcode, kStmtRecSize - kStmtOpcode), 0);
  EXPECT_EQ(std::memcmp(recs[2].data() + kStmtOpcode, before[1].data() + kStmtOpcode, kStmtRecSize - kStmtOpcode), 0);
  ASSERT_EQ(get_le16(recs[3].data() + kStmtOpcode), 12);  // the CALC, now of N + 2
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recs[3].data() + kStmtOperands + 4), 6), "N + 2 ");
  EXPECT_EQ(std::memcmp(recs[3].data() + kStmtOperands, before[2].data() + kStmtOperands, 4), 0);
  for (size_t i = 4; i < recs.size(); ++i)
    EXPECT_EQ(std::memcmp(recs[i].data() + kStmtOpcode, before[i - 1].data() + kStmtOpcode, kStmtRecSize - kStmtOpcode), 0) << i;
  EXPECT_NE(get_le32(recs[0].data() + kStmtAdded), kStmtNoStamp);
  EXPECT_NE(std::memcmp(recs[0].data() + kStmtAdded, setup[0].data() + kStmtAdded, 8), 0);
  EXPECT_EQ(std::memcmp(recs[3].data() + kStmtChanged, recs[0].data() + kStmtAdded, 8), 0);
  EXPECT_EQ(std::memcmp(recs[3].data() + kStmtChangedBy, recs[0].data() + kStmtAddedBy, 3), 0);
  EXPECT_EQ(std::memcmp(recs[3].data() + kStmtAdded, before[2].data() + kStmtAdded, 8), 0);
  // The process's change stamp is the time of the save.
  const std::string stamp = process_stamp();
  ASSERT_EQ(stamp.size(), 8u);
  const auto at = [](const uint8_t* t) { return (uint64_t(get_le32(t)) << 32) | get_le32(t + 4); };
  const uint64_t saved = at(reinterpret_cast<const uint8_t*>(stamp.data()));
  EXPECT_GE(saved, at(t0));
  EXPECT_LE(saved, at(t1));
  // The process is compiled again (its saved module rewritten) and counts
  // every order twice.
  EXPECT_EQ(count(), "Orders: 4\n");
  EXPECT_TRUE(modules() != compiled);
}

}  // namespace
