// The distribution of the system applications (tools/rawwrite/rawdist.h)
// as a new installation gets it: copied into a new directory and
// bootstrapped, it gives back every record of every file it ships, and
// its STRUCT file, as the system description loaded by kivo-mkdata holds
// them, each file's descriptors those the file manager has built in, and
// a session runs there. scripts/prepare-data installs it so, and again only when it
// changed, keeping the administration files' records.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bs_fixture.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddstruct.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

using Records = std::map<std::string, std::vector<std::vector<uint8_t>>>;

std::string mkdata_bin() { return (fs::path(kivo_bin()).parent_path() / "kivo-mkdata").string(); }
std::string install_desc() { return std::string(KIVO_SOURCE_DIR) + "/tools/mkdata/install.txt"; }

struct Step {
  const char* summary;
  std::string label;  // the target
  PATH target;
};

std::string trimmed_name(const uint8_t* fi) {
  std::string name(reinterpret_cast<const char*>(fi), 8);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

std::vector<Step> steps() {
  std::vector<Step> out;
  for (const char* ap : {"0AD", "0LA", "0DB", "0SA"})
    out.push_back({"0AD", std::string(ap) + " design", bs_design_target(ap, "00")});
  out.push_back({"0LA", "0LA", bs_la_target()});
  out.push_back({"0SA", "0SA", bs_sa_target()});
  return out;
}

// The descriptors of a file as the SUMMARY gives them agree with the file
// manager's built-in ones (keys, segments, record length, variable flag).
void expect_built_in(const BsDescr& d, const std::string& key) {
  std::string name(d.fdb.fdb_path.path_nam, 8);
  name.erase(name.find_last_not_of(' ') + 1);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  if (name == "MESSAGE" || !sys_fdb_by_name(name.c_str(), &f, k, s, "0SA", "00")) return;
  EXPECT_EQ(d.fdb.fdb_rlen, f.fdb_rlen) << key;
  EXPECT_EQ(d.fdb.fdb_var, f.fdb_var) << key;
  ASSERT_EQ(d.fdb.fdb_nkey, f.fdb_nkey) << key;
  for (int i = 0; i < f.fdb_nkey; ++i) {
    EXPECT_EQ(d.kdb[i].kdb_flg & KDB_DUP, k[i].kdb_flg & KDB_DUP) << key << " key " << i;
    ASSERT_EQ(d.kdb[i].kdb_nseg, k[i].kdb_nseg) << key << " key " << i;
    for (int g = 0; g < k[i].kdb_nseg; ++g) {
      EXPECT_EQ(d.kdb[i].kdb_sdb[g].sdb_off, k[i].kdb_sdb[g].sdb_off) << key;
      EXPECT_EQ(d.kdb[i].kdb_sdb[g].sdb_len, k[i].kdb_sdb[g].sdb_len) << key;
    }
  }
}

// Every record of every file the SUMMARY files of the directory ship and
// of its STRUCT file, by target and file; and the descriptors of each as
// its SUMMARY gives them.
Records shipped_records(const std::string& dir, bool check_descriptors) {
  FmDataDir data(dir);
  EXPECT_TRUE(data.ok());
  Records out;
  for (const Step& s : steps()) {
    const std::string summary = read_file(bs_summary_path(s.summary));
    std::FILE* in = fmemopen(const_cast<char*>(summary.data()), summary.size(), "r");
    EXPECT_TRUE(in != nullptr && bs_summary_header(in)) << s.summary;
    if (in == nullptr) continue;
    BsFile f;
    std::string err;
    while (bs_summary_file(in, &f, &err) > 0) {
      if (!bs_takes_raw(f, s.target)) continue;
      BsDescr d;
      bs_build_fdb(f, s.target, &d);
      const std::string key = s.label + "/" + f.name;
      out[key] = bs_records(d.fdb, f.rlen);
      FDB structure;
      struct_fdb(&d.fdb, &structure);
      out[key + " STRUCT"] = bs_records(structure, uint16_t(structfmt::kRecLen));
      if (check_descriptors) expect_built_in(d, key);
    }
    EXPECT_EQ(err, "");
    std::fclose(in);
  }
  return out;
}

TEST(BsDistribution, ABootstrappedInstallationHoldsTheDescriptionsRecords) {
  TempDir made;
  ChildResult r = run_child({mkdata_bin(), install_desc(), made.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  TempDir boot;
  prepare_data_dir(boot.path(), false);
  // The SUMMARY files of the distribution read from the installation.
  for (const char* ap : {"0AD", "0LA", "0DB", "0SA"}) {
    const std::string rel = "00/" + std::string(ap) + "/Data/SUMMARY";
    fs::create_directories(fs::path(made.file(rel)).parent_path());
    fs::copy_file(boot.file(rel), made.file(rel), fs::copy_options::overwrite_existing);
  }
  const Records booted = shipped_records(boot.path(), true);
  const Records loaded = shipped_records(made.path(), false);
  ASSERT_FALSE(booted.empty());
  for (const char* must : {"0SA/SYSDIR  ", "0SA/DFLTMAP ", "0LA/MESSAGE ", "0LA design/TOKEN   ",
                           "0SA design/FILE    ", "0LA design/ELEMENT ", "0AD design/FILE    ",
                           "0LA design/PROCESS  STRUCT", "0LA design/STMT     STRUCT", "0AD design/FILE     STRUCT"})
    EXPECT_EQ(booted.count(must), 1u) << must;
  // Every file's records and its STRUCT file: kivo-mkdata writes one for
  // every file it compiles and for the design files of the system
  // applications, the bootstrap one for every file it ships. A design file
  // the description never writes (CHILD of "0AD"...) is not in the loaded
  // directory at all; the bootstrap's structure step makes it empty, with
  // its STRUCT file.
  size_t structures = 0;
  for (const auto& [key, records] : booted) {
    auto it = loaded.find(key);
    ASSERT_NE(it, loaded.end()) << key;
    const bool structure = key.size() > 7 && key.compare(key.size() - 7, 7, " STRUCT") == 0;
    EXPECT_FALSE(structure && records.empty()) << key;
    if (structure && it->second.empty() && loaded.at(key.substr(0, key.size() - 7)).empty()) continue;
    structures += structure ? 1 : 0;
    EXPECT_EQ(records.size(), it->second.size()) << key;
    EXPECT_TRUE(records == it->second) << key;
  }
  // The administration files, MESSAGE and the predefined files' records,
  // and the design files of the system applications the description writes.
  EXPECT_GE(structures, 25u);
  for (const char* full : {"0LA/MESSAGE ", "0SA/DFLTMAP ", "0LA design/TOKEN   "})
    EXPECT_FALSE(booted.at(full).empty()) << full;
}

// The system files of a bootstrapped installation carry the fixed
// structure dates the compiler gives them, in their dictionaries' FILE
// records and in the structure files of their data files.
TEST(BsDistribution, TheSystemFilesCarryTheirFixedStructureDates) {
  TempDir boot;
  prepare_data_dir(boot.path(), false);
  FmDataDir data(boot.path());
  ASSERT_TRUE(data.ok());
  auto expect_date = [](const char* ap, const uint8_t* fi, const std::string& where) {
    const std::string name = trimmed_name(fi);
    uint32_t day = 0, time = 0;
    if (!dd_fixed_struct_date(ap, reinterpret_cast<const char*>(fi), &day, &time)) return false;
    EXPECT_EQ(get_le32(fi + structfmt::kFileDate0), day) << where << " " << name;
    EXPECT_EQ(get_le32(fi + structfmt::kFileDate1), time) << where << " " << name;
    return true;
  };
  std::set<std::string> named;
  for (const char* ap : {"0AD", "0SA"}) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DFI_FDB(&f, k, s, ap, "00");
    for (const auto& fi : bs_records(f, uint16_t(kDfileSize)))
      if (expect_date(ap, fi.data(), std::string(ap) + " FILE")) named.insert(std::string(ap) + "/" + trimmed_name(fi.data()));
  }
  for (const char* must : {"0SA/SYSDIR", "0SA/APPL", "0SA/HOOK", "0SA/DFLTMAP", "0SA/KEYMAP", "0AD/FILE",
                           "0AD/ELEMENT", "0AD/INITIAL", "0AD/TOKEN"})
    EXPECT_EQ(named.count(must), 1u) << must;
  // The data files the installation holds were created with those dates.
  const std::string summary = read_file(bs_summary_path("0SA"));
  int structs = 0;
  for (const char* name : {"SYSDIR", "SYSDFLT", "DATABASE", "DFLTMAP", "KEYMAP"}) {
    const auto recs = bs_struct(summary, name, bs_sa_target());
    ASSERT_GE(recs.size(), 2u) << name;
    structs += expect_date("0SA", recs[1].data(), std::string(name) + " STRUCT") ? 1 : 0;
  }
  EXPECT_EQ(structs, 5);
}

// Every shipped file has its field description (the compiler's ELEMENT
// records), and each of its binary, packed and date fields has its field
// line, so its raw data does not depend on the host.
TEST(BsDistribution, EveryConvertedFieldOfADescribedFileHasItsFieldLine) {
  TempDir boot;
  prepare_data_dir(boot.path(), false);
  FmDataDir data(boot.path());
  ASSERT_TRUE(data.ok());
  int files = 0, described = 0, checked = 0;
  for (const char* ap : {"0AD", "0LA", "0SA"}) {
    const std::string summary = read_file(bs_summary_path(ap));
    std::FILE* in = fmemopen(const_cast<char*>(summary.data()), summary.size(), "r");
    ASSERT_TRUE(in != nullptr && bs_summary_header(in)) << ap;
    FDB ef;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DELEM_FDB(&ef, k, s, ap, "00");
    ASSERT_TRUE(FM_OPEN(&ef, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) << ap;
    BsFile f;
    std::string err;
    while (bs_summary_file(in, &f, &err) > 0) {
      const auto elements = dd_file_records(ef.fdb_arb, 2, f.name.c_str(), delem_off::file,
                                            uint16_t(kDelemSize), "bad read - delem file");
      ++files;
      described += elements.empty() ? 0 : 1;
      EXPECT_FALSE(elements.empty()) << ap << " " << f.name;
      for (const auto& e : elements) {
        const uint8_t* r = e.data();
        if ((r[delem_off::kind] >= 2 && r[delem_off::kind] <= 5) || !bs_type_converted(r[delem_off::type]))
          continue;
        ++checked;
        const uint16_t off = get_le16(r + delem_off::offset), len = get_le16(r + delem_off::length);
        bool listed = false;
        for (const BsField& b : f.fields)
          listed = listed || (b.type == r[delem_off::type] && b.offset == off && b.length == len &&
                              b.occurs == std::max<uint16_t>(1, get_le16(r + delem_off::occurs)));
        EXPECT_TRUE(listed) << ap << " " << f.name << " "
                            << std::string(reinterpret_cast<const char*>(r + delem_off::name), 22);
      }
    }
    EXPECT_EQ(err, "");
    FM_CLOSE(ef.fdb_arb, 0);
    std::fclose(in);
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(described, files);
  EXPECT_GT(checked, 0);
}

// The keyed files a bootstrapped installation holds refuse a second record
// of a primary key, whichever descriptors open them: those the SUMMARY
// gives, the dictionary's (source 1) and the STRUCT file's (source 2), which
// agree with the built-in ones on which keys take duplicates.
struct KeyedFile {
  const char* ap;
  const char* name;
};
const KeyedFile kKeyedFiles[] = {
    {"0SA", "DATABASE"}, {"0SA", "USER"},    {"0SA", "LOGPROF"}, {"0SA", "LOGPROF2"}, {"0SA", "SYSDIR"},
    {"0SA", "SYSDFLT"},  {"0SA", "HOOK"},    {"0SA", "DFLTMAP"}, {"0SA", "KEYMAP"},   {"0SA", "DBXAP"},
    {"0SA", "PROFILE"},  {"0SA", "APPL"},    {"0LA", "MESSAGE"},
};

// Writes one record of '~' bytes, whose key no shipped record has, twice:
// the second write is refused as a duplicate.
void expect_duplicate_refused(FDB f, uint16_t rlen, const std::string& what) {
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  f.fdb_acc = 15;
  f.fdb_shr = 0;
  ASSERT_EQ(fm_open(&f, com->com_gbl_scope), 1) << what << " " << f.fdb_stat;
  ARB* a = f.fdb_arb;
  std::vector<uint8_t> rec(rlen, '~');
  for (int i = 0; i < 2; ++i) {
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = rlen;
    a->arb_mod = 0;
    const int r = fm_write(a);
    if (i == 0) {
      EXPECT_EQ(r, 1) << what << " " << a->arb_stat;
    } else {
      EXPECT_EQ(r, 0) << what;
      EXPECT_EQ(a->arb_stat, uint32_t(FI_DUP_KEY)) << what;
    }
  }
  a->arb_mod = 0;
  fm_close(a);
}

TEST(BsDistribution, TheKeyedSystemFilesRefuseADuplicatePrimaryKey) {
  TempDir boot;
  prepare_data_dir(boot.path(), false);
  FmDataDir data(boot.path());
  ASSERT_TRUE(data.ok());
  int held_files = 0;
  for (const KeyedFile& kf : kKeyedFiles) {
    const std::string ap = kf.ap, summary = read_file(bs_summary_path(kf.ap));
    const PATH target = ap == "0SA" ? bs_sa_target() : bs_la_target();
    BsDescr d;
    BsFile bf;
    ASSERT_TRUE(bs_descr(summary, kf.name, target, &d, &bf)) << kf.name;
    ASSERT_GE(d.fdb.fdb_nkey, 1) << kf.name;
    EXPECT_EQ(d.kdb[0].kdb_flg & KDB_DUP, 0) << kf.name;
    expect_built_in(d, ap + "/" + kf.name);
    // A file a new installation does not have yet (one that takes no raw
    // data) has no data file and no STRUCT file to open; APPL, shipped
    // empty for the first run to fill, has both.
    const bool held = !bs_records(d.fdb, bf.rlen).empty() || bs_takes_raw(bf, target);
    held_files += held ? 1 : 0;
    for (int mode : {1, 2}) {
      if (mode == 2 && !held) continue;
      const std::string what = std::string(kf.name) + " source " + std::to_string(mode);
      FDB m;
      uint8_t path[sizeof(PATH)];
      std::memcpy(path, &d.fdb.fdb_path, sizeof path);
      ASSERT_EQ(mu_bld_native_fdb(&m, path, mode, nullptr, nullptr), 1) << what << " " << m.fdb_stat;
      ASSERT_EQ(m.fdb_nkey, d.fdb.fdb_nkey) << what;
      for (int k = 0; k < m.fdb_nkey; ++k)
        EXPECT_EQ(m.fdb_kdb[k].kdb_flg & KDB_DUP, d.kdb[k].kdb_flg & KDB_DUP) << what << " key " << k;
    }
    if (held) expect_duplicate_refused(d.fdb, bf.rlen, kf.name);
  }
  EXPECT_GE(held_files, 12);
}

// A damaged distribution copied into a new directory: `kivo -b` names the
// damaged file, fails, and leaves every file of the directory as it was
// (no system file is made).
struct DistDamage {
  const char* name;
  const char* file;  // under the data directory
  std::string (*change)(const std::string& good);
  const char* error;
};

const DistDamage kDistDamage[] = {
    // The walk or the checksum names it, wherever the cut falls.
    {"MessageCutInHalf", "00/0LA/Portdata/MESSAGE", [](const std::string& s) { return s.substr(0, s.size() / 2); },
     "Kivo System Error (BS:"},
    // The runtime's SUMMARY without its last file: what is left reads.
    {"SummaryCutAfterAFile", "00/0LA/Data/SUMMARY",
     [](const std::string& s) { return s.substr(0, s.rfind("\nFILE:  ") + 1); },
     "its bytes do not match its checksum"},
};

std::map<std::string, std::string> files_under(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = read_file(e.path().string());
  return out;
}

class BsDistDamaged : public ::testing::TestWithParam<DistDamage> {};

TEST_P(BsDistDamaged, TheBootstrapNamesTheFileFailsAndMakesNoSystemFile) {
  const DistDamage& c = GetParam();
  TempDir dir;
  copy_distribution(dir.path());
  const std::string path = dir.file(c.file);
  const std::string good = read_file(path), bad = c.change(good);
  ASSERT_FALSE(bad.empty());
  ASSERT_LT(bad.size(), good.size());
  write_file(path, bad);
  const auto before = files_under(dir.path());
  const ChildResult r = run_kivo({"-b"}, {{"ZIVUVARO", dir.path()}, {"HOME", dir.path()}, {"TWO_NUNS", "1"}});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was installed"), std::string::npos) << r.err;
  const auto after = files_under(dir.path());
  for (const auto& [name, bytes] : after) {
    auto was = before.find(name);
    EXPECT_TRUE(was != before.end() && was->second == bytes) << name << " was made or changed";
  }
  EXPECT_FALSE(fs::exists(dir.file("00/0LA/Data/MESSAGE.dat")));
}

INSTANTIATE_TEST_SUITE_P(Cases, BsDistDamaged, ::testing::ValuesIn(kDistDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BsDistribution, PrepareDataBootstrapsOnceAndKeepsTheAdministrationRecords) {
  TempDir parent;
  const std::string dir = parent.file("data");
  const std::string script = std::string(KIVO_SOURCE_DIR) + "/scripts/prepare-data";
  const std::map<std::string, std::string> env = {{"HOME", parent.path()}};
  ChildResult r = run_child({script, dir, mkdata_bin(), kivo_bin()}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The bootstrap's listing is in its log, not on the output.
  const std::string log = dir + "/bootstrap.log";
  EXPECT_NE(read_file(log).find("/0SA/Portdata/SYSDIR\n"), std::string::npos) << read_file(log);
  EXPECT_NE(read_file(log).find("/00/0LA/Portdata/MESSAGE"), std::string::npos) << read_file(log);
  EXPECT_EQ(r.out.find("Portdata"), std::string::npos) << r.out;

  // The installation's first run, after which the sample is written too.
  r = run_child({kivo_bin()}, {{"ZIVUVARO", dir}, {"HOME", dir}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = run_child({script, dir, mkdata_bin(), kivo_bin()}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Portdata"), std::string::npos) << r.out;

  // Another distribution: the administration files keep their records,
  // the shipped ones reported as already on file.
  auto dfltmap = [&] {
    FmDataDir data(dir);
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DDFLTMAP_FDB(&f, k, s);
    return bs_records(f, f.fdb_rlen);
  };
  const auto before = dfltmap();
  ASSERT_FALSE(before.empty());
  write_file(dir + "/.kivo-dist", "an earlier distribution\n");
  r = run_child({script, dir, mkdata_bin(), kivo_bin()}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(read_file(log).find("Already on file at record 1 in " + dir + "/0SA/Portdata/DFLTMAP"), std::string::npos)
      << read_file(log);
  EXPECT_EQ(r.out.find("Already on file"), std::string::npos) << r.out;
  EXPECT_EQ(dfltmap(), before);
  r = run_child({kivo_bin(), "-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, {{"ZIVUVARO", dir}, {"HOME", dir}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Orders: 2"), std::string::npos) << r.out << r.err;
}

}  // namespace
