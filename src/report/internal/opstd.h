// Standard headings (module "OPSTD"): the texts of a report's standard
// page heading and column headings built into its standard record
// (docs/formats/std-record.md), the lines of a range's standard
// subheading (STDHSUB) and the range column headings. The system
// processes "STANDARD PAGE HEADING", "STANDARD COLUMN HEADING",
// "STANDARD SUBHEADING" and "STANDARD SUBTOTAL" of "0LA", OUTPUT
// processes of the installation, print them from the STD, STDHSUB and
// STDTSUM files.
//
// What holds:
// - Every piece of a heading is cut to the report's width: nothing is
//   written outside a line, whatever the width, the label or the texts.
// - The column heading texts of an item go only where their line is
//   still blank, and only over columns its image owns.
#pragma once

#include <cstddef>
#include <cstdint>

struct PCB;

// The texts of a standard page heading besides what the standard record
// holds (its width, report name, date, page label and page number).
struct StdPghTexts {
  const uint8_t* db_name;  // 60 characters: the current database's name
  const uint8_t* heading;  // 79 characters: the print settings' heading text
  const uint8_t* user;     // 3 characters: the user id
};
// The three page heading lines of `rec` (heading-done '1'), or only its
// page number (heading-done otherwise).
void std_pgh_lines(uint8_t* rec, const StdPghTexts& t);
// Builds the standard page heading (with the date and the column
// headings) into the report's standard record; once built, the page
// number only.
void gen_std_pgh(PCB* pcb);
// Rewrites the report's standard record `rec` into the STD file of the
// report of `pcb`, which the heading processes read.
void store_std(PCB* pcb, const uint8_t* rec);

// The mask of the standard page heading's date: KIVO_STD_PGH_MASK, else
// the application record's (null: none), else the system parameters'
// (null: none), else "06/05/77 04:03 02.01"; 60 characters.
void std_date_mask(uint8_t* mask, const uint8_t* dap, const uint8_t* dsysparm);
// The date text (30 characters) of the parts (CC YY MM DD HH MN SS TH)
// edited with the mask into `rec`: 1, or 0 after the internal error of a
// bad mask or a bad date.
int std_date_text(uint8_t* rec, const uint8_t* mask, const int8_t* parts);
// The current time's date text into the standard record `rec`.
void gen_std_date(PCB* pcb, uint8_t* rec);

// The column heading lines from the process's STDHITM records; the
// heading-done character '0'.
void gen_std_colh(PCB* pcb);
// The same over a list of STDHITM records (68 bytes each).
void std_colh_lines(uint8_t* rec, const uint8_t* const* hitm, size_t count);

// The STDHSUB lines of the range level that begins (its range field's
// description, its value, the descriptive fields of its look-up record).
void fill_osub(PCB* pcb, uint16_t level);
// The column headings again, as range column headings.
void fill_rng_colh(PCB* pcb);

