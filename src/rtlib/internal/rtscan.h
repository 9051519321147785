// The scan: the look-up window the SCAN key opens over an item's files.
// This header holds the scan request record that the scan process's ILF
// code passes (`scan_rec`), the scan kinds, the scan track record that
// remembers the operator's file and access-path choices per process and
// item, and the choice of file and access path (rtscan_choice.cpp) with
// its two dialogs. docs/formats/scan.md describes the records.
//
// Invariants: a track record is kept by the table of the family's first
// process and names its process by PCB handle, never by address; a record
// whose process or family head has ended is dropped at the next walk, so
// no walk ever reads a freed record. A dialog answer is used as an index
// only after it is checked against the list it answers.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct PCB;

// ---------------------------------------------------------------- scan_rec

inline constexpr size_t kScanRecLen = 325;
enum ScanRecOff : int {
  SCANREC_AP = 0,          // 3 application of the scanned file
  SCANREC_FILE = 3,        // 8 file name ("TOKEN   " for a token scan)
  SCANREC_REC_PROC = 11,   // 30 record process of a look-up or SCAN statement file
  SCANREC_HEAD1 = 41,      // 80 first heading line
  SCANREC_HEAD2 = 121,     // 80 second heading line
  SCANREC_STATUS = 201,    // u8 0 set up, 1 end reached, 2 restart, 0xFE cancelled, 0xFF no scan
  SCANREC_VER = 202,       // 2 version of the scanned file's application
  SCANREC_LINES = 204,     // u16 lines so far; during the file choice the statement index
  SCANREC_TAG = 206,       // u16 the picked line, 0 none
  SCANREC_KIND = 208,      // u8 scan kind; on entry blank or "!" forgets choices
  SCANREC_TITLE = 209,     // 30 title of the chosen file
  SCANREC_NO_START = 239,  // "1": ask no start value
  SCANREC_CTL = 240,       // u32 handle of the scan's control block, 0 none
  SCANREC_UNDERLINE = 244, // 80 "=" with a blank after each column
  SCANREC_PER_CALL = 324,  // u8 lines a population call produces
};
static_assert(SCANREC_PER_CALL + 1 == kScanRecLen);

enum ScanKind : uint8_t {
  SCAN_KIND_NONE = 0,
  SCAN_KIND_PCF = 1,
  SCAN_KIND_LOOKUP = 2,
  SCAN_KIND_TOKEN = 3,
  SCAN_KIND_STMT = 4,
  SCAN_KIND_QUERY = 5,
  SCAN_KIND_DESIGN = 16,
  SCAN_KIND_APPL = 17,
  SCAN_KIND_FIELD = 18,
  SCAN_KIND_RECORD = 19,
  SCAN_KIND_PROCESS = 20,
};
inline constexpr uint8_t kScanStatusNone = 0xFF;
inline constexpr uint8_t kScanStatusCancelled = 0xFE;
inline constexpr uint8_t kScanNoChoice = 0xFF;  // a track byte that remembers nothing

// ---------------------------------------------------------------- the track record

inline constexpr size_t kScanTrackLen = 20;
enum ScanTrackOff : int {
  TRK_NEXT = 0,      // u32 handle of the next record of the family's list (0: last)
  TRK_PREV = 4,      // u32 handle of the previous record (0: first)
  TRK_PCB = 8,       // u32 handle of the scanned process's PCB
  TRK_ITEM = 12,     // u32 the item's index in its image's item table
  TRK_FILE = 16,     // u8 remembered file choice (from 1), 0xFF none
  TRK_PATH = 17,     // u8 remembered access-path choice (key number), 0xFF none
  TRK_NO_START = 18, // u8 1: ask no start value
};                   // byte 19 is 0

// The first process of a PCB's family: the walk up the invokers stops at a
// process that started its family or has none. Null for a null PCB.
PCB* get_foundation(PCB* pcb);
// The track record of (process, item), made on first use; item 0 (no
// item) gives the one static record, reset to no choices. Null for a null
// PCB. The record stays valid until the process ends. A new record's three
// free bytes are `fresh` (null: 0xFF, 0xFF, 0, the RT routines' start).
uint8_t* get_scan_track(PCB* pcb, uint32_t item, const uint8_t* fresh = nullptr);
// How many track records the session keeps (all families).
size_t scan_track_count();

// ---------------------------------------------------------------- the choice

// One file an item offers: its scan kind, its SCAN statement index
// (kind 4) and its title.
struct ScanCand {
  uint8_t kind;
  uint8_t index;
  char title[30];
  char ap[3], ver[2], db[3], name[8];  // the file's identity
};
inline constexpr size_t kScanCandMax = 17;

// The dialog records in ENTRY (frames/fp.h has the record and its path
// area): the choice of file.
enum ScanEntryOff : int {
  SCANENT_TITLES = 4,    // 17 x 30 candidate titles
  SCANENT_INDEXES = 514, // 17 x u8 statement index of each candidate
  SCANENT_APPL = 531,    // 3 start-value dialog: application of the scanned file
  SCANENT_ELEM = 534,    // 22 the key field's element
  SCANENT_VALUES = 556,  // 10 x 32 start values (30 used)
  SCANENT_FILE_ANS = 876,// u8 the chosen candidate, from 1; 0 none
  SCANENT_KINDS = 877,   // 17 x u8 scan kind of each candidate
  SCANENT_VERSION = 936, // 2 the version shown with the list
};

// The files the scanned process's current item offers, in the order the
// choice lists them; *rec_proc (30 characters) gets the record process of
// the last look-up or statement file, left as it was when there is none.
// False when a FILE design file cannot be opened.
bool scan_candidates(PCB* pcb, ScanCand* out, size_t* count, uint8_t* rec_proc);

// Chooses the file: scan_rec bytes 208, 204, 209 and 11. 0 when the
// operator cancelled or a design file could not be opened, else 1 (kind 0
// when nothing qualifies or the answer chose nothing). A dialog ending
// with 37 leaves by a jump to the current scope level.
int slct_scan_fi(PCB* pcb, uint8_t* scan_rec, ARB* entry);
// Chooses the access path of the file `cfi` (compiled file record);
// *key_no holds the key found so far and gets the choice. 0 on cancel or a
// design file that cannot be opened, else 1.
int slct_access_path(PCB* pcb, uint8_t* scan_rec, ARB* entry, const uint8_t* cfi, uint8_t* key_no);

// ---------------------------------------------------------------- the routines

// Prepares a token scan of an element's token group (scan_rec byte 240
// already names a block) for the caller: 1, or 0 when ELEMENT cannot be
// opened. An application whose TOKEN file does not open lists no tokens
// (scan_open_token).
int scan_token_setup(PCB* caller, uint8_t* scan_rec, const char* ap, const char* ver, const char* elem);
// RT_SCAN_SETUP, RT_POPULATE_SCAN, RT_SCAN_CLEANUP: the caller's PCB,
// scan_rec by reference (325 bytes at least, else 0 and nothing written),
// then the ENTRY file or the display file.
int RT_SCAN_SETUP(void* const* args, int count);
int RT_POPULATE_SCAN(void* const* args, int count);
int RT_SCAN_CLEANUP(void* const* args, int count);
// The end of scope level `level` (the process runtime's library hook):
// every scan set up at that level or deeper is released as RT_SCAN_CLEANUP
// releases it, its handle gone, and so is every SP_ scan whose files live
// there (sp_scan_clr_scope); the scanned process's SCAN STMT file is left
// to that process's own end.
void rt_scan_clr_scope(uint32_t level);
