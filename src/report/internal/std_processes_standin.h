// Stand-in: the system processes "STANDARD PAGE HEADING", "STANDARD
// COLUMN HEADING", "STANDARD SUBHEADING" and "STANDARD SUBTOTAL" of
// "0LA", registered by report_install in place of OUTPUT processes of the
// installation's description. Each writes its lines into its invoker's
// current report buffer: the page heading lines with the column headings
// when they are wanted there; the column heading lines; the STDHSUB lines
// on one line; the STDTSUM label, description and totals at their
// columns. INVOC_END.
//
// Why not processes of the installation yet: what they print lives in
// the invoking report's own work files (the standard record of its STD
// file, STDHSUB, STDTSUM), scratch files of the invoker's PCB that no
// dictionary describes and that a child process cannot open by name; the
// lines are as wide as the report (up to 255 columns), wider than an
// image the installation can lay out for every report; and a subtotal
// prints each total at the column its STDTSUM record names, which no
// statement can place. They go when the language reaches those files and
// places a text at a column held in a record.
#pragma once

#include <cstdint>

uint32_t std_pgh_process(uint8_t* inv);
uint32_t std_colh_process(uint8_t* inv);
uint32_t std_subh_process(uint8_t* inv);
uint32_t std_subt_process(uint8_t* inv);
