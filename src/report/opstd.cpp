// Standard headings (internal/opstd.h): the page heading and column
// heading lines of the standard record, the subheading lines of a range.
#include "report/internal/opstd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dictionary.h"
#include "filemgr/filemgr.h"
#include "interp/dbg.h"
#include "interp/interp.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "procrt/procrt.h"
#include "report/internal/opsum.h"
#include "report/report.h"
#include "report/rm.h"
#include "report/internal/rmimg.h"
#include "session/la.h"
#include "session/sesrec.h"

namespace {

constexpr const char* kModule = "OPSTD.C";
constexpr size_t kDbName = 128;        // DATABASE: the database's name, 60 characters
constexpr size_t kDapDateMask = 188;   // APPL: the date mask, 60 characters
constexpr size_t kSysparmMask = 248;   // SYSPARM: the date mask, 60 characters
constexpr size_t kMaskLen = 60;
constexpr size_t kHdgTextLen = 30;
constexpr size_t kHsubLen = 255;
constexpr char kBuiltinMask[] = "06/05/77 04:03 02.01";
// ELEMENT: the reference a field looks its descriptive record up by.
constexpr size_t kElemRefAp = 255;     // 3: application
constexpr size_t kElemRefFile = 258;   // 8: file
constexpr size_t kElemRefField = 266;  // 22: the file's key field

// The text of `n` bytes without its trailing blanks.
std::string_view trimmed(const uint8_t* p, size_t n) {
  std::string_view t(reinterpret_cast<const char*>(p), n);
  const size_t end = t.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : t.substr(0, end + 1);
}

// Writes `text` into the line of `width` columns from column `at` (from
// 0); what falls outside the line is cut.
void put_at(uint8_t* line, size_t width, long at, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const long col = at + long(i);
    if (col >= 0 && size_t(col) < width) line[col] = uint8_t(text[i]);
  }
}

// A text centred in the line: at (width - length) / 2; a longer one cut.
void put_centred(uint8_t* line, size_t width, std::string_view text) {
  if (text.size() >= width) {
    put_at(line, width, 0, text.substr(0, width));
    return;
  }
  put_at(line, width, long((width - text.size()) / 2), text);
}

void put_page_no(uint8_t* line2, size_t width, uint32_t page) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05u", unsigned(page % 100000));
  put_at(line2, width, long(width) - 5, digits);
}

// The pieces of the standard record: its width cut to 255 columns, page
// heading line `n` and column heading line `n` (from 0).
size_t rec_width(const uint8_t* rec) { return std::min<size_t>(std_width(rec), kStdColumns); }
uint8_t* pgh_line(uint8_t* rec, int n) { return rec + STD_PAGE_HDG + size_t(n) * rec_width(rec); }
uint8_t* colh_line(uint8_t* rec, int n) { return rec + STD_COL_HDGS + size_t(n) * rec_width(rec); }

// The standard record of the report of `pcb`; null when none.
uint8_t* rec_of(PCB* pcb) {
  rpt_blk* rpt = pcb != nullptr ? static_cast<rpt_blk*>(pcb->rpt_blk) : nullptr;
  return rpt != nullptr ? rpt->std_rec : nullptr;
}

// Whether `n` columns of the line from `at` are blank (all inside it).
bool blank_area(const uint8_t* line, size_t width, long at, size_t n) {
  if (at < 0 || size_t(at) + n > width) return false;
  for (size_t i = 0; i < n; ++i)
    if (line[size_t(at) + i] != ' ') return false;
  return true;
}

// One STDHSUB line; a failed write is fatal.
void hsub_write(ARB* a, uint8_t* line) {
  a->arb_rec = line;
  a->arb_rlen = a->arb_cur_len = uint16_t(kHsubLen);
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, "fill_osub() - runtime STDHSUB write failed", kModule, __LINE__);
}

// The value at `value` of the element `delem` edited into one STDHSUB
// line of 255 columns: 1, or 0 after the internal error `no_cnv` or
// `no_text` (a value too large for its mask is edited as it comes).
int hsub_edited(ARB* hsub, const uint8_t* delem, uint8_t* value, const char* ap, const char* ver,
                const char* no_cnv, const char* no_text) {
  const uint32_t area[2] = {1, uint32_t(kHsubLen)};
  uint8_t cnv[kCnvSize] = {};
  if (!cv_get_cnv_area(cnv, delem, ap, ver, area)) {
    os_fault(kModule, __LINE__, no_cnv);
    return 0;
  }
  std::string text;
  if (!cv_itoe_text(cnv, value, &text) && get_le32(cnv + cnv_off::status) != kCvNumOverflow) {
    os_fault(kModule, __LINE__, no_text);
    return 0;
  }
  uint8_t line[kHsubLen];
  std::memset(line, ' ', sizeof line);
  std::memcpy(line, text.data(), std::min(text.size(), kHsubLen));
  hsub_write(hsub, line);
  return 1;
}

// The module's application record of `ap`, or null.
const uint8_t* module_cap(const uint8_t* em, const char* ap) {
  const uint8_t* cap = nullptr;
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CAP))))
    if (std::memcmp(r.p + CAP_AP, ap, 3) == 0) cap = r.p;
  return cap;
}

// The STDHSUB lines of the look-up record a range field names (its
// element's reference: application, file, field), one a compiled field
// of the look-up file in the module, edited from the record the range
// field's value keys. *elements is the ELEMENT file open on the range
// field's application; it may be reopened on the look-up's.
void hsub_lookup(PCB* pcb, const uint8_t* em, ARB* hsub, ARB** elements, const std::string& range_ap,
                 const uint8_t* range_elem, const uint8_t* value) {
  const uint8_t* ref = range_elem + kElemRefAp;
  if (ref[0] == ' ' || ref[0] == 0) return;
  const std::string ap(reinterpret_cast<const char*>(ref), 3);
  const uint8_t* cfi = nullptr;
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CFI))))
    if (std::memcmp(r.p + CFI_AP, ref, 3) == 0 && std::memcmp(r.p + CFI_NAME, range_elem + kElemRefFile, 8) == 0)
      cfi = r.p;
  if (cfi == nullptr) {
    os_fault(kModule, __LINE__, "can't locate lookup file");
    return;
  }
  const uint8_t* cap = module_cap(em, ap.c_str());
  if (cap == nullptr) {
    os_fault(kModule, __LINE__, "fill_osub() - can't locate lookup field's cap record");
    return;
  }
  const std::string ver(reinterpret_cast<const char*>(cap + CAP_VER), 2);
  if (ap != range_ap) {
    fm_close(*elements);
    *elements = ii_open_delem_fi(ap.c_str(), ver.c_str());
    if (*elements == nullptr) {
      os_fault(kModule, __LINE__, "fill_osub() - can't open range field's delem file");
      return;
    }
  }
  uint8_t key_elem[kDelemSize] = {};
  std::memcpy(key_elem + delem_off::name, range_elem + kElemRefField, delem_off::kNameLen);
  if (fm_read_exact(*elements, key_elem, uint16_t(kDelemSize)) != 1) {
    os_fault(kModule, __LINE__, "fill_osub() - can't locate lookup field's delem record");
    return;
  }
  // The look-up record keyed by the range field's value, read into the
  // file's record area; a file that did not open has no record.
  uint8_t* hdl = pi_find_addr(pcb, ap.c_str(), get_le32(cfi + CFI_HDL_AREA), 1, 0, nullptr);
  uint8_t* rec = pi_find_addr(pcb, ap.c_str(), get_le32(cfi + CFI_REC_AREA), 0, 0, nullptr);
  ARB* file = hdl != nullptr ? pi_file_area(hdl)->arb : nullptr;
  if (file == nullptr || rec == nullptr) return;
  const size_t key_at = get_le16(key_elem + delem_off::offset);
  const size_t key_len = get_le16(key_elem + delem_off::length);
  const size_t range_len = get_le16(range_elem + delem_off::length);
  if (key_at + key_len > file->arb_rlen) return;
  std::memset(rec + key_at, ' ', key_len);
  std::memcpy(rec + key_at, value, std::min(key_len, range_len));
  file->arb_rec = rec;
  file->arb_cur_len = file->arb_rlen;
  file->arb_key_no = key_elem[delem_off::key_no];
  file->arb_mod = ARB_EXACT;
  const int found = fm_read(file);
  file->arb_mod = 0;
  if (found != 1) return;
  // Each compiled field of the look-up file, in the module's order.
  const uint32_t rec_area = get_le32(cfi + CFI_REC_AREA);
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CFLD)))) {
    if (std::memcmp(r.p + CFLD_AP, ref, 3) != 0 || get_le32(r.p + CFLD_AREA) != rec_area) continue;
    uint8_t desc[kDelemSize] = {};
    std::memcpy(desc + delem_off::name, r.p + CFLD_NAME, delem_off::kNameLen);
    if (fm_read_exact(*elements, desc, uint16_t(kDelemSize)) != 1) {
      os_fault(kModule, __LINE__, "fill_osub() - can't build cnv_blk for descriptive field");
      return;
    }
    uint8_t* at = pi_find_addr(pcb, ap.c_str(), rec_area, 0, get_le16(r.p + CFLD_OFF), nullptr);
    if (at == nullptr) {
      os_fault(kModule, __LINE__, "fill_osub() - can't find desc field's internal value");
      return;
    }
    if (!hsub_edited(hsub, desc, at, ap.c_str(), ver.c_str(), "fill_osub() - can't build cnv_blk for descriptive field",
                     "fill_osub() - can't produce desc field's external value"))
      return;
  }
}

}  // namespace

void store_std(PCB* pcb, const uint8_t* rec) {
  ARB* a = pcb->rpt_start != nullptr ? pcb->rpt_start->std_arb : pcb->std_arb;
  if (a == nullptr) return;
  uint8_t old[STD_SIZE];
  a->arb_rec = old;
  a->arb_rlen = a->arb_cur_len = STD_SIZE;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return;
  a->arb_mod = ARB_HOLD;
  if (fm_rdnxt(a) == 0) return;
  std::memcpy(old, rec, STD_SIZE);
  a->arb_mod = 0;
  if (!fm_rewrite(a)) checkstat(a->arb_stat, "runtime STD rewrite failed", kModule, __LINE__);
}

void std_pgh_lines(uint8_t* rec, const StdPghTexts& t) {
  const size_t width = rec_width(rec);
  if (rec[STD_HDG_DONE] != '1') {
    put_page_no(pgh_line(rec, 1), width, std_page_no(rec));
    return;
  }
  for (int n = 0; n < 3; ++n) std::memset(pgh_line(rec, n), ' ', width);
  // 1. The database's name.
  put_centred(pgh_line(rec, 0), width, trimmed(t.db_name, 60));
  // 2. The heading text, the date, the user, the page label and number.
  uint8_t* line2 = pgh_line(rec, 1);
  put_centred(line2, width, trimmed(t.heading, kRptHeadingLen));
  put_at(line2, width, 0, trimmed(rec + STD_DATE, std::min(kStdTextLen, width)));
  const std::string_view label = trimmed(rec + STD_PAGE_LABEL, kStdTextLen);
  const long user_at = long(width) - long(label.size()) - 10;
  put_at(line2, width, user_at, std::string_view(reinterpret_cast<const char*>(t.user), 3));
  put_at(line2, width, user_at + 3, " ");
  put_at(line2, width, user_at + 4, label);
  put_at(line2, width, user_at + 4 + long(label.size()), " ");
  put_page_no(line2, width, std_page_no(rec));
  // 3. The report's name.
  put_centred(pgh_line(rec, 2), width, trimmed(rec + STD_RPT_NAME, kStdNameLen));
}

void gen_std_pgh(PCB* pcb) {
  uint8_t* rec = rec_of(pcb);
  if (rec == nullptr) return;
  if (rec[STD_HDG_DONE] == '1') {
    gen_std_date(pcb, rec);
    const uint8_t* ddb = pi_get_ddb(reinterpret_cast<const char*>(com->com_db));
    uint8_t name[60];
    std::memset(name, ' ', sizeof name);
    if (ddb != nullptr) std::memcpy(name, ddb + kDbName, sizeof name);
    const auto* rpt = static_cast<const rpt_blk*>(pcb->rpt_blk);
    std_pgh_lines(rec, StdPghTexts{name, reinterpret_cast<const uint8_t*>(rpt->heading), com->com_user_id});
    gen_std_colh(pcb);
  } else {
    std_pgh_lines(rec, StdPghTexts{nullptr, nullptr, nullptr});
  }
  store_std(pcb, rec);
}

void std_date_mask(uint8_t* mask, const uint8_t* dap, const uint8_t* dsysparm) {
  std::memset(mask, ' ', kMaskLen);
  if (const char* env = std::getenv("KIVO_STD_PGH_MASK"); env != nullptr && *env != '\0') {
    std::memcpy(mask, env, std::min(std::strlen(env), kMaskLen));
    return;
  }
  for (const uint8_t* m : {dap != nullptr ? dap + kDapDateMask : nullptr,
                           dsysparm != nullptr ? dsysparm + kSysparmMask : nullptr}) {
    if (m != nullptr && !ut_is_blank(m, kMaskLen) && !ut_is_all(m, 0, kMaskLen)) {
      std::memcpy(mask, m, kMaskLen);
      return;
    }
  }
  std::memcpy(mask, kBuiltinMask, sizeof kBuiltinMask - 1);
}

int std_date_text(uint8_t* rec, const uint8_t* mask, const int8_t* parts) {
  uint8_t m[kMaskLen];
  std::memcpy(m, mask, kMaskLen);
  date_desc d;
  d.msk = m;
  d.msk_len = uint16_t(kMaskLen);
  d.hi = PART_CC;
  d.lo = PART_TH;
  d.type = kElemDateAg;
  d.h24 = 1;
  const int width = cv_cmpl_date_msk(&d);
  if (width <= 0) {
    os_fault(kModule, __LINE__, "gen_std_date() - bad standard date mask");
    return 0;
  }
  std::vector<uint8_t> text(size_t(width), ' ');
  d.val = text.data();
  d.len = uint16_t(width);
  d.display = 1;
  std::memcpy(d.part, parts, sizeof d.part);
  if (!cv_ston_date(&d)) {
    os_fault(kModule, __LINE__, "gen_std_date() - bad standard date");
    return 0;
  }
  std::memset(rec + STD_DATE, ' ', kStdTextLen);
  std::memcpy(rec + STD_DATE, text.data(), std::min(text.size(), kStdTextLen));
  return 1;
}

void gen_std_date(PCB* pcb, uint8_t* rec) {
  uint8_t mask[kMaskLen];
  const auto* ap = reinterpret_cast<const char*>(pcb->invoc + INVOC_AP);
  const auto* ver = reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
  std_date_mask(mask, ses_dap(ap, ver), ses_dsysparm());
  uint8_t now[8];
  ss_time(now);
  date_desc d;
  if (!GREG_BIN_TO_STD(&d, now)) date_set_all(&d, kPartUnknown);
  std_date_text(rec, mask, d.part);
}

void std_colh_lines(uint8_t* rec, const uint8_t* const* hitm, size_t count) {
  const size_t width = rec_width(rec);
  const uint8_t mode = rec[STD_COLH_MODE];
  bool placed[3] = {false, false, false};
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* h = hitm[k];
    const size_t col = get_le16(h + HITM_COL);
    if (col < 1 || col > width) continue;
    const size_t left = width - col + 1;
    const std::string_view t1 = trimmed(h + HITM_HDG1, std::min(kHdgTextLen, left));
    const std::string_view t2 = trimmed(h + HITM_HDG2, std::min(kHdgTextLen, left));
    const size_t n = std::max(t1.size(), t2.size());
    // 1. The columns must be the record's image's.
    const uint16_t owner = get_le16(h + HITM_OWNER);
    bool owned = true;
    for (size_t c = col; owned && c < col + n; ++c) owned = std_col_owner(rec, c) == owner;
    if (!owned) continue;
    // 2. The texts by the justification.
    const long start = long(col) - 1;
    const long w = long(get_le16(h + HITM_WIDTH));
    long at[2];
    const std::string_view texts[2] = {t1, t2};
    switch (h[HITM_JUST]) {
      case kJustLeft: at[0] = at[1] = start; break;
      case kJustRight:
        for (int i = 0; i < 2; ++i) at[i] = start + w - long(texts[i].size());
        break;
      case kJustCentre:
        for (int i = 0; i < 2; ++i) at[i] = start + (w - long(texts[i].size())) / 2;
        if (t1.empty()) at[0] = at[1];
        if (t2.empty()) at[1] = at[0];
        break;
      default:
        os_fault(kModule, __LINE__, "gen_std_colh() - unexpected case switch");
        continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (texts[i].empty() || !blank_area(colh_line(rec, i), width, at[i], texts[i].size())) continue;
      put_at(colh_line(rec, i), width, at[i], texts[i]);
      placed[i] = true;
    }
    // 3. The underline, under the longer text.
    if (mode == STD_COLH_RANGE && n > 0) {
      const long u = t1.size() >= t2.size() ? at[0] : at[1];
      if (blank_area(colh_line(rec, 2), width, u, n)) {
        put_at(colh_line(rec, 2), width, u, std::string(n, '_'));
        placed[2] = true;
      }
    }
  }
  if (!placed[0] && !placed[1]) {
    rec[STD_HDG_DONE] = '0';
    return;
  }
  uint8_t lines = mode == STD_COLH_RANGE ? 3 : 2;
  // No first-line text: the lines below move up; no second-line text
  // under an underline: the underline moves up.
  if (!placed[0]) {
    std::memmove(colh_line(rec, 0), colh_line(rec, 1), 2 * width);
    std::memset(colh_line(rec, 2), ' ', width);
    --lines;
  } else if (!placed[1] && placed[2]) {
    std::memmove(colh_line(rec, 1), colh_line(rec, 2), width);
    std::memset(colh_line(rec, 2), ' ', width);
    --lines;
  }
  rec[STD_COLH_LINES] = lines;
  rec[STD_HDG_DONE] = '0';
}

void gen_std_colh(PCB* pcb) {
  uint8_t* rec = rec_of(pcb);
  PCB* s = pcb->rpt_start != nullptr ? pcb->rpt_start : pcb;
  ARB* a = s->hitm_arb;
  if (rec == nullptr) return;
  std::vector<std::vector<uint8_t>> recs;
  if (a != nullptr) {
    uint8_t key[HITM_SIZE] = {};
    a->arb_rec = key;
    a->arb_rlen = a->arb_cur_len = HITM_SIZE;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    if (!fm_start(a)) {
      if (a->arb_stat != FI_EOF && a->arb_stat != FI_NOF) checkstat(a->arb_stat, "can't start oitm", kModule, __LINE__);
    } else {
      while (const uint8_t* r = fm_rdnxt_fast(a, 0)) recs.emplace_back(r, r + HITM_SIZE);
    }
  }
  std::vector<const uint8_t*> list;
  for (const auto& r : recs) list.push_back(r.data());
  std_colh_lines(rec, list.data(), list.size());
}

void fill_osub(PCB* pcb, uint16_t level) {
  PCB* s = pcb->rpt_start != nullptr ? pcb->rpt_start : pcb;
  // 1. A new STDHSUB file.
  op_close_work(&s->hsub_arb);
  s->hsub_arb = op_report_file(pcb, "STDHSUB", uint16_t(kHsubLen), 0, "runtime STDHSUB file create failed");
  // 2. The range field's description.
  const uint8_t* entry = pcb->sort_entries != nullptr && level < pcb->sort_count
                             ? pcb->sort_entries + size_t(level) * kSortEntrySize
                             : nullptr;
  const uint8_t* em = op_em_of(pcb);
  const uint8_t* cfld = nullptr;
  if (entry != nullptr && em != nullptr)
    for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CFLD))))
      if (std::memcmp(r.p + CFLD_AP, entry + SORT_AP, 25) == 0) cfld = r.p;
  if (cfld == nullptr) {
    os_fault(kModule, __LINE__, "fill_osub() - can't find range field ");
    return;
  }
  uint8_t line[kHsubLen];
  std::memset(line, ' ', sizeof line);
  std::memcpy(line, cfld + CFLD_LABEL, 30);
  hsub_write(s->hsub_arb, line);
  // 3. Its value, edited into 255 columns.
  const char* ap = reinterpret_cast<const char*>(cfld + CFLD_AP);
  const uint8_t* cap = module_cap(em, ap);
  if (cap == nullptr) {
    os_fault(kModule, __LINE__, "fill_osub() - can't locate range field's cap record");
    return;
  }
  const std::string ap3(ap, 3), ver(reinterpret_cast<const char*>(cap + CAP_VER), 2);
  ARB* elements = ii_open_delem_fi(ap3.c_str(), ver.c_str());
  if (elements == nullptr) {
    os_fault(kModule, __LINE__, "fill_osub() - can't open range field's delem file");
    return;
  }
  uint8_t delem[kDelemSize] = {};
  std::memcpy(delem + delem_off::name, cfld + CFLD_NAME, 22);
  const int found = fm_read_exact(elements, delem, uint16_t(kDelemSize));
  if (found != 1) {
    fm_close(elements);
    os_fault(kModule, __LINE__, "fill_osub() - can't locate range field's delem record");
    return;
  }
  uint32_t off = 0;
  uint8_t* value = dbg_fld_offset(delem, get_le16(entry + SORT_COUNT), &off)
                       ? pi_find_addr(pcb, ap3.c_str(), get_le32(delem + delem_off::area), 0, off, nullptr)
                       : nullptr;
  if (value == nullptr) {
    fm_close(elements);
    os_fault(kModule, __LINE__, "fill_osub() - can't locate range field's internal value");
    return;
  }
  const int edited = hsub_edited(s->hsub_arb, delem, value, ap3.c_str(), ver.c_str(),
                                 "fill_osub() - can't cnv_blk for range field",
                                 "fill_osub() - can't produce range field's external value");
  // 4. The descriptive fields of the record the range field looks up.
  if (edited) hsub_lookup(pcb, em, s->hsub_arb, &elements, ap3, delem, value);
  // 5. The ELEMENT file closes.
  if (elements != nullptr) fm_close(elements);
}

void fill_rng_colh(PCB* pcb) {
  uint8_t* rec = rec_of(pcb);
  PCB* s = pcb->rpt_start != nullptr ? pcb->rpt_start : pcb;
  if (rec == nullptr) return;
  if (rec[STD_HDG_DONE] == '1') op_prt_buf(pcb, 0, 0);
  if (s->hitm_arb != nullptr) {
    s->hitm_arb->arb_mod = ARB_CLOSE_SCRATCH;
    if (!fm_close(s->hitm_arb) && s->hitm_arb->arb_stat != FI_NOT_ACTIVE)
      checkstat(s->hitm_arb->arb_stat, "Scratch STDHITM failed", kModule, __LINE__);
    s->hitm_arb = nullptr;
  }
  s->hitm_arb = op_work_file("STDHITM", uint16_t(HITM_SIZE), nullptr, 0, 0, "STDHITM file create failed");
  rec[STD_COLH_MODE] = STD_COLH_RANGE;
  oitm_rec(pcb);
}
