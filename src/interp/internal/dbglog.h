// The ILF statement log: with KIVO_ILF_LOG naming a file, every statement
// the run loop starts is written there as a row of an HTML table (the
// layout is in docs/formats/ilf-log.md). The file is opened once per
// session, private to the real user, and flushed after every statement;
// statement texts and values are escaped for HTML, and the values of
// no-display elements are masked.
#pragma once

#include <cstdint>
#include <string>

// One field of a logged statement.
struct DbgLogField {
  bool named = false;   // the statement names a field here
  char name[22];        // element name, blank-filled
  char occ[3];          // occurrence as shown in the field line
  std::string value;    // display value (cut to 22 in the log)
  bool hidden = false;  // no-display element: the value is masked
};

// What the log shows of one statement.
struct DbgLogEntry {
  uint8_t owner_kind = 0;   // process type code of the statement's owner
  char type_name[30];       // that type's long name, blank-filled
  char ap[3];               // application of the owner
  char owner[30];           // owner (process) name
  uint8_t ep = 0;           // event point
  char ep_name[18];         // event-point name
  char tf_mask[5];          // T/F mask of the interpreter, level 5 first
  char line[80];            // the statement's display line
  DbgLogField fld[2];
};

// Writes one statement; on first use opens the file named by KIVO_ILF_LOG
// (nothing is logged when it is unset or cannot be opened) and writes the
// header table.
void dbg_log_write(const DbgLogEntry& e);
