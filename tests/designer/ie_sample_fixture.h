// What the sample designer's whole sessions share: the design files of
// ORDER ENTRY's image as the session left them, and the graphical
// client's painting of that image (its answers to the editor's shows, the
// transcript and records it leaves, the next run of ORDER ENTRY).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fakegui.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"

// The bytes of the sample's ROW, ITEM and CHR design files.
inline std::string sample_design_files(const std::string& dir) {
  std::string all;
  for (const char* name : {"ROW.dat", "ITEM.dat", "CHR.dat"}) {
    const std::string p = dir + "/01/0XY/Data/" + name;
    all += std::string(name) + "\n" + (std::filesystem::exists(p) ? read_file(p) : std::string("(none)")) + "\n";
  }
  return all;
}

// The sample's design records of ORDER ENTRY's image, one line each:
// "ROW r |text|" (trailing blanks cut),
// "ITEM r,c NAME len=N" and "CHR r,c RxC flags", read back through the
// file manager.
inline std::string sample_image_records(const std::string& dir) {
  FmDataDir data(dir);
  if (!data.ok()) return "(no file manager)";
  std::string out;
  const struct {
    const char* what;
    void (*init)(FDB*, KDB*, SDB*, const char*, const char*);
    size_t len;
  } files[] = {{"ROW", INIT_DROW_FDB, 296}, {"ITEM", INIT_DITM_FDB, 204}, {"CHR", INIT_DCHR_FDB, 64}};
  for (const auto& f : files) {
    FDB fdb;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    f.init(&fdb, k, sd, "0XY", "01");
    fdb.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    for (const std::string& r : fm_records(fdb, f.len, true)) {
      if (r.size() < 48 || r[0] != 2 || r.compare(1, 11, "ORDER ENTRY") != 0 || r[12] != ' ') continue;
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      out += std::string(f.what) + " " + std::to_string(get_le32(p + 40));
      if (std::string(f.what) == "ROW") {
        std::string text = r.substr(44);
        text.erase(text.find_last_not_of(' ') + 1);
        out += " |" + text + "|\n";
        continue;
      }
      out += "," + std::to_string(get_le32(p + 44));
      if (std::string(f.what) == "ITEM") {
        std::string name = r.substr(64, 22);
        name.erase(name.find_last_not_of(' ') + 1);
        out += " " + name + " len=" + std::to_string(r.size()) + "\n";
      } else {
        out += " " + std::to_string(get_le32(p + 48)) + "x" + std::to_string(get_le32(p + 52)) + " " + r.substr(56, 4) +
               (r[61] == '1' ? " box" : "") + "\n";
      }
    }
  }
  return out;
}

// One show's answer of the fake graphical client: `key` with the cursor
// at (row, col), the designer's requests `asks` sent first.
inline FakeGuiAnswer ie_client_answer(int32_t key, int32_t row, int32_t col, std::vector<FakeGuiAsk> asks = {}) {
  FakeGuiAnswer a;
  a.key = key, a.row = row, a.col = col;
  a.asks = std::move(asks);
  return a;
}
inline FakeGuiAsk ie_client_ask(FakeGuiAsk::Kind kind, std::string ap = "", std::string name = "",
                                std::vector<int32_t> pos = {}, int32_t number = 0, std::string text = "") {
  FakeGuiAsk a;
  a.kind = kind, a.ap = std::move(ap), a.name = std::move(name), a.pos = std::move(pos), a.number = number;
  a.text = std::move(text);
  return a;
}

// The client's painting of ORDER ENTRY's image. While the editor's first
// screen waits, the client asks the applications, the files of "0XY" and
// the fields of ORDERS, and adds ORD-CUST at 4,3 (paste, then reply 101
// and the item dialog); then it moves ORD-NO from 2,3 to 5,3 (code 6),
// queues ORD-TEXT (3,3 to 2,3) and ORD-CUST (4,3 to 3,3) as deferred
// edits and replies 62, queues the title's columns and replies 70
// (underline), and ends with END.
inline std::vector<FakeGuiAnswer> ie_client_paints_order_entry() {
  using K = FakeGuiAsk;
  return {
      ie_client_answer(101, 4, 3,
                       {ie_client_ask(K::kApps), ie_client_ask(K::kFiles, "0XY"),
                        ie_client_ask(K::kFields, "0XY", "ORDERS"),
                        ie_client_ask(K::kAddItem, "0XY", "ORD-CUST", {4, 3})}),
      ie_client_answer(62, 1, 1,
                       {ie_client_ask(K::kMoveItem, "", "", {2, 3, 5, 3}),
                        ie_client_ask(K::kEditCmd, "", "", {}, 0, "@3=11@4=62@5=3@6=3@7=2@8=3@9=1@10=20"),
                        ie_client_ask(K::kEditCmd, "", "", {}, 0, "@3=11@4=62@5=4@6=3@7=3@8=3@9=1@10=8")}),
      ie_client_answer(70, 1, 1, {ie_client_ask(K::kDeferEdit, "", "", {1, 3, 1, 6}, 70)}),
      ie_client_answer(274, 1, 1),
      // The editor's last screen as it ends.
      ie_client_answer(13, 1, 1),
  };
}

// The lists as the client wrote them down, then what it sent.
inline const char* const kIeClientPaintsRequests =
    "= app 0LA \"Kivo Runtime\"\n= app 0XY \"Order entry\"\n= end apps\n"
    "= file CSVWORK type=2 \"CSVWORK\"\n= file DSGNSTMP type=2 \"DSGNSTMP\"\n= file DSGNWORK type=2 \"DSGNWORK\"\n"
    "= file IECUWORK type=2 \"IECUWORK\"\n= file IECWORK type=2 \"IECWORK\"\n"
    "= file IEDWORK type=2 \"IEDWORK\"\n= file IEITEMS type=1 \"IEITEMS\"\n"
    "= file IEIWORK type=2 \"IEIWORK\"\n= file IEROWS type=1 \"IEROWS\"\n= file IEWDGT type=1 \"IEWDGT\"\n"
    "= file IEWORK type=2 \"IEWORK\"\n= file IEXCEPT type=1 \"IEXCEPT\"\n= file ORDERS type=1 \"ORDERS\"\n"
    "= end files\n"
    "= field ORD-NO type=9 \"ORDER\"\n= field ORD-TEXT type=9 \"DESCRIPTION\"\n"
    "= field ORD-CUST type=9 \"CUSTOMER\"\n= field ORD-AMT type=10 \"AMOUNT\"\n"
    "= field ORDERS-FILL-37 type=9 \"ORDERS-FILL-37\"\n= end fields\n"
    "= add 0XY ORD-CUST 4,3\n= move 2,3 5,3\n"
    "= edit @3=11@4=62@5=3@6=3@7=2@8=3@9=1@10=20\n= edit @3=11@4=62@5=4@6=3@7=3@8=3@9=1@10=8\n"
    "= defer 1,3 1x6 command=70\n";

// The golden records the painting leaves: the title's row, the three
// items where the client put them (ORD-CUST's occurrence 0, so the image
// compiles), the underline over the title.
inline const char* const kIeClientPaintsRecords =
    "ROW 1 |  ORDERS|\n"
    "ITEM 2,3 ORD-TEXT len=204\nITEM 3,3 ORD-CUST len=204\nITEM 5,3 ORD-NO len=204\n"
    "CHR 1,3 1x6  1  \n";

// The operator's next run of ORDER ENTRY on the scripted front end, left
// with END, `login` added to its environment (the operator's login name
// and password where the installation has users): its exit status, and
// the editable fields it showed, each as "fe row R FROM-TO=0x200A".
inline std::vector<std::string> order_entry_fields(Session& s, ChildResult* r, Env login = {}) {
  const std::string run_script = s.dir.file("run-replies.txt");
  std::ofstream(run_script) << "option=274\n";
  login["KIVO_WM_SCRIPT"] = run_script;
  login["KIVO_WM_LOG"] = s.dir.file("run-wm.log");
  *r = s.run({"-a=0XY", "-t=input", "-p=order_entry", "-d=XDB"}, "", login);
  std::vector<std::string> fields;
  for (const std::string& l : lines_of(read_file(s.dir.file("run-wm.log")), "fe row "))
    if (l.find("=0x200A") != std::string::npos)
      fields.push_back(l.substr(0, l.find(' ', 7)) + l.substr(l.rfind('|') + 1));
  return fields;
}

// The fields of the painted image in that run: the window at row 2,
// column 3; ORD-TEXT's 20 columns on screen row 3, ORD-CUST's 8 on row
// 4, ORD-NO's 4 on row 6.
inline const std::vector<std::string> kIeClientPaintsFields = {"fe row 3 5-24=0x200A", "fe row 4 5-12=0x200A",
                                                               "fe row 6 5-8=0x200A"};
