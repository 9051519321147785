// The row, column and item keys of the image editor as an operator uses
// them: kivo runs the SUBR IE CALL LOG of the sample application on the
// fixture image (tests/data/ie-edit-run.txt) with the keys from a reply
// script of the scripted front end, and the screens are read back from
// the window manager's log, the last one row by row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

// The rows of every screen the log shows, in order.
std::vector<std::vector<std::string>> ieops_frames(const std::string& log) {
  std::vector<std::vector<std::string>> frames;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.rfind("screen (show of surface", 0) == 0) frames.emplace_back();
    else if (line.rfind("| ", 0) == 0 && !frames.empty()) frames.back().push_back(line.substr(2));
    else if (line == "|" && !frames.empty()) frames.back().emplace_back();
    at = end + 1;
  }
  return frames;
}

class IeOpsSession : public ::testing::Test {
 protected:
  // Runs `proc` (IE CALL LOG unless named) with the replies: run.out; the
  // screens in frames.
  std::string edit(const std::string& replies, const std::string& proc = "ie_call_log") {
    EXPECT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    const std::string script = s.dir.file("ie-replies.txt");
    std::ofstream(script) << replies;
    r = s.run({"-a=0XY", "-t=subr", "-p=" + proc, "-d=XDB"}, "KIVO_MENU=2",
              s.build_log({{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("ie-wm.log")}}));
    log = read_file(s.dir.file("ie-wm.log"));
    frames = ieops_frames(log);
    const std::string out = s.dir.file("run.out");
    return std::filesystem::exists(out) ? read_file(out) : std::string("(no file)");
  }
  // Row `row` (from 1) of the last screen, without trailing blanks.
  std::string last_row(size_t row) {
    if (frames.empty() || frames.back().size() < row) return "";
    return frames.back()[row - 1];
  }
  // The front end's last model line of screen row `row`: its text and
  // its attribute runs.
  std::string last_fe_row(int row) {
    const std::string tag = "fe row " + std::to_string(row) + " |";
    const size_t at = log.rfind(tag);
    if (at == std::string::npos) return "";
    return log.substr(at, log.find('\n', at) - at);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "status " << r.status << "\nerr:\n" << r.err << "\nlog tail:\n"
                                << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }
  Session s;
  ChildResult r;
  std::string log;
  std::vector<std::vector<std::string>> frames;
};

// OPTION 7 on row 3 opens a blank row there: "Order no." and "Text" move
// to rows 4 and 5; the image is changed, so CANCEL leaves with 126.
TEST_F(IeOpsSession, InsertRowMovesTheRowsBelow) {
  const std::string out = edit("option=7 reg=1 row=3 col=1\noption=278\n");
  EXPECT_EQ(out, "init 1 1\ncall 99\nedit 1 126 0\n");
  EXPECT_EQ(last_row(1).substr(0, 11), "Order entry");
  EXPECT_EQ(last_row(3).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(last_row(4).substr(0, 9), "Order no.");
  EXPECT_EQ(last_row(5).substr(0, 4), "Text");
  EXPECT_TRUE(shows(screen_rows(log), "Chg*"));
}

// OPTION 8 marked upwards (from row 4 to row 3): END and CANCEL only ring
// the bell in both loops, a destination that would push the block past
// the last row rings the bell and waits, and row 5 takes the block.
TEST_F(IeOpsSession, BlockMarkedUpwardsMovesTheSameRows) {
  const std::string out = edit(
      "option=8 reg=1 row=4 col=1\noption=274\noption=304 reg=1 row=3 col=1\noption=278\n"
      "option=304 reg=1 row=6 col=1\noption=304 reg=1 row=5 col=1\noption=278\n");
  EXPECT_EQ(out, "init 1 1\ncall 99\nedit 1 126 0\n");
  EXPECT_TRUE(shows(screen_rows(log), "Position cursor to last row to move"));
  EXPECT_TRUE(shows(screen_rows(log), "Position cursor to desired row"));
  EXPECT_EQ(last_row(1).substr(0, 11), "Order entry");
  EXPECT_EQ(last_row(3).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(last_row(5).substr(0, 9), "Order no.");
  EXPECT_EQ(last_row(6).substr(0, 4), "Text");
}

// OPTION 9 takes the item ORD-NO out and moves it: a target over row
// text rings the bell and the move goes on; an empty place takes it.
TEST_F(IeOpsSession, ItemMovedOntoTextRingsAndStays) {
  const std::string out = edit(
      "option=9 reg=1 row=3 col=12\noption=304 reg=1 row=1 col=3\noption=304 reg=1 row=5 col=3\noption=278\n");
  EXPECT_EQ(out, "init 1 1\ncall 99\nedit 1 126 0\n");
  EXPECT_TRUE(shows(screen_rows(log), "Move Item"));
  EXPECT_EQ(last_row(1).substr(0, 11), "Order entry");
  // The item's cells (0x300E on its first) by the last screen's rows.
  const std::string row3 = last_fe_row(3), row5 = last_fe_row(5);
  EXPECT_EQ(row3.find("12-12=0x300E"), std::string::npos) << row3;
  EXPECT_NE(row5.find(" 3-3=0x300E"), std::string::npos) << row5;
}

// OPTION 4 selects the item only at its first cell and returns 6 for the
// cursor-position dialog; CHANGE MODE on an item returns 1 with the item
// taken out, and the completion puts the dialog's item back; ADD MODE on
// an empty cell returns 1, and the dialog's blank element name is refused
// on completion (no item there).
TEST_F(IeOpsSession, CursorPositionAndItemDialogs) {
  const std::string out = edit(
      "option=4 reg=1 row=3 col=13\noption=4 reg=1 row=3 col=12\noption=268 reg=1 row=4 col=15\n"
      "option=265 reg=1 row=6 col=2\noption=278\n");
  EXPECT_EQ(out, "init 1 1\ncall 99\nact 6 3 12 1\ncall 6\nact 1 4 15 1\ncall 1\nact 1 6 2 1\ncall 1\nedit 1 126 0\n");
  EXPECT_NE(last_fe_row(4).find(" 12-12=0x300E"), std::string::npos) << last_fe_row(4);
  EXPECT_EQ(last_fe_row(6).find("0x300E"), std::string::npos) << last_fe_row(6);
}

// OPTION 5 centres the title row of the 40-column image: "Order entry"
// (11 wide) from column 15.
TEST_F(IeOpsSession, CentreTheTitleRow) {
  const std::string out = edit("option=5 reg=1 row=1 col=1\noption=278\n");
  EXPECT_EQ(out, "init 1 1\ncall 99\nedit 1 126 0\n");
  EXPECT_EQ(last_row(1), std::string(14, ' ') + "Order entry");
}

// The designer loop with its dialogs (IE DESIGN), each a screen of its own
// where the designer types (ADD MODE, the values, ENTER): OPTION 13 marks
// rows 2 to 3, columns 30 to 35, and the characteristic dialog gets '1'
// for bright; ADD MODE on row 6 column 2 and the item dialog names 0XY
// ORD-NO, which the completion adds there; OPTION 4 on that item's first
// cell and the cursor-position dialog makes it cursor position 0; CANCEL
// leaves. "run.out" holds each dialog's answer as the loop read it back.
TEST_F(IeOpsSession, DesignerDialogsFillTheBuffers) {
  const std::string out = edit("option=13 reg=1 row=2 col=30\noption=304 reg=1 row=3 col=35\n"
                               "option=265\nvalue=4,12,\"1\" option=304\n"
                               "option=265 reg=1 row=6 col=2\noption=265\nvalue=2,14,\"0XY\" value=3,14,\"ORD-NO\" option=304\n"
                               "option=4 reg=1 row=6 col=2\noption=265\nvalue=2,12,\"1\" option=304\n"
                               "option=278\n", "ie_design");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out,
            "init 1 1\ncall 99\nact 2 3 35 1\ndlg-chr   1  0 0\ncall 2\nact 1 6 2 1\ndlg-itm 0XY ORD-NO\ncall 1\n"
            "act 6 6 2 1\ndlg-cur 1\ncall 6\nedit 1 126 0\n");
  EXPECT_TRUE(shows(screen_rows(log), "Inverse:"));
  EXPECT_TRUE(shows(screen_rows(log), "Element:"));
  EXPECT_TRUE(shows(screen_rows(log), "Flags 0-9:"));
  // The item's first cell and the bright cells (0x40) by the last screen;
  // the box of the fixture keeps its corner at row 2 column 34.
  EXPECT_NE(last_fe_row(6).find(" 2-2=0x300E"), std::string::npos) << last_fe_row(6);
  EXPECT_NE(last_fe_row(2).find(" 30-33=0x0043 34-34=0x88000000 35-35=0x0043 36-40=0x0003"), std::string::npos)
      << last_fe_row(2);
  EXPECT_NE(last_fe_row(3).find(" 30-35=0x0043 36-40=0x0003"), std::string::npos) << last_fe_row(3);
}

// The characteristic dialog's box flag: rows 2 to 5, columns 2 to 8
// marked with OPTION 13 and '1' typed for the box; the completion writes
// a box whose corners the screen shows.
TEST_F(IeOpsSession, DesignerDialogMarksABox) {
  const std::string out = edit("option=13 reg=1 row=2 col=2\noption=304 reg=1 row=5 col=8\n"
                               "option=265\nvalue=7,12,\"1\" option=304\noption=278\n", "ie_design");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out, "init 1 1\ncall 99\nact 2 5 8 1\ndlg-chr     0 1\ncall 2\nedit 1 126 0\n");
  EXPECT_NE(last_fe_row(2).find(" 2-2=0x88000000"), std::string::npos) << last_fe_row(2);
}

// OPTION 95 marks a translation exception over "Order no." (row 3,
// columns 1 to 9); the exception dialog, on the caller's exception work
// file, writes the DXCEPT record with the language and text typed and the
// key from the marked rectangle.
TEST_F(IeOpsSession, DesignerDialogWritesAnException) {
  const std::string out = edit("option=95 reg=1 row=3 col=1\noption=304 reg=1 row=3 col=9\n"
                               "option=265\nvalue=2,12,\"FRA\" value=3,12,\"No commande\" option=304\noption=274\n"
                               "option=278\n", "ie_design");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out, "init 1 1\ncall 99\nact 9 3 9 1\ndlg-xcp\ncall 9\nedit 1 126 0\n");
  EXPECT_TRUE(shows(screen_rows(log), "Translation exception"));
  // One DXCEPT record: kind, name, the owner (image key, row 3), language,
  // column 1 (u16), the length 9 (u16 at 142) and the text.
  // (The record as the data file holds it: its key has a segment per
  // field, so it is found by its head.)
  const std::string data = read_file(s.dir.file("XDB/0XY/Data/IEXCEPT.dat"));
  const size_t at = data.find("ROW     ROW TXT");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(data.find("ROW     ROW TXT", at + 1), std::string::npos);
  ASSERT_GE(data.size(), at + 2196);
  const std::string x = data.substr(at, 2196);
  EXPECT_EQ(x.substr(0, 32), std::string("ROW     ROW TXT") + std::string(17, ' '));
  EXPECT_EQ(x.substr(33, 11), "ORDER ENTRY");
  EXPECT_EQ(x.substr(72, 4), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(x.substr(112, 3), "FRA");
  EXPECT_EQ(x.substr(116, 2), std::string("\x01\0", 2));
  EXPECT_EQ(x.substr(142, 2), std::string("\x09\0", 2));
  EXPECT_EQ(x.substr(144, 11), "No commande");
}

}  // namespace

namespace {

constexpr size_t kMwdgtSizeForTest = 772;

// OPTION 18 marks rows 5 to 6, columns 12 to 20 for a widget: the widget
// dialog (12) gets the master buffer the editor prepared in the widget
// work file's record area, a name is typed and the designer loop writes
// the record. CHANGE MODE on the widget's first cell opens the same
// dialog on the stored widget before any item test, and the new name is
// rewritten over it (STATUS CODE keeps the refused WRITE's 200170): a
// master record of kind 6, sized 2 by 9.
TEST_F(IeOpsSession, WidgetDialogWritesAndChangesTheMaster) {
  const std::string out = edit("option=18 reg=1 row=5 col=12\noption=304 reg=1 row=6 col=20\n"
                               "option=265\nvalue=2,12,\"SAVE-BTN\" value=3,12,\"1\" option=304\n"
                               "option=268 reg=1 row=5 col=12\n"
                               "option=265\nvalue=2,12,\"QUIT-BTN\" value=3,12,\"1\" option=304\n"
                               "option=278\n", "ie_design");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out, "init 1 1\ncall 99\nact 12 6 20 1\ndlg-wdg 0 1 2 9 SAVE-BTN\ncall 12\nact 12 5 12 1\n"
                 "dlg-wdg 200170 1 2 9 QUIT-BTN\ncall 12\nedit 1 126 0\n");
  EXPECT_TRUE(shows(screen_rows(log), "Widget"));
  // The master as stored: SAVE-BTN rewritten to QUIT-BTN. (The data file
  // may keep the refused WRITE's bytes too; each copy reads the same.)
  const std::string data = read_file(s.dir.file("XDB/0XY/Data/IEWDGT.dat"));
  EXPECT_EQ(data.find("SAVE-BTN"), std::string::npos);
  const size_t at = data.find("QUIT-BTN");
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(at, 72u);
  ASSERT_GE(data.size(), at - 72 + kMwdgtSizeForTest);
  const std::string m = data.substr(at - 72, kMwdgtSizeForTest);
  EXPECT_EQ(m.substr(0, 4), std::string("\x06\0\0\0", 4));
  EXPECT_EQ(m.substr(5, 11), "ORDER ENTRY");
  EXPECT_EQ(m.substr(48, 8), std::string("\x05\0\0\0\x0c\0\0\0", 8));
  EXPECT_EQ(m.substr(64, 8), std::string("\x02\0\0\0\x09\0\0\0", 8));
  EXPECT_EQ(m[540], '\x01');
}

}  // namespace
