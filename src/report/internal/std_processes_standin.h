// Stand-in: the system processes "STANDARD PAGE HEADING", "STANDARD
// COLUMN HEADING", "STANDARD SUBHEADING" and "STANDARD SUBTOTAL" of
// "0LA", registered by report_install in place of OUTPUT processes of the
// installation's description. Each writes its lines into its invoker's
// current report buffer: the page heading lines with the column headings
// when they are wanted there; the column heading lines; each STDHSUB
// record as a line; the STDTSUM label, description and totals at their
// columns (the label on a line of its own when it would reach the
// first total). INVOC_END.
//
// Why not processes of the installation yet: what they print lives in
// the invoking report's own work files (the standard record of its STD
// file, STDHSUB, STDTSUM), temporary memory files of "0LA" made at the
// scope level of the process running when they were made (the starting
// process, or the process whose range level begins or ends). A process of
// the installation reaches such a file only through a work file of the
// same name created at its category owner's scope (procrt's file areas),
// which is that process's only when every invocation in between shares
// the category; the generated range children and the compiler's heading
// children pass no file handle. Their lines are as wide as the report (up
// to 255 columns). The language itself can cut a heading line out of the
// record and place a total at a column held in a record (SET TEMP INTO and
// FROM with positions from fields).
#pragma once

#include <cstdint>

uint32_t std_pgh_process(uint8_t* inv);
uint32_t std_colh_process(uint8_t* inv);
uint32_t std_subh_process(uint8_t* inv);
uint32_t std_subt_process(uint8_t* inv);
