// Writes the system files of a data directory from a readable description,
// through the file manager (so through whatever driver serves each file).
//
// Description, one statement a line ('#' starts a comment):
//   file NAME                 an administration file (application "0SA")
//   file NAME AP VER          a design file of application AP version VER
//   rec ITEM...               one record of the current file
//   messages SOURCE VER       the MESSAGE file of "0LA" version VER, one
//                             record per message of the message source
//                             text SOURCE (a path relative to the
//                             description's directory)
// A record starts all blanks; each ITEM is OFFSET=VALUE with VALUE one of
//   text or "text"            the bytes of the text
//   u8:N  u16:N  u32:N        a little-endian number (decimal or 0x hex)
//   zero:LEN                  LEN zero bytes
// Files are created when missing and records added; an existing record
// (same key) is replaced. At the end every data file written that has no
// structure file gets one when the dictionary (the FILE and ELEMENT design records
// of its application) describes it.
#pragma once

#include <string>

// 1 when every statement was applied; 0 with the line and reason in err.
// base_dir: the directory that relative message source paths start from.
int mkdata_load_text(const std::string& text, std::string* err, const std::string& base_dir = ".");
int mkdata_load_file(const char* path, std::string* err);
