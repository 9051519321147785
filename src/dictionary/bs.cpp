// The bootstrap of the system dictionaries (bs.h).
//
// Each step reads one application's SUMMARY and works on a target: the
// design data of an application, the runtime's own files or the system
// administration's. Loading the prototypes fills the summary's INITIAL
// file; importing copies each raw file into its native file (created, or
// opened as it stands with the records added, a duplicate reported, a file
// without keys that holds records left alone); building the structures
// creates each file again so that its STRUCT file is written from the
// dictionary just imported. A file whose records were written in another
// layout (its STRUCT file holds another structure date) is left as it
// stands, records and STRUCT file, for DB_RESTRUCT.
//
// Before any step writes, every SUMMARY the steps read is read whole and
// every raw file they import is walked as the import will walk it, and each
// must match the checksum the raw writer wrote beside it: a damaged or
// incomplete distribution is named and installs nothing.
//
// Invariants: nothing is read or written without TWO_NUNS; a SUMMARY's
// counts and places are checked before use; the result is 1 only when every
// step completed.
#include "dictionary/internal/bs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "dictionary/dictionary.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddupd.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/conversions.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"

namespace {

constexpr const char* kModule = "BS";

constexpr size_t kStmtOpcode = 84;

// ---------------------------------------------------------------- SUMMARY

// A name read by "%c" holds neither a NUL nor a line end.
bool plain_name(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] == '\0' || s[i] == '\n') return false;
  return true;
}

// Reads one prototype of `len` bytes, each as two hexadecimal digits.
bool read_proto(std::FILE* in, size_t len, std::vector<uint8_t>* out) {
  out->assign(len, 0);
  for (size_t i = 0; i < len; ++i) {
    unsigned v = 0;
    int from = 0, to = 0;
    if (std::fscanf(in, " %n%2X%n", &from, &v, &to) != 1 || to - from != 2) return false;
    (*out)[i] = uint8_t(v);
  }
  return true;
}

// The segment types a key file knows: text, packed, binary, the last two
// also unsigned.
bool segment_type(short t) {
  const int base = t & 0x7F;
  return t >= 0 && t <= 0xFF && (base == SDB_TEXT || base == SDB_TEXT2 || base == SDB_PACKED || base == SDB_BINARY);
}

bool fits(uint32_t offset, uint32_t length, uint32_t occurs, uint16_t rlen) {
  return length > 0 && occurs > 0 && uint64_t(offset) + uint64_t(length) * occurs <= rlen;
}

// The swaps of one stored number: raw (most significant byte first) to
// native, or back.
void swap16(uint8_t* p, bool to_native) {
  if (to_native) put_le16(p, get_be16(p));
  else put_be16(p, get_le16(p));
}
void swap32(uint8_t* p, bool to_native) {
  if (to_native) put_le32(p, get_be32(p));
  else put_be32(p, get_le32(p));
}

void packed_sign(uint8_t* p, bool to_native) {
  const uint8_t neg = com->com_pd_minus_one[7] & 0x0F, pos = com->com_pd_one[7] & 0x0F;
  const uint8_t nib = *p & 0x0F;
  uint8_t sign;
  if (to_native) sign = nib == 0x0D ? neg : pos;
  else sign = nib == neg ? 0x0D : 0x0C;
  *p = uint8_t((*p & 0xF0) | sign);
}

void convert(uint8_t* rec, size_t len, const std::vector<BsField>& fields, bool to_native) {
  for (const BsField& f : fields) {
    for (uint32_t i = 0; i < std::max<uint32_t>(1, f.occurs); ++i) {
      const size_t at = size_t(f.offset) + size_t(i) * f.length;
      if (f.length == 0 || at + f.length > len) break;
      uint8_t* p = rec + at;
      switch (f.type) {
        case kElemBinary:
          if (f.length == 2) swap16(p, to_native);
          else if (f.length == 4) swap32(p, to_native);
          break;
        case kElemDateBj:
        case kElemDateBg:
          if (f.length == 4) {
            swap32(p, to_native);
          } else if (f.length == 8) {
            swap32(p, to_native);
            swap32(p + 4, to_native);
          }
          break;
        case kElemPacked:
        case kElemDatePj:
        case kElemDatePg:
          packed_sign(p + f.length - 1, to_native);
          break;
        case kElemPackedV:
          if (f.length >= 2) packed_sign(p + f.length - 2, to_native);
          break;
        default:
          break;
      }
    }
  }
}

// One row of the statement operand table.
struct StmtRow {
  std::vector<uint16_t> opcodes, offsets;
};
const std::vector<StmtRow>& stmt_table() {
  static const std::vector<StmtRow> rows = {
      {{3, 4, 5, 9, 10, 11, 16, 18, 20, 23, 24, 25, 27, 28, 38, 41, 46, 48, 49, 50, 52, 56, 66, 69}, {88, 118}},
      {{6, 30}, {100}},
      {{7}, {88, 92, 96, 100}},
      {{12, 13, 31, 55, 61, 62, 63, 65, 70, 75, 96, 97, 108, 109, 117, 118}, {88}},
      {{57}, {88, 118, 122, 126}},
      {{73}, {88, 92, 100, 104}},
      {{77}, {118}},
      {{98, 100}, {116}},
  };
  return rows;
}

// An operand reference holds two 16-bit numbers: the second is always
// exchanged, the first only when the second is 0 (native).
void stmt_operands(uint8_t* rec, size_t len, bool to_native) {
  if (len < kStmtOpcode + 2) return;
  for (uint16_t off : bs_stmt_operands(get_le16(rec + kStmtOpcode))) {
    if (size_t(off) + 4 > len) continue;
    uint8_t* p = rec + off;
    if (to_native) {
      swap16(p + 2, true);
      if (get_le16(p + 2) == 0) swap16(p, true);
    } else {
      if (get_le16(p + 2) == 0) swap16(p, false);
      swap16(p + 2, false);
    }
  }
}

// ---------------------------------------------------------------- reports

struct Run {
  bool failed = false;
  bool told = false;  // a message went to standard error
};
Run* g_run = nullptr;

// A message of the run on standard error, where a script that runs the
// bootstrap finds it apart from the progress on standard output.
void tell(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "kivo -b: %s\n", text.c_str());
  if (g_run != nullptr) g_run->told = true;
}

// An internal error of the bootstrap: reported, and the run goes on.
void bs_err(const char* text, int line) {
  tell("Kivo System Error (" + std::string(kModule) + ":" + std::to_string(line) + ") - " + text);
  os_fault(kModule, line, "%s", text);
}

// An internal error that ends the run.
[[noreturn]] void bs_fatal(const char* text, int line) {
  bs_err(text, line);
  scope_jump(INVOC_FATAL);
}

// ---------------------------------------------------------------- the run

// The creates of the import and of the INITIAL file (no structure file, no
// directory record needed, left open) and of the structure step (the
// structure file written from the dictionary).
constexpr uint32_t kImportCreate = FI_OPT_NO_STRUCT | FI_OPT_NO_SYSDIR | FI_OPT_UNIQUE | FI_OPT_LEAVE_OPEN;
constexpr uint32_t kStructCreate = FI_OPT_NO_SYSDIR;
static_assert(kImportCreate == 6274 && kStructCreate == 2048);

bool design(const PATH& t) { return std::memcmp(t.path_ap, "0AD", 3) == 0; }

// A SUMMARY opened for one step, closed when the step ends.
class Summary {
 public:
  explicit Summary(const char* ap) {
    PATH t = bs_design_target(ap, "00");
    std::memcpy(t.path_nam, "SUMMARY ", 8);
    path_ = bs_os_path(t);
    if (!path_.empty()) in_ = std::fopen(path_.c_str(), "r");
  }
  ~Summary() {
    if (in_ != nullptr) std::fclose(in_);
  }
  Summary(const Summary&) = delete;
  Summary& operator=(const Summary&) = delete;
  // Opens and checks the first line; false after the internal error.
  bool start() {
    if (in_ == nullptr) return fail("bs_import() - missing summary file", __LINE__);
    if (!bs_summary_header(in_)) return fail("bs_import() - bad summary header", __LINE__);
    return true;
  }
  // The next file, false at the end or after the internal error.
  bool next(BsFile* f) {
    std::string err;
    const int r = bs_summary_file(in_, f, &err);
    if (r < 0) fail(err.c_str(), __LINE__);
    return r > 0;
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  // The internal error names the SUMMARY it was met in.
  bool fail(const char* text, int line) {
    bs_err((std::string(text) + ": " + path_).c_str(), line);
    g_run->failed = true;
    ok_ = false;
    return false;
  }
  std::string path_;
  std::FILE* in_ = nullptr;
  bool ok_ = true;
};


// True when the file's records were written in another layout than the
// dictionary's: its STRUCT file holds another structure date.
bool other_layout(const PATH& p) {
  StructFile sf;
  uint32_t st = 0, err2 = 0;
  uint32_t date[2];
  if (!ut_read_struct(&p, &sf, &st, &err2) || sf.file.size() < structfmt::kFileDate1 + 4) return false;
  if (!bs_dictionary_date(p, date)) return false;
  return get_le32(sf.file.data() + structfmt::kFileDate0) != date[0] ||
         get_le32(sf.file.data() + structfmt::kFileDate1) != date[1];
}

void store_proto(ARB* init, const BsFile& f, uint8_t image, std::vector<uint8_t> proto) {
  bs_raw_to_native(proto.data(), proto.size(), f.fields);
  uint8_t rec[kDinitSize];
  uint32_t piece = 1;
  for (size_t from = 0; from < proto.size(); from += kDinitPiece, ++piece) {
    const size_t n = std::min(kDinitPiece, proto.size() - from);
    std::memcpy(rec + dinit_off::name, f.name.data(), 8);
    rec[dinit_off::image] = image;
    put_le32(rec + dinit_off::piece, piece);
    std::memcpy(rec + dinit_off::data, proto.data() + from, n);
    if (!dd_write(init, rec, uint16_t(kDinitHead + n))) checkstat(init->arb_stat, "bad INIT file write", kModule);
  }
}

// Deletes the file's INITIAL records of one image kind.
void delete_kind(ARB* init, const BsFile& f, uint8_t image) {
  uint8_t key[9];
  std::memcpy(key, f.name.data(), 8);
  key[8] = image;
  std::vector<std::vector<uint8_t>> gone;
  if (!dd_each(init, 0, key, sizeof key, kDinitSize, [&](const uint8_t* r) {
        if (std::memcmp(r, key, sizeof key) != 0) return false;
        gone.emplace_back(r, r + kDinitSize);
        return true;
      }))
    checkstat(init->arb_stat, "Bad init attach", kModule);
  for (auto& r : gone)
    if (!dd_delete(init, 0, r.data(), kDinitSize)) checkstat(init->arb_stat, "Bad init del_all", kModule);
}

void upd_init(const char* ap, const BsFile& f) {
  FDB d;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DINIT_FDB(&d, k, s, ap, "00");
  if (!FM_CREATE(&d, com->com_gbl_scope, 0, kImportCreate, 15, 0))
    checkstat(d.fdb_stat, "upd_init() - can't create INITIAL file", kModule);
  ARB* init = d.fdb_arb;
  for (uint8_t image : {DD_IMAGE_INIT, DD_IMAGE_NULL}) {
    delete_kind(init, f, image);
    store_proto(init, f, image, image == DD_IMAGE_INIT ? f.init : f.null);
  }
  FM_CLOSE(init, 0);
}

// Loads the prototypes of every file of a summary into its INITIAL file:
// false when the summary is missing or malformed.
bool load_protos(const char* ap) {
  Summary sum(ap);
  if (!sum.start()) return false;
  BsFile f;
  while (sum.next(&f)) upd_init(ap, f);
  return sum.ok();
}

void write_rec(ARB* a, uint8_t* rec, size_t len, int number, const std::string& raw_path) {
  if (dd_write(a, rec, uint16_t(len))) return;
  if (a->arb_stat == FI_DUP_KEY) {
    std::printf("Already on file at record %d in %s\n", number, raw_path.c_str());
    return;
  }
  checkstat(a->arb_stat, "copy_recs() - bad native write", kModule);
}

// Walks the records of an open raw file of `f` as the SUMMARY describes it,
// handing each live record to each(bytes, length, number from 1); with
// `dots`, a "." on standard output every 100 records. False with the text
// of what the file breaks in *err (the internal error's) when it does not
// hold what its header and the SUMMARY say.
template <class Each>
bool walk_raw(std::FILE* in, const BsFile& f, bool dots, Each each, const char** err) {
  std::vector<uint8_t> rec(f.rlen);
  auto read = [&](uint8_t* buf, size_t n, const char* text) {
    if (n == 0 || std::fread(buf, 1, n, in) == n) return true;
    *err = text;
    return false;
  };
  if (f.org == FI_ORG_ONE_RECORD) {
    const size_t got = std::fread(rec.data(), 1, rec.size(), in);
    if (got == 0 || (!f.var && got < rec.size())) return true;
    each(rec.data(), got, 1);
    return true;
  }
  uint8_t hdr[kBsRawHeader];
  if (!read(hdr, sizeof hdr, "copy_recs() - bad fi hdr")) return false;
  const bool short_lens = (get_be16(hdr + bs_raw_off::flags) & 2) != 0 && get_be16(hdr + bs_raw_off::short_len) != 0;
  int count = 0;
  for (;;) {
    uint8_t rh[kBsRawRecHeader];
    if (std::fread(rh, 1, sizeof rh, in) != sizeof rh) return true;
    if (++count % 100 == 0 && dots) {
      std::fputc('.', stdout);
      std::fflush(stdout);
    }
    const uint32_t len = short_lens ? get_be16(rh + bs_raw_off::len16) : get_be32(rh + bs_raw_off::len32);
    if (len == 0) return true;
    uint8_t trailer[kBsRawTrailer];
    if ((rh[bs_raw_off::state] & 3) != 0) {
      for (uint32_t left = len; left > 0;) {
        const size_t n = std::min<size_t>(left, rec.size());
        if (!read(rec.data(), n, "copy_recs() - bad skip")) return false;
        left -= uint32_t(n);
      }
      if (!read(trailer, sizeof trailer, "copy_recs() - bad trail read")) return false;
      continue;
    }
    *err = len > f.rlen ? "copy_recs() - rec to long" : !f.var && len != f.rlen ? "copy_recs() - bad rec len" : nullptr;
    if (*err != nullptr) return false;
    if (!read(rec.data(), len, "copy_recs() - bad rec read")) return false;
    each(rec.data(), size_t(len), count);
    if (!read(trailer, sizeof trailer, "copy_recs() - bad trail read")) return false;
  }
}

void copy_recs(std::FILE* in, ARB* a, const BsFile& f, bool stmt, const std::string& raw_path) {
  const char* err = nullptr;
  const bool whole = walk_raw(in, f, true, [&](uint8_t* rec, size_t len, int number) {
    bs_raw_to_native(rec, len, f.fields);
    if (stmt) bs_stmt_to_native(rec, len);
    if (f.org == FI_ORG_ONE_RECORD) {
      if (!dd_write(a, rec, uint16_t(len))) checkstat(a->arb_stat, "copy_recs() - bad rec write", kModule);
      return;
    }
    write_rec(a, rec, len, number, raw_path);
  }, &err);
  if (!whole) bs_fatal((std::string(err) + ": " + raw_path).c_str(), __LINE__);
}

// True when an open file holds a record.
bool holds_records(ARB* a, uint16_t rlen) {
  bool any = false;
  dd_each(a, 0, nullptr, 0, rlen, [&](const uint8_t*) {
    any = true;
    return false;
  });
  return any;
}

// Reports a file left as it stands for DB_RESTRUCT.
void left_alone(const PATH& p) {
  tell(bs_os_path(p) +
       " holds records of an earlier layout: it is left as it stands with its structure file; convert it with "
       "DB_RESTRUCT");
  g_run->failed = true;
}

// The descriptors of a file under a target and the path of its raw file
// (empty when none can be built).
std::string raw_file(const BsFile& f, const PATH& t, BsDescr* d) {
  bs_build_fdb(f, t, d);
  PATH raw = d->fdb.fdb_path;
  raw.path_type = PATH_TYPE_PORTDATA;
  return bs_os_path(raw);
}

void raw_to_native(const BsFile& f, const PATH& t) {
  BsDescr d;
  const std::string raw_path = raw_file(f, t, &d);
  std::FILE* in = raw_path.empty() ? nullptr : std::fopen(raw_path.c_str(), "rb");
  if (in == nullptr) return;
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{in};
  if (other_layout(d.fdb.fdb_path)) {
    left_alone(d.fdb.fdb_path);
    return;
  }
  if (!FM_CREATE(&d.fdb, com->com_gbl_scope, 0, kImportCreate, 15, 0))
    checkstat(d.fdb.fdb_stat, "raw_to_native() - bad file create", kModule);
  std::printf("%s", raw_path.c_str());
  std::fflush(stdout);
  // A file without keys cannot tell a record it holds from a new one:
  // one that holds records already keeps them alone, never a second copy.
  if (d.fdb.fdb_stat == FI_FILE_EXISTS && f.keys.empty() && holds_records(d.fdb.fdb_arb, f.rlen)) {
    std::printf("\nAlready on file: every record of %s (a file without keys that holds records)\n", raw_path.c_str());
    std::fflush(stdout);
    FM_CLOSE(d.fdb.fdb_arb, 0);
    return;
  }
  const bool stmt = bs_stmt_file(f, t);
  copy_recs(in, d.fdb.fdb_arb, f, stmt, raw_path);
  std::printf("\n");
  std::fflush(stdout);
  FM_CLOSE(d.fdb.fdb_arb, 0);
}

void bld_struct(const BsFile& f, const PATH& t) {
  BsDescr d;
  bs_build_fdb(f, t, &d);
  if (other_layout(d.fdb.fdb_path)) return;  // reported by the import
  uint32_t date[2];
  if (bs_dictionary_date(d.fdb.fdb_path, date)) {
    d.fdb.fdb_date[0] = date[0];
    d.fdb.fdb_date[1] = date[1];
  }
  if (FM_CREATE(&d.fdb, com->com_gbl_scope, 0, kStructCreate, 15, 0)) return;
  if (d.fdb.fdb_stat == FI_STRUCT_CHANGED) {
    left_alone(d.fdb.fdb_path);
    return;
  }
  checkstat(d.fdb.fdb_stat, "bs_bld_struct() - bad file create", kModule);
}

// Imports the raw files of a summary's files into the target, then builds
// their structures.
void import(const char* ap, const PATH& t) {
  {
    Summary sum(ap);
    if (!sum.start()) return;
    BsFile f;
    while (sum.next(&f))
      if (bs_takes_raw(f, t)) raw_to_native(f, t);
    if (!sum.ok()) return;
  }
  Summary sum(ap);
  if (!sum.start()) return;
  BsFile f;
  while (sum.next(&f))
    if (bs_takes_raw(f, t)) bld_struct(f, t);
}

// A name of the environment that becomes part of a file's identity: 1 to
// n letters or digits, blank-filled to n.
bool boot_name(const char* v, size_t n, char* out) {
  const size_t len = std::strlen(v);
  if (len == 0 || len > n) return false;
  for (size_t i = 0; i < len; ++i)
    if (!std::isalnum(static_cast<unsigned char>(v[i]))) return false;
  std::memset(out, ' ', n);
  std::memcpy(out, v, len);
  out[n] = '\0';
  return true;
}

// One step of the run: the SUMMARY of `ap`, whether its prototypes are
// loaded, and the target its raw files are imported into (none: the
// prototypes alone).
struct Step {
  const char* ap;
  bool protos;
  bool import;
  PATH target;
};

// The steps the environment asks for; false after the internal error of a
// name that cannot be part of a path.
bool plan(std::vector<Step>* out) {
  const char* boot_ap = std::getenv("KIVO_BOOT_AP");
  if (boot_ap != nullptr && *boot_ap != '\0') {
    const char* ver = std::getenv("KIVO_BOOT_VER");
    if (ver == nullptr || *ver == '\0') ver = "00";
    char ap3[4], ver2[3];
    if (!boot_name(boot_ap, 3, ap3) || !boot_name(ver, 2, ver2)) {
      bs_err("bs_bootstrap() - KIVO_BOOT_AP or KIVO_BOOT_VER is not an application and version", __LINE__);
      g_run->failed = true;
      return false;
    }
    out->push_back({"0AD", true, true, bs_design_target(ap3, ver2)});
    return true;
  }
  if (std::getenv("NO_0AD") == nullptr) out->push_back({"0AD", true, true, bs_design_target("0AD", "00")});
  for (const char* ap : {"0LA", "0DB", "0SA"}) {
    const std::string skip = std::string("NO_") + ap;
    if (std::getenv(skip.c_str()) == nullptr) out->push_back({"0AD", false, true, bs_design_target(ap, "00")});
  }
  out->push_back({"0LA", true, true, bs_la_target()});
  out->push_back({"0DB", true, false, PATH{}});
  out->push_back({"0SA", true, true, bs_sa_target()});
  return true;
}

// A damaged or incomplete file of the distribution: its internal error,
// naming the file, and the run fails.
bool damaged(const std::string& text, int line) {
  bs_err(text.c_str(), line);
  g_run->failed = true;
  return false;
}

// Reads a SUMMARY whole and checks it against its checksum: false after
// the internal error.
bool check_summary(const char* ap, std::vector<BsFile>* files) {
  Summary sum(ap);
  if (!sum.start()) return false;
  BsFile f;
  while (sum.next(&f)) files->push_back(f);
  if (!sum.ok()) return false;
  const std::string seal = bs_check_seal(sum.path());
  return seal.empty() || damaged(seal, __LINE__);
}

// Walks a raw file as its import will and checks it against its checksum:
// false after the internal error. A raw file that is not there is no
// error: the import passes over it.
bool check_raw(const BsFile& f, const PATH& t) {
  BsDescr d;
  const std::string path = raw_file(f, t, &d);
  std::FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (in == nullptr) return true;
  const char* err = nullptr;
  const bool whole = walk_raw(in, f, false, [](uint8_t*, size_t, int) {}, &err);
  std::fclose(in);
  if (!whole) return damaged(std::string(err) + ": " + path, __LINE__);
  const std::string seal = bs_check_seal(path);
  return seal.empty() || damaged(seal, __LINE__);
}

// Every SUMMARY and raw file the steps read, before anything is written:
// a damaged installation installs nothing.
bool check(const std::vector<Step>& todo) {
  std::map<std::string, std::vector<BsFile>> read;
  for (const Step& s : todo) {
    auto at = read.find(s.ap);
    if (at == read.end()) {
      std::vector<BsFile> files;
      if (!check_summary(s.ap, &files)) return false;
      at = read.emplace(s.ap, std::move(files)).first;
    }
    if (!s.import) continue;
    for (const BsFile& f : at->second)
      if (bs_takes_raw(f, s.target) && !check_raw(f, s.target)) return false;
  }
  return true;
}

void steps(void*) {
  std::vector<Step> todo;
  if (!plan(&todo)) return;
  if (!check(todo)) {
    tell("nothing was installed: the distribution is damaged or incomplete (copy it again from the build's dist/ "
         "folder)");
    return;
  }
  for (const Step& s : todo) {
    if (s.protos && !load_protos(s.ap)) continue;
    if (s.import) import(s.ap, s.target);
  }
}

}  // namespace

namespace {
PATH blank_path() {
  PATH p;
  std::memset(&p, ' ', sizeof p);
  p.path_tmp_no = 0;
  p.path_type = PATH_TYPE_DATA;
  return p;
}
}  // namespace

PATH bs_design_target(const char* ap, const char* ver) {
  FDB f{};
  f.fdb_path = blank_path();
  INIT_SRC_PATH(&f, ap, ver, "", PATH_TYPE_DATA);
  return f.fdb_path;
}

PATH bs_la_target() {
  FDB f{};
  f.fdb_path = blank_path();
  INIT_LA_PATH(&f, "00", "", PATH_TYPE_DATA);
  return f.fdb_path;
}

PATH bs_sa_target() {
  FDB f{};
  f.fdb_path = blank_path();
  INIT_SA_PATH(&f, "", PATH_TYPE_DATA);
  return f.fdb_path;
}

bool bs_takes_raw(const BsFile& f, const PATH& t) {
  if (f.no_raw || f.kind != FI_KIND_DISK) return false;
  if (std::memcmp(t.path_nam, "        ", 8) != 0 && std::memcmp(t.path_nam, f.name.data(), 8) != 0) return false;
  return !(design(t) && f.name == "INITIAL ");
}

bool bs_stmt_file(const BsFile& f, const PATH& t) { return design(t) && f.name == "STMT    "; }

void bs_build_fdb(const BsFile& f, const PATH& t, BsDescr* d) {
  INIT_FDB(&d->fdb, f.kind, f.rlen, f.var ? 1 : 0, d->kdb, uint8_t(f.keys.size()));
  d->fdb.fdb_path = t;
  std::memcpy(d->fdb.fdb_path.path_nam, f.name.data(), 8);
  d->fdb.fdb_path.path_type = PATH_TYPE_DATA;
  d->fdb.fdb_org = f.org;
  // The keys in the order of their numbers, as the file manager's own
  // descriptors and those it builds from a dictionary have them: a
  // SUMMARY lists them in the FILE record's order, which is the order of
  // their fields.
  std::vector<size_t> order(f.keys.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return f.keys[a].number < f.keys[b].number; });
  size_t s = 0;
  for (size_t k = 0; k < f.keys.size(); ++k) {
    const BsKey& key = f.keys[order[k]];
    INIT_KDB(&d->kdb[k], key.number, uint8_t(key.order), key.flags, d->sdb + s, uint8_t(key.segments.size()));
    for (const BsSegment& g : key.segments)
      init_sdb_func(&d->sdb[s++], g.pos, g.offset, g.length, g.type, uint8_t(g.order));
  }
}

std::string bs_os_path(const PATH& p) {
  uint8_t block[sizeof(PATH)];
  std::memcpy(block, &p, sizeof block);
  const TextDesc* built = ss_bld_path(block, &com->com_aux_path, &com->com_data_path, nullptr, nullptr);
  if (built == nullptr) return {};
  std::string_view v = com_text_view(*built);
  return std::string(v.data(), strnlen(v.data(), v.size()));
}

namespace {

constexpr size_t kDigestHex = 64;

// The SHA-256 of a file's bytes in lower-case hexadecimal; empty when the
// file cannot be read.
std::string file_digest(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  std::vector<uint8_t> buf(size_t(1) << 16);
  for (size_t n; ok && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;) ok = EVP_DigestUpdate(ctx, buf.data(), n) == 1;
  ok = ok && std::ferror(in) == 0;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1 && len * 2 == kDigestHex;
  EVP_MD_CTX_free(ctx);
  std::fclose(in);
  if (!ok) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string bs_checksum_path(const std::string& path) { return path + ".sha256"; }

std::string bs_seal(const std::string& path) {
  const std::string digest = file_digest(path);
  if (digest.empty()) return path + ": cannot be read for its checksum";
  const size_t slash = path.rfind('/');
  const std::string line = digest + "  " + path.substr(slash == std::string::npos ? 0 : slash + 1) + "\n";
  const std::string sum = bs_checksum_path(path);
  std::FILE* out = std::fopen(sum.c_str(), "w");
  if (out == nullptr) return sum + ": cannot be written";
  const bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  return std::fclose(out) == 0 && ok ? "" : sum + ": write failed";
}

std::string bs_check_seal(const std::string& path) {
  const std::string sum = bs_checksum_path(path);
  std::FILE* in = std::fopen(sum.c_str(), "r");
  if (in == nullptr) return path + ": no checksum beside it (" + sum + "): the distribution is incomplete";
  char want[kDigestHex] = {};
  const bool read = std::fread(want, 1, sizeof want, in) == sizeof want;
  std::fclose(in);
  const std::string digest = file_digest(path);
  if (!read || digest.empty() || digest.compare(0, kDigestHex, want, kDigestHex) != 0)
    return path + ": its bytes do not match its checksum (" + sum + "): the file is damaged or cut short";
  return "";
}

bool bs_dictionary_date(const PATH& p, uint32_t date[2]) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  const char ap[4] = {p.path_ap[0], p.path_ap[1], p.path_ap[2], 0};
  const char ver[3] = {p.path_ver[0], p.path_ver[1], 0};
  INIT_DFI_FDB(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return false;
  uint8_t rec[304];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, p.path_nam, 8);
  const bool found = dd_read(f.fdb_arb, 0, rec, sizeof rec, false) != 0;
  FM_CLOSE(f.fdb_arb, 0);
  if (!found) return false;
  date[0] = get_le32(rec + structfmt::kFileDate0);
  date[1] = get_le32(rec + structfmt::kFileDate1);
  return true;
}

bool bs_summary_header(std::FILE* in) {
  short first = 0;
  return std::fscanf(in, "%hd", &first) == 1 && first == 1;
}

int bs_summary_file(std::FILE* in, BsFile* out, std::string* err) {
  char tag[11] = {}, name[24] = {};
  short kind, org, no_raw, rlen, var, nkeys, nflds;
  const int n = std::fscanf(in, "%*1c%7c%8c%hd%hd%hd%hd%hd%hd%hd", tag, name, &kind, &org, &no_raw, &rlen, &var,
                            &nkeys, &nflds);
  if (n == EOF) return 0;
  *err = "bs_import() - bad file in summary";
  // The kind is the compiled FILE record's: 1 disk, 2 memory, 0 a file
  // that is never stored (a work file such as the predefined files), whose
  // prototypes are all the bootstrap keeps of it, as of a memory file.
  if (n != 9 || std::memcmp(tag, "FILE:  ", 7) != 0 || !plain_name(name, 8) || kind < 0 || kind > 2 ||
      org < 1 || org > 5 || no_raw < 0 || rlen < 1 || var < 0 || nkeys < 0 || nkeys > kBsMaxKeys || nflds < 0)
    return -1;
  BsFile f;
  f.name.assign(name, 8);
  f.kind = uint8_t(kind);
  f.org = uint8_t(org);
  f.no_raw = no_raw == 1;
  f.rlen = uint16_t(rlen);
  f.var = var == 1;
  *err = "bs_import() - bad seg in summary";
  for (int k = 0; k < nkeys; ++k) {
    char kname[24] = {}, ord = 0;
    short no, flags, nseg;
    if (std::fscanf(in, "%*1c%6c%23c%1c%hd%hd%hd", tag, kname, &ord, &no, &flags, &nseg) != 6 ||
        std::memcmp(tag, "KEY:  ", 6) != 0 || no < 0 || no > 255 || flags < 0 || flags > 255 || nseg < 1 ||
        nseg > kBsMaxSegments)
      return -1;
    BsKey key;
    key.order = ord;
    key.number = uint8_t(no);
    key.flags = uint8_t(flags);
    for (int g = 0; g < nseg; ++g) {
      char sname[24] = {}, sord = 0;
      short pos, off, len, type;
      if (std::fscanf(in, "%*1c%10c%23c%1c%hd%hd%hd%hd", tag, sname, &sord, &pos, &off, &len, &type) != 7 ||
          std::memcmp(tag, "SEGMENT:  ", 10) != 0 || off < 0 || len < 0 ||
          !fits(uint32_t(off), uint32_t(len), 1, f.rlen) || !segment_type(type))
        return -1;
      key.segments.push_back({sord, uint16_t(pos), uint16_t(off), uint16_t(len), uint8_t(type)});
    }
    f.keys.push_back(std::move(key));
  }
  *err = "bs_import() - bad fld in summary";
  for (int i = 0; i < nflds; ++i) {
    char ename[24] = {};
    short occurs, type, off, len;
    if (std::fscanf(in, "%*1c%22c%hd%hd%hd%hd", ename, &occurs, &type, &off, &len) != 5 || occurs < 0 || type < 0 ||
        off < 0 || len < 0)
      return -1;
    // A field of length 0 (a marker) has nothing to convert.
    if (len > 0 && !fits(uint32_t(off), uint32_t(len), uint32_t(std::max<short>(1, occurs)), f.rlen)) return -1;
    f.fields.push_back({uint16_t(type), uint16_t(off), uint16_t(len), uint16_t(std::max<short>(1, occurs))});
  }
  *err = "bs_import() - bad proto in summary";
  if (!read_proto(in, f.rlen, &f.init) || !read_proto(in, f.rlen, &f.null)) return -1;
  // Exactly one record length of bytes each: the line ends there.
  const int next = std::fgetc(in);
  if (next != EOF) {
    if (next != '\n') return -1;
    std::ungetc(next, in);
  }
  err->clear();
  *out = std::move(f);
  return 1;
}

bool bs_type_converted(uint16_t type) {
  return type == kElemBinary || type == kElemDateBj || type == kElemDateBg || type == kElemPacked ||
         type == kElemDatePj || type == kElemDatePg || type == kElemPackedV;
}

void bs_raw_to_native(uint8_t* rec, size_t len, const std::vector<BsField>& fields) {
  convert(rec, len, fields, true);
}
void bs_native_to_raw(uint8_t* rec, size_t len, const std::vector<BsField>& fields) {
  convert(rec, len, fields, false);
}
void bs_stmt_to_native(uint8_t* rec, size_t len) { stmt_operands(rec, len, true); }
void bs_stmt_to_raw(uint8_t* rec, size_t len) { stmt_operands(rec, len, false); }

std::vector<uint16_t> bs_stmt_operands(uint16_t opcode) {
  for (const StmtRow& r : stmt_table())
    if (std::find(r.opcodes.begin(), r.opcodes.end(), opcode) != r.opcodes.end()) return r.offsets;
  return {};
}

namespace {
// Without a terminal on standard input nobody answers a fault's prompt: a
// pipe or socket left open would hold the run forever, and a closed
// descriptor would be taken by the next file opened. Both become the null
// device, where the prompt reads an end of input and the run goes on. A
// regular file stays as it stands: it ends, and it may be one of ours.
void no_console_answers() {
  struct stat st {};
  const bool valid = ::fstat(STDIN_FILENO, &st) == 0;
  if (valid && (S_ISREG(st.st_mode) || ::isatty(STDIN_FILENO))) return;
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (fd != STDIN_FILENO) {
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  std::clearerr(stdin);
}
}  // namespace

int bs_bootstrap() {
  Run run;
  g_run = &run;
  no_console_answers();
  if (std::getenv("TWO_NUNS") == nullptr) {
    // Logged like a fault, but nobody is asked to answer: nothing was
    // touched, and the words say what the run needs.
    const char* why = "Invalid command switch: the bootstrap runs only with the setting TWO_NUNS (TWO_NUNS=1 kivo -b)";
    tell(why);
    os_log_fault(kModule, __LINE__, why);
    g_run = nullptr;
    return 0;
  }
  const std::string earlier = os_first_sys_err();
  const uint32_t result = MARK(MARK_PLAIN, steps, nullptr, ut_cleanup);
  const bool ok = result == INVOC_OK && !run.failed;
  // A fault another module raised ends the run with its text as well.
  if (!ok && !run.told)
    tell(os_first_sys_err() != earlier && !os_first_sys_err().empty() ? os_first_sys_err()
                                                                       : "the bootstrap did not complete");
  g_run = nullptr;
  std::fflush(stdout);
  return ok ? 1 : 0;
}
