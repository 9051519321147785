// Loader of data-directory descriptions (mkdata.h).
#include "mkdata.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fmstruct.h"
#include "filemgr/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/fmstatus.h"
#include "foundation/la.h"

namespace {
struct Loader {
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
  ARB* arb = nullptr;
  std::vector<PATH> data_files;  // files that the dictionary may describe

  void close() {
    if (arb == nullptr) return;
    arb->arb_mod = 0;
    fm_close(arb);
    arb = nullptr;
  }

  bool open(const std::string& name, const char* ap, const char* ver, std::string* why) {
    close();
    if (!sys_fdb_by_name(name.c_str(), &fdb, kdb, sdb, ap, ver)) {
      *why = "no system file " + name;
      return false;
    }
    return create_or_open(name, why);
  }

  // The MESSAGE file of a version, filled from a message source text.
  bool messages(const std::string& source, const std::string& ver, std::string* why) {
    close();
    if (ver.size() != 2) {
      *why = "message version must have 2 characters: " + ver;
      return false;
    }
    char code[3] = {ver[0], ver[1], ' '};
    INIT_DMSG_FDB(&fdb, kdb, sdb, code);
    if (!create_or_open("MESSAGE " + ver, why)) return false;
    bool ok = true;
    bool read = la_parse_source(source.c_str(), [&](uint32_t number, uint16_t severity, const std::string& text) {
      if (!ok) return;
      std::vector<uint8_t> rec(kLaMsgText + text.size(), ' ');
      put_le32(rec.data() + kLaMsgNumber, number);
      put_le16(rec.data() + kLaMsgSeverity, severity);
      put_le16(rec.data() + kLaMsgSeverity + 2, 0);
      std::memcpy(rec.data() + kLaMsgText, text.data(), text.size());
      ok = put(rec, why);
    });
    if (!read) {
      *why = "cannot read " + source;
      return false;
    }
    return ok;
  }

  // Writes the structure file of every data file the description wrote
  // that has none yet and whose dictionary (FILE and ELEMENT design
  // records) describes it; a file the dictionary does not describe keeps
  // none.
  bool structure_files(std::string* why) {
    close();
    for (const PATH& p : data_files) {
      FDB f = fm_fdb;
      f.fdb_path = p;
      f.fdb_kind = FI_KIND_DISK;
      f.fdb_date[0] = f.fdb_date[1] = 0xFFFFFFFFu;
      f.fdb_opt = 0;
      if (!get_struct_date(&f) || !has_elements(&f)) continue;
      FDB sf;
      struct_fdb(&f, &sf);
      if (fm_locate(&sf)) continue;  // written before
      struct_fdb(&f, &sf);
      // Not described: not in the FILE design file, no INITIAL or ELEMENT
      // design file, no elements in step.
      if (fm_create(&sf, com->com_gbl_scope) || sf.fdb_stat == FI_NOT_IN_DICT || sf.fdb_stat == FI_ELEM_DATE ||
          sf.fdb_stat == FI_NO_DESIGN)
        continue;
      *why = "cannot write the structure file of " + std::string(p.path_nam, 8) + ": status " +
             std::to_string(sf.fdb_stat);
      return false;
    }
    return true;
  }

  bool create_or_open(const std::string& name, std::string* why) {
    if (!is_ap(fdb.fdb_path.path_ap, "0AD")) {
      bool seen = false;
      for (const PATH& p : data_files) seen = seen || std::memcmp(&p, &fdb.fdb_path, sizeof(PATH)) == 0;
      if (!seen) data_files.push_back(fdb.fdb_path);
    }
    // Written before the dictionary exists: no look-ups, no directory record.
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    FDB keep = fdb;
    if (!fm_create(&fdb, com->com_gbl_scope)) {
      if (fdb.fdb_stat != FI_FILE_EXISTS) {
        *why = "cannot create " + name + ": status " + std::to_string(fdb.fdb_stat);
        return false;
      }
      fdb = keep;
      fdb.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
      if (!fm_open(&fdb, com->com_gbl_scope)) {
        *why = "cannot open " + name + ": status " + std::to_string(fdb.fdb_stat);
        return false;
      }
    }
    arb = fdb.fdb_arb;
    return true;
  }

  bool put(std::vector<uint8_t>& rec, std::string* why) {
    if (arb == nullptr) {
      *why = "rec before file";
      return false;
    }
    arb->arb_rec = rec.data();
    arb->arb_rlen = uint16_t(rec.size());
    arb->arb_cur_len = uint16_t(rec.size());
    arb->arb_key_no = 0;
    arb->arb_mod = 0;
    if (fm_write(arb)) return true;
    uint32_t stat = arb->arb_stat;
    if (stat == FI_DUP_KEY && fdb.fdb_nkey != 0) {
      // The record is there already by its first key: written again. A
      // duplicate of another key leaves no such record, and the duplicate
      // is what is reported.
      std::vector<uint8_t> held(rec.size());
      arb->arb_rec = held.data();
      std::memcpy(held.data(), rec.data(), rec.size());
      arb->arb_mod = ARB_EXACT | ARB_HOLD;
      if (fm_read(arb)) {
        arb->arb_rec = rec.data();
        arb->arb_mod = 0;
        if (fm_rewrite(arb)) return true;
        stat = arb->arb_stat;
      }
      arb->arb_rec = rec.data();
    }
    *why = "cannot write record: status " + std::to_string(stat);
    return false;
  }
};

// Splits a line into words; "..." keeps blanks inside one word.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char ch : line) {
    if (ch == '"') {
      quoted = !quoted;
      any = true;
    } else if (ch == '#' && !quoted) {
      break;
    } else if ((ch == ' ' || ch == '\t') && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += ch;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

bool item(const std::string& w, std::vector<uint8_t>& rec, std::string* why) {
  size_t eq = w.find('=');
  if (eq == std::string::npos) {
    *why = "item without '=': " + w;
    return false;
  }
  char* end;
  unsigned long off = std::strtoul(w.c_str(), &end, 10);
  std::string v = w.substr(eq + 1);
  auto number = [&](size_t width) {
    unsigned long n = std::strtoul(v.c_str() + v.find(':') + 1, nullptr, 0);
    if (off + width > rec.size()) return false;
    if (width == 1) rec[off] = uint8_t(n);
    else if (width == 2) put_le16(rec.data() + off, uint16_t(n));
    else put_le32(rec.data() + off, uint32_t(n));
    return true;
  };
  bool ok;
  if (v.rfind("u8:", 0) == 0) ok = number(1);
  else if (v.rfind("u16:", 0) == 0) ok = number(2);
  else if (v.rfind("u32:", 0) == 0) ok = number(4);
  else if (v.rfind("zero:", 0) == 0) {
    size_t n = std::strtoul(v.c_str() + 5, nullptr, 10);
    ok = off + n <= rec.size();
    if (ok) std::memset(rec.data() + off, 0, n);
  } else {
    ok = off + v.size() <= rec.size();
    if (ok) std::memcpy(rec.data() + off, v.data(), v.size());
  }
  if (!ok) *why = "item beyond the record: " + w;
  return ok;
}
}  // namespace

int mkdata_load_text(const std::string& text, std::string* err, const std::string& base_dir) {
  Loader l;
  std::istringstream in(text);
  std::string line;
  int no = 0;
  std::string why;
  bool ok = true;
  while (ok && std::getline(in, line)) {
    ++no;
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (w[0] == "messages" && w.size() == 3) {
      std::string src = w[1];
      if (!src.empty() && src[0] != '/' && !base_dir.empty()) src = base_dir + "/" + src;
      ok = l.messages(src, w[2], &why);
    } else if (w[0] == "file" && (w.size() == 2 || w.size() == 4)) {
      ok = l.open(w[1], w.size() == 4 ? w[2].c_str() : nullptr, w.size() == 4 ? w[3].c_str() : nullptr, &why);
    } else if (w[0] == "rec") {
      std::vector<uint8_t> rec(l.arb != nullptr ? l.fdb.fdb_rlen : 0, ' ');
      for (size_t i = 1; ok && i < w.size(); ++i) ok = item(w[i], rec, &why);
      if (ok) ok = l.put(rec, &why);
    } else {
      ok = false;
      why = "unknown statement: " + w[0];
    }
  }
  if (ok) ok = l.structure_files(&why);
  l.close();
  if (!ok && err != nullptr) *err = "line " + std::to_string(no) + ": " + why;
  return ok ? 1 : 0;
}

int mkdata_load_file(const char* path, std::string* err) {
  std::ifstream f(path);
  if (!f) {
    if (err != nullptr) *err = std::string("cannot read ") + path;
    return 0;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  return mkdata_load_text(ss.str(), err, dir);
}
