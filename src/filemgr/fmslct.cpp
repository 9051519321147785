// Driver choice: which driver serves a physical file, and the directory
// (SYSDIR) and default (SYSDFLT) records that tell it where the file lives.
//
// Invariants:
// - slct_fms binds exactly one driver or refuses with a status in the
//   logical file; the caller's record pointers are the caller's buffers or
//   null.
// - With override_dsysdir (KIVO_DATA_SERVER) every dictionary-bound file
//   goes to the remote driver with the remote directory record.
#include <cstdlib>
#include <cstring>
#include <string>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/sysdflt.h"
#include "filemgr/internal/sysdir.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"

namespace {
// Record offsets read by driver choice.
enum : int {
  DAP_AP = 4, DAP_VER = 7, DAP_DFLT = 256, DAP_SIZE = 324,
  DDB_ID = 0, DDB_CODE = 6, DDB_DFLT = 332, DDB_SIZE = 428,
};

// The environment variable counts by being set at all, even to an empty text. Callers that get
// true go on without a directory record and ask for a structure check instead.
bool tolerate_missing(const LFB* lfb) {
  return (lfb->lfb_opt & FI_OPT_NO_SYSDIR) || std::getenv("KIVO_TOLERATE_MISSING_SYSDIR") != nullptr;
}

bool portdata(const LFB* lfb) { return lfb->lfb_lfn->lfn_path.path_type == PATH_TYPE_PORTDATA; }
uint16_t port_type() { return std::getenv("KIVO_32BIT_PORTDATA") != nullptr ? FMS_TYPE_UNIX : FMS_TYPE_UNIX64; }

// Driver type of a design or runtime file: port files by the switch, else
// the directory record's type, else the native 32-bit driver.
uint16_t src_type(const LFB* lfb, const uint8_t* dir) {
  if (portdata(lfb)) return port_type();
  return dir != nullptr ? get_le16(dir + DIR_TYPE) : uint16_t(FMS_TYPE_UNIX);
}

int refuse(LFB* lfb, uint32_t st) {
  lfb->lfb_stat = st;
  return 0;
}

// Binds a driver that must exist: a refusal is an internal fault.
int bind_sure(LFB* lfb, uint16_t type) {
  if (fms_slct(lfb, type)) return 1;
  fm_sys_err(KIVO_MODULE, __LINE__, "slct_fms() - fms_slct failed");
  return refuse(lfb, FI_DRIVER_REFUSED);
}

int bind(LFB* lfb, uint16_t type) { return fms_slct(lfb, type) ? 1 : refuse(lfb, FI_DRIVER_REFUSED); }

// A directory record with an unknown date, or one that differs from the
// date the physical file was opened with, asks for a structure check.
void date_rule(LFB* lfb, const uint8_t* dir) {
  // Needs a record, never null. A physical file whose first date word is 0 has no date to compare:
  // dates {5, 7} against a record with {5, 8} set the option, {0, 7} against the same record do
  // not. The option is only added here, never cleared.
  uint32_t d0 = get_le32(dir + DIR_DATE), d1 = get_le32(dir + DIR_DATE + 4);
  const PFB* pfb = lfb->lfb_pfb;
  if (d0 == 0xFFFFFFFFu) lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
  else if (pfb->pfb_date[0] != 0 && (pfb->pfb_date[0] != d0 || pfb->pfb_date[1] != d1))
    lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
}

// The caller has tested override_dsysdir. The record is copied into the caller's buffer, so that
// later changes to *dir do not reach the shared override record; *dir must still point to DIR_SIZE
// bytes here.
int remote(LFB* lfb, uint8_t** dflt, uint8_t** dir) {
  *dflt = nullptr;
  std::memcpy(*dir, override_dsysdir, DIR_SIZE);
  return bind(lfb, get_le16(override_dsysdir + DIR_TYPE));
}

int slct_fms_mem(LFB* lfb, uint8_t** dflt, uint8_t** dir) {
  *dflt = *dir = nullptr;
  return bind_sure(lfb, FMS_TYPE_MM);
}

int slct_fms_em(LFB* lfb, uint8_t** dflt, uint8_t** dir) {
  *dir = nullptr;
  if (!bind_sure(lfb, FMS_TYPE_UNIX)) return 0;
  const PATH& p = lfb->lfb_lfn->lfn_path;
  if (IS_ZUV_AP(p.path_src_ap)) {
    *dflt = nullptr;
    return 1;
  }
  // For 0AD the application to look up stands in path_src_ap and path_src_ver, for other files in
  // path_ap and path_ver.
  bool design = is_ap(p.path_ap, "0AD");
  uint8_t dap[DAP_SIZE];
  if (!fm_get_dap(dap, design ? p.path_src_ap : p.path_ap, design ? p.path_src_ver : p.path_ver))
    return refuse(lfb, FI_NO_APPL_REC);
  if (blank(dap + DAP_DFLT, 30) || !get_dsysdflt(*dflt, FMS_TYPE_UNIX, dap + DAP_DFLT)) *dflt = nullptr;
  return 1;
}

int slct_fms_struct(LFB* lfb, uint8_t** dflt, uint8_t** dir) {
  if (override_dsysdir != nullptr) return remote(lfb, dflt, dir);
  const PATH& p = lfb->lfb_lfn->lfn_path;
  uint16_t dir_type = 0, dflt_type = 0;
  if (is_ap(p.path_ap, "0AD")) {
    // The directory record is read for its type alone. That type outlives the nulled pointer in
    // dir_type, where it picks the type of the default record below and can send the file to the
    // FMS_TYPE_NET driver at the end.
    if (get_dsysdir(*dir, p.path_src_ap, p.path_src_ver, nullptr, p.path_nam)) dir_type = get_le16(*dir + DIR_TYPE);
    *dir = nullptr;
    uint8_t dap[DAP_SIZE];
    if (!fm_get_dap(dap, p.path_src_ap, p.path_src_ver) || blank(dap + DAP_DFLT, 30) ||
        !get_dsysdflt(*dflt, dir_type == FMS_TYPE_NET ? FMS_TYPE_NET : FMS_TYPE_UNIX, dap + DAP_DFLT))
      *dflt = nullptr;
  } else if ((is_ap(p.path_ap, "0LA") && std::memcmp(p.path_nam, "MESSAGE ", 8) == 0) ||
             (is_ap(p.path_ap, "0CD") && std::memcmp(p.path_nam, "PARAM   ", 8) == 0)) {
    *dflt = *dir = nullptr;
  } else if (!blank(p.path_db, 3) && fm_ddb_arb != nullptr) {
    uint8_t ddb[DDB_SIZE];
    if (!fm_get_ddb(ddb, p.path_db)) return refuse(lfb, FI_NO_DATABASE_REC);
    const char* db = (lfb->lfb_opt & FI_OPT_TMP) ? "   " : p.path_db;
    if (get_dsysdir(*dir, p.path_ap, nullptr, db, p.path_nam)) {
      uint8_t* d = *dir;
      if (!blank(d + DIR_ALT, 3) && get_le32(d + DIR_NOREDIR) == 0) {
        char alt[3];
        // d is the buffer that get_dsysdir blanks and fills again, so the alternate database must
        // be copied out before the call.
        std::memcpy(alt, d + DIR_ALT, 3);
        if (!fm_get_ddb(ddb, alt) || !get_dsysdir(d, p.path_ap, nullptr, alt, p.path_nam))
          return refuse(lfb, FI_ALT_DB_REFUSED);
      }
    } else {
      *dir = nullptr;
    }
    const uint8_t* name = ddb + DDB_DFLT;
    uint16_t type = FMS_TYPE_UNIX;
    if (*dir != nullptr && !blank(*dir + DIR_DFLT, 30)) {
      name = *dir + DIR_DFLT;
      type = get_le16(*dir + DIR_TYPE);
    }
    // Defaults are looked up for these two types only: a directory record of type FMS_TYPE_UNIX64
    // searches with FMS_TYPE_UNIX.
    if (type != FMS_TYPE_UNIX && type != FMS_TYPE_NET) type = FMS_TYPE_UNIX;
    if (blank(name, 30) || !get_dsysdflt(*dflt, type, name)) *dflt = nullptr;
    if (*dir != nullptr) dir_type = get_le16(*dir + DIR_TYPE);
  } else {
    *dflt = *dir = nullptr;
  }
  if (*dflt != nullptr) dflt_type = get_le16(*dflt + DFLT_TYPE);
  return bind(lfb, dflt_type == FMS_TYPE_NET || dir_type == FMS_TYPE_NET ? FMS_TYPE_NET : FMS_TYPE_UNIX);
}

// A non-blank flag in the directory record decides alone. With '0' there and '1' in the default no
// check is asked for; with ' ' there the default's '1' asks for one.
void chk_flag(LFB* lfb, const uint8_t* dir, const uint8_t* dflt) {
  if (dir != nullptr && dir[DIR_CHK] != ' ') {
    if (dir[DIR_CHK] == '1') lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
  } else if (dflt != nullptr && dflt[DFLT_CHK] == '1') {
    lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
  }
}

int slct_fms_src(LFB* lfb, uint8_t** dflt, uint8_t** dir) {
  if (override_dsysdir != nullptr) return remote(lfb, dflt, dir);
  const PATH& p = lfb->lfb_lfn->lfn_path;
  bool design = is_ap(p.path_ap, "0AD");
  // These version 00 files are served without any record lookup, so src_type below sees a null
  // directory and gives the native or the port type.
  if ((!design && std::memcmp(p.path_ver, "00", 2) == 0) ||
      (design && std::memcmp(p.path_src_ver, "00", 2) == 0 && IS_ZUV_AP(p.path_src_ap))) {
    *dflt = *dir = nullptr;
  } else {
    const char* ap = design ? p.path_src_ap : p.path_ap;
    const char* ver = design ? p.path_src_ver : p.path_ver;
    bool no_dict = (lfb->lfb_opt & FI_OPT_NO_DICT) != 0;
    if (no_dict) {
      *dir = nullptr;
    } else if (!get_dsysdir(*dir, ap, ver, nullptr, p.path_nam)) {
      if (!tolerate_missing(lfb)) return refuse(lfb, FI_NO_SYSDIR);
      *dir = nullptr;
      // With no record there is no date for date_rule to compare, so the structure is checked in
      // any case.
      lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
    } else {
      date_rule(lfb, *dir);
    }
    uint8_t dap[DAP_SIZE];
    std::memset(dap, ' ', sizeof dap);
    if (fm_dap_arb == nullptr || !fm_get_dap(dap, ap, ver)) {
      if (!no_dict) return refuse(lfb, FI_NO_APPL_REC);
      std::memset(dap, ' ', sizeof dap);
    }
    const uint8_t* name = *dir != nullptr && !blank(*dir + DIR_DFLT, 30) ? *dir + DIR_DFLT : dap + DAP_DFLT;
    if (blank(name, 30)) {
      *dflt = nullptr;
    } else {
      // Type and name together are the key of the default record, so the type used here is the
      // same one the driver is bound with at the end.
      uint16_t type = src_type(lfb, *dir);
      uint8_t nm[30];
      std::memcpy(nm, name, 30);
      if (!get_dsysdflt(*dflt, type, nm)) *dflt = nullptr;
    }
    chk_flag(lfb, *dir, *dflt);
  }
  return bind_sure(lfb, src_type(lfb, *dir));
}

// Without the remote override these files get the native driver, whatever type their directory
// record holds.
int slct_fms_sys_adm(LFB* lfb, uint8_t** dflt, uint8_t** dir) {
  if (override_dsysdir != nullptr) return remote(lfb, dflt, dir);
  if (!bind_sure(lfb, FMS_TYPE_UNIX)) return 0;
  const PATH& p = lfb->lfb_lfn->lfn_path;
  *dflt = nullptr;
  // Directory records are read from this file itself, so it is opened without asking for its own.
  if (std::memcmp(p.path_nam, "SYSDIR  ", 8) == 0) {
    *dir = nullptr;
    return 1;
  }
  if (!get_dsysdir(*dir, p.path_ap, "  ", nullptr, p.path_nam)) {
    if (!tolerate_missing(lfb)) return refuse(lfb, FI_NO_SYSDIR);
    lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
    *dir = nullptr;
    return 1;
  }
  if ((*dir)[DIR_CHK] == '1') lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
  date_rule(lfb, *dir);
  return 1;
}

// Order matters: the directory record is read and perhaps swapped for the alternate's, then the
// default is chosen from it, then the type may be overridden, and the driver is bound last from
// the type in the record.
int slct_fms_db(LFB* lfb, uint8_t** dflt, uint8_t** dir) {
  if (override_dsysdir != nullptr) return remote(lfb, dflt, dir);
  const PATH& p = lfb->lfb_lfn->lfn_path;
  bool tmp = (lfb->lfb_opt & FI_OPT_TMP) != 0;
  if (!get_dsysdir(*dir, p.path_ap, nullptr, tmp ? "   " : p.path_db, p.path_nam)) {
    if (!tolerate_missing(lfb)) return refuse(lfb, FI_NO_SYSDIR);
    lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
    *dflt = *dir = nullptr;
    return bind(lfb, FMS_TYPE_UNIX);
  }
  uint8_t* d = *dir;
  if (tmp) std::memcpy(d + DIR_DB, p.path_db, 3);
  date_rule(lfb, d);
  uint8_t ddb[DDB_SIZE];
  bool have_ddb = false;
  if (!tmp) {
    bool redirect = !blank(d + DIR_ALT, 3) && get_le32(d + DIR_NOREDIR) == 0;
    if (!redirect) {
      if (blank(d + DIR_DFLT, 30)) {
        if (!fm_get_ddb(ddb, p.path_db)) return refuse(lfb, FI_NO_DATABASE_REC);
        have_ddb = true;
      }
    } else {
      char alt[3];
      std::memcpy(alt, d + DIR_ALT, 3);
      // The alternate's records go to separate buffers, and nothing in d or ddb is replaced by
      // them until the checks have passed.
      uint8_t alt_dir[DIR_SIZE], alt_ddb[DDB_SIZE];
      if (!get_dsysdir(alt_dir, p.path_ap, nullptr, alt, p.path_nam)) return refuse(lfb, FI_ALT_DB_REFUSED);
      // Only one step of redirection is allowed: if A points to B and B points on to C with
      // DIR_NOREDIR 0, the file is refused.
      if (!blank(alt_dir + DIR_ALT, 3) && get_le32(alt_dir + DIR_NOREDIR) == 0) return refuse(lfb, FI_ALT_DB_REFUSED);
      if (!fm_get_ddb(ddb, p.path_db) || !fm_get_ddb(alt_ddb, alt)) return refuse(lfb, FI_ALT_DB_REFUSED);
      if (std::memcmp(ddb + DDB_CODE, alt_ddb + DDB_CODE, 2) != 0) return refuse(lfb, FI_ALT_DB_REFUSED);
      std::memcpy(d, alt_dir, DIR_SIZE);
      std::memcpy(ddb, alt_ddb, DDB_SIZE);
      have_ddb = true;
    }
  }
  // A name in the directory record goes before the one in the database record; have_ddb guards
  // against reading ddb when it was never filled.
  const uint8_t* name = nullptr;
  if (!blank(d + DIR_DFLT, 30)) name = d + DIR_DFLT;
  else if (!tmp && have_ddb && !blank(ddb + DDB_DFLT, 30)) name = ddb + DDB_DFLT;
  if (name != nullptr) {
    uint8_t nm[30];
    std::memcpy(nm, name, 30);
    if (!get_dsysdflt(*dflt, get_le16(d + DIR_TYPE), nm)) *dflt = nullptr;
    else if (portdata(lfb)) put_le16(*dflt + DFLT_TYPE, port_type());
  } else if (db_override_dflt != nullptr) {
    // Used only when no record gives a name. A type of 0 in the override leaves the directory's
    // type as it is.
    std::memcpy(*dflt, db_override_dflt, DFLT_SIZE);
    uint16_t t = get_le16(db_override_dflt + DFLT_TYPE);
    if (t != 0) put_le16(d + DIR_TYPE, t);
  } else {
    *dflt = nullptr;
  }
  chk_flag(lfb, d, *dflt);
  // This is the last change to the type, so for port files the switch wins over the directory
  // record and over the override, and the returned record agrees with the driver bound.
  if (portdata(lfb)) put_le16(d + DIR_TYPE, port_type());
  return bind(lfb, get_le16(d + DIR_TYPE));
}
}  // namespace

bool is_ap(const char* a, const char* b) { return std::memcmp(a, b, 3) == 0; }

// buf holds the key on entry and receives the record. A system file opened with activation
// deferred is made active by its first read here, which is why FI_OPT_DEFER is cleared before
// fm_actv.
int fm_sys_read(ARB* arb, uint8_t* buf, uint16_t len) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) return 0;
  if (s->strm_pos == 0) {
    LFB* l = s->strm_lfb;
    l->lfb_opt &= ~FI_OPT_DEFER;
    if (!fm_actv(arb, s)) return 0;
  }
  arb->arb_rec = buf;
  arb->arb_rlen = len;
  arb->arb_cur_len = len;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_EXACT;
  return fm_read(arb);
}

// ver is ignored when db is given. Once the directory file is open, buf is overwritten even if no
// record is found, so callers must not use it after a 0.
int get_dsysdir(uint8_t* buf, const char* ap, const char* ver, const char* db, const char* name) {
  if (fm_dsysdir_arb == nullptr) return 0;
  std::memset(buf, ' ', DIR_SIZE);
  if (db != nullptr) {
    std::memcpy(buf + DIR_DB, db, 3);
    std::memcpy(buf + DIR_AP, ap, 3);
  } else {
    std::memcpy(buf + DIR_AP, ap, 3);
    if (ver != nullptr) std::memcpy(buf + DIR_VER, ver, 2);
  }
  std::memcpy(buf + DIR_NAM, name, 8);
  return fm_sys_read(fm_dsysdir_arb, buf, DIR_SIZE);
}

// Works on a record of its own: unlike the other lookups it leaves buf untouched unless the record
// is found, and name30 may even point into buf.
int get_dsysdflt(uint8_t* buf, uint16_t type, const uint8_t* name30) {
  if (fm_dsysdflt_arb == nullptr) return 0;
  uint8_t rec[DFLT_SIZE];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + DFLT_NAM, name30, 30);
  put_le16(rec + DFLT_TYPE, type);
  if (!fm_sys_read(fm_dsysdflt_arb, rec, DFLT_SIZE)) return 0;
  std::memcpy(buf, rec, DFLT_SIZE);
  return 1;
}

int fm_get_dap(uint8_t* buf, const char* ap, const char* ver) {
  if (fm_dap_arb == nullptr) return 0;
  std::memset(buf, ' ', DAP_SIZE);
  std::memcpy(buf + DAP_AP, ap, 3);
  std::memcpy(buf + DAP_VER, ver, 2);
  return fm_sys_read(fm_dap_arb, buf, DAP_SIZE);
}

std::string fm_src_path(const char* ap, const char* ver, uint8_t type) {
  FDB fdb{};
  INIT_SRC_PATH(&fdb, ap, ver, "", type);
  uint8_t path[sizeof(PATH)];
  std::memcpy(path, &fdb.fdb_path, sizeof path);
  put_le32(path, 0);
  put_text(path + sizeof(PATH) - 2, 2, "");
  // The application's default record for the native driver, when it names
  // one, may place its design files.
  uint8_t dap[DAP_SIZE], dflt_rec[DFLT_SIZE];
  // Stays null unless the application record, its default name and the default record are all
  // found; the path is then built from the two common paths alone.
  const uint8_t* dflt = nullptr;
  if (fm_get_dap(dap, fdb.fdb_path.path_src_ap, fdb.fdb_path.path_src_ver) && !blank(dap + DAP_DFLT, 30) &&
      get_dsysdflt(dflt_rec, FMS_TYPE_UNIX, dap + DAP_DFLT))
    dflt = dflt_rec;
  const TextDesc* built = ss_bld_path(path, &com->com_aux_path, &com->com_data_path, nullptr, dflt);
  if (built == nullptr) return std::string();
  // A blank file name leaves the directory with its closing "/".
  std::string dir(com_text_view(*built));
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\0')) dir.pop_back();
  return dir;
}

int fm_get_ddb(uint8_t* buf, const char* db) {
  if (fm_ddb_arb == nullptr) return 0;
  std::memset(buf, ' ', DDB_SIZE);
  std::memcpy(buf + DDB_ID, db, 3);
  return fm_sys_read(fm_ddb_arb, buf, DDB_SIZE);
}

// On entry both pointers must point to buffers of DFLT_SIZE and DIR_SIZE bytes. The tests go from
// the kind and the path type to the application, because a structure file of 0AD, for one, would
// otherwise be taken by slct_fms_src.
int slct_fms(LFB* lfb, uint8_t** dflt, uint8_t** dir) {
  const PATH& p = lfb->lfb_lfn->lfn_path;
  if (lfb->lfb_pfb->pfb_kind == FI_KIND_MEM) return slct_fms_mem(lfb, dflt, dir);
  if (p.path_type == PATH_TYPE_EM || p.path_type == PATH_TYPE_DBG) return slct_fms_em(lfb, dflt, dir);
  if (p.path_type == PATH_TYPE_STRUCT) return slct_fms_struct(lfb, dflt, dir);
  if (is_ap(p.path_ap, "0AD") || is_ap(p.path_ap, "0LA")) return slct_fms_src(lfb, dflt, dir);
  if (IS_SYS_AP(p.path_ap)) return slct_fms_sys_adm(lfb, dflt, dir);
  if (is_ap(p.path_ap, "0SU") || is_ap(p.path_ap, "0DB")) return refuse(lfb, FI_NO_APPL_REC);
  return slct_fms_db(lfb, dflt, dir);
}
