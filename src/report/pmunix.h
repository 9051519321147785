// The text print manager: a report's print lines (PLB) written into a
// text print file that a line printer prints as it stands, a job file
// beside it, and both handed to the print script or the graphical client;
// the same file read back line by line or from a page for the viewer.
// docs/formats/text-print-file.md gives the print file and the job file.
//
// What holds:
// - A written line is its carriage control (LF bytes, CR FF for a new
//   page, FF alone in the old style of KIVO_427_PRINT_FILES) and its
//   characters with overstrikes; nothing for the first page's form feed,
//   no terminator after the last line.
// - A write the file refuses is never lost silently: pm_write gives 0 and
//   the cleanup gives 0 with kPmStatusWrite | errno, writes no job file and
//   runs no script.
// - Print files and job files are the real user's, 0600, made exclusively
//   and never through a symbolic link; the print script runs without a
//   shell, from the data directory, with the job file and the print file
//   as its two arguments.
// - One print file is read back at a time: the read-ahead buffer is the
//   module's, emptied by every repositioning. A run the writer can produce
//   (a 255-column line with every overstrike) is read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/pm.h"

struct PmUnix;

// Builds the text print manager: fills the slots and creates the print
// file; `path` (255 characters) receives its path, blank-filled. 1, or 0
// when no print file can be made.
int pm_bld(pm_blk* pm, char* path);

int pm_write(pm_blk* pm, PLB* line);
int pm_cleanup(PCB* pcb, pm_blk* pm);
int pm_close(pm_blk* pm);
int pm_open(pm_blk* pm);
int pm_rdnxt(pm_blk* pm, PLB* line);
int pm_read(pm_blk* pm, PLB* line);
int pm_reg_ctl(pm_blk* pm, uint8_t advance, uint32_t lines, uint16_t width, const uint8_t* region);
int pm_wdgt_size(pm_blk* pm, int32_t* size, int32_t* fractions, const uint8_t* widget);
int pm_str_width(pm_blk* pm, int32_t* fraction, const uint8_t* widget, const uint8_t* text, uint8_t len);

// How the job file writes mode and disposition: a text report's values
// outside the names become HOLD and SCRATCH; a PDF report's are written
// as given (an empty value).
enum class PmJobModes : uint8_t { kNormalised, kAsGiven };

// The 17 lines of the job file of a report whose job fields are in `pm`,
// for the user named by the 80 characters at `user` (null: none).
std::string pm_job_text(const pm_blk* pm, const char* user, PmJobModes modes);
// Creates the job file `job` of the session's user's report, as the real
// user, 0600, exclusively, never through a link: 0, or the system error
// number (nothing is left then).
int pm_create_job_file(const pm_blk* pm, const std::string& job, PmJobModes modes);
// Runs the print script (KIVO_PRT_SCRIPT or "kivo_print" in the data
// directory) without a shell, as the real user, with "-config=<job>" and
// the print file; waits for it and does not look at its status.
void pm_run_print_script(const std::string& print_file, const std::string& job_file);

// One read-back token into out (at most cap bytes kept, the rest of a run
// passed over; zero-terminated when room is left): an LF or FF byte, or
// the run of other bytes before the next. Its length, 0 at the end; a null
// out empties the read-ahead buffer and gives 0.
size_t read_line(PmUnix* p, char* out, size_t cap);
