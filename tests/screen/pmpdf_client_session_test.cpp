// A PDF report handed over to the graphical client in a whole session:
// kivo on a client connection runs PV PDFTOP (tests/data/pdfimage-run.txt)
// against the fake graphical client, which takes the files sent, and
// answers the dialog "PRINT ON SCREEN (PDF)" when the report is shown.
// Checked by the client's record (files taken, URLs opened), by what the
// session says of the report's end and by the files it leaves.
#include <sys/stat.h>

#include <string>

#include "fakegui_session.h"
#include "report/report_fixture.h"
#include "screen/internal/tmnet_srv.h"

namespace {

size_t pdf_client_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

struct PdfClientRun {
  ChildResult r;
  std::string said;
  std::string pdf;  // the print file left, "" when none
  size_t pdf_size = 0;
  bool job_left = false;  // its job file
  std::string script_log;
};

// PV PDFTOP with PV PDFIMAGE's print settings `settings`, against a
// client that takes files and answers `shows`.
PdfClientRun pdf_client_run(const std::vector<std::pair<std::string, std::string>>& settings,
                            std::vector<FakeGuiAnswer> shows) {
  Session s;
  PdfClientRun out;
  EXPECT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "pdfimage-run.txt", "rptstart-run.txt",
                    "pvprint-run.txt"}),
            "");
  EXPECT_EQ(load_description(s, pdfimage_process_text(settings)), "");
  for (const char* script : {"kivo_print", "kivo_display"}) {
    write_file(s.dir.file(script), read_file(std::string(KIVO_SOURCE_DIR "/tools/scripts/") + script));
    chmod(s.dir.file(script).c_str(), 0700);
  }
  ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
  EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
  FakeGuiOptions o;
  o.handshake = true;
  o.version = 4;
  o.mask = TMNET_FEATURE_GUI | kTmnetFeatureSendFile;
  o.serve = true;
  o.serve_before_shows = true;
  o.services.stored = "C:/spool/taken";
  o.shows = std::move(shows);
  const std::string log = s.dir.file("script.log");
  out.r = run_with_fake_client(s, o, {"-a=PVX", "-t=subr", "-p=pv_pdftop", "-d=XDB"}, "KIVO_MENU=2",
                               s.build_log({{"KIVO_SCRIPT_LOG", log}}),
                               &out.said, s.dir.path());
  out.pdf = s.find("PRTFI000.pdf");
  out.pdf_size = pdf_client_size(out.pdf);
  out.job_left = s.find("PRTFI000.cfg") != "";
  out.script_log = read_file(log);
  return out;
}

// Spooled and saved, shown on the client first, the dialog cancelled: the
// client receives the PDF and is told to display it; the PDF stays and
// nothing is printed.
TEST(PdfClientSession, CancelledOnTheClientLeavesThePdfAndPrintsNothing) {
  FakeGuiAnswer cancel;
  cancel.key = 278;
  const PdfClientRun run = pdf_client_run(
      {{"PRINT MODE", "2"}, {"PRINT DISPOSITION", "2"}, {"PRINT ON SCREEN", "49"}, {"PRINT REPORT", "49"}}, {cancel});
  SCOPED_TRACE(run.r.out + run.r.err + run.said);
  EXPECT_EQ(run.r.status, 0);
  EXPECT_EQ(run.said.substr(0, 1), "|");
  EXPECT_EQ(run.r.err.find("ERROR: AddressSanitizer"), std::string::npos);
  EXPECT_EQ(run.r.err.find("runtime error"), std::string::npos);
  ASSERT_NE(run.pdf, "");
  EXPECT_EQ(fakegui_requests(run.said), "= file taken \"PRTFI000.pdf\" " + std::to_string(run.pdf_size) +
                                               " bytes\n"
                                               "= url \"$display: \"C:/spool/taken\"\"\n");
  EXPECT_EQ(run.script_log, "");
  EXPECT_GT(run.pdf_size, 0u);
  EXPECT_FALSE(run.job_left);
}

// Spooled and scratched on the client's printer (PRTCLIENT of
// tests/data/pvprint-run.txt): no dialog, both files go to the client and
// it is told to print them; SCRATCH then deletes both, and no script runs.
TEST(PdfClientSession, AClientPrinterSpoolsBothFilesAndScratchDeletesThem) {
  const PdfClientRun run = pdf_client_run({{"PRINT MODE", "2"},
                                           {"PRINT DISPOSITION", "1"},
                                           {"PRINT ON SCREEN", "48"},
                                           {"PRINT REPORT", "49"},
                                           {"PRINT PRINTER", "PRTCLIENT"}},
                                          {});
  SCOPED_TRACE(run.r.out + run.r.err + run.said);
  EXPECT_EQ(run.r.status, 0);
  EXPECT_EQ(run.said.substr(0, 1), "|");
  EXPECT_EQ(run.pdf, "");
  EXPECT_FALSE(run.job_left);
  EXPECT_EQ(run.script_log, "");
  const std::string asked = fakegui_requests(run.said);
  EXPECT_EQ(asked.rfind("= file taken \"PRTFI000.pdf\" ", 0), 0u) << asked;
  EXPECT_NE(asked.find("\n= file taken \"PRTFI000.cfg\" "), std::string::npos) << asked;
  EXPECT_NE(asked.find("\n= url \"$print: -config=\"C:/spool/taken\" \"C:/spool/taken\"\"\n"), std::string::npos)
      << asked;
}

}  // namespace
