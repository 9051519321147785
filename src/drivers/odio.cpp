// The generic SQL file driver, ODBC build: installation (od_fm_init), the
// per-file block (sb_alloc_id, sb_free_id), the catalog connection
// (check_connect), the command buffer and its one bounded writer, and the
// dictionary's hooks. The record operations and the open path join the
// table as they are built.
//
// Invariants: an sbid is in idlist from the end of a successful
// sb_alloc_id to sb_free_id; a failed sb_alloc_id keeps none; the command
// buffer is never written past its size.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/drivers.h"
#include "drivers/internal/rsod_dm.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/odio_cache.h"
#include "drivers/internal/odio_proxy.h"
#include "drivers/internal/odio_rid.h"
#include "drivers/internal/odio_select.h"
#include "drivers/internal/odio_write.h"
#include "drivers/internal/rsod.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "drivers/internal/odio_state.h"

SbModule od_mod;

using namespace odio_state;

namespace odio_state {

OdDictHooks g_hooks{};

int sb_restruct(LFB*, ARB*, FDB*, FDB*) { return 0; }

// The driver table: file-level operations, the open path, the record
// operations, transactions and the log slot.
constexpr fms_fn kOdTable{
    .alloc_fi = sb_alloc_fi,     // 1  one user more
    .alloc_id = sb_alloc_id,     // 2  the sbid of the physical file
    .attach = sb_attach,         // 3  the stream's block
    .create = sb_create,         // 4  create table, its indexes
    .close = sb_close,           // 5  statements freed with the last user
    .reserved6 = nullptr,        // 6
    .del = sb_del,               // 7  delete the held row
    .detach = sb_detach,         // 8  the stream's block freed
    .reserved9 = nullptr,        // 9
    .free_fi = sb_free_fi,       // 10 one user less
    .free_id = sb_free_id,       // 11 statistics written, statements freed, the sbid freed
    .locate = sb_locate,         // 12 1
    .nam = sb_nam,               // 13 1
    .open = sb_open,             // 14 the column map on first use
    .rdnxt = sb_rdnxt,           // 15 the next row, the chain's next query when one runs dry
    .rdprv = nullptr,            // 16 -
    .read = sb_read,             // 17 start, then read next
    .release = sb_release,       // 18 the stream's hold, or every held row remembered
    .relocate = sb_relocate,     // 19 the file's path into the target
    .rename = sb_rename,         // 20 the table and its indexes to the new name
    .rewrite = sb_rewrite,       // 21 update the held row
    .scratch = sb_scratch,       // 22 drop table
    .start = sb_start,           // 23 the key range's query chain, its first query
    .end = nullptr,              // 24 -
    .write = sb_write,           // 25 insert, kept prepared while the field list is the same
    .restruct = sb_restruct,     // 26 0
    .transact = sb_transact,     // 27 commit and roll back on every server
    .ctl_arb = nullptr,          // 28 -
    .dbg_fms_log = dbg_fms_log,  // 29 does nothing
    .get_locks = sb_get_locks,   // 30 the files of the held rows
    .get_result_cache = get_result_cache,  // 31 a copy of the stream's cache descriptor
    .set_result_cache = set_result_cache,  // 32 another stream's cache installed
};

void free_sbid(sbid* id) {
  sb_free_map(id);
  for (sbstrm* s = id->streams; s != nullptr;) {
    sbstrm* next = s->next;
    if (s->fm_strm != nullptr && s->fm_strm->strm_fms_path == s) s->fm_strm->strm_fms_path = nullptr;
    cleanup_chain(s);
    cleanupSegments(&s->cache);
    free_rid_blocks(s);
    mm_free(s);
    s = next;
  }
  delete id->ins_set;
  id->ins_set = nullptr;
  sb_drop_pool(id);
  explicit_bzero(id->pwd, sizeof id->pwd);
  explicit_bzero(id->db_nam, sizeof id->db_nam);
  delete id;
}

// The default table name: the file name in lower case ("TMP_" + name for
// the temporary files of "0DN", the ODBC build lower-casing it all).
void default_table(sbid* id, const PATH& path) {
  std::string nam = ut_trimmed(path.path_nam, 8);
  if (std::memcmp(path.path_ap, "0DN", 3) == 0) nam = "TMP_" + nam;
  for (char& ch : nam) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  std::snprintf(id->tbl_nam, sizeof id->tbl_nam, "%s", nam.c_str());
}

// The parse failure's message through la_sys_err (formatted into the
// command buffer).
void report_parse(int r, const uint8_t* text, int err_pos, const uint8_t* dflt, bool group) {
  sb_cmd_reset(od_mod);
  int n = SETT_TEXT_LEN - err_pos;
  const char* at = reinterpret_cast<const char*>(text) + err_pos;
  while (n > 0 && (at[n - 1] == ' ' || at[n - 1] == 0)) --n;
  if (group) {
    std::string g = ut_trimmed(reinterpret_cast<const char*>(dflt), 30);
    sb_cmd(od_mod, "sb_alloc_id", "%s in FMS Group \"%s\" near \"%*.*s\"", parse_err_txt[r], g.c_str(), n, n, at);
  } else {
    sb_cmd(od_mod, "sb_alloc_id", "%s in FMS Controls near \"%*.*s\"", parse_err_txt[r], n, n, at);
  }
  la_sys_err(od_mod.cmd_buf);
}

// Runs one record's settings; PARSE_OK or the reported result. For an
// old-form block the text area holds it and the error position counts in
// the generated statement, reported from there.
int run_settings(sbid* id, const char* db, const PATH* path, const uint8_t* rec, int text_off, int block_off,
                 bool group) {
  const uint8_t* text = rec + text_off;
  const uint8_t* block = text[0] < 32 ? nullptr : rec + block_off;
  int err_pos = 0;
  int r = parse_ctl(id, db, path, text, block, &err_pos, id->build);
  if (r == PARSE_OK) return r;
  if (r < PARSE_NO_KEYWORD || r > PARSE_NO_OPERAND) r = PARSE_UNDEFINED;
  report_parse(r, text, err_pos < SETT_TEXT_LEN ? err_pos : 0, rec, group);
  return r;
}

}  // namespace

int dbg_fms_log(ARB*, STRM*, const char*, ...) { return 1; }
int sb_locate(ARB*, STRM*) { return 1; }
int sb_nam(ARB*, STRM*, FmName*) { return 1; }
int sb_relocate(LFB* lfb, void* target) {
  const sbid* id = lfb->lfb_pfb != nullptr ? static_cast<const sbid*>(lfb->lfb_pfb->pfb_id) : nullptr;
  if (id == nullptr || target == nullptr) return 0;
  std::memset(target, ' ', 256);
  std::memcpy(target, id->os_path.data(), std::min<size_t>(id->os_path.size(), 256));
  return 1;
}

// ---------------------------------------------------------------- memory

MmPool* sb_gbl_pool() { return mm_create_pool(" SQL DRIVER", com->com_gbl_scope, 0); }

MmPool* sb_pool(sbid* id) {
  if (id->pool == nullptr) id->pool = mm_create_pool(nullptr, com->com_gbl_scope, 0);
  return id->pool;
}

void sb_drop_pool(sbid* id) {
  if (id->pool != nullptr) mm_destroy_pool(id->pool);
  id->pool = nullptr;
}

void* sb_zalloc(MmPool* pool, size_t size) {
  void* p = mm_alloc(pool, size == 0 ? 1 : size);
  std::memset(p, 0, size == 0 ? 1 : size);
  return p;
}

// ---------------------------------------------------------------- hooks

void od_on_dictionary(const OdDictHooks& hooks) { g_hooks = hooks; }
const OdDictHooks& od_dict_hooks() { return g_hooks; }

// ---------------------------------------------------------------- command buffer

void sb_cmd_alloc(SbModule& m) {
  if (m.cmd_buf != nullptr) return;
  uint32_t size = 131071;
  if (const char* v = std::getenv("KIVO_SQL_BUFFER")) {
    unsigned long n = std::strtoul(v, nullptr, 10);
    size = n < 32767 ? 32767 : n > 0x7FFFFFF ? 0x7FFFFFF : uint32_t(n);
  }
  m.cmd_buf = static_cast<char*>(std::calloc(size + 1, 1));
  m.cmd_buf_size = size;
  m.cmd_len = 0;
}

void sb_cmd_reset(SbModule& m) {
  sb_cmd_alloc(m);
  m.cmd_len = 0;
  m.cmd_buf[0] = 0;
  m.cmd_over = false;
}

int sb_cmd_fits(SbModule& m, uint32_t* status) {
  if (!m.cmd_over) return 1;
  la_sys_err(m.over_msg.c_str());
  alog_log(m.log, SB_LOG_SQL, "%s\n", m.over_msg.c_str());
  if (status != nullptr) *status = FI_SYS_ERR;
  return 0;
}

namespace {

// Marks the text being built as overflowed at `where`, `n` bytes short of
// being written; the text stays as it was.
void cmd_overflow(SbModule& m, const char* where, int n) {
  m.cmd_buf[m.cmd_len] = 0;
  char text[200];
  std::snprintf(text, sizeof text, "command buffer overflow (%d) at %s", int(m.cmd_len) + (n < 0 ? 0 : n), where);
  m.over_msg = text;
  m.cmd_over = true;
}

}  // namespace

void sb_cmd(SbModule& m, const char* where, const char* fmt, ...) {
  sb_cmd_alloc(m);
  va_list ap;
  va_start(ap, fmt);
  size_t room = m.cmd_buf_size - m.cmd_len;
  // A literal and a lone "%s", the most of every text, are copied without
  // a pass of the formatter: a statement is built once a record.
  const bool plain = std::strchr(fmt, '%') == nullptr, one = !plain && std::strcmp(fmt, "%s") == 0;
  if (plain || one) {
    const char* lit = plain ? fmt : va_arg(ap, const char*);
    va_end(ap);
    if (m.cmd_over) return;
    if (lit == nullptr) lit = "(null)";
    const size_t n = std::strlen(lit);
    if (n > room) return cmd_overflow(m, where, int(n));
    std::memcpy(m.cmd_buf + m.cmd_len, lit, n + 1);
    m.cmd_len += uint32_t(n);
    return;
  }
  int n = std::vsnprintf(m.cmd_buf + m.cmd_len, room + 1, fmt, ap);
  va_end(ap);
  if (m.cmd_over) return;
  if (n < 0 || size_t(n) > room) return cmd_overflow(m, where, n);
  m.cmd_len += uint32_t(n);
}

// ---------------------------------------------------------------- installation

int od_fm_init(const fms_fn** table) {
  SbModule& m = od_mod;
  m.module = "ODIO.C";
  m.cmd_label = "ODBC command buffer";
  if (m.log == nullptr) {
    m.log = alog_init("KIVO_SQL_CMD", "KIVO_DBG_CODE", SB_LOG_DEFAULT);
    if (m.log != nullptr) alog_env(m.log);
  }
  if (const char* v = std::getenv("KIVO_CANCEL_RETRIES")) m.max_cancel_retries = int8_t(std::strtol(v, nullptr, 0));
  m.win2012_fix = std::getenv("KIVO_ODBC_WIN2012_FIX") != nullptr;
  // Read and without effect in this build: index hints, end constraints,
  // parameter inserts.
  (void)std::getenv("KIVO_NO_INDEX_HINTS");
  (void)std::getenv("KIVO_NO_END_CONSTRAINTS");
  (void)std::getenv("KIVO_ORACLE_PARAM_INSERTS");
  static bool registered = false;
  if (!registered) {
    std::atexit(exit_handler);
    registered = true;
  }
  *table = &kOdTable;
  return rs_init_db();
}

// ---------------------------------------------------------------- the per-file block

int sb_alloc_id(LFB* lfb, const char* aux_path, const char* data_path, void* dir_v, void* dflt_v) {
  return sb_alloc_id_in(SB_BUILD_ODBC, lfb, aux_path, data_path, dir_v, dflt_v);
}

int sb_alloc_id_in(SbBuild build, LFB* lfb, const char*, const char*, void* dir_v, void* dflt_v) {
  SbModule& m = od_mod;
  sb_cmd_alloc(m);
  PFB* pfb = lfb->lfb_pfb;
  PATH& path = lfb->lfb_lfn->lfn_path;
  if (!(lfb->lfb_opt & FI_OPT_TMP)) path.path_tmp_no = 0;
  const auto* dir = static_cast<const uint8_t*>(dir_v);
  const auto* dflt = static_cast<const uint8_t*>(dflt_v);
  uint8_t pb[28];
  std::memcpy(pb, &path, sizeof pb);
  const TextDesc* built = ss_bld_path(pb, &com->com_aux_path, &com->com_data_path, dir, dflt);
  if (built == nullptr || built->len == 0) {
    lfb->lfb_stat = FI_SYS_ERR;
    return 0;
  }
  std::string os_path(com_text_view(*built));
  while (!os_path.empty() && os_path.back() == '\0') os_path.pop_back();

  sbid* id = nullptr;
  for (sbid* x = m.idlist; x != nullptr; x = x->next)
    if (x->os_path == os_path) id = x;
  if (id != nullptr && id->build != build) {
    la_sys_err("the file is in use through the other SQL driver build");
    lfb->lfb_stat = FI_SYS_ERR;
    return 0;
  }
  if (id == nullptr) {
    id = new sbid{};
    id->build = build;
    id->srvr_lock = 1;
    id->num_nulls = '0';
    id->dirty_read = ' ';
    std::memset(id->proxy_db, ' ', sizeof id->proxy_db);
    id->os_path = os_path;
    default_table(id, path);

    char db[3];
    std::memcpy(db, dir != nullptr ? reinterpret_cast<const char*>(dir) : path.path_db, 3);
    if (dflt != nullptr && run_settings(id, db, &path, dflt, SETT_DFLT_TEXT, SETT_DFLT_BLOCK, true) != PARSE_OK) {
      free_sbid(id);
      lfb->lfb_stat = FI_SYS_ERR;
      return 0;
    }
    if (dir != nullptr && dir[SETT_DIR_TEXT] != '*' &&
        run_settings(id, db, &path, dir, SETT_DIR_TEXT, SETT_DIR_BLOCK, false) != PARSE_OK) {
      free_sbid(id);
      lfb->lfb_stat = FI_SYS_ERR;
      return 0;
    }
    if (std::memcmp(path.path_ap, "0DN", 3) == 0) default_table(id, path);  // temporary files keep theirs
    if (!sb_ident_ok(id->tbl_nam)) {
      sb_cmd_reset(m);
      sb_cmd(m, "sb_alloc_id", "table_name \"%s\" is not a valid SQL identifier", id->tbl_nam);
      la_sys_err(m.cmd_buf);
      free_sbid(id);
      lfb->lfb_stat = FI_SYS_ERR;
      return 0;
    }
    // The select hint follows the table in every query: nothing in it may
    // end the statement or hide in the text.
    bool hint_ok = true;
    for (char ch : id->select_hint) hint_ok = hint_ok && ch != ';' && static_cast<unsigned char>(ch) >= 32 && ch != 127;
    if (!hint_ok) {
      sb_cmd_reset(m);
      sb_cmd(m, "sb_alloc_id", "select_hint \"%s\" may not hold \";\" or a control character",
             ut_trimmed(id->select_hint.c_str(), id->select_hint.size()).c_str());
      la_sys_err(m.cmd_buf);
      free_sbid(id);
      lfb->lfb_stat = FI_SYS_ERR;
      return 0;
    }
    id->path = path;
    std::memcpy(id->tbl_nam2, id->tbl_nam, sizeof id->tbl_nam2);
    if (dflt != nullptr && g_hooks.get_dident != nullptr) {
      char pwd[30];
      const uint8_t* rec = g_hooks.get_dident(dflt, get_le16(dflt + 30), db, pwd);
      if (rec != nullptr) {
        std::memcpy(id->login, rec + 104, 80);
        std::memcpy(id->pwd, pwd, 30);
      }
      explicit_bzero(pwd, sizeof pwd);
    }
    rs_prep_sbid(id);
    sbid** p = &m.idlist;
    while (*p != nullptr) p = &(*p)->next;
    *p = id;
  }
  pfb->pfb_id = id;
  pfb->pfb_id_len = sizeof(PATH);
  if (!rs_ready(build)) {
    uint32_t st = 0;
    if (!rs_prepare(&st, id)) {
      lfb->lfb_stat = st != 0 ? st : FI_SYS_ERR;
      return 0;
    }
    if (build == SB_BUILD_ODBC) m.ready = true;
  }
  return 1;
}

int sb_free_id(PFB* pfb) {
  SbModule& m = od_mod;
  auto* id = static_cast<sbid*>(pfb->pfb_id);
  if (id == nullptr) return 1;
  for (sbid** p = &m.idlist; *p != nullptr; p = &(*p)->next) {
    if (*p == id) {
      *p = id->next;
      break;
    }
  }
  dump_stats(m, id);
  for (RsConnect* c : {id->cat_connect, id->rid_connect, id->upd_connect, id->ins_connect, id->del_connect})
    if (c != nullptr) rs_logged_free_connect(c, __LINE__);
  free_sbid(id);
  pfb->pfb_id = nullptr;
  pfb->pfb_id_len = 0;
  return 1;
}

// ---------------------------------------------------------------- the open path

namespace odio_state {
uint32_t g_strm_no = 0;
}  // namespace odio_state

namespace {

sbstrm* strm_of(STRM* strm) { return static_cast<sbstrm*>(strm->strm_fms_path); }

void unlink_strm(sbid* id, sbstrm* s) {
  for (sbstrm** p = &id->streams; *p != nullptr; p = &(*p)->next) {
    if (*p == s) {
      *p = s->next;
      return;
    }
  }
}

// The structure file holds the structure the file is opened with: the
// physical file's structure date, when it knows one, equals the date of
// the structure file's FILE record. Data written under another structure
// is not mapped.
bool same_structure(const StructFile& sf, const PFB* pfb) {
  const uint32_t d0 = pfb->pfb_date[0], d1 = pfb->pfb_date[1];
  if (d0 == 0 || (d0 == 0xFFFFFFFFu && d1 == 0xFFFFFFFFu)) return true;
  if (sf.file.size() < structfmt::kFileDate1 + 4) return false;
  return get_le32(sf.file.data() + structfmt::kFileDate0) == d0 &&
         get_le32(sf.file.data() + structfmt::kFileDate1) == d1;
}

void free_statement(RsConnect** slot) {
  if (*slot != nullptr) rs_logged_free_connect(*slot, __LINE__);
  *slot = nullptr;
}

}  // namespace

sbid* sb_id_of(STRM* strm) { return static_cast<sbid*>(strm->strm_lfb->lfb_pfb->pfb_id); }

uint16_t sb_record_length(const PFB* pfb, const StructFile& sf) {
  if (pfb->pfb_rlen != 0) return pfb->pfb_rlen;
  return sf.file.size() > structfmt::kFileRecLen + 1 ? get_le16(sf.file.data() + structfmt::kFileRecLen) : 0;
}

int sb_alloc_fi(LFB* lfb, void*, void*) {
  auto* id = static_cast<sbid*>(lfb->lfb_pfb->pfb_id);
  if (id == nullptr) return 0;
  ++id->users;
  return 1;
}

int sb_free_fi(LFB* lfb) {
  auto* id = static_cast<sbid*>(lfb->lfb_pfb->pfb_id);
  if (id != nullptr && id->users > 0) --id->users;
  return 1;
}

int sb_attach(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  auto* s = static_cast<sbstrm*>(sb_zalloc(sb_gbl_pool(), sizeof(sbstrm)));
  mm_label(s, "sbstrm for %s", id->tbl_nam);
  s->strm_no = ++g_strm_no;
  s->fm_strm = strm;
  s->id = id;
  if (id->cat_connect != nullptr) {
    if (!check_connect(&s->connect, id, arb)) {
      mm_free(s);
      return 0;
    }
    s->state = 2;
  }
  s->next = id->streams;
  id->streams = s;
  strm->strm_fms_path = s;
  // The proxy handle, once the file's map gives the row-id length (else at
  // the stream's first record id).
  if (id->colmap != nullptr) setup_proxy_mechanism(arb, s);
  return 1;
}

int sb_open(ARB* arb, STRM* strm) {
  LFB* lfb = strm->strm_lfb;
  if (lfb->lfb_opt & 0x400) return 1;
  sbid* id = sb_id_of(strm);
  sbstrm* s = strm_of(strm);
  if (s == nullptr) return 0;
  if (!check_connect(&s->connect, id, arb)) return 0;
  if (id->colmap == nullptr) {
    StructFile sf;
    uint32_t st = 0, err2 = 0;
    if (!ut_read_struct(&id->path, &sf, &st, &err2)) {
      arb->arb_stat = FI_NO_STRUCT_FILE;
      return 0;
    }
    PFB* pfb = lfb->lfb_pfb;
    if (!same_structure(sf, pfb)) {
      char text[160];
      std::snprintf(text, sizeof text, "Structure of the file has changed: %s (status %u)", id->tbl_nam,
                    unsigned(FI_STRUCT_CHANGED));
      la_sys_err(text);
      arb->arb_stat = FI_STRUCT_CHANGED;
      return 0;
    }
    const uint16_t rlen = sb_record_length(pfb, sf);
    st = 0;
    if (get_map(id, sf, &st, pfb->pfb_proto, rlen) == nullptr) {
      arb->arb_stat = st != 0 ? st : FI_NO_FILE_REC;
      return 0;
    }
  }
  ++id->opens;
  lfb->lfb_pfb->pfb_open = 1;
  s->state = 2;
  return 1;
}

int sb_close(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  sbstrm* s = strm_of(strm);
  const uint32_t mod = arb != nullptr ? arb->arb_mod : 0;
  PFB* pfb = strm->strm_lfb->lfb_pfb;
  if ((mod & ARB_CLOSE_FULL) || (id->users == 1 && !(mod & ARB_CLOSE_HOLDS))) {
    for (sbstrm* x = id->streams; x != nullptr; x = x->next) free_statement(&x->connect);
    free_statement(&id->cat_connect);
    free_statement(&id->rid_connect);
    id->rid_cursor = 0;
    free_statement(&id->upd_connect);
    free_statement(&id->ins_connect);
    free_statement(&id->del_connect);
    id->opens = 0;
    pfb->pfb_open = 0;
  } else if (id->opens > 0) {
    --id->opens;
  }
  if (s != nullptr) s->state = 0;
  if ((mod & ARB_CLOSE_SCRATCH) && pfb->pfb_open == 0) return sb_scratch(arb, strm);
  return 1;
}

int sb_detach(ARB*, STRM* strm) {
  sbstrm* s = strm_of(strm);
  if (s == nullptr) return 1;
  sbid* id = sb_id_of(strm);
  unlink_strm(id, s);
  proxy_detach(s);
  cleanupSegments(&s->cache);
  free_statement(&s->connect);
  cleanup_chain(s);
  free_rid_blocks(s);
  if (s->fast_buf != nullptr) mm_free(s->fast_buf);
  mm_free(s);
  strm->strm_fms_path = nullptr;
  return 1;
}

int sb_scratch(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  if (!check_connect(&id->cat_connect, id, arb)) return 0;
  sb_cmd_reset(od_mod);
  sb_cmd(od_mod, "sb_scratch", "drop table %s", id->tbl_nam);
  int ok = rs_exec_direct(id->cat_connect, od_mod.cmd_buf);
  if (!ok) rs_xlate_stat(arb != nullptr ? &arb->arb_stat : nullptr, 0, id->cat_connect);
  else ok = rs_drop_extra();
  free_statement(&id->cat_connect);
  return ok;
}

int check_connect(RsConnect** slot, sbid* id, ARB* arb) {
  if (*slot != nullptr) return 1;
  *slot = rs_logged_get_connect(id, __LINE__);
  if (*slot != nullptr) return 1;
  if (arb != nullptr) arb->arb_stat = FI_SYS_ERR;
  la_sys_err("Can't connect to server (or driver error)");
  return 0;
}

// ---------------------------------------------------------------- transactions

void handle_auto_commit(char mode) {
  if (mode != ' ') return;
  alog_log(od_mod.log, SB_LOG_COMMIT_Q, "handle_auto_commit - queueing commit request\n");
  od_mod.auto_commit_pending = true;
}

namespace {

// The adaptor's operation on every server entry, each retried while it
// reports a cancelled statement; 1 when every result was 1.
template <class Fn>
int every_server(SbBuild b, const char* retry, Fn fn) {
  int ok = 1;
  for (void* s = rs_srvr_next(b, nullptr); s != nullptr; s = rs_srvr_next(b, s)) {
    int r = fn(s);
    for (int tries = 0; r == 104250 && tries < od_mod.max_cancel_retries; ++tries) {
      alog_log(od_mod.log, SB_LOG_RETRY, "%s", retry);
      r = fn(s);
    }
    if (r != 1) ok = 0;
  }
  return ok;
}

// A savepoint name (30 characters, trailing blanks removed) for the
// statement text; refused unless it is an SQL identifier.
bool savepoint_name(intptr_t arg, std::string* name) {
  if (arg == 0) return true;
  *name = ut_trimmed(reinterpret_cast<const char*>(arg), strnlen(reinterpret_cast<const char*>(arg), 30));
  if (sb_ident_ok(name->c_str())) return true;
  char text[120];
  std::snprintf(text, sizeof text, "savepoint name \"%.30s\" is not a valid SQL identifier", name->c_str());
  la_sys_err(text);
  alog_log(od_mod.log, SB_LOG_SQL, "%s\n", text);
  return false;
}

int commit_all(SbBuild b, AlogChannel* log, uint32_t mask) {
  alog_log(log, mask, "sb_transact committing - ");
  const int ok = every_server(b, "!retry commit\n", [b](void* s) { return rs_srvr_commit(b, s); });
  forfeit_all_locks();
  alog_log(log, mask, ok ? "commit ok\n" : "commit failed - see log\n");
  od_mod.auto_commit_pending = false;
  return ok;
}

}  // namespace

int sb_transact(int op, int phase, uint8_t* mode, intptr_t arg, AlogChannel* log, int one) {
  return sb_transact_in(SB_BUILD_ODBC, op, phase, mode, arg, log, one);
}

int sb_transact_in(SbBuild b, int op, int phase, uint8_t* mode, intptr_t arg, AlogChannel* log, int one) {
  SbModule& m = od_mod;
  if (!rs_ready(b)) return 1;
  const uint32_t mask = uint32_t(one);
  alog_log(log, mask, "sb_transaction(%s) - ctl = %d\n", b == SB_BUILD_ORACLE ? "orio" : "odio", op);
  switch (op) {
    case 1:
      switch (phase) {
        case 1:
          alog_log(log, mask, "sb_transact voting - ");
          for (sbid* id = m.idlist; id != nullptr; id = id->next) {
            for (sbstrm* s = id->streams; s != nullptr; s = s->next) {
              if (is_held_lock(hold_kind(s))) {
                alog_log(log, mask, "vetoing poll - found logical lock on %s\n", id->tbl_nam);
                return 0;
              }
            }
          }
          alog_log(log, mask, "go for commit\n");
          return 1;
        case 2: return commit_all(b, log, mask);
        case 3:
          if (!m.auto_commit_pending) return 1;
          alog_log(log, mask, "sb_transact - commit pending\n");
          return commit_all(b, log, mask);
        default:
          alog_log(log, mask, "invalid commit phase (%d)\n", phase);
          os_fault(m.module, __LINE__, "invalid commit phase (%d)", phase);
          return 0;
      }
    case 2: {
      std::string name;
      if (!savepoint_name(arg, &name)) return 0;
      const char* sp = arg != 0 ? name.c_str() : nullptr;
      const int ok = every_server(b, "!retry rollback\n", [b, sp](void* s) { return rs_srvr_rollback(b, s, sp); });
      forfeit_all_locks();
      return ok;
    }
    case 3: {
      std::string name;
      if (arg == 0 || !savepoint_name(arg, &name)) return 0;
      return every_server(b, "", [b, &name](void* s) { return rs_srvr_savepoint(b, s, name.c_str()); });
    }
    case 5:
      if (mode != nullptr) {
        alog_log(log, mask, "sb_transact - setting mode to %d (was %d)\n", int(*mode), int(uint8_t(m.commit_mode)));
        m.commit_mode = char(*mode);
      }
      return 1;
    case 6:
      alog_log(log, mask, "sb_transact - releasing logical locks - %p\n", reinterpret_cast<void*>(arg));
      if (arg != 0) fm_release(reinterpret_cast<ARB*>(arg));
      return 1;
    default: return 1;
  }
}

int sb_get_locks(ARB* out) {
  int n = 0;
  for (sbid* id = od_mod.idlist; id != nullptr; id = id->next) {
    for (sbstrm* s = id->streams; s != nullptr; s = s->next) {
      if (!is_held_lock(hold_kind(s))) continue;
      std::memcpy(out->arb_rec, &id->path, sizeof(PATH));
      out->arb_mod = 0;
      if (fm_write(out)) ++n;
    }
  }
  return n;
}
