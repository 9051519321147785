// Loader of data-directory descriptions (mkdata.h).
#include "mkdata.h"

#include "mkcmpl.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/design.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "filemgr/layouts.h"
#include "program/bi.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/system.h"
#include "dictionary/ddcompile.h"
#include "dictionary/records.h"
#include "dictionary/dictionary.h"
#include "screen/screen.h"

namespace {
// The design files of an application that kivo-mkdata gives their
// directory entry and dictionary description, with the number that the two
// share (the structure date's second word and the file numbers): those a
// process line needs (its record and its statements' file), and those of
// the data files and fields the description writes.
struct DesignFile {
  const char* name;
  uint32_t number;
};
constexpr DesignFile kProcessDesignFiles[] = {{"PROCESS", 91}, {"STMT", 92}};
constexpr DesignFile kDataDesignFiles[] = {{"ELEMENT", 93}, {"FILE", 94}, {"INITIAL", 95}};
// The installation's own applications: their design files are written by
// the installation's description and read without directory entries.
constexpr const char* kInstallationApps[] = {"0SA", "0LA", "0AD"};
bool installation_app(const char* ap3) {
  for (const char* ap : kInstallationApps)
    if (std::memcmp(ap, ap3, 3) == 0) return true;
  return false;
}
constexpr uint32_t kDesignStructDay = 7000;  // the structure date's day
constexpr size_t kFileRecSize = 304;         // a FILE design record

constexpr size_t kProcKeyLen = 31;     // a PROCESS record's key: type, name (30)
constexpr size_t kProcStamp = 72;      // its stamp (day, hundredths)
constexpr size_t kProcModified = 80;   // its modification stamp

struct Loader {
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
  ARB* arb = nullptr;
  std::vector<PATH> data_files;  // files that the dictionary may describe
  std::string open_id;           // name, application and version of the open file

  void close() {
    open_id.clear();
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

  // The design file of a record form, opened unless it is open already.
  bool use(const std::string& name, const char* ap, const char* ver, std::string* why) {
    std::string id = name + "/" + (ap != nullptr ? ap : "") + "/" + (ver != nullptr ? ver : "");
    if (arb != nullptr && id == open_id) return true;
    if (!open(name, ap, ver, why)) return false;
    open_id = id;
    return true;
  }

  // The MESSAGE file of a version, given its records.
  bool messages(const std::string& ver, const std::vector<std::vector<uint8_t>>& recs, std::string* why) {
    close();
    char code[3] = {ver[0], ver[1], ' '};
    INIT_DMSG_FDB(&fdb, kdb, sdb, code);
    if (!create_or_open("MESSAGE " + ver, why)) return false;
    for (std::vector<uint8_t> rec : recs)
      if (!put(rec, why)) return false;
    return true;
  }

  // Whether the data directory's PROCESS design file of (ap, ver) holds
  // the process `key` (type and 30-character name).
  bool has_process(const std::string& ap, const std::string& ver, const uint8_t* key) {
    return has_record("PROCESS", ap, ver, key, kProcKeyLen);
  }

  // Whether the data directory's file holds a record whose first key is
  // the `len` bytes at `key`.
  bool has_record(const char* file, const std::string& ap, const std::string& ver, const uint8_t* key,
                  size_t len) {
    close();
    if (!sys_fdb_by_name(file, &fdb, kdb, sdb, ap.c_str(), ver.c_str())) return false;
    fdb.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    if (!fm_open(&fdb, com->com_gbl_scope)) return false;
    arb = fdb.fdb_arb;
    std::vector<uint8_t> rec(fdb.fdb_rlen, ' ');
    std::memcpy(rec.data(), key, std::min(len, rec.size()));
    arb->arb_rec = rec.data();
    arb->arb_rlen = uint16_t(rec.size());
    arb->arb_key_no = 0;
    arb->arb_mod = ARB_EXACT;
    bool found = fm_read(arb) != 0;
    close();
    return found;
  }

  // The names of the design files (8 characters) whose description in
  // the dictionary of "0AD" holds a translated field.
  std::set<std::string> translated_design_files() {
    std::set<std::string> names;
    FDB ef;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DELEM_FDB(&ef, k, sd, "0AD", "00");
    if (!FM_OPEN(&ef, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return names;
    dd_each(ef.fdb_arb, 0, nullptr, 0, uint16_t(kDelemSize), [&](const uint8_t* r) {
      if (r[delem_off::xlate] == '1') names.insert(std::string(reinterpret_cast<const char*>(r + delem_off::file), 8));
      return true;
    });
    FM_CLOSE(ef.fdb_arb, 0);
    return names;
  }

  // Writes the structure file of every data file the description wrote
  // that has none yet and whose dictionary (FILE and ELEMENT design
  // records) describes it; a file the dictionary does not describe keeps
  // none. Design files are among them, dated by the dictionary of "0AD"
  // as the bootstrap dates them: those of the installation's own
  // applications, and those of other applications whose description
  // holds a translated field (a handle that reads one in another
  // language builds its translation map from the structure file).
  bool structure_files(std::string* why) {
    close();
    installation_design_files();
    const std::set<std::string> translated = translated_design_files();
    for (const PATH& p : data_files) {
      FDB f = fm_fdb;
      f.fdb_path = p;
      f.fdb_kind = FI_KIND_DISK;
      f.fdb_date[0] = f.fdb_date[1] = 0xFFFFFFFFu;
      f.fdb_opt = 0;
      const bool design = is_ap(p.path_ap, "0AD");
      if (design && !installation_app(p.path_src_ap) &&
          translated.count(std::string(p.path_nam, sizeof p.path_nam)) == 0)
        continue;
      const bool dated = design ? bs_dictionary_date(p, f.fdb_date) : get_struct_date(&f) != 0;
      if (!dated || !has_elements(&f)) continue;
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

  // A directory entry (SYSDIR record) whose line leaves the structure
  // date out (blanks) and that names a file the compile gave a FILE record
  // (of its application, in its version or, for an entry of no version, of
  // the first version compiled) gets that record's structure date, so that
  // the file opens against the compiled dictionary.
  bool dated_entries(const std::vector<std::vector<uint8_t>>& dir, const std::vector<MkDesign>& designs,
                     int* line, std::string* why) {
    for (std::vector<uint8_t> r : dir) {
      if (r.size() < DIR_SIZE || std::memcmp(r.data() + DIR_DATE, "        ", 8) != 0) continue;
      const std::string ap(reinterpret_cast<const char*>(r.data() + DIR_AP), 3),
          ver(reinterpret_cast<const char*>(r.data() + DIR_VER), 2),
          name(reinterpret_cast<const char*>(r.data() + DIR_NAM), 8);
      const auto d = std::find_if(designs.begin(), designs.end(), [&](const MkDesign& m) {
        return m.is_file && m.ap == ap && m.file == name && (ver == "  " || ver == m.ver);
      });
      if (d == designs.end()) continue;
      *line = d->line;
      if (!mk_struct_date(d->ap, d->ver, d->file, r.data() + DIR_DATE)) {
        *why = "the compile left no FILE record of " + name + " for its directory entry";
        return false;
      }
      if (!use("SYSDIR", nullptr, nullptr, why) || !put(r, why)) return false;
    }
    close();
    return true;
  }

  void note_data_file(const PATH& path) {
    bool seen = false;
    for (const PATH& p : data_files) seen = seen || std::memcmp(&p, &path, sizeof(PATH)) == 0;
    if (!seen) data_files.push_back(path);
  }

  // The design files of the installation's own applications that the
  // dictionary of "0AD" names and that the lines or the compile wrote,
  // among the files that may get a structure file.
  void installation_design_files() {
    FDB fi;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DFI_FDB(&fi, k, s, "0AD", "00");
    if (!FM_OPEN(&fi, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return;
    std::vector<std::string> names;
    dd_each(fi.fdb_arb, 0, nullptr, 0, uint16_t(kFileRecSize), [&](const uint8_t* r) {
      std::string name(reinterpret_cast<const char*>(r), 8);
      names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
      return true;
    });
    FM_CLOSE(fi.fdb_arb, 0);
    for (const char* ap : kInstallationApps)
      for (const std::string& name : names) {
        // Only those there: a design file nothing wrote stays away.
        FDB d;
        if (!sys_fdb_by_name(name.c_str(), &d, k, s, ap, "00") || !is_ap(d.fdb_path.path_ap, "0AD") ||
            !FM_OPEN(&d, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15))
          continue;
        FM_CLOSE(d.fdb_arb, 0);
        note_data_file(d.fdb_path);
      }
  }

  // A data file, and a design file of an application other than the
  // installation's own, is noted for its structure file here; the design
  // files of the installation's own applications are collected at the
  // end, with those the compile wrote (installation_design_files).
  bool create_or_open(const std::string& name, std::string* why) {
    if (!is_ap(fdb.fdb_path.path_ap, "0AD") || !installation_app(fdb.fdb_path.path_src_ap))
      note_data_file(fdb.fdb_path);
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

// Splits a line into words; "..." keeps blanks inside one word. A quote
// left open sets *open.
std::vector<std::string> words(const std::string& line, bool* open) {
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
  *open = quoted;
  return out;
}

// A number in decimal or 0x hex, the whole text, not above max.
bool number(const std::string& v, uint64_t max, uint64_t* out) {
  bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
  const char* digits = v.c_str() + (hex ? 2 : 0);
  unsigned char first = static_cast<unsigned char>(digits[0]);
  if (hex ? !std::isxdigit(first) : !std::isdigit(first)) return false;
  char* end;
  errno = 0;
  unsigned long long n = std::strtoull(digits, &end, hex ? 16 : 10);
  if (*end != '\0' || errno != 0 || n > max) return false;
  *out = n;
  return true;
}

bool item(const std::string& w, std::vector<uint8_t>& rec, std::string* why) {
  size_t eq = w.find('=');
  uint64_t off;
  if (eq == std::string::npos || !number(w.substr(0, eq), 0xFFFF, &off)) {
    *why = "item without OFFSET=: " + w;
    return false;
  }
  std::string v = w.substr(eq + 1);
  // A typed value: u8:, u16:, u32: a number of that width, zero:LEN zero
  // bytes; anything else is text.
  static const struct {
    const char* prefix;
    size_t width;  // 0: the number is the length
    uint64_t max;
  } kTyped[] = {{"u8:", 1, 0xFF}, {"u16:", 2, 0xFFFF}, {"u32:", 4, 0xFFFFFFFF}, {"zero:", 0, 0xFFFF}};
  uint64_t n = 0;
  size_t width = v.size();
  int typed = -1;
  for (int k = 0; k < 4 && typed < 0; ++k) {
    size_t p = std::strlen(kTyped[k].prefix);
    if (v.compare(0, p, kTyped[k].prefix) != 0) continue;
    if (!number(v.substr(p), kTyped[k].max, &n)) {
      *why = "bad value: " + w;
      return false;
    }
    typed = k;
    width = kTyped[k].width != 0 ? kTyped[k].width : size_t(n);
  }
  if (off + width > rec.size()) {
    *why = "item beyond the record: " + w;
    return false;
  }
  uint8_t* at = rec.data() + off;
  if (typed < 0) std::memcpy(at, v.data(), width);
  else if (typed == 3) std::memset(at, 0, width);
  else if (width == 1) at[0] = uint8_t(n);
  else if (width == 2) put_le16(at, uint16_t(n));
  else put_le32(at, uint32_t(n));
  return true;
}

// Fields of the named record forms. Kinds: 't' text, blank-filled to the
// width; 'n' little-endian number of 1, 2 or 4 bytes; 's' stamp "DAY,HUNDREDTHS"
// (two u32); 'b' one byte, a number or one character that is not a digit;
// 'l' up to width/4 texts of 4 characters separated by commas;
// 'p' "AP:FILE" (application 3, file 8).
struct NamedField {
  const char* name;
  uint16_t off;
  uint16_t width;
  char kind;
};

bool named_field(const NamedField& f, const std::string& v, std::vector<uint8_t>& rec, std::string* why) {
  uint8_t* at = rec.data() + f.off;
  uint64_t n, m;
  switch (f.kind) {
    case 't':
      if (v.size() > f.width) break;
      put_text(at, f.width, v.data(), v.size());
      return true;
    case 'n':
      if (!number(v, f.width == 1 ? 0xFFu : f.width == 2 ? 0xFFFFu : 0xFFFFFFFFu, &n)) break;
      if (f.width == 1) at[0] = uint8_t(n);
      else if (f.width == 2) put_le16(at, uint16_t(n));
      else put_le32(at, uint32_t(n));
      return true;
    case 's': {
      size_t comma = v.find(',');
      if (comma == std::string::npos || !number(v.substr(0, comma), 0xFFFFFFFFu, &n) ||
          !number(v.substr(comma + 1), 0xFFFFFFFFu, &m))
        break;
      put_le32(at, uint32_t(n));
      put_le32(at + 4, uint32_t(m));
      return true;
    }
    case 'l': {
      std::vector<std::string> parts;
      size_t from = 0;
      for (size_t comma; (comma = v.find(',', from)) != std::string::npos; from = comma + 1)
        parts.push_back(v.substr(from, comma - from));
      parts.push_back(v.substr(from));
      bool fits = parts.size() * 4 <= f.width;
      for (const std::string& part : parts) fits = fits && part.size() <= 4;
      if (!fits) break;
      for (size_t i = 0; i < parts.size(); ++i) put_text(at + 4 * i, 4, parts[i].data(), parts[i].size());
      return true;
    }
    case 'b':  // one byte: a number, or one character that is not a digit
      if (v.size() == 1 && !std::isdigit(static_cast<unsigned char>(v[0]))) {
        at[0] = uint8_t(v[0]);
        return true;
      }
      if (!number(v, 0xFFu, &n)) break;
      at[0] = uint8_t(n);
      return true;
    case 'p': {
      size_t colon = v.find(':');
      if (colon == std::string::npos || colon > 3 || v.size() - colon - 1 > 8) break;
      put_text(at, 3, v.data(), colon);
      put_text(at + 3, 8, v.data() + colon + 1, v.size() - colon - 1);
      return true;
    }
  }
  *why = std::string("bad value of ") + f.name + ": " + v;
  return false;
}

// The items of a named record form from word `from` on: NAME=VALUE of the
// form's fields, then OFFSET=VALUE items as in a rec line.
bool named_items(const std::vector<std::string>& w, size_t from, const NamedField* fields, size_t count,
                 std::vector<uint8_t>& rec, std::string* why) {
  std::vector<std::string> raw;
  for (size_t i = from; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      *why = "item without '=': " + w[i];
      return false;
    }
    std::string key = w[i].substr(0, eq);
    if (key[0] >= '0' && key[0] <= '9') {
      raw.push_back(w[i]);
      continue;
    }
    const NamedField* f = nullptr;
    for (size_t k = 0; k < count && f == nullptr; ++k)
      if (key == fields[k].name) f = fields + k;
    if (f == nullptr) {
      *why = "unknown field: " + key;
      return false;
    }
    if (!named_field(*f, w[i].substr(eq + 1), rec, why)) return false;
  }
  for (const std::string& r : raw)
    if (!item(r, rec, why)) return false;
  return true;
}

// At least `count` words (usage: what they are), with the application id
// and version in words 1 and 2.
bool ap_ver(const std::vector<std::string>& w, size_t count, const char* usage, std::string* why) {
  if (w.size() < count) {
    *why = std::string(usage) + " expected";
    return false;
  }
  if (w[1].size() != 3 || w[2].size() != 2) {
    *why = "application id of 3 and version of 2 characters expected: " + w[1] + " " + w[2];
    return false;
  }
  return true;
}

// A process type by number (1-18) or name (MENU, INPUT...).
bool proc_type(const std::string& v, uint8_t* type, std::string* why) {
  uint64_t n;
  if (number(v, 18, &n) && n >= 1) {
    *type = uint8_t(n);
    return true;
  }
  for (int t = 1; t <= 18; ++t)
    if (v == ut_getProcTypeStr(t)) {
      *type = uint8_t(t);
      return true;
    }
  *why = "no process type " + v;
  return false;
}

bool name_word(const std::string& v, size_t width, const char* what, std::string* why) {
  if (!v.empty() && v.size() <= width) return true;
  *why = std::string(what) + " of 1 to " + std::to_string(width) + " characters expected: " + v;
  return false;
}

constexpr NamedField kProcessFields[] = {
    {"desc", 39, 30, 't'},   {"save", 70, 1, 't'},      {"retain", 71, 1, 'n'},   {"stamp", kProcStamp, 8, 's'},
    {"modified", kProcModified, 8, 's'}, {"secr", 90, 16, 'l'},    {"rights", 106, 3, 't'},  {"share", 110, 1, 't'},
    {"pcf", 111, 11, 'p'},    {"key", 133, 22, 't'},    {"map", 155, 22, 't'},    {"mode", 36, 1, 't'},
    {"heading", 246, 60, 't'}, {"title", 308, 60, 't'}, {"pgh", 380, 1, 't'}, {"colh", 381, 1, 't'},
};
constexpr NamedField kApplFields[] = {{"desc", 14, 30, 't'}, {"keep", 290, 6, 't'}, {"stamp", 296, 8, 's'}};
constexpr NamedField kParamFields[] = {{"title", 0, 30, 't'}, {"lang", 35, 3, 't'}};
constexpr NamedField kFileFields[] = {
    {"kind", 12, 1, 'n'},    {"org", 13, 1, 'n'},        {"title", 23, 30, 't'},   {"recproc", 53, 30, 't'},
    {"rlen", 98, 2, 'n'},    {"number", 100, 4, 'n'},    {"number2", 104, 4, 'n'}, {"compiled", 124, 8, 's'},
    {"struct", 132, 8, 's'}, {"keys", 180, 1, 'n'},
};
constexpr NamedField kElementFields[] = {
    {"number", 0, 4, 'n'},    {"work", 4, 1, 't'},      {"kind", 27, 1, 'n'},     {"offset", 50, 2, 'n'},
    {"len", 52, 2, 'n'},      {"occ", 54, 2, 'n'},      {"file", 56, 8, 't'},     {"seq", 64, 4, 'n'},
    {"id", 68, 8, 's'},       {"changed", 76, 8, 's'},  {"compiled", 84, 8, 's'}, {"label", 95, 30, 't'},
    {"keytype", 189, 1, 'n'}, {"keyno", 190, 1, 'n'},   {"type", 302, 1, 'n'},    {"init", 303, 60, 't'},
    {"null", 363, 33, 't'},   {"mask", 396, 60, 't'},   {"dmask", 456, 60, 't'},  {"digits", 587, 1, 'n'},
    {"decimals", 588, 1, 'n'}, {"tokname", 28, 22, 't'},  {"toklen", 578, 2, 'n'},
    // "1": the text is shown translated into a handle's language (of a
    // compiled element, its FIELD record's byte, which the compile copies).
    {"translate", 591, 1, 't'},
    // The range kinds and values, which a compiled element's domain takes:
    // a number whose range ends at 255 is stored in one byte.
    {"rng1kind", 516, 1, 'n'}, {"rng2kind", 517, 1, 'n'}, {"rng1", 518, 30, 't'},   {"rng2", 548, 30, 't'},
    {"last", 28, 22, 't'},  // a group header's last field
};
// Design widgets: the key (owner, place, sequence), size, name, resource,
// widget type, text, label, tab value, shortcut letter and style.
constexpr NamedField kWidgetFields[] = {
    {"ftype", 35, 1, 'n'},    {"frame", 36, 4, 'n'},     {"image", 40, 1, 'n'},    {"slot", 41, 1, 'n'},
    {"child", 44, 4, 'n'},    {"row", 48, 4, 'n'},       {"col", 52, 4, 'n'},      {"seq", 60, 4, 'n'},
    {"rows", 64, 4, 'n'},     {"cols", 68, 4, 'n'},      {"name", 72, 30, 't'},    {"reskind", 102, 1, 'n'},
    {"resap", 103, 3, 't'},   {"resname", 106, 30, 't'}, {"wtype", 136, 1, 'n'},   {"text", 137, 256, 't'},
    {"label", 395, 60, 't'},  {"tab", 488, 2, 'n'},      {"shortcut", 532, 1, 't'}, {"style", 540, 1, 'b'},
    {"restype", 609, 1, 'n'},
};
// Resources: the slot (resource kind), type byte, the four words at 68
// (the last two the change stamp), the data and its stated length.
constexpr NamedField kResourceFields[] = {
    {"slot", 64, 1, 'n'}, {"type", 65, 1, 'n'}, {"dlen", 66, 2, 'n'}, {"w68", 68, 4, 'n'},
    {"w72", 72, 4, 'n'},  {"stamp", 76, 8, 's'},
};
// Characteristics: the image key, position and size, the four attribute
// flags (56-59), colour and the widget flag.
constexpr NamedField kChrFields[] = {
    {"ftype", 31, 1, 'n'}, {"frame", 32, 4, 'n'}, {"image", 36, 1, 'n'},  {"row", 40, 4, 'n'},
    {"col", 44, 4, 'n'},   {"rows", 48, 4, 'n'},  {"cols", 52, 4, 'n'},   {"attr", 56, 4, 't'},
    {"colour", 60, 1, 'n'}, {"box", 61, 1, 't'},
};
// Children: the owner's frame and image, the slot, the child number, the
// child process's application and surface code, and how it is invoked.
constexpr NamedField kChildFields[] = {
    {"ftype", 31, 1, 'n'},  {"frame", 32, 4, 'n'},   {"image", 36, 1, 'n'},   {"slot", 37, 1, 'n'},
    {"no", 40, 4, 'n'},     {"cap", 45, 3, 't'},     {"surface", 78, 4, 't'}, {"depth", 82, 1, 'n'},
    {"invoc", 83, 1, 'n'},  {"cancel", 84, 1, 'n'},  {"chain", 85, 1, 'n'},   {"submit", 86, 1, 'n'},
    {"fldap", 88, 3, 't'},  {"fld", 91, 22, 't'},    {"nobutton", 162, 1, 't'},
};
template <size_t N>
constexpr size_t count_of(const NamedField (&)[N]) {
  return N;
}

// A named record form: the record it builds and the design file it goes
// to; false with why when the line is bad (nothing is written then).
struct Form {
  std::vector<uint8_t> rec;
  std::string file;
  std::string ap, ver;  // empty: the administration file
};

bool process_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  uint8_t type;
  if (!ap_ver(w, 5, "process AP VER TYPE NAME", why) || !proc_type(w[3], &type, why) ||
      !name_word(w[4], 30, "process name", why))
    return false;
  std::vector<uint8_t>& r = f->rec;
  r.assign(440, 0);
  r[0] = type;
  put_text(r.data() + 1, 30, w[4].data(), w[4].size());
  for (auto [off, len] : {std::pair{39, 30}, {90, 16}, {111, 11}, {133, 22}, {155, 22}, {179, 67}, {246, 60},
                          {308, 60}, {368, 8}})
    std::memset(r.data() + off, ' ', size_t(len));
  std::memcpy(r.data() + 106, "111", 3);
  f->file = "PROCESS";
  return named_items(w, 5, kProcessFields, count_of(kProcessFields), r, why);
}

bool appl_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  if (!ap_ver(w, 3, "appl AP VER", why)) return false;
  f->rec.assign(kApplRecSize, ' ');
  init_dap(f->rec.data(), w[1].c_str(), w[2].c_str(), "");
  f->file = "APPL";
  if (!named_items(w, 3, kApplFields, count_of(kApplFields), f->rec, why)) return false;
  std::memcpy(f->rec.data() + 304, f->rec.data() + 296, 8);
  return true;
}

bool param_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  if (!ap_ver(w, 3, "param AP VER", why)) return false;
  f->rec.assign(232, 0);
  std::memset(f->rec.data(), ' ', 30);
  std::memset(f->rec.data() + 35, ' ', 3);
  std::memset(f->rec.data() + 169, ' ', 25);
  f->file = "PARAM";
  f->ap = w[1];
  f->ver = w[2];
  return named_items(w, 3, kParamFields, count_of(kParamFields), f->rec, why);
}

bool file_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  if (!ap_ver(w, 4, "filedef AP VER NAME", why) || !name_word(w[3], 8, "file name", why)) return false;
  std::vector<uint8_t>& r = f->rec;
  r.assign(kFileRecSize, ' ');
  put_text(r.data(), 8, w[3].data(), w[3].size());
  std::memset(r.data() + 98, 0, 202);
  r[12] = 1;
  r[13] = FI_ORG_INDEXED;
  f->file = "FILE";
  return named_items(w, 4, kFileFields, count_of(kFileFields), r, why);
}

// Key 4 of ELEMENT and FIELD (the identity stamp at 68) is unique: without
// id= it is made from the record's file name and name and its sequence.
void default_id(const std::vector<std::string>& w, std::vector<uint8_t>& r) {
  for (size_t i = 4; i < w.size(); ++i)
    if (w[i].rfind("id=", 0) == 0) return;
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < 8 + 22; ++i) h = (h ^ r[i < 8 ? 56 + i : 5 + i - 8]) * 16777619u;
  put_le32(r.data() + 68, h);
  std::memcpy(r.data() + 72, r.data() + 64, 4);
}

bool element_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  if (!ap_ver(w, 4, "element AP VER NAME", why) || !name_word(w[3], 22, "element name", why)) return false;
  std::vector<uint8_t>& r = f->rec;
  r.assign(592, ' ');
  put_le32(r.data(), 0);
  r[4] = '0';
  put_text(r.data() + 5, 22, w[3].data(), w[3].size());
  r[27] = 1;
  std::memset(r.data() + 50, 0, 6);
  put_le16(r.data() + 54, 1);
  std::memset(r.data() + 64, 0, 28);
  r[188] = 0;
  r[189] = 255;
  r[190] = 0;
  std::memset(r.data() + 300, 0, 3);
  r[302] = 1;
  r[516] = r[517] = 255;
  std::memset(r.data() + 578, 0, 2);
  std::memset(r.data() + 587, 0, 2);
  f->file = "ELEMENT";
  if (!named_items(w, 4, kElementFields, count_of(kElementFields), r, why)) return false;
  default_id(w, r);
  return true;
}

// Domains: class, type, storage code, masks, ranges, values and the alpha
// attributes (dictionary/internal/ddomain.h); not compiled unless compiled= says.
constexpr NamedField kDomainFields[] = {
    {"class", ddomain_off::cls, 1, 't'},        {"label", ddomain_off::label, 30, 't'},
    {"compiled", ddomain_off::compiled, 8, 's'}, {"len", ddomain_off::length, 2, 'n'},
    {"type", ddomain_off::type, 1, 'n'},        {"eff", ddomain_off::eff_type, 1, 'n'},
    {"norange", ddomain_off::no_rng, 1, 't'},   {"storage", ddomain_off::storage, 1, 'n'},
    {"mask", ddomain_off::st_mask, 60, 't'},    {"dmask", ddomain_off::ds_mask, 60, 't'},
    {"head1", ddomain_off::head1, 30, 't'},     {"head2", ddomain_off::head2, 30, 't'},
    {"baseap", ddomain_off::base_ap, 3, 't'},   {"base", ddomain_off::base_name, 22, 't'},
    {"rng1kind", ddomain_off::rng_kind, 1, 'n'}, {"rng2kind", ddomain_off::rng_kind + 1, 1, 'n'},
    {"rng1", ddomain_off::rng1, 30, 't'},       {"rng2", ddomain_off::rng2, 30, 't'},
    {"init", ddomain_off::init_val, 60, 't'},   {"null", ddomain_off::null_val, 33, 't'},
    {"dspl", ddomain_off::dspl, 1, 'n'},        {"subtype", ddomain_off::subtype, 1, 'n'},
    {"align", ddomain_off::align, 1, 'n'},      {"lower", ddomain_off::lower, 1, 't'},
    {"pad", ddomain_off::pad, 1, 't'},          {"wrap", ddomain_off::wrap, 1, 't'},
    {"sign", ddomain_off::sign, 1, 't'},        {"numxlate", ddomain_off::num_xlate, 1, 't'},
};

bool domain_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  if (!ap_ver(w, 4, "domain AP VER NAME", why) || !name_word(w[3], 22, "domain name", why)) return false;
  std::vector<uint8_t>& r = f->rec;
  r.assign(kDdomainSize, ' ');
  put_text(r.data() + ddomain_off::name, 22, w[3].data(), w[3].size());
  std::memset(r.data() + ddomain_off::compiled, 0xFF, 8);
  std::memset(r.data() + ddomain_off::length, 0, 4);
  r[ddomain_off::storage] = 0;
  r[ddomain_off::rng_kind] = r[ddomain_off::rng_kind + 1] = 255;
  std::memset(r.data() + ddomain_off::dspl, 0, 3);
  f->file = "DOMAIN";
  return named_items(w, 4, kDomainFields, count_of(kDomainFields), r, why);
}

// Fields: a plain field of a file or a work field (work=1) and its domain
// (dictionary/internal/dfield.h); not compiled unless compiled= says.
constexpr NamedField kFieldFields[] = {
    {"number", dfield_off::number, 4, 'n'},     {"work", dfield_off::work, 1, 't'},
    {"kind", dfield_off::kind, 1, 'n'},         {"domain", dfield_off::domain, 22, 't'},
    {"occ", dfield_off::occurs, 2, 'n'},        {"file", dfield_off::file, 8, 't'},
    {"seq", dfield_off::seq, 4, 'n'},           {"id", dfield_off::id, 8, 's'},
    {"compiled", dfield_off::compiled, 8, 's'}, {"label", dfield_off::label, 30, 't'},
    {"head1", dfield_off::head1, 30, 't'},      {"head2", dfield_off::head2, 30, 't'},
    {"row", dfield_off::row, 1, 'n'},           {"col", dfield_off::col, 1, 'n'},
    {"rng1kind", dfield_off::rng_kind, 1, 'n'}, {"rng2kind", dfield_off::rng_kind + 1, 1, 'n'},
    {"rng1", dfield_off::rng1, 30, 't'},        {"rng2", dfield_off::rng2, 30, 't'},
    {"init", dfield_off::init_val, 60, 't'},    {"class", dfield_off::cls, 1, 't'},
    {"xlate", dfield_off::xlate, 1, 't'},       {"validate", dfield_off::validate, 1, 't'},
};

bool field_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  if (!ap_ver(w, 4, "field AP VER NAME", why) || !name_word(w[3], 22, "field name", why)) return false;
  std::vector<uint8_t>& r = f->rec;
  r.assign(kDfieldSize, ' ');
  put_le32(r.data() + dfield_off::number, 0);
  r[dfield_off::work] = '0';
  put_text(r.data() + dfield_off::name, 22, w[3].data(), w[3].size());
  r[dfield_off::kind] = 1;
  put_le16(r.data() + dfield_off::occurs, 0);
  std::memset(r.data() + dfield_off::seq, 0, 8 + 8);
  std::memset(r.data() + dfield_off::compiled, 0xFF, 8);
  r[dfield_off::col] = r[dfield_off::row] = 0;
  r[dfield_off::rng_kind] = r[dfield_off::rng_kind + 1] = 255;
  r[dfield_off::key_type] = r[dfield_off::key_no] = 255;  // not a key
  f->file = "FIELD";
  if (!named_items(w, 4, kFieldFields, count_of(kFieldFields), r, why)) return false;
  default_id(w, r);
  return true;
}

// ---------------------------------------------------------------- compiled design
//
// In an application version named by a compile line, a filedef line
// writes the file's RECORD record and an element line a FIELD record (a
// work field's at the compile run) and, unless domain= or tokname= names
// one, a DOMAIN record of the element's name made from its type words.
// What a line states of the compiled records (offsets, lengths, types,
// digits, numbers, record length, keys, raw items at compiled offsets) is
// checked after the compile (mkcmpl.h).

// The offsets a word writes in a form record of `size` bytes: where a
// record of zeros and one of ones agree after it.
std::vector<size_t> written_by(const std::string& word, size_t size, const NamedField* fields, size_t count) {
  std::vector<uint8_t> zeros(size, 0), ones(size, 0xFF);
  std::string why;
  const std::vector<std::string> w{word};
  named_items(w, 0, fields, count, zeros, &why);
  named_items(w, 0, fields, count, ones, &why);
  std::vector<size_t> at;
  for (size_t i = 0; i < size; ++i)
    if (zeros[i] == ones[i]) at.push_back(i);
  return at;
}

// The value a word states of the compiled record: the bytes it wrote in
// `rec`, from its first offset to its last.
MkStated stated(const std::string& word, const std::vector<size_t>& at, const std::vector<uint8_t>& rec) {
  return MkStated{at.front(), std::vector<uint8_t>(rec.begin() + long(at.front()), rec.begin() + long(at.back()) + 1),
                  word};
}

std::string word_key(const std::string& word) { return word.substr(0, word.find('=')); }
bool raw_word(const std::string& word) { return !word.empty() && word[0] >= '0' && word[0] <= '9'; }

// The class bytes (row, column: values 0 to 3) of a number's group.
std::pair<uint8_t, uint8_t> group_class(uint32_t number) {
  const uint32_t g = number / kDdGroupSpan;
  if (g == 0 || g > 12) return {0, 0};
  return {uint8_t((g - 1) / 4 + 1), uint8_t((g - 1) % 4)};
}

bool record_design(const std::vector<std::string>& w, Form* f, MkDesign* d, std::string* why) {
  Form full;
  if (!file_form(w, &full, why)) return false;
  for (size_t i = 4; i < w.size(); ++i) {
    if (word_key(w[i]) == "compiled") {
      *why = "compiled= is the compile's own for a compiled file: " + w[i];
      return false;
    }
    // The structure date the file's data files carry, which the compile's
    // own date gives way to.
    if (word_key(w[i]) == "struct")
      d->struct_date.assign(full.rec.begin() + long(dfile_struct::date), full.rec.begin() + long(dfile_struct::date) + 8);
  }
  std::vector<uint8_t>& r = f->rec;
  r.assign(full.rec.begin(), full.rec.begin() + long(kDrecordSize));
  std::memset(r.data() + drecord_off::rlen, ' ', kDrecordSize - drecord_off::rlen);
  put_le32(r.data() + dfile_off::number, 0);
  put_le32(r.data() + dfile_off::number2, 0);
  for (size_t i = 4; i < w.size(); ++i) {
    const std::string key = word_key(w[i]);
    const std::vector<size_t> at = written_by(w[i], kFileRecSize, kFileFields, count_of(kFileFields));
    if (at.empty()) continue;
    if (key == "rlen" || key == "number" || key == "number2" || key == "keys" ||
        (raw_word(w[i]) && at.back() >= drecord_off::rlen))
      d->checks.push_back(stated(w[i], at, full.rec));
    if (raw_word(w[i]) && at.front() < drecord_off::rlen && at.back() >= drecord_off::rlen) {
      *why = "item across the compiled part of the record: " + w[i];
      return false;
    }
  }
  d->number = get_le32(full.rec.data() + dfile_off::number);
  d->number2 = get_le32(full.rec.data() + dfile_off::number2);
  put_le32(r.data() + dfile_off::number2, d->number2);
  if (d->number != 0) {
    put_le32(r.data() + dfile_off::number, d->number);
    const auto [row, col] = group_class(d->number);
    if (row != 0) r[dfile_lay::row] = uint8_t('0' + row), r[dfile_lay::col] = uint8_t('0' + col);
  }
  f->file = "RECORD";
  d->is_file = true;
  d->file.assign(reinterpret_cast<const char*>(r.data()), 8);
  return true;
}

// The storage mask of a number without mask=: the integer digits and
// decimals stated, else the nines a binary of the stated length holds.
std::string nines(const std::vector<uint8_t>& e) {
  size_t ints = e[delem_off::hi], decs = e[delem_off::lo];
  if (ints == 0 && decs == 0) {
    const uint16_t len = get_le16(e.data() + delem_off::length);
    ints = len == 1 ? 2 : len == 2 ? 4 : 9;
  }
  return std::string(ints, '9') + (decs != 0 ? "." + std::string(decs, '9') : "");
}

// The domain an element line's type words make (dictionary/internal/ddomain.h).
bool made_domain(const std::vector<uint8_t>& e, bool masked, std::vector<uint8_t>* out, std::string* why) {
  namespace dm = ddomain_off;
  namespace el = delem_off;
  std::vector<uint8_t>& d = *out;
  d.assign(kDdomainSize, ' ');
  std::memcpy(d.data() + dm::name, e.data() + el::name, el::kNameLen);
  std::memset(d.data() + dm::compiled, 0xFF, 8);
  std::memset(d.data() + dm::length, 0, 4);
  d[dm::storage] = 0;
  d[dm::rng_kind] = e[el::rng_kind];
  d[dm::rng_kind + 1] = e[el::rng_kind + 1];
  std::memcpy(d.data() + dm::rng1, e.data() + el::rng_lo, el::kRngLen);
  std::memcpy(d.data() + dm::rng2, e.data() + el::rng_hi, el::kRngLen);
  std::memset(d.data() + dm::dspl, 0, 3);
  d[dm::dspl] = e[el::dspl];
  // The element types by the designer's type and storage code.
  static const struct {
    uint8_t elem, type, storage;
    bool numeric;
  } kTypes[] = {{1, 4, 1, false},  {3, 2, 3, false},  {4, 2, 3, false}, {5, 1, 1, true},   {6, 2, 1, false},
                {7, 2, 1, false},  {8, 1, 2, true},   {9, 2, 2, false}, {10, 2, 2, false}, {11, 3, 1, false},
                {12, 1, 3, true}};
  const auto* t = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& k) { return k.elem == e[el::type]; });
  if (t == std::end(kTypes)) {
    *why = "no compiled element has type " + std::to_string(e[el::type]);
    return false;
  }
  d[dm::type] = t->type;
  d[dm::storage] = t->storage;
  if (t->elem == 1) std::memcpy(d.data() + dm::length, e.data() + el::length, 2);
  std::memcpy(d.data() + dm::st_mask, e.data() + el::st_mask, el::kTextLen);
  // A BINARY with a token width holds the numbers of the tokens of an
  // alpha domain that wide (the element's own name names its tokens).
  const uint16_t toklen = get_le16(e.data() + el::tok_len);
  if (toklen != 0 && t->elem == 5) {
    d[dm::type] = 4;
    d[dm::storage] = 2;
    put_le16(d.data() + dm::length, toklen);
  } else if (t->numeric && !masked) {
    const std::string m = nines(e);
    put_text(d.data() + dm::st_mask, el::kTextLen, m.data(), m.size());
  }
  std::memcpy(d.data() + dm::ds_mask, e.data() + el::ds_mask, el::kTextLen);
  std::memcpy(d.data() + dm::null_val, e.data() + el::null_val, el::kNullLen);
  return true;
}

// An element line of a compiled version: the FIELD record into `f` (kept
// in `d` for a work field, which the compile run writes), its made domain
// into `dom` (empty when the line names a domain).
bool element_design(std::vector<std::string> w, Form* f, Form* dom, MkDesign* d, std::string* why) {
  namespace fl = dfield_off;
  namespace el = delem_off;
  std::string domain;
  for (size_t i = 4; i < w.size(); ++i) {
    const std::string key = word_key(w[i]);
    // The name at 28 is the domain of a plain field, the last field of a
    // group (last=) or the base of a substring or synonym (base=).
    if (key == "domain" || key == "tokname" || key == "last" || key == "base") {
      domain = w[i].substr(key.size() + 1);
      w.erase(w.begin() + long(i--));
    } else if (key == "compiled") {
      *why = "compiled= is the compile's own for a compiled element: " + w[i];
      return false;
    }
  }
  if (domain.size() > fl::kNameLen) {
    *why = "domain name longer than 22 characters: " + domain;
    return false;
  }
  Form full;
  if (!element_form(w, &full, why)) return false;
  const std::vector<uint8_t>& e = full.rec;
  std::vector<uint8_t>& r = f->rec;
  r.assign(kDfieldSize, ' ');
  put_le32(r.data() + fl::number, 0);
  std::memcpy(r.data() + fl::work, e.data() + 4, 1 + fl::kNameLen + 1);  // work flag, name, kind
  std::memcpy(r.data() + fl::occurs, e.data() + el::occurs, 2 + 8 + 4 + 8);  // occurrences, file, sequence, id
  std::memset(r.data() + 76, 0, 8);
  std::memset(r.data() + fl::compiled, 0xFF, 8);
  std::memcpy(r.data() + fl::label, e.data() + el::label, el::kLabelLen);
  r[fl::col] = r[fl::row] = 0;
  r[fl::rng_kind] = r[fl::rng_kind + 1] = 255;
  r[fl::key_type] = r[fl::key_no] = 255;
  std::vector<MkStated> domain_items;
  bool masked = false, keyno = false;
  for (size_t i = 4; i < w.size(); ++i) {
    const std::string key = word_key(w[i]);
    const std::vector<size_t> at = written_by(w[i], kDelemSize, kElementFields, count_of(kElementFields));
    if (at.empty()) continue;
    masked = masked || key == "mask";
    if (key == "init") {
      std::memcpy(r.data() + fl::init_val, e.data() + el::init_val, el::kTextLen);
    } else if (key == "keytype") {
      r[fl::key_type] = e[fl::key_type];
    } else if (key == "keyno") {
      keyno = true;
      r[fl::key_no] = e[fl::key_no];
    } else if (key == "translate") {
      r[fl::xlate] = e[el::xlate];
    } else if (key == "offset" || key == "len" || key == "type" || key == "digits" || key == "decimals" ||
               key == "number" || key == "toklen") {
      d->checks.push_back(stated(w[i], at, e));
    } else if (raw_word(w[i])) {
      const bool to_domain = at.front() >= el::rng_kind && at.back() < el::tok_len;
      if (at.back() < fl::kFirst) {
        for (size_t p : at) r[p] = e[p];
      } else if (!(to_domain || at == std::vector<size_t>{el::dspl}) || !domain.empty()) {
        d->checks.push_back(stated(w[i], at, e));
      }
    }
  }
  // keyno=0 makes the primary key, another number an alternate key.
  if (keyno && r[fl::key_no] == 0) r[fl::key_type] = 0;
  else if (keyno && r[fl::key_type] == 255) r[fl::key_type] = 1;
  d->number = get_le32(e.data() + el::area);
  const bool work = r[fl::work] == '1';
  if (work && d->number != 0) {
    // A stated class (the sharing codes of 185-186) stays unless the
    // number lies in a numbered group, as for a file.
    const auto [row, col] = group_class(d->number);
    if (row != 0) r[fl::row] = row, r[fl::col] = col;
  }
  if (domain.empty()) {
    if (!made_domain(e, masked, &dom->rec, why)) return false;
    dom->file = "DOMAIN";
    domain.assign(reinterpret_cast<const char*>(e.data() + el::name), fl::kNameLen);
  }
  put_text(r.data() + fl::domain, fl::kNameLen, domain.data(), domain.size());
  default_id(w, r);
  f->file = "FIELD";
  d->file.assign(reinterpret_cast<const char*>(r.data() + fl::file), 8);
  d->name.assign(reinterpret_cast<const char*>(r.data() + fl::name), fl::kNameLen);
  if (work) d->field = r;
  return true;
}

// The FIELD and DOMAIN records of a filler field: alpha of `len` bytes
// at sequence `seq` of its file, made as an element line would make them.
bool filler_design(const std::string& ap, const std::string& ver, const std::string& file, const std::string& name,
                   uint32_t seq, uint32_t len, std::vector<uint8_t>* field, std::vector<uint8_t>* domain) {
  const std::string file_name = file.substr(0, file.find_last_not_of(' ') + 1);
  const std::vector<std::string> w{"element", ap, ver, name, "file=" + file_name, "seq=" + std::to_string(seq),
                                   "len=" + std::to_string(len)};
  Form f, dom;
  MkDesign d;
  std::string why;
  if (!element_design(w, &f, &dom, &d, &why)) return false;
  *field = std::move(f.rec);
  *domain = std::move(dom.rec);
  return true;
}

// A process type for an owner field: 0 (the named master widgets) or a
// process type.
bool owner_type(const std::string& v, uint8_t* type, std::string* why) {
  if (v == "0") {
    *type = 0;
    return true;
  }
  return proc_type(v, type, why);
}

// A design WIDGET record: widget KIND of the owner process PTYPE NAME; the
// rest of the record as a master widget's defaults (positions and sizes
// 32767, blank texts), its place 0 and the key's filler bytes blank.
bool widget_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  uint64_t kind;
  uint8_t type;
  if (!ap_ver(w, 6, "widget AP VER KIND PTYPE NAME", why)) return false;
  if (!number(w[3], 0xFFFFFFFFu, &kind)) {
    *why = "widget kind expected: " + w[3];
    return false;
  }
  if (!owner_type(w[4], &type, why) || !name_word(w[5], 30, "process name", why)) return false;
  std::vector<uint8_t>& r = f->rec;
  uint8_t m[kMwdgtSize];
  pi_init_mwdgt(m);
  r.assign(m, m + kDwdgtSize);
  put_le32(r.data() + mwdgt::kind, uint32_t(kind));
  r[mwdgt::ptype] = type;
  put_text(r.data() + mwdgt::pname, 30, w[5].data(), w[5].size());
  std::memset(r.data() + mwdgt::key42, ' ', 2);
  std::memset(r.data() + mwdgt::key57, ' ', 3);
  f->file = "WIDGET";
  return named_items(w, 6, kWidgetFields, count_of(kWidgetFields), r, why);
}

// A property of a widget in the application's property file ATRIBUTE:
// kind "WIDGET", object name the 64-byte key of the widget record that the
// same owner and place words build in a widget line (blank-filled to 128),
// the property name (14) and its value (256).
bool wprop_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  static const char* const kKeyWords[] = {"ftype", "frame", "image", "slot", "child", "row", "col", "seq"};
  std::string prop, value;
  bool has_prop = false, has_value = false;
  std::vector<std::string> key_words(w.begin(), w.begin() + long(std::min<size_t>(w.size(), 6)));
  for (size_t i = 6; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    std::string key = w[i].substr(0, eq);
    if (key == "prop" && eq != std::string::npos) {
      prop = w[i].substr(eq + 1);
      has_prop = true;
    } else if (key == "value" && eq != std::string::npos) {
      value = w[i].substr(eq + 1);
      has_value = true;
    } else if (std::find(std::begin(kKeyWords), std::end(kKeyWords), key) != std::end(kKeyWords)) {
      key_words.push_back(w[i]);
    } else {
      *why = "wprop takes the widget's key words, prop= and value=: " + w[i];
      return false;
    }
  }
  Form widget;
  if (!widget_form(key_words, &widget, why)) return false;
  if (!has_prop || !name_word(prop, kPropPropLen, "property name", why)) {
    if (!has_prop) *why = "wprop without prop=";
    return false;
  }
  if (!has_value || value.size() > kPropValueLen) {
    *why = has_value ? "property value longer than 256 characters" : "wprop without value=";
    return false;
  }
  std::vector<uint8_t>& r = f->rec;
  r.assign(kPropSize, ' ');
  put_text(r.data() + PROP_KIND, kPropKindLen, "WIDGET", 6);
  std::memcpy(r.data() + PROP_NAME, widget.rec.data(), kMwdgtKeySize);
  put_text(r.data() + PROP_PROP, kPropPropLen, prop.data(), prop.size());
  put_text(r.data() + PROP_VALUE, kPropValueLen, value.data(), value.size());
  f->file = "ATRIBUTE";
  return true;
}

// A design RESOURCE record of a named resource: the key (-1, 255, NAME,
// 255, zeros, blanks) with the slot at 64; data=TEXT gives the data (at
// 188) and its length (at 66), size=N makes the data N bytes long (the
// text repeated, else "x"); the record is as long as its data.
bool resource_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  if (!ap_ver(w, 4, "resource AP VER NAME", why) || !name_word(w[3], 30, "resource name", why)) return false;
  constexpr size_t kData = 188, kMax = 2236;
  std::string data;
  uint64_t size = 0;
  bool sized = false;
  std::vector<std::string> rest(w.begin(), w.begin() + 4);
  for (size_t i = 4; i < w.size(); ++i) {
    if (w[i].rfind("data=", 0) == 0) {
      data = w[i].substr(5);
    } else if (w[i].rfind("size=", 0) == 0) {
      sized = true;
      if (!number(w[i].substr(5), kMax - kData, &size)) {
        *why = "bad value of size: " + w[i].substr(5);
        return false;
      }
    } else {
      rest.push_back(w[i]);
    }
  }
  if (!sized) size = data.size();
  if (size > kMax - kData) {
    *why = "resource data longer than " + std::to_string(kMax - kData) + " bytes";
    return false;
  }
  std::vector<uint8_t>& r = f->rec;
  r.assign(kData + size, 0);
  put_le32(r.data(), 0xFFFFFFFFu);
  r[4] = 255;
  put_text(r.data() + 5, 30, w[3].data(), w[3].size());
  r[35] = 255;
  std::memset(r.data() + 42, ' ', 2);
  std::memset(r.data() + 57, ' ', 3);
  std::string fill = data.empty() ? std::string("x") : data;
  for (size_t i = 0; i < size; ++i) r[kData + i] = uint8_t(fill[i % fill.size()]);
  put_le16(r.data() + 66, uint16_t(size));
  f->file = "RESOURCE";
  return named_items(rest, 4, kResourceFields, count_of(kResourceFields), r, why);
}

// A design CHR record (a characteristic) of the process PTYPE NAME: one
// row and column by default, flags and widget flag blank, colour 0.
bool chr_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  uint8_t type;
  if (!ap_ver(w, 5, "chr AP VER PTYPE NAME", why) || !proc_type(w[3], &type, why) ||
      !name_word(w[4], 30, "process name", why))
    return false;
  std::vector<uint8_t>& r = f->rec;
  r.assign(64, 0);
  r[0] = type;
  put_text(r.data() + 1, 30, w[4].data(), w[4].size());
  std::memset(r.data() + 37, ' ', 3);
  put_le32(r.data() + 48, 1);
  put_le32(r.data() + 52, 1);
  std::memset(r.data() + 56, ' ', 4);
  r[61] = ' ';
  f->file = "CHR";
  return named_items(w, 5, kChrFields, count_of(kChrFields), r, why);
}

// A design CHILD record: the child CTYPE CNAME of the owner process PTYPE
// NAME, of the owner's application unless cap= names another; frame 1 of
// type 1, frame level (image 0), slot 0 and child number 1 by default;
// numbers 0, switches "0", texts blank.
bool child_form(const std::vector<std::string>& w, Form* f, std::string* why) {
  uint8_t type, ctype;
  if (!ap_ver(w, 7, "child AP VER PTYPE NAME CTYPE CNAME", why) || !proc_type(w[3], &type, why) ||
      !name_word(w[4], 30, "process name", why) || !proc_type(w[5], &ctype, why) ||
      !name_word(w[6], 30, "child process name", why))
    return false;
  std::vector<uint8_t>& r = f->rec;
  r.assign(188, ' ');
  r[0] = type;
  put_text(r.data() + 1, 30, w[4].data(), w[4].size());
  r[31] = 1;
  put_le32(r.data() + 32, 1);
  r[36] = 0;
  r[37] = 0;
  put_le32(r.data() + 40, 1);
  r[44] = ctype;
  std::memcpy(r.data() + 45, w[1].data(), 3);
  put_text(r.data() + 48, 30, w[6].data(), w[6].size());
  std::memset(r.data() + 78, 0, 9);
  r[87] = '0';
  std::memcpy(r.data() + 114, "00", 2);
  std::memset(r.data() + 149, 0, 2);
  f->file = "CHILD";
  return named_items(w, 7, kChildFields, count_of(kChildFields), r, why);
}

// A statement: owner, place and statement line, encoded by the statement
// editor's parser. The key of the previous statement gives the default
// sequence.
bool stmt_form(const std::vector<std::string>& w, const uint8_t* last_key, uint32_t last_seq, Form* f,
               std::string* why) {
  SeStmtOwner owner;
  if (!ap_ver(w, 6, "stmt AP VER TYPE NAME ... VERB", why) || !proc_type(w[3], &owner.type, why) ||
      !name_word(w[4], 30, "process name", why))
    return false;
  owner.name = w[4];
  size_t i = 5;
  bool has_ep = false, has_seq = false;
  std::string tf;
  for (; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    if (eq == std::string::npos) break;
    std::string key = w[i].substr(0, eq), v = w[i].substr(eq + 1);
    uint64_t n = 0;
    bool ok = true;
    if (key == "tf") {
      tf = v;
      ok = v.size() <= 5;
    } else if (key == "ep") {
      // A number, or one character such as "R".
      has_ep = true;
      if (v.size() == 1 && !std::isdigit(static_cast<unsigned char>(v[0]))) n = uint8_t(v[0]);
      else ok = number(v, 255, &n);
      owner.ep = uint8_t(n);
    } else if (key == "seq") {
      has_seq = true;
      ok = number(v, 0xFFFFFFFFu, &n);
      owner.seq = uint32_t(n);
    } else if (key == "ftype" || key == "image" || key == "slot") {
      ok = number(v, 255, &n);
      (key == "ftype" ? owner.frame_type : key == "image" ? owner.image : owner.slot) = uint8_t(n);
    } else if (key == "frame" || key == "child") {
      ok = number(v, 0xFFFFFFFFu, &n);
      (key == "frame" ? owner.frame : owner.child) = uint32_t(n);
    } else {
      break;  // the verb or an operand
    }
    if (!ok) {
      *why = "bad value of " + key + ": " + v;
      return false;
    }
  }
  if (!has_ep) {
    *why = "statement without ep=";
    return false;
  }
  if (i >= w.size()) {
    *why = "statement without verb";
    return false;
  }
  f->rec.assign(kStmtRecSize, 0);
  uint8_t* r = f->rec.data();
  se_stmt_init(r, owner);
  if (!has_seq) put_le32(r + kStmtSeq, std::memcmp(r, last_key, kStmtSeq) == 0 ? last_seq + 1 : 1);

  std::vector<std::string> operands(w.begin() + long(i) + 1, w.end());
  std::string line;
  SeParseErr err;
  if (!se_layout_line(tf, w[i], operands, &line, &err)) {
    if (err.column == 7) *why = "unknown verb: " + w[i];
    else if (err.column == 1) *why = "T/F columns of more than 5 characters: " + tf;
    else if (err.column == 0) *why = "more operands than " + w[i] + " has";
    else *why = "operand too long for column " + std::to_string(err.column) + " of " + w[i];
    return false;
  }
  if (!se_parse_line(line.data(), line.size(), r, &err)) {
    *why = w[i] + " refused at column " + std::to_string(err.column) + " (" + la_source_words(err.msg) +
           "): " + line.substr(0, line.find_last_not_of(' ') + 1);
    return false;
  }
  f->file = "STMT";
  return true;
}
}  // namespace

namespace {
// One line of a description that reads well, and what it writes. Every
// line is read and checked before the first record is written.
// One key of a keyboard definition line "key TERMINALS[:USER] NAME CODE
// BYTES": for each terminal type (a list between commas) the record's
// first 23 bytes (terminal, user, keymap name), the logical code and the
// byte sequence (decimal bytes between commas).
struct KeyDef {
  std::vector<std::vector<uint8_t>> prefixes;
  uint16_t code = 0;
  std::vector<uint16_t> seq;
};

// The numbers between commas of `list`, each up to `max`; false for an
// empty or bad one.
bool number_list(const std::string& list, uint64_t max, std::vector<uint16_t>* out) {
  for (size_t a = 0; a <= list.size();) {
    const size_t c = list.find(',', a);
    uint64_t n = 0;
    if (!number(list.substr(a, c == std::string::npos ? std::string::npos : c - a), max, &n)) return false;
    out->push_back(uint16_t(n));
    if (c == std::string::npos) break;
    a = c + 1;
  }
  return true;
}

bool key_form(const std::vector<std::string>& w, KeyDef* out, std::string* why) {
  namespace o = wm::keydef_off;
  if (w.size() != 5) {
    *why = "key needs TERMINALS[:USER] NAME CODE BYTES";
    return false;
  }
  const size_t colon = w[1].find(':');
  const std::string terms = w[1].substr(0, colon);
  const std::string user = colon == std::string::npos ? "" : w[1].substr(colon + 1);
  if (user.size() > 3 || w[2].empty() || w[2].size() > 10) {
    *why = "key: user up to 3, keymap name 1 to 10 characters: " + w[1] + " " + w[2];
    return false;
  }
  for (size_t a = 0; a <= terms.size();) {
    const size_t c = terms.find(',', a);
    const std::string term = terms.substr(a, c == std::string::npos ? std::string::npos : c - a);
    if (term.empty() || term.size() > 10) {
      *why = "key: terminal types of 1 to 10 characters between commas: " + terms;
      return false;
    }
    std::vector<uint8_t> p(o::flag, ' ');
    put_text(p.data() + o::terminal, 10, term.data(), term.size());
    put_text(p.data() + o::user, 3, user.data(), user.size());
    put_text(p.data() + o::name, 10, w[2].data(), w[2].size());
    out->prefixes.push_back(std::move(p));
    if (c == std::string::npos) break;
    a = c + 1;
  }
  std::vector<uint16_t> code;
  if (!number_list(w[3], 0x7FFF, &code) || code.size() != 1) {
    *why = "key: bad logical code (0 to 32767): " + w[3];
    return false;
  }
  out->code = code[0];
  if (!number_list(w[4], 0xFF, &out->seq) || out->seq.size() > 24) {
    *why = "key: bytes are 1 to 24 numbers of 0 to 255 between commas: " + w[4];
    return false;
  }
  return true;
}

struct Step {
  enum Kind { kOpen, kForm, kRec, kMessages };
  int line = 0;
  Kind kind = kRec;
  std::string file, ap, ver;  // kOpen, kForm: the file (ap and ver empty: an administration file)
  std::vector<uint8_t> rec;   // kForm, kRec
  std::vector<std::vector<uint8_t>> recs;  // kMessages: the MESSAGE records of version `ver`
};

// A process a description defines: its process line and whether that
// names the modification stamp; its statements' digest.
struct Defined {
  size_t step;
  bool stamped;
  uint32_t digest = 2166136261u;
  bool has_stmts = false;
};

// Reads a whole description into steps, with an error for every bad line.
struct Reader {
  std::vector<Step> steps;
  std::vector<std::pair<int, std::string>> errors;
  // The current file of rec lines: none before the first file, unknown
  // after a bad line that names one (its rec lines are then not checked).
  enum { kNone, kKnown, kUnknown } cur = kNone;
  size_t cur_rlen = 0;
  uint8_t last_key[kStmtSeq]{};  // owner and event point of the last statement
  uint32_t last_seq = 0;
  std::map<std::string, Defined> processes;  // by application, version and key
  std::vector<size_t> stmts;                 // the steps of stmt lines
  // Key lines fill keyboard definition records ten keys at a time: for
  // each terminal, user and keymap name of the current file, the step of
  // the record being filled, and the last sequence number given.
  // Byte strings ordered as texts: std::less of two vectors makes GCC 12
  // warn falsely (-Wstringop-overread on the bound of its memcmp).
  struct BytesLess {
    bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
      return std::string_view(reinterpret_cast<const char*>(a.data()), a.size()) <
             std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    }
  };
  std::map<std::vector<uint8_t>, size_t, BytesLess> key_fill;
  std::map<std::vector<uint8_t>, uint16_t, BytesLess> key_seqs;
  // The application versions whose filedef and element lines are
  // compiled (a compile line names each), and what those lines design.
  std::set<std::string> compiled;
  // A compile line's stated stamp (8 bytes), by application version.
  std::map<std::string, std::vector<uint8_t>> compile_stamps;
  std::vector<MkDesign> designs;

  void bad(int line, std::string why) { errors.emplace_back(line, std::move(why)); }

  // Puts a key into the record being filled for each of its terminal
  // types, or into a new record when that one is full.
  void add_key(int no, const KeyDef& k) {
    namespace o = wm::keydef_off;
    for (const std::vector<uint8_t>& prefix : k.prefixes) {
      auto at = key_fill.find(prefix);
      if (at == key_fill.end() ||
          int16_t(get_le16(steps[at->second].rec.data() + o::codes + 2 * (wm::kKeyDefKeys - 1))) >= 0) {
        Step step;
        step.line = no;
        step.rec.assign(wm::kKeyDefRecSize, 0xFF);  // free places: negative codes, ended sequences
        std::memcpy(step.rec.data(), prefix.data(), prefix.size());
        step.rec[o::flag] = ' ';
        put_le16(step.rec.data() + o::seq_no, ++key_seqs[prefix]);
        steps.push_back(std::move(step));
        at = key_fill.insert_or_assign(prefix, steps.size() - 1).first;
      }
      uint8_t* r = steps[at->second].rec.data();
      size_t i = 0;
      while (int16_t(get_le16(r + o::codes + 2 * i)) >= 0) ++i;
      put_le16(r + o::codes + 2 * i, k.code);
      for (size_t b = 0; b < k.seq.size(); ++b) put_le16(r + o::seqs + 50 * i + 2 * b, k.seq[b]);
    }
  }

  void current(const std::string& file, const std::string& ap, const std::string& ver) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    cur = kUnknown;
    if (!sys_fdb_by_name(file.c_str(), &f, k, sd, ap.empty() ? nullptr : ap.c_str(), ver.empty() ? nullptr : ver.c_str()))
      return;
    cur = kKnown;
    cur_rlen = f.fdb_rlen;
  }

  static std::string owner(const std::string& ap, const std::string& ver, const std::vector<uint8_t>& rec) {
    return ap + ver + std::string(rec.begin(), rec.begin() + long(kProcKeyLen));
  }

  void line(int no, const std::string& text, const std::string& base_dir) {
    bool open = false;
    std::vector<std::string> w = words(text, &open);
    std::string why;
    Step step;
    step.line = no;
    if (open) {
      cur = cur == kNone ? kNone : kUnknown;
      return bad(no, "quote without its end");
    }
    if (w.empty()) return;
    if (w[0] == "messages" && w.size() == 3) {
      cur = kUnknown;
      if (w[2].size() != 2) return bad(no, "message version must have 2 characters: " + w[2]);
      std::string src = w[1];
      if (!src.empty() && src[0] != '/' && !base_dir.empty()) src = base_dir + "/" + src;
      bool read = la_parse_source(src.c_str(), [&](uint32_t number, uint16_t severity, const std::string& t) {
        std::vector<uint8_t> rec(kLaMsgText + t.size(), ' ');
        put_le32(rec.data() + kLaMsgNumber, number);
        put_le16(rec.data() + kLaMsgSeverity, severity);
        put_le16(rec.data() + kLaMsgSeverity + 2, 0);
        std::memcpy(rec.data() + kLaMsgText, t.data(), t.size());
        step.recs.push_back(std::move(rec));
      });
      if (!read)
        return bad(no, "cannot read the message source " + src + " (missing, unreadable or longer than " +
                           std::to_string(kLaSourceMaxBytes) + " bytes)");
      step.kind = Step::kMessages;
      step.ver = w[2];
      steps.push_back(std::move(step));
      cur = kKnown;
      cur_rlen = kLaRecMax;
    } else if (w[0] == "file" && (w.size() == 2 || w.size() == 4)) {
      key_fill.clear();
      step.kind = Step::kOpen;
      step.file = w[1];
      if (w.size() == 4) step.ap = w[2], step.ver = w[3];
      current(step.file, step.ap, step.ver);
      if (cur != kKnown) return bad(no, "no system file " + w[1]);
      steps.push_back(std::move(step));
    } else if (w[0] == "compile") {
      if (w.size() < 3 || w.size() > 4 || w[1].size() != 3 || w[2].size() != 2)
        return bad(no, "compile AP VER [stamp=DAY,HUNDREDTHS] expected");
      if (w.size() == 4) {
        std::vector<uint8_t> stamp(8);
        if (w[3].rfind("stamp=", 0) != 0 || !named_field(NamedField{"stamp", 0, 8, 's'}, w[3].substr(6), stamp, &why))
          return bad(no, "stamp=DAY,HUNDREDTHS expected: " + w[3]);
        compile_stamps[w[1] + w[2]] = stamp;
      }
      compiled.insert(w[1] + w[2]);
    } else if ((w[0] == "filedef" || w[0] == "element") && w.size() >= 3 && compiled.count(w[1] + w[2]) != 0) {
      if (!ap_ver(w, 4, "filedef|element AP VER NAME", &why)) return bad(no, why);
      MkDesign d;
      d.line = no;
      d.ap = w[1];
      d.ver = w[2];
      if (auto st = compile_stamps.find(w[1] + w[2]); st != compile_stamps.end()) d.stamp = st->second;
      Form f, dom;
      if (!(w[0] == "filedef" ? record_design(w, &f, &d, &why) : element_design(w, &f, &dom, &d, &why))) {
        cur = kUnknown;
        return bad(no, why);
      }
      for (Form* form : {&dom, &f}) {
        if (form->file.empty() || (form == &f && !d.field.empty())) continue;
        Step st;
        st.line = no;
        st.kind = Step::kForm;
        st.file = form->file;
        st.ap = w[1];
        st.ver = w[2];
        st.rec = std::move(form->rec);
        steps.push_back(std::move(st));
      }
      current(f.file, w[1], w[2]);
      designs.push_back(std::move(d));
    } else if ((w[0] == "filedef" || w[0] == "element") && w.size() >= 3 && w[1].size() == 3 &&
               IS_ZUV_AP(w[1].c_str())) {
      // The system applications' dictionaries are the compiler's: their
      // FILE and ELEMENT records are never written by hand.
      cur = kUnknown;
      return bad(no, "a system application's file or field is designed only after a compile line of its version "
                     "(compile " + w[1] + " " + w[2] + ")");
    } else if (w[0] == "process" || w[0] == "appl" || w[0] == "param" || w[0] == "filedef" || w[0] == "element" ||
               w[0] == "domain" || w[0] == "field" || w[0] == "stmt" || w[0] == "widget" || w[0] == "resource" || w[0] == "chr" || w[0] == "child" ||
               w[0] == "wprop") {
      Form f;
      bool ok;
      if (w[0] == "process") ok = process_form(w, &f, &why);
      else if (w[0] == "appl") ok = appl_form(w, &f, &why);
      else if (w[0] == "param") ok = param_form(w, &f, &why);
      else if (w[0] == "filedef") ok = file_form(w, &f, &why);
      else if (w[0] == "element") ok = element_form(w, &f, &why);
      else if (w[0] == "domain") ok = domain_form(w, &f, &why);
      else if (w[0] == "field") ok = field_form(w, &f, &why);
      else if (w[0] == "widget") ok = widget_form(w, &f, &why);
      else if (w[0] == "resource") ok = resource_form(w, &f, &why);
      else if (w[0] == "chr") ok = chr_form(w, &f, &why);
      else if (w[0] == "child") ok = child_form(w, &f, &why);
      else if (w[0] == "wprop") ok = wprop_form(w, &f, &why);
      else ok = stmt_form(w, last_key, last_seq, &f, &why);
      if (!ok) {
        cur = kUnknown;
        return bad(no, why);
      }
      if (f.file != "APPL") f.ap = w[1], f.ver = w[2];
      step.kind = Step::kForm;
      step.file = f.file;
      step.ap = f.ap;
      step.ver = f.ver;
      step.rec = std::move(f.rec);
      current(step.file, step.ap, step.ver);
      if (step.file == "STMT") {
        std::memcpy(last_key, step.rec.data(), kStmtSeq);
        last_seq = get_le32(step.rec.data() + kStmtSeq);
        stmts.push_back(steps.size());
      } else if (step.file == "PROCESS") {
        bool stamped = false;
        for (const std::string& word : w) stamped = stamped || word.rfind("modified=", 0) == 0;
        processes[owner(step.ap, step.ver, step.rec)] = Defined{steps.size(), stamped};
      }
      steps.push_back(std::move(step));
    } else if (w[0] == "key") {
      if (cur == kNone) return bad(no, "key before file");
      if (cur == kUnknown) return;
      if (cur_rlen != wm::kKeyDefRecSize) return bad(no, "key in a file that holds no keyboard definitions");
      KeyDef k;
      if (!key_form(w, &k, &why)) return bad(no, why);
      add_key(no, k);
    } else if (w[0] == "rec") {
      if (cur == kNone) return bad(no, "rec before file");
      if (cur == kUnknown) return;  // the line that named the file was refused
      std::vector<uint8_t> rec(cur_rlen, ' ');
      for (size_t i = 1; i < w.size(); ++i) {
        // len=N: a record of a variable-length file cut to N bytes.
        uint64_t len = 0;
        if (w[i].rfind("len=", 0) != 0) {
          if (!item(w[i], rec, &why)) return bad(no, why);
        } else if (number(w[i].substr(4), rec.size(), &len)) {
          rec.resize(size_t(len));
        } else {
          return bad(no, "bad value of len (a number up to the record length " + std::to_string(rec.size()) +
                             "): " + w[i]);
        }
      }
      step.rec = std::move(rec);
      steps.push_back(std::move(step));
    } else {
      bad(no, "unknown statement: " + w[0]);
    }
  }

  // The directory entries (SYSDIR) and dictionary descriptions (FILE of
  // "0AD" 00) of the design files of each application and version that the
  // description writes to: PROCESS and STMT for a process line; ELEMENT,
  // FILE and INITIAL when it writes that design file (filedef, element or
  // rec lines), except for the installation's own applications. Written
  // before the description's own lines, so that a line of the description
  // with the same key replaces them. A FILE record the description compiles
  // or the data directory holds already is kept.
  void directory_entries(Loader& l) {
    std::set<std::tuple<std::string, std::string, const DesignFile*>> entries;
    std::set<const DesignFile*> described;
    int first = 0;
    auto need = [&](const Step& st, const DesignFile& d) {
      entries.insert({st.ap, st.ver, &d});
      described.insert(&d);
      first = first == 0 ? st.line : std::min(first, st.line);
    };
    for (const Step& st : steps) {
      if (st.ap.empty() || (st.kind != Step::kForm && st.kind != Step::kOpen)) continue;
      if (st.kind == Step::kForm && st.file == "PROCESS")
        for (const DesignFile& d : kProcessDesignFiles) need(st, d);
      if (st.ap.size() == 3 && installation_app(st.ap.c_str())) continue;
      const bool design = compiled.count(st.ap + st.ver) != 0 && (st.file == "RECORD" || st.file == "FIELD");
      for (const DesignFile& d : kDataDesignFiles)
        if (st.file == d.name || design) need(st, d);
    }
    if (entries.empty()) return;
    std::vector<Step> head;
    auto open = [&](const char* file, const char* ap, const char* ver) {
      Step st;
      st.line = first;
      st.kind = Step::kOpen;
      st.file = file;
      st.ap = ap;
      st.ver = ver;
      head.push_back(std::move(st));
    };
    auto put = [&](std::vector<uint8_t> rec) {
      Step st;
      st.line = first;
      st.rec = std::move(rec);
      head.push_back(std::move(st));
    };
    open("SYSDIR", "", "");
    for (const auto& [ap, ver, d] : entries) {
      std::vector<uint8_t> r(DIR_SIZE, ' ');
      std::memcpy(r.data() + DIR_AP, ap.data(), 3);
      std::memcpy(r.data() + DIR_VER, ver.data(), 2);
      put_text(r.data() + DIR_NAM, 8, d->name, std::strlen(d->name));
      put_le32(r.data() + DIR_NOREDIR, 0);
      put_le16(r.data() + DIR_TYPE, 1);  // the native 32-bit driver
      put_le32(r.data() + DIR_DATE, kDesignStructDay);
      put_le32(r.data() + DIR_DATE + 4, d->number);
      // The design files of "0AD" itself carry the system's fixed
      // structure date, as the bootstrap dates them.
      uint32_t day = 0, time = 0;
      char name8[9] = {};
      std::snprintf(name8, sizeof name8, "%-8s", d->name);
      if (ap == "0AD" && dd_fixed_struct_date("0AD", name8, &day, &time)) {
        put_le32(r.data() + DIR_DATE, day);
        put_le32(r.data() + DIR_DATE + 4, time);
      }
      put(std::move(r));
    }
    open("FILE", "0AD", "00");
    for (const DesignFile* d : described) {
      FDB f;
      KDB k[kSysMaxKeys];
      SDB sd[kSysMaxSegs];
      if (!sys_fdb_by_name(d->name, &f, k, sd, nullptr, nullptr)) continue;
      std::vector<uint8_t> r(kFileRecSize, ' ');
      put_text(r.data(), 8, d->name, std::strlen(d->name));
      const bool compiled_here = std::any_of(designs.begin(), designs.end(), [&](const MkDesign& m) {
        return m.is_file && m.ap == "0AD" && m.ver == "00" &&
               m.file == std::string(reinterpret_cast<const char*>(r.data()), 8);
      });
      if (compiled_here || l.has_record("FILE", "0AD", "00", r.data(), 8)) continue;
      r[12] = 1;
      put_le16(r.data() + 98, f.fdb_rlen);
      put_le32(r.data() + 100, d->number);
      put_le32(r.data() + 104, d->number);
      std::memset(r.data() + 124, 0, 8);
      put_le32(r.data() + 132, kDesignStructDay);
      put_le32(r.data() + 136, d->number);
      put(std::move(r));
    }
    steps.insert(steps.begin(), std::make_move_iterator(head.begin()), std::make_move_iterator(head.end()));
  }

  // Each statement's process is defined by the description or is in the
  // data directory already; a process the description defines without a
  // modification stamp gets one made from its statements, so that a saved
  // module of it is built anew when they change.
  void owners(Loader& l) {
    for (size_t i : stmts) {
      const Step& st = steps[i];
      auto p = processes.find(owner(st.ap, st.ver, st.rec));
      if (p != processes.end()) {
        for (uint8_t b : st.rec) p->second.digest = (p->second.digest ^ b) * 16777619u;
        p->second.has_stmts = true;
        continue;
      }
      if (l.has_process(st.ap, st.ver, st.rec.data())) continue;
      std::string name(st.rec.begin() + 1, st.rec.begin() + long(kProcKeyLen));
      name.erase(name.find_last_not_of(' ') + 1);
      bad(st.line, std::string("statement of a process the description does not define: ") +
                       ut_getProcTypeStr(st.rec[0]) + " \"" + name + "\" of " + st.ap + " " + st.ver);
    }
    for (auto& [key, d] : processes) {
      if (d.stamped || !d.has_stmts) continue;
      // The day of the process's stamp, a time of day from the statements.
      std::vector<uint8_t>& r = steps[d.step].rec;
      put_le32(r.data() + kProcModified, get_le32(r.data() + kProcStamp));
      put_le32(r.data() + kProcModified + 4, d.digest % 8640000u);
    }
  }
};
}  // namespace

int mkdata_load_text(const std::string& text, std::string* err, const std::string& base_dir, bool entries) {
  Reader rd;
  Loader l;
  int no = 0;
  for (size_t at = 0; at < text.size() || no == 0;) {
    size_t nl = text.find('\n', at);
    rd.line(++no, text.substr(at, nl == std::string::npos ? std::string::npos : nl - at), base_dir);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (nl == std::string::npos) break;
  }
  rd.owners(l);
  if (entries) rd.directory_entries(l);
  std::string why;
  if (rd.errors.empty()) {
    // Written only when every line reads well.
    bool ok = true;
    bool in_dir = false;
    std::vector<std::vector<uint8_t>> dir;  // the directory entries written
    for (Step& st : rd.steps) {
      const char* ap = st.ap.empty() ? nullptr : st.ap.c_str();
      const char* ver = st.ver.empty() ? nullptr : st.ver.c_str();
      if (st.kind == Step::kOpen) in_dir = st.file == "SYSDIR" && ap == nullptr;
      else if (st.kind != Step::kRec) in_dir = false;
      if (in_dir && st.kind == Step::kRec) dir.push_back(st.rec);
      if (st.kind == Step::kOpen) ok = l.open(st.file, ap, ver, &why);
      else if (st.kind == Step::kMessages) ok = l.messages(st.ver, st.recs, &why);
      else if (st.kind == Step::kForm) ok = l.use(st.file, ap, ver, &why) && l.put(st.rec, &why);
      else ok = l.put(st.rec, &why);
      if (!ok) {
        rd.bad(st.line, why);
        break;
      }
    }
    l.close();
    uint32_t digest = 2166136261u;
    for (char c : text) digest = (digest ^ uint8_t(c)) * 16777619u;
    if (ok) ok = mk_compile(rd.designs, digest, filler_design, &rd.errors);
    int dated = no;
    if (ok && !l.dated_entries(dir, rd.designs, &dated, &why)) {
      rd.bad(dated, why);
      ok = false;
    }
    if (ok && !l.structure_files(&why)) rd.bad(no, why);
  }
  l.close();
  std::stable_sort(rd.errors.begin(), rd.errors.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (err != nullptr) {
    err->clear();
    for (const auto& [line, what] : rd.errors)
      *err += (err->empty() ? "" : "\n") + ("line " + std::to_string(line) + ": " + what);
  }
  return rd.errors.empty() ? 1 : 0;
}

int mkdata_load_file(const char* path, std::string* err, bool entries) {
  std::string text;
  int whole = ss_read_bounded(path, kMkdataMaxBytes, &text);
  if (whole != kSsReadWhole) {
    if (err != nullptr) *err = std::string(path) + " " + ss_read_refusal(whole, kMkdataMaxBytes);
    return 0;
  }
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  return mkdata_load_text(text, err, dir, entries);
}
