// The report stand-in's control (report_control.h): the stand-in's
// executors answer through its script, and an OUTPUT process's report is
// made by the report manager from the lines the control names, with the
// BROWSE records it names.
#include "support/report_control.h"

#include <cstdio>
#include <fstream>
#include <iterator>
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
#include "support/report_buffers.h"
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
  std::string lines;
  std::string buffers;    // a buffer script (BUFFERS) in place of print lines
  uint16_t page_len = 0;  // PAGE: lines per page of a buffer script's report
  uint16_t width = 80;
  std::vector<BrowseLine> browse;
  std::string settings;  // "offset:value" pairs over the process's print settings
  std::string prt_ctl;   // the PRINTER's control field, as rpt_start would copy it
  char client_prt = '0';  // the PRINTER's client printing flag, likewise
  std::string form_rec;  // the FORM's control field as a PDF form record (form kind 1)
  bool images = false;   // IMAGES: the process's first image printed through the report images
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
    if (name == "LINES" && !value.empty()) {
      c->lines = value;
    } else if (name == "BUFFERS" && !value.empty()) {
      c->buffers = value;
    } else if (name == "IMAGES" && value == "1") {
      c->images = true;
    } else if (name == "STD" && !value.empty()) {
      c->std_out = value;
    } else if (name == "START" && number(value, 10000, &n) && n != 0) {
      c->start = uint32_t(n);
    } else if (name == "PAGE" && number(value, 255, &n)) {
      c->page_len = uint16_t(n);
    } else if (name == "SET") {
      c->settings = value;
    } else if (name == "PRTCTL" && value.size() <= sizeof(pm_blk::prt_ctl)) {
      c->prt_ctl = value;
    } else if (name == "CLIENTPRT" && value.size() == 1) {
      c->client_prt = value[0];
    } else if (name == "FORMREC" && !value.empty()) {
      std::ifstream in(value, std::ios::binary);
      c->form_rec.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (c->form_rec.size() != sizeof(pm_blk::form_ctl)) {
        *why = "FORMREC " + value + " is not a 100-byte form record";
        return false;
      }
    } else if (name == "WIDTH" && number(value, 1024, &n) && n != 0) {
      c->width = uint16_t(n);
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
  const bool some = !c->lines.empty() || !c->buffers.empty() || c->images || c->start != 0;
  if (!some) *why = "no LINES";
  return some;
}

// The report's BROWSE work file: memory file "BROWSE  " of "0LA" "00",
// key 0 ascending and key 1 descending on page, line and the column word.
class BrowseFile {
 public:
  explicit BrowseFile(const std::vector<BrowseLine>& lines) {
    for (int k = 0; k < 2; ++k) {
      init_sdb_func(&sdb_[k][0], 0, BROWSE_PAGE, 4, SDB_BINARY | SDB_UNSIGNED, ' ');
      init_sdb_func(&sdb_[k][1], 0, BROWSE_LINE, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
      init_sdb_func(&sdb_[k][2], 0, BROWSE_COL, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
      INIT_KDB(&kdb_[k], uint8_t(k), k == 0 ? '+' : '-', 0, sdb_[k], 3);
    }
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, BROWSE_SIZE, 0, kdb_, 2);
    INIT_DB_PATH(&f, "   ", "0LA", "00", "BROWSE", PATH_TYPE_DATA);
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    if (!fm_create(&f, com->com_proc_scope)) {
      std::fprintf(stderr, "report control: the BROWSE file cannot be created (%u)\n", unsigned(f.fdb_stat));
      return;
    }
    arb_ = f.fdb_arb;
    for (const BrowseLine& b : lines) {
      auto* key = new RptBrowseKey{std::vector<uint8_t>(kBrowseKeyLen, ' ')};
      std::memcpy(key->bytes.data(), b.key.data(), b.key.size());
      keys_.push_back(rpt_browse_keys().put(key));
      uint8_t rec[BROWSE_SIZE] = {};
      put_le32(rec + BROWSE_PAGE, b.page);
      put_le16(rec + BROWSE_LINE, b.line);
      std::memcpy(rec + BROWSE_AP, b.ap.data(), 3);
      std::memset(rec + BROWSE_FILE, ' ', 8);
      std::memcpy(rec + BROWSE_FILE, b.file.data(), b.file.size());
      put_le32(rec + BROWSE_KEY_LEN, kBrowseKeyLen);
      put_le32(rec + BROWSE_KEY, keys_.back());
      FmArbKeep keep(arb_);
      arb_->arb_rec = rec;
      arb_->arb_rlen = arb_->arb_cur_len = BROWSE_SIZE;
      arb_->arb_mod = 0;
      if (!fm_write(arb_)) std::fprintf(stderr, "report control: a BROWSE record was refused (%u)\n", unsigned(arb_->arb_stat));
    }
  }
  ~BrowseFile() {
    for (uint32_t h : keys_) {
      delete rpt_browse_keys().get(h);
      rpt_browse_keys().release(h);
    }
    if (arb_ != nullptr) fm_close(arb_);
  }
  BrowseFile(const BrowseFile&) = delete;
  BrowseFile& operator=(const BrowseFile&) = delete;
  ARB* arb() const { return arb_; }

 private:
  SDB sdb_[2][3]{};
  KDB kdb_[2]{};
  ARB* arb_ = nullptr;
  std::vector<uint32_t> keys_;
};

// One print line of the lines file: its carriage control letter (F form
// feed, L advance, P position, anything else an unknown control 9) and
// count, a blank, the text, and after a tab the spans
// "attr:start:len,...".
struct Line {
  uint8_t cr_ctl = PLB_CR_LINE_CNT;
  uint8_t cnt = 0;
  std::string text;
  std::vector<PlbSpan> spans;
};

bool read_lines(const std::string& path, std::vector<Line>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty()) continue;
    Line l;
    l.cr_ctl = row[0] == 'F' ? PLB_CR_CTL_FF : row[0] == 'L' ? PLB_CR_LINE_CNT : row[0] == 'P' ? PLB_CR_LINE_POS : 9;
    const size_t sp = row.find(' ');
    unsigned long n = 0;
    if (!number(row.substr(1, sp == std::string::npos ? std::string::npos : sp - 1), 255, &n)) return false;
    l.cnt = uint8_t(n);
    if (sp != std::string::npos) {
      std::string rest = row.substr(sp + 1);
      const size_t tab = rest.find('\t');
      if (tab != std::string::npos) {
        for (const std::string& item : split(rest.substr(tab + 1), ',')) {
          const std::vector<std::string> f = split(item, ':');
          unsigned long attr = 0, start = 0, len = 0;
          if (f.size() != 3 || !number(f[0], UINT32_MAX, &attr) || !number(f[1], 65535, &start) ||
              !number(f[2], 65535, &len))
            return false;
          l.spans.push_back(PlbSpan{uint32_t(attr), uint16_t(start), uint16_t(len), 0, {}});
        }
        rest.resize(tab);
      }
      l.text = rest;
    }
    out->push_back(l);
  }
  return true;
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

// The process's print settings as rpt_start copies them, with the
// control's settings over them ("offset:value|...", each value written as
// its characters; "#n" a byte of value n).
void take_settings(const Control& c, PCB* pcb, rpt_blk* rpt) {
  if (const uint8_t* a1 = pi_pdf_rec(pcb, 1, kPdf1Size)) std::memcpy(rpt->prt_set, a1, kPdf1Size);
  apply_settings(c, rpt->prt_set);
}

// A buffer script run on a report whose process started it: each row
// "push" (a buffer pushed on the body stack), "empty" (the stack emptied
// into the body buffer), "print" (op_prt_buf), "finish" (op_finish_pg), or
// a line for the top buffer, "K text" kept together with the lines after
// it, "- text" not.
struct BufferRun {
  std::vector<std::string> rows;
  PCB* pcb;
  rpt_blk* rpt;
};

void run_buffer_rows(void* arg) {
  auto* run = static_cast<BufferRun*>(arg);
  rpt_blk* rpt = run->rpt;
  for (const std::string& row : run->rows) {
    if (row == "push") {
      if (!rm_start(rpt, nullptr)) std::fprintf(stderr, "report control: no buffer pushed\n");
    } else if (row == "empty") {
      rm_empty(rpt, 0, nullptr, 0, 1);
    } else if (row == "print") {
      op_prt_buf(run->pcb, 0, 0);
    } else if (row == "finish") {
      op_finish_pg(run->pcb, 0);
    } else if (row.size() >= 2 && (row[0] == 'K' || row[0] == '-') && row[1] == ' ') {
      RmBuf* top = rpt->cur_buf->below;
      rb_write(top, top->buf_last_line + 1, 1, row.substr(2), row[0] == 'K');
    } else if (!row.empty()) {
      std::fprintf(stderr, "report control: bad buffer row %s\n", row.c_str());
    }
  }
}

// The messages of a list on standard error, "report message <number> <text>".
void say_messages(uint32_t list) {
  uint8_t rec[512];
  for (size_t i = 0; size_t n = la_list_rec(list, i, rec, sizeof rec); ++i)
    std::fprintf(stderr, "report message %.*s\n", int(n - 8), reinterpret_cast<const char*>(rec + 8));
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

// The process's images compiled into its report (rm_cmpl_img over the
// module's CITM and CCHR records of each image, as the report set-up will
// compile them), the first loaded, its items shown in it as the display
// instructions show them, and its rows written as print lines with their
// attribute runs as spans. 0 when the process has no image.
int print_images(PCB* pcb, rpt_blk* rpt) {
  const std::vector<PlRec> chrs = pl_sub_records(fp_chr_file(pcb));
  for (uint32_t i = 1; pcb->img_tbl != nullptr && i <= pcb->img_cnt; ++i) {
    const uint8_t* cimg = pcb->img_tbl[i].cimg;
    if (cimg == nullptr) continue;
    const uint32_t rows = get_le32(cimg + CIMG_POS + 8), cols = get_le32(cimg + CIMG_POS + 12);
    const uint32_t lines = get_le32(cimg + CIMG_TEXT_DIM), width = get_le32(cimg + CIMG_TEXT_DIM + 4);
    std::vector<uint8_t> block(rm_img_rec_len(rows, cols), 0);
    put_le16(block.data() + IMG_START_COL, 1);
    put_le32(block.data() + IMG_ROWS, rows);
    put_le32(block.data() + IMG_COLS, cols);
    block[IMG_SEP] = ' ';
    std::memset(block.data() + IMG_TEXT, ' ', size_t(rows) * cols);
    if (const uint8_t* text = emrec_img_text(cimg))
      for (uint32_t r = 0; r < std::min(rows, lines); ++r)
        std::memcpy(block.data() + IMG_TEXT + size_t(r) * cols, text + size_t(r) * width, std::min(cols, width));
    std::vector<const uint8_t*> items, img_chrs;
    const FpItmRange range = fp_img_items(cimg);
    for (uint16_t k = range.first; !range.empty() && k <= range.last && k <= pcb->itm_cnt; ++k)
      if (pcb->itm_tbl[k].itm != nullptr) items.push_back(pcb->itm_tbl[k].itm);
    for (const PlRec& r : chrs)
      if (get_le32(r.p + CCHR_IMG_SEQ) == get_le32(cimg + CIMG_SEQ)) img_chrs.push_back(r.p);
    pcb->img_tbl[i].rpt_img = rm_cmpl_img(rpt, block.data(), &items, &img_chrs);
  }
  if (pcb->img_cnt == 0 || pcb->img_tbl[1].rpt_img == 0) return 0;
  const uint16_t no = pcb->img_tbl[1].rpt_img;
  if (!load_first_image(pcb, rpt)) return 0;
  std::vector<uint8_t> block;
  if (!rm_img_block(rpt, no, &block)) return 0;
  const RmExpImg* e = rm_img_exp(block.data());
  for (uint32_t r = 1; e != nullptr && r <= e->rows; ++r) {
    std::string text(reinterpret_cast<const char*>(e->text) + size_t(r - 1) * e->cols, e->cols);
    std::vector<PlbSpan> spans;
    // A run of cells with one attribute and one colour byte.
    auto cell = [e, r](uint32_t c) {
      uint8_t both[kImgCellSize] = {};
      const uint32_t attr = get_chr(both, e, r, c);
      return std::pair<uint32_t, uint8_t>{attr, both[CELL_COLOUR]};
    };
    for (uint32_t c = 1; c <= e->cols;) {
      const auto [attr, colour] = cell(c);
      uint32_t end = c;
      while (end + 1 <= e->cols && cell(end + 1) == std::pair<uint32_t, uint8_t>{attr, colour}) ++end;
      if (attr != 0 || colour != 0) spans.push_back(PlbSpan{attr, uint16_t(c), uint16_t(end - c + 1), colour, {}});
      c = end + 1;
    }
    PLB plb{text.data(), nullptr, rpt->itm_arb, uint16_t(text.size()), spans.empty() ? nullptr : spans.data(),
            uint8_t(spans.size()), PLB_CR_LINE_CNT, 1, nullptr, nullptr};
    if (!rpt->pm->slots.write(rpt->pm, &plb)) std::fprintf(stderr, "prt_buf - pm_write failed\n");
  }
  return 1;
}

// The report of an OUTPUT process: made by the report manager, written
// line by line through its print manager's write slot (or from a buffer
// script through the report buffers, op_prt_buf and op_finish_pg), shown
// in the viewer when its settings ask for the screen, and ended by
// rm_cleanup.
uint32_t run_report(const Control& c, PCB* pcb) {
  std::vector<Line> lines;
  BufferRun script;
  if (!c.buffers.empty()) {
    std::ifstream in(c.buffers);
    for (std::string row; std::getline(in, row);) script.rows.push_back(row);
    if (!in.eof()) {
      std::fprintf(stderr, "report control: %s cannot be read\n", c.buffers.c_str());
      return INVOC_FATAL;
    }
  } else if (!c.lines.empty() && !read_lines(c.lines, &lines)) {
    std::fprintf(stderr, "report control: %s cannot be read\n", c.lines.c_str());
    return INVOC_FATAL;
  }
  char name[kRptNameLen];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, "CONTROL REPORT", 14);
  char path[kPmPathLen];
  // The format decides the print manager before the settings are copied.
  rpt_blk probe{};
  std::memset(probe.prt_set, ' ', kPdf1Size);
  take_settings(c, pcb, &probe);
  rpt_blk* rpt = rm_create(name, "        ", c.width, path, reinterpret_cast<const char*>(probe.prt_set + kPdf1Format),
                           nullptr);
  std::memcpy(rpt->prt_set, probe.prt_set, kPdf1Size);
  if (rpt->status != RPT_OK) {
    std::fprintf(stderr, "report status %u\n", unsigned(rpt->status));
    return rpt->status;
  }
  std::memcpy(rpt->pm->prt_ctl, c.prt_ctl.data(), c.prt_ctl.size());
  rpt->pm->client_prt = c.client_prt;
  if (!c.form_rec.empty()) {
    std::memcpy(rpt->pm->form_ctl, c.form_rec.data(), sizeof rpt->pm->form_ctl);
    rpt->pm->form_kind = 1;
  }
  std::memcpy(rpt->prt_set + kPdf1PrtFile, path, kPmPathLen);
  if (uint8_t* a1 = pi_pdf_rec(pcb, 1, kPdf1Size)) std::memcpy(a1 + kPdf1PrtFile, path, kPmPathLen);
  pm_blk* pm = rpt->pm;
  uint32_t printed = INVOC_END;
  if (!c.buffers.empty()) {
    rpt->page_len = c.page_len;
    pcb->rpt_blk = rpt;
    pcb->rpt_start = pcb;
    script.pcb = pcb;
    script.rpt = rpt;
    printed = MARK(MARK_PLAIN, run_buffer_rows, &script, ut_cleanup);
    std::fprintf(stderr, "report result %u\n", unsigned(printed == INVOC_OK ? INVOC_END : printed));
    say_messages(pcb->msg_list);
    pcb->rpt_start = nullptr;
  }
  if (c.images) {
    pcb->rpt_blk = rpt;
    if (!print_images(pcb, rpt)) std::fprintf(stderr, "report control: no image printed\n");
  }
  for (Line& l : lines) {
    std::string text = l.text;
    text.resize(std::max<size_t>(text.size(), c.width), ' ');
    PLB plb{text.data(), nullptr, rpt->itm_arb, uint16_t(std::min<size_t>(text.size(), UINT16_MAX)), l.spans.empty() ? nullptr : l.spans.data(),
            uint8_t(l.spans.size()), l.cr_ctl, l.cnt, nullptr, nullptr};
    if (l.text.empty() && l.spans.empty()) plb.text = nullptr;
    if (!pm->slots.write(pm, &plb)) std::fprintf(stderr, "prt_buf - pm_write failed\n");
  }
  BrowseFile browse(c.browse);
  rpt->browse = browse.arb();
  uint32_t r = printed == INVOC_CANCEL ? INVOC_CANCEL : INVOC_END;
  pcb->rpt_blk = rpt;
  if (rpt->prt_set[kPdf1OnScreen] == '1') {
    const uint32_t v = rpt_view(pcb, RptViewSettings{'1', rpt->prt_set + kPdf1Format, rpt->prt_set + kPdf1Print});
    std::fprintf(stderr, "report print setting %c\n", char(rpt->prt_set[kPdf1Print]));
    if (v == INVOC_CANCEL || v == INVOC_FATAL) r = v;
  }
  const int cleaned = rm_cleanup(pcb, rpt);
  pcb->rpt_blk = nullptr;
  std::fprintf(stderr, "report cleanup %d\n", cleaned);
  return r;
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
      return c->start != 0 ? run_started(*c, pcb) : run_report(*c, pcb);
    return INVOC_END;
  });
  return 1;
}
