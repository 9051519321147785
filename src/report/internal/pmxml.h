// The XML print manager (module "PMXML"): a report's print lines written
// as text into an XML file of the report's own, each widget of a line as
// one element named by its tag and holding its text. Carriage control
// becomes line feeds; there is no page geometry, no read-back and no hand
// over to a print script or a client. docs/formats/xml-print-file.md gives
// the file.
//
// What holds:
// - The file is the report's own: made through os_get_print_file with the
//   suffix ".xml" (0600, exclusively, never through a symbolic link), its
//   path in the report's print file area. Two reports never share one.
// - It is well-formed: an XML declaration naming the field code page, the
//   root element "report" around the lines, texts escaped ("&", "<", ">",
//   quotes; control characters other than LF and TAB as blanks) and
//   element names made of name characters only.
// - A write the file refuses is never lost silently: pmxml_write gives 0
//   and the cleanup gives 0 with kPmStatusWrite | errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/pm.h"

// The private block of an XML report.
struct PmXmlBlk {
  pm_blk* owner = nullptr;
  int fd = -1;                     // the channel: the report's XML file
  uint8_t started = 1;             // 1 at creation, 0 after each carriage control
  uint32_t region_start_line = 0;  // line_no + 1 at the last region control
  std::string tag = "widget";      // the element name of the last widget with a tag
  std::string out;                 // bytes not yet written
  int write_err = 0;               // errno of the first failed write
};

// Builds the XML print manager: the private block, the file (its path into
// the 255 characters at `path`, blank-filled) begun with its declaration
// and root element, the slots; line_no and pg_no 0. 1, or 0 when no file
// can be made.
int pmxml_bld(pm_blk* pm, char* path);

int pmxml_write(pm_blk* pm, PLB* line);
int pmxml_cleanup(PCB* pcb, pm_blk* pm);
int pmxml_reg_ctl(pm_blk* pm, uint8_t advance, uint32_t lines, uint16_t width, const uint8_t* region);
int pmxml_wdgt_size(pm_blk* pm, int32_t* size, int32_t* fractions, const uint8_t* widget);
int pmxml_str_width(pm_blk* pm, int32_t* fraction, const uint8_t* widget, const uint8_t* text, uint8_t len);

namespace pmxml {

// The widget's text (below the rules of the widget and its item) into
// `out`, translated; its length.
size_t get_wdgt_txt(std::string* out, const uint8_t* w);
// The element name of the widget: its tag field without trailing blanks,
// made an XML name ("_" for a character no name may hold, a leading "_"
// before a digit, "-" or "."); a blank tag keeps the block's last one.
void get_wdgt_tag(PmXmlBlk* blk, const uint8_t* w);
// Character translation of a widget text: end-of-paragraph to LF, code 1
// to a blank; for a paragraph item the hard blank to a blank and a blank
// after a blank dropped.
void translate_txt(std::string* out, std::string_view in, bool paragraph);
// The text mode of the widget's alphanumeric item (bit 0x80: a paragraph
// item); 0 without one.
uint8_t get_justify(const uint8_t* w);
// `text` appended to `out` as XML character data.
void xml_encode(std::string* out, std::string_view text);
// An XML name made of `tag` (not empty).
std::string xml_name(std::string_view tag);
// The declaration of the field code page and the root element's start.
std::string xml_prologue();

}  // namespace pmxml
