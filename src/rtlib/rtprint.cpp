// The print viewer's routines (rtprint.h): take hold of the invoker's
// report, fill the display file with a page, and search the report.
#include "rtlib/internal/rtprint.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "report/pm.h"
#include "report/rptbrowse.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/rtlib.h"
#include "rtlib/internal/rtpass.h"

namespace {

// The cells: a handle per print-manager block the viewer took hold of.
// A cell only names its block; the block is used only while it is still
// the invoker's report's.
HandleTable<pm_blk> g_cells("print viewer cells");
std::map<const pm_blk*, uint32_t> g_cell_of;

rpt_blk* invoker_report(PCB* caller) {
  PCB* inv = caller != nullptr ? pi_invoker(caller) : nullptr;
  return inv != nullptr ? static_cast<rpt_blk*>(inv->rpt_blk) : nullptr;
}

pm_blk* viewer_pm(PCB* caller, const uint8_t* viewer) {
  pm_blk* pm = g_cells.find(get_le32(viewer + VIEWER_CELL));
  const rpt_blk* r = invoker_report(caller);
  return pm != nullptr && r != nullptr && r->pm == pm ? pm : nullptr;
}

uint16_t viewer_width(PCB* caller) {
  const rpt_blk* r = invoker_report(caller);
  const uint16_t w = r != nullptr ? r->line_width : 0;
  return w == 0 || w > kPrtDspCols ? uint16_t(kPrtDspCols) : w;
}


// The display file of one page.
class Display {
 public:
  Display(ARB* arb, uint16_t width) : arb_(arb), width_(width) {}

  void clear() {
    FmArbKeep keep(arb_);
    if (!fm_del_all(arb_)) checkstat(arb_->arb_stat, "Bad del all ", kRtModule, __LINE__);
  }
  // Writes a line (null: a blank one) with the next line number.
  void put(const PLB* line) {
    uint8_t rec[PRT_DSP_SIZE] = {};
    put_le16(rec + PRT_DSP_LINE, ++count_);
    std::memset(rec + PRT_DSP_TEXT, ' ', kPrtDspCols);
    if (line != nullptr) {
      std::memcpy(rec + PRT_DSP_TEXT, line->text, std::min<size_t>(std::min<size_t>(line->len, width_), kPrtDspCols));
      for (size_t i = 0; i < width_ && i < kPlbAttrs; ++i) {
        uint32_t a = line->attrs != nullptr ? line->attrs[i] : 0;
        if ((a & kPrtDspMarked) != 0) a = (a & ~kPrtDspMarked) | kPrtDspFill;
        put_le32(rec + PRT_DSP_ATTR + 4 * i, a);
      }
    }
    FmArbKeep keep(arb_);
    arb_->arb_rec = rec;
    arb_->arb_rlen = arb_->arb_cur_len = uint16_t(sizeof rec);
    arb_->arb_mod = 0;
    if (!fm_write(arb_)) checkstat(arb_->arb_stat, "Bad prt write ", kRtModule, __LINE__);
  }
  uint16_t count() const { return count_; }

 private:
  ARB* arb_;
  uint16_t width_;
  uint16_t count_ = 0;
};

// Fills the display with page `page`; the number of display lines.
uint16_t populate_page(pm_blk* pm, uint32_t page, Display* dsp) {
  dsp->clear();
  if (page == 0) return 0;
  const PmSlots& s = pm->slots;
  pm->pg_no = int32_t(page);
  PlbRoom room;
  PLB& line = room.plb;
  if (s.read == nullptr || s.rdnxt == nullptr || !s.read(pm, &line)) return 0;
  do {
    if (line.cr_ctl == PLB_CR_LINE_CNT) {
      for (int k = 1; k < line.cr_ctl_cnt; ++k) dsp->put(nullptr);
    }
    if (line.cr_ctl != PLB_CR_CTL_FF) dsp->put(&line);
  } while (s.rdnxt(pm, &line) && pm->pg_no == int32_t(page));
  return dsp->count();
}

// The display lines a print line takes: as many as it advances, at least
// one, none for a form feed (the same count the display file shows).
uint32_t advance(const PLB& line) {
  if (line.cr_ctl == PLB_CR_CTL_FF) return 0;
  return line.cr_ctl == PLB_CR_LINE_CNT ? std::max<uint32_t>(line.cr_ctl_cnt, 1) : 1;
}

bool same_char(char a, char b) { return a == b || ((a == ' ' || a == '_') && (b == ' ' || b == '_')); }

// The column (from 1) where pattern matches the line's 255 columns from
// column offset `from` on, else 0.
uint32_t find_in(const PLB& line, const std::string& pattern, size_t from) {
  char text[kPrtDspCols];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, line.text, std::min<size_t>(line.len, kPrtDspCols));
  for (size_t at = from; at + pattern.size() <= kPrtDspCols; ++at) {
    size_t i = 0;
    while (i < pattern.size() && same_char(text[at + i], pattern[i])) ++i;
    if (i == pattern.size()) return uint32_t(at + 1);
  }
  return 0;
}

// An unsigned binary argument of 1, 2 or 4 bytes.
uint32_t unsigned_arg(const RtArgs& a, int i) {
  const uint8_t* p = a.data(i);
  if (p == nullptr) return 0;
  switch (a.size(i)) {
    case 1: return p[0];
    case 2: return get_le16(p);
    case 4: return get_le32(p);
    default: return 0;
  }
}

constexpr size_t kDfiRecord = 304;
constexpr size_t kDfiRecordProcess = 53;  // 30: the file's record process
constexpr size_t kProcNameLen = 30;

}  // namespace

namespace rtprint {

// (viewer record by reference.)
int RT_PRINT_SETUP(void* const* args, int count) {
  RtArgs a(args, count);
  uint8_t* viewer = a.data(0);
  if (viewer == nullptr || a.size(0) < VIEWER_SIZE) return 0;
  put_le32(viewer + VIEWER_CELL, 0);
  PCB* inv = a.caller() != nullptr ? pi_invoker(a.caller()) : nullptr;
  if (inv == nullptr || inv->invoc[INVOC_TYPE] == PT_ACTION) return 1;
  const rpt_blk* r = static_cast<const rpt_blk*>(inv->rpt_blk);
  if (r == nullptr || r->pm == nullptr) return 1;
  pm_blk* pm = r->pm;
  uint32_t& cell = g_cell_of[pm];
  if (g_cells.find(cell) != pm) cell = g_cells.put(pm);
  put_le32(viewer + VIEWER_CELL, cell);
  put_le32(viewer + VIEWER_PAGE, uint32_t(pm->pg_no));
  std::memcpy(viewer + VIEWER_PM_COPY, pm->prt_fi_name, sizeof pm->prt_fi_name);
  const PmSlots& s = pm->slots;
  if (s.close == nullptr || s.open == nullptr) return 1;  // a print manager without read-back
  if (!s.close(pm)) checkstat(pm->status, "Bad prnt close ", kRtModule, __LINE__);
  if (!s.open(pm)) checkstat(pm->status, "Bad prnt open", kRtModule, __LINE__);
  return 1;
}

// (viewer record by reference, display file.)
int RT_POPULATE_PRINT(void* const* args, int count) {
  RtArgs a(args, count);
  uint8_t* viewer = a.data(0);
  ARB* arb = fm_arb_handles.get(a.file(1));
  if (viewer == nullptr || a.size(0) < VIEWER_SIZE || arb == nullptr) return 0;
  Display dsp(arb, viewer_width(a.caller()));
  pm_blk* pm = viewer_pm(a.caller(), viewer);
  put_le16(viewer + VIEWER_LINES, 0);
  if (pm == nullptr) {
    dsp.clear();
    return 0;
  }
  put_le16(viewer + VIEWER_LINES, populate_page(pm, get_le32(viewer + VIEWER_PAGE), &dsp));
  return 1;
}

// (viewer record by reference, display file.)
int RT_SCAN_PRINT(void* const* args, int count) {
  RtArgs a(args, count);
  uint8_t* viewer = a.data(0);
  ARB* arb = fm_arb_handles.get(a.file(1));
  if (viewer == nullptr || a.size(0) < VIEWER_SIZE || arb == nullptr) return 0;
  put_le16(viewer + VIEWER_MATCH_LINE, 0);
  put_le16(viewer + VIEWER_MATCH_COL, 0);
  if (viewer[VIEWER_NO_SEARCH] == '1') return 0;
  const std::string pattern = rt_trimmed(reinterpret_cast<const char*>(viewer + VIEWER_SEARCH), kViewerSearchLen);
  pm_blk* pm = viewer_pm(a.caller(), viewer);
  const uint32_t page = get_le32(viewer + VIEWER_PAGE);
  if (pattern.empty() || pm == nullptr || page == 0) return 0;
  const PmSlots& s = pm->slots;
  pm->pg_no = int32_t(page);
  PlbRoom room;
  PLB& line = room.plb;
  if (s.read == nullptr || s.rdnxt == nullptr || !s.read(pm, &line)) return 0;
  uint32_t min_line = get_le16(viewer + VIEWER_START_LINE);
  const size_t from = get_le16(viewer + VIEWER_COL_OFF);
  int32_t at_page = pm->pg_no;
  uint32_t line_no = advance(line);
  for (;;) {
    if (line.cr_ctl != PLB_CR_CTL_FF && line_no >= min_line) {
      if (const uint32_t col = find_in(line, pattern, from); col != 0) {
        put_le16(viewer + VIEWER_MATCH_LINE, uint16_t(line_no));
        put_le16(viewer + VIEWER_MATCH_COL, uint16_t(col));
        put_le32(viewer + VIEWER_PAGE, uint32_t(at_page));
        Display dsp(arb, viewer_width(a.caller()));
        put_le16(viewer + VIEWER_LINES, populate_page(pm, uint32_t(at_page), &dsp));
        return 1;
      }
    }
    if (!s.rdnxt(pm, &line)) return 0;
    if (pm->pg_no != at_page) {
      // A new page counts its lines from its top, and a search that started
      // lower on the first page searches every line of the next.
      at_page = pm->pg_no;
      line_no = 0;
      min_line = 0;
    }
    line_no += advance(line);
  }
}

}  // namespace rtprint

namespace rtprint {

int RT_PRT_BROWSE(void* const* args, int count) {
  RtArgs a(args, count);
  PCB* caller = a.caller();
  PCB* inv = caller != nullptr ? pi_invoker(caller) : nullptr;
  const rpt_blk* r = inv != nullptr ? static_cast<const rpt_blk*>(inv->rpt_blk) : nullptr;
  if (r == nullptr || r->browse == nullptr) return 0;
  uint8_t rec[BROWSE_SIZE] = {};
  put_le32(rec + BROWSE_PAGE, unsigned_arg(a, 0));
  put_le16(rec + BROWSE_LINE, uint16_t(unsigned_arg(a, 1)));
  put_le16(rec + BROWSE_COL, uint16_t(unsigned_arg(a, 2)));
  {
    FmArbKeep keep(r->browse);
    if (!fm_read_exact(r->browse, rec, sizeof rec)) return 1;  // no record behind the line
  }
  const char ap[4] = {char(rec[BROWSE_AP]), char(rec[BROWSE_AP + 1]), char(rec[BROWSE_AP + 2]), 0};
  const char ver[3] = {char(inv->invoc[INVOC_VER]), char(inv->invoc[INVOC_VER + 1]), 0};
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_proc_scope, 0, 1, 15)) return 0;
  uint8_t file[kDfiRecord];
  std::memset(file, ' ', sizeof file);
  std::memcpy(file, rec + BROWSE_FILE, 8);
  const int found = fm_read_exact(f.fdb_arb, file, sizeof file);
  fm_close(f.fdb_arb);
  const std::string process = rt_trimmed(reinterpret_cast<const char*>(file + kDfiRecordProcess), kProcNameLen);
  if (!found || process.empty()) return 1;
  // The key is the copy the report keeps, never more of it than it holds.
  const RptBrowseKey* key = rpt_browse_keys().find(get_le32(rec + BROWSE_KEY));
  const size_t len = key != nullptr ? std::min<size_t>(get_le32(rec + BROWSE_KEY_LEN), key->bytes.size()) : 0;
  rt_set_browse_buf(key != nullptr ? key->bytes.data() : nullptr, uint16_t(std::min<size_t>(len, UINT16_MAX)));
  uint8_t run[kInvocSize];
  std::memcpy(run, pi_invoc, kInvocSize);
  invoc_name(run, ap, ver, PT_INPUT, process.c_str(), 'e');
  run[INVOC_KIND] = INVOC_TYPE_DET;
  put_le32(run + INVOC_SRF, caller->show_srf[0]);
  put_le32(run + INVOC_WND, caller->show_srf[1]);
  put_le32(run + INVOC_PCB, pi_pcb_handle(caller));
  pi_exec(run);
  rt_clr_browse_buf();
  return 1;
}

}  // namespace rtprint
