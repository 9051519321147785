// The dictionary compiler's driver (dd1.h): DD_CMPL, the design files of a
// compile, the work-field compile and the result messages.
#include "dictionary/internal/dd1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "dictionary/internal/ddano.h"
#include "dictionary/internal/ddcmpl.h"
#include "dictionary/internal/ddstruct.h"
#include "dictionary/internal/ddupd.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/ddelem.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddomain.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/dmsg1.h"
#include "dictionary/internal/dmsg2.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/la.h"

namespace {

// Shared by FM_OPEN and FM_CREATE of the design files; the work files use kWorkOpt instead.
constexpr uint32_t kDesignOpt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
constexpr uint32_t kWorkOpt = FI_OPT_UNIQUE | FI_OPT_LEAVE_OPEN;

// Applied to a compile stamp: when its first four bytes are all ones the record counts as not
// compiled, whatever the other four bytes hold.
bool all_ones(const uint8_t* p) { return get_le32(p) == 0xFFFFFFFFu; }



// A new MESSAGE1 header: the bytes the caller's record buffer holds at
// 13 to 15, the name, both counts 0 and the rest 0.
void new_header(ARB* msg1, const char* ap, const char* ver, const char* file) {
  uint8_t rec[kDmsg1Size];
  std::memset(rec, ' ', sizeof rec);
  // The length test keeps the copy inside the caller's buffer; with no buffer or a shorter one the
  // record starts as blanks.
  if (msg1->arb_rec != nullptr && msg1->arb_rlen >= kDmsg1Size) std::memcpy(rec, msg1->arb_rec, kDmsg1Size);
  std::memcpy(rec + dmsg1_off::ap, ap, 3);
  std::memcpy(rec + dmsg1_off::ver, ver, 2);
  std::memcpy(rec + dmsg1_off::file, file, 8);
  put_le32(rec + dmsg1_off::count, 0);
  put_le32(rec + dmsg1_off::severity, 0);
  std::memset(rec + dmsg1_off::unused, 0, kDmsg1Size - dmsg1_off::unused);
  if (!dd_write(msg1, rec, kDmsg1Size)) checkstat(msg1->arb_stat, "Bad MSG1 read", KIVO_MODULE);
}

// The texts of the internal errors of a message writer.
struct MsgTexts {
  // `read` goes with the read of the MESSAGE1 header, `write1` with its rewrite and `write2` with
  // the write of the MESSAGE2 record.
  const char* read;
  const char* write1;
  const char* write2;
};
// kDdTexts serves dd_err, kDbTexts serves db_err and db_info; they differ only in the trailing
// blank of the first two texts.
constexpr MsgTexts kDdTexts{"Bad first level message read", "Bad db_msg1 write", "bad db_msg2 file write"};
constexpr MsgTexts kDbTexts{"Bad first level message read ", "Bad db_msg1 write ", "bad db_msg2 file write"};

// One message into MESSAGE1 and MESSAGE2. `fill` completes the MESSAGE2
// record (kind, name, number, database id); `text`, when given, replaces
// the message file's text with severity 0.
void record_msg(ARB* msg1, ARB* msg2, const uint8_t* key, uint32_t msg_no, const char* text,
                const MsgTexts& texts, const std::function<void(uint8_t*)>& fill) {
  // A caller that passed no result files gets nothing recorded.
  if (msg1 == nullptr || msg2 == nullptr) return;
  uint8_t h[kDmsg1Size];
  std::memset(h, ' ', sizeof h);
  std::memcpy(h, key, dmsg1_off::kKeyLen);
  // The header of this key must already exist, since a missing one is an internal error like any
  // other failed read. It is read with hold because it is rewritten below with the new count and
  // severity.
  if (!dd_read(msg1, 0, h, kDmsg1Size, true)) checkstat(msg1->arb_stat, texts.read, KIVO_MODULE);
  // The raised count is also the sequence number of the new message: a header with count 2 gives
  // the message number 3 and is written back with 3. The first message after new_header therefore
  // gets 1.
  const uint32_t count = get_le32(h + dmsg1_off::count) + 1;
  put_le32(h + dmsg1_off::count, count);
  uint8_t m[kDmsg2Size];
  std::memset(m, ' ', sizeof m);
  if (msg2->arb_rec != nullptr && msg2->arb_rlen >= kDmsg2Size) std::memcpy(m, msg2->arb_rec, kDmsg2Size);
  std::memcpy(m, key, dmsg1_off::kKeyLen);
  std::memset(m + dmsg2_off::blank3, ' ', 3);
  put_le32(m + dmsg2_off::seq, count);
  // Runs after the key and sequence number are set and before severity, length and text, so those
  // last three come from the code below, whatever `fill` stored there.
  fill(m);
  uint16_t severity = 0;
  size_t len;
  char* out = reinterpret_cast<char*>(m + dmsg2_off::text);
  std::memset(out, ' ', dmsg2_off::kTextLen);
  if (text != nullptr) {
    // Takes at most kTextLen bytes and copies no terminator; the rest of the field keeps its
    // blanks, so readers need the stored length.
    len = strnlen(text, dmsg2_off::kTextLen);
    std::memcpy(out, text, len);
  } else {
    UtBuf buf{uint16_t(dmsg2_off::kTextLen), out};
    // The translation is written straight into the record. The minimum keeps the stored length
    // within the field even if la_xlate returns a larger one.
    len = std::min(la_xlate(msg_no, &buf, &severity), dmsg2_off::kTextLen);
  }
  put_le16(m + dmsg2_off::severity, severity);
  put_le16(m + dmsg2_off::length, uint16_t(len));
  // The header keeps the highest severity so far: with 2 stored, a message of severity 1 leaves it
  // alone and one of 3 raises it. Messages with a given text have severity 0 and cannot change it.
  if (severity > get_le32(h + dmsg1_off::severity)) put_le32(h + dmsg1_off::severity, severity);
  if (!dd_rewrite(msg1, h, kDmsg1Size)) checkstat(msg1->arb_stat, texts.write1, KIVO_MODULE);
  if (!dd_write(msg2, m, kDmsg2Size)) checkstat(msg2->arb_stat, texts.write2, KIVO_MODULE);
}

// ---------------------------------------------------------------- the design files

struct DesignFile {
  // Fills the FDB, with its keys and segments, for the application and version given as terminated
  // strings.
  void (*init)(FDB*, KDB*, SDB*, const char*, const char*);
  // The DdCtx member that receives the handle, or null when the file could not be opened.
  ARB* DdCtx::*slot;
  const char* create_text;  // null: not created when missing
  const char* open_text;    // null: no internal error report
  uint32_t msg_no;          // 0: no message, the handle stays null
};

// The order matters: files are opened from top to bottom, and the first required one that fails
// decides the message. The last entry has no message number, so a missing TOKEN file leaves a null
// handle and the compile goes on.
const DesignFile kDesignFiles[] = {
    {INIT_DELEM_FDB, &DdCtx::elem, "element file create", "Cannot open ELEMENT file ", 100110},
    {INIT_DDOM_FDB, &DdCtx::dom, nullptr, "Cannot open DOMAIN file", 100090},
    {INIT_DFLD_FDB, &DdCtx::fld, nullptr, "Cannot open FIELD file ", 100140},
    {INIT_DFI_FDB, &DdCtx::fi, "FILE file create", "Cannot open FILE file ", 100130},
    {INIT_DREC_FDB, &DdCtx::rec, nullptr, "Cannot open RECORD file ", 100160},
    {INIT_DBITMAP_FDB, &DdCtx::bitmap, "Cannot create BITMAP file", nullptr, 100220},
    {INIT_DTOKEN_FDB, &DdCtx::token, nullptr, nullptr, 0},
};

// Opens the design files of the compile in their order; false after the
// report and message of the first that has no handle.
bool open_design_files(DdCtx* ctx) {
  for (const DesignFile& d : kDesignFiles) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    // dd_cmpl fills ap and ver as plain bytes without a terminator, so terminated copies are made
    // for the init functions.
    const char ap[4] = {ctx->ap[0], ctx->ap[1], ctx->ap[2], 0};
    const char ver[3] = {ctx->ver[0], ctx->ver[1], 0};
    d.init(&f, k, s, ap, ver);
    ARB* h = open_dsgn_fi(ctx, &f);
    // Only a file that does not exist is created. Another failure, such as a refused open, goes on
    // to the report below and leaves the file alone.
    if (h == nullptr && f.fdb_stat == FI_FILE_NOT_FOUND && d.create_text != nullptr) {
      FDB c;
      d.init(&c, k, s, ap, ver);
      if (!FM_CREATE(&c, com->com_scope_lvl, 0, kDesignOpt, 15, 15)) {
        // A failed create does not return here: h stays null and the checks below decide. For
        // ELEMENT and FILE that means a second report and a message; for BITMAP f still says not
        // found, so the loop continues.
        dd_report(c.fdb_stat, d.create_text, __LINE__);
      } else {
        // f still carries the failed open, and the init of c has reused the same key and segment
        // arrays, so everything is set up afresh before the second open.
        d.init(&f, k, s, ap, ver);
        h = open_dsgn_fi(ctx, &f);
      }
    }
    ctx->*d.slot = h;
    if (h != nullptr || d.msg_no == 0) continue;
    if (d.open_text != nullptr) dd_report(f.fdb_stat, d.open_text, __LINE__);
    else if (f.fdb_stat == FI_FILE_NOT_FOUND) continue;  // BITMAP: only a failure other than not-found stops
    // A null name leaves the name field of the message blank; the message number alone tells which
    // design file it was.
    dd_err(ctx, d.msg_no, DD_KIND_FILE, nullptr);
    return false;
  }
  return true;
}

// Step 6: every handle recorded in OPEN closed, OPEN, MELEM and GROUP
// emptied.
void close_compile(DdCtx* ctx) {
  // The handle numbers are gathered first, so that no file is closed while the scan of OPEN is
  // still running.
  std::vector<uint32_t> handles;
  dd_each(ctx->open_fi, 0, nullptr, 0, kDdOpenSize, [&](const uint8_t* r) {
    handles.push_back(get_le32(r + kDdOpenHandle));
    return true;
  });
  for (uint32_t h : handles) {
    // A recorded number may be 0 or may have been released since; such entries are skipped rather
    // than looked up.
    if (h == 0 || !fm_arb_handles.valid(h)) continue;
    // Fetched before the release, because afterwards the number no longer leads to the ARB that
    // has to be closed.
    ARB* a = fm_arb_handles.get(h);
    fm_arb_handles.release(h);
    if (a != nullptr) FM_CLOSE(a, 0);
  }
  if (!dd_empty(ctx->open_fi, kDdOpenSize)) checkstat(ctx->open_fi->arb_stat, "bad file delete", KIVO_MODULE);
  if (!dd_empty(ctx->melem, kDdMelemSize)) checkstat(ctx->melem->arb_stat, "Bad Melem Delete", KIVO_MODULE);
  if (!dd_empty(ctx->group, kDdGroupSize)) checkstat(ctx->group->arb_stat, "Bad Group Delete", KIVO_MODULE);
}

// ---------------------------------------------------------------- one file

// The compile of one file: skipped when it is current; its layout compiled
// from the RECORD record and its fields, and written back without error.
void vfy_fi(DdCtx* ctx) {
  uint8_t rec[kDrecordSize];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + drecord_off::name, ctx->file, 8);
  if (!dd_read(ctx->rec, 0, rec, kDrecordSize, false)) {
    // A missing RECORD record is a user error and gets message 100250; any other status is an
    // internal error.
    if (ctx->rec->arb_stat != FI_NOF) checkstat(ctx->rec->arb_stat, "Read RECORD file", KIVO_MODULE);
    dd_err(ctx, 100250, DD_KIND_FILE, reinterpret_cast<const uint8_t*>(ctx->file));
    return;
  }
  uint8_t fi[kDfileSize];
  std::memset(fi, ' ', sizeof fi);
  std::memcpy(fi + dfile_off::name, ctx->file, 8);
  // Read with hold, so each path from here on has to release the record: the early return for a
  // current file, or the release before the compile.
  const bool has_fi = dd_read(ctx->fi, 0, fi, kDfileSize, true) != 0;
  if (!has_fi && ctx->fi->arb_stat != FI_NOF) checkstat(ctx->fi->arb_stat, "Cannot read FILE", KIVO_MODULE);
  if (has_fi && !all_ones(fi + dfile_off::compiled)) {
    bool first = false;
    uint8_t el[kDelemSize];
    // Looks at one element only: the callback returns false on the first record. The name is
    // compared again, so an element of another file does not count.
    if (!dd_each(ctx->elem, 2, reinterpret_cast<const uint8_t*>(ctx->file), 8, kDelemSize, [&](const uint8_t* r) {
          first = std::memcmp(r + delem_off::file, ctx->file, 8) == 0;
          if (first) std::memcpy(el, r, kDelemSize);
          return false;
        }))
      checkstat(ctx->elem->arb_stat, "bad file read", KIVO_MODULE);
    // The file is current when its first element carries the same 8-byte stamp as the FILE record.
    // Setting DD_SUMMARY_FILE in the environment, to any value, turns this shortcut off and forces
    // the compile.
    if (first && std::getenv("DD_SUMMARY_FILE") == nullptr &&
        std::memcmp(el + dfield_off::compiled, fi + dfile_off::compiled, 8) == 0) {
      dd_release(ctx->fi);
      return;  // current
    }
  }
  // The hold is given up before cmpl_fi runs. Without a FILE record the buffer is blanked again,
  // so nothing the failed read left in it gets into the new record.
  if (has_fi) dd_release(ctx->fi);
  else std::memset(fi, ' ', sizeof fi);
  // The RECORD record overlays the first kDrecordSize bytes; what lies behind them stays from the
  // old FILE record, or blank for a new file.
  std::memcpy(fi, rec, kDrecordSize);
  // Only a successful compile reaches upd_src_fi, which takes the elements from MELEM. After a
  // failure neither step runs, while GROUP is emptied in both cases.
  if (cmpl_fi(ctx, fi)) {
    dd_struct_date(ctx, fi);
    upd_src_fi(ctx, fi, ctx->melem);
  }
  if (!dd_empty(ctx->group, kDdGroupSize)) checkstat(ctx->group->arb_stat, "Bad Group Delete", KIVO_MODULE);
}

// ---------------------------------------------------------------- work fields

// Reads the FIELD record of `f`'s name again with hold. The number the
// caller decided stays: the element's for a stale field, 0 for a field
// without an element (a field gone or held is an internal error).
void reread_field(DdCtx* ctx, uint8_t* f) {
  // Saved because the read replaces the whole buffer, including the number that vfy_wrk_fld put
  // there.
  const uint32_t number = get_le32(f + dfield_off::number);
  if (!dd_read(ctx->fld, 0, f, kDfieldSize, true)) checkstat(ctx->fld->arb_stat, "Bad fld read", KIVO_MODULE);
  put_le32(f + dfield_off::number, number);
}

// Compiles one work field into MELEM and rewrites its FIELD record; ELEMENT is not written until
// upd_wrk_fld. Returns 0 when a step fails, after releasing the record that reread_field holds,
// and the caller then stops.
int cmpl_wrk_fld(DdCtx* ctx, uint8_t* f) {
  reread_field(ctx, f);
  dd_progress(ctx, "", f + dfield_off::name, dfield_off::kNameLen, "work field");
  uint8_t dom[kDdomainSize];
  if (!get_ddom(ctx, f, dom)) {
    dd_release(ctx->fld);
    return 0;
  }
  // The second read replaces the buffer again, yet the number decided by the caller survives it.
  if (f[dfield_off::kind] == 1) reread_field(ctx, f);
  // Must follow the last reread, which would overwrite the stamp, and precede bld_elem, which
  // builds the element from this record. vfy_wrk_fld later compares the two stamps to tell whether
  // the field is current.
  os_kivo_time(f + dfield_off::compiled);
  uint8_t el[kDdMelemSize];
  if (!bld_elem(ctx, dom, f, el)) {
    dd_release(ctx->fld);
    return 0;
  }
  // A work field belongs to no file, so its element gets a blank file name and sequence 0.
  std::memset(el + delem_off::file, ' ', 8);
  put_le32(el + dfield_off::seq, 0);
  // Goes in as the old area number, or 0 for a field without an element, and is passed by address
  // so that proc_ano can change it.
  uint32_t number = get_le32(f + dfield_off::number);
  if (!proc_ano(ctx, &number, f[dfield_off::row], f[dfield_off::col], DD_ANO_WORK, f + dfield_off::name)) {
    dd_release(ctx->fld);
    return 0;
  }
  // The same number goes into the element here and into the FIELD record below. On the next stale
  // compile vfy_wrk_fld takes it from the element.
  put_le32(el + delem_off::area, number);
  if (!dd_write(ctx->melem, el, kDdMelemSize)) checkstat(ctx->melem->arb_stat, "bad melem write", KIVO_MODULE);
  put_le32(f + dfield_off::number, number);
  if (!dd_rewrite(ctx->fld, f, kDfieldSize)) checkstat(ctx->fld->arb_stat, "Bad fld rewrite", KIVO_MODULE);
  return 1;
}

// Moves the compiled elements from MELEM to ELEMENT, replacing old ones. It runs once all stale
// work fields have compiled, so a failed field leaves ELEMENT as it was.
int upd_wrk_fld(DdCtx* ctx) {
  std::vector<std::vector<uint8_t>> all;
  dd_each(ctx->melem, 0, nullptr, 0, kDdMelemSize, [&](const uint8_t* r) {
    all.emplace_back(r, r + kDdMelemSize);
    return true;
  });
  for (auto& m : all) {
    uint8_t old[kDelemSize];
    std::memcpy(old, m.data(), kDelemSize);
    // Removes the old element through key 0 or, failing that, through key 4. The buffer is filled
    // again before the second try because the first may have changed it. A new element is found by
    // neither, so the second result is not checked.
    if (!dd_delete(ctx->elem, 0, old, kDelemSize)) {
      std::memcpy(old, m.data(), kDelemSize);
      dd_delete(ctx->elem, 4, old, kDelemSize);
    }
    // Only the first kDelemSize bytes of the MELEM record are stored.
    if (!dd_write(ctx->elem, m.data(), kDelemSize)) checkstat(ctx->elem->arb_stat, "bad element write", KIVO_MODULE);
  }
  return 1;
}

// The pool and the work files of one compile, created at the current
// scope level. They go at the end of the call, also when an internal error
// ends it, so that another compile of the same level can create them again.
class WorkFiles {
 public:
  explicit WorkFiles(DdCtx* ctx) : ctx_(ctx) {
    ctx->pool = mm_create_pool(" DD_POOL   ", com->com_scope_lvl, 0);
    // The key is the first 13 bytes: 3 of application, 2 of version and 8 of file name, as
    // open_dsgn_fi lays them out.
    ctx->open_fi = dd_create_work("OPEN", " OP", kDdOpenSize, "0:13");
    ctx->melem = dd_create_work("MELEM", " MM", kDdMelemSize, "5:22|68:4b 72:4b");
    ctx->group = dd_create_work("GROUP", " GR", kDdGroupSize, "0:2b");
  }
  ~WorkFiles() {
    // The files are closed before the pool is destroyed.
    for (ARB** a : {&ctx_->open_fi, &ctx_->melem, &ctx_->group})
      if (*a != nullptr) FM_CLOSE(*a, ARB_CLOSE_SCRATCH);
    if (ctx_->pool != nullptr) mm_destroy_pool(ctx_->pool);
  }
  // A copy would close the same files and destroy the same pool a second time.
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;

 private:
  // Not owned; it has to outlive this object, which is why dd_cmpl declares its context first.
  DdCtx* ctx_;
};

}  // namespace

// ---------------------------------------------------------------- entry points

ARB* dd_create_work(const char* name, const char* db, uint16_t rlen, const char* keys) {
  FDB f;
  KDB k[kSysMaxKeys] = {};
  SDB s[kSysMaxSegs] = {};
  // Fills k and s from the key text and returns the number of keys, which INIT_FDB needs along
  // with them.
  uint8_t nkey = uint8_t(fm_parse_keys(keys, k, kSysMaxKeys, s, kSysMaxSegs, 0, '+'));
  INIT_FDB(&f, FI_KIND_MEM, rlen, 0, k, nkey);
  INIT_DB_PATH(&f, db, " DD", "00", name, PATH_TYPE_DATA);
  // kWorkOpt leaves the file open after the create, so its ARB can be returned without a separate
  // open.
  if (!FM_CREATE(&f, com->com_scope_lvl, 0, kWorkOpt, 15, 15)) checkstat(f.fdb_stat, "open file file", KIVO_MODULE);
  return f.fdb_arb;
}

void dd_report(uint32_t stat, const char* text, int line) {
  // Status 0 means there is no file status to explain, so the text is reported alone.
  if (stat == 0) {
    os_fault(KIVO_MODULE, line, "%s", text);
    return;
  }
  char msg[133];
  std::memset(msg, ' ', 132);
  msg[132] = 0;
  UtBuf buf{132, msg};
  size_t n = la_xlate(stat, &buf, nullptr);
  // The translated text is printed by length, capped at the 132 bytes of the buffer.
  os_fault(KIVO_MODULE, line, "%s - %.*s", text, int(std::min<size_t>(n, 132)), msg);
}

void dd_progress(const DdCtx* ctx, const char* prefix, const uint8_t* name, size_t len, const char* what) {
  // Set only when dd_cmpl was called without a PCB.
  if (!ctx->progress) return;
  // Names are blank-padded fields without a terminator, so the length limits what is printed.
  std::printf("%s%.*s (%s)\n", prefix, int(len), reinterpret_cast<const char*>(name), what);
  std::fflush(stdout);
}

// Opens each design file once per compile: a handle already recorded in OPEN is returned again, a
// new one is recorded there so that close_compile can find it. Returns null with the reason in
// fdb_stat.
ARB* open_dsgn_fi(DdCtx* ctx, FDB* fdb) {
  uint8_t r[kDdOpenSize] = {};
  const PATH& p = fdb->fdb_path;
  // Design files share the application 0AD in their path, so the source application and version
  // are what tell them apart in the key.
  const bool design = std::memcmp(p.path_ap, "0AD", 3) == 0;
  std::memcpy(r, design ? p.path_src_ap : p.path_ap, 3);
  std::memcpy(r + 3, design ? p.path_src_ver : p.path_ver, 2);
  std::memcpy(r + 5, p.path_nam, 8);
  if (dd_read(ctx->open_fi, 0, r, kDdOpenSize, false)) {
    const uint32_t h = get_le32(r + kDdOpenHandle);
    if (h != 0 && fm_arb_handles.valid(h)) return fm_arb_handles.get(h);
  } else if (ctx->open_fi->arb_stat != FI_NOF) {
    // Handed over through the FDB because the callers look there for the reason, as they do after
    // a failed FM_OPEN.
    fdb->fdb_stat = ctx->open_fi->arb_stat;
    return nullptr;
  }
  if (!FM_OPEN(fdb, com->com_scope_lvl, kDesignOpt, 15, 15)) return nullptr;
  // OPEN holds the number of the handle, not a pointer, which lets later readers test whether it
  // is still valid.
  put_le32(r + kDdOpenHandle, fm_arb_handles.put(fdb->fdb_arb));
  if (!dd_write(ctx->open_fi, r, kDdOpenSize)) checkstat(ctx->open_fi->arb_stat, "bad file write", KIVO_MODULE);
  return fdb->fdb_arb;
}

ARB* open_dsgn(DdCtx* ctx, void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const char* ap,
               const char* ver, uint32_t* stat) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  const char a[4] = {ap[0], ap[1], ap[2], 0};
  const char v[3] = {ver[0], ver[1], 0};
  init(&f, k, s, a, v);
  ARB* h = open_dsgn_fi(ctx, &f);
  // Written only on failure; after a successful open the caller's value is unchanged.
  if (h == nullptr && stat != nullptr) *stat = f.fdb_stat;
  return h;
}

// Records a message under the key of the running compile, so new_header must have written that
// header first.
void dd_err(DdCtx* ctx, uint32_t msg_no, uint8_t kind, const uint8_t* name) {
  uint8_t key[dmsg1_off::kKeyLen];
  std::memcpy(key, ctx->ap, 3);
  std::memcpy(key + 3, ctx->ver, 2);
  std::memcpy(key + 5, ctx->file, 8);
  record_msg(ctx->msg1, ctx->msg2, key, msg_no, nullptr, kDdTexts, [&](uint8_t* m) {
    std::memset(m + dmsg2_off::db, ' ', 3);
    m[dmsg2_off::kind] = kind;
    std::memset(m + dmsg2_off::name, ' ', dfield_off::kNameLen);
    // A file name has only 8 bytes behind the pointer, as with ctx->file; for every other kind the
    // caller must supply kNameLen bytes.
    if (name != nullptr) std::memcpy(m + dmsg2_off::name, name, kind == DD_KIND_FILE ? 8 : dfield_off::kNameLen);
    std::memset(m + dmsg2_off::unused, 0, 2);
    put_le32(m + dmsg2_off::number, msg_no);
  });
}

// Builds the same 13-byte key as dd_err, but from a path: bytes 0 to 2 application, 3 and 4
// version, 5 to 12 name. For a 0AD path the source application and version are used.
void db_msg_key(const PATH* p, uint8_t* key) {
  const bool design = std::memcmp(p->path_ap, "0AD", 3) == 0;
  std::memcpy(key, design ? p->path_src_ap : p->path_ap, 3);
  std::memcpy(key + 3, design ? p->path_src_ver : p->path_ver, 2);
  std::memcpy(key + 5, p->path_nam, 8);
}

void db_err(uint32_t msg_no, const PATH* path, ARB* msg1, ARB* msg2) {
  uint8_t key[dmsg1_off::kKeyLen];
  db_msg_key(path, key);
  record_msg(msg1, msg2, key, msg_no, nullptr, kDbTexts, [&](uint8_t* m) {
    std::memcpy(m + dmsg2_off::db, path->path_db, 3);
    put_le32(m + dmsg2_off::number, 0);
  });
}

void db_info(uint32_t, const PATH* path, ARB* msg1, ARB* msg2, const char* text) {
  uint8_t key[dmsg1_off::kKeyLen];
  db_msg_key(path, key);
  // A null text is replaced so that record_msg takes its text branch instead of translating
  // message number 0.
  record_msg(msg1, msg2, key, 0, text != nullptr ? text : "", kDbTexts, [&](uint8_t* m) {
    std::memcpy(m + dmsg2_off::db, path->path_db, 3);
    put_le32(m + dmsg2_off::number, 0);
  });
}

int vfy_wrk_fld(DdCtx* ctx) {
  // The fields are copied out before any is compiled, because cmpl_wrk_fld reads and rewrites the
  // same FIELD file that the scan runs over.
  std::vector<std::vector<uint8_t>> fields;
  const uint8_t one = '1';
  if (!dd_each(ctx->fld, 1, &one, 1, kDfieldSize, [&](const uint8_t* r) {
        // The scan starts at the work fields, and the first record that is not one ends it.
        if (r[dfield_off::work] != '1') return false;
        fields.emplace_back(r, r + kDfieldSize);
        return true;
      }))
    checkstat(ctx->fld->arb_stat, "Bad fld read", KIVO_MODULE);
  for (auto& f : fields) {
    uint8_t el[kDelemSize];
    std::memset(el, ' ', sizeof el);
    std::memcpy(el + delem_off::name, f.data() + dfield_off::name, dfield_off::kNameLen);
    if (dd_read(ctx->elem, 0, el, kDelemSize, false)) {
      // Stale means never compiled, or stamped differently from its element. A current field is
      // skipped and keeps its number.
      const bool stale = all_ones(f.data() + dfield_off::compiled) ||
                         std::memcmp(f.data() + dfield_off::compiled, el + dfield_off::compiled, 8) != 0;
      if (!stale) continue;
      // The existing area number is passed on to proc_ano; a field without an element starts from
      // 0 instead.
      std::memcpy(f.data() + dfield_off::number, el + delem_off::area, 4);
    } else if (ctx->elem->arb_stat == FI_NOF) {
      put_le32(f.data() + dfield_off::number, 0);
    } else {
      checkstat(ctx->elem->arb_stat, "Bad element read", KIVO_MODULE);
    }
    // The first failure ends the run before upd_wrk_fld, and close_compile then discards what
    // MELEM has collected.
    if (!cmpl_wrk_fld(ctx, f.data())) return 0;
  }
  return upd_wrk_fld(ctx);
}

// Returns 1 on each path, so the outcome of a compile has to be read from the count and severity
// in the MESSAGE1 header.
int dd_cmpl(PCB* pcb, const uint8_t* name, ARB* msg1, ARB* msg2) {
  DdCtx ctx;
  std::memcpy(ctx.ap, name, 3);
  std::memcpy(ctx.ver, name + 3, 2);
  std::memcpy(ctx.file, name + 5, 8);
  ctx.msg1 = msg1;
  ctx.msg2 = msg2;
  ctx.progress = pcb == nullptr;
  if (msg1 == nullptr || msg2 == nullptr) {
    dd_report(0, "DD_CMPL() - no MESSAGE1 or MESSAGE2 file was given: nothing was compiled", __LINE__);
    return 1;
  }
  // Needed before open_design_files, which looks up and records its handles in OPEN.
  WorkFiles work(&ctx);
  new_header(msg1, ctx.ap, ctx.ver, ctx.file);
  if (open_design_files(&ctx)) {
    // The file name selects the work: an asterisk and seven blanks compiles the work fields, eight
    // blanks the domains, and anything else is the name of one file.
    if (std::memcmp(ctx.file, "*       ", 8) == 0) vfy_wrk_fld(&ctx);
    else if (std::memcmp(ctx.file, "        ", 8) == 0) vfy_dom(&ctx);
    else vfy_fi(&ctx);
  }
  // Also runs when a design file failed to open, because those before it are already open and
  // recorded.
  close_compile(&ctx);
  return 1;
}

int DD_CMPL(void* const* args, int count) {
  if (count < 4 || args[1] == nullptr) return 1;
  uint8_t name[13];
  // Blank padding makes a short name meaningful: the five characters ABC01 leave the file part as
  // eight blanks, which selects the domains.
  std::memset(name, ' ', sizeof name);
  const char* text = static_cast<const char*>(args[1]);
  std::memcpy(name, text, strnlen(text, sizeof name));
  auto handle = [&](int i) {
    // The argument slot holds the handle number itself, not a pointer to it.
    const uint32_t h = uint32_t(reinterpret_cast<uintptr_t>(args[i]));
    return fm_arb_handles.find(h);
  };
  return dd_cmpl(static_cast<PCB*>(args[0]), name, handle(2), handle(3));
}

// Start-up: the compiler keeps no state between calls.
int dd_init() { return 1; }
