// The report stand-in's control for whole sessions run as a child: an
// OUTPUT process's report is made by the report manager (rm_create),
// written through its print manager's write slot from the lines the test
// gives, shown by the installation's "PRINT ON SCREEN" when its print
// settings ask for the screen (report/rptview.h), and ended by rm_cleanup,
// which writes the job file and hands the report on. kivo_scripted
// installs it from its variable KIVO_STANDIN_REPORT, beside
// KIVO_STANDIN_RESULTS.
//
// The control is "LINES=path;WIDTH=n;SET=settings;BROWSE=rec|rec..."
// (WIDTH, SET and BROWSE may be left out; width 80), or
// "BUFFERS=path;PAGE=n;..." in its place:
// - the lines file holds a print line a row: its carriage control letter
//   (F form feed, L advance, P position, another letter an unknown
//   control) with its count, a blank, the text, and after a tab the
//   attribute spans "attr:start:len,...";
// - SET is "offset:value|..." over the copy of the process's print
//   settings (formats/internal/pdf.h kPdf1...), a value its characters or "#n" one
//   byte of value n;
// - each BROWSE record is "page,line,AP,FILE,key": the report position of
//   a detail line, the application and file name of the record behind it
//   and its key value (blank-filled to the key data's 82 bytes).
// - CLIENTPRT=1 is the PRINTER's client printing flag (jobs go to the
//   graphical client when one is connected);
// - PRTCTL is the PRINTER's control field and FORMREC the path of a file
//   holding the FORM's 100-byte control field read as a PDF form record
//   (form kind 1), as rpt_start copies them into the pm_blk;
// - BUFFERS names a buffer script in place of LINES, PAGE its lines per
//   page: rows "push", "empty", "print", "finish", or a line for the top
//   buffer of the body stack, "K text" (kept together with the lines up to
//   the next "K") or "- text"; the process is the report's starting
//   process, and standard error gets "report result N" (4 when a block
//   fits on no page) and "report message <text>" for each message of the
//   process's message list.
// - IMAGES=1 in place of LINES: the process's images are compiled into
//   the report (rm_cmpl_img), the first loaded (rm_exec_img), its items
//   shown in it (rm_upd_itm) and its rows written as print lines, the
//   attribute runs of its cells (attribute and colour byte) as spans.
// - START=n in place of LINES: the report is started by rpt_start from
//   the process's print settings (SET applied to them first), its FORM
//   and PRINTER; the first image is loaded and written n times into the
//   body buffer (rm_write_img_ex) and printed (op_prt_buf); rpt_end ends
//   it and rpt_hand_over hands it on as the clean-up will ("report
//   cleanup R" is the hand-over's result: the viewer's 4 or 37, else
//   rm_cleanup's). Standard error gets "report name <30 characters>",
//   "report width W lines L" (the predefined fields) and "report browse
//   0|1" (whether the BROWSE file was made) after rpt_start; STD=path
//   receives the standard record then. BROWSE records given are written
//   into the report's BROWSE file when it was made and read back by key 0
//   and by key 1: "report browse key K: page.line ..." in each key's order.
// The OUTPUT process ends with the viewer's 4 or 37, else 2; standard
// error gets "report print setting C" after the viewer (the print setting
// it leaves) and "report cleanup R" (rm_cleanup's result).
#pragma once

#include <string>

// Installs the control (an empty text removes it); 0 with a text that does
// not read, saying why on standard error.
int report_control(const std::string& spec);
