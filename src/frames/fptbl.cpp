// The table-source process: fp_tbl_exec, the executor of process type
// TBLSRC, renders the accepted records of the principal file into one
// table text (docs/formats/table-text.md); load_table_proc runs such a
// process for a table widget and hands its text to the widget filler.
//
// What holds: the text is built in one growing buffer and copied once
// behind its header, because the row count leads the text. In the UTF-8
// dialect every value is valid JSON string content (the record code page
// converted to UTF-8, control bytes escaped); in the byte dialect a value
// never holds the separator bytes 0x01 to 0x03. The module variables are
// the last text (the widget owns it once taken) and the PCB of the run.
#include "frames/internal/fptbl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/services.h"
#include "interp/interp.h"
#include "frames/internal/fp.h"
#include "frames/internal/fpitm.h"
#include "frames/internal/fpwdgt.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "frames/internal/fptbl_state.h"

using namespace fptbl_state;

namespace fptbl_state {

constexpr const char* kModule = KIVO_MODULE;

// The client's second feature mask: UTF-8 texts, edit values in tables.
constexpr uint32_t kFeature2Utf8 = 0x40;
constexpr uint32_t kFeature2EditValues = 0x08;
// The read option of the records (the read event points run).
constexpr uint32_t kReadTable = 8192;
constexpr uint8_t kPhaseFill = 5;
constexpr uint8_t kEpEndOfProcess = 6;

TblState g;

// The separators of a dialect.
struct Dialect {
  bool utf8;
  const char* start;   // before the first header number
  const char* hsep;    // between the header numbers
  const char* line;    // start of a descriptor or a row
  const char* fsep;    // before each field
  const char* esep;    // before an edit value
  const char* end;     // after the text
};
constexpr Dialect kUtf8{true, "[\"", "\",\"", "\"],[\"", "\",\"", "||", "\"]"};
constexpr Dialect kBytes{false, "", "\x02", "\x01", "\x02", "\x03", ""};

struct Column {
  const uint8_t* citm;
  uint16_t mask_len;  // a number's edit mask without trailing blanks
};

const uint8_t* cnv_of(const uint8_t* citm) { return citm + CITM_CNV; }
uint8_t type_of(const Column& c) { return cnv_of(c.citm)[cnv_off::type]; }
bool is_number(uint8_t t) { return t == kElemBinary || t == kElemPacked || t == kElemPackedV; }

size_t trimmed(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return n;
}

// The display length of a column: an alpha item without a token table
// shows its stored length.
uint32_t display_len(const Column& c) {
  const uint8_t* cnv = cnv_of(c.citm);
  if (is_elem_alp(type_of(c)) && get_le32(cnv + cnv_off::alp_tok_grp) == 0) return get_le16(cnv + cnv_off::int_len);
  uint32_t n = get_le16(cnv + cnv_off::ext_len);
  return n != 0 ? n : std::max<uint32_t>(1, get_le32(cnv + cnv_off::width));
}

// A value as the dialect carries it.
std::string encode(const Dialect& d, const uint8_t* p, size_t n) {
  std::string out;
  if (!d.utf8) {
    out.assign(reinterpret_cast<const char*>(p), n);
    for (char& ch : out)
      if (ch >= 0x01 && ch <= 0x03) ch = ' ';
    return out;
  }
  for (size_t i = 0; i < n; ++i) {
    uint8_t ch = p[i];
    switch (ch) {
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case '"': case '/': case '\\': out += '\\'; out += char(ch); continue;
      case 0x1D: out += ' '; continue;
      default: break;
    }
    if (ch < 0x20 || ch == 0x7F) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", unsigned(ch));
      out += u;
    } else if (ch < 0x80) {
      out += char(ch);
    } else {
      int32_t len = 0;
      char* utf8 = uc_mapUTF8FromRaw(reinterpret_cast<const char*>(&ch), 1, nullptr, &len);
      if (utf8 != nullptr) {
        out.append(utf8, size_t(len));
        mm_free(utf8);
      } else {
        out += '?';
      }
    }
  }
  return out;
}

// The value of a column in display form through a copy of its conversion
// block, cut of trailing blanks; the edit value (neutral mask) when asked.
std::string display(PCB* pcb, const Column& c, const uint8_t* mask, size_t mask_len) {
  uint32_t n = display_len(c);
  std::vector<uint8_t> buf(n, ' ');
  uint8_t* value = fp_itm_value(pcb, c.citm);
  if (value == nullptr) return std::string();
  {
    IiCnvCopy copy(cnv_of(c.citm), value, buf.data(), n);
    if (mask != nullptr) {
      std::memset(copy.cnv + cnv_off::num_mask, ' ', kCnvMaskLen);
      std::memcpy(copy.cnv + cnv_off::num_mask, mask, mask_len);
      copy.cnv[cnv_off::num_mask_len] = uint8_t(mask_len);
      if (!cv_num_msk(copy.cnv)) return std::string();
    }
    if (!cv_itoe(copy.cnv)) std::fill(buf.begin(), buf.end(), uint8_t(' '));
  }
  size_t len = trimmed(buf.data(), n);
  // A signed number without its trailing '-' keeps the mask's sign place.
  const uint8_t* cnv = cnv_of(c.citm);
  if (mask == nullptr && is_number(type_of(c)) && cnv[cnv_off::num_signed] && c.mask_len > 0 &&
      cnv[cnv_off::num_mask + c.mask_len - 1] == '-' && (len == 0 || buf[len - 1] != '-') && len < n)
    ++len;
  return std::string(reinterpret_cast<const char*>(buf.data()), len);
}

// The neutral edit value of a date or number, '.' and ',' in force.
std::string edit_value(PCB* pcb, const Column& c) {
  uint8_t t = type_of(c);
  const uint8_t* cnv = cnv_of(c.citm);
  uint8_t dec = com->com_dec_sep, thou = com->com_thou_sep;
  com->com_dec_sep = '.';
  com->com_thou_sep = ',';
  std::string v;
  if (is_elem_date(t)) {
    v = display(pcb, c, nullptr, 0);
  } else {
    std::string m;
    if (cnv[cnv_off::num_signed]) m += '-';
    m.append(cnv[cnv_off::num_int_dig], '9');
    if (cnv[cnv_off::num_dec] > 0) m += '.', m.append(cnv[cnv_off::num_dec], '9');
    if (m.size() > kCnvMaskLen) m.resize(kCnvMaskLen);
    v = display(pcb, c, reinterpret_cast<const uint8_t*>(m.data()), m.size());
  }
  com->com_dec_sep = dec;
  com->com_thou_sep = thou;
  size_t from = v.find_first_not_of(' ');
  return from == std::string::npos ? std::string() : v.substr(from);
}

const char* type_name(const Column& c) {
  uint8_t t = type_of(c);
  if (is_number(t)) return cnv_of(c.citm)[cnv_off::num_dec] == 0 ? "java.lang.Integer" : "java.lang.Float";
  if (t == kElemLogic) return "java.lang.Boolean";
  if (is_elem_date(t)) return "java.util.Date";
  return "java.lang.String";
}

std::string heading(const uint8_t* citm) {
  const uint8_t* a = citm + CITM_TEXTS;
  const uint8_t* b = a + 30;
  std::string h(reinterpret_cast<const char*>(a), trimmed(a, 30));
  size_t nb = trimmed(b, 30);
  if (!h.empty() && nb > 0) h += ' ';
  h.append(reinterpret_cast<const char*>(b), nb);
  return h;
}

void append(TblBuf* b, const std::string& s) { table_append_fast(b, s.c_str()); }

// The key of the current record: its key segments, concatenated.
std::vector<uint8_t> record_key(ARB* s) {
  std::vector<uint8_t> key;
  if (s == nullptr || s->arb_rec == nullptr) return key;
  const STRM* st = arb_strm(s);
  const PFB* pf = st != nullptr && st->strm_lfb != nullptr ? st->strm_lfb->lfb_pfb : nullptr;
  if (pf == nullptr) return key;
  for (uint16_t k = 0; k < pf->pfb_nkey; ++k) {
    const KDB& kd = pf->pfb_kdb[k];
    if (kd.kdb_no != s->arb_key_no) continue;
    for (uint8_t g2 = 0; g2 < kd.kdb_nseg; ++g2) {
      const SDB& sd = kd.kdb_sdb[g2];
      key.insert(key.end(), s->arb_rec + sd.sdb_off, s->arb_rec + sd.sdb_off + sd.sdb_len);
    }
    break;
  }
  return key;
}

MmPool* invoker_pool(PCB* pcb) {
  PCB* inv = pi_invoker(pcb);
  return inv != nullptr && inv->pool != nullptr ? inv->pool : pcb->pool;
}

}  // namespace

// ---------------------------------------------------------------- the growable text

TblBuf::~TblBuf() { table_free(this); }

void table_init(TblBuf* b) {
  table_free(b);
  b->text = static_cast<char*>(std::calloc(kTblStep + 1, 1));
  if (b->text == nullptr) os_fault(kModule, __LINE__, "table_init() - no memory");
  b->cap = kTblStep;
  b->used = 0;
}

namespace fptbl_state {
void grow(TblBuf* b, size_t need) {
  size_t cap = b->cap;
  while (cap < b->used + need) cap += kTblStep;
  if (cap == b->cap && b->text != nullptr) return;
  char* t = static_cast<char*>(std::calloc(cap + 1, 1));
  if (t == nullptr) os_fault(kModule, __LINE__, "table_append() - no memory");
  if (b->text != nullptr) std::memcpy(t, b->text, b->used);
  std::free(b->text);
  b->text = t;
  b->cap = cap;
}
}  // namespace

void table_append(TblBuf* b, const char* format, ...) {
  if (b->text == nullptr) table_init(b);
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(b->text + b->used, b->cap - b->used + 1, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (size_t(n) > b->cap - b->used) {
    grow(b, size_t(n));
    va_start(ap, format);
    n = std::vsnprintf(b->text + b->used, b->cap - b->used + 1, format, ap);
    va_end(ap);
  }
  b->used += size_t(n);
}

void table_append_fast(TblBuf* b, const char* text) {
  if (b->text == nullptr) table_init(b);
  size_t n = std::strlen(text);
  if (n > b->cap - b->used) grow(b, n);
  std::memcpy(b->text + b->used, text, n + 1);
  b->used += n;
}

void table_free(TblBuf* b) {
  std::free(b->text);
  b->text = nullptr;
  b->used = b->cap = 0;
}

// ---------------------------------------------------------------- the text of a run

char* fp_tbl_text(PCB* pcb, const std::function<int()>& next) {
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  ARB* items = em != nullptr ? emrec_arb(em, em_handle_off(EMS_CITM)) : nullptr;
  if (em != nullptr && items == nullptr) {
    os_fault(kModule, __LINE__, "find_citm() - attach failed");
    scope_jump(INVOC_FATAL);
  }
  std::vector<PlRec> recs = items != nullptr ? pl_sub_records(items) : std::vector<PlRec>{};
  if (recs.empty()) return nullptr;
  const Dialect& d = tmnet_srv_check_feature2(kFeature2Utf8) ? kUtf8 : kBytes;
  const bool edit_values = tmnet_srv_check_feature2(kFeature2EditValues) != 0;

  // The columns: every item of the module in key order.
  std::vector<Column> cols;
  std::vector<std::vector<uint8_t>> own;  // coded items' copies with their token list loaded
  own.reserve(recs.size());
  uint32_t key_col = 0;
  for (const PlRec& r : recs) {
    if (ut_is_blank(r.p + CITM_FLD_AP, 3)) {
      os_fault(kModule, __LINE__, "Null application id");
      scope_jump(INVOC_FATAL);
    }
    Column c{r.p, 0};
    if (cv_group_pending(cnv_of(r.p))) {
      own.emplace_back(r.p, r.p + r.len);
      pi_load_group(pcb, own.back().data() + CITM_CNV);
      c.citm = own.back().data();
    }
    if (is_number(type_of(c))) c.mask_len = uint16_t(trimmed(cnv_of(r.p) + cnv_off::num_mask, kCnvMaskLen));
    cols.push_back(c);
    if (key_col == 0 && r.p[CITM_SCAN_KEY] == 1) key_col = uint32_t(cols.size());
  }

  TblBuf body;
  table_init(&body);
  for (const Column& c : cols) {
    int32_t width = int32_t(get_le32(c.citm + CITM_LAST_POS + 4)) - int32_t(get_le32(c.citm + CITM_COL)) + 2;
    bool editable = c.citm[CITM_I94] != 0 && (get_le32(c.citm + CITM_ATTR) & 1) != 0;
    table_append(&body, "%s%u%s%d%s%d%s", d.line, unsigned(cols.size() - 1), d.fsep, int(width), d.fsep, int(width),
                 d.fsep);
    append(&body, encode(d, reinterpret_cast<const uint8_t*>(heading(c.citm).data()), heading(c.citm).size()));
    table_append(&body, "%s%s%s%s", d.fsep, type_name(c), d.fsep, editable ? "true" : "false");
  }

  uint8_t* r7 = pcb->pdf7;
  if (uint8_t* r11 = pi_pdf_rec(pcb, 11, kPdf11Phase + 1)) r11[kPdf11Phase] = kPhaseFill;
  if (r7 != nullptr) r7[kPdf7InclRec] = '1', r7[kPdf7RowSelected] = '0';
  uint32_t rows = 0;
  while (next() == 1) {
    bool include = r7 == nullptr || r7[kPdf7InclRec] == '1';
    if (include) {
      ++rows;
      table_append_fast(&body, d.line);
      for (uint8_t k : record_key(pcb->pcf_strm)) table_append(&body, "%02x", unsigned(k));
      table_append(&body, "%s%s", d.fsep, r7 != nullptr && r7[kPdf7RowSelected] == '1' ? "true" : "false");
      for (const Column& c : cols) {
        std::string v = display(pcb, c, nullptr, 0);
        std::string text = v.empty() ? std::string(" ") : encode(d, reinterpret_cast<const uint8_t*>(v.data()), v.size());
        table_append(&body, "%s%s", d.fsep, text.c_str());
        uint8_t t = type_of(c);
        if (edit_values && (is_number(t) || is_elem_date(t))) {
          std::string e = edit_value(pcb, c);
          if (!e.empty()) table_append(&body, "%s%s", d.esep, encode(d, reinterpret_cast<const uint8_t*>(e.data()), e.size()).c_str());
        }
      }
    }
    if (r7 != nullptr) r7[kPdf7InclRec] = '1', r7[kPdf7RowSelected] = '0';
  }
  table_append_fast(&body, d.end);

  char head[64];
  int hn = std::snprintf(head, sizeof head, "%s%u%s%u%s%u", d.start, unsigned(rows), d.hsep, unsigned(cols.size()),
                         d.hsep, unsigned(key_col));
  size_t total = size_t(hn) + body.used + 1;
  auto* text = static_cast<char*>(mm_alloc(invoker_pool(pcb), total));
  std::memset(text, 0, total);
  std::memcpy(text, head, size_t(hn));
  std::memcpy(text + hn, body.text, body.used + 1);
  return text;
}

uint32_t fp_tbl_exec(PCB* pcb) {
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) {
    os_fault(kModule, __LINE__, "Table Source PCF File is not open");
    scope_jump(INVOC_FATAL);
  }
  g.pcb = pcb;
  g.text = nullptr;
  s->arb_mod = ARB_FIRST;
  (void)fm_start(s);
  s->arb_mod = 0;
  // With frames the invoker's type and name lead the first frame.
  if (pcb->frm_cnt > 0 && pcb->frm_tbl != nullptr) {
    pcb->cur_frm = pcb->frm_tbl[1].frm;
    if (PCB* inv = pi_invoker(pcb)) {
      if (uint8_t* r11 = pi_pdf_rec(pcb, 11, kPdf11Type + 1)) r11[kPdf11Type] = inv->invoc[INVOC_TYPE];
      if (pcb->pdf7 != nullptr) std::memcpy(pcb->pdf7 + kPdf7NextName, inv->invoc + INVOC_NAME, 30);
    }
    pcb->cur_img = fp_get_cimg(pcb);
  }
  char* text = fp_tbl_text(pcb, [pcb] { return pi_rdnxt(pcb, kReadTable); });
  uint32_t block = 0;
  IiProcReq req{pcb, &block, kEpEndOfProcess, 0};
  uint32_t r = MARK(MARK_PLAIN, ii_proc_exec, &req, ut_cleanup);
  if (r == INVOC_OK && req.result != 0) r = req.result;
  pcb->result = r;
  g.pcb = nullptr;
  g.text = text;
  return r;
}

char* load_table_proc(PCB* pcb, const uint8_t* cwdgt) {
  ++g.loads;
  if (g.scripted != nullptr) {
    // A scripted text comes as a run's would: a block of the invoker's pool.
    size_t n = std::strlen(g.scripted) + 1;
    auto* copy = static_cast<char*>(mm_alloc(pcb->pool, n));
    std::memcpy(copy, g.scripted, n);
    return copy;
  }
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  const uint8_t* words = cwdgt + WDGT_DRAG;
  std::memcpy(inv + INVOC_AP, words + WWORD_TBL_AP, 3);
  std::memcpy(inv + INVOC_VER, pcb->invoc + INVOC_VER, 2);
  inv[INVOC_TYPE] = PT_TBLSRC;
  std::memcpy(inv + INVOC_NAME, words + WWORD_TBL_NAME, 30);
  inv[INVOC_KIND] = words[WWORD_TBL_INVOC];
  if (inv[INVOC_KIND] == INVOC_TYPE_SUB) {
    put_le32(inv + INVOC_SRF, pcb->show_srf[0]);
    put_le32(inv + INVOC_WND, pcb->show_srf[1]);
  }
  inv[INVOC_CHAIN_MODE] = 1;
  inv[INVOC_SUBMIT] = 1;
  put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
  inv[INVOC_ORIGIN] = 'k';
  fp_set_option(pcb, 65535);
  g.text = nullptr;
  pi_exec(inv);
  char* t = g.text;
  g.text = nullptr;
  return t;
}

const char* fp_tbl_last_text() { return g.text; }

// Test seams of the widget filler: a scripted text load_table_proc returns
// in place of running the process, and the count of its calls.
void fpwdgt_set_table_text(const char* text) { g.scripted = text; }
int fpwdgt_table_loads() { return g.loads; }
