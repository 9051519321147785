// A designer's session in tmux on `make run`'s data: EDIT STATEMENTS of the
// sample application opens COUNT ORDERS' start statements; an XCopy through
// "ILF EDITOR (XCOPY)" copies a statement in front of the first; option 13
// saves them, and the change stamp EDIT STATEMENTS then writes makes the
// next run compile the process again. A session left by CANCEL saves
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "designer/se.h"
#include "foundation/coding.h"
#include "support/fmdata.h"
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

  // Option 13 saves the set at once; END leaves.
  session([](TmuxPane& pane) {
    pane.send_keys("C-o");
    pane.send_keys("C-o");
    pane.send_keys("13", true);
    pane.send_keys("F4");
  });
  std::vector<SeRec> recs;
  stored(&recs);
  // The eight statements written back, renumbered; the copy of ORDERS
  // SETUP's comment first, stamped as added in this session.
  ASSERT_EQ(recs.size(), 8u);
  std::vector<uint32_t> seqs;
  for (const SeRec& rec : recs) seqs.push_back(get_le32(rec.data() + kStmtSeq));
  EXPECT_EQ(seqs, (std::vector<uint32_t>{100, 200, 300, 400, 500, 600, 700, 800}));
  EXPECT_EQ(std::memcmp(recs[0].data() + kStmtOpcode, setup[0].data() + kStmtOpcode, kStmtRecSize - kStmtOpcode), 0);
  EXPECT_EQ(std::memcmp(recs[1].data() + kStmtOpcode, before[0].data() + kStmtOpcode, kStmtRecSize - kStmtOpcode), 0);
  EXPECT_EQ(get_le16(recs[3].data() + kStmtOpcode), 12);  // the CALC of N + 1
  EXPECT_NE(get_le32(recs[0].data() + kStmtAdded), kStmtNoStamp);
  EXPECT_NE(std::memcmp(recs[0].data() + kStmtAdded, setup[0].data() + kStmtAdded, 8), 0);
  EXPECT_EQ(std::memcmp(recs[1].data() + kStmtAdded, before[0].data() + kStmtAdded, 8), 0);
  // EDIT STATEMENTS moved the change stamp on: the process is compiled
  // again (its saved module rewritten) and counts as before, the copied
  // comment changing nothing.
  EXPECT_EQ(count(), "Orders: 2\n");
  const std::string recompiled = modules();
  EXPECT_TRUE(recompiled != compiled);

  // CANCEL leaves without saving: the set and the module stay as they are.
  session([](TmuxPane& pane) { pane.send_keys("F10"); });
  std::vector<SeRec> after;
  stored(&after);
  ASSERT_EQ(after.size(), recs.size());
  for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(after[i], recs[i]) << i;
  EXPECT_EQ(count(), "Orders: 2\n");
  EXPECT_TRUE(modules() == recompiled);
}

}  // namespace
