// The statement editor's change audit, save, paste, clear and restore on a
// scripted editor: the screen built on the window manager with the
// scripted front end (its clipboard), the set on a memory STMT file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "designer/designer_testseam.h"
#include "designer/se.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "filemgr/filemgr_testseam.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "support/fmdata.h"
#include "support/screen_record.h"
#include "support/session.h"
#include "support/tempdir.h"
#include "support/wmstart.h"

namespace {

constexpr uint8_t kSaveUser[3] = {'A', 'B', 'C'};

SeRec save_stmt(uint16_t op, uint32_t seq, const char* text) {
  SeRec r{};
  SeStmtOwner o;
  o.type = 2;
  o.name = "ORDERS";
  o.ep = 1;
  se_stmt_init(r.data(), o);
  put_le16(r.data() + kStmtOpcode, op);
  put_le32(r.data() + kStmtSeq, seq);
  std::memcpy(r.data() + kStmtOperands, text, std::strlen(text));
  return r;
}

std::string operands_of(const uint8_t* rec) {
  std::string t(reinterpret_cast<const char*>(rec + kStmtOperands), kStmtOperandLen);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// A time value: day number and hundredths.
void time_value(uint8_t* out, int y, int m, int d, uint32_t th) {
  put_le32(out, uint32_t(cv_day_number(y, m, d) - kBinDayBias));
  put_le32(out + 4, th);
}

// The stamp rules and the texts of the two views, one table.
TEST(SeAudit, StampRulesAndTexts) {
  SeEditBlk blk;
  uint8_t mask[60];
  std::memset(mask, ' ', sizeof mask);
  std::memcpy(mask, "0807-06-05", 10);
  ASSERT_TRUE(audit_set_mask(&blk, mask));
  std::memcpy(blk.stamp_user, kSaveUser, 3);
  time_value(blk.edit_stamp, 2026, 12, 17, 100);
  char text[64];
  auto view = [&](uint16_t mode, const SeRec& r) {
    blk.mode = mode;
    const size_t n = audit_get_str(&blk, r.data(), text, sizeof text);
    blk.mode = SE_MODE_NORMAL;
    return std::string(text, n);
  };
  // Written by a tool that stamps nothing.
  SeRec old = save_stmt(45, 1, "HELLO");
  EXPECT_EQ(view(SE_MODE_AUDIT_ADD, old), "Added prior to version 2.0");
  EXPECT_EQ(view(SE_MODE_AUDIT_CHG, old), "");
  EXPECT_EQ(view(SE_MODE_NORMAL, old), "");
  // Inserted, then changed in the same call: no changed stamp.
  SeRec added = old;
  audit_update_add(&blk, added.data());
  audit_update_chg(&blk, added.data());
  EXPECT_EQ(view(SE_MODE_AUDIT_ADD, added), "Added 2026-12-17 by ABC");
  EXPECT_EQ(view(SE_MODE_AUDIT_CHG, added), "");
  EXPECT_EQ(get_le32(added.data() + kStmtChanged), kStmtNoStamp);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(added.data() + kStmtChangedBy), 3), "   ");
  // A later call by another user changes it.
  time_value(blk.edit_stamp, 2027, 1, 5, 0);
  std::memcpy(blk.stamp_user, "XYZ", 3);
  audit_update_chg(&blk, added.data());
  EXPECT_EQ(view(SE_MODE_AUDIT_CHG, added), "Changed 2027-01-05 by XYZ");
  EXPECT_EQ(view(SE_MODE_AUDIT_ADD, added), "Added 2026-12-17 by ABC");
  // A change of a statement loaded without stamps.
  SeRec changed = old;
  audit_update_chg(&blk, changed.data());
  EXPECT_EQ(view(SE_MODE_AUDIT_CHG, changed), "Changed 2027-01-05 by XYZ");
  // A mask so wide that fewer than 8 characters are left after the date.
  std::memset(mask, ' ', sizeof mask);
  const char* wide = "\"..............................\"0807-06-05 04:03:02.01";
  std::memcpy(mask, wide, std::strlen(wide));
  ASSERT_TRUE(audit_set_mask(&blk, mask));
  EXPECT_EQ(view(SE_MODE_AUDIT_ADD, added), "Date format is too long");
}

class SeSaveEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    com_text_set(com->com_data_path, data.path().c_str(), data.path().size());
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    mmfile_reset_for_tests();
    ASSERT_TRUE(start_window_manager());
    ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
    std::memcpy(blk.stamp_user, kSaveUser, 3);
    time_value(blk.edit_stamp, 2026, 12, 17, 100);
    uint8_t mask[60];
    std::memset(mask, ' ', sizeof mask);
    std::memcpy(mask, "0807-06-05", 10);
    ASSERT_TRUE(audit_set_mask(&blk, mask));
    // The set's file: a memory file of the STMT layout.
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DSTMT_FDB(&f, k, s, "0XY", "01");
    f.fdb_kind = FI_KIND_MEM;
    ASSERT_TRUE(FM_CREATE(&f, com->com_scope_lvl, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15));
    blk.stmt_arb = f.fdb_arb;
    blk.key_tmpl = save_stmt(kStmtNoOpcode, 0, "");
    std::memset(blk.key_tmpl.data() + kStmtOperands, ' ', kStmtOperandLen);
  }
  void TearDown() override {
    se_free_lines(&blk);
    se_free_screen(&blk);
    end_window_manager();
    screen_standin_reset();
    mmfile_reset_for_tests();
    se_edit_reset_for_tests();
    com_text_set(com->com_data_path, nullptr, 0);
  }
  // The set on file, in key order.
  std::vector<SeRec> on_file() {
    std::vector<SeRec> v;
    se_read_set(blk.stmt_arb, blk.key_tmpl.data(), &v);
    return v;
  }
  void put_on_file(const std::vector<SeRec>& recs) {
    uint32_t stat = 0;
    ASSERT_TRUE(se_write_set(blk.stmt_arb, blk.key_tmpl.data(), recs, &stat)) << stat;
  }
  void load() {
    se_load(&blk, on_file(), 0);
    asm_scr(&blk);
  }
  TempDir data;
  SeEditReq req;
  SeEditBlk blk;
};

// The records a save writes: sequences 100, 200, ... in list order,
// whatever the in-memory numbers; the stamp statement first only when
// asked (the set was empty at load), opcode 86 at sequence 0 with the
// first line's owner and a 50-character identifier.
TEST_F(SeSaveEditor, SaveRecordsRenumberedWithTheStampFirst) {
  put_on_file({save_stmt(45, 700, "ONE"), save_stmt(45, 900, "TWO"), save_stmt(45, 1000, "THREE")});
  load();
  ASSERT_EQ(blk.line_cnt, 3u);
  const std::vector<SeRec> plain = se_save_records(&blk, false);
  ASSERT_EQ(plain.size(), 3u);
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(get_le32(plain[i].data() + kStmtSeq), (i + 1) * 100);
  EXPECT_EQ(operands_of(plain[2].data()), "THREE");
  const std::vector<SeRec> stamped = se_save_records(&blk, true);
  ASSERT_EQ(stamped.size(), 4u);
  EXPECT_EQ(get_le16(stamped[0].data() + kStmtOpcode), 86);
  EXPECT_EQ(get_le32(stamped[0].data() + kStmtSeq), 0u);
  EXPECT_EQ(std::memcmp(stamped[0].data(), plain[0].data(), 48), 0);
  const std::string id = operands_of(stamped[0].data());
  ASSERT_EQ(id.size(), 50u) << id;
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  EXPECT_EQ(id[16], '0');  // the flag byte's digits between the blocks
  EXPECT_EQ(id[33], '0');
  // An empty list writes nothing.
  clear(&blk);
  EXPECT_TRUE(se_save_records(&blk, true).empty());
}

// END without a change writes nothing; a save of a changed set writes the
// new set over the old (the stamp on file dropped), an empty list deletes
// the set, and option 13 in the call that found the set empty stores a
// fresh stamp each time.
TEST_F(SeSaveEditor, SaveWritesTheSetOrNothing) {
  se_edit_set_clean_slate_for_tests(false);
  put_on_file({save_stmt(86, 0, "OLDSTAMP"), save_stmt(45, 100, "ONE"), save_stmt(45, 200, "TWO")});
  load();
  const std::vector<SeRec> before = on_file();
  se_scroll(&blk, SE_KEY_SCROLL_DOWN);
  SeEditReq r;
  EXPECT_EQ(save(&blk, SE_KEY_END, &r), 1);
  EXPECT_EQ(r.saved, 0);
  EXPECT_EQ(on_file(), before);
  // Changed: the set is rewritten without the old stamp.
  blk.modified = true;
  EXPECT_EQ(save(&blk, SE_KEY_CANCEL, &r), 1);  // CANCEL writes nothing
  EXPECT_EQ(on_file(), before);
  EXPECT_EQ(save(&blk, SE_KEY_END, &r), 1);
  EXPECT_EQ(r.saved, 1);
  std::vector<SeRec> after = on_file();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(operands_of(after[0].data()), "ONE");
  EXPECT_EQ(get_le32(after[1].data() + kStmtSeq), 200u);
  // An empty list deletes the set.
  clear(&blk);
  EXPECT_EQ(save(&blk, SE_KEY_END, &r), 1);
  EXPECT_TRUE(on_file().empty());
  // The call that found the set empty: every save writes a stamp first
  // (option 13, then END after a further change); a later call none.
  se_edit_set_clean_slate_for_tests(true);
  SeRec one = save_stmt(45, 0, "ONE");
  se_add_line(&blk, one.data());
  blk.top_line = blk.lines.head[0];
  for (int pass = 0; pass < 2; ++pass) {
    blk.modified = true;
    ASSERT_EQ(save(&blk, SE_KEY_END, &r), 1);
    after = on_file();
    ASSERT_EQ(after.size(), size_t(2 + pass)) << pass;
    EXPECT_EQ(get_le16(after[0].data() + kStmtOpcode), 86);
    EXPECT_EQ(get_le32(after[0].data() + kStmtSeq), 0u);
    se_add_line(&blk, one.data());
  }
  se_edit_set_clean_slate_for_tests(false);
  restore(&blk);
  ASSERT_EQ(blk.line_cnt, 2u);
  blk.modified = true;
  ASSERT_EQ(save(&blk, SE_KEY_END, &r), 1);
  after = on_file();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(get_le16(after[0].data() + kStmtOpcode), 45);
  EXPECT_EQ(get_le32(after[0].data() + kStmtSeq), 100u);
}

// A fault seam on the memory files' write slot: the writes after the
// first `allowed` fail.
int g_save_writes_allowed = 0;
const fms_fn* g_save_real = nullptr;
const ARB* g_save_target = nullptr;

// The driver slots of the stream of `target` taken over for a test: the
// stream runs through `slots`, a copy of its own that the test changes,
// whose seams reach the real ones through g_save_real; `done` (or the end
// of the scope) gives the stream its own back.
struct SlotSeam {
  explicit SlotSeam(ARB* target) : strm(arb_strm(target)) {
    if (strm == nullptr) return;
    g_save_real = strm->strm_fms;
    g_save_target = target;
    slots = *g_save_real;
    strm->strm_fms = &slots;
  }
  ~SlotSeam() { done(); }
  void done() {
    if (strm != nullptr && strm->strm_fms == &slots) strm->strm_fms = g_save_real;
  }
  STRM* strm;
  fms_fn slots{};
};
int failing_write(ARB* a, STRM* s) {
  if (a == g_save_target && g_save_writes_allowed-- <= 0) {
    a->arb_stat = FI_WRITE_FAILED;
    return 0;
  }
  return g_save_real->write(a, s);
}

// A write that fails part-way: the failure is reported with the file's
// status, the old set stays on file byte for byte, the lines and
// `modified` stay, and the request's saved byte is not set.
TEST_F(SeSaveEditor, FailedSaveKeepsTheOldSetAndTheEdit) {
  put_on_file({save_stmt(45, 100, "ONE"), save_stmt(45, 200, "TWO")});
  load();
  const std::vector<SeRec> before = on_file();
  // Two lines more than on file: the third write fails.
  SeRec extra = save_stmt(45, 0, "THREE");
  se_add_line(&blk, extra.data());
  se_add_line(&blk, extra.data());
  put_le32(blk.lines.head[0]->stmt + kStmtOperands, 0x454E4F4E);  // "NONE": a rewrite of the first
  blk.modified = true;
  // The set's stream speaks to the driver through a table whose write
  // slot fails after the first write.
  SlotSeam seam(blk.stmt_arb);
  ASSERT_NE(seam.strm, nullptr);
  seam.slots.write = failing_write;
  g_save_writes_allowed = 1;
  SeEditReq r;
  const int ok = save(&blk, SE_KEY_END, &r);
  seam.done();
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(r.saved, 0);
  EXPECT_TRUE(blk.modified);
  EXPECT_EQ(blk.line_cnt, 4u);
  ASSERT_FALSE(blk.messages.empty());
  EXPECT_NE(blk.messages.back().find("Statements not saved - file status"), std::string::npos) << blk.messages.back();
  EXPECT_EQ(on_file(), before);
}

// A counting seam on the memory files' put slots: how many records a save
// writes fresh, rewrites and deletes.
struct PutCounts {
  int write = 0, rewrite = 0, del = 0;
};
PutCounts g_puts;
int counting_write(ARB* a, STRM* s) {
  if (a == g_save_target) ++g_puts.write;
  return g_save_real->write(a, s);
}
int counting_rewrite(ARB* a, STRM* s) {
  if (a == g_save_target) ++g_puts.rewrite;
  return g_save_real->rewrite(a, s);
}
int counting_del(ARB* a, STRM* s) {
  if (a == g_save_target) ++g_puts.del;
  return g_save_real->del(a, s);
}

// A save puts only the statements that changed: the one changed statement
// is rewritten, the others stay on file as they were (no write, rewrite or
// delete of them), and a second END with nothing changed since puts nothing.
TEST_F(SeSaveEditor, SaveRewritesOnlyTheChangedStatement) {
  se_edit_set_clean_slate_for_tests(false);  // the set was found with statements
  put_on_file({save_stmt(45, 100, "ONE"), save_stmt(45, 200, "TWO"), save_stmt(45, 300, "THREE")});
  load();
  const std::vector<SeRec> before = on_file();
  ASSERT_EQ(before.size(), 3u);
  SeLine* second = se_next(blk.lines.head[0]);
  ASSERT_NE(second, nullptr);
  audit_update_chg(&blk, second->stmt);
  blk.modified = true;
  SlotSeam seam(blk.stmt_arb);
  ASSERT_NE(seam.strm, nullptr);
  seam.slots.write = counting_write;
  seam.slots.rewrite = counting_rewrite;
  seam.slots.del = counting_del;
  g_puts = {};
  SeEditReq r;
  const int first = save(&blk, SE_KEY_END, &r);
  const PutCounts after_first = g_puts;
  g_puts = {};
  blk.modified = true;
  const int again = save(&blk, SE_KEY_END, &r);
  const PutCounts after_again = g_puts;
  seam.done();
  ASSERT_EQ(first, 1);
  ASSERT_EQ(again, 1);
  EXPECT_EQ(after_first.write, 0);
  EXPECT_EQ(after_first.rewrite, 1);
  EXPECT_EQ(after_first.del, 0);
  EXPECT_EQ(after_again.write + after_again.rewrite + after_again.del, 0);
  const std::vector<SeRec> after = on_file();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);  // its change stamp
  EXPECT_EQ(operands_of(after[1].data()), "TWO");
  EXPECT_EQ(after[2], before[2]);
}

int g_save_reads_allowed = 0;
int failing_rdnxt(ARB* a, STRM* s) {
  if (a == g_save_target && g_save_reads_allowed-- <= 0) {
    a->arb_stat = FI_OTHER_USR_HOLD;
    return 0;
  }
  return g_save_real->rdnxt(a, s);
}

// A read of the old set that fails part-way is no shorter set: a save over
// it writes and deletes nothing and reports the status, and a restore
// keeps the lines on screen.
TEST_F(SeSaveEditor, AnOldSetReadOnlyInPartIsNeitherSavedOverNorRestored) {
  put_on_file({save_stmt(45, 100, "ONE"), save_stmt(45, 200, "TWO"), save_stmt(45, 300, "THREE")});
  load();
  const std::vector<SeRec> before = on_file();
  // One line left: a save over a set read only up to "ONE" would have
  // deleted nothing past it and left "THREE" behind as if saved.
  se_free_lines(&blk);
  SeRec only = save_stmt(45, 0, "NEW");
  se_add_line(&blk, only.data());
  blk.modified = true;
  SlotSeam seam(blk.stmt_arb);
  ASSERT_NE(seam.strm, nullptr);
  seam.slots.rdnxt = failing_rdnxt;
  g_save_reads_allowed = 1;
  SeEditReq r;
  const int ok = save(&blk, SE_KEY_END, &r);
  g_save_reads_allowed = 1;
  restore(&blk);
  seam.done();
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(r.saved, 0);
  ASSERT_FALSE(blk.messages.empty());
  EXPECT_NE(blk.messages.back().find("Statements not saved - file status"), std::string::npos) << blk.messages.back();
  EXPECT_EQ(on_file(), before);
  ASSERT_EQ(blk.line_cnt, 1u);
  EXPECT_EQ(operands_of(blk.lines.head[0]->stmt), "NEW");
}

// Clear drops every line; restore loads the stored set again.
TEST_F(SeSaveEditor, ClearAndRestore) {
  put_on_file({save_stmt(45, 100, "ONE"), save_stmt(45, 200, "TWO")});
  load();
  clear(&blk);
  EXPECT_EQ(blk.line_cnt, 0u);
  EXPECT_EQ(blk.top_line, nullptr);
  EXPECT_TRUE(blk.at_end);
  EXPECT_EQ(blk.row, 2);
  restore(&blk);
  ASSERT_EQ(blk.line_cnt, 2u);
  EXPECT_EQ(operands_of(blk.top_line->stmt), "ONE");
}

// The lines' operand texts in order.
std::vector<std::string> paste_texts(const SeEditBlk& blk) {
  std::vector<std::string> v;
  for (SeLine* l = blk.lines.head[0]; l != nullptr; l = se_next(l)) v.push_back(operands_of(l->stmt));
  return v;
}

// Pasting clipboard text: a line that is no statement becomes a "**"
// comment with blank T/F and counts as rejected; an empty line is one too;
// a terminator at the very end adds nothing; CR LF is one terminator. At
// "[END]" the statements are appended, on the first line inserted before
// it, every line renumbered; each is stamped as added with the owner key.
TEST_F(SeSaveEditor, PasteFromTheClipboard) {
  put_on_file({save_stmt(45, 100, "ONE"), save_stmt(45, 200, "TWO")});
  struct Case {
    const char* name;
    std::string clip;
    int row;  // the cursor row: 2 the first line, 4 "[END]"
    std::vector<std::string> texts;
    std::vector<uint16_t> ops;
    const char* warning;  // null: none
  };
  const std::string a = "      MESSAGE  Hello", b = "      GOTO     HERE";
  const Case cases[] = {
      {"three lines, one bad, at [END]", a + "\n" + "not a statement\n" + b, 4,
       {"ONE", "TWO", "Hello", "not a statement", "HERE"}, {45, 45, 45, 1, 37},
       "Warning - 1 statement rejected (search for '**')"},
      {"an empty line between", a + "\n\n" + b, 4, {"ONE", "TWO", "Hello", "", "HERE"}, {45, 45, 45, 1, 37},
       "Warning - 1 statement rejected (search for '**')"},
      {"a trailing LF adds nothing", a + "\n", 4, {"ONE", "TWO", "Hello"}, {45, 45, 45}, nullptr},
      {"CR LF is one terminator", a + "\r\n" + b + "\r\n", 4, {"ONE", "TWO", "Hello", "HERE"}, {45, 45, 45, 37},
       nullptr},
      {"on the first line", a + "\nbad\n\tx", 2, {"Hello", "bad", " x", "ONE", "TWO"}, {45, 1, 1, 45, 45},
       "Warning - 2 statements rejected (search for '**')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    blk.messages.clear();
    blk.modified = false;
    blk.row = c.row;
    wm::scr_write_to_clipboard(c.clip.data(), c.clip.size());
    ASSERT_EQ(paste(&blk), 1);
    EXPECT_EQ(paste_texts(blk), c.texts);
    std::vector<uint16_t> ops;
    uint32_t n = 0;
    for (SeLine* l = blk.lines.head[0]; l != nullptr; l = se_next(l)) {
      ops.push_back(get_le16(l->stmt + kStmtOpcode));
      EXPECT_EQ(se_line_no(l), ++n);
      EXPECT_EQ(std::memcmp(l->stmt, blk.key_tmpl.data(), 48), 0);
      if (get_le16(l->stmt + kStmtOpcode) == 1) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(l->stmt + kStmtTf), 5), "     ");
      }
    }
    EXPECT_EQ(ops, c.ops);
    EXPECT_EQ(blk.line_cnt, c.texts.size());
    EXPECT_EQ(blk.top_line, blk.lines.head[0]);
    EXPECT_TRUE(blk.modified);
    if (c.warning != nullptr) {
      ASSERT_FALSE(blk.messages.empty());
      EXPECT_EQ(blk.messages.back(), c.warning);
    } else {
      EXPECT_TRUE(blk.messages.empty());
    }
    // The pasted statements are stamped as added in this call.
    blk.mode = SE_MODE_AUDIT_ADD;
    char text[64];
    SeLine* first_new = c.row == 2 ? blk.lines.head[0] : se_line_at(blk, 3);
    EXPECT_EQ(std::string(text, audit_get_str(&blk, first_new->stmt, text, sizeof text)).substr(0, 6), "Added ");
    blk.mode = SE_MODE_NORMAL;
  }
  // In inquiry without the design right: refused with the message.
  load();
  blk.inquire = true;
  blk.design_ok = false;
  blk.messages.clear();
  EXPECT_EQ(paste(&blk), 0);
  ASSERT_FALSE(blk.messages.empty());
  EXPECT_EQ(blk.messages.back(), "Can't Paste in Inquire Mode");
  EXPECT_EQ(blk.line_cnt, 2u);
}

// The records of a save byte for byte: the stamp statement at sequence 0
// (its identifier aside, which the installation's key decides), then 100,
// 200 with the owner, the audit fields ("none" in both day words and blank
// users on a statement never stamped, the added stamp and user on one
// added in this call) and an IF's token name stored as the value's digits.
TEST(SeSaveGolden, RecordsOfASaveByteForByte) {
  Session s;
  ASSERT_EQ(s.load({"se-dict.txt"}), "");
  FmDataDir data(s.dir.path());
  ASSERT_TRUE(data.ok());
  std::memcpy(se_dicts().ap, "TAP", 3);
  std::memcpy(se_dicts().ver, "01", 2);
  SeEditBlk blk;
  std::memcpy(blk.stamp_user, kSaveUser, 3);
  time_value(blk.edit_stamp, 2026, 12, 17, 100);
  SeRec cond = save_stmt(STMT_IF, 5, "");
  std::memcpy(cond.data() + kStmtOperands + 4, "TAP", 3);
  std::memcpy(cond.data() + kStmtOperands + 7, "COLOUR", 6);
  std::memcpy(cond.data() + kStmtOperands + 37, "Blue", 4);
  cond[kStmtOperands + 60] = 1;  // EQ
  SeRec note = save_stmt(45, 9, "HELLO");
  audit_update_add(&blk, note.data());
  se_add_line(&blk, cond.data());
  se_add_line(&blk, note.data());
  const std::vector<SeRec> recs = se_save_records(&blk, true);
  std::string dump;
  for (const SeRec& r : recs) {
    char hex[3];
    for (size_t i = 0; i < kStmtOperands; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", r[i]);
      dump += hex;
    }
    dump += "|";
    dump += get_le16(r.data() + kStmtOpcode) == 86 ? "<id " + std::to_string(operands_of(r.data()).size()) + ">"
                                                   : operands_of(r.data());
    dump += "\n";
  }
  // Owner (type, name, frame, image, slot, child, event point), sequence,
  // two words, added day and hundredths, changed day and hundredths, added
  // by, changed by, T/F, opcode; then the operands.
  const std::string owner =
      "024F524445525320202020202020202020202020202020202020202020202000000000000000202000000000012020";
  const std::string unstamped = "00000000FFFFFFFF00000000FFFFFFFF00000000202020202020202020202020";
  EXPECT_EQ(dump, owner + "2000000000" + unstamped + "56002020|<id 50>\n" +
                  owner + "2064000000" + unstamped + "26002020|    TAPCOLOUR                        03" +
                  std::string(21, ' ') + "\x01\n" +
                  owner + "20C8000000000000007B4A0B0064000000FFFFFFFFFFFFFFFF4142432020202020202020202D002020|HELLO\n");
  se_free_lines(&blk);
  se_dicts() = SeDicts{};
}

}  // namespace
