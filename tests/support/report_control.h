// The report stand-in's control for whole sessions run as a child: an
// OUTPUT process ends its report as one printed to the screen, with a
// print file and BROWSE records the test gives, so that the installation's
// "PRINT ON SCREEN" shows it (report/rptview.h). kivo_scripted installs it
// from its variable KIVO_STANDIN_REPORT, beside KIVO_STANDIN_RESULTS.
//
// The control is "PRINT=path;WIDTH=n;BROWSE=rec|rec..." (WIDTH and BROWSE
// may be left out; width 80), each BROWSE record "page,line,AP,FILE,key":
// the report position of a detail line, the application and file name of
// the record behind it and its key value (blank-filled to the key data's
// 82 bytes, as the report keeps it). Every OUTPUT process's op_exec then gives its report that
// print file, open for reading back, and a BROWSE file of those records,
// runs the viewer as the end of a report whose print-on-screen setting is
// '1', and ends with the viewer's 4 or 37, else 2. The print setting the
// viewer leaves is written to standard error as "report print setting C":
// the print settings record has no named place for it yet, and no code of
// the OUTPUT process runs after the viewer to read it (its invoker's
// record is a copy of its own).
#pragma once

#include <string>

// Installs the control (an empty text removes it); 0 with a text that does
// not read, saying why on standard error.
int report_control(const std::string& spec);
