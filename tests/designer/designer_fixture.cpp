/*
 * Builds statement lines and operand texts for the designer's tests, drives a scripted session
 * through a tmux pane, and picks out screen rows and stored records. A session is tied together by
 * files in dir: two generated shell scripts start it, and the appearance of status.txt marks its
 * end.
 */
#include "designer_fixture.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/scripted.h"

// Positions count from zero, so an operand with col 3 starts at 18. A text that runs past the end
// lengthens the line, and a start beyond the end throws.
std::string line_of(const std::string& tf, const std::string& verb, const std::vector<std::pair<int, std::string>>& ops) {
  std::string line(kSeLineWidth, ' ');
  line.replace(0, tf.size(), tf);
  line.replace(6, verb.size(), verb);
  for (const auto& [col, text] : ops) line.replace(size_t(15 + col), text.size(), text);
  return line;
}

std::string operand_sample(uint16_t kind, const SampleNames& names) {
  switch (kind) {
    case XME_TEXT: return "HELLO";
    case XME_PROC: return "POST ORDERS";
    case XME_AP: return names.ap;
    case XME_FIELD: case XME_FLDFI: case XME_FLDFI2: return names.field;
    case XME_FILE: return "ORDERS";
    case XME_OCC: case XME_OCC1: case XME_POS: case XME_LOOPVAL: return "2";
    case XME_LOOPVAR: return "A";
    case XME_INVOC: return "RELATED";
    case XME_FAIL: return "1";
    case XME_REL: return "EQ";
    case XME_ARITH: return "+";
    case XME_YN: return "Y";
    case XME_DIGIT: return "3";
    case XME_INEX: return "IN";
    case XME_DATEPART: return "2";
    case XME_AREA: return "RECORD";
    case XME_AREA_ALL: return "FILE";
    case XME_LONGSHORT: return "L";
    case XME_TEMPNAME: return names.tempname;
    case XME_FROMINTO: return "FROM";
    case XME_HOLD: return "2";
    case XME_CACHE: return "LOAD";
    case XME_COPYSRC: return "DEFAULT";
    default: return "";
  }
}

void run_in_pane(TmuxPane* pane, const std::string& dir, const std::string& proc,
                 const std::function<void(TmuxPane*)>& operate, const std::string& type, const std::string& env) {
  // The caller's env words follow the default settings, so a name given in both takes the caller's
  // value.
  std::ofstream(dir + "/kivo.sh") << "exec env ZIVUVARO='" << dir << "' HOME='" << dir << "' KIVO_TST_DIR='" << dir
                                  << "' KIVO_STANDIN_RESULTS=KIVO_MENU=2 LC_ALL=C.UTF-8 " << env << " '"
                                  << kivo_scripted_bin()
                                  << "' -a=0XY -t=" << type << " -p=" << proc << " -d=XDB\n";
  // The status is written under another name and then moved, so the wait below cannot find a
  // half-written status.txt.
  std::ofstream(dir + "/run.sh") << "cd '" << dir << "'\n"
                                 << "sh kivo.sh 2> err.txt\n"
                                 << "echo $? > status.tmp; mv status.tmp status.txt\n";
  // cat keeps the pane open after the session ends, so a capture can still show the last screen.
  ASSERT_TRUE(pane->start(dir, "sh " + dir + "/run.sh; exec cat"));
  // A fatal assertion inside operate only returns from operate; this check makes it end the run
  // too.
  ASSERT_NO_FATAL_FAILURE(operate(pane));
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status.txt")) << pane->capture();
}

std::string shown_row(const std::string& shown, int r) {
  std::istringstream rows(shown);
  std::string line;
  for (int i = 0; i < r && std::getline(rows, line); ++i) {
  }
  return line;
}

void send_option(TmuxPane* p, int n) {
  p->send_keys("C-o");
  if (n >= 10) p->send_keys("C-o");
  p->send_keys(std::to_string(n), true);
}

std::vector<std::string> se_target_set(const std::string& dir) {
  std::vector<std::string> set;
  // The size test comes first because compare throws when its start lies past the end, as with an
  // empty record.
  for (const std::string& r : design_records(dir, INIT_DSTMT_FDB, kStmtRecSize))
    if (r.size() == kStmtRecSize && r.compare(1, 9, "SE TARGET") == 0) set.push_back(r);
  return set;
}
