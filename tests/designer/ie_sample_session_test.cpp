// The sample application's designer as `make run` installs it
// (tools/mkdata/sample.txt): DESIGN ORDER ENTRY opens the image editor
// on ORDER ENTRY's image and answers its action codes with its dialogs;
// the operator's keys come from a reply script of the scripted front
// end. What the designer reads back from the editor's work files goes to
// "run.out"; the design files stay as they were where the image is left
// with CANCEL, and END saves it for the next run of ORDER ENTRY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "screen/fakegui_session.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"
#include "support/tmux.h"
#include "designer_fixture.h"
#include "ie_sample_fixture.h"

namespace {

// DESIGN ORDER ENTRY run on the scripted front end with the operator's
// replies: the session's result and the designer's trace (run.out),
// "(no file)" when it wrote none.
ChildResult run_designer(Session& s, const std::string& replies, std::string* trace) {
  const std::string script = s.dir.file("replies.txt");
  std::ofstream(script) << replies;
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=design_order_entry", "-d=XDB"}, "KIVO_MENU=2",
                        s.build_log({{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("wm.log")}}));
  const std::string out = s.dir.file("run.out");
  *trace = std::filesystem::exists(out) ? read_file(out) : std::string("(no file)");
  return r;
}

// The operator's run of ORDER ENTRY on the scripted front end, left with
// END: the session's result and what its windows showed (run-wm.log).
ChildResult run_order_entry(Session& s, std::string* shown) {
  const std::string run_script = s.dir.file("run-replies.txt");
  std::ofstream(run_script) << "option=274\n";
  ChildResult r = s.run({"-a=0XY", "-t=input", "-p=order_entry", "-d=XDB"}, "",
                        {{"KIVO_WM_SCRIPT", run_script}, {"KIVO_WM_LOG", s.dir.file("run-wm.log")}});
  *shown = read_file(s.dir.file("run-wm.log"));
  return r;
}

// A bright characteristic over the title's first columns (OPTION 13 and
// the characteristic dialog), the item ORD-NO added on row 4 (ADD MODE
// and the item dialog), a row inserted above it (OPTION 7), the title
// centred (OPTION 5), the item made cursor position 0 (OPTION 4 and the
// cursor-position dialog), then CANCEL: the designer reads back the
// centred title, the item on row 5 and the flags.
TEST(IeSampleDesigner, DesignerPaintsTheOrderEntryImage) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  const std::string before = sample_design_files(s.dir.path());
  std::string got;
  const ChildResult r =
      run_designer(s,
                   "option=13 reg=1 row=1 col=3\noption=304 reg=1 row=1 col=8\n"
                   "option=265\nvalue=4,12,\"1\" option=304\n"
                   "option=265 reg=1 row=4 col=3\noption=265\nvalue=2,14,\"0XY\" value=3,14,\"ORD-NO\" option=304\n"
                   "option=7 reg=1 row=4 col=1\n"
                   "option=5 reg=1 row=1 col=1\n"
                   "option=4 reg=1 row=5 col=3\noption=265\nvalue=2,12,\"1\" option=304\n"
                   "option=278\n",
                   &got);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got,
            "init 1 1\ncall 99\nact 2 1 8 1\ndlg-chr   1  0 0\ncall 2\nact 1 4 3 1\ndlg-itm 0XY ORD-NO\ncall 1\n"
            "act 6 5 3 1\ndlg-cur 1\ncall 6\nedit 1 126 0\n"
            // What it reads back: the title centred on 30 columns (from
            // column 13), the new item moved to row 5 by the row inserted
            // above it, the cursor-position flags.
            "row 1             ORDERS\nrow 2 \nrow 3 \nrow 4 \nrow 5 \n"
            "item 2 3 0XY ORD-NO\nitem 3 3 0XY ORD-TEXT\nitem 5 3 0XY ORD-NO\ncursor 1\n")
      << r.err;
  EXPECT_EQ(sample_design_files(s.dir.path()), before);
}

// The title centred (OPTION 5), the item of row 3 made cursor position 0
// (OPTION 4 and its dialog), then END: the editor saves the image and the
// designer writes its part (the IMAGE record's cursor positions) and moves
// ORDER ENTRY's change stamp on ("saved": it reads the new stamp back from
// PROCESS). The next run of ORDER ENTRY compiles the new image and shows
// the title centred.
TEST(IeSampleDesigner, EndSavesAndTheNextRunShowsTheNewImage) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  std::string got;
  ChildResult r = run_designer(s, "option=5 reg=1 row=1 col=1\n"
                               "option=274\n", &got);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(got.find("edit 1 127 0\nrow 1             ORDERS\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\nsaved\n"), std::string::npos) << got;
  // The operator's run: the order entry screen as the designer left it.
  std::string shown;
  r = run_order_entry(s, &shown);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(shown.find("            ORDERS"), std::string::npos) << shown;
}

// The title centred and a widget marked on the image (OPTION 18 over
// rows 4 to 5, columns 12 to 20, named in the widget dialog), then END:
// the designer writes the widget work file's records to the
// application's WIDGET design file, each the first 736 bytes of its
// 772-byte work record, and the next run of ORDER ENTRY compiles the
// image with it. A second session marks the same rectangle with another
// name: the design record of that widget is rewritten, not added.
TEST(IeSampleDesigner, EndWritesTheWidgetsToTheDesignFile) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  for (const char* name : {"SAVE-BTN", "OK-BTN"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove(s.dir.file("run.out"));
    std::string got;
    const ChildResult r = run_designer(s, std::string("option=5 reg=1 row=1 col=1\n"
                                                      "option=18 reg=1 row=4 col=12\noption=304 reg=1 row=5 col=20\n"
                                                      "option=265\nvalue=2,12,\"") +
                                              name + "\" value=3,12,\"1\" option=304\n"
                                                     "option=274\n",
                                       &got);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(got.find(std::string("dlg-wdg 0 1 2 9 ") + name + "\n"), std::string::npos) << got;
    EXPECT_NE(got.find("edit 1 127 0\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\nsaved\n"), std::string::npos) << got;
    // The widget's bytes as the work file stores them (the name sits at
    // 72); the design file holds their first 736 bytes, once.
    const std::string work_path = s.dir.file("XDB/0XY/Data/IEWDGT.dat");
    const std::string work = std::filesystem::exists(work_path) ? read_file(work_path) : std::string();
    const size_t w = work.find(name);
    ASSERT_NE(w, std::string::npos);
    ASSERT_GE(w, 72u);
    ASSERT_GE(work.size(), w - 72 + 772);
    std::vector<std::string> image_widgets;  // those of ORDER ENTRY (an INPUT process, 2)
    for (const std::string& d : design_records(s.dir.path(), INIT_DWDGT_FDB, 736, true))
      if (d.size() > 16 && d.compare(4, 12, "\x02ORDER ENTRY") == 0) image_widgets.push_back(d);
    EXPECT_EQ(image_widgets, std::vector<std::string>{work.substr(w - 72, 736)}) << r.err;
  }
  // The operator's run compiles the image with its widget.
  std::string shown;
  const ChildResult r = run_order_entry(s, &shown);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(shown.find("ORDERS"), std::string::npos);
}

// The DXCEPT record of the one row-text exception the work file holds:
// its 2196 bytes as the data file stores them ("" when none, "(twice)"
// when two).
std::string sample_work_exception(const std::string& path) {
  const std::string data = std::filesystem::exists(path) ? read_file(path) : std::string();
  const size_t at = data.find("ROW     ROW TXT");
  if (at == std::string::npos || data.size() < at + 2196) return "";
  if (data.find("ROW     ROW TXT", at + 1) != std::string::npos) return "(twice)";
  return data.substr(at, 2196);
}

// The title centred (OPTION 5) and a translation exception marked over
// it (OPTION 95 over row 1, columns 13 to 18, language and text typed in
// the exception dialog), then END: the designer writes the exception work
// file's record to the application's EXCEPT design file as it is. A
// second session does the same with another text: the design record of
// that key is rewritten, not added. The next run of ORDER ENTRY compiles
// and shows its screen.
TEST(IeSampleDesigner, EndWritesTheExceptionsToTheDesignFile) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  const std::string work_path = s.dir.file("XDB/0XY/Data/IEXCEPT.dat");
  const std::string dsgn_path = s.dir.file("01/0XY/Data/EXCEPT.dat");
  ASSERT_TRUE(std::filesystem::exists(dsgn_path));
  EXPECT_TRUE(design_records(s.dir.path(), INIT_DXCEPT_FDB, 2196, true).empty());
  for (const char* text : {"COMMANDES", "CDES"}) {
    SCOPED_TRACE(text);
    std::filesystem::remove(s.dir.file("run.out"));
    std::string got;
    const ChildResult r = run_designer(s, std::string("option=5 reg=1 row=1 col=1\n"
                                                      "option=95 reg=1 row=1 col=13\noption=304 reg=1 row=1 col=18\n"
                                                      "option=265\nvalue=2,12,\"FRA\" value=3,12,\"") +
                                              text + "\" option=304\noption=274\n"
                                                     "option=274\n",
                                       &got);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(got.find("act 9 1 18 1\ndlg-xcp\ncall 9\n"), std::string::npos) << got;
    EXPECT_NE(got.find("edit 1 127 0\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\nsaved\n"), std::string::npos) << got;
    const std::string work = sample_work_exception(work_path);
    ASSERT_EQ(work.size(), 2196u) << work;
    // The work record is the one the dialog wrote: language, column 13,
    // 6 columns, the text.
    EXPECT_EQ(work.substr(112, 3), "FRA");
    EXPECT_EQ(work.substr(116, 2), std::string("\x0d\0", 2));
    EXPECT_EQ(work.substr(142, 2), std::string("\x06\0", 2));
    EXPECT_EQ(work.substr(144, std::strlen(text)), text);
    // The design file holds that record, once.
    EXPECT_EQ(design_records(s.dir.path(), INIT_DXCEPT_FDB, 2196, true), std::vector<std::string>{work}) << r.err;
  }
  // The operator's run compiles the image and shows its screen.
  std::string shown;
  const ChildResult r = run_order_entry(s, &shown);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(shown.find("ORDERS"), std::string::npos);
}

// The same designer's work on the terminal: kivo in a tmux pane on the
// sample as `make run` installs it, the keys a person presses, the
// screens read back; "run.out" and the design files as above.
bool ie_sample_has(const std::string& shown, const char* text) { return shown.find(text) != std::string::npos; }

TEST(IeSampleDesigner, DesignerOnTheTerminal) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  const std::string dir = s.dir.path();
  const std::string before = sample_design_files(dir);
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "design_order_entry", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for([](const std::string& t) { return ie_sample_has(t, "ORDERS") && ie_sample_has(t, "Chg"); }))
        << p->capture();
    auto keys = [p](const char* k, int n) {
      for (int i = 0; i < n; ++i) p->send_keys(k);
    };
    auto option = [p](const char* n) {
      p->send_keys("C-o");
      if (std::strlen(n) > 1) p->send_keys("C-o");
      p->send_keys(n, true);
    };
    // Bright over columns 3 to 8 of the title row.
    keys("Right", 2);
    option("13");
    ASSERT_TRUE(p->wait_for_text("Define Characteristics")) << p->capture();
    keys("Right", 5);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for_text("Bright:")) << p->capture();
    p->send_keys("F5");
    p->send_keys("  1", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& t) { return !ie_sample_has(t, "Bright:"); })) << p->capture();
    // ORD-NO on row 4, column 3.
    keys("Down", 3);
    keys("Left", 5);
    p->send_keys("F5");
    ASSERT_TRUE(p->wait_for_text("Element:")) << p->capture();
    p->send_keys("F5");
    p->send_keys("0XYORD-NO", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& t) { return !ie_sample_has(t, "Element:"); })) << p->capture();
    // A row above it, the title centred, the item cursor position 0.
    option("7");
    keys("Up", 3);
    option("5");
    ASSERT_TRUE(p->wait_for_text("            ORDERS")) << p->capture();
    keys("Down", 4);
    option("4");
    ASSERT_TRUE(p->wait_for_text("Flags 0-9:")) << p->capture();
    p->send_keys("F5");
    p->send_keys("1", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& t) { return !ie_sample_has(t, "Flags 0-9:"); })) << p->capture();
    p->send_keys("F10");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"),
            "init 1 1\ncall 99\nact 2 1 8 1\ndlg-chr   1  0 0\ncall 2\nact 1 4 3 1\ndlg-itm 0XY ORD-NO\ncall 1\n"
            "act 6 5 3 1\ndlg-cur 1\ncall 6\nedit 1 126 0\n"
            "row 1             ORDERS\nrow 2 \nrow 3 \nrow 4 \nrow 5 \n"
            "item 2 3 0XY ORD-NO\nitem 3 3 0XY ORD-TEXT\nitem 5 3 0XY ORD-NO\ncursor 1\n")
      << read_file(dir + "/err.txt");
  EXPECT_EQ(sample_design_files(dir), before);
}

// Saving and a preview on the terminal: the title centred, OPTION 16
// saves it to the design files while the editor stays open; OPTION 94
// asks for a language (LWC, which shows a translated text in lower case)
// and shows the image in inquiry in a nested editor, its row text read in
// that language from the saved rows; END leaves the preview, back in the
// editor with the text as designed, and END again leaves the editor,
// which saved.
TEST(IeSampleDesigner, SaveAndPreviewOnTheTerminal) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  const std::string dir = s.dir.path();
  const std::string before = sample_design_files(dir);
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "design_order_entry", [&](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for([](const std::string& t) { return ie_sample_has(t, "ORDERS") && ie_sample_has(t, "Chg"); }))
        << p->capture();
    send_option(p, 5);
    ASSERT_TRUE(p->wait_for_text("            ORDERS")) << p->capture();
    EXPECT_EQ(sample_design_files(dir), before);
    send_option(p, 16);
    ASSERT_TRUE(p->wait_for([&](const std::string&) { return sample_design_files(dir) != before; }))
        << p->capture();
    EXPECT_NE(sample_design_files(dir).find("            ORDERS"), std::string::npos);
    EXPECT_TRUE(ie_sample_has(p->capture(), "Chg"));
    send_option(p, 94);
    ASSERT_TRUE(p->wait_for_text("PREVIEW IN ANOTHER LANGUAGE")) << p->capture();
    p->send_keys("F5");
    p->send_keys("LWC", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& t) {
      return ie_sample_has(t, "            orders") && !ie_sample_has(t, "ORDERS") && ie_sample_has(t, "Inq");
    })) << p->capture();
    p->send_keys("F4");
    ASSERT_TRUE(p->wait_for([](const std::string& t) {
      return !ie_sample_has(t, "Inq") && ie_sample_has(t, "            ORDERS") && ie_sample_has(t, "Chg");
    })) << p->capture();
    p->send_keys("F4");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  const std::string out = read_file(dir + "/run.out");
  EXPECT_NE(out.find("edit 1 127 0\nrow 1             ORDERS\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nsaved\n"), std::string::npos) << out;
}

// The designer paints ORDER ENTRY's image from the graphical client over
// TLS, the client connected to the session's own listener
// (ie_client_paints_order_entry): the design records then hold the new
// image, and the next run of ORDER ENTRY shows its fields where the
// client put them.
TEST(IeSampleDesigner, GraphicalClientPaintsTheImage) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  FakeGuiOptions o;
  o.handshake = true;
  o.shows = ie_client_paints_order_entry();
  std::string said;
  const ChildResult r = run_with_fake_client(s, o, {"-a=0XY", "-t=subr", "-p=design_order_entry", "-d=XDB"},
                                             "KIVO_MENU=2", s.build_log(), &said, s.dir.path());
  EXPECT_EQ(r.status, 0) << r.err << said;
  const std::string out = s.dir.file("run.out");
  const std::string got = std::filesystem::exists(out) ? read_file(out) : std::string("(no file)");
  EXPECT_NE(got.find("edit 1 127 0\n"), std::string::npos) << got << said;
  EXPECT_NE(got.find("\nsaved\n"), std::string::npos) << got;
  EXPECT_EQ(fakegui_requests(said), kIeClientPaintsRequests) << said;
  EXPECT_EQ(sample_image_records(s.dir.path()), kIeClientPaintsRecords) << said;
  ChildResult next;
  EXPECT_EQ(order_entry_fields(s, &next), kIeClientPaintsFields);
  EXPECT_EQ(next.status, 0) << next.err;
}

}  // namespace
