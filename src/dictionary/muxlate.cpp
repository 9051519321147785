// The export and import driver (muxlate.h): one file between its native
// records and a PORT file.
//
// What holds:
// - Every file the call opens is closed on every way out (Open below).
// - Counts, lengths and offsets read from a PORT file are checked against
//   the file's map before a record is built from them.
// - A mode 2 import writes a new data file beside the old one and puts it
//   in place (fm_replace) only after the last record: a failed run, or a
//   session killed on the way, leaves the old file whole.
// - A record that cannot be stored is recorded with its text and counted
//   failed; an import into the file as it stands goes on (an add-only PORT
//   import stops there), an import anew fails and keeps the old file.
#include "dictionary/internal/muxlate.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/dmsg1.h"
#include "dictionary/internal/mu.h"
#include "dictionary/internal/mucsv.h"
#include "dictionary/internal/mumap.h"
#include "dictionary/internal/muport.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

constexpr uint32_t kOwnOpt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;

// A handle the call opened, closed when the call ends.
struct Open {
  ARB* arb = nullptr;
  ~Open() { close(); }
  void close() {
    if (arb == nullptr) return;
    arb->arb_mod = 0;
    FM_CLOSE(arb, 0);
    arb = nullptr;
  }
};

// Starts a handle from its file's first record (the record area as the
// handle holds it): 1, 0 for an empty file, -1 on a failure (status in
// the handle).
int start_rec(ARB* a) {
  a->arb_cur_len = a->arb_rlen;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a)) return 1;
  return a->arb_stat == FI_EOF || a->arb_stat == FI_NOF ? 0 : -1;
}

// Reads the next record of a handle into rec (cap bytes): its length, or
// -1 at the end, or -2 on a failure (status in the handle).
int next_rec(ARB* a, uint8_t* rec, uint16_t cap, bool first) {
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = cap;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  if (first) {
    const int started = start_rec(a);
    if (started <= 0) return started == 0 ? -1 : -2;
  }
  a->arb_rec = rec;
  a->arb_rlen = cap;
  a->arb_mod = 0;
  if (!fm_rdnxt(a)) return a->arb_stat == FI_EOF ? -1 : -2;
  return a->arb_cur_len;
}

int put_rec(ARB* a, const char* data, size_t len) {
  a->arb_rec = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
  a->arb_rlen = a->arb_cur_len = uint16_t(len);
  a->arb_mod = 0;
  return fm_write(a);
}

// The PORT file of a PATH: variable-length records of at most 900.
FDB port_fdb(const PATH& p) {
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, uint16_t(kPortRecMax), 1, nullptr, 0);
  f.fdb_path = p;
  f.fdb_path.path_type = PATH_TYPE_PORTDATA;
  f.fdb_org = FI_ORG_SEQUENTIAL;
  f.fdb_acc = 15;
  f.fdb_shr = 0;
  f.fdb_opt = kOwnOpt;
  return f;
}

// The fixed map a design file of the system takes, or 0 for a data file.
int fixed_map_of(const PATH& p) {
  if (std::memcmp(p.path_ap, "0AD", 3) != 0) return 0;
  const std::string n(p.path_nam, 8);
  if (n == "FILE    ") return MU_MAP_FILE;
  if (n == "ELEMENT ") return MU_MAP_ELEMENT;
  if (n == "ATRIBUTE") return MU_MAP_ATRIBUTE;
  if (n == "STMT    ") return MU_MAP_STMT;
  return 0;
}

// The file an import anew writes beside the data file of `p`: the same
// name under the application "0DN", whose files are named for the process
// that writes them.
PATH beside_path(const PATH& p) {
  PATH n = p;
  std::memcpy(n.path_ap, "0DN", 3);
  n.path_type = PATH_TYPE_DATA;
  return n;
}

// Removes a file of this process's own that may be there (a leftover, or
// the new data of a failed run).
void scratch_quietly(FDB f) {
  FM_SCRATCH(&f, kOwnOpt | FI_OPT_SCR_NOCHK);
}

// A note for whoever traces the session (the common area's trace flag).
void trace(const std::string& text) {
  if (!com->com_trace) return;
  std::snprintf(ut_dbg, sizeof ut_dbg, "%s", text.c_str());
  TRACE();
}

// The process number a file name of "0DN" begins with (8 upper-case hex
// digits), or 0 when it begins otherwise.
pid_t owner_of(const std::string& name) {
  if (name.size() < 8) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < 8; ++i) {
    const char c = name[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return 0;
    v = v << 4 | uint32_t(d);
  }
  return v > 0x7FFFFFFFu ? 0 : pid_t(v);
}

}  // namespace

void mu_remove_dead_leftovers(ARB* own) {
  FmName nm{};
  if (own == nullptr || !fm_nam(own, &nm) || nm.text == nullptr) return;
  const std::string path(nm.text, nm.len);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.size() - slash - 1 <= 8) return;
  const std::string dir = path.substr(0, slash), name = path.substr(slash + 1 + 8);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string f = e->d_name;
    if (f.size() != 8 + name.size() + 4 || f.compare(8, name.size(), name) != 0) continue;
    const std::string end = f.substr(f.size() - 4);
    if (end != ".dat" && end != ".key") continue;
    const pid_t pid = owner_of(f);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (::unlinkat(::dirfd(d), f.c_str(), 0) == 0) trace("left by a killed import, removed: " + dir + "/" + f);
  }
  ::closedir(d);
}

namespace {

// The place of a file that is not there yet (an import into a new
// installation), taken by an empty file so that the new one can be put
// there: the folders of an installation come into being with their first
// file, and a file is put in place by name.
void make_place(FDB f) {
  f.fdb_opt = kOwnOpt;
  if (fm_locate(&f)) return;
  FM_CREATE(&f, com->com_gbl_scope, 0, kOwnOpt | FI_OPT_NO_STRUCT, 15, 0);
}

// Opens a data file for the export or the import; a file another session
// holds locked is tried once more sharing it.
int open_native(FDB* f) {
  if (FM_OPEN(f, com->com_gbl_scope, kOwnOpt, 15, 0)) return 1;
  if (f->fdb_stat != FI_FILE_LOCKED) return 0;
  return FM_OPEN(f, com->com_gbl_scope, kOwnOpt, 15, 15);
}

// The data file of `path` opened from the definition its structure file
// stores, for an import (`update`) or an export: the export reads it and
// the import writes it through the same open (access 15, share 0, shared
// once more when another session holds it locked). Null when the
// definition cannot be built (recorded by mu_bld_native_fdb) or the file
// cannot be opened (recorded here, the status in the FDB).
ARB* open_native_fi([[maybe_unused]] bool update, FDB* fdb, const PATH* path, ARB* msg1, ARB* msg2) {
  if (!mu_bld_native_fdb(fdb, reinterpret_cast<const uint8_t*>(path), MU_FROM_STRUCT, msg1, msg2)) return nullptr;
  fdb->fdb_opt = kOwnOpt;
  if (open_native(fdb)) return fdb->fdb_arb;
  db_err(fdb->fdb_stat, path, msg1, msg2);
  return nullptr;
}

// The next record of an open data file into its handle's record area
// (arb_rec, arb_rlen): 1 when one was read (its length in arb_cur_len), 0
// at the end of the file, -1 when it cannot be read (the status in the
// handle; FI_RLEN_DIFF a record longer than the area, read cut to it).
// start_rec starts the file from its first record.
int rdnxt_native_fi(ARB* handle) {
  const int got = next_rec(handle, handle->arb_rec, handle->arb_rlen, false);
  return got >= 0 ? 1 : got == -1 ? 0 : -1;
}

// The PORT file of `path` opened for reading: its handle, or null with
// the status in the FDB and recorded.
ARB* open_port_fi(FDB* fdb, const PATH* path, ARB* msg1, ARB* msg2) {
  *fdb = port_fdb(*path);
  if (FM_OPEN(fdb, com->com_gbl_scope, kOwnOpt, 15, 0)) return fdb->fdb_arb;
  db_err(fdb->fdb_stat, path, msg1, msg2);
  return nullptr;
}

// The PORT file of `path` made anew, open for writing in the FDB: 1, or 0
// with the failure recorded (a file that cannot be scratched is recorded
// and made anew all the same). The handle, when one was opened, is in the
// FDB either way.
int replace_port_fi(FDB* fdb, const PATH* path, ARB* msg1, ARB* msg2) {
  *fdb = port_fdb(*path);
  if (!FM_SCRATCH(fdb, kOwnOpt) && fdb->fdb_stat != FI_FILE_NOT_FOUND) db_err(fdb->fdb_stat, path, msg1, msg2);
  *fdb = port_fdb(*path);
  if (FM_CREATE(fdb, com->com_gbl_scope, 0, kOwnOpt | FI_OPT_LEAVE_OPEN, 15, 0) && fdb->fdb_stat != FI_FILE_EXISTS)
    return 1;
  db_err(fdb->fdb_stat == 0 ? FI_CANT_OPEN : fdb->fdb_stat, path, msg1, msg2);
  return 0;
}

// The next portable record from a PORT file into *record, as long as the
// portable record length: as many PORT records as that length takes, each
// blank-filled and copied, up to 900 characters, into its place. 1 when
// one was read, 0 at the end of the file, -1 when the file ends inside the
// record, -2 when it cannot be read (the status in the handle).
int rdnxt_port_fi(ARB* handle, std::string* record) {
  const size_t plen = record->size(), pieces = mu_port_pieces(plen);
  record->assign(plen, ' ');
  uint8_t piece[kPortRecMax + 1];
  for (size_t k = 0; k < pieces; ++k) {
    std::memset(piece, ' ', sizeof piece);
    const int got = next_rec(handle, piece, uint16_t(kPortRecMax), false);
    if (got == -1) return k > 0 ? -1 : 0;
    if (got == -2) return -2;
    const size_t at = k * kPortRecMax, take = std::min<size_t>(size_t(got), plen - at);
    std::memcpy(record->data() + at, piece, take);
  }
  return 1;
}

// The structure file of the data file named by `p` (its identity as the
// application names its files), for the converter's own use.
FDB struct_of(const PATH& p) {
  FDB data = fm_fdb, out;
  PATH d = p;
  d.path_type = PATH_TYPE_DATA;
  ut_set_identity(&data, d);
  struct_fdb(&data, &out);
  out.fdb_opt = kOwnOpt;
  out.fdb_acc = 15;
  out.fdb_shr = 15;
  return out;
}

using Records = std::vector<std::vector<uint8_t>>;

// Every record of a structure file, each zero-filled to its length. false
// with the status in *stat when it cannot be opened or read.
bool read_struct_records(const PATH& p, Records* out, uint32_t* stat) {
  FDB f = struct_of(p);
  if (!FM_OPEN(&f, com->com_gbl_scope, kOwnOpt, 15, 15)) {
    *stat = f.fdb_stat == FI_FILE_NOT_FOUND ? FI_NO_STRUCT_FILE : f.fdb_stat;
    return false;
  }
  Open s;
  s.arb = f.fdb_arb;
  std::vector<uint8_t> rec(structfmt::kRecLen);
  for (bool first = true;; first = false) {
    std::fill(rec.begin(), rec.end(), 0);
    const int got = next_rec(s.arb, rec.data(), uint16_t(rec.size()), first);
    if (got == -1) return true;
    if (got == -2) {
      *stat = s.arb->arb_stat;
      return false;
    }
    out->push_back(rec);
  }
}

// The structure of a structure file's records, the prototype records
// standing in as they are.
bool struct_of_records(const Records& recs, StructFile* sf) {
  size_t next = 0;
  return parse_struct_records(
      [&](uint8_t* rec) {
        if (next >= recs.size()) return false;
        std::memcpy(rec, recs[next].data(), structfmt::kRecLen);
        ++next;
        return true;
      },
      sf);
}

struct Run {
  PATH p{};
  ARB* msg1 = nullptr;
  ARB* msg2 = nullptr;
  MuCounts n;
  FILE* csv = nullptr;  // the CSV form's stream, else the PORT file
  // A variable-length file's records are stored as a process's write
  // stores them: the file manager cuts the tail that equals the file's
  // null values, which it takes from the structure file.
  bool var = false;
  uint16_t rlen = 0;        // the native record length
  uint32_t plen = 0;        // the portable record length of a PORT import
  bool structure = false;   // the PORT file holds a structure section
  bool beside_struct = false;  // an import anew wrote a structure file beside
  uint32_t commit_every = 0, since_commit = 0;

  void info(const std::string& text) { db_info(0, &p, msg1, msg2, text.c_str()); }
  void err(uint32_t stat) { db_err(stat, &p, msg1, msg2); }
  void commit_step() {
    if (commit_every == 0 || ++since_commit < commit_every) return;
    fm_commit(1, 4, 0);
    since_commit = 0;
  }
  void commit_end() {
    if (commit_every != 0) fm_commit(1, 4, 0);
  }

  bool result_record() {
    if (msg1 == nullptr) return true;
    uint8_t head[kDmsg1Size] = {};
    db_msg_key(&p, head);
    std::memcpy(head + dmsg1_off::db, p.path_db, 3);
    return dd_write(msg1, head, kDmsg1Size) != 0;
  }
  void counts_to_result() {
    if (msg1 == nullptr) return;
    uint8_t head[kDmsg1Size] = {};
    db_msg_key(&p, head);
    if (!dd_read(msg1, 0, head, kDmsg1Size, true)) return;
    put_le32(head + kMuMsgRead, n.read);
    put_le32(head + kMuMsgWritten, n.written);
    put_le32(head + kMuMsgFailed, n.failed);
    dd_rewrite(msg1, head, kDmsg1Size);
  }

  // The map of the file's records; `from` names the structure file that
  // describes them. An application's design file that has no structure
  // file of its own is described by the dictionary of "0AD".
  bool map_of(const PATH& from, uint16_t rlen, MuMap* m) {
    if (const int fixed = fixed_map_of(p)) {
      *m = mu_fixed_map(fixed);
      return true;
    }
    StructFile sf;
    uint32_t stat = 0;
    bool opened = open_struct_fi(&from, MU_FROM_STRUCT, &sf, &stat) != 0;
    if (!opened && stat == FI_FILE_NOT_FOUND && std::memcmp(from.path_ap, "0AD", 3) == 0) {
      sf = StructFile{};
      opened = open_struct_fi(&from, MU_FROM_DICTIONARY, &sf, &stat) != 0;
    }
    if (!opened) {
      err(stat);
      return false;
    }
    std::string why;
    if (!fill_tme_fi(sf, rlen, m, &why)) {
      info("no portable map: " + why);
      return false;
    }
    return true;
  }

  int do_export(bool structure);
  bool put_port(ARB* port, const MuMap& map, const uint8_t* rec, size_t len, size_t* written);
  // The structure section of a PORT file: written by an export, read past
  // by an import that keeps the file's structure, read into a structure
  // file by an import anew (the prototype records from the section's).
  int bld_port_struct(ARB* port, const MuMap& data);
  bool read_struct_section(ARB* port, uint32_t plen, Records* out);
  int read_port_struct(ARB* port_handle);
  int bld_native_struct(ARB* port_handle, const PATH* path);
  bool bld_native_init(const std::vector<std::string>& protos, const MuMap& data, size_t len, uint32_t pieces,
                       Records* recs, std::string* why);
  bool write_struct_of(const PATH& data, const Records& recs);
  // The new data file of an import anew, its structure file beside it.
  int replace_native_fi(FDB* fdb, ARB* port_handle, FDB* fresh);
  void drop_struct();
  bool put_in_place(FDB old, FDB fresh, bool with_struct);
  bool import_port(const MuMap& m, ARB* port, uint32_t plen, bool check_separators, ARB* native, uint8_t* rec,
                   uint16_t rlen, int mode);
  bool import_csv(const MuMap& m, ARB* native, uint8_t* rec, uint16_t rlen, int mode);
  int do_import(int mode);
  // Stores one record; false when the import must stop (add only).
  bool store(ARB* a, uint8_t* rec, uint16_t rlen, int mode, const std::string& port);
};

int Run::do_export(bool structure) {
  FDB nf;
  Open native;
  native.arb = open_native_fi(false, &nf, &p, msg1, msg2);
  if (native.arb == nullptr) return 1;
  rlen = nf.fdb_rlen;
  var = nf.fdb_var != 0;
  MuMap m;
  if (!map_of(p, rlen, &m)) return 0;
  if (m.plen == 0) {
    info("Zero record len - PORT file");
    return 0;
  }
  Open port;
  if (csv == nullptr) {
    FDB pf;
    const int made = replace_port_fi(&pf, &p, msg1, msg2);
    port.arb = pf.fdb_arb;
    if (!made) return 0;
    // The PORT file is this call's own: its records go out in bulk.
    fm_bulk_begin(port.arb);
    const std::string head = mu_port_header(structure, p.path_nam, m.plen);
    if (!put_rec(port.arb, head.data(), head.size())) {
      err(port.arb->arb_stat);
      return 0;
    }
    if (structure && !bld_port_struct(port.arb, m)) return 0;
  }
  const std::string cp = mu_raw_encoding();
  std::vector<uint8_t> rec(size_t(rlen) + 1, ' ');
  bool quote_all = false;
  native.arb->arb_rec = rec.data();
  native.arb->arb_rlen = rlen;
  const int started = start_rec(native.arb);
  if (started < 0) {
    err(native.arb->arb_stat);
    return 0;
  }
  while (started > 0) {  // each record, up to the end of the file
    std::memset(rec.data(), ' ', rec.size());
    native.arb->arb_rec = rec.data();
    native.arb->arb_rlen = rlen;
    const int got = rdnxt_native_fi(native.arb);
    if (got == 0) break;
    if (got < 0 && native.arb->arb_stat == FI_RLEN_DIFF) {
      // A record longer than the file's length goes out cut to it.
      trace("Warning ! Incorrect record size, larger than " + std::to_string(rlen));
    } else if (got < 0) {
      err(native.arb->arb_stat);
      return 0;
    }
    ++n.read;
    // What a record holds past its stored part is the file's null values,
    // as a process reads it; a field wholly there was never written.
    const size_t stored =
        var && got > 0 && native.arb->arb_cur_len < rlen ? size_t(native.arb->arb_cur_len) : size_t(rlen);
    std::string out, why;
    std::vector<std::string> notes;
    bool ok = mu_record_to_port(m, rec.data(), rlen, csv != nullptr ? MuForm::csv : MuForm::fixed, &quote_all, &out,
                                &notes, &why, stored);
    for (const std::string& note : notes) info(note);
    if (ok && csv != nullptr) {
      // The line's separators and quotes are 7-bit: the whole line
      // recodes as its fields would.
      std::string utf8;
      int32_t msg = 0;
      ok = mu_raw_to_utf8(out, cp, &utf8, &msg);
      if (!ok) why = "message " + std::to_string(msg) + ": not text of the code page " + cp;
      ok = ok && std::fwrite(utf8.data(), 1, utf8.size(), csv) == utf8.size();
    } else {
      for (size_t at = 0; ok && at < out.size(); at += kPortRecMax)
        ok = put_rec(port.arb, out.data() + at, std::min(kPortRecMax, out.size() - at)) != 0;
    }
    if (!ok) info("record " + std::to_string(n.read) + " not exported: " + why);
    if (ok) {
      ++n.written;
    } else {
      ++n.failed;
    }
  }
  if (port.arb != nullptr && !fm_bulk_end(port.arb)) {
    err(port.arb->arb_stat);
    return 0;
  }
  return 1;
}

// One record through one of the converter's maps, as PORT records of 900
// characters, the last holding the rest; *written the length of the last.
bool Run::put_port(ARB* port, const MuMap& map, const uint8_t* rec, size_t len, size_t* written) {
  std::string text, why;
  std::vector<std::string> notes;
  bool quote_all = false;
  if (!mu_record_to_port(map, rec, len, MuForm::fixed, &quote_all, &text, &notes, &why)) {
    info("structure record not exported: " + why);
    return false;
  }
  for (size_t at = 0, k = 0; k < mu_port_pieces(text.size()); ++k, at += kPortRecMax) {
    *written = std::min(kPortRecMax, text.size() - at);
    if (!put_rec(port, text.data() + at, *written)) {
      err(port->arb_stat);
      return false;
    }
  }
  return true;
}

// The structure section of an export: the STRUCT header, the FILE
// record, each prototype image as its layout lays it out, the ELEMENT
// records, then a record of blanks as long as the one before it.
int Run::bld_port_struct(ARB* port, const MuMap& data) {
  Records recs;
  uint32_t stat = 0;
  if (!read_struct_records(p, &recs, &stat)) {
    err(stat);
    return 0;
  }
  StructFile sf;
  std::string why;
  const uint32_t pieces = recs.empty() ? 0 : get_le32(recs[0].data() + structfmt::kHdrInitials);
  if (!struct_of_records(recs, &sf) || !mu_check_struct(sf, pieces, &why) || recs.size() < 2 + size_t(pieces)) {
    info("structure file not exported: " + (why.empty() ? std::string("records missing") : why));
    return 0;
  }
  size_t last = 0;
  if (!put_port(port, mu_fixed_map(MU_MAP_STRUCT_HDR), recs[0].data(), structfmt::kRecLen, &last) ||
      !put_port(port, mu_fixed_map(MU_MAP_FILE), recs[1].data(), structfmt::kRecLen, &last))
    return 0;
  const MuProtoLayout lay = mu_proto_layout(data, rlen);
  const size_t per_image = lay.pieces.size();
  std::vector<uint8_t> image(rlen);
  for (size_t first = 2; first < 2 + size_t(pieces); first += per_image) {
    for (size_t k = 0; k < per_image; ++k) {
      const size_t lo = k * kInitPieceLen, n = std::min(rlen - lo, kInitPieceLen);
      std::memcpy(image.data() + lo, recs[first + k].data() + kInitHdrLen, n);
    }
    std::vector<std::string> port_recs;
    if (!mu_proto_to_port(lay, p.path_nam, recs[first][8], image.data(), rlen, &port_recs, &why)) {
      info("prototype not exported: " + why);
      return 0;
    }
    for (const std::string& r : port_recs) {
      if (!put_rec(port, r.data(), r.size())) {
        err(port->arb_stat);
        return 0;
      }
      last = r.size();
    }
  }
  const MuMap elem = mu_fixed_map(MU_MAP_ELEMENT);
  for (size_t i = 2 + size_t(pieces); i < recs.size(); ++i)
    if (!put_port(port, elem, recs[i].data(), structfmt::kRecLen, &last)) return 0;
  const std::string blank(last, ' ');
  if (!put_rec(port, blank.data(), blank.size())) {
    err(port->arb_stat);
    return 0;
  }
  return 1;
}

// The structure section of a PORT file (after its header) as the records
// of a structure file. The prototypes' PORT records take as many records
// as their layout, which follows from the elements that come after them:
// the section is read up to its closing record of blanks (an ELEMENT
// record's length), the elements before it give the layout, and the count
// of prototype records must be the layout's. Everything read is checked
// before a record is built from it.
bool Run::read_struct_section(ARB* port, uint32_t plen, Records* out) {
  auto bad = [&](const std::string& why) {
    info("Bad STRUCT file read - " + why);
    return false;
  };
  std::vector<uint8_t> piece(kPortRecMax + 1);
  auto next = [&](std::string* text) {
    std::memset(piece.data(), ' ', piece.size());
    const int got = next_rec(port, piece.data(), uint16_t(kPortRecMax), false);
    if (got < 0) return false;
    text->assign(reinterpret_cast<const char*>(piece.data()), size_t(got));
    return true;
  };
  const MuMap hdr_map = mu_fixed_map(MU_MAP_STRUCT_HDR), file_map = mu_fixed_map(MU_MAP_FILE),
              elem_map = mu_fixed_map(MU_MAP_ELEMENT);
  std::vector<std::string> notes;
  std::string why, text;
  auto convert = [&](const MuMap& m, const std::string& t, std::vector<uint8_t>* rec) {
    rec->assign(structfmt::kRecLen, 0);
    if (t.size() != m.plen) {
      why = "a record of " + std::to_string(t.size()) + " characters where " + std::to_string(m.plen) + " belong";
      return false;
    }
    return mu_port_to_record(m, t.data(), t.size(), true, rec->data(), rec->size(), &notes, &why, 0);
  };
  std::vector<uint8_t> header, file;
  if (!next(&text) || !convert(hdr_map, text, &header)) return bad("structure header: " + why);
  if (!next(&text) || !convert(file_map, text, &file)) return bad("FILE record: " + why);
  const uint32_t pieces = get_le32(header.data() + structfmt::kHdrInitials);
  const uint32_t elements = get_le32(header.data() + structfmt::kHdrElements);
  const size_t rlen = get_le16(file.data() + structfmt::kFileRecLen);
  // Two images of at most 33 pieces, each piece at most a few PORT records.
  const size_t per_piece_max = 4 * mu_port_pieces(kInitHdrLen + 2 * kInitPieceLen);
  if (pieces > 2 * ((rlen + kInitPieceLen - 1) / kInitPieceLen) + 2 || elements > 65535)
    return bad("structure counts " + std::to_string(pieces) + " prototype records and " + std::to_string(elements) +
               " elements for a record of " + std::to_string(rlen) + " bytes");
  const size_t most = size_t(pieces) * per_piece_max + elements + 1;
  std::vector<std::string> rest;
  for (;;) {
    if (rest.size() >= most) return bad("the structure section does not end");
    if (!next(&text)) return bad("the file ends inside the structure section");
    rest.push_back(text);
    const bool closing = text.size() == elem_map.plen && text.find_first_not_of(' ') == std::string::npos;
    if (closing && rest.size() - 1 >= elements) break;
  }
  const size_t protos = rest.size() - 1 - elements;
  Records elems;
  for (size_t i = protos; i < protos + elements; ++i) {
    elems.emplace_back();
    if (!convert(elem_map, rest[i], &elems.back())) return bad("ELEMENT record: " + why);
  }
  Records recs{header, file};
  recs.insert(recs.end(), pieces, std::vector<uint8_t>(structfmt::kRecLen, 0));
  recs.insert(recs.end(), elems.begin(), elems.end());
  StructFile sf;
  if (!struct_of_records(recs, &sf) || !mu_check_struct(sf, pieces, &why)) return bad(why);
  MuMap data;
  if (const int fixed = fixed_map_of(p)) {
    data = mu_fixed_map(fixed);
  } else if (!fill_tme_fi(sf, uint16_t(rlen), &data, &why)) {
    return bad("no portable map: " + why);
  }
  if (data.plen != plen)
    return bad("the structure's portable record length " + std::to_string(data.plen) + " is not the header's " +
               std::to_string(plen));
  rest.resize(protos);
  if (!bld_native_init(rest, data, rlen, pieces, &recs, &why)) return bad(why);
  *out = std::move(recs);
  return true;
}

// The prototype records of a structure file's records (after its header
// and FILE record) from the structure section's prototype PORT records,
// laid out by the data file's map: false with the reason in *why when
// their count is not the layout's or one does not convert.
bool Run::bld_native_init(const std::vector<std::string>& protos, const MuMap& data, size_t len, uint32_t pieces,
                          Records* recs, std::string* why) {
  const MuProtoLayout lay = mu_proto_layout(data, len);
  const size_t per_image = lay.pieces.size(), images = pieces / per_image;
  if (protos.size() != images * lay.port_records()) {
    *why = std::to_string(protos.size()) + " prototype records where the layout takes " +
           std::to_string(images * lay.port_records());
    return false;
  }
  for (size_t i = 0; i < images; ++i) {
    const std::vector<std::string> slice(protos.begin() + long(i * lay.port_records()),
                                         protos.begin() + long((i + 1) * lay.port_records()));
    Records initial;
    if (!mu_port_to_proto(lay, slice, len, &initial, why)) {
      *why = "prototype: " + *why;
      return false;
    }
    for (size_t k = 0; k < initial.size(); ++k) {
      initial[k].resize(structfmt::kRecLen, 0);
      (*recs)[2 + i * per_image + k] = initial[k];
    }
  }
  return true;
}

// Reads the structure section of an import that keeps the file's own
// structure past its end, checked as an import anew reads it: 1, or 0
// with the reason recorded.
int Run::read_port_struct(ARB* port_handle) {
  Records section;
  return read_struct_section(port_handle, plen, &section) ? 1 : 0;
}

// The structure file of the data file `path` made from the structure
// section of the PORT file: 1, or 0 with the reason recorded.
int Run::bld_native_struct(ARB* port_handle, const PATH* path) {
  Records recs;
  if (!read_struct_section(port_handle, plen, &recs)) return 0;
  return write_struct_of(*path, recs) ? 1 : 0;
}

// The structure file of the data file `data`, made anew with the records.
bool Run::write_struct_of(const PATH& data, const Records& recs) {
  FDB f = struct_of(data);
  scratch_quietly(f);
  f = struct_of(data);
  if (!FM_CREATE(&f, com->com_gbl_scope, 0, kOwnOpt | FI_OPT_NO_STRUCT | FI_OPT_LEAVE_OPEN, 15, 15)) {
    err(f.fdb_stat);
    return false;
  }
  Open s;
  s.arb = f.fdb_arb;
  mu_remove_dead_leftovers(s.arb);
  for (const std::vector<uint8_t>& r : recs)
    if (!put_rec(s.arb, reinterpret_cast<const char*>(r.data()), r.size())) {
      err(s.arb->arb_stat);
      return false;
    }
  return true;
}

// The new data file of an import anew, made beside the data file: its
// structure file first (from the PORT file's structure section when it
// has one, else a copy of the data file's own, which the file manager
// takes the null values from), the definition built from that, and the
// file created open in *fresh, under the data file's name of "0DN". 1, or
// 0 with the reason recorded and nothing left beside.
int Run::replace_native_fi(FDB* fdb, ARB* port_handle, FDB* fresh) {
  const PATH beside = beside_path(p);
  Records recs;
  uint32_t stat = 0;
  beside_struct = structure || read_struct_records(p, &recs, &stat);
  if (beside_struct && !(structure ? bld_native_struct(port_handle, &beside) : write_struct_of(beside, recs))) {
    drop_struct();
    return 0;
  }
  const PATH& from = structure ? beside : p;
  if (!mu_bld_native_fdb(fdb, reinterpret_cast<const uint8_t*>(&from), MU_FROM_STRUCT, msg1, msg2)) {
    drop_struct();
    return 0;
  }
  if (structure) {
    // The definition is the data file's, under its own name.
    FDB ident = fm_fdb;
    PATH d = p;
    d.path_type = PATH_TYPE_DATA;
    ut_set_identity(&ident, d);
    fdb->fdb_path = ident.fdb_path;
  }
  *fresh = *fdb;
  fresh->fdb_opt = kOwnOpt;
  fresh->fdb_path = beside_path(fdb->fdb_path);
  scratch_quietly(*fresh);
  if (!FM_CREATE(fresh, com->com_gbl_scope, 0, kOwnOpt | FI_OPT_NO_STRUCT | FI_OPT_LEAVE_OPEN, 15, 0)) {
    err(fresh->fdb_stat);
    scratch_quietly(*fresh);
    drop_struct();
    return 0;
  }
  mu_remove_dead_leftovers(fresh->fdb_arb);
  return 1;
}

// Removes the structure file an import anew wrote beside the data file.
void Run::drop_struct() {
  if (beside_struct) scratch_quietly(struct_of(beside_path(p)));
}

// The complete new data in place of the old (fm_replace: a rename, or a
// copy where the two cannot be renamed onto each other), the new
// structure file with it when the import brought one. The old files stay
// whole until then.
bool Run::put_in_place(FDB old, FDB fresh, bool with_struct) {
  old.fdb_opt = fresh.fdb_opt = kOwnOpt;
  make_place(old);
  if (!fm_replace(&old, &fresh, 0)) {
    err(old.fdb_stat != 0 && old.fdb_stat != FI_FILE_NOT_FOUND ? old.fdb_stat : fresh.fdb_stat);
    return false;
  }
  if (!with_struct) return true;
  FDB old_s, new_s;
  struct_fdb(&old, &old_s);
  struct_fdb(&fresh, &new_s);
  old_s.fdb_opt = new_s.fdb_opt = kOwnOpt;
  make_place(old_s);
  if (!fm_replace(&old_s, &new_s, 0)) {
    err(old_s.fdb_stat != 0 && old_s.fdb_stat != FI_FILE_NOT_FOUND ? old_s.fdb_stat : new_s.fdb_stat);
    return false;
  }
  return true;
}

bool Run::import_port(const MuMap& m, ARB* port, uint32_t plen, bool check_separators, ARB* native, uint8_t* rec,
                      uint16_t rlen, int mode) {
  std::string portrec;
  bool ok = true;
  std::string why;
  for (;;) {
    portrec.assign(plen, ' ');
    const int got = rdnxt_port_fi(port, &portrec);
    if (got == -1) {
      info("bad portable file - it ends inside record " + std::to_string(n.read + 1));
      ok = false;
      break;
    }
    if (got == 0) break;
    if (got == -2) {
      err(port->arb_stat);
      ok = false;
      break;
    }
    ++n.read;
    std::memset(rec, 0, rlen);
    std::vector<std::string> notes;
    const bool built = mu_port_to_record(m, portrec.data(), plen, check_separators, rec, rlen, &notes, &why);
    for (const std::string& note : notes) info(note);
    if (!built) {
      // A portable record that is not the map's is no data to store: the
      // file is not what it claims, and nothing of it is kept.
      ++n.failed;
      info("bad portable file - record " + std::to_string(n.read) + ": " + why);
      ok = false;
      break;
    }
    if (!store(native, rec, rlen, mode, portrec)) {
      ok = false;
      break;
    }
    commit_step();
  }
  return ok;
}

bool Run::import_csv(const MuMap& m, ARB* native, uint8_t* rec, uint16_t rlen, int mode) {
  const std::string cp = mu_raw_encoding();
  bool result = true;
  std::string why;
  size_t offset = 0;
  const bool parsed = mu_csv_read(
      [&](char* buf, size_t cap) { return std::fread(buf, 1, cap, csv); },
      [&](std::vector<std::string>& fields) {
        ++n.read;
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
        std::string fail;
        for (std::string& f : fields) {
          std::string raw;
          int32_t msg = 0;
          if (!mu_utf8_to_raw(f, cp, &raw, &msg)) {
            fail = "message " + std::to_string(msg) + ": a character the code page " + cp + " lacks";
            break;
          }
          f = std::move(raw);
        }
        std::memset(rec, ' ', rlen);
        std::vector<std::string> notes;
        if (fail.empty() && !mu_csv_to_record(m, fields, rec, rlen, &notes, &fail) && fail.empty()) fail = "refused";
        for (const std::string& note : notes) info(note);
        if (!fail.empty()) {
          ++n.failed;
          info("CSV record " + std::to_string(n.read) + " not stored (" + fail + "): " + line.substr(0, 400));
          if (mode != 1) result = false;
          return true;
        }
        // An add-only import of CSV, or one anew, goes on to the end (each
        // refused record recorded) and fails then.
        if (!store(native, rec, rlen, mode, line)) result = false;
        commit_step();
        return true;
      },
      &why, &offset);
  if (!parsed) {
    info(why);  // the reader's text names the offset already
    return false;
  }
  return result;
}

bool Run::store(ARB* a, uint8_t* rec, uint16_t rlen, int mode, const std::string& port) {
  // A variable-length record without a current length: the file manager
  // stores it without its tail of null values.
  const uint16_t len = var ? 0 : rlen;
  a->arb_rec = rec;
  a->arb_rlen = rlen;
  a->arb_cur_len = len;
  a->arb_key_no = 0;
  a->arb_mod = 0;
  if (fm_write(a)) {
    ++n.written;
    return true;
  }
  uint32_t stat = a->arb_stat;
  if (mode == 1 && stat == FI_DUP_KEY) {
    std::vector<uint8_t> old(rec, rec + rlen);
    a->arb_rec = old.data();
    a->arb_rlen = a->arb_cur_len = rlen;
    a->arb_mod = ARB_EXACT | ARB_HOLD;
    if (fm_read(a)) {
      a->arb_rec = rec;
      a->arb_rlen = rlen;
      a->arb_cur_len = len;
      a->arb_mod = 0;
      if (fm_rewrite(a)) {
        ++n.written;
        return true;
      }
    }
    stat = a->arb_stat;
  }
  ++n.failed;
  err(stat);
  info("record " + std::to_string(n.read) + " not stored: " + port.substr(0, 500));
  trace("Portable record contains:\n" + port.substr(0, 79) + "\n" + (port.size() > 79 ? port.substr(79, 79) : "") + "\n");
  // Only an import into the file as it stands goes on past a record it
  // could not store: a new file without it would replace the old one
  // short of a record it was given.
  return mode == 1;
}

int Run::do_import(int mode) {
  FDB pf;
  Open port;
  std::vector<uint8_t> piece(kPortRecMax + 1, ' ');
  std::string name, why;
  if (csv == nullptr) {
    port.arb = open_port_fi(&pf, &p, msg1, msg2);
    if (port.arb == nullptr) return pf.fdb_stat == FI_FILE_NOT_FOUND ? 1 : 0;
    const int hlen = next_rec(port.arb, piece.data(), uint16_t(kPortRecMax), true);
    if (hlen < 0 || !mu_read_port_header(reinterpret_cast<const char*>(piece.data()), size_t(hlen), &structure,
                                         &name, &plen, &why)) {
      info("Bad PORT HEADER read " + why);
      return 0;
    }
    // An import into the file as it stands keeps its structure: the
    // section is read (and checked) past.
    if (structure && mode != 2 && !read_port_struct(port.arb)) return 0;
  }
  // The file the records go to: in mode 2 a new one beside the data file
  // (its identity under "0DN", a name of this process), which takes the
  // old one's place only when every record is in; else the data file
  // itself.
  FDB nf, target;
  Open native;
  if (mode == 2) {
    if (!replace_native_fi(&nf, port.arb, &target)) return 0;
    native.arb = target.fdb_arb;
  } else {
    native.arb = open_native_fi(true, &nf, &p, msg1, msg2);
    if (native.arb == nullptr) return 1;
  }
  // A run that fails from here leaves no new file behind.
  auto failed = [&] {
    if (mode != 2) return 0;
    native.close();
    scratch_quietly(target);
    drop_struct();
    return 0;
  };
  rlen = nf.fdb_rlen;
  var = nf.fdb_var != 0;
  MuMap m;
  if (!map_of(mode == 2 && structure ? beside_path(p) : p, rlen, &m)) return failed();
  if (csv == nullptr && plen != m.plen) {
    info("PORT record length " + std::to_string(plen) + " is not the file's " + std::to_string(m.plen));
    return failed();
  }
  // The new file of an import anew is this call's alone: its records go
  // in bulk, and the load is whole before the file goes into place.
  if (mode == 2) fm_bulk_begin(native.arb);
  const bool check_separators = std::getenv("KIVO_IMPORT_MISALIGNED") == nullptr;
  std::vector<uint8_t> rec(rlen, ' ');
  bool ok = csv != nullptr ? import_csv(m, native.arb, rec.data(), rlen, mode)
                           : import_port(m, port.arb, plen, check_separators, native.arb, rec.data(), rlen, mode);
  if (mode == 2 && ok && !fm_bulk_end(native.arb)) {
    err(native.arb->arb_stat);
    ok = false;
  }
  commit_end();
  native.close();
  if (mode != 2) return ok ? 1 : 0;
  if (!ok || !put_in_place(nf, target, structure)) return failed();
  if (!structure) drop_struct();
  return 1;
}

}  // namespace

uint32_t mu_commit_interval(const char* text) {
  if (text == nullptr || *text == 0) return 0;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != 0 || v > 0xFFFFFFFFul || text[0] == '-') return 0;
  return uint32_t(v);
}

int mu_xlate(uint8_t* request, size_t len, ARB* msg1, ARB* msg2, FILE* csv, MuCounts* counts) {
  *counts = MuCounts{};
  if (request == nullptr || len < kMuRequestLen) return 0;
  Run r;
  // The file as its application names its files: a request's fields that
  // the application does not use (the source application of a database
  // file, left zero by many callers) play no part in its paths.
  PATH asked;
  path_get(request + mureq_off::identity, &asked);
  asked.path_type = PATH_TYPE_DATA;
  FDB ident = fm_fdb;
  ut_set_identity(&ident, asked);
  r.p = ident.fdb_path;
  r.msg1 = msg1;
  r.msg2 = msg2;
  r.commit_every = mu_commit_interval(std::getenv("KIVO_IMPORT_COMMIT"));
  if (r.commit_every != 0) fm_commit(1, 4, 0);
  if (!r.result_record()) {
    db_err(msg1->arb_stat, &r.p, msg1, msg2);
    return 0;
  }
  const bool import = request[mureq_off::direction] == 1;
  if (request[mureq_off::form] == 2) {
    if (csv == nullptr) {
      r.info("the CSV stream has no file to read or write (a URL stream cannot carry CSV)");
      return 0;
    }
    // CSV carries records only: there is no structure section to read.
    if (import && request[mureq_off::structure] == '1') {
      r.info("a CSV import has no structure section to read");
      return 0;
    }
    r.csv = csv;
  } else if (request[mureq_off::form] != 1) {
    r.info("form " + std::to_string(request[mureq_off::form]) + " is neither PORT (1) nor CSV (2)");
    return 0;
  }
  const int mode = request[mureq_off::mode];
  if (import && mode > 2) {
    r.info("import mode " + std::to_string(mode) + " is not 0, 1 or 2");
    return 0;
  }
  const int result = import ? r.do_import(mode) : r.do_export(request[mureq_off::structure] == '1');
  *counts = r.n;
  if (result == 1) r.counts_to_result();
  return result;
}
