// The report stand-in's control (report_control.h): an OUTPUT process's
// report is started by rpt_start, its first image written the number of
// times the control names, and ended by rpt_end, with the BROWSE records
// the control names written into its BROWSE file.
#include "support/report_control.h"

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg.h"
#include "frames/internal/fpitm.h"
#include "procrt/internal/plem.h"
#include "report/pm.h"
#include "report/report.h"
#include "session/la.h"
#include "report/rm.h"
#include "support/report_record.h"
#include "report/rptbrowse.h"
#include "report/internal/rptview.h"

namespace {

struct BrowseLine {
  uint32_t page = 0;
  uint16_t line = 0;
  std::string ap, file, key;
};

struct Control {
  std::vector<BrowseLine> browse;
  std::string settings;  // "offset:value" pairs over the process's print settings
  uint32_t start = 0;    // START: the report started by rpt_start, its first image written this often
  std::string std_out;   // STD: where the standard record goes right after rpt_start
};

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

bool number(const std::string& text, unsigned long max, unsigned long* out) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::strtoul(text.c_str(), nullptr, 10);
  return *out <= max;
}

bool parse(const std::string& spec, Control* c, std::string* why) {
  for (const std::string& item : split(spec, ';')) {
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
    unsigned long n = 0;
    if (name == "STD" && !value.empty()) {
      c->std_out = value;
    } else if (name == "START" && number(value, 10000, &n) && n != 0) {
      c->start = uint32_t(n);
    } else if (name == "SET") {
      c->settings = value;
    } else if (name == "BROWSE") {
      for (const std::string& rec : split(value, '|')) {
        const std::vector<std::string> f = split(rec, ',');
        BrowseLine b;
        unsigned long page = 0, line = 0;
        if (f.size() != 5 || !number(f[0], UINT32_MAX, &page) || !number(f[1], UINT16_MAX, &line) ||
            f[2].size() != 3 || f[3].empty() || f[3].size() > 8 || f[4].size() > kBrowseKeyLen) {
          *why = "bad BROWSE record " + rec;
          return false;
        }
        b.page = uint32_t(page);
        b.line = uint16_t(line);
        b.ap = f[2];
        b.file = f[3];
        b.key = f[4];
        c->browse.push_back(b);
      }
    } else {
      *why = "bad item " + item;
      return false;
    }
  }
  if (c->start == 0) *why = "no START";
  return c->start != 0;
}

// The control's settings ("offset:value|...") over a print settings
// record.
void apply_settings(const Control& c, uint8_t* set) {
  for (const std::string& item : split(c.settings, '|')) {
    const size_t colon = item.find(':');
    unsigned long at = 0, v = 0;
    if (colon == std::string::npos || !number(item.substr(0, colon), kPdf1Size - 1, &at)) continue;
    const std::string value = item.substr(colon + 1);
    if (value.size() > 1 && value[0] == '#' && number(value.substr(1), 255, &v)) {
      set[at] = uint8_t(v);
    } else {
      std::memcpy(set + at, value.data(), std::min<size_t>(value.size(), kPdf1Size - at));
    }
  }
}

// The process's first image loaded (rm_exec_img) with its items shown in
// it as the display instructions show them (with `shown`, their hidden
// bit cleared as the executor clears it for items read); 0 when it cannot
// be loaded.
int load_first_image(PCB* pcb, rpt_blk* rpt, bool shown = false) {
  const uint16_t no = pcb->img_tbl[1].rpt_img;
  if (!rm_exec_img(rpt, no)) return 0;
  const FpItmRange range = fp_img_items(pcb->img_tbl[1].cimg);
  for (uint16_t k = range.first; !range.empty() && k <= range.last && k <= pcb->itm_cnt; ++k) {
    if (pcb->itm_tbl[k].itm == nullptr) continue;
    FpItemRecord it = fp_item_record(pcb, pcb->itm_tbl[k].itm);
    put_le32(it.data(), no);
    if (!rm_upd_itm(rpt, it.data(), shown ? -17 : 0, shown ? 16 : 0)) std::fprintf(stderr, "report control: item %u not updated (%u)\n", k, rpt->status);
  }
  return 1;
}

// The control's BROWSE records written into the report's BROWSE file and
// read back by each of its keys: standard error gets "report browse key
// K:" with " page.line" of each record in that key's order.
void browse_orders(ARB* a, const std::vector<BrowseLine>& lines) {
  FmArbKeep keep(a);
  uint8_t rec[BROWSE_SIZE];
  for (const BrowseLine& b : lines) {
    std::memset(rec, 0, sizeof rec);
    put_le32(rec + BROWSE_PAGE, b.page);
    put_le16(rec + BROWSE_LINE, b.line);
    std::memcpy(rec + BROWSE_AP, b.ap.data(), 3);
    std::memset(rec + BROWSE_FILE, ' ', 8);
    std::memcpy(rec + BROWSE_FILE, b.file.data(), b.file.size());
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = BROWSE_SIZE;
    a->arb_mod = 0;
    if (!fm_write(a)) std::fprintf(stderr, "report control: a BROWSE record was refused (%u)\n", unsigned(a->arb_stat));
  }
  for (uint8_t k = 0; k < 2; ++k) {
    std::string order;
    std::memset(rec, 0, sizeof rec);
    a->arb_rec = rec;
    a->arb_key_no = k;
    a->arb_mod = ARB_FIRST;
    if (fm_start(a)) {
      a->arb_mod = 0;
      while (fm_rdnxt(a))
        order += " " + std::to_string(get_le32(rec + BROWSE_PAGE)) + "." + std::to_string(get_le16(rec + BROWSE_LINE));
    }
    std::fprintf(stderr, "report browse key %u:%s\n", unsigned(k), order.c_str());
  }
}

// The report started by rpt_start, the process's first image written into
// the body buffer `times` times (rm_exec_img, rm_write_img_ex) and
// printed, the report ended by rpt_end (what standard error gets: "report
// print setting C", "report cleanup R").
struct StartedRun {
  const Control* c;
  PCB* pcb;
};

void run_started_report(void* arg) {
  auto* run = static_cast<StartedRun*>(arg);
  PCB* pcb = run->pcb;
  rpt_start(pcb);
  auto* rpt = static_cast<rpt_blk*>(pcb->rpt_blk);
  const uint8_t* page = pi_pdf_rec(pcb, 5, kPdf5PageSize);
  std::fprintf(stderr, "report name %.30s\nreport width %u lines %u\nreport browse %d\n", rpt->name,
               page != nullptr ? unsigned(get_le16(page + kPdf5Width)) : 0u,
               page != nullptr ? unsigned(get_le16(page + kPdf5Lines)) : 0u, rpt->browse != nullptr ? 1 : 0);
  if (!run->c->std_out.empty() && rpt->std_rec != nullptr) {
    std::ofstream out(run->c->std_out, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rpt->std_rec), STD_SIZE);
  }
  if (rpt->browse != nullptr && !run->c->browse.empty()) browse_orders(rpt->browse, run->c->browse);
  for (uint32_t i = 0; i < run->c->start && pcb->img_cnt != 0 && pcb->img_tbl[1].rpt_img != 0; ++i) {
    if (!load_first_image(pcb, rpt, true)) std::fprintf(stderr, "report control: the image is not loaded\n");
    if (!rm_write_img_ex(rpt, pcb->img_tbl[1].rpt_img, 0, 0, nullptr, 0, 0))
      std::fprintf(stderr, "report control: the image is not written\n");
    op_prt_buf(pcb, 0, 0);
  }
  rpt_end(pcb);
}

uint32_t run_started(const Control& c, PCB* pcb) {
  if (uint8_t* a1 = pi_pdf_rec(pcb, 1, kPdf1Size)) apply_settings(c, a1);
  StartedRun run{&c, pcb};
  uint32_t r = MARK(MARK_PLAIN, run_started_report, &run, ut_cleanup);
  if (r == INVOC_OK) r = INVOC_END;
  if (pcb->rpt_blk == nullptr) {
    std::fprintf(stderr, "report result %u\n", unsigned(r));
    return r;
  }
  const uint32_t h = rpt_hand_over(pcb);
  if (const uint8_t* a1 = pi_pdf_rec(pcb, 1, kPdf1Size)) std::fprintf(stderr, "report print setting %c\n", char(a1[kPdf1Print]));
  std::fprintf(stderr, "report cleanup %u\n", unsigned(h));
  return h == INVOC_CANCEL || h == INVOC_FATAL ? h : r;
}

}  // namespace

int report_control(const std::string& spec) {
  if (spec.empty()) {
    report_set_script(nullptr);
    return 1;
  }
  auto c = std::make_shared<Control>();
  std::string why;
  if (!parse(spec, c.get(), &why)) {
    std::fprintf(stderr, "report control: %s\n", why.c_str());
    return 0;
  }
  report_set_script([c](const std::string& op, PCB* pcb) -> uint32_t {
    if (op == "op_cleanup") return 0;
    if (op == "op_exec" && pcb != nullptr && pcb->invoc[INVOC_TYPE] == PT_OUTPUT)
      return run_started(*c, pcb);
    return INVOC_END;
  });
  return 1;
}
