// The report stand-in's control for whole sessions run as a child, kept
// for what only the report's set-up knows (its name, size, BROWSE file
// and standard record): an OUTPUT process's report is started by
// rpt_start from the process's print settings, its FORM and PRINTER, its
// first image loaded and written into the body buffer n times
// (rm_write_img_ex) and printed (op_prt_buf); rpt_end ends it and
// rpt_hand_over hands it on as the clean-up will. kivo_scripted installs
// it from its variable KIVO_STANDIN_REPORT, beside KIVO_STANDIN_RESULTS.
// Every other report of a session is the output executor's.
//
// The control is "START=n;SET=settings;STD=path;BROWSE=rec|rec..." (SET,
// STD and BROWSE may be left out):
// - SET is "offset:value|..." over the process's print settings
//   (formats/internal/pdf.h kPdf1...), a value its characters or "#n" one
//   byte of value n;
// - standard error gets "report name <30 characters>", "report width W
//   lines L" (the predefined fields) and "report browse 0|1" (whether the
//   BROWSE file was made) after rpt_start; STD=path receives the standard
//   record then;
// - each BROWSE record is "page,line,AP,FILE,key": written into the
//   report's BROWSE file when it was made and read back by key 0 and by
//   key 1: "report browse key K: page.line ..." in each key's order.
// The OUTPUT process ends with the viewer's 4 or 37, else 2; standard
// error gets "report print setting C" (the print setting the viewer
// leaves) and "report cleanup R" (the hand-over's result).
#pragma once

#include <string>

// Installs the control (an empty text removes it); 0 with a text that does
// not read, saying why on standard error.
int report_control(const std::string& spec);
