// The bootstrap as the option b of kivo: in an installation that knows
// "0XY" 01 but lacks its design records, `TWO_NUNS=1 kivo -b` with
// KIVO_BOOT_AP and KIVO_BOOT_VER builds the design files PROCESS, STMT and
// ELEMENT from raw files that the raw writer made from a session's
// directory holding them, and a session then runs the application's
// process as it ran there. Without TWO_NUNS nothing is built and kivo
// fails. A file layout compiled through ",DD_CMPL" with DD_SUMMARY_FILE
// comes back the same way from the compile's own SUMMARY, records, STRUCT
// file and prototypes byte for byte. Run without a terminal, an internal
// error ends the run with its text on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bs_fixture.h"
#include "rawwrite.h"
#include "support/child.h"
#include "support/fmdata.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

using InitFn = void (*)(FDB*, KDB*, SDB*, const char*, const char*);
struct Shipped {
  const char* name;
  InitFn init;
};
const Shipped kShipped[] = {{"PROCESS", INIT_DPROC_FDB}, {"STMT", INIT_DSTMT_FDB}, {"ELEMENT", INIT_DELEM_FDB}};

// What the distribution's SUMMARY of "0AD" says of a design file: its
// descriptors as the file manager knows them, a field line for each binary
// key segment, zero prototypes.
std::string summary_of(const Shipped& s) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  s.init(&f, k, sd, "0XY", "01");
  std::string keys, fields;
  int nfields = 0;
  char line[128];
  for (int i = 0; i < f.fdb_nkey; ++i) {
    std::snprintf(line, sizeof line, "KEY:  %-22s %c %d %d %d\n", ("K" + std::to_string(i)).c_str(),
                  char(k[i].kdb_ord), k[i].kdb_no, k[i].kdb_flg, k[i].kdb_nseg);
    keys += line;
    for (int g = 0; g < k[i].kdb_nseg; ++g) {
      const SDB& x = k[i].kdb_sdb[g];
      std::snprintf(line, sizeof line, "SEGMENT:  %-22s %c %d %d %d %d\n", "S", x.sdb_ord ? char(x.sdb_ord) : ' ',
                    x.sdb_fld, x.sdb_off, x.sdb_len, x.sdb_type);
      keys += line;
      if ((x.sdb_type & 0x7F) == SDB_BINARY && (x.sdb_len == 2 || x.sdb_len == 4)) {
        std::snprintf(line, sizeof line, "%-22s 1 5 %d %d\n", ("B" + std::to_string(nfields)).c_str(), x.sdb_off,
                      x.sdb_len);
        fields += line;
        ++nfields;
      }
    }
  }
  std::snprintf(line, sizeof line, "FILE:  %-8s %d %d 0 %d %d %d %d\n", s.name, f.fdb_kind, f.fdb_org, f.fdb_rlen,
                f.fdb_var, f.fdb_nkey, nfields);
  std::string text = line + keys + fields;
  for (int image = 0; image < 2; ++image)
    for (int at = 0; at < f.fdb_rlen; at += 40) text += std::string(2 * std::min(40, f.fdb_rlen - at), '0') + "\n";
  return text;
}

// The dictionary of "0AD" describes the shipped files' elements, each
// with its FILE record's compile stamp (zero where the installation's
// description left the file uncompiled).
void put_elements() {
  ARB* el = bs_design_file(INIT_DELEM_FDB);
  ARB* fi = bs_design_file(INIT_DFI_FDB);
  ASSERT_NE(el, nullptr);
  ASSERT_NE(fi, nullptr);
  uint32_t n = 0;
  for (const Shipped& s : kShipped) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    s.init(&f, k, sd, "0XY", "01");
    uint8_t file[kDfileSize];
    std::memset(file, ' ', sizeof file);
    std::memcpy(file, bs_pad(s.name, 8).data(), 8);
    if (!dd_read(fi, 0, file, uint16_t(kDfileSize), false)) std::memset(file + dfile_off::compiled, 0, 8);
    BsTestFile t{s.name, f.fdb_org, f.fdb_rlen, f.fdb_var != 0, {{std::string(s.name) + "-ALL", 1, 0, f.fdb_rlen}}};
    for (auto& e : bs_elem_records(t, 50 + n++)) {
      std::memcpy(e.data() + dfield_off::compiled, file + dfile_off::compiled, 8);
      ASSERT_TRUE(dd_write(el, e.data(), kDelemSize)) << s.name;
    }
  }
  FM_CLOSE(fi, 0);
  FM_CLOSE(el, 0);
}

std::string portdata(const std::string& root) { return root + "/01/0XY/Portdata"; }

// Every record of the shipped files of a data directory.
std::vector<std::vector<std::vector<uint8_t>>> design_records(const std::string& root) {
  FmDataDir data(root);
  std::vector<std::vector<std::vector<uint8_t>>> out;
  for (const Shipped& s : kShipped) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    s.init(&f, k, sd, "0XY", "01");
    out.push_back(bs_records(f, f.fdb_rlen));
  }
  return out;
}

TEST(BsSession, KivoBootstrapsAnApplicationShippedAsRawFiles) {
  // Where the application was made: its design records, its process run.
  Session made;
  ASSERT_EQ(made.load({"orders-app.txt", "orders-run.txt"}), "");
  ChildResult ran = made.start("subr", "count_orders");
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  std::string text = "1\n";
  for (const Shipped& s : kShipped) text += summary_of(s);
  {
    FmDataDir data(made.dir.path());
    ASSERT_TRUE(data.ok());
    put_elements();
    bs_write_text(bs_summary_path("0AD"), text);
    ASSERT_EQ(bs_raw_files("0AD", bs_design_target("0XY", "01")), "");
    ASSERT_EQ(rawwrite_summary("0AD", made.dir.file("SUMMARY.raw")), "");
  }

  // A new installation of the application without its design records.
  Session s;
  ASSERT_EQ(s.load({"bs-boot-run.txt"}), "");
  {
    FmDataDir data(s.dir.path());
    ASSERT_TRUE(data.ok());
    put_elements();
    bs_write_text(bs_summary_path("0AD"), read_file(made.dir.file("SUMMARY.raw")));
  }
  fs::create_directories(portdata(s.dir.path()));
  for (const Shipped& sh : kShipped)
    for (const std::string& name : {std::string(sh.name), bs_checksum_path(sh.name)})
      fs::copy_file(portdata(made.dir.path()) + "/" + name, portdata(s.dir.path()) + "/" + name);

  // Refused without the maintainer switch: nothing is built.
  ChildResult r = s.run({"-b"}, "", {{"KIVO_BOOT_AP", "0XY"}, {"KIVO_BOOT_VER", "01"}});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Invalid command switch"), std::string::npos) << r.out << r.err;
  EXPECT_FALSE(fs::exists(s.dir.file("01/0XY/Data/PROCESS.dat")));

  r = s.run({"-b"}, "", {{"TWO_NUNS", "1"}, {"KIVO_BOOT_AP", "0XY"}, {"KIVO_BOOT_VER", "01"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const Shipped& sh : kShipped)
    EXPECT_NE(r.out.find(portdata(s.dir.path()) + "/" + sh.name + "\n"), std::string::npos) << r.out;

  const auto built = design_records(s.dir.path());
  ASSERT_EQ(built.size(), 3u);
  for (auto& recs : built) EXPECT_FALSE(recs.empty());
  EXPECT_EQ(built, design_records(made.dir.path()));

  ChildResult again = s.start("subr", "count_orders");
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(s.log(), made.log());
  EXPECT_NE(s.log().find("COUNT ORDERS"), std::string::npos) << s.log();
}

// The layout of a file as a real compile leaves it: FILE and ELEMENT
// records of DDCUST in the dictionary of "0XY" 01, its INITIAL records and
// the compile's own SUMMARY (native prototypes).
struct Compiled {
  std::string summary;
  std::vector<std::vector<uint8_t>> file, elements, initial;
};

std::vector<std::vector<uint8_t>> of_ddcust(InitFn init, size_t len, size_t name_at) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  init(&f, k, sd, "0XY", "01");
  std::vector<std::vector<uint8_t>> out;
  for (auto& r : bs_records(f, uint16_t(len)))
    if (r.size() >= name_at + 8 && std::memcmp(r.data() + name_at, "DDCUST  ", 8) == 0) out.push_back(r);
  return out;
}

// The dictionary of the design files describes DDCUST as the compile did,
// with its prototypes or without them (the bootstrap loads those).
void describe_ddcust(const Compiled& c, bool with_initial) {
  std::vector<std::pair<InitFn, const std::vector<std::vector<uint8_t>>*>> files = {{INIT_DFI_FDB, &c.file},
                                                                                    {INIT_DELEM_FDB, &c.elements}};
  if (with_initial) files.emplace_back(INIT_DINIT_FDB, &c.initial);
  for (const auto& [init, records] : files) {
    ARB* a = bs_design_file(init);
    ASSERT_NE(a, nullptr);
    for (auto r : *records) ASSERT_TRUE(dd_write(a, r.data(), uint16_t(r.size())));
    FM_CLOSE(a, 0);
  }
}

// DDCUST's records: numbers of each width of a binary field, names.
std::vector<std::vector<uint8_t>> ddcust_records() {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& [no, name] : std::vector<std::pair<uint32_t, std::string>>{
           {7, "NEW"}, {70000, "SECOND"}, {123456789, "THIRD"}}) {
    std::vector<uint8_t> r(14, ' ');
    put_le32(r.data(), no);
    std::memcpy(r.data() + 4, name.data(), name.size());
    out.push_back(r);
  }
  return out;
}

TEST(BsSession, ACompiledLayoutShippedAsRawFilesComesBackByteForByte) {
  // Where the application was made: DDCUST compiled through ",DD_CMPL"
  // with DD_SUMMARY_FILE, its data file written with its STRUCT file.
  Session made;
  ASSERT_EQ(made.load({"orders-app.txt", "orders-run.txt", "ddcmpl-run.txt", "ddlayout-run.txt"}), "");
  ChildResult ran;
  ASSERT_EQ(made.start_writing("dd_file", &ran, {{"DD_SUMMARY_FILE", "1"}}), "0 0\n") << ran.out << ran.err;
  Compiled c;
  for (auto& e : fs::recursive_directory_iterator(made.dir.path()))
    if (e.path().filename().string().rfind("SUMMARY", 0) == 0) c.summary = read_file(e.path().string());
  ASSERT_EQ(c.summary.rfind("1\nFILE:  DDCUST   ", 0), 0u) << c.summary;
  const PATH v01 = bs_design_target("0XY", "01");
  std::vector<std::vector<uint8_t>> records, structure;
  {
    FmDataDir data(made.dir.path());
    ASSERT_TRUE(data.ok());
    c.file = of_ddcust(INIT_DFI_FDB, kDfileSize, 0);
    c.elements = of_ddcust(INIT_DELEM_FDB, kDelemSize, dfield_off::file);
    c.initial = of_ddcust(INIT_DINIT_FDB, kDinitSize, 0);
    ASSERT_EQ(c.file.size(), 1u);
    ASSERT_EQ(c.elements.size(), 2u);
    ASSERT_EQ(c.initial.size(), 2u);
    describe_ddcust(c, true);
    BsDescr d;
    ASSERT_TRUE(bs_descr(c.summary, "DDCUST", v01, &d));
    ASSERT_TRUE(FM_CREATE(&d.fdb, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR, 15, 0))
        << d.fdb.fdb_stat;
    for (auto r : ddcust_records()) ASSERT_TRUE(dd_write(d.fdb.fdb_arb, r.data(), 14));
    FM_CLOSE(d.fdb.fdb_arb, 0);
    records = bs_native(c.summary, "DDCUST", v01);
    structure = bs_struct(c.summary, "DDCUST", v01);
    ASSERT_EQ(records, ddcust_records());
    ASSERT_GE(structure.size(), 2u);
    // The compile's SUMMARY as the raw writer reads it: that of "0AD".
    bs_write_text(bs_summary_path("0AD"), c.summary);
    ASSERT_EQ(bs_raw_files("0AD", v01), "");
    ASSERT_EQ(rawwrite_summary("0AD", made.dir.file("SUMMARY.raw")), "");
  }

  // A new installation: the dictionary of the design files, the SUMMARY in
  // raw form and the raw file.
  Session s;
  ASSERT_EQ(s.load({"bs-boot-run.txt"}), "");
  {
    FmDataDir data(s.dir.path());
    ASSERT_TRUE(data.ok());
    describe_ddcust(c, false);
    bs_write_text(bs_summary_path("0AD"), read_file(made.dir.file("SUMMARY.raw")));
  }
  // The raw file carries the numbers in the distribution's byte order.
  const std::string raw = read_file(portdata(made.dir.path()) + "/DDCUST");
  EXPECT_NE(raw.find(std::string("\x07\x5B\xCD\x15THIRD", 9)), std::string::npos);
  fs::create_directories(portdata(s.dir.path()));
  for (const std::string& name : {std::string("DDCUST"), bs_checksum_path("DDCUST")})
    fs::copy_file(portdata(made.dir.path()) + "/" + name, portdata(s.dir.path()) + "/" + name);

  ChildResult r = s.run({"-b"}, "", {{"TWO_NUNS", "1"}, {"KIVO_BOOT_AP", "0XY"}, {"KIVO_BOOT_VER", "01"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  FmDataDir data(s.dir.path());
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(bs_native(c.summary, "DDCUST", v01), records);
  EXPECT_EQ(bs_struct(c.summary, "DDCUST", v01), structure);
  // The prototypes, native in the compile's SUMMARY, raw in the shipped
  // one, are the compile's INITIAL records again.
  auto initial = bs_initial("DDCUST");
  EXPECT_EQ(initial, c.initial);
}

// Run as a script step runs it, without a terminal: standard input a pipe
// that stays open (a prompt would wait on it forever) or closed. The
// internal error of a missing SUMMARY ends the run, its text on standard
// error, with a failure.
struct NoTerminal {
  const char* name;
  const char* redirect;  // of the shell that starts kivo
};
class BsNoTerminal : public ::testing::TestWithParam<NoTerminal> {};

TEST_P(BsNoTerminal, AnInternalErrorEndsTheRunWithItsTextOnStandardError) {
  Session s;
  ASSERT_EQ(s.load({"bs-boot-run.txt"}), "");
  // An installation keeps the distribution's SUMMARY files: without that
  // of "0AD" the step has nothing to read.
  fs::remove(s.dir.file("00/0AD/Data/SUMMARY"));
  const std::string fifo = s.dir.file("stdin.fifo");
  const std::string script = std::string("mkfifo \"$1\" && exec ") + GetParam().redirect + " \"$2\" -b";
  const ChildResult r = run_child({"/bin/sh", "-c", script, "sh", fifo, kivo_bin()},
                                  {{"ZIVUVARO", s.dir.path()},
                                   {"HOME", s.dir.path()},
                                   {"KIVO_USAGE_LOG", s.dir.file("usage.log")},
                                   {"TWO_NUNS", "1"},
                                   {"KIVO_BOOT_AP", "0XY"},
                                   {"KIVO_BOOT_VER", "01"}});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("bs_import() - missing summary file"), std::string::npos) << r.out << r.err;
  EXPECT_FALSE(fs::exists(s.dir.file("01/0XY/Data/PROCESS.dat")));
}

INSTANTIATE_TEST_SUITE_P(Stdin, BsNoTerminal,
                         ::testing::Values(NoTerminal{"PipeLeftOpen", "0<>\"$1\""}, NoTerminal{"Closed", "0<&-"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
