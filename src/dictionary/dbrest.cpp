// The restructure and verify drivers and the run of the generated
// RESTRUCTURE process (dbrest.h).
//
// What holds:
// - A file's SYSDIR record is altered only while the RESTRUCTURE process
//   runs, and the "0DN" directory record written for the run holds the
//   record as it was (its structure-check flag included): a session that
//   dies during the run leaves what the next DB_RESTRUCT puts back before
//   it starts, with the run's new files removed.
// - The old data file and its STRUCT file are replaced only after a run
//   that ended with 104260; any other outcome scratches the new ones.
// - A file's STRUCT file is never left missing: when the dictionary's is
//   written over the kept data, the old one goes first but comes back
//   when the new one could not be written.
#include "dictionary/internal/dbrest.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dictionary/internal/db.h"
#include "dictionary/internal/dbstmt.h"
#include "dictionary/internal/dd1.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/dmsg1.h"
#include "dictionary/internal/muxlate.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "filemgr/layouts.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/system.h"
#include "foundation/memory.h"
#include "formats/formats.h"

namespace {

constexpr const char* kModule = "DB";
constexpr uint32_t kOpenOpt = FI_OPT_NO_SYSDIR;  // option bits 2048
constexpr uint32_t kCloseScratch = 512;
constexpr uint32_t kCloseScratchMem = 1536;
constexpr uint16_t kStructRecLen = 1016;
constexpr size_t kApplSize = 324;
constexpr size_t kContextSize = kPdf5NextVer + 2;
constexpr size_t kProcSize = 440, kFrameSize = 976, kParamSize = 232;

DbRuntime g_rt;
AlogChannel* g_log = nullptr;
bool g_log_open = false;
// The file a RESTRUCTURE process works on while it runs.
PATH g_original;
bool g_running = false;

void internal_error(const char* text, int line) {
  os_fault(kModule, line, "%s", text);
}

void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log(const char* fmt, ...) {
  if (g_log == nullptr || !alog_logging(g_log, 1)) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  alog_log(g_log, 1, "%s", text);
}
void log_lang(const char* what) {
  log("%s - com_lang_id = 0x%02x%02x%02x\n", what, uint8_t(com->com_lang[0]), uint8_t(com->com_lang[1]),
      uint8_t(com->com_lang[2]));
}

// The application and version whose dictionary describes the file.
void dict_of(const PATH& p, char* ap, char* ver) {
  const bool ad = std::memcmp(p.path_ap, "0AD", 3) == 0;
  std::memcpy(ap, p.path_ap, 3);
  std::memcpy(ver, ad ? "00" : p.path_ver, 2);
  ap[3] = ver[2] = 0;
}

ARB* open_design(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const PATH& p, uint32_t* stat) {
  char ap[4], ver[3];
  dict_of(p, ap, ver);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, ap, ver);
  if (FM_OPEN(&f, com->com_proc_scope, kOpenOpt | FI_OPT_NO_DICT, 15, 15)) return f.fdb_arb;
  *stat = f.fdb_stat;
  return nullptr;
}

// The FDB of a file's STRUCT file or data file, described without keys.
FDB plain_fdb(const PATH& p, uint8_t type, uint16_t len) {
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, len, 0, nullptr, 0);
  f.fdb_path = p;
  f.fdb_path.path_type = type;
  f.fdb_acc = f.fdb_shr = 15;
  return f;
}

// The SYSDIR file and a file's record in it, by the key database,
// application, blank version and name.
struct Sysdir {
  ARB* arb = nullptr;
  Sysdir() {
    FDB d;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DSYSDIR_FDB(&d, k, s);
    if (FM_OPEN(&d, com->com_gbl_scope, FI_OPT_NO_SYSDIR, 15, 15)) arb = d.fdb_arb;
  }
  ~Sysdir() {
    if (arb != nullptr) FM_CLOSE(arb, 0);
  }
  static std::vector<uint8_t> key(const PATH& p, const char* ap) {
    std::vector<uint8_t> r(DIR_SIZE, ' ');
    std::memcpy(r.data() + DIR_DB, p.path_db, 3);
    std::memcpy(r.data() + DIR_AP, ap, 3);
    std::memcpy(r.data() + DIR_NAM, p.path_nam, 8);
    return r;
  }
  bool read(std::vector<uint8_t>* r, bool hold) {
    return arb != nullptr && dd_read(arb, 0, r->data(), DIR_SIZE, hold);
  }
};

// A STRUCT file's records, or none when it cannot be read.
std::vector<std::vector<uint8_t>> struct_records(const PATH& p) {
  std::vector<std::vector<uint8_t>> out;
  FDB s = plain_fdb(p, PATH_TYPE_STRUCT, kStructRecLen);
  if (!FM_OPEN(&s, com->com_proc_scope, kOpenOpt | FI_OPT_NO_DICT, 1, 15)) return out;
  if (!dd_each(s.fdb_arb, 0, nullptr, 0, kStructRecLen, [&](const uint8_t* r) {
        out.emplace_back(r, r + kStructRecLen);
        return true;
      }))
    out.clear();
  FM_CLOSE(s.fdb_arb, 0);
  return out;
}

// The dictionary's STRUCT file over the kept data: the old one is
// scratched, RT_CREATE writes its successor, and the old one comes back
// when no successor was written.
void renew_struct(const PATH& p) {
  const std::vector<std::vector<uint8_t>> old = struct_records(p);
  FDB s = plain_fdb(p, PATH_TYPE_STRUCT, kStructRecLen);
  FM_SCRATCH(&s, FI_OPT_NO_DICT);
  if (g_rt.create != nullptr) g_rt.create(reinterpret_cast<const uint8_t*>(&p));
  if (!struct_records(p).empty() || old.empty()) return;
  FDB back = plain_fdb(p, PATH_TYPE_STRUCT, kStructRecLen);
  if (!FM_CREATE(&back, com->com_proc_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | kOpenOpt | FI_OPT_NO_DICT, 15,
                 15)) {
    internal_error("Bad file copy", __LINE__);
    return;
  }
  for (auto r : old)
    if (!dd_write(back.fdb_arb, r.data(), kStructRecLen)) checkstat(back.fdb_arb->arb_stat, "Bad file copy", kModule);
  FM_CLOSE(back.fdb_arb, 0);
}

bool entry_read(uint8_t* rec) {
  std::memset(rec, ' ', kDbEntrySize);
  return g_rt.entry_read != nullptr && g_rt.entry_read(rec);
}

void set_entry_status(uint32_t status) {
  uint8_t rec[kDbEntrySize];
  const bool had = entry_read(rec);
  put_le32(rec + kDbEntryStatus, status);
  if (g_rt.entry_put != nullptr) g_rt.entry_put(rec, had);
}

// A leftover of a restructure that did not end: the "0DN" directory
// record holds the file's record as it was; it goes back, and the run's
// new files and the "0DN" record go.
void recover_leftover(const PATH& p) {
  Sysdir dir;
  std::vector<uint8_t> left = Sysdir::key(p, "0DN");
  if (!dir.read(&left, true)) return;
  log("leftover restructure of %.8s put back\n", p.path_nam);
  std::vector<uint8_t> own = Sysdir::key(p, p.path_ap);
  std::vector<uint8_t> was = left;
  std::memcpy(was.data() + DIR_AP, p.path_ap, 3);
  // The file manager kept the "0DN" record's structure date in step with
  // the STRUCT file the run created; the date as it was is the one of the
  // old STRUCT file, which the run leaves alone.
  const std::vector<std::vector<uint8_t>> old_struct = struct_records(p);
  if (old_struct.size() > 1) std::memcpy(was.data() + DIR_DATE, old_struct[1].data() + structfmt::kFileDate0, 8);
  if (dir.read(&own, true)) {
    if (!dd_rewrite(dir.arb, was.data(), DIR_SIZE)) checkstat(dir.arb->arb_stat, "can't restore sysdir", kModule);
  }
  if (!dd_delete(dir.arb, 0, left.data(), DIR_SIZE)) checkstat(dir.arb->arb_stat, "can't restore sysdir", kModule);
  // The run's files are named for the process that ran it, most often a
  // session that was killed: this process's own name (made for the
  // moment) finds them in each folder the run writes to.
  PATH n = p;
  std::memcpy(n.path_ap, "0DN", 3);
  for (uint8_t type : {PATH_TYPE_DATA, PATH_TYPE_NEWDATA, PATH_TYPE_STRUCT}) {
    FDB f = plain_fdb(n, type, type == PATH_TYPE_STRUCT ? kStructRecLen : 1);
    if (FM_CREATE(&f, com->com_proc_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | kOpenOpt | FI_OPT_NO_DICT, 15, 0)) {
      mu_remove_dead_leftovers(f.fdb_arb);
      FM_CLOSE(f.fdb_arb, 0);
    }
    f = plain_fdb(n, type, type == PATH_TYPE_STRUCT ? kStructRecLen : 1);
    f.fdb_opt = FI_OPT_SCR_NOCHK | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    FM_SCRATCH(&f, FI_OPT_SCR_NOCHK);
  }
}

void close_ctx(DbCtx* ctx) {
  for (int w : {DB_NEW_FI, DB_NEW_ELEM, DB_NEW_INIT, DB_OLD_FI, DB_OLD_ELEM, DB_OLD_INIT}) {
    if (ctx->h[w] != nullptr) FM_CLOSE(ctx->h[w], kCloseScratch);
    ctx->h[w] = nullptr;
  }
  cv_close_token();
  for (int w : {DB_NEW_TOKEN, DB_OLD_TOKEN}) {
    if (ctx->h[w] != nullptr) FM_CLOSE(ctx->h[w], kCloseScratch);
    ctx->h[w] = nullptr;
  }
}

// The invocation of the generated process of "0DN".
void build_invoc(uint8_t* inv, const char* ver, PCB* invoker) {
  if (g_rt.invoc_template != nullptr) std::memcpy(inv, g_rt.invoc_template(), kInvocSize);
  else std::memset(inv, 0, kInvocSize);
  invoc_name(inv, "0DN", ver, PT_ACTION, "RESTRUCTURE", 'k');
  inv[INVOC_KIND] = INVOC_TYPE_DET;
  put_le32(inv + INVOC_PCB, g_rt.pcb_handle != nullptr ? g_rt.pcb_handle(invoker) : 0);
}

// The status a run leaves by its result code. A run that stopped on a
// failure it reported itself keeps that failure even when the runtime ends
// it as cancelled (a write that failed leaves an error message).
uint32_t run_status(uint32_t code, uint32_t left) {
  if (code == INVOC_CANCEL)
    return left == kDbOldOpen || left == kDbNewCreate || left == kDbWriteFailed ? left : kDbCancelled;
  if (code == INVOC_END) return left;
  if (code == INVOC_FATAL) ss_reset_sig_handler();
  return kDbNoFileRec;
}

// The caller's current context names the file's database (for a design
// file of "0AD": its source application and version) while a verify
// process runs, and is put back however the run ends.
class VerifyContext {
 public:
  VerifyContext(PCB* pcb, const PATH& p) : rec_(g_rt.context != nullptr && pcb != nullptr ? g_rt.context(pcb) : nullptr) {
    if (rec_ == nullptr) return;
    std::memcpy(kept_, rec_, kContextSize);
    if (std::memcmp(p.path_ap, "0AD", 3) == 0) {
      std::memcpy(rec_ + kPdf5NextAp, p.path_src_ap, 3);
      std::memcpy(rec_ + kPdf5NextVer, p.path_src_ver, 2);
    } else {
      std::memcpy(rec_ + kPdf5NextDb, p.path_db, 3);
    }
  }
  ~VerifyContext() {
    if (rec_ != nullptr) std::memcpy(rec_, kept_, kContextSize);
  }
  VerifyContext(const VerifyContext&) = delete;
  VerifyContext& operator=(const VerifyContext&) = delete;

 private:
  uint8_t* rec_;
  uint8_t kept_[kContextSize] = {};
};

// PARAM has no keys.
void init_dparm(FDB* f, KDB*, SDB*, const char* ap, const char* ver) { INIT_DPARM_FDB(f, ap, ver); }

// A memory design file of "0DN" version "00", created and emptied at
// `scope`.
ARB* mem_design(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), uint32_t scope, const char* text) {
  ARB* a = db_mem_file(init, "0DN", scope, "00");
  if (a == nullptr) internal_error(text, __LINE__);
  return a;
}

// The memory design files of a generated process.
struct SrcFiles {
  ARB* proc = nullptr;
  ARB* frame = nullptr;
  ARB* stmt = nullptr;
  ARB* token = nullptr;
  ARB* param = nullptr;
};

// Creates and empties the design files of application `ap` in version
// `ver` that a generated process is compiled from: PROCESS, FRAME and
// STMT at the frame scope, TOKEN and PARAM at the process scope. 1, or 0
// when one could not be made (its internal error said which).
int create_src_fi(const char* ap, const char* ver, SrcFiles* f) {
  const uint32_t frm = com->com_frm_scope, prc = com->com_proc_scope;
  struct Make {
    ARB** into;
    void (*init)(FDB*, KDB*, SDB*, const char*, const char*);
    uint32_t scope;
    const char* text;
  };
  const Make makes[] = {{&f->proc, INIT_DPROC_FDB, frm, "Memory process file create"},
                        {&f->frame, INIT_DFRM_FDB, frm, "Memory process file create"},
                        {&f->stmt, INIT_DSTMT_FDB, frm, "Memory statement file create"},
                        {&f->token, INIT_DTOKEN_FDB, prc, "Memory token file create"},
                        {&f->param, init_dparm, prc, "Memory token file create"}};
  for (const Make& m : makes) {
    *m.into = db_mem_file(m.init, ap, m.scope, ver);
    if (*m.into == nullptr) {
      internal_error(m.text, __LINE__);
      return 0;
    }
  }
  return 1;
}

}  // namespace

void db_on_runtime(const DbRuntime& rt) { g_rt = rt; }

void db_init() {
  if (g_log_open) return;
  g_log_open = true;
  g_log = alog_init_as_user("KIVO_DB_LOG", "KIVO_DB_BITS", 0xFFFFFFFFu);
}

const PATH* db_get_original(const PATH* path) {
  if (path == nullptr || std::memcmp(path->path_ap, "0DN", 3) != 0) {
    internal_error("db_get_original() called with incorrect path", __LINE__);
    return nullptr;
  }
  return g_running ? &g_original : nullptr;
}

int add_dap(const char* ap, const char* ver, const char* description) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DAP_FDB(&f, k, s);
  if (!FM_OPEN(&f, com->com_proc_scope, 0, 15, 15)) {
    internal_error("Bad appl file open ", __LINE__);
    return 0;
  }
  uint8_t rec[kApplSize];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + 4, ap, 3);
  std::memcpy(rec + 7, ver, 2);
  const bool had = dd_read(f.fdb_arb, 0, rec, kApplSize, true);
  if (!had) {
    std::memset(rec, 0, sizeof rec);
    std::memset(rec, ' ', 4);
    std::memcpy(rec + 4, ap, 3);
    std::memcpy(rec + 7, ver, 2);
    std::memset(rec + 188, ' ', 60);
  }
  std::memset(rec + 14, ' ', 30);
  std::memcpy(rec + 14, description, std::min<size_t>(30, std::strlen(description)));
  os_kivo_time(rec + 296);
  const int ok = had ? dd_rewrite(f.fdb_arb, rec, kApplSize) : dd_write(f.fdb_arb, rec, kApplSize);
  FM_CLOSE(f.fdb_arb, 0);
  return ok;
}

int bld_proc(const PATH* path, DbCtx* ctx, PCB* invoker) {
  const PATH p = *path;
  // 1. The design records of the process.
  const uint32_t frm = com->com_frm_scope;
  ARB* dparm = mem_design(init_dparm, frm, "Memory param file create");
  ARB* dproc = mem_design(INIT_DPROC_FDB, frm, "Memory process file create");
  ARB* dfrm = mem_design(INIT_DFRM_FDB, frm, "Memory process file create");
  ARB* dstmt = mem_design(INIT_DSTMT_FDB, frm, "Memory statement file create");
  if (dparm == nullptr || dproc == nullptr || dfrm == nullptr || dstmt == nullptr) return 0;
  uint8_t proc[kProcSize], frame[kFrameSize], param[kParamSize];
  db_param_rec(param);
  db_process_rec(proc, p.path_nam);
  db_frame_rec(frame);
  if (!dd_write(dparm, param, kParamSize)) checkstat(dparm->arb_stat, "Param file write", kModule);
  if (!dd_write(dproc, proc, kProcSize)) checkstat(dproc->arb_stat, "Process file write", kModule);
  if (!dd_write(dfrm, frame, kFrameSize)) checkstat(dfrm->arb_stat, "Frame file write", kModule);
  // 2 to 4. The statements.
  DbStmt b;
  b.stmt = dstmt;
  bld_restruct_stmts(&p, ctx, &b);

  // 5. The directory: the file's record unchecked while the process runs;
  // the "0DN" record keeps it as it was.
  Sysdir dir;
  if (dir.arb == nullptr) checkstat(FI_NO_SYSDIR, "can't update sysdir", kModule);
  std::vector<uint8_t> kept = Sysdir::key(p, p.path_ap);
  const bool has_dir = dir.read(&kept, true);
  if (has_dir) {
    std::vector<uint8_t> unchecked = kept;
    unchecked[DIR_CHK] = '0';
    if (!dd_rewrite(dir.arb, unchecked.data(), DIR_SIZE)) checkstat(dir.arb->arb_stat, "can't update sysdir", kModule);
    std::vector<uint8_t> run = kept;
    std::memcpy(run.data() + DIR_AP, "0DN", 3);
    std::vector<uint8_t> there = Sysdir::key(p, "0DN");
    const bool ok = dir.read(&there, true) ? dd_rewrite(dir.arb, run.data(), DIR_SIZE)
                                           : dd_write(dir.arb, run.data(), DIR_SIZE);
    if (!ok) checkstat(dir.arb->arb_stat, "can't update sysdir", kModule);
  }

  // 6. The run.
  g_original = p;
  g_running = true;
  uint8_t inv[kInvocSize];
  build_invoc(inv, "00", invoker);
  log_lang("invoking RESTRUCTURE");
  const uint32_t code = g_rt.run != nullptr ? g_rt.run(inv) : INVOC_FATAL;
  log_lang("RESTRUCTURE returned");
  g_running = false;

  // 7. The outcome.
  uint8_t entry[kDbEntrySize];
  const bool had = entry_read(entry);
  const uint32_t left = get_le32(entry + kDbEntryStatus);
  const uint32_t status = run_status(code, left);
  log("RESTRUCTURE result %u, status left %u, status %u\n", unsigned(code), unsigned(left), unsigned(status));
  if (status != left) {
    put_le32(entry + kDbEntryStatus, status);
    if (g_rt.entry_put != nullptr) g_rt.entry_put(entry, had);
  }

  // 8, 9. The new file in place of the old one, or discarded; the STRUCT
  // files the same way. The two data files are described as their records
  // are: the old one by its STRUCT file, the new one by the dictionary.
  int discard = status != kDbDone;
  PATH np = p;
  std::memcpy(np.path_ap, "0DN", 3);
  if (has_dir) std::memcpy(np.path_db, kept.data() + DIR_DB, 3);
  FDB old_data, new_data;
  const uint8_t* raw_path = reinterpret_cast<const uint8_t*>(&p);
  if (!mu_bld_native_fdb(&old_data, raw_path, 2, nullptr, nullptr) ||
      !mu_bld_native_fdb(&new_data, raw_path, 1, nullptr, nullptr)) {
    internal_error("Bad compiled file read", __LINE__);
    old_data = plain_fdb(p, PATH_TYPE_DATA, 1);
    new_data = plain_fdb(np, PATH_TYPE_NEWDATA, 1);
    discard = 1;
  }
  new_data.fdb_path = np;
  new_data.fdb_path.path_type = PATH_TYPE_NEWDATA;
  old_data.fdb_opt = new_data.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  if (fm_replace(&old_data, &new_data, discard)) {
    FDB old_s = plain_fdb(p, PATH_TYPE_STRUCT, kStructRecLen), new_s = plain_fdb(np, PATH_TYPE_STRUCT, kStructRecLen);
    old_s.fdb_opt = new_s.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
    if (!fm_replace(&old_s, &new_s, discard)) internal_error("Bad file copy", __LINE__);
  } else {
    for (FDB f : {new_data, plain_fdb(np, PATH_TYPE_STRUCT, kStructRecLen)}) {
      f.fdb_opt = FI_OPT_SCR_NOCHK | FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
      FM_SCRATCH(&f, FI_OPT_SCR_NOCHK);
    }
  }

  // 10. The directory as it was; the process and its design files go.
  if (has_dir) {
    std::vector<uint8_t> now = Sysdir::key(p, p.path_ap);
    if (!dir.read(&now, true) || !dd_rewrite(dir.arb, kept.data(), DIR_SIZE))
      checkstat(dir.arb->arb_stat, "can't restore sysdir", kModule);
    std::vector<uint8_t> run = Sysdir::key(p, "0DN");
    if (dir.read(&run, true) && !dd_delete(dir.arb, 0, run.data(), DIR_SIZE))
      checkstat(dir.arb->arb_stat, "can't restore sysdir", kModule);
  }
  if (g_rt.clear_cache != nullptr) g_rt.clear_cache();  // the module of the run, now unused
  const std::pair<ARB*, const char*> files[] = {
      {dparm, "can't clear dparm"}, {dproc, "can't clear dproc"}, {dfrm, "can't clear dfrm"}, {dstmt, "can't clear dstmt"}};
  for (auto [a, text] : files)
    if (!FM_CLOSE(a, kCloseScratchMem)) checkstat(a->arb_stat, text, kModule);
  return 1;
}

int restruct_fi(const PATH* path, DbCtx* ctx, PCB* pcb, ARB* chg, ARB*, ARB*) {
  FDB id = plain_fdb(*path, PATH_TYPE_DATA, 1);
  const int r = fm_restruct(&id, chg);
  if (r > 0) {
    renew_struct(*path);
    set_entry_status(kDbDone);
    return 1;
  }
  if (r < 0) {
    // The driver's change in place failed part-way: the restructure fails
    // (no copy is made over a table changed in part).
    set_entry_status(id.fdb_stat != 0 ? id.fdb_stat : kDbNoFileRec);
    return 1;
  }
  add_dap("0DN", "00", "Restructure - New File");
  add_dap("0DO", "00", "Restructure - Old File");
  if (!bld_new_src_fi(path, ctx) || !bld_proc(path, ctx, pcb)) set_entry_status(kDbNoFileRec);
  return 1;
}

uint32_t db_restruct(PCB* pcb, const PATH* path_in, ARB* msg1, ARB* msg2, ARB* chg) {
  db_init();
  DbCtx ctx;
  PATH p = *path_in;
  p.path_tmp_no = 0;
  if (IS_SYS_AP(p.path_ap)) std::memcpy(p.path_ver, "00", 2);
  recover_leftover(p);

  // The MESSAGE1 header of the file.
  if (msg1 != nullptr) {
    uint8_t head[kDmsg1Size] = {};
    db_msg_key(&p, head);
    std::memcpy(head + dmsg1_off::db, p.path_db, 3);
    if (!dd_write(msg1, head, kDmsg1Size) && msg1->arb_stat != FI_DUP_KEY)
      checkstat(msg1->arb_stat, "Bad message write ", kModule);
  }

  // The dictionary files, the STRUCT file, the BITMAP file.
  struct Open {
    int word;
    void (*init)(FDB*, KDB*, SDB*, const char*, const char*);
    uint32_t result;
  };
  const Open opens[] = {{DB_FI, INIT_DFI_FDB, kDbOpenFile},
                        {DB_ELEM, INIT_DELEM_FDB, kDbOpenElem},
                        {DB_INIT, INIT_DINIT_FDB, kDbOpenInit},
                        {DB_STRUCT, nullptr, kDbOpenStruct},
                        {DB_BITMAP, INIT_DBITMAP_FDB, kDbOpenBitmap}};
  uint32_t result = 0;
  for (const Open& o : opens) {
    uint32_t st = 0;
    if (o.init != nullptr) {
      ctx.h[o.word] = open_design(o.init, p, &st);
    } else {
      FDB s = plain_fdb(p, PATH_TYPE_STRUCT, kStructRecLen);
      if (FM_OPEN(&s, com->com_proc_scope, kOpenOpt | FI_OPT_NO_DICT, 15, 15)) ctx.h[o.word] = s.fdb_arb;
      else st = s.fdb_stat;
    }
    if (ctx.h[o.word] == nullptr) {
      db_err(st, &p, msg1, msg2);
      result = o.result;
      break;
    }
  }
  if (result == 0) {
    result = comp_struct_fi(&p, &ctx, chg);
    log("compare %.8s: %u\n", p.path_nam, unsigned(result));
    if (result == kDbChanged) {
      if (g_rt.clear_cache != nullptr) g_rt.clear_cache();
      FM_CLOSE(ctx.h[DB_STRUCT], 0);
      ctx.h[DB_STRUCT] = nullptr;
      restruct_fi(&p, &ctx, pcb, chg, msg1, msg2);
      uint8_t entry[kDbEntrySize];
      if (!entry_read(entry)) internal_error("Can't read ENTRY", __LINE__);
      result = get_le32(entry + kDbEntryStatus);
      if (result != kDbDone) db_err(get_le32(entry + kDbEntryMsg), &p, msg1, msg2);
    } else if (result == kDbDateOnly) {
      // The data stays; its STRUCT file takes the dictionary's date.
      FM_CLOSE(ctx.h[DB_STRUCT], 0);
      ctx.h[DB_STRUCT] = nullptr;
      renew_struct(p);
    }
  }
  for (int w : {DB_FI, DB_ELEM, DB_INIT, DB_STRUCT, DB_BITMAP})
    if (ctx.h[w] != nullptr) FM_CLOSE(ctx.h[w], 0);
  close_ctx(&ctx);
  return result;
}

uint32_t db_vfy(PCB* pcb, const PATH* path, char check_lookups, char check_blank_values) {
  db_init();
  const PATH p = *path;
  char ver[3] = {p.path_ver[0], p.path_ver[1], 0};
  add_dap("0DN", ver, "Restructure - New File");
  // The design files of the verify process: one of "0DN" in the file's
  // version, so that it reaches the file's application.
  SrcFiles src;
  if (!create_src_fi("0DN", ver, &src)) return kDbNoFileRec;
  ARB *dproc = src.proc, *dfrm = src.frame, *dstmt = src.stmt, *dtoken = src.token, *dparm = src.param;
  uint8_t proc[kProcSize], frame[kFrameSize], param[kParamSize];
  db_process_rec(proc, p.path_nam);
  std::memcpy(proc + 111, p.path_ap, 3);
  char desc[40];
  std::snprintf(desc, sizeof desc, "Verify %8.8s", p.path_nam);
  std::memset(proc + 39, ' ', 30);
  std::memcpy(proc + 39, desc, std::strlen(desc));
  os_kivo_time(proc + 80);
  std::memcpy(proc + 368, p.path_nam, 8);
  db_frame_rec(frame);
  db_param_rec(param);
  if (!dd_write(dproc, proc, kProcSize)) checkstat(dproc->arb_stat, "Process file write ", kModule);
  if (!dd_write(dfrm, frame, kFrameSize)) checkstat(dfrm->arb_stat, "Frame file write", kModule);
  if (!dd_write(dparm, param, kParamSize)) checkstat(dparm->arb_stat, "Param file write", kModule);
  // The statements; the look-up checks from the ELEMENT file that
  // describes the file.
  ARB* elem = nullptr;
  if (check_lookups == '1') {
    PATH d = p;
    if (IS_ZUV_AP(d.path_ap) && std::memcmp(d.path_ap, "0AD", 3) != 0) std::memcpy(d.path_ver, "00", 2);
    uint32_t st = 0;
    elem = open_design(INIT_DELEM_FDB, d, &st);
    if (elem == nullptr) checkstat(st, "ELEMENT file start", kModule);
  }
  bld_vfy_ep(&p, elem, dstmt, check_lookups, check_blank_values);
  if (elem != nullptr) FM_CLOSE(elem, 0);
  // The run.
  uint8_t inv[kInvocSize];
  build_invoc(inv, ver, pcb);
  uint32_t code = INVOC_FATAL;
  {
    VerifyContext context(pcb, p);
    if (g_rt.run != nullptr) code = g_rt.run(inv);
  }
  uint8_t entry[kDbEntrySize];
  if (!entry_read(entry)) internal_error("Can't read ENTRY", __LINE__);
  const uint32_t status = run_status(code, get_le32(entry + kDbEntryStatus));
  const std::pair<ARB*, const char*> files[] = {
      {dproc, "can't clear dproc"}, {dfrm, "can't clear dfrm"}, {dstmt, "can't clear dstmt"}, {dparm, "can't clear dparm"}};
  for (auto [a, text] : files)
    if (!FM_CLOSE(a, kCloseScratchMem)) checkstat(a->arb_stat, text, kModule);
  FM_CLOSE(dtoken, kCloseScratchMem);
  return status == 0xFFFFFFFFu ? 0 : status;
}

int db_restruct_0sa() {
  static const char* const kFiles[] = {"APPL",    "DATABASE", "DBXAP",   "DESIGNER", "DFLTMAP", "FORM",
                                       "KEYMAP",  "MANAGER",  "MAPDEF",  "MAPKEY",   "MAPTYPE", "PRINTER",
                                       "PROFILE", "SYSDFLT",  "SYSPARM", "TERMKEY",  "TERMTYPE", "USER"};
  FDB m1, m2;
  KDB k1[kSysMaxKeys], k2[kSysMaxKeys];
  SDB s1[kSysMaxSegs], s2[kSysMaxSegs];
  INIT_MSG1_FDB(&m1, k1, s1, "0AD", "00");
  INIT_MSG2_FDB(&m2, k2, s2, "0AD", "00");
  m1.fdb_kind = m2.fdb_kind = FI_KIND_MEM;
  if (!FM_CREATE(&m1, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15) ||
      !FM_CREATE(&m2, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) {
    internal_error("Bad message create", __LINE__);
    return 1;
  }
  for (const char* name : kFiles) {
    PATH p;
    std::memset(&p, ' ', sizeof p);
    p.path_tmp_no = 0;
    std::memcpy(p.path_ap, "0SA00", 5);
    std::memcpy(p.path_nam, name, std::strlen(name));
    p.path_type = PATH_TYPE_DATA;
    db_restruct(nullptr, &p, m1.fdb_arb, m2.fdb_arb, nullptr);
  }
  FM_CLOSE(m1.fdb_arb, 0);
  FM_CLOSE(m2.fdb_arb, 0);
  return 1;
}
