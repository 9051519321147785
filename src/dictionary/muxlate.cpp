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
#include "dictionary/muxlate.h"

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

#include "dictionary/dd1.h"
#include "dictionary/ddio.h"
#include "dictionary/dictionary.h"
#include "dictionary/dmsg1.h"
#include "dictionary/mu.h"
#include "dictionary/mucsv.h"
#include "dictionary/mumap.h"
#include "dictionary/muport.h"
#include "filemgr/fdbwire.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/fmsave.h"
#include "filemgr/fms.h"
#include "filemgr/fmstruct.h"
#include "filemgr/macros.h"
#include "filemgr/rtmacros.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/fmstatus.h"
#include "foundation/os.h"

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

// Reads the next record of a handle into rec (cap bytes): its length, or
// -1 at the end, or -2 on a failure (status in the handle).
int next_rec(ARB* a, uint8_t* rec, uint16_t cap, bool first) {
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = cap;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  if (first) {
    a->arb_mod = ARB_FIRST;
    if (!fm_start(a)) return a->arb_stat == FI_EOF || a->arb_stat == FI_NOF ? -1 : -2;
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
  bool write_struct_section(ARB* port, const FDB& nf, const MuMap& data);
  bool read_struct_section(ARB* port, uint32_t plen, Records* out);
  bool write_struct_beside(const Records& recs);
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
  if (!mu_bld_native_fdb(&nf, reinterpret_cast<const uint8_t*>(&p), MU_FROM_STRUCT, msg1, msg2)) return 1;
  nf.fdb_opt = kOwnOpt;
  Open native;
  if (!open_native(&nf)) {
    err(nf.fdb_stat);
    return 1;
  }
  native.arb = nf.fdb_arb;
  const uint16_t rlen = nf.fdb_rlen;
  var = nf.fdb_var != 0;
  MuMap m;
  if (!map_of(p, rlen, &m)) return 0;
  if (m.plen == 0) {
    info("Zero record len - PORT file");
    return 0;
  }
  Open port;
  if (csv == nullptr) {
    FDB pf = port_fdb(p);
    if (!FM_SCRATCH(&pf, kOwnOpt) && pf.fdb_stat != FI_FILE_NOT_FOUND) err(pf.fdb_stat);
    pf = port_fdb(p);
    if (!FM_CREATE(&pf, com->com_gbl_scope, 0, kOwnOpt | FI_OPT_LEAVE_OPEN, 15, 0) ||
        pf.fdb_stat == FI_FILE_EXISTS) {
      err(pf.fdb_stat == 0 ? FI_CANT_OPEN : pf.fdb_stat);
      if (pf.fdb_arb != nullptr) port.arb = pf.fdb_arb;
      return 0;
    }
    port.arb = pf.fdb_arb;
    // The PORT file is this call's own: its records go out in bulk.
    fm_bulk_begin(port.arb);
    const std::string head = mu_port_header(structure, p.path_nam, m.plen);
    if (!put_rec(port.arb, head.data(), head.size())) {
      err(port.arb->arb_stat);
      return 0;
    }
    if (structure && !write_struct_section(port.arb, nf, m)) return 0;
  }
  const std::string cp = mu_raw_encoding();
  std::vector<uint8_t> rec(size_t(rlen) + 1, ' ');
  bool quote_all = false;
  for (bool first = true;; first = false) {
    std::memset(rec.data(), ' ', rec.size());
    const int got = next_rec(native.arb, rec.data(), rlen, first);
    if (got == -1) break;
    if (got == -2 && native.arb->arb_stat == FI_RLEN_DIFF) {
      // A record longer than the file's length goes out cut to it.
      trace("Warning ! Incorrect record size, larger than " + std::to_string(rlen));
    } else if (got == -2) {
      err(native.arb->arb_stat);
      return 0;
    }
    ++n.read;
    // What a record holds past its stored part is the file's null values,
    // as a process reads it; a field wholly there was never written.
    const size_t stored = var && got >= 0 && got < rlen ? size_t(got) : rlen;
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
bool Run::write_struct_section(ARB* port, const FDB& nf, const MuMap& data) {
  Records recs;
  uint32_t stat = 0;
  if (!read_struct_records(p, &recs, &stat)) {
    err(stat);
    return false;
  }
  StructFile sf;
  std::string why;
  const uint32_t pieces = recs.empty() ? 0 : get_le32(recs[0].data() + structfmt::kHdrInitials);
  if (!struct_of_records(recs, &sf) || !mu_check_struct(sf, pieces, &why) || recs.size() < 2 + size_t(pieces)) {
    info("structure file not exported: " + (why.empty() ? std::string("records missing") : why));
    return false;
  }
  size_t last = 0;
  if (!put_port(port, mu_fixed_map(MU_MAP_STRUCT_HDR), recs[0].data(), structfmt::kRecLen, &last) ||
      !put_port(port, mu_fixed_map(MU_MAP_FILE), recs[1].data(), structfmt::kRecLen, &last))
    return false;
  const size_t rlen = nf.fdb_rlen;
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
      return false;
    }
    for (const std::string& r : port_recs) {
      if (!put_rec(port, r.data(), r.size())) {
        err(port->arb_stat);
        return false;
      }
      last = r.size();
    }
  }
  const MuMap elem = mu_fixed_map(MU_MAP_ELEMENT);
  for (size_t i = 2 + size_t(pieces); i < recs.size(); ++i)
    if (!put_port(port, elem, recs[i].data(), structfmt::kRecLen, &last)) return false;
  const std::string blank(last, ' ');
  if (!put_rec(port, blank.data(), blank.size())) {
    err(port->arb_stat);
    return false;
  }
  return true;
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
  const MuProtoLayout lay = mu_proto_layout(data, rlen);
  const size_t per_image = lay.pieces.size(), images = pieces / per_image;
  if (protos != images * lay.port_records())
    return bad(std::to_string(protos) + " prototype records where the layout takes " +
               std::to_string(images * lay.port_records()));
  for (size_t i = 0; i < images; ++i) {
    const std::vector<std::string> slice(rest.begin() + long(i * lay.port_records()),
                                         rest.begin() + long((i + 1) * lay.port_records()));
    Records initial;
    if (!mu_port_to_proto(lay, slice, rlen, &initial, &why)) return bad("prototype: " + why);
    for (size_t k = 0; k < initial.size(); ++k) {
      initial[k].resize(structfmt::kRecLen, 0);
      recs[2 + i * per_image + k] = initial[k];
    }
  }
  *out = std::move(recs);
  return true;
}

// The structure file of the new data beside the old one.
bool Run::write_struct_beside(const Records& recs) {
  FDB f = struct_of(beside_path(p));
  scratch_quietly(f);
  f = struct_of(beside_path(p));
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
  const size_t pieces = mu_port_pieces(plen);
  std::string portrec;
  bool ok = true;
  std::vector<uint8_t> piece(kPortRecMax + 1, ' ');
  std::string why;
  for (;;) {
    portrec.assign(plen, ' ');
    int got = 0;
    size_t k = 0;
    for (; k < pieces; ++k) {
      std::memset(piece.data(), ' ', piece.size());
      got = next_rec(port, piece.data(), uint16_t(kPortRecMax), false);
      if (got < 0) break;
      const size_t at = k * kPortRecMax, take = std::min<size_t>(size_t(got), plen - at);
      std::memcpy(portrec.data() + at, piece.data(), take);
    }
    if (got == -1 && k > 0) {
      info("bad portable file - it ends inside record " + std::to_string(n.read + 1));
      ok = false;
      break;
    }
    if (got == -1) break;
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
  FDB pf = port_fdb(p);
  Open port;
  std::vector<uint8_t> piece(kPortRecMax + 1, ' ');
  std::string name, why;
  uint32_t plen = 0;
  bool structure = false;
  Records srecs;
  if (csv == nullptr) {
    if (!FM_OPEN(&pf, com->com_gbl_scope, kOwnOpt, 15, 0)) {
      err(pf.fdb_stat);
      return pf.fdb_stat == FI_FILE_NOT_FOUND ? 1 : 0;
    }
    port.arb = pf.fdb_arb;
    const int hlen = next_rec(port.arb, piece.data(), uint16_t(kPortRecMax), true);
    if (hlen < 0 || !mu_read_port_header(reinterpret_cast<const char*>(piece.data()), size_t(hlen), &structure,
                                         &name, &plen, &why)) {
      info("Bad PORT HEADER read " + why);
      return 0;
    }
    if (structure && !read_struct_section(port.arb, plen, &srecs)) return 0;
  }
  // An import anew with a structure section describes its data by the
  // section: its structure file is written beside the new data and goes
  // into place with it. Any other import keeps the file's own; an import
  // anew without a section still writes its new data under a copy of it
  // beside (the file manager takes the null values from there), dropped
  // once the data is in place.
  const bool new_struct = structure && mode == 2;
  bool beside_struct = new_struct;
  if (mode == 2 && !structure) {
    uint32_t stat = 0;
    beside_struct = read_struct_records(p, &srecs, &stat);
  }
  const PATH from = new_struct ? beside_path(p) : p;
  auto drop_struct = [&] {
    if (beside_struct) scratch_quietly(struct_of(beside_path(p)));
  };
  if (beside_struct && !write_struct_beside(srecs)) {
    drop_struct();
    return 0;
  }
  FDB nf;
  if (!mu_bld_native_fdb(&nf, reinterpret_cast<const uint8_t*>(&from), MU_FROM_STRUCT, msg1, msg2)) {
    drop_struct();
    return mode == 2 ? 0 : 1;
  }
  if (new_struct) {
    FDB ident = fm_fdb;
    PATH d = p;
    d.path_type = PATH_TYPE_DATA;
    ut_set_identity(&ident, d);
    nf.fdb_path = ident.fdb_path;
  }
  const uint16_t rlen = nf.fdb_rlen;
  var = nf.fdb_var != 0;
  MuMap m;
  if (!map_of(from, rlen, &m)) {
    drop_struct();
    return 0;
  }
  if (csv == nullptr && plen != m.plen) {
    info("PORT record length " + std::to_string(plen) + " is not the file's " + std::to_string(m.plen));
    drop_struct();
    return 0;
  }
  // The file the records go to: the data file itself, or in mode 2 a new
  // one beside it (its identity under "0DN", a name of this process),
  // which takes the old one's place only when every record is in.
  FDB target = nf;
  target.fdb_opt = kOwnOpt;
  if (mode == 2) {
    target.fdb_path = beside_path(nf.fdb_path);
    scratch_quietly(target);
  }
  Open native;
  const int opened = mode == 2 ? FM_CREATE(&target, com->com_gbl_scope, 0,
                                           kOwnOpt | FI_OPT_NO_STRUCT | FI_OPT_LEAVE_OPEN, 15, 0)
                               : open_native(&target);
  if (!opened) {
    err(target.fdb_stat);
    if (mode == 2) scratch_quietly(target);
    drop_struct();
    return mode == 2 ? 0 : 1;
  }
  native.arb = target.fdb_arb;
  if (mode == 2) mu_remove_dead_leftovers(native.arb);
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
  if (!ok || !put_in_place(nf, target, new_struct)) {
    scratch_quietly(target);
    drop_struct();
    return 0;
  }
  if (!new_struct) drop_struct();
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
