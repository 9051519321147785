/*
 * Gives tests a file manager whose Unix file types are served from memory, and puts records into
 * its files, either the test's own or whole dictionaries taken from an installation. Reading and
 * loading a dictionary are separate steps: dict_design reads every dictionary once, through a file
 * manager over a new installation, and keeps the bytes in a static; dict_design_load later writes
 * them through the file manager then running. The first call of dict_design therefore belongs
 * before the test starts its own file manager.
 */
#include "support/dictfiles.h"

#include <cstring>
#include <optional>
#include <stdexcept>

#include "compiler/compiler_testseam.h"
#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "mkdata.h"
#include "compiler/pcem.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/ddio.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"

namespace {
fms_fn g_native32{};
fms_fn g_native64{};

void reset_all() {
  fmfi_reset_for_tests();
  fms_reset_for_tests();
  mmfile_reset_for_tests();
}
}  // namespace

// fms_init has to succeed first, since dict_start_files reads the table of file types. The reset
// before it drops what an earlier case left.
DictFiles::DictFiles() {
  reset_all();
  ok_ = fms_init() == 1 && dict_start_files();
}

bool dict_start_files() {
  // Both Unix types get a copy of the memory type's functions, so files described with a Unix type
  // are kept in memory too.
  g_native32 = *fms_table(FMS_TYPE_MM);
  g_native64 = *fms_table(FMS_TYPE_MM);
  fms_register(FMS_TYPE_UNIX, &g_native32);
  fms_register(FMS_TYPE_UNIX64, &g_native64);
  std::string err;
  if (mkdata_load_file(KIVO_SYSFILES_DESC, &err) != 1 || fm_init() != 1) return false;
  // Their directory records switch the structure check off: memory files
  // have no structure files.
  std::string text = "file FILE 0SA 00\n", dirs = "file SYSDIR\n";
  // The number ties a file's FILE record to its SYSDIR record: DBXAP gets 20 and HOOK 27, written
  // at 100, 104 and 136 of the first and at 572 of the second. The 7000 at 132 and 568 must agree
  // in the same way.
  int n = 20;
  for (const char* f : {"DBXAP", "PROFILE", "PASSWD", "LOGPROF", "LOGPROF2", "SYSPARM", "FORM", "HOOK"}) {
    std::string no = std::to_string(n++);
    text += std::string("rec 0=") + f + " 12=u8:1 100=u32:" + no + " 104=u32:" + no +
            " 124=zero:8 132=u32:7000 136=u32:" + no + "\n";
    dirs += std::string("rec 0=\"   \" 3=0SA 6=\"  \" 8=") + f +
            " 16=u32:0 20=u16:1 564=\"   \" 567=0 568=u32:7000 572=u32:" + no + "\n";
  }
  return mkdata_load_text(text + dirs, &err) == 1;
}

DictFiles::~DictFiles() { reset_all(); }

// A file without keys that already opens has its record 1 replaced in place; any other file gets
// the record as a mkdata description. Returns "" when written, else the reason.
std::string dict_put_record(const char* file, const std::vector<uint8_t>& rec) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  if (!sys_fdb_by_name(file, &f, k, s, nullptr, nullptr)) return std::string("no system file ") + file;
  if (f.fdb_nkey == 0 && FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR, 15, 15)) {
    // A one-record file that exists: its record is replaced.
    ARB* arb = f.fdb_arb;
    std::vector<uint8_t> buf(rec.size());
    arb->arb_rec = buf.data();
    arb->arb_rlen = arb->arb_cur_len = uint16_t(buf.size());
    arb->arb_rel_no = 1;
    arb->arb_mod = ARB_EXACT | ARB_HOLD;
    // Tells whether record 1 exists, which decides between rewrite and write. The new bytes are
    // copied in only after it, because the read uses the same buffer.
    int had = fm_read(arb);
    std::memcpy(buf.data(), rec.data(), rec.size());
    arb->arb_rec = buf.data();
    arb->arb_mod = 0;
    int ok = had ? fm_rewrite(arb) : fm_write(arb);
    uint32_t st = arb->arb_stat;
    arb->arb_mod = 0;
    FM_CLOSE(arb, 0);
    return ok ? "" : std::string(file) + ": status " + std::to_string(st);
  }
  std::string text = std::string("file ") + file + "\nrec";
  // Each byte is stated by its offset, so the bytes 65 and 0 become "rec 0=u8:65 1=u8:0".
  for (size_t i = 0; i < rec.size(); ++i) text += " " + std::to_string(i) + "=u8:" + std::to_string(rec[i]);
  std::string err;
  return mkdata_load_text(text + "\n", &err) == 1 ? "" : err;
}

// Each field must fit: its offset plus its length may not exceed n. With n = 5 and "AB" at 1 the
// result is a blank, AB and two blanks.
std::vector<uint8_t> dict_blanks(size_t n, std::initializer_list<std::pair<size_t, std::string>> fields) {
  std::vector<uint8_t> r(n, ' ');
  for (const auto& [off, t] : fields) std::memcpy(r.data() + off, t.data(), t.size());
  return r;
}

void loader_reset_for_tests() {
  plcache_reset_for_tests();
  plem_reset_for_tests();
  pcem_reset_for_tests();
  pidict_reset_for_tests();
  rtinit_reset_for_tests();
}

// One map serves the whole program, so a user put in by one case stays until it is taken out.
std::map<std::string, std::vector<uint8_t>>& dict_users() {
  static std::map<std::string, std::vector<uint8_t>> users;
  return users;
}

// Exactly three characters of `id` are read, so a shorter id has to be padded, and the map's keys
// likewise. `rec` needs room for the whole stored record.
int dict_users_reader(const char* id, const char*, size_t, uint8_t* rec) {
  auto it = id != nullptr ? dict_users().find(std::string(id, 3)) : dict_users().end();
  if (it == dict_users().end()) return UT_USR_MISSING;
  std::memcpy(rec, it->second.data(), it->second.size());
  return UT_USR_FOUND;
}

namespace {
// The design files that hold a dictionary, and where their records are
// kept.
struct DesignFile {
  const char* name;
  // A pointer to member lets read_design fill and dict_design_load write out the same list from
  // one table.
  std::vector<std::vector<uint8_t>> DictDesign::*recs;
};
constexpr DesignFile kDesignFiles[] = {
    {"FILE", &DictDesign::file}, {"ELEMENT", &DictDesign::element}, {"INITIAL", &DictDesign::initial}};

// The dictionaries read (by application), or why they could not be.
struct DesignRead {
  std::map<std::string, DictDesign> design;
  std::string why;
};
// Empty means no read was tried yet. A failed read fills it too, with `why` set, so it is not
// tried again.
std::optional<DesignRead>& design_read() {
  static std::optional<DesignRead> read;
  return read;
}

// Reads the dictionary of `ap` 00 through the running file manager: "" when
// every file was read and FILE and ELEMENT hold records.
std::string read_design(const char* ap, DictDesign* out) {
  for (const DesignFile& d : kDesignFiles) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    if (!sys_fdb_by_name(d.name, &f, k, s, ap, "00")) return std::string("no system file ") + d.name;
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    // The trial open works on a copy, which yields a status for the message and leaves `f` as it
    // was for fm_records.
    FDB probe = f;
    if (!fm_open(&probe, com->com_gbl_scope))
      return std::string(d.name) + " of " + ap + " 00 does not open: status " + std::to_string(probe.fdb_stat);
    fm_close(probe.fdb_arb);
    for (const std::string& r : fm_records(f, f.fdb_rlen, true)) (out->*d.recs).emplace_back(r.begin(), r.end());
  }
  // INITIAL may be empty; only the other two are required.
  if (out->file.empty() || out->element.empty())
    return std::string("the dictionary of ") + ap + " 00 holds no FILE or ELEMENT record";
  return "";
}

// Reads every dictionary of kDictDesignAps through a file manager over a
// new installation: "" when all were read.
std::string read_designs(std::map<std::string, DictDesign>* out) {
  FmDataDir data;
  if (!data.ok()) return "the file manager did not start over a new installation";
  for (const char* ap : kDictDesignAps)
    if (std::string why = read_design(ap, &(*out)[ap]); !why.empty()) return why;
  return "";
}

// The dictionary of `ap` once read; null with *why set when there is none.
const DictDesign* design_of(const char* ap, std::string* why) {
  // Nothing is read here: a dictionary not yet read is reported as an error, so a load never
  // starts a second file manager under a running one.
  if (!design_read()) {
    *why = "the installation's dictionaries were not read before the file manager started";
    return nullptr;
  }
  const DesignRead& read = *design_read();
  if (!read.why.empty()) {
    *why = "the installation's dictionaries: " + read.why;
    return nullptr;
  }
  auto it = ap != nullptr ? read.design.find(ap) : read.design.end();
  if (it == read.design.end()) {
    *why = std::string("no dictionary of ") + (ap != nullptr ? ap : "(none)") + " is read from the installation";
    return nullptr;
  }
  return &it->second;
}

}  // namespace

const DictDesign& dict_design(const char* ap) {
  std::optional<DesignRead>& read = design_read();
  if (!read) {
    read.emplace();
    try {
      read->why = read_designs(&read->design);
    } catch (const std::exception& e) {
      // The exception's text is kept, so later calls fail with the same reason.
      read->why = e.what();
    }
    // One dictionary that fails discards those read before it, so `design` is either complete or
    // empty.
    if (!read->why.empty()) read->design.clear();
  }
  std::string why;
  const DictDesign* design = design_of(ap, &why);
  if (design == nullptr) throw std::runtime_error(why);
  return *design;
}

std::string dict_design_load(const char* ap) {
  std::string why;
  const DictDesign* design = design_of(ap, &why);
  if (design == nullptr) return why;
  for (const DesignFile& d : kDesignFiles) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    if (!sys_fdb_by_name(d.name, &f, k, s, ap, "00")) return std::string("no system file ") + d.name;
    // Written before the dictionary is there: no look-ups, no directory record.
    f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    // Keeps the block as it was before fm_create, to open the file from a fresh one when it
    // already exists.
    const FDB keep = f;
    if (!fm_create(&f, com->com_gbl_scope)) {
      if (f.fdb_stat != FI_FILE_EXISTS) return std::string("cannot create ") + d.name + ": status " + std::to_string(f.fdb_stat);
      f = keep;
      f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
      if (!fm_open(&f, com->com_gbl_scope)) return std::string("cannot open ") + d.name + ": status " + std::to_string(f.fdb_stat);
    }
    ARB* a = f.fdb_arb;
    // Taken by value because the ARB wants a writable pointer; the kept dictionary stays unchanged
    // for the next load.
    for (std::vector<uint8_t> rec : design->*d.recs) {
      a->arb_rec = rec.data();
      a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
      a->arb_key_no = 0;
      a->arb_mod = 0;
      // The FILE records dict_start_files states for the files of "0SA" the
      // memory directory serves stay: their dates match their directory
      // records.
      if (!fm_write(a) && a->arb_stat != FI_DUP_KEY) {
        why = std::string(d.name) + " of " + ap + " 00: status " + std::to_string(a->arb_stat);
        // Leaves only the record loop, so the file is still closed before the reason is returned.
        break;
      }
    }
    a->arb_mod = 0;
    fm_close(a);
    if (!why.empty()) return why;
  }
  return "";
}

// False covers a file that does not open, a process that is not there and a delete that fails.
bool dict_drop_installed_process(const char* ap, uint8_t type, const char* name) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DPROC_FDB(&f, k, s, ap, "00");
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) return false;
  uint8_t rec[kDprocSize];
  // The key is the type in byte 0 and the name from byte 1, padded with blanks: a name of three
  // letters fills bytes 1 to 3.
  std::memset(rec, ' ', sizeof rec);
  rec[0] = type;
  std::memcpy(rec + 1, name, std::strlen(name));
  const bool gone = dd_read(f.fdb_arb, 0, rec, kDprocSize, true) && dd_delete(f.fdb_arb, 0, rec, kDprocSize);
  FM_CLOSE(f.fdb_arb, 0);
  return gone;
}
