// The report stand-in's control (report_control.h): the stand-in's
// executors answer through its script, and an OUTPUT process's report is
// the print file and BROWSE records the control names.
#include "support/report_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/fdb.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/sysfdb.h"
#include "formats/rptblk.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/invoc.h"
#include "foundation/scope.h"
#include "procrt/procrt.h"
#include "report/pmunix.h"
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
  std::string print;
  uint16_t width = 80;
  std::vector<BrowseLine> browse;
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
    if (name == "PRINT" && !value.empty()) {
      c->print = value;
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
  if (c->print.empty()) *why = "no PRINT";
  return !c->print.empty();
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

// The report of an OUTPUT process, printed to the screen.
uint32_t report_to_screen(const Control& c, PCB* pcb) {
  PmBlk pm;
  std::memcpy(pm.prt_fi_name, "SCREEN  ", 8);
  pm.path = c.print;
  pm.slots = pm_text_slots();
  pm.pg_no = 1;
  if (!pm_open(&pm)) {
    std::fprintf(stderr, "report control: %s cannot be opened\n", c.print.c_str());
    return INVOC_FATAL;
  }
  BrowseFile browse(c.browse);
  RptBlk rpt{};
  rpt.pm = &pm;
  rpt.line_width = c.width;
  rpt.page_len = 60;
  rpt.browse = browse.arb();
  pcb->rpt_blk = &rpt;
  uint8_t print = '1';
  static const uint8_t kFormat[] = "TEXT      ";
  const uint32_t r = rpt_view(pcb, RptViewSettings{'1', kFormat, &print});
  pcb->rpt_blk = nullptr;
  pm_close(&pm);
  std::fprintf(stderr, "report print setting %c\n", char(print));
  return r == INVOC_CANCEL || r == INVOC_FATAL ? r : uint32_t(INVOC_END);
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
    if (op == "op_exec" && pcb != nullptr && pcb->invoc[INVOC_TYPE] == PT_OUTPUT) return report_to_screen(*c, pcb);
    return INVOC_END;
  });
  return 1;
}
