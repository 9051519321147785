// The statement editor's scan request: what the editor asks a scan for
// (applications, fields, records, processes or tokens) and where the
// chosen name goes. No request is active unless one is set (se_init
// clears it), and then the scan routines serve it. The request's filter
// is a C function, never ILF code.
//
// While a request is active the RT scan set-up lists, by its kind, the
// APPL file, or the FIELD, RECORD or PROCESS design file of the request's
// application and version (the scanned process's compiled module must
// declare that file), or the token values of the request's field; the
// list keeps to the request's constraint and filter and starts at its
// current value (applications, fields, records), and the clean-up writes
// the picked name into `result` (docs/formats/scan.md).
#pragma once

#include <cstdint>

struct SCB;

struct SeScanReq {
  uint8_t kind;         // 1 applications, 2 fields, 3 records, 4 processes, 5 tokens, 6 files and fields
  char ap[3];           // the application and version the editor works on
  char ver[2];
  char field[22];       // a token request's field (element) name
  char value[30];       // the current value, the start of the list
  char result[30];      // the chosen name, written back by the scan
  uint16_t opcode;      // the edited statement's opcode
  SCB* constraint;      // the list's attach constraint, null for none
  // Keeps a record when it answers non-zero; null keeps every record.
  int (*filter)(void* arg, const uint8_t* rec, uint16_t len);
  void* filter_arg;
  uint8_t info[20];     // the scan services' information record of this kind
  bool has_info;
  uint8_t active;       // 1 while the editor's scan or completion runs
  uint32_t phys_srf;    // the editor's physical and logical surfaces
  uint32_t log_srf;
};

// The active request, or null.
SeScanReq* se_scan();
// Makes `req` the active request (null: none). The request stays the
// caller's.
void se_scan_set(SeScanReq* req);
// The verb of an opcode as the statement editor spells it (8 characters,
// blank-padded); eight blanks for an opcode outside the table.
const char* se_get_verb_spell(uint16_t opcode);
