// The system processes that print a report's standard headings
// (internal/std_processes_standin.h), standing in for OUTPUT processes of
// the installation's description until the process language can reach
// what they print (see the header).
#include "report/internal/std_processes_standin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "report/internal/opstd.h"
#include "report/report.h"
#include "report/rm.h"
#include "report/internal/rmimg.h"
#include "session/la.h"

namespace {

constexpr const char* kModule = "OPSTD.C";
constexpr size_t kHsubLen = 255;

std::string line_of(const uint8_t* p, size_t width) { return std::string(reinterpret_cast<const char*>(p), width); }

// Writes the lines into the invoking process's current buffer of its
// report, below what it holds (the report's standard image with the
// lines as its messages).
uint32_t print_std_lines(uint8_t* inv, const std::vector<std::string>& lines) {
  PCB* pcb = pi_pcb_of(get_le32(inv + INVOC_PCB));
  rpt_blk* rpt = pcb != nullptr ? static_cast<rpt_blk*>(pcb->rpt_blk) : nullptr;
  if (rpt == nullptr || lines.empty()) return INVOC_END;
  const uint32_t list = la_create_fi(uint16_t(kStdColumns), com->com_scope_lvl);
  if (list == 0) return INVOC_END;
  for (const std::string& l : lines) la_write_txt(list, "%s", l.c_str());
  if (!rm_write_img(rpt, 1, list, pcb->cur_buf_no, nullptr)) os_fault(kModule, __LINE__, "standard heading write failed");
  la_free_fi(list);
  return INVOC_END;
}

PCB* invoker_of(const uint8_t* inv) { return pi_pcb_of(get_le32(inv + INVOC_PCB)); }

uint8_t* std_rec_of_invoker(const uint8_t* inv) {
  PCB* pcb = invoker_of(inv);
  return pcb != nullptr ? std_rec_of(pcb) : nullptr;
}

void colh_lines(uint8_t* rec, std::vector<std::string>* lines) {
  const size_t width = std_rec_width(rec);
  if (rec[STD_COLH_MODE] == STD_COLH_NONE || rec[STD_COLH_MODE] == STD_COLH_BEFORE_PGH) return;
  for (int n = 0; n < std::min<int>(rec[STD_COLH_LINES], 3); ++n) lines->push_back(line_of(std_colh_line(rec, n), width));
}

// The records of a report work file in order.
std::vector<std::vector<uint8_t>> work_records(ARB* a, uint16_t len) {
  std::vector<std::vector<uint8_t>> out;
  if (a == nullptr) return out;
  std::vector<uint8_t> rec(len, 0);
  a->arb_rec = rec.data();
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return out;
  while (const uint8_t* r = fm_rdnxt_fast(a, 0)) out.emplace_back(r, r + len);
  return out;
}

}  // namespace

uint32_t std_pgh_process(uint8_t* inv) {
  uint8_t* rec = std_rec_of_invoker(inv);
  if (rec == nullptr) return INVOC_END;
  if (rec[STD_HDG_DONE] != '1') std_pgh_lines(rec, StdPghTexts{nullptr, nullptr, nullptr});
  std::vector<std::string> lines;
  for (int n = 0; n < 3; ++n) lines.push_back(line_of(std_pgh_line(rec, n), std_rec_width(rec)));
  colh_lines(rec, &lines);
  return print_std_lines(inv, lines);
}

uint32_t std_colh_process(uint8_t* inv) {
  uint8_t* rec = std_rec_of_invoker(inv);
  if (rec == nullptr) return INVOC_END;
  std::vector<std::string> lines;
  const uint8_t mode = rec[STD_COLH_MODE];
  if (mode == STD_COLH_BEFORE_PGH) rec[STD_COLH_MODE] = STD_COLH_STANDARD;
  colh_lines(rec, &lines);
  rec[STD_COLH_MODE] = mode;
  return print_std_lines(inv, lines);
}

uint32_t std_subh_process(uint8_t* inv) {
  PCB* pcb = invoker_of(inv);
  PCB* s = pcb != nullptr && pcb->rpt_start != nullptr ? pcb->rpt_start : pcb;
  const uint8_t* rec = std_rec_of_invoker(inv);
  if (s == nullptr || rec == nullptr) return INVOC_END;
  // Each STDHSUB record is one line of the subheading, cut to the report.
  const size_t width = std_rec_width(rec);
  std::vector<std::string> lines;
  for (const auto& r : work_records(s->hsub_arb, uint16_t(kHsubLen))) lines.push_back(line_of(r.data(), width));
  return print_std_lines(inv, lines);
}

uint32_t std_subt_process(uint8_t* inv) {
  PCB* pcb = invoker_of(inv);
  PCB* s = pcb != nullptr && pcb->rpt_start != nullptr ? pcb->rpt_start : pcb;
  const uint8_t* rec = std_rec_of_invoker(inv);
  if (s == nullptr || rec == nullptr) return INVOC_END;
  const size_t width = std_rec_width(rec);
  const auto recs = work_records(s->tsum_arb, uint16_t(TSUM_SIZE));
  std::string line(width, ' ');
  // The label and the level's description.
  std::string head;
  for (size_t i = 0; i < recs.size() && i < 2; ++i) {
    const std::string_view t = std_trimmed(recs[i].data() + TSUM_TEXT, 30);
    if (t.empty()) continue;
    head = head.empty() ? std::string(t) : std::string(t) + " " + head;
  }
  // The totals, each ending at the last column of its item; the label
  // and description before them on the same line when a blank still
  // separates them, else on a line of their own above.
  uint8_t* l = reinterpret_cast<uint8_t*>(line.data());
  long first = long(width);
  for (size_t i = 2; i < recs.size(); ++i) {
    const size_t col = get_le16(recs[i].data() + TSUM_COL), w = get_le16(recs[i].data() + TSUM_WIDTH);
    std::string_view t = std_trimmed(recs[i].data() + TSUM_TEXT, 30);
    const size_t lead = t.find_first_not_of(' ');
    t = lead == std::string_view::npos ? std::string_view() : t.substr(lead);
    if (col == 0 || t.empty()) continue;
    const long at = long(col) - 1 + long(w) - long(t.size());
    first = std::min(first, at);
    std_put_at(l, width, at, t);
  }
  if (head.empty()) return print_std_lines(inv, {line});
  if (long(head.size()) < first || first == long(width)) {
    std_put_at(l, width, 0, head);
    return print_std_lines(inv, {line});
  }
  std::string label(width, ' ');
  std_put_at(reinterpret_cast<uint8_t*>(label.data()), width, 0, head);
  return print_std_lines(inv, {label, line});
}
