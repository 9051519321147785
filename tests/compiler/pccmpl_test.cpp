// The process compile driver: a fixture application compiles into its
// header, the steps each process type reaches, compile error records and
// their display, the build log, the share tables and module names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcimg.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sclist.h"
#include "editors/editors.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/memory.h"
#include "interp/interp_testseam.h"
#include "formats/formats.h"
#include "interp/interp.h"
#include "pccmpl_fixture.h"
#include "pcfld_fixture.h"
#include "pcfrm_fixture.h"
#include "foundation/foundation.h"
#include "rtlib/rtlib_testseam.h"
#include "support/dictfiles.h"
#include "dictionary/dictionary.h"
#include "rtlib/rtfns.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "rtlib/rtlib.h"
#include "support/screen_record.h"
#include "support/tempdir.h"
#include "support/screen_model.h"

namespace {

std::string name8(uint32_t day, uint32_t hundredths) {
  uint8_t stamp[8];
  put_le32(stamp, day);
  put_le32(stamp + 4, hundredths);
  char n[8];
  EXPECT_EQ(pl_gen_nam(nullptr, stamp, n), 1);
  return std::string(n, 8);
}

TEST(PlGenNam, NamesFromStamps) {
  EXPECT_EQ(name8(0, 0), "BBBBBBBB");
  EXPECT_EQ(name8(36500, 0), name8(0, 0));
  // d = 9000 = 290 x 31 + 10, 290 = 9 x 31 + 11: "N", "P"; v = 9 x
  // 8640000 + 200 = 77760200, base 31 from the low digit: 17, 28, 5, 6, 22, 2.
  EXPECT_EQ(name8(9000, 200), "NPW7HJ1D");
  // The last character never passes the twelfth of the alphabet.
  EXPECT_EQ(name8(36499, 8639999).substr(7), "P");
  // A damaged stamp whose hundredths run past a day still names with
  // letters of the alphabet.
  for (uint32_t t : {8640000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    for (char c : name8(36499, t)) EXPECT_NE(std::string("BCDFGHJKLMNPQRSTVWXYZ0123456789").find(c), std::string::npos) << t;
}

TEST_F(PcCmpl, FixtureMenuCompilesIntoItsHeader) {
  start(PT_MENU, "ORDERS");
  ASSERT_EQ(pc_cmpl(&pc), 1);
  const uint8_t* em = pc.em;
  EXPECT_EQ(em[EM_FORMAT], kEmFormat);
  EXPECT_EQ(bytes(em + EM_AP, 5), "TST01");
  EXPECT_EQ(em[EM_PROC_TYPE], PT_MENU);
  EXPECT_EQ(bytes(em + EM_PROC_NAME, 30), std::string("ORDERS") + std::string(24, ' '));
  EXPECT_EQ(get_le32(em + EM_NAME_STAMP), 9000u);
  EXPECT_EQ(get_le32(em + EM_NAME_STAMP + 4), 200u);
  EXPECT_EQ(get_le32(em + EM_MOD_STAMP), 9001u);
  EXPECT_EQ(get_le32(em + EM_MOD_STAMP + 4), 300u);
  const int32_t secr[] = {10, -1, 30, -1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(int32_t(get_le32(em + EM_SECR + 4 * i)), secr[i]) << i;
  EXPECT_EQ(bytes(em + EM_SW_106, 3), std::string("\1\1\1", 3));
  EXPECT_EQ(bytes(em + EM_NAME, 8), "NPW7HJ1D");
  EXPECT_EQ(bytes(em + EM_HEADING, 60), std::string("Order menu") + std::string(50, ' '));
  for (int ep = 1; ep <= 11; ++ep) {
    EXPECT_EQ(get_le16(em + em_ep_off(ep)), kInstNoCode) << ep;
    EXPECT_EQ(get_le16(em + em_ep_off(ep) + 2), 0) << ep;
  }
  // No statements, no INST; no declared files or fields, none of their
  // sub-files either; the compile-only DLF is gone.
  for (EmSub s : {EMS_INST, EMS_CFI, EMS_CFLD, EMS_CLIB}) EXPECT_EQ(get_le32(em + em_handle_off(s)), 0u) << s;
  EXPECT_EQ(pc.sub[PCS_DLF], nullptr);
  EXPECT_NE(pc_dla(em), nullptr);
  EXPECT_TRUE(errors().empty());
}

// The principal-file step on TST 01's file ORDERS (the fixture
// dictionary): the file's declaration, its record (pc_pcf: the record
// length) and its key records (bld_seg_fi) where the process names it, and
// the error that fails the step.
TEST_F(PcCmpl, PrincipalFileStep) {
  struct Case {
    const char* proc;
    int ok;
    bool pcf;      // ORDERS declared, its record and key records built
    uint32_t msg;  // the one compile error (0: none)
    const char* name;
  };
  const Case cases[] = {
      {"PLAIN", 1, false, 0, ""},
      {"NOKEY", 1, true, 0, ""},
      {"KEYED", 0, true, kPcMsgStartKey, "ORD-NO"},
      {"OTHER", 0, false, kPcMsgNoAppl, "ORDERS"},
  };
  ASSERT_NO_FATAL_FAILURE(open_dfi(kDict));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proc);
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    start(PT_INPUT, c.proc);
    EXPECT_EQ(pc_cmpl(&pc), c.ok);
    EXPECT_EQ(get_le32(pc.em + EM_PCF_DLN) != 0, c.pcf);
    EXPECT_EQ(get_le16(pc.em + EM_PCF_RLEN), c.pcf ? 40 : 0);
    ARB* pk = emrec_arb(pc.em, EM_PCF_KEY_H);
    int keys = 0;
    while (pk != nullptr && rec_at(pk, uint32_t(keys + 1)) != nullptr) ++keys;
    EXPECT_EQ(keys, c.pcf ? 6 : 0);
    std::vector<std::string> recs = errors();
    ASSERT_EQ(recs.size(), c.msg != 0 ? 1u : 0u);
    if (c.msg == 0) continue;
    auto r = reinterpret_cast<const uint8_t*>(recs[0].data());
    EXPECT_EQ(get_le32(r + cmplerr_off::msg_no), c.msg);
    EXPECT_EQ(get_le16(r + cmplerr_off::kind), PCE_PROCESS);
    EXPECT_EQ(get_le16(r + cmplerr_off::rec_len), kDprocSize);
    std::string name = c.name;
    EXPECT_EQ(bytes(r + cmplerr_off::name, 22), name + std::string(22 - name.size(), ' '));
    EXPECT_EQ(bytes(r + cmplerr_off::rec, kDprocSize), bytes(pc.dproc, kDprocSize));
  }
  FM_CLOSE(dfi.fdb_arb, 0);
}

// The principal file through the driver: an INPUT process on ORDERS of
// the fixture dictionary gets its header fields, its access, its key
// tables and one PCF key record per key segment.
TEST_F(PcCmpl, PrincipalFileCompilesThroughTheDriver) {
  ASSERT_NO_FATAL_FAILURE(open_dfi(kDict));
  start(PT_INPUT, "NOKEY");
  ASSERT_EQ(pc_cmpl(&pc), 1) << get_le32(pc.em + EM_ERRNO);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(get_le16(pc.em + EM_PCF_RLEN), 40);
  EXPECT_EQ(get_le32(pc.em + EM_PCF_USER_ADD), 0xFFFFFFFFu);
  EXPECT_EQ(bytes(pc.em + EM_KEY_ELEMS, 22), "KEYGRP" + std::string(16, ' '));
  EXPECT_NE(get_le32(pc.em + EM_PCF_DLN), 0u);
  ARB* pk = emrec_arb(pc.em, EM_PCF_KEY_H);
  ASSERT_NE(pk, nullptr);
  int n = 0;
  while (rec_at(pk, uint32_t(n + 1)) != nullptr) ++n;
  EXPECT_EQ(n, 6);
  ARB* cfi = emrec_arb(pc.em, em_handle_off(EMS_CFI));
  ASSERT_NE(cfi, nullptr);
  bool found = false;
  for (uint32_t id = 1; const uint8_t* r = rec_at(cfi, id); ++id) {
    if (std::memcmp(r + CFI_NAME, "ORDERS  ", 8) != 0) continue;
    found = true;
    EXPECT_EQ(r[CFI_FDB + fdbfmt::kAcc], 15);  // PROCESS bytes 106-108 "111"
  }
  EXPECT_TRUE(found);
  FM_CLOSE(dfi.fdb_arb, 0);
}

// A statement naming a CALC variable of "0LA" (a work field of the
// installation's compiled dictionary) compiles through the field resolver:
// its CFLD record and its data-layout entry are in the module.
TEST_F(PcCmpl, AStatementOnAWorkFieldCompilesThroughTheFieldResolver) {
  ASSERT_EQ(dict_design_load("0LA"), "");
  design(dict_entries_text("0LA", "00", 95, {"ELEMENT"}) +
         "process TST 01 SUBR CALCS desc=\"Calc\" stamp=9000,310\n"
         "stmt TST 01 SUBR CALCS ep=1 IF 0LA A \"\" EQ \"\" 0\n"
         "stmt TST 01 SUBR CALCS ep=1 END\n");
  start(PT_SUBR, "CALCS");
  int ok = pc_cmpl(&pc);
  std::string msgs;
  for (const std::string& e : errors())
    msgs += std::to_string(get_le32(reinterpret_cast<const uint8_t*>(e.data()) + cmplerr_off::msg_no)) + " ";
  ASSERT_EQ(ok, 1) << msgs << get_le32(pc.em + EM_ERRNO) << " " << ut_dbg;
  EXPECT_EQ(msgs, "");
  // A's record among those of the predefined work fields, which every
  // compile declares first.
  ARB* cfld = emrec_arb(pc.em, em_handle_off(EMS_CFLD));
  ASSERT_NE(cfld, nullptr);
  const uint8_t* r = nullptr;
  for (uint32_t id = 1; const uint8_t* c = rec_at(cfld, id); ++id)
    if (bytes(c + CFLD_AP, 3) == "0LA" && bytes(c + CFLD_NAME, 22) == "A" + std::string(21, ' ')) r = c;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(get_le32(r + CFLD_AREA), 21u);  // "A" is work area 21 of "0LA"
  const uint8_t* dla = pc_dla(pc.em);
  ASSERT_NE(dla, nullptr);
  bool found = false;
  for (uint32_t i = 0; i < get_le32(pc.em + EM_DLF_CNT); ++i) {
    const uint8_t* d = dla + i * kDlfSize;
    found = found || (bytes(d + DLF_AP, 3) == "0LA" && get_le32(d + DLF_ANO) == 21 && d[DLF_OWNER] == 2);
  }
  EXPECT_TRUE(found);
}

// The predefined files and fields of a new installation (PDF0 and PDF2 to
// PDF7 of "0LA" and its work fields DEFAULT MODE, USER ID and PROCESS CODE,
// in the installation's compiled dictionary): declared first in every
// compile, they are the module's data layouts 1 to 17 that the runtime
// names the predefined areas by, each as long as the fields it holds.
TEST_F(PcCmpl, TheInstallationsPredefinedFilesAreTheFirstDataLayouts) {
  ASSERT_EQ(dict_design_load("0LA"), "");
  design(dict_entries_text("0LA", "00", 93, {"ELEMENT", "FILE"}));
  start(PT_SUBR, "CHECKS");
  ASSERT_EQ(pc_cmpl(&pc), 1) << get_le32(pc.em + EM_ERRNO);
  EXPECT_TRUE(errors().empty());
  const uint8_t* dla = pc_dla(pc.em);
  ASSERT_NE(dla, nullptr);
  ASSERT_EQ(get_le32(pc.em + EM_DLF_CNT), 17u);
  struct Want {
    uint32_t area, len;
    uint8_t kind;
  };
  // The record area (kind 0) and handle area (kind 1) of PDF0, PDF2 ...
  // PDF7, then DEFAULT MODE, USER ID and PROCESS CODE.
  const Want want[17] = {{111, 1254, 0}, {121, 68, 1}, {112, 8, 0},   {122, 68, 1}, {113, 38, 0},  {123, 68, 1},
                         {114, kPdf7Size, 0}, {124, 68, 1}, {115, 132, 0}, {125, 68, 1}, {116, 70, 0}, {126, 68, 1},
                         {117, 5, 0},   {127, 68, 1}, {15, 1, 0},    {16, 3, 0},    {17, 4, 0}};
  for (uint32_t i = 0; i < 17; ++i) {
    const uint8_t* d = dla + i * kDlfSize;
    uint32_t no = get_le32(d + DLF_NO);
    ASSERT_TRUE(no >= 1 && no <= 17) << i;
    const Want& w = want[no - 1];
    EXPECT_EQ(bytes(d + DLF_AP, 3), "0LA") << no;
    EXPECT_EQ(get_le32(d + DLF_ANO), w.area) << no;
    EXPECT_EQ(get_le32(d + DLF_OFF), 0u) << no;
    EXPECT_EQ(get_le32(d + DLF_LEN), w.len) << no;
    EXPECT_EQ(d[DLF_KIND], w.kind) << no;
  }
}

// The design files IMAGE and SELECT of TST 01, beside FRAME, CHILD and
// WIDGET (pcfrm_fixture.h).
constexpr char kImgSlctFiles[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=SELECT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:97\n"
    "rec 0=\"   \" 3=TST 6=01 8=IMAGE 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:98\n";

// An IMAGE record line of a process on its frame (1, 1): image number, row
// and column relative to the frame, 3 rows of 20 columns.
std::string image_line(uint8_t ptype, const std::string& proc, int no, int row) {
  return "rec 0=u8:" + std::to_string(ptype) + " 1=" + proc + " 31=u8:1 32=u32:1 36=u8:" + std::to_string(no) +
         " 72=u32:" + std::to_string(row) + " 76=u32:1 80=u32:3 84=u32:20 88=u32:32767 92=u32:32767\n";
}

// The MENU ROUTE of TST 01 with one fault in each part the menu compiles,
// each after a record that compiles: a frame whose standard code is out of
// range, an image below its frame, a child whose key field is not
// defined, a selection of the good child on a field that is not defined,
// and a statement on a work field nobody defined.
std::string route_design() {
  return std::string(kImgSlctFiles) +
         "process TST 01 MENU ROUTE desc=\"Routes\" stamp=9000,210\n"
         "stmt TST 01 MENU ROUTE ep=1 REFRESH \"TEMP NOSUCH\"\n"
         "stmt TST 01 MENU ROUTE ep=1 END\n"
         "file FRAME TST 01\n" +
         frame_line(PT_MENU, "ROUTE", 1, 1) + frame_line(PT_MENU, "ROUTE", 1, 2, "99=u8:3") +
         "file IMAGE TST 01\n" + image_line(PT_MENU, "ROUTE", 1, 1) + image_line(PT_MENU, "ROUTE", 2, 30) +
         "file CHILD TST 01\n" + child_line(PT_MENU, "ROUTE", 1, 1, 0, 0, 1, PT_SUBR, "CHECKS") +
         child_line(PT_MENU, "ROUTE", 1, 1, 0, 0, 2, PT_SUBR, "CHECKS", "88=TST 91=NO-SUCH-KEY") +
         "file SELECT TST 01\n" +
         select_line(1, "TST", "NO-SUCH-PICK", 1, "   ", "X", "",
                     "0=u8:1 1=ROUTE 31=u8:1 32=u32:1 36=u8:0 37=u8:0 40=u32:1");
}

// A subroutine compiles no frames and no images, and declares no drop
// areas, even where design records name it as their owner: faulty ones
// leave no error.
TEST_F(PcFrmTest, SubroutineCompilesNoFramesImagesOrDropAreas) {
  design(std::string(kImgSlctFiles) + "file FRAME TST 01\n" + frame_line(PT_SUBR, "CHECKS", 1, 1, "99=u8:3") +
         "file IMAGE TST 01\n" + image_line(PT_SUBR, "CHECKS", 1, 30));
  ASSERT_EQ(compile(PT_SUBR, "CHECKS"), 1) << get_le32(pc.em + EM_ERRNO);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(get_le16(pc.em + EM_FRM_CNT), 0);
  EXPECT_TRUE(recs(PCS_CFRM, kCfrmSize).empty());
  EXPECT_TRUE(recs(PCS_CIMG, kCimgSize).empty());
  EXPECT_EQ(inst_addr_get(pc.em + em_ep_off(1)).block, 1);  // its statements compiled
  for (int i = 0; i < 4; ++i) EXPECT_EQ(get_le32(pc.em + EM_DROP_DLN + 4 * i), 0u);
  EXPECT_EQ(get_le32(pc.em + EM_PCF_DLN), 0u);
}

// The drop and widget areas (WIDGET, SLCTKEYS, DROPINFO, DROPPROP of
// "0LA") are declared for the processes that show images, each header
// reference the handle area's data layout; a subroutine declares none.
TEST_F(PcCmpl, ImageProcessesDeclareTheDropAreas) {
  // Compiled through the dictionary compiler with their stated numbers, a
  // field each (a file without fields compiles into no FILE record).
  std::string text = la_design_files() + "compile 0LA 00 stamp=7000,30\n";
  const char* const files[] = {"WIDGET", "SLCTKEYS", "DROPINFO", "DROPPROP"};
  for (int i = 0; i < 4; ++i)
    text += std::string("filedef 0LA 00 ") + files[i] + " kind=0 org=1 rlen=8 number=" + std::to_string(131 + i) +
            " number2=" + std::to_string(141 + i) + " struct=7000," + std::to_string(31 + i) + "\n" +
            "element 0LA 00 \"" + files[i] + " AREA\" file=" + files[i] + " seq=1 offset=0 len=8\n";
  design(text);
  struct Case {
    uint8_t type;
    const char* proc;
    bool drops;
  };
  for (const Case& c : {Case{PT_MENU, "ORDERS", true}, Case{PT_SUBR, "CHECKS", false}}) {
    SCOPED_TRACE(c.proc);
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    start(c.type, c.proc);
    ASSERT_EQ(pc_cmpl(&pc), 1) << get_le32(pc.em + EM_ERRNO);
    std::vector<uint32_t> dlns;
    for (int i = 0; i < 4; ++i) dlns.push_back(get_le32(pc.em + EM_DROP_DLN + 4 * i));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlns[i] != 0, c.drops) << files[i];
    if (!c.drops) continue;
    // Four distinct handle areas, each a data layout of the module.
    const uint8_t* dla = pc_dla(pc.em);
    ASSERT_NE(dla, nullptr);
    for (int i = 0; i < 4; ++i) {
      bool found = false;
      for (uint32_t k = 0; k < get_le32(pc.em + EM_DLF_CNT); ++k) {
        const uint8_t* d = dla + k * kDlfSize;
        if (get_le32(d + DLF_NO) != dlns[i]) continue;
        found = true;
        EXPECT_EQ(bytes(d + DLF_AP, 3), "0LA") << files[i];
        EXPECT_EQ(get_le32(d + DLF_ANO), uint32_t(141 + i)) << files[i];
        EXPECT_EQ(d[DLF_KIND], 1) << files[i];
      }
      EXPECT_TRUE(found) << files[i];
    }
  }
}

class PcCmplErr : public PcFrmTest {
 protected:
  void SetUp() override {
    PcFrmTest::SetUp();
    if (HasFatalFailure()) return;
    design(kDict);
    design(route_design());
  }
  // The compile of ROUTE, and the error of a statement after it.
  int failing_compile(uint8_t show) {
    start(PT_MENU, "ROUTE");
    pc.show_errs = show;
    int ok = pc_cmpl(&pc);
    std::vector<uint8_t> stmt = statement();
    pc_add_cmpl_err(&pc, PCE_STMT, stmt.data(), 100940, 0, 0);
    return ok;
  }
};

// Each part's errors are recorded in the order the driver runs the parts:
// frames, images, children, selection, then the statements, each record
// naming the process, its sequence, message and kind, the design record
// at fault and the field it names.
TEST_F(PcCmplErr, ErrorsAreRecordedInSequence) {
  EXPECT_EQ(failing_compile(0), 0);
  std::vector<std::string> recs = errors();
  ASSERT_EQ(recs.size(), 6u);
  struct Want {
    uint32_t msg;
    uint16_t kind, len;
    int at;                 // the design record's byte that tells it apart
    uint8_t value;          // (the number of the frame, image or child)
    const char* name;       // the field the error names
  };
  const Want want[] = {
      {101940, PCE_FRAME, 976, dfrm::no, 2, ""},  // standard frame code out of range
      {kPcMsgImgPlace, PCE_IMAGE, 228, dimg::no, 2, ""},
      {kPcMsgNoElem, PCE_CHILD, 188, dchld::no, 2, "NO-SUCH-KEY"},
      {kPcMsgNoElem, PCE_SELECT, 144, dslct::no, 1, "NO-SUCH-PICK"},
      {kPcMsgNoElemFile, PCE_STMT, 152, 0, 0, ""},
      {100940, PCE_STMT, 152, 0, 0, ""},
  };
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoElemFile);  // the compile's last error
  std::vector<uint8_t> stmt = statement();
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    auto r = reinterpret_cast<const uint8_t*>(recs[i].data());
    using namespace cmplerr_off;
    const Want& w = want[i];
    EXPECT_EQ(bytes(r, 5), "TST01");
    EXPECT_EQ(r[cmplerr_off::proc_type], PT_MENU);
    EXPECT_EQ(bytes(r + proc_name, 6), "ROUTE ");
    EXPECT_EQ(get_le32(r + seq), i + 1);
    EXPECT_EQ(get_le32(r + msg_no), w.msg);
    EXPECT_EQ(get_le16(r + kind), w.kind);
    EXPECT_EQ(get_le16(r + rec_len), w.len);
    std::string name = w.name;
    EXPECT_EQ(bytes(r + cmplerr_off::name, kNameLen), name + std::string(kNameLen - name.size(), ' '));
    EXPECT_EQ(r[star], '*');
    EXPECT_EQ(r[nul], 0);
    EXPECT_TRUE(ut_is_all(r + rec + w.len, 0, kRecMax - w.len));
    if (w.kind == PCE_STMT) continue;
    // The design record at fault: owned by ROUTE, on frame (1, 1) but the
    // refused frame 2 itself.
    EXPECT_EQ(r[rec], PT_MENU);
    EXPECT_EQ(bytes(r + rec + 1, 6), "ROUTE ");
    EXPECT_EQ(r[rec + 31], 1);
    EXPECT_EQ(get_le32(r + rec + 32), w.kind == PCE_FRAME ? 2u : 1u);
    EXPECT_EQ(r[rec + w.at], w.value);
    if (w.kind == PCE_CHILD) {
      EXPECT_EQ(bytes(r + rec + dchld::fld_name, 11), "NO-SUCH-KEY");
    }
    if (w.kind == PCE_SELECT) {
      EXPECT_EQ(bytes(r + rec + dslct::fld_name, 12), "NO-SUCH-PICK");
    }
    EXPECT_EQ(bytes(r + cmplerr_off::text, kTextLen), std::string(kTextLen, ' '));
  }
  auto r = reinterpret_cast<const uint8_t*>(recs[5].data());
  EXPECT_EQ(bytes(r + cmplerr_off::rec, kStmtRecSize), bytes(stmt.data(), kStmtRecSize));
  std::string text = "T     GOTO     DONE";
  text += std::string(79 - text.size(), ' ');
  EXPECT_EQ(bytes(r + cmplerr_off::text, 79), text);
  EXPECT_EQ(r[cmplerr_off::text + 79], 0);
  // What compiled stays in the module: both frames (the refused one is
  // written), the image that fits, the child whose field resolves.
  EXPECT_EQ(PcFrmTest::recs(PCS_CFRM, kCfrmSize).size(), 2u);
  EXPECT_EQ(PcFrmTest::recs(PCS_CIMG, kCimgSize).size(), 1u);
  EXPECT_EQ(PcFrmTest::recs(PCS_CCHLD, kCchldSize).size(), 1u);
}

// The statement compiler's own errors follow the part errors in
// sequence: the statement record and its text.
TEST_F(PcCmplErr, StatementErrorsFollowThePartErrors) {
  start(PT_MENU, "ROUTE");
  EXPECT_EQ(pc_cmpl(&pc), 0);
  std::vector<std::string> recs = errors();
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(cmpl_msgs(recs), (std::vector<uint32_t>{101940, kPcMsgImgPlace, kPcMsgNoElem, kPcMsgNoElem, kPcMsgNoElemFile}));
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(recs[i].data()) + cmplerr_off::seq), i + 1);
  auto r = reinterpret_cast<const uint8_t*>(recs[4].data());
  EXPECT_EQ(get_le16(r + cmplerr_off::kind), PCE_STMT);
  EXPECT_EQ(get_le16(r + cmplerr_off::rec_len), kStmtRecSize);
  EXPECT_EQ(bytes(r + cmplerr_off::rec + 1, 6), "ROUTE ");
  std::string text = "      REFRESH  TEMP NOSUCH";
  text += std::string(79 - text.size(), ' ');
  EXPECT_EQ(bytes(r + cmplerr_off::text, 79), text);
}

// A second compile of a process replaces the first one's errors: its own
// are numbered from 1 again and none is lost on a duplicate key, while
// another process's errors stay. Between the compiles of REROUTE the
// dictionary gains the key fields its children name, one at a time.
TEST_F(PcCmplErr, ASecondCompileReplacesTheFirstOnesErrors) {
  EXPECT_EQ(failing_compile(0), 0);  // ROUTE: six errors
  design("process TST 01 MENU REROUTE desc=\"Routes again\" stamp=9000,211\n"
         "stmt TST 01 MENU REROUTE ep=1 REFRESH \"TEMP NOSUCH\"\n"
         "stmt TST 01 MENU REROUTE ep=1 END\n"
         "file FRAME TST 01\n" +
         frame_line(PT_MENU, "REROUTE", 1, 1) + "file CHILD TST 01\n" +
         child_line(PT_MENU, "REROUTE", 1, 1, 0, 0, 1, PT_SUBR, "CHECKS", "88=TST 91=FIX-A") +
         child_line(PT_MENU, "REROUTE", 1, 1, 0, 0, 2, PT_SUBR, "CHECKS", "88=TST 91=FIX-B"));
  struct Compile {
    const char* adds;  // the key field the dictionary gains first
    std::vector<uint32_t> msgs;
  };
  const Compile compiles[] = {
      {"", {kPcMsgNoElem, kPcMsgNoElem, kPcMsgNoElemFile}},
      {"FIX-A", {kPcMsgNoElem, kPcMsgNoElemFile}},
      {"FIX-B", {kPcMsgNoElemFile}},
  };
  int seq = 5;
  for (const Compile& c : compiles) {
    SCOPED_TRACE(c.msgs.size());
    if (*c.adds != 0) {
      const int this_seq = seq++;
      design(std::string("element TST 01 ") + c.adds + " file=ORDERS seq=" + std::to_string(this_seq) +
             " number=5000001 offset=18 len=4 keytype=1 keyno=2 300=u16:" + std::to_string(this_seq + 31) +
             " 191=+ 192=1 94=u8:0\n");
    }
    start(PT_MENU, "REROUTE");
    EXPECT_EQ(pc_cmpl(&pc), 0);
    std::vector<std::string> recs = errors();
    EXPECT_EQ(cmpl_msgs(recs), c.msgs);
    for (size_t i = 0; i < recs.size(); ++i)
      EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(recs[i].data()) + cmplerr_off::seq), i + 1) << i;
  }
  uint8_t route[30];
  put_text(route, 30, "ROUTE");
  EXPECT_EQ(cmpl_errors(route).size(), 6u);
}

// A process whose statements compile has its INST sub-file and the entry of
// its event point; the entry runs through the interpreter.
TEST_F(PcCmpl, StatementsCompileIntoEntriesThatRun) {
  start(PT_SUBR, "CHECKS");
  ASSERT_EQ(pc_cmpl(&pc), 1);
  ARB* inst = emrec_arb(pc.em, em_handle_off(EMS_INST));
  ASSERT_NE(inst, nullptr);
  InstAddr e1 = inst_addr_get(pc.em + em_ep_off(1));
  EXPECT_EQ(e1.block, 1);
  EXPECT_EQ(e1.offset, 0);
  for (int ep = 2; ep <= 11; ++ep) EXPECT_EQ(inst_addr_get(pc.em + em_ep_off(ep)).block, kInstNoCode) << ep;

  ii_fill_table();
  PlModule m{};
  for (int ep = 1; ep <= 11; ++ep) std::memcpy(m.ep_code[ep], pc.em + em_ep_off(ep), 4);
  m.inst_arb = inst;
  PCB run_pcb{};
  std::memcpy(run_pcb.invoc, pcb.invoc, kInvocSize);
  run_pcb.module = &m;
  std::vector<uint8_t> pdf7(700, 0);
  run_pcb.pdf7 = pdf7.data();
  IiExecBlock blk{};
  struct Arg {
    PCB* pcb;
    IiExecBlock* blk;
    int ran;
  } arg{&run_pcb, &blk, 0};
  uint32_t r = MARK(
      MARK_EVENT, [](void* p) {
        auto* a = static_cast<Arg*>(p);
        a->ran = II_EXEC_PROC(a->pcb, 1, a->blk);
      },
      &arg, ut_cleanup);
  EXPECT_EQ(r, INVOC_OK);
  EXPECT_EQ(arg.ran, 1);
  EXPECT_EQ(blk.tf_final, 1023u);
  pl_rloc_table_free(&m);
}

// The runtime subroutine SC_STMT_LIST: one display line per statement of
// an owner's event point into the caller's file; the result byte says
// whether the STMT file opened.
TEST_F(PcCmpl, StatementListOfAnEventPoint) {
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, uint16_t(kScListLineLen), 0, nullptr, 0);
  std::memcpy(f.fdb_path.path_ap, "TST", 3);
  put_text(reinterpret_cast<uint8_t*>(f.fdb_path.path_nam), 8, "LINES");
  f.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_EQ(fm_create(&f, 0), 1);
  ARB* out = f.fdb_arb;
  uint8_t blk[kScListBlkLen] = {};
  std::memcpy(blk + SCL_AP, "TST01", 5);
  std::vector<uint8_t> owner = statement();  // owner SUBR CHECKS, event point 1
  std::memcpy(blk + SCL_OWNER, owner.data(), kScListOwnerLen);
  put_text(blk + SCL_OWNER + 1, 30, "BADSTMT");
  void* args[] = {blk, out};
  uint32_t row = 0;
  while (row < int_fns_tbl.size() && std::string(int_fns_tbl[row].name) != "SC_STMT_LIST") ++row;
  ASSERT_LT(row, int_fns_tbl.size());
  EXPECT_EQ(rt_fn_of_slot(rt_fn_slot(kRtFnsTable, row))(args, 2), 1);
  EXPECT_EQ(blk[SCL_RESULT], 1);
  std::vector<std::string> lines;
  uint8_t line[kScListLineLen];
  out->arb_rec = line;
  out->arb_rlen = sizeof line;
  out->arb_key_no = 0xFF;
  out->arb_mod = ARB_FIRST;
  fm_start(out);
  for (out->arb_mod = 0; fm_rdnxt(out); out->arb_mod = 0) lines.push_back(bytes(line, 14));
  EXPECT_EQ(lines, (std::vector<std::string>{"      REFRESH ", "      END     "}));

  std::memcpy(blk + SCL_AP, "NOA01", 5);  // an application without a STMT file
  EXPECT_EQ(sc_stmt_list(blk, out), 0);
  EXPECT_EQ(blk[SCL_RESULT], 0);
}

TEST_F(PcCmplErr, TheListIsShownOnlyWithTheFlag) {
  for (uint8_t show : {0, 1}) {
    SCOPED_TRACE(int(show));
    std::vector<std::string> shown;
    std::vector<uint32_t> srf;
    uint32_t invoker = 1;
    // The surfaces offered, as the window manager holds them: the work
    // area's size each.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    size_t during = 0;
    pi_sys_register("0LA", "EM BUILD ERRORS", [&](uint8_t* inv) {
      shown.push_back(bytes(inv, 36));
      srf = {get_le32(inv + INVOC_SRF), get_le32(inv + INVOC_WND)};
      invoker = get_le32(inv + INVOC_PCB);
      for (uint32_t h : srf)
        for (const WmModelSurface& m : screen_model_view().surfaces)
          if (m.handle == h) sizes.emplace_back(m.rows, m.cols);
      during = screen_model_view().surfaces.size();
      return uint32_t(INVOC_OK);
    });
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    const size_t before = during = screen_model_view().surfaces.size();
    EXPECT_EQ(failing_compile(show), 0);
    const int created = int(during - before);
    if (!show) {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(created, 0);
      continue;
    }
    ASSERT_EQ(shown.size(), 1u);
    std::string who = std::string("0LA00") + char(PT_INPUT) + "EM BUILD ERRORS" + std::string(15, ' ');
    EXPECT_EQ(shown[0], who);
    EXPECT_EQ(created, 2);
    const std::pair<int32_t, int32_t> work{int32_t(com->com_scr_rows) - 3, int32_t(com->com_scr_cols)};
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{work, work}));
    ASSERT_EQ(srf.size(), 2u);
    EXPECT_NE(srf[0], 0u);
    EXPECT_NE(srf[1], 0u);
    EXPECT_NE(srf[0], srf[1]);
    EXPECT_EQ(invoker, 0u);
  }
}

TEST_F(PcCmpl, KindsTakeTheirDesignRecords) {
  start(PT_SUBR, "CHECKS");
  ASSERT_EQ(pc_prep(&pc), 1);
  const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};
  const uint16_t lens[] = {440, 976, 228, 188, 204, 64, 152, 144, 108, 152, 28};
  for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(pc_cmpl_err_len(kinds[i]), lens[i]) << kinds[i];
  EXPECT_EQ(pc_cmpl_err_len(10), 0);

  // Kind 12: the application of the record as the designer names it.
  struct Case {
    const char* ap;
    const char* at4;
    const char* at17;
  };
  const Case cases[] = {{"0AD", "XYZ", "abc"}, {"0LA", "---", "abc"}, {"0SA", "0SA", "   "}, {"TST", "TST", "abc"}};
  for (const Case& c : cases) {
    uint8_t rec[28];
    std::memset(rec, '.', sizeof rec);
    std::memcpy(rec + 4, c.ap, 3);
    std::memcpy(rec + 17, "abc", 3);
    std::memcpy(rec + 20, "XYZ", 3);
    pc_add_cmpl_err_named(&pc, PCE_APREF, rec, 1, "NAME", 4);
    std::string r = errors().back();
    auto p = reinterpret_cast<const uint8_t*>(r.data());
    EXPECT_EQ(bytes(p + cmplerr_off::rec + 4, 3), c.at4) << c.ap;
    EXPECT_EQ(bytes(p + cmplerr_off::rec + 17, 3), c.at17) << c.ap;
    EXPECT_EQ(bytes(p + cmplerr_off::name, 22), "NAME" + std::string(18, ' '));
  }
  // Kind 11: the statement's text begins with the label's heading.
  std::vector<uint8_t> stmt = statement();
  pc_add_cmpl_err(&pc, PCE_STMT_LABEL, stmt.data(), 1, 0, 0);
  std::string r = errors().back();
  EXPECT_EQ(r.substr(cmplerr_off::text, 20), "App and Label: DONE ");

  // Any other kind ends the compile.
  struct Arg {
    PcBlk* pc;
  } arg{&pc};
  uint32_t res = MARK(
      MARK_PLAIN, [](void* a) { pc_add_cmpl_err(static_cast<Arg*>(a)->pc, 10, nullptr, 1, 0, 0); }, &arg,
      ut_cleanup);
  EXPECT_EQ(res, uint32_t(INVOC_FATAL));
}

TEST_F(PcCmpl, MissingDesignFileRecordsNothingByItself) {
  prepared();
  uint8_t* cap = pc_ap("TST", &pc);
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(pc_open_src(&pc, cap, PCD_SORT), nullptr);  // TST 01 has no SORT file
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoDsgn);
  EXPECT_EQ(pc_dsgn_arb(cap, PCD_SORT), nullptr);
  EXPECT_TRUE(errors().empty());
  ARB* proc = pc_open_src(&pc, cap, PCD_PROCESS);
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(pc_dsgn_arb(cap, PCD_PROCESS), proc);
}

// A design file that exists but does not open records the file manager's
// status under the file's name.
TEST_F(PcCmpl, DesignFileThatDoesNotOpenIsRecorded) {
  design("file SORT TST 01\n"
         "rec 0=x\n");
  prepared();
  uint8_t* cap = pc_ap("TST", &pc);
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(pc_open_src(&pc, cap, PCD_SORT), nullptr);
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoDsgn);
  std::vector<std::string> recs = errors();
  ASSERT_EQ(recs.size(), 1u);
  auto r = reinterpret_cast<const uint8_t*>(recs[0].data());
  uint32_t stat = get_le32(r + cmplerr_off::msg_no);
  EXPECT_NE(stat, 0u);
  EXPECT_NE(stat, uint32_t(FI_FILE_NOT_FOUND));
  EXPECT_NE(stat, uint32_t(FI_NOT_IN_DICT));
  EXPECT_EQ(get_le16(r + cmplerr_off::kind), PCE_PROCESS);
  EXPECT_EQ(bytes(r + cmplerr_off::name, 22), "SORT" + std::string(18, ' '));
}

TEST_F(PcCmpl, CapRecordOfApplications) {
  design("appl TST 01 desc=\"Tests\" stamp=9000,100\n");
  prepared();
  uint8_t* own = pc_ap("TST", &pc);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(bytes(own, 5), "TST01");
  EXPECT_EQ(get_le32(own + CAP_STAMP), 9000u);
  EXPECT_EQ(get_le32(own + CAP_STAMP + 4), 100u);
  EXPECT_TRUE(ut_is_all(own + CAP_DSGN_H, 0, 4 * kCapDesignFiles));
  uint8_t* la = pc_ap("0LA", &pc);
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(bytes(la, 5), "0LA00");
  EXPECT_EQ(pc_ap("0LA", &pc), la);  // made once
  // An application without an APPL record: -1, -1 and 101910.
  EXPECT_EQ(pc_ap("NOA", &pc), nullptr);
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoAppl);
  const uint8_t* noa = rec_at(pc.sub[PCS_CAP], 3);
  ASSERT_NE(noa, nullptr);
  EXPECT_EQ(bytes(noa, 5), "NOA01");
  EXPECT_EQ(get_le32(noa + CAP_STAMP), 0xFFFFFFFFu);
  EXPECT_EQ(get_le32(noa + CAP_STAMP + 4), 0xFFFFFFFFu);
  EXPECT_EQ(pc_ap("NOA", &pc), nullptr);  // the record made stays refused
  uint8_t celem[kCelemSize];
  put_le32(pc.em + EM_ERRNO, 0);
  EXPECT_EQ(pc_fld("NOA", "X                     ", 1, celem, &pc), 0);
  EXPECT_EQ(get_le32(pc.em + EM_ERRNO), kPcMsgNoAppl);
}

// A sub-file without records is closed, scratched and forgotten; one with
// a record stays.
TEST_F(PcCmpl, ScratchIfEmpty) {
  prepared();
  uint8_t rec[kCfldSize] = {};
  std::memcpy(rec + CFLD_AP, "TST", 3);
  ARB* cfld = pc.sub[PCS_CFLD];
  cfld->arb_rec = rec;
  cfld->arb_rlen = cfld->arb_cur_len = kCfldSize;
  cfld->arb_mod = 0;
  ASSERT_EQ(fm_write(cfld), 1);
  SCRATCH_IF_EMPTY(&pc, em_handle_off(EMS_CFLD));
  SCRATCH_IF_EMPTY(&pc, em_handle_off(EMS_CLIB));
  SCRATCH_IF_EMPTY(&pc, em_handle_off(EMS_INST));  // none made: nothing to do
  EXPECT_EQ(pc.sub[PCS_CFLD], cfld);
  EXPECT_EQ(emrec_arb(pc.em, em_handle_off(EMS_CFLD)), cfld);
  EXPECT_EQ(pc.sub[PCS_CLIB], nullptr);
  EXPECT_EQ(get_le32(pc.em + em_handle_off(EMS_CLIB)), 0u);
}

// Access bits reach the stored compiled file record and the caller's copy.
TEST_F(PcCmpl, AccessBitsOfACompiledFile) {
  prepared();
  constexpr int kAcc = CFI_FDB + int(fdbfmt::kAcc);
  uint8_t stored[kCfiSize] = {};
  std::memcpy(stored + CFI_AP, "0LA", 3);
  std::memcpy(stored + CFI_NAME, "WIDGET  ", 8);
  stored[kAcc] = 8;
  put_le16(stored + CFI_NO, 1);
  ARB* arb = pc.sub[PCS_CFI];
  arb->arb_rec = stored;
  arb->arb_rlen = arb->arb_cur_len = kCfiSize;
  arb->arb_mod = 0;
  ASSERT_EQ(fm_write(arb), 1);
  uint8_t copy[kCfiSize];
  std::memcpy(copy, stored, kCfiSize);
  EXPECT_EQ(pc_cfi_add_access(&pc, copy, 1 | 2), 1);
  EXPECT_EQ(copy[kAcc], 11);
  EXPECT_EQ(rec_at(arb, 1)[kAcc], 11);
  std::memcpy(copy + CFI_NAME, "DROPINFO", 8);
  EXPECT_EQ(pc_cfi_add_access(&pc, copy, 4), 0);
  EXPECT_EQ(copy[kAcc], 15);
  EXPECT_EQ(rec_at(arb, 1)[kAcc], 11);
}

TEST_F(PcCmpl, ShareTables) {
  const uint8_t shr[5] = {0, 0, 0x10, 0x20, 0x40};
  const uint8_t non_shr[25] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x14, 0x18,
                               0, 0, 0x22, 0x24, 0x28, 0, 0, 0x42, 0x44, 0x48};
  const uint8_t cat[25] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12};
  EXPECT_EQ(bytes(area_shr_tbl, 5), bytes(shr, 5));
  EXPECT_EQ(bytes(area_non_shr_tbl, 25), bytes(non_shr, 25));
  EXPECT_EQ(bytes(ipc_cat_tbl, 25), bytes(cat, 25));
  EXPECT_NE(pc_pool(), nullptr);
}

TEST_F(PcCmpl, BuildLogListsTheFilesOfTheModule) {
  TempDir dir;
  std::string path = dir.path() + "/bld.log";
  setenv("KIVO_EM_BLD_LOG", path.c_str(), 1);
  start(PT_MENU, "ORDERS");
  ASSERT_EQ(pc_prep(&pc), 1);
  // Compiled files: not stored, memory, deferred twice over, deferred by
  // OPEN, both deferral bits with OPEN too, opened at start.
  struct F {
    const char* name;
    uint8_t kind;
    uint32_t opt;
  };
  const F files[] = {{"A0      ", 0, 0},        {"B1      ", FI_KIND_MEM, 0x400}, {"C2      ", 1, 0x40400},
                     {"D3      ", 1, 0x400},    {"E4      ", 1, 0x40401},          {"F5      ", 1, 0x1}};
  ARB* cfi = pc.sub[PCS_CFI];
  uint16_t no = 0;
  for (const F& f : files) {
    uint8_t rec[kCfiSize] = {};
    std::memcpy(rec + CFI_AP, "TST", 3);
    std::memcpy(rec + CFI_NAME, f.name, 8);
    rec[CFI_FDB + fdbfmt::kKind] = f.kind;
    put_le32(rec + CFI_FDB + fdbfmt::kOpt, f.opt);
    put_le16(rec + CFI_NO, ++no);
    cfi->arb_rec = rec;
    cfi->arb_rlen = cfi->arb_cur_len = kCfiSize;
    cfi->arb_mod = 0;
    ASSERT_EQ(fm_write(cfi), 1);
  }
  pc_fill_hdr(&pc, pc.dproc);
  pc_cmpl_finish(&pc);
  EXPECT_EQ(pc.sub[PCS_DLF], nullptr);
  EXPECT_EQ(pc.sub[PCS_TDLU], nullptr);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "\nEM Build Log for TST, 01, MENU, ORDERS                        \n"
            "File: TST, A0       -- File not stored\n"
            "File: TST, B1       -- Memory File\n"
            "File: TST, C2       -- Don't open on process startup due to lack of I/O operations\n"
            "File: TST, D3       -- Don't open on process startup due to OPEN statement\n"
            "File: TST, E4       -- Don't open on process startup due to lack of I/O operations\n"
            "File: TST, F5      \n"
            "Total: deferred=3, non-deferred=1\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The module layout takes the conversion block's size from the one
// definition of the block, so both headers build together.
TEST(EmLayout, ItemConversionBlockIsTheFoundationsBlock) {
  EXPECT_EQ(size_t(CITM_TOT_DLN - CITM_CNV), kCnvSize);
}

TEST(SeGenStmt, RendersTfVerbAndOperands) {
  std::vector<uint8_t> rec = statement();
  char line[212];
  ASSERT_EQ(se_gen_stmt(line, sizeof line, rec.data()), 1);
  std::string want = "T     GOTO     DONE";
  want += std::string(212 - want.size(), ' ');
  EXPECT_EQ(std::string(line, sizeof line), want);
}

TEST(PrepMwdgtKey, OwnerKeyWithDefaultPosition) {
  uint8_t owner[40];
  std::memset(owner, 0, sizeof owner);
  owner[0] = PT_INPUT;
  std::memcpy(owner + 1, "ORDERS                        ", 30);
  uint8_t key[kMwdgtKeySize];
  uint32_t row = 5;
  prep_mwdgt_key(key, owner, &row, nullptr, "TST");
  EXPECT_EQ(get_le32(key), 6u);
  EXPECT_EQ(key[4], PT_INPUT);
  EXPECT_EQ(bytes(key + 5, 6), "ORDERS");
  EXPECT_EQ(bytes(key + 42, 2), "  ");
  EXPECT_EQ(get_le32(key + 48), 5u);
  EXPECT_EQ(get_le32(key + 52), 32767u);
  EXPECT_EQ(bytes(key + 57, 3), "TST");
}

}  // namespace
