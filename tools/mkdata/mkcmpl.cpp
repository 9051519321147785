// The compile run of kivo-mkdata (mkcmpl.h).
#include "mkcmpl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "dictionary/ddcompile.h"
#include "dictionary/records.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "foundation/memory.h"
#include "session/la.h"

namespace {

using Errors = std::vector<std::pair<int, std::string>>;
using InitFn = void (*)(FDB*, KDB*, SDB*, const char*, const char*);

constexpr uint32_t kDesignOpt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
constexpr uint16_t kSevere = 2;  // the severity that fails a compile

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A design file of one application version, opened (or created) for the
// run, or a result file of the run; closed at its end.
class Opened {
 public:
  Opened(InitFn init, const std::string& ap, const std::string& ver) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    init(&f, k, s, ap.c_str(), ver.c_str());
    if (FM_OPEN(&f, com->com_gbl_scope, kDesignOpt, 15, 15)) {
      arb_ = f.fdb_arb;
      return;
    }
    init(&f, k, s, ap.c_str(), ver.c_str());
    if (FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | kDesignOpt, 15, 15)) arb_ = f.fdb_arb;
  }
  // The run's own MESSAGE1 or MESSAGE2 (record length and keys of theirs).
  Opened(const char* name, uint16_t rlen, const char* keys)
      : arb_(dd_create_work(name, " MK", rlen, keys)), scratch_(true) {}
  ~Opened() {
    if (arb_ != nullptr) FM_CLOSE(arb_, scratch_ ? uint32_t(ARB_CLOSE_SCRATCH) : 0u);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ARB* arb() const { return arb_; }

 private:
  ARB* arb_ = nullptr;
  bool scratch_ = false;
};

// The BITMAP bit of a number: set (taken) or cleared. Returns whether it
// was set before; the group's highest number is raised to a number set.
bool set_bit(ARB* bm, uint32_t word, bool taken) {
  const uint32_t group = word / kDdGroupSpan, n = word % kDdGroupSpan - 1;
  const uint32_t recno = n / dbitmap_off::kPerRecord + 1, in = n % dbitmap_off::kPerRecord;
  uint8_t r[kDbitmapSize] = {};
  put_le32(r + dbitmap_off::group, group);
  put_le32(r + dbitmap_off::recno, recno);
  const bool found = dd_read(bm, 0, r, kDbitmapSize, true) != 0;
  if (!found) {
    std::memset(r, 0, sizeof r);
    put_le32(r + dbitmap_off::group, group);
    put_le32(r + dbitmap_off::recno, recno);
  }
  uint8_t& byte = r[dbitmap_off::bits + in / 8];
  const bool was = (byte >> (in % 8)) & 1u;
  byte = uint8_t(taken ? byte | (1u << (in % 8)) : byte & ~(1u << (in % 8)));
  if (found) dd_rewrite(bm, r, kDbitmapSize);
  else dd_write(bm, r, kDbitmapSize);
  if (taken) {
    uint8_t first[kDbitmapSize] = {};
    put_le32(first + dbitmap_off::group, group);
    put_le32(first + dbitmap_off::recno, 1);
    if (dd_read(bm, 0, first, kDbitmapSize, true)) {
      put_le32(first + dbitmap_off::highest, std::max(n + 1, get_le32(first + dbitmap_off::highest)));
      dd_rewrite(bm, first, kDbitmapSize);
    }
  }
  return was;
}

// Writes a design record, replacing one of the same key 0.
bool put_record(ARB* a, const std::vector<uint8_t>& rec) {
  std::vector<uint8_t> r = rec;
  const uint16_t len = uint16_t(rec.size());
  if (dd_write(a, r.data(), len)) return true;
  if (!dd_read(a, 0, r.data(), len, true)) return false;
  r = rec;
  return dd_rewrite(a, r.data(), len) != 0;
}

// A little-endian number of 1 to 4 bytes.
uint32_t le_value(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// The number a design states with `key`, or -1.
int64_t stated_number(const MkDesign& d, const std::string& key) {
  for (const MkStated& s : d.checks)
    if (s.word.substr(0, s.word.find('=')) == key && s.bytes.size() <= 4) return le_value(s.bytes.data(), s.bytes.size());
  return -1;
}

// Where a filler field goes: before the field of sequence `seq` (0: after
// the last field), at offset `at`, `len` bytes.
struct Gap {
  uint32_t seq = 0, at = 0, len = 0;
};

// A stamp (day, hundredths) as one comparable number.
uint64_t stamp_value(const uint8_t* p) { return uint64_t(get_le32(p)) << 32 | get_le32(p + 4); }

// The design records whose stamps the run gives: the file or the record
// length, and the offsets of their stamps.
struct Stamped {
  InitFn init;
  uint16_t len;
  std::vector<size_t> at;
};
const Stamped kStamped[] = {
    {INIT_DFI_FDB, uint16_t(kDfileSize), {dfile_lay::changed, dfile_off::compiled, dfile_struct::date}},
    {INIT_DREC_FDB, uint16_t(kDrecordSize), {dfile_lay::changed, dfile_off::compiled, dfile_struct::date}},
    {INIT_DELEM_FDB, uint16_t(kDelemSize), {dfield_off::compiled}},
    {INIT_DFLD_FDB, uint16_t(kDfieldSize), {dfield_off::compiled}},
    {INIT_DDOM_FDB, uint16_t(kDdomainSize), {ddomain_off::compiled}},
};

// Every stamp the run wrote (one that lies between its start and end)
// becomes `pinned`, so that a description loads into the same records
// whenever it is loaded on the same day.
void pin_stamps(const std::string& ap, const std::string& ver, uint64_t from, uint64_t to, const uint8_t* pinned) {
  for (const Stamped& s : kStamped) {
    Opened f(s.init, ap, ver);
    if (f.arb() == nullptr) continue;
    std::vector<std::vector<uint8_t>> made;
    dd_each(f.arb(), 0, nullptr, 0, s.len, [&](const uint8_t* r) {
      for (size_t at : s.at)
        if (stamp_value(r + at) >= from && stamp_value(r + at) <= to) {
          made.emplace_back(r, r + s.len);
          break;
        }
      return true;
    });
    for (std::vector<uint8_t>& r : made) {
      std::vector<uint8_t> held = r;
      if (!dd_read(f.arb(), 0, held.data(), s.len, true)) continue;
      for (size_t at : s.at)
        if (stamp_value(r.data() + at) >= from && stamp_value(r.data() + at) <= to) std::memcpy(r.data() + at, pinned, 8);
      dd_rewrite(f.arb(), r.data(), s.len);
    }
  }
}

// One compile run of an application version.
struct Run {
  std::string ap, ver;
  const std::vector<const MkDesign*>& designs;
  Errors* errors;
  uint32_t seed;
  const MkFillerMaker& make_filler;
  ARB* msg1 = nullptr;
  ARB* msg2 = nullptr;
  bool* selected = nullptr;  // whether the compile's messages are selected

  // The line that designed a file (kind 1) or a field or domain (kinds 2
  // and 3) a message names; the version's first line when none did.
  int line_of(uint8_t kind, const std::string& name) const {
    for (const MkDesign* d : designs)
      if ((kind == DD_KIND_FILE && d->is_file && trimmed(reinterpret_cast<const uint8_t*>(d->file.data()), 8) == name) ||
          (kind != DD_KIND_FILE && !d->is_file && trimmed(reinterpret_cast<const uint8_t*>(d->name.data()), 22) == name))
        return d->line;
    return designs.front()->line;
  }

  // DD_CMPL of one file ("*" and seven blanks: the stale work fields) one
  // level deeper; its messages of severity 2 or more become errors. False
  // when the compile failed.
  bool compile(const std::string& file8) {
    if (selected != nullptr && !*selected) {
      char code[4] = "00 ";
      *selected = la_slct(code, com->com_gbl_scope) != 0;
    }
    static uint8_t name[13];
    static ARB *m1, *m2;
    std::memcpy(name, ap.data(), 3);
    std::memcpy(name + 3, ver.data(), 2);
    std::memcpy(name + 5, file8.data(), 8);
    m1 = msg1;
    m2 = msg2;
    const uint32_t level = MARK(MARK_PLAIN, [](void*) { dd_cmpl(nullptr, name, m1, m2); }, nullptr, ut_cleanup);
    bool ok = level == 1;
    if (!ok)
      errors->emplace_back(designs.front()->line, "the compile of " + ap + " " + ver + " " + trimmed(name + 5, 8) +
                                                      " ended with an internal error (" + std::string(ut_dbg) + ")");
    dd_each(msg2, 0, nullptr, 0, kDmsg2Size, [&](const uint8_t* m) {
      if (get_le16(m + dmsg2_off::severity) < kSevere) return true;
      const uint8_t kind = m[dmsg2_off::kind];
      const std::string what = trimmed(m + dmsg2_off::name, kind == DD_KIND_FILE ? 8 : dfield_off::kNameLen);
      // The record names its object apart from the text; the line puts
      // the name in the text's place for it.
      char text[dmsg2_off::kTextLen];
      UtBuf out{uint16_t(sizeof text), text};
      const UtDesc src{uint16_t(std::min<size_t>(get_le16(m + dmsg2_off::length), dmsg2_off::kTextLen)),
                       reinterpret_cast<const char*>(m + dmsg2_off::text)};
      const UtDesc parm{uint16_t(what.size()), what.c_str()};
      const int len = sub_parm(&out, &src, &parm, 1);
      errors->emplace_back(line_of(kind, what), "the compile of " + what + " fails: " +
                                                    trimmed(reinterpret_cast<const uint8_t*>(text), size_t(len)) +
                                                    " (" + std::to_string(get_le32(m + dmsg2_off::number)) + ")");
      ok = false;
      return true;
    });
    dd_empty(msg1, kDmsg1Size);
    dd_empty(msg2, kDmsg2Size);
    return ok;
  }

  // The compiled record a design's checks read: the FILE record of a file,
  // the ELEMENT record of an element (empty when there is none).
  static std::vector<uint8_t> compiled(ARB* fi, ARB* elem, const MkDesign& d) {
    std::vector<uint8_t> r(d.is_file ? kDfileSize : kDelemSize, ' ');
    if (d.is_file) std::memcpy(r.data() + dfile_off::name, d.file.data(), 8);
    else std::memcpy(r.data() + delem_off::name, d.name.data(), delem_off::kNameLen);
    if (!dd_read(d.is_file ? fi : elem, 0, r.data(), uint16_t(r.size()), false)) r.clear();
    return r;
  }

  // The first gap the compile of a file left: a plain field compiled
  // before its stated offset, else a record shorter than its stated rlen.
  std::optional<Gap> gap_of(const std::string& file8) const {
    Opened fi(INIT_DFI_FDB, ap, ver), elem(INIT_DELEM_FDB, ap, ver);
    if (fi.arb() == nullptr || elem.arb() == nullptr) return std::nullopt;
    std::optional<Gap> gap;
    const MkDesign* file_design = nullptr;
    for (const MkDesign* d : designs) {
      if (d->file != file8) continue;
      if (d->is_file) {
        file_design = d;
        continue;
      }
      const int64_t want = stated_number(*d, "offset");
      const std::vector<uint8_t> e = compiled(fi.arb(), elem.arb(), *d);
      if (want < 0 || e.empty() || e[delem_off::kind] != 1) continue;
      const uint32_t at = get_le16(e.data() + delem_off::offset);
      if (want > at && (!gap || at < gap->at)) gap = Gap{get_le32(e.data() + dfield_off::seq), at, uint32_t(want) - at};
    }
    if (gap || file_design == nullptr) return gap;
    const int64_t rlen = stated_number(*file_design, "rlen");
    const std::vector<uint8_t> f = compiled(fi.arb(), elem.arb(), *file_design);
    if (rlen < 0 || f.empty()) return gap;
    const uint32_t have = get_le16(f.data() + dfile_lay::rlen);
    if (rlen > have) gap = Gap{0, have, uint32_t(rlen) - have};
    return gap;
  }

  // Writes a filler field for a gap in a file's design: the fields from
  // the gap's sequence on move one place up (last first, as the sequence
  // is part of a key), the filler takes the place freed.
  bool fill(ARB* fld, ARB* dom, const std::string& file8, const Gap& gap, int line, const MkFillerMaker& make) {
    std::vector<std::vector<uint8_t>> fields =
        dd_file_records(fld, 3, file8.c_str(), dfield_off::file, kDfieldSize, "Bad field read");
    std::sort(fields.begin(), fields.end(), [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
      return get_le32(a.data() + dfield_off::seq) > get_le32(b.data() + dfield_off::seq);
    });
    uint32_t seq = gap.seq;
    if (seq == 0) seq = fields.empty() ? 1 : get_le32(fields.front().data() + dfield_off::seq) + 1;
    for (std::vector<uint8_t>& f : fields) {
      const uint32_t at = get_le32(f.data() + dfield_off::seq);
      if (gap.seq == 0 || at < seq) break;
      std::vector<uint8_t> old = f;
      put_le32(f.data() + dfield_off::seq, at + 1);
      if (!dd_delete(fld, 0, old.data(), kDfieldSize) || !dd_write(fld, f.data(), kDfieldSize)) {
        errors->emplace_back(line, "cannot move a field of " + trimmed(reinterpret_cast<const uint8_t*>(file8.data()), 8) +
                                       " for a filler: status " + std::to_string(fld->arb_stat));
        return false;
      }
    }
    const std::string name = trimmed(reinterpret_cast<const uint8_t*>(file8.data()), 8) + "-FILL-" + std::to_string(gap.at);
    // A field or domain of that name is the designer's: never replaced.
    std::vector<uint8_t> field, domain;
    if (!make(ap, ver, file8, name, seq, gap.len, &field, &domain) ||
        !dd_write(dom, domain.data(), uint16_t(domain.size())) || !dd_write(fld, field.data(), kDfieldSize)) {
      errors->emplace_back(line, "cannot write the filler field " + name +
                                     ": its name is taken by a field or domain, or the design file refused it");
      return false;
    }
    // The file's compile is no longer current: its FILE record is marked
    // as not compiled, as a changed design marks it.
    Opened fi(INIT_DFI_FDB, ap, ver);
    std::vector<uint8_t> r(kDfileSize, ' ');
    std::memcpy(r.data() + dfile_off::name, file8.data(), 8);
    if (fi.arb() == nullptr || !dd_read(fi.arb(), 0, r.data(), kDfileSize, true)) {
      errors->emplace_back(line, "cannot read the FILE record of " + trimmed(r.data(), 8));
      return false;
    }
    std::memset(r.data() + dfile_off::compiled, 0xFF, 8);
    if (dd_rewrite(fi.arb(), r.data(), kDfileSize)) return true;
    errors->emplace_back(line, "cannot rewrite the FILE record of " + trimmed(r.data(), 8) + ": status " +
                                   std::to_string(fi.arb()->arb_stat));
    return false;
  }

  void check(ARB* fi, ARB* elem) const {
    for (const MkDesign* d : designs) {
      const std::vector<uint8_t> r = compiled(fi, elem, *d);
      if (r.empty()) {
        errors->emplace_back(d->line, std::string("the compile left no ") + (d->is_file ? "FILE" : "ELEMENT") +
                                          " record of " +
                                          trimmed(reinterpret_cast<const uint8_t*>((d->is_file ? d->file : d->name).data()),
                                                  d->is_file ? 8 : 22));
        continue;
      }
      for (const MkStated& s : d->checks) {
        if (std::memcmp(r.data() + s.off, s.bytes.data(), s.bytes.size()) == 0) continue;
        std::string gave;
        if (s.bytes.size() <= 4) {
          gave = std::to_string(le_value(r.data() + s.off, s.bytes.size()));
        } else {
          // Appended, not "\"" + string: GCC 12 warns falsely on a literal
          // plus a temporary string (-Wrestrict, its bug 105329).
          gave.append("\"").append(reinterpret_cast<const char*>(r.data() + s.off), s.bytes.size()).append("\"");
        }
        errors->emplace_back(d->line, "the compile gives " + s.word.substr(0, s.word.find('=')) + " " + gave +
                                          ", the line states " + s.word);
      }
    }
  }

  bool run() {
    const size_t before = errors->size();
    uint8_t start[8], end[8];
    os_kivo_time(start);
    Opened m1("MESSAGE1", kDmsg1Size, "0:13"), m2("MESSAGE2", kDmsg2Size, "0:16 16:4b");
    // The design files the compile needs, made when the data directory has
    // none yet (a description of work fields only writes no RECORD).
    Opened bm(INIT_DBITMAP_FDB, ap, ver), fld(INIT_DFLD_FDB, ap, ver), rec(INIT_DREC_FDB, ap, ver),
        dom(INIT_DDOM_FDB, ap, ver);
    if (m1.arb() == nullptr || m2.arb() == nullptr || bm.arb() == nullptr || fld.arb() == nullptr ||
        rec.arb() == nullptr || dom.arb() == nullptr) {
      errors->emplace_back(designs.front()->line, "cannot open the compile's files of " + ap + " " + ver);
      return false;
    }
    msg1 = m1.arb();
    msg2 = m2.arb();
    // Files: their stated numbers taken first, so that the compile keeps
    // them as it keeps an earlier compile's.
    std::vector<std::string> files;
    for (const MkDesign* d : designs) {
      if (d->is_file && d->number != 0) set_bit(bm.arb(), d->number, true);
      if (d->is_file && d->number2 != 0) set_bit(bm.arb(), d->number2, true);
      if (!d->is_file && d->file != std::string(8, ' ') &&
          std::find(files.begin(), files.end(), d->file) == files.end())
        files.push_back(d->file);
      if (d->is_file && std::find(files.begin(), files.end(), d->file) == files.end()) files.push_back(d->file);
    }
    for (const std::string& f : files) {
      // Each filler moves the fields after it: a file has at most one
      // filler per field and one after the last.
      size_t fillers = 0;
      for (const MkDesign* d : designs) fillers += d->file == f ? 1 : 0;
      bool ok = compile(f);
      for (std::optional<Gap> gap; ok && fillers-- > 0 && (gap = gap_of(f));)
        ok = fill(fld.arb(), dom.arb(), f, *gap, line_of(DD_KIND_FILE, trimmed(reinterpret_cast<const uint8_t*>(f.data()), 8)),
                  make_filler) &&
             compile(f);
    }
    // Work fields: those with a stated number one at a time in ascending
    // order, the lower numbers of the group held meanwhile; then the rest.
    std::vector<const MkDesign*> work;
    for (const MkDesign* d : designs)
      if (!d->field.empty()) work.push_back(d);
    // Ascending stated numbers; no number (0) sorts last.
    std::stable_sort(work.begin(), work.end(),
                     [](const MkDesign* a, const MkDesign* b) { return a->number - 1u < b->number - 1u; });
    // Work fields that another description left to a session's DD_CMPL
    // (never compiled, no line of this run) stay out of this run's
    // compiles of "*": set aside meanwhile and put back unchanged.
    std::vector<std::vector<uint8_t>> aside;
    if (!work.empty()) {
      const uint8_t prefix = '1';
      dd_each(fld.arb(), 1, &prefix, 1, uint16_t(kDfieldSize), [&](const uint8_t* r) {
        const bool ours = std::any_of(work.begin(), work.end(), [&](const MkDesign* d) {
          return std::memcmp(d->field.data() + dfield_off::name, r + dfield_off::name, dfield_off::kNameLen) == 0;
        });
        if (!ours && get_le32(r + dfield_off::compiled) == 0xFFFFFFFFu) aside.emplace_back(r, r + kDfieldSize);
        return true;
      });
      for (std::vector<uint8_t>& r : aside) dd_delete(fld.arb(), 0, r.data(), uint16_t(kDfieldSize));
    }
    bool rest = false;
    for (const MkDesign* d : work) {
      if (!put_record(fld.arb(), d->field)) {
        errors->emplace_back(d->line, "cannot write the FIELD record: status " + std::to_string(fld.arb()->arb_stat));
        continue;
      }
      if (d->number == 0) {
        rest = true;
        continue;
      }
      std::vector<uint32_t> held;
      const uint32_t group = d->number / kDdGroupSpan * kDdGroupSpan;
      for (uint32_t n = group + 1; n < d->number; ++n)
        if (!set_bit(bm.arb(), n, true)) held.push_back(n);
      compile("*       ");
      for (uint32_t n : held) set_bit(bm.arb(), n, false);
    }
    if (rest) compile("*       ");
    for (std::vector<uint8_t>& r : aside)
      if (!dd_write(fld.arb(), r.data(), uint16_t(kDfieldSize)))
        errors->emplace_back(designs.front()->line, "cannot put back the work field " + trimmed(r.data() + dfield_off::name, 22) +
                                                        ": status " + std::to_string(fld.arb()->arb_stat));
    if (errors->size() != before) return false;
    Opened fi(INIT_DFI_FDB, ap, ver), elem(INIT_DELEM_FDB, ap, ver);
    if (fi.arb() == nullptr || elem.arb() == nullptr) {
      errors->emplace_back(designs.front()->line, "cannot read the compiled records of " + ap + " " + ver);
      return false;
    }
    check(fi.arb(), elem.arb());
    if (errors->size() != before) return false;
    os_kivo_time(end);
    uint8_t pinned[8];
    if (designs.front()->stamp.size() == sizeof pinned) {
      std::memcpy(pinned, designs.front()->stamp.data(), sizeof pinned);
    } else {
      std::memcpy(pinned, start, 4);
      put_le32(pinned + 4, seed % kHundredthsPerDay);
    }
    pin_stamps(ap, ver, stamp_value(start), stamp_value(end), pinned);
    for (const MkDesign* d : designs)
      if (d->is_file && d->struct_date.size() == 8) stated_struct_date(*d);
    return errors->size() == before;
  }

  // A filedef line's structure date into the FILE and RECORD records of
  // its file; a date the compiler fixes stays and must be the one stated.
  void stated_struct_date(const MkDesign& d) const {
    uint32_t day, time;
    if (dd_fixed_struct_date(ap.c_str(), d.file.c_str(), &day, &time)) {
      if (get_le32(d.struct_date.data()) != day || get_le32(d.struct_date.data() + 4) != time)
        errors->emplace_back(d.line, "the compile gives struct " + std::to_string(day) + "," + std::to_string(time) +
                                         " (the file's fixed structure date), the line states another");
      return;
    }
    for (const Stamped& s : kStamped) {
      if (s.init != INIT_DFI_FDB && s.init != INIT_DREC_FDB) continue;
      Opened f(s.init, ap, ver);
      std::vector<uint8_t> r(s.len, ' ');
      std::memcpy(r.data(), d.file.data(), 8);
      if (f.arb() == nullptr || !dd_read(f.arb(), 0, r.data(), s.len, true)) {
        errors->emplace_back(d.line, "cannot read the compiled record of " + trimmed(r.data(), 8) + " for its structure date");
        return;
      }
      std::memcpy(r.data() + dfile_struct::date, d.struct_date.data(), 8);
      if (!dd_rewrite(f.arb(), r.data(), s.len)) {
        errors->emplace_back(d.line, "cannot rewrite the structure date of " + trimmed(r.data(), 8) + ": status " +
                                         std::to_string(f.arb()->arb_stat));
        return;
      }
    }
  }
};

}  // namespace

bool mk_compile(const std::vector<MkDesign>& designs, uint32_t seed, const MkFillerMaker& make_filler,
                std::vector<std::pair<int, std::string>>* errors) {
  if (designs.empty()) return true;
  // The compile's messages from the installation's MESSAGE file (version
  // "00", the base language), as a session selects them: their texts and
  // severities (warnings stay warnings). A description that compiles the
  // MESSAGE file itself has it only once that file is compiled: the
  // versions of "0LA" compile first, and the file is selected again before
  // each compile until it is there.
  char code[4] = "00 ";
  bool selected = la_slct(code, com->com_gbl_scope) != 0;
  // A description states the layouts it needs, misaligned ones too: their
  // alignment messages are warnings here.
  const bool allowed = std::getenv("KIVO_ALLOW_MISALIGNS") != nullptr;
  if (!allowed) setenv("KIVO_ALLOW_MISALIGNS", "1", 1);
  std::map<std::pair<std::string, std::string>, std::vector<const MkDesign*>> by_version;
  for (const MkDesign& d : designs) by_version[{d.ap, d.ver}].push_back(&d);
  std::vector<std::pair<std::pair<std::string, std::string>, std::vector<const MkDesign*>>> runs(by_version.begin(),
                                                                                                  by_version.end());
  std::stable_partition(runs.begin(), runs.end(), [](const auto& r) { return r.first.first == "0LA"; });
  bool ok = true;
  for (auto& [key, list] : runs) {
    Run r{key.first, key.second, list, errors, seed, make_filler};
    r.selected = &selected;
    ok = r.run() && ok;
  }
  if (!allowed) unsetenv("KIVO_ALLOW_MISALIGNS");
  return ok;
}

bool mk_struct_date(const std::string& ap, const std::string& ver, const std::string& file8, uint8_t* date) {
  Opened fi(INIT_DFI_FDB, ap, ver);
  std::vector<uint8_t> r(kDfileSize, ' ');
  std::memcpy(r.data() + dfile_off::name, file8.data(), 8);
  if (fi.arb() == nullptr || !dd_read(fi.arb(), 0, r.data(), kDfileSize, false)) return false;
  std::memcpy(date, r.data() + dfile_struct::date, 8);
  return true;
}
