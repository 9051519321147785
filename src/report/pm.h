// The print-manager interface: the print line (PLB) and its attribute
// spans, the print-manager control block (pm_blk) with its slot table,
// and create_pm, which builds the text, PDF or XML print manager of a
// report. The report manager and the report viewer call a print manager
// only through its slots.
//
// What holds:
// - A builder fills every slot it has and the private block; a slot a
//   print manager lacks stays null (the PDF and XML managers have no
//   read-back).
// - A print manager fails by returning 0 with the reason in the status
//   word (kPmStatus...).
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct PCB;
struct rpt_blk;
struct pm_blk;

// Carriage control of a print line.
enum PlbCrCtl : uint8_t {
  PLB_CR_CTL_FF = 1,    // new page
  PLB_CR_LINE_CNT = 2,  // advance cr_ctl_cnt lines
  PLB_CR_LINE_POS = 3,  // advance to line cr_ctl_cnt of the page
};

// Attribute bits of a span and of a read-back character (the screen's
// attribute word).
inline constexpr uint32_t kPlbBright = 0x40;
inline constexpr uint32_t kPlbInverse = 0x80;
inline constexpr uint32_t kPlbUnderline = 0x100;
inline constexpr uint32_t kPlbBlink = 0x200;
inline constexpr uint32_t kPlbInvisible = 0x30;  // both bits
inline constexpr uint32_t kPlbFill = 0x1000;     // a read-back fill column
inline constexpr uint32_t kPlbFillBoth = 0x3000; // a span's fill: both bits

// An attribute span of a print line (12 bytes).
struct PlbSpan {
  uint32_t attr;    // attribute word
  uint16_t start;   // first column, from 1
  uint16_t len;     // columns
  uint8_t colour;   // the image cells' colour byte
  uint8_t fill[3];
};
static_assert(sizeof(PlbSpan) == 12);

inline constexpr size_t kPlbAttrs = 255;  // per-character attribute words

// A print line.
struct PLB {
  char* text;             // the line's characters; null for a pure carriage control
  ARB* wdgt_arb;          // widget file of the buffer being printed
  ARB* itm_arb;           // the report's item file
  uint16_t len;           // characters: the report width
  PlbSpan* spans;         // null when none
  uint8_t span_cnt;
  uint8_t cr_ctl;         // PlbCrCtl
  uint8_t cr_ctl_cnt;     // count or line, 0 to 255
  uint32_t* attrs;        // kPlbAttrs words; filled by read-back, null from rm_print
  const uint8_t* region;  // region block of the buffer being printed
};

// A print line with room for what read-back gives: the text of the
// longest run the text print manager writes and the attribute words.
inline constexpr size_t kPlbTextMax = 255 * 35;
struct PlbRoom {
  char text[kPlbTextMax];
  uint32_t attrs[kPlbAttrs];
  PLB plb;
  PlbRoom() : text{}, attrs{}, plb{text, nullptr, nullptr, 0, nullptr, 0, PLB_CR_LINE_CNT, 0, attrs, nullptr} {}
  PlbRoom(const PlbRoom&) = delete;
  PlbRoom& operator=(const PlbRoom&) = delete;
};

// Status words of a print manager.
inline constexpr uint32_t kPmStatusEnd = 1;          // end of the print file (read-back)
inline constexpr uint32_t kPmStatusNoFile = 2;       // no print file open for read-back
inline constexpr uint32_t kPmStatusNoPrintFile = 0x10000;  // no print file at cleanup
inline constexpr uint32_t kPmStatusJobFile = 0x20000;      // | errno: the job file cannot be made
inline constexpr uint32_t kPmStatusWrite = 0x40000;        // | errno: the print file's writes failed

// Job settings.
enum PmMode : uint8_t { PM_MODE_HOLD = 1, PM_MODE_SPOOL = 2, PM_MODE_KEEP = 3, PM_MODE_ONLINE = 4 };
enum PmDisp : uint8_t { PM_DISP_SCRATCH = 1, PM_DISP_SAVE = 2, PM_DISP_REQUEUE = 3 };

// The print-manager slot table, in its order; null: the manager lacks it.
struct PmSlots {
  // One print line or a pure carriage control; 1 or 0.
  int (*write)(pm_blk* pm, PLB* line);
  // Ends the report: closes the output and hands it on; 1 or 0.
  int (*cleanup)(PCB* pcb, pm_blk* pm);
  // The viewer: ends read-back; 1 or 0.
  int (*close)(pm_blk* pm);
  // The viewer: reopens the output for read-back; 1 or 0.
  int (*open)(pm_blk* pm);
  // The viewer: the next line with its carriage control and attributes.
  int (*rdnxt)(pm_blk* pm, PLB* line);
  // The viewer: the line at line_no, or the first of page pg_no.
  int (*read)(pm_blk* pm, PLB* line);
  // Before a buffer's lines: the pending advance, the buffer's line before
  // plus its last line, the width and the region block (a report widget
  // record). The result is ignored.
  int (*reg_ctl)(pm_blk* pm, uint8_t advance, uint32_t lines, uint16_t width, const uint8_t* region);
  // The size a widget needs: rows and columns, hundredths of each.
  int (*wdgt_size)(pm_blk* pm, int32_t* size, int32_t* fractions, const uint8_t* widget);
  // The printed width of `len` characters of `text` in the widget's font:
  // whole columns, the hundredths in *fraction.
  int (*str_width)(pm_blk* pm, int32_t* fraction, const uint8_t* widget, const uint8_t* text, uint8_t len);
};

// The print-manager control block (allocated from the report's pool).
struct pm_blk {
  char prt_fi_name[8];   // print file name stem; the text manager writes the chosen name back
  void* priv;            // the chosen manager's own block; null until built
  rpt_blk* rpt;          // owning report
  int32_t line_no;       // line on the page; read-back: the line wanted / read
  uint8_t pg_line;       // read-back: lines passed within the page
  int32_t pg_no;         // page; read-back: the page wanted (0: by line_no)
  char fill[5];          // overstrike of a fill column
  uint8_t fill_len;
  char format[10];
  uint8_t mode;          // PmMode
  uint8_t disp;          // PmDisp
  char priority[10];
  int32_t copies;
  uint32_t rpt_date[2];  // time value; day number all ones = none
  uint8_t notify;
  uint8_t banner;
  uint8_t print;
  uint8_t print_on_scr;
  uint32_t status;       // reason of failure (kPmStatus...)
  char form_name[10];    // FORM record: form id
  char form_id[80];      // FORM record: description
  char form_ctl[100];
  uint8_t form_kind;     // FORM record: 1 when form_ctl is a PDF form record, else a control string
  char prt_name[10];     // PRINTER record: printer id
  char prt_id[80];       // PRINTER record: description
  char prt_queue[30];
  char prt_ctl[100];
  char client_prt;       // '1': jobs of this printer go to the graphical client
  char rpt_options[256];
  PmSlots slots;
};

inline constexpr size_t kPmPathLen = 255;  // the print file area

// A print-manager block as a new report starts it: the texts and the
// print file name blank, no report date, no slots, no private block.
void pm_blank(pm_blk* pm);

// Builds the print manager of the format's first three characters: "XML",
// "PDF", else text. `path` is the 255-character field that receives the
// print file's path; columns and lines are the form's. 1, or 0 when the
// manager cannot be built.
int create_pm(pm_blk* pm, char* path, const char* format, uint16_t columns, uint16_t lines);
