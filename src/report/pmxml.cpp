// The XML print manager (internal/pmxml.h): print lines and their widgets
// written into the report's own XML file.
#include "report/internal/pmxml.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "dictionary/transfer.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "formats/rptwdgt.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "foundation/system.h"
#include "report/internal/rmwdgt.h"

namespace {

// Gathers a report's print lines as XML in a memory block and writes them to a file descriptor in
// batches. pmxml_bld makes the file, queues the prologue and hangs the block on pm->priv;
// pmxml_write then applies carriage control, row text and widgets in that order, and pmxml_cleanup
// adds the root's end tag, flushes and closes. Widgets find their row through pm->line_no, which
// the carriage control moves and the region call reads. A failed write stays in write_err, so
// later writes and the cleanup give 0.
constexpr const char* kModule = "PMXML.C";
constexpr uint8_t kTextParagraph = 0x80;  // an alphanumeric element's text mode: a paragraph
// A threshold, not a limit: the text may grow past it before it goes out whole.
constexpr size_t kFlushAt = 8192;
constexpr const char* kRootEnd = "\n</report>\n";

const uint8_t* def(const uint8_t* w) { return w + RWDGT_DEF; }

PmXmlBlk* priv_of(pm_blk* pm) { return static_cast<PmXmlBlk*>(pm->priv); }

// Writes what the block holds; the first failure is kept.
void flush(PmXmlBlk* blk) {
  size_t done = 0;
  while (done < blk->out.size() && blk->write_err == 0) {
    const ssize_t n = ::write(blk->fd, blk->out.data() + done, blk->out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes counts as EIO; otherwise the loop would never end.
    if (n <= 0) {
      blk->write_err = n < 0 ? errno : EIO;
      break;
    }
    done += size_t(n);
  }
  // Emptied after a failure too, so text that can no longer be written does not pile up.
  blk->out.clear();
}

void put(PmXmlBlk* blk, std::string_view bytes) {
  blk->out.append(bytes);
  if (blk->out.size() >= kFlushAt) flush(blk);
}

void newline(PmXmlBlk* blk) { put(blk, "\n"); }

// Blanks, as many as asked.
void make_pad(PmXmlBlk* blk, size_t n) { blk->out.append(n, ' '); }

void carriage_control(pm_blk* pm, PmXmlBlk* blk, const PLB* line) {
  switch (line->cr_ctl) {
    case PLB_CR_CTL_FF:
      // A new page puts nothing into the XML; it moves only the counters.
      pm->line_no = 0;
      pm->pg_no += 1;
      break;
    case PLB_CR_LINE_CNT:
      for (uint8_t i = 0; i < line->cr_ctl_cnt; ++i) newline(blk);
      pm->line_no += line->cr_ctl_cnt;
      break;
    case PLB_CR_LINE_POS:
      while (pm->line_no < line->cr_ctl_cnt) {
        newline(blk);
        pm->line_no += 1;
      }
      break;
    default: break;
  }
  blk->started = 0;
}

// The line's text at its full length, unless it is all blanks.
void paint_row_text(PmXmlBlk* blk, const PLB* line) {
  if (line->text == nullptr || line->len == 0) return;
  const std::string_view text(line->text, line->len);
  if (text.find_first_not_of(' ') == std::string_view::npos) return;
  pmxml::xml_encode(&blk->out, text);
}

// One element: blanks as many as the widget's column, then the element.
void draw_wdgt(PmXmlBlk* blk, const uint8_t* w) {
  std::string text;
  pmxml::get_wdgt_txt(&text, w);
  pmxml::get_wdgt_tag(blk, w);
  // The blanks are added where the output stands, not counted from the row's start: a second
  // widget with column 5 comes five blanks after the first one's end tag. A negative column gives
  // none.
  const int32_t col = int32_t(get_le32(w + RWDGT_COL));
  make_pad(blk, size_t(std::max(col, 0)));
  blk->out += '<';
  blk->out += blk->tag;
  blk->out += '>';
  pmxml::xml_encode(&blk->out, text);
  blk->out += "</";
  blk->out += blk->tag;
  blk->out += '>';
  if (blk->out.size() >= kFlushAt) flush(blk);
}

// The widgets of the line's row in its region, from the buffer's widget
// file read from its first record; hidden ones are skipped.
void paint_widgets(pm_blk* pm, PmXmlBlk* blk, const PLB* line) {
  const int64_t row = int64_t(pm->line_no) - int64_t(blk->region_start_line) + 1;
  rwdgt_each_of_row(line->wdgt_arb, row, [blk](uint8_t* w) {
    if (def(w)[RWD_HIDDEN] != '1') draw_wdgt(blk, w);
  });
}

bool name_start(unsigned char c) {
  // The upper range takes the Latin-1 letters; 0xD7 and 0xF7 are the multiplication and division
  // signs.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool name_char(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

namespace pmxml {

std::string xml_prologue() {
  // xml_encode passes bytes above 0x7F unchanged, so the encoding declared here has to be that of
  // the report's text.
  return "<?xml version=\"1.0\" encoding=\"" + mu_raw_encoding() + "\"?>\n<report>";
}

void xml_encode(std::string* out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&apos;"; break;
      default:
        // XML holds no control character but LF, TAB and CR (which a
        // reader turns into LF): the others become blanks.
        *out += static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' ? ' ' : c;
    }
  }
}

std::string xml_name(std::string_view tag) {
  std::string name;
  // A character valid only further on gets a prefix, so "1AB" becomes "_1AB"; an invalid one is
  // replaced in the loop, so "%X" becomes "_X".
  if (!tag.empty() && !name_start(static_cast<unsigned char>(tag[0])) && name_char(static_cast<unsigned char>(tag[0])))
    name += '_';
  for (const char c : tag) name += name_char(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

void get_wdgt_tag(PmXmlBlk* blk, const uint8_t* w) {
  const std::string_view tag =
      rwdgt_trimmed(std::string_view(reinterpret_cast<const char*>(def(w) + RWD_TAG), kRwdTagLen));
  // A blank tag leaves blk->tag as it was, so the element takes the name last set.
  if (tag.empty()) return;
  blk->tag = xml_name(tag);
}

uint8_t get_justify(const uint8_t* w) {
  const uint8_t* cnv = rwdgt_item_cnv(w);
  if (cnv == nullptr || !is_elem_alp(cnv[cnv_off::type])) return 0;
  return cnv[cnv_off::alp_align];
}

void translate_txt(std::string* out, std::string_view in, bool paragraph) {
  out->clear();
  for (char c : in) {
    // Replacement comes before the blank test, so in a paragraph hard blanks and \1 merge with
    // their neighbours: "a", hard blank, blank, "b" gives "a b". A paragraph end becomes LF and is
    // not merged.
    if (c == char(com->com_end_parag)) c = '\n';
    else if (c == '\1') c = ' ';
    else if (paragraph && c == char(com->com_hard_blank)) c = ' ';
    if (paragraph && c == ' ' && !out->empty() && out->back() == ' ') continue;
    out->push_back(c);
  }
}

size_t get_wdgt_txt(std::string* out, const uint8_t* w) {
  out->clear();
  std::string text;
  // Without raw text the result is 0 and the string empty; draw_wdgt then still writes the
  // element, with nothing in it.
  if (!rwdgt_raw_text(w, {}, kModule, &text)) return 0;
  translate_txt(out, text, (get_justify(w) & kTextParagraph) != 0);
  return out->size();
}

}  // namespace pmxml

int pmxml_bld(pm_blk* pm, char* path) {
  pm->priv = nullptr;
  // Blanked first, so a failure leaves an all-blank path and a null priv.
  std::memset(path, ' ', kPmPathLen);
  std::string made;
  const int fd = os_get_print_file(pm->prt_fi_name, ".xml", &made, true);
  if (fd < 0) return 0;
  std::memcpy(path, made.data(), std::min(made.size(), kPmPathLen));
  auto blk = std::make_unique<PmXmlBlk>();
  blk->owner = pm;
  blk->fd = fd;
  blk->out = pmxml::xml_prologue();
  // Filled by position; the four nulls are operations this print manager does not provide.
  pm->slots = PmSlots{pmxml_write, pmxml_cleanup, nullptr, nullptr, nullptr, nullptr, pmxml_reg_ctl, pmxml_wdgt_size,
                      pmxml_str_width};
  pm->line_no = 0;
  pm->pg_no = 0;
  // The block now belongs to pm until pmxml_cleanup takes it back.
  pm->priv = blk.release();
  return 1;
}

int pmxml_write(pm_blk* pm, PLB* line) {
  PmXmlBlk* blk = priv_of(pm);
  if (blk == nullptr) return 0;
  // Must come first, as paint_widgets works out the row from the line_no it leaves.
  carriage_control(pm, blk, line);
  paint_row_text(blk, line);
  paint_widgets(pm, blk, line);
  if (blk->out.size() >= kFlushAt) flush(blk);
  // 1 may mean the line is still in memory; its failure then shows at a later write or at the
  // cleanup.
  return blk->write_err == 0 ? 1 : 0;
}

int pmxml_cleanup(PCB*, pm_blk* pm) {
  std::unique_ptr<PmXmlBlk> blk(priv_of(pm));
  // Cleared at once, so a second cleanup reports no print file instead of closing again.
  pm->priv = nullptr;
  if (blk == nullptr) {
    pm->status = kPmStatusNoPrintFile;
    return 0;
  }
  blk->out += kRootEnd;
  flush(blk.get());
  int err = blk->write_err;
  // An earlier write error outranks the one from close.
  if (::close(blk->fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    pm->status = kPmStatusWrite | uint32_t(err);
    return 0;
  }
  return 1;
}

int pmxml_reg_ctl(pm_blk* pm, uint8_t, uint32_t, uint16_t, const uint8_t*) {
  // rm_print calls this after the blank lines before the buffer, so the region's row 1 is the next
  // line.
  if (PmXmlBlk* blk = priv_of(pm)) blk->region_start_line = uint32_t(pm->line_no) + 1;
  return 1;
}

int pmxml_wdgt_size(pm_blk*, int32_t* size, int32_t* fractions, const uint8_t* widget) {
  std::string text;
  // Sizes are 1 by 1 for a widget with text and 0 by 0 without, as XML has no measured layout.
  const int32_t n = pmxml::get_wdgt_txt(&text, widget) != 0 ? 1 : 0;
  if (size != nullptr) size[0] = size[1] = n;
  if (fractions != nullptr) fractions[0] = fractions[1] = 0;
  return 1;
}

int pmxml_str_width(pm_blk*, int32_t* fraction, const uint8_t*, const uint8_t*, uint8_t) {
  if (fraction != nullptr) *fraction = 0;
  return 0;
}
