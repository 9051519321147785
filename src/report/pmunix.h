// The text print manager's read-back half: a finished text print file read
// line by line or from the start of a page, its carriage control turned
// back into a print line's (PLB) and its overstrikes into attribute words.
// The writing half joins this module with the report writer.
//
// Text print file: each line is its carriage control (LF bytes, or CR FF
// for a new page; FF alone in old files) followed by its characters, with
// overstrikes "c BS c BS c" (bright), "c BS _" (underline) and
// "a BS m BS w" (a fill column); no terminator after the last line.
//
// What holds:
// - One print file is read back at a time: the read-ahead buffer is the
//   module's, emptied by every repositioning.
// - A decoded line never passes its PLB: at most kPlbTextMax characters
//   (the rest of a longer run is passed over), attribute words for the
//   first kPlbAttrs of them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Carriage control of a print line.
enum PlbCrCtl : uint8_t {
  PLB_CR_CTL_FF = 1,    // new page
  PLB_CR_LINE_CNT = 2,  // advance cr_ctl_cnt lines
  PLB_CR_LINE_POS = 3,  // advance to line cr_ctl_cnt
};

// Attribute bits of a print line's characters (the screen's words).
inline constexpr uint32_t kPlbBright = 0x40;
inline constexpr uint32_t kPlbUnderline = 0x100;
inline constexpr uint32_t kPlbFill = 0x1000;
inline constexpr uint32_t kPlbInvisible = 0x30;
inline constexpr uint32_t kPlbFillBoth = 0x3000;

inline constexpr size_t kPlbAttrs = 255;
inline constexpr size_t kPlbTextMax = 1024;

// A print line.
struct PLB {
  char text[kPlbTextMax];
  uint32_t len = 0;
  uint32_t attr[kPlbAttrs] = {};
  uint8_t cr_ctl = PLB_CR_LINE_CNT;
  uint8_t cr_ctl_cnt = 0;
};

// Status words of read-back.
inline constexpr uint32_t kPmStatusEnd = 1;     // end of the print file
inline constexpr uint32_t kPmStatusNoFile = 2;  // no print file open

struct PmBlk;
struct PmUnix;

// The slots of a print manager (the read-back ones); each answers 1 or 0.
struct PmSlots {
  int (*close)(PmBlk* pm);
  int (*open)(PmBlk* pm);
  int (*rdnxt)(PmBlk* pm, PLB* line);
  int (*read)(PmBlk* pm, PLB* line);
};

// The print-manager block of a report.
struct PmBlk {
  char prt_fi_name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  int32_t line_no = 0;   // read-back: the line now read; wanted line for pm_read
  int32_t pg_no = 0;     // read-back: the page now read; wanted page for pm_read
  int32_t pg_line = 0;   // read-back: lines passed within the page
  uint32_t status = 0;
  PmUnix* priv = nullptr;             // the open print file's private block
  const PmSlots* slots = nullptr;     // the manager's operations
  char fill[3] = {'a', 'm', 'w'};     // the fill column's overstrike
  uint8_t fill_len = 3;
  std::string path;                   // the print file, once made or found
};

// The text print manager's slots.
const PmSlots* pm_text_slots();

// Reopens the print file for reading back (its path, else found by name
// through the print directory); 1, or 0 when it cannot be opened.
int pm_open(PmBlk* pm);
// Closes the print file and releases the private block; 0 when none was
// open, else 1.
int pm_close(PmBlk* pm);
// Reads the next line back; 1, or 0 with the status word at the end or
// without a print file.
int pm_rdnxt(PmBlk* pm, PLB* line);
// Reads the first line of page pg_no (its form-feed line from page 2 on),
// or with pg_no 0 the line line_no; 1, or 0 past the end.
int pm_read(PmBlk* pm, PLB* line);

// One read-back token into out (at most cap bytes kept, the rest of a run
// passed over; zero-terminated when room is left): an LF or FF byte, or
// the run of other bytes before the next. Its length, 0 at the end; a null
// out empties the read-ahead buffer and gives 0.
size_t read_line(PmUnix* p, char* out, size_t cap);
