// What the scan's own files share and its callers do not see.
#pragma once

#include <cstddef>
#include <cstdint>

struct PCB;

// The source module the scan's internal errors name.
inline constexpr const char* kScanModule = "RT";

// Runs a scan dialog of "0LA" (type 2, INPUT) for the scanned process, on
// its window surfaces, as its subprocess; `first_exit` sets the flag that
// lets the dialog's first frame leave it. Its result; 37 leaves by a jump
// to the current scope level.
uint32_t scan_dialog(PCB* pcb, const char* name, bool first_exit);

struct ARB;
struct ScanCand;

// The file choice over candidates already collected (slct_scan_fi's steps
// 3 and 4): none gives kind 0, one is taken, several are asked through
// "SCAN SELECT FILE" unless the item's track remembers an answer.
int scan_choose_file(PCB* pcb, uint8_t* scan_rec, ARB* entry, const ScanCand* cands, size_t count);
// The path choice over the listed paths (`count` names of 30 characters
// and their key numbers, both changed by the swap of kind 18): one path is
// key 0; several are asked through "SELECT ACCESS PATH" with "Query" after
// them when the process carries a query reference. `ver` is the version
// the dialog shows.
int scan_choose_path(PCB* pcb, const uint8_t* scan_rec, ARB* entry, char* names, uint8_t* keys, size_t count,
                     const char* ver, uint8_t* key_no);

// ---------------------------------------------------------------- the control block (rtscan_ctl.cpp)

#include <vector>

struct FDB;
struct KDB;
struct SDB;
struct SCB;

// SCANCTL: one 208-byte record per display column, keyed by its offset.
inline constexpr size_t kScanCtlRecLen = 208;
enum ScanCtlOff : int {
  SCANCTL_OFF = 0,  // u16 offset of the field in the scanned record (the key)
  SCANCTL_COL = 2,  // u16 display column, from 0
  SCANCTL_LEN = 4,  // u16 length of the field
  SCANCTL_CNV = 8,  // the field's conversion block (200 bytes)
};
// The tag file: u16 tag, then the record id of the listed record.
inline constexpr size_t kScanTagHead = 2;
// The display file's 86-byte lines.
inline constexpr size_t kScanDsplLen = 86;
enum ScanDsplOff : int { SCANDSPL_TAG = 0, SCANDSPL_FLAG = 4, SCANDSPL_TEXT = 5 };
inline constexpr size_t kScanLineLen = 80;
// The most lines a scan lists: its tags are 16 bits.
inline constexpr uint32_t kScanMaxLines = 65535;

// The control block of a set-up scan. Its handle is in scan_rec byte 240.
struct ScanCtl {
  uint32_t handle = 0;
  uint32_t scope = 0;          // where its files live
  ARB* ctl = nullptr;          // SCANCTL
  ARB* strm = nullptr;         // the stream on the scanned file
  ARB* tags = nullptr;         // the tag file
  ARB* file = nullptr;         // the scanned file's handle
  bool own_file = false;       // opened by the set-up (kind 4): closed at release
  uint16_t val_off = 0;        // the value handed back
  uint16_t val_len = 0;
  int16_t secr_off = -1;       // the record's security-class field
  uint16_t key_len = 0;        // what the start value covers
  std::vector<uint16_t> key_offs;
  std::vector<uint8_t> first_rid;  // the first line's record id (restarts)
  bool has_first = false;
  uint32_t rid_len = 0;
  const uint8_t* cfi = nullptr;    // the scanned file's compiled record (null: none)
  uint16_t rec_len = 0;
  std::vector<uint8_t> rec;        // the stream's record buffer
  std::vector<uint8_t*> protos;    // prototypes the columns' conversions read (fm_cache)
  std::vector<uint8_t> token_key;  // a token scan: the key start (source kind, group) its lines keep to
  uint8_t kind = 0;
  bool listed = false;             // the display file has been emptied for this scan's lines
};
struct ScanCol {
  uint8_t rec[kScanCtlRecLen];
};

// The SCANCTL descriptor (also the tag file's, with its own length).
void INIT_SCAN_CTL_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The scope level of the caller's pool (the process scope without one).
uint32_t scan_scope(PCB* caller);
// A new block with its SCANCTL file, its handle put into scan_rec.
ScanCtl* scan_ctl_new(uint8_t* scan_rec, PCB* caller);
// The block scan_rec names, or null for 0 or a word naming no live block.
ScanCtl* scan_ctl_of(const uint8_t* scan_rec);
ARB* scan_tag_file(ScanCtl* c, uint32_t rid_len);
std::vector<ScanCol> scan_columns(ScanCtl* c);
// The column records of a SCANCTL file, in offset order.
std::vector<ScanCol> scan_ctl_columns(ARB* ctl);
// Writes one SCANCTL record (no conversion: zeros); false when the file
// refuses it (a second record of one offset among them).
bool write_scan_ctl(ARB* ctl, uint16_t off, uint16_t col, uint16_t len, const uint8_t* cnv);
// The SCANCTL record of a field offset into rec (kScanCtlRecLen bytes):
// false when the file has none.
bool get_scan_ctl(ARB* ctl, uint16_t off, uint8_t* rec);
// The columns' display texts of a record into the 80-character text.
void scan_line_text(const std::vector<ScanCol>& cols, const uint8_t* rec, uint16_t rec_len, uint8_t* text);
// Ends the scan: prototypes given back, SCANCTL and tags scratched, the
// stream detached, byte 240 null; the scanned process's SCAN STMT file
// scratched unless the status is blank or "!".
void scan_release(uint8_t* scan_rec, PCB* scanned);
void scan_stmt_scratch(PCB* scanned, const char* text);
size_t scan_ctl_count();

// ---------------------------------------------------------------- the routines' shared steps

// Writes ENTRY's one record back (rewritten when it was read, else
// added); a failure is an internal error with `text`.
void scan_put_entry(ARB* a, uint8_t* rec, bool had, const char* text);
// The scanned process: the invoker of the caller's invoker, or null.
PCB* get_scan_pcb(PCB* caller);
// The constraint a scan of the scanned process's principal file keeps to:
// the key values its invoker passed (pi_cns_scb's field-value links),
// copied into `keep`, which must outlive the attach; null without any. A
// saved query's browse request is left out: the lines of a browse stream
// cannot be read back by their record ids at the hand-back.
SCB* scan_pcf_constraint(PCB* scanned, std::vector<SCB>* keep);
// The set-up's column walk over the scanned file `cfi` (key `key_no`
// first for a keyed file, then the module's SCAN sub-file ordinals): the
// SCANCTL records of ctl, the heading lines and the underline's blanks of
// scan_rec; ENTRY gets the key element. A look-up (kind 2) hands back the
// field of its key `val_key` (-1: `key_no`). The column it stopped at.
uint8_t scan_walk_columns(PCB* caller, PCB* scanned, uint8_t* scan_rec, ARB* entry, ScanCtl* ctl, const uint8_t* cfi,
                          uint8_t key_no, ARB* el, int val_key = -1);
// The routines with their arguments resolved.
int rt_scan_setup(PCB* caller, uint8_t* scan_rec, ARB* entry);
int rt_populate_scan(PCB* caller, uint8_t* scan_rec, ARB* dspl);
// The population of a token scan (rt_populate_scan's for kind 3): the
// next tokens of the group, at most 20 a call whatever scan_rec asks, each
// a line with its 30-character text and a tag record; status 1 at the
// group's end, or at once when the TOKEN file did not open. 0 without a
// scan or a display file.
int populate_scan_token(PCB* caller, uint8_t* scan_rec, ARB* dspl);
// The first population of a scan empties the display file: a dialog's
// display file can be a work file its family shares, which its CREATE
// reopens as it stands, with the lines an earlier scan left there. A
// failure is an internal error of the source module `module`.
void scan_dspl_clear(ARB* dspl, const char* module);
int rt_scan_cleanup(PCB* caller, uint8_t* scan_rec, ARB* dspl);
// The hand-back of a query scan: every display line marked other than "0"
// becomes a QTAG record of the scanned module's QTAG file (the QUERY
// process's application and name, sequence from 0, the record's PCF key or
// record id). scan_qry_tags writes them into a given QTAG file.
void scan_qry_cleanup(PCB* scanned, ScanCtl* c, ARB* dspl);
void scan_qry_tags(PCB* scanned, ScanCtl* c, ARB* dspl, ARB* qtag);

// ---------------------------------------------------------------- design data and conversions (rtscan_elem.cpp)

// The length of a text without its trailing blanks and zeros.
size_t scan_trimmed(const uint8_t* p, size_t n);
// The ELEMENT record of (file name, element number) by key 2: 1 found.
int scan_read_elem(ARB* el, const char* file, uint32_t number, uint8_t* rec);
// The next ELEMENT record of the same file after the one in rec: 1, 0 at
// the file's end.
int scan_next_elem(ARB* el, uint8_t* rec);
// The ELEMENT record of a 22-character name: 1 found.
int get_delem(ARB* el, const uint8_t* name, uint8_t* rec);
// The SCAN table entry (kScanSize bytes, in the module) of a file number
// and key number of the process's module, or null.
const uint8_t* get_scan(PCB* pcb, uint16_t file_no, uint8_t key_no);
// The start of key 0 of TOKEN that a token scan over an element keeps
// to: the source kind (0, a domain) and the element's group name.
inline constexpr size_t kScanTokenKeyLen = 23;
void scan_token_key(const uint8_t* e, uint8_t* key);
// A TOKEN stream put by key 0 at the first token of the group `key` names:
// `rec`, the stream's record buffer of `len` bytes (at least the key's),
// starts with the key and stays the stream's record.
void scan_token_start(ARB* strm, const uint8_t* key, uint8_t* rec, uint16_t len);
// Whether a TOKEN record of `len` bytes read on from there is still one of
// the group: a group's tokens end where the key's start changes.
bool scan_token_in_group(const uint8_t* rec, size_t len, const uint8_t* key);
// TOKEN of an application and version, open for reading at the global
// scope; null when it does not open (no TOKEN file, or none in the
// directory), the caller's message list then telling why its token list is
// empty.
ARB* scan_open_token(PCB* caller, const char* ap, const char* ver);
// ELEMENT of an application and version, open for reading; null, reported
// through CHECK_FI with `text` when it is given.
ARB* scan_open_delem(const char* ap, const char* ver, const char* text);
// "scanRead" on an element with a security level, for the file's
// application and name.
bool scan_elem_granted(PCB* caller, const uint8_t* e, const uint8_t* ap, const uint8_t* file);
// Every record of a file in the order of key `key` (key 0 when the file
// has no such key).
std::vector<std::vector<uint8_t>> scan_file_records(ARB* a, uint16_t len, uint8_t key = 0);
// One field through a column's conversion block: the value at `value` to
// display text at `text`, or back.
void scan_convert(const uint8_t* cnv, uint8_t* value, uint8_t* text, bool to_text);
// A start-value slot: 30 characters of a 32-byte slot.
inline constexpr size_t kScanSlotLen = 30;
inline constexpr size_t kScanSlotText = 132;  // the widest display text a conversion writes
// One key field between its value and a start-value slot: a date (types
// 3, 4, 6, 7, 9, 10 and 15) as its 16-character universal form, blanks
// after it, so that what the operator sees is what is read back; any other
// type through the field's conversion. False when a date does not convert
// (shown blank; read back, the value is left as it was).
bool scan_start_value(const uint8_t* cnv, uint8_t* value, uint8_t* slot, bool to_text);

struct SeScanReq;
// The statement editor's hand-back: the request's 30-character result is
// blanked and gets the picked record's name by the request kind (1 the
// application id, 2 the field name, 3 the record name, 4 the process
// name, 5 the token name; 6 the record or field name by the scan kind
// `kind`). False, nothing written, for another request kind.
bool scan_editor_result(SeScanReq* req, uint8_t kind, const uint8_t* rec, size_t len);

// ---------------------------------------------------------------- the statement editor's design files (rtscan_elem.cpp)

// A design file an editor request lists: its scan kind, its name, the
// application a compiled module names it by (its CFI key with the name),
// and the place of the name the scan hands back in its record.
struct ScanDesignFile {
  uint8_t kind;
  const char* name;    // 8 characters
  const char* cfi_ap;  // "0SA" for APPL, "0AD" for the design files of an application
  uint16_t val_off, val_len;
};
// The scan kind an editor request kind asks for: 1 applications (17), 2
// and 6 fields (18), 3 records (19), 4 processes (20), 5 tokens (3); 0,
// no scan, for any other.
uint8_t scan_design_kind(uint8_t req_kind);
// The design file of a kind 17 to 20, or null.
const ScanDesignFile* scan_design_file(uint8_t kind);
// The file-manager open options for a file of an application: 0x880 for
// the system's own applications ("0SU", "0SA", "0DB", "0LA"), else none.
uint32_t scan_open_options(const char* ap);
// Opens at `scope` the design file of kind 17 to 20 that the request
// lists (APPL; FIELD, RECORD or PROCESS of the request's application and
// version) with the scanned module's compiled file record of it. False,
// nothing left open, when the module has no such record or the file does
// not open.
bool scan_design_open(PCB* scanned, const SeScanReq& req, uint8_t kind, uint32_t scope, const uint8_t** cfi,
                      ARB** file);
// Whether a record of an editor scan (kinds 17 to 20) is listed: the
// active request's filter, when it has one, leaves out those it answers 0
// for. A record of any other kind is listed.
bool scan_editor_keeps(uint8_t kind, const uint8_t* rec, uint16_t len);

// ---------------------------------------------------------------- the SCAN statement's code (rtscan_elem.cpp)

// The event code the statement's registered code runs under.
inline constexpr uint16_t kScanCodeEvent = 46;
// The SCAN STMT record's selected-record field: the handle of the picked
// record's copy (the 4 bytes after the file's identity).
inline constexpr size_t kScanStmtPicked = 100;
// The "0LA" fields that tell a SCAN statement's generated code which file
// the scan is about: its set-up code tests the first, its clean-up and
// cancel code the second, each against the statement's own file.
inline constexpr const char* kScanCtxField = "SCANCTX FI";
inline constexpr const char* kScanOptField = "SCANOPT FI NAM";
// Puts the 8-character file name into one of those fields of the scanned
// process (nothing when its module has no such field).
void scan_put_context(PCB* scanned, const char* field, const uint8_t* file8);
// Runs every code address of a file of 4-byte addresses through
// II_EXEC_MISC, in order, then scratches the file and forgets it (a
// failed scratch is an internal error with `text`). With `field`, the
// scanned file's name goes into that field first.
void scan_run_code(PCB* scanned, ARB** file, const char* text, const char* field = nullptr,
                   const uint8_t* file8 = nullptr);
// The hand-back of a SCAN statement scan: the picked record's copy named
// in the statement record and, while the module's registered clean-up
// code runs, the scanned process's scan_rec; the code's file is scratched.
void scan_stmt_handback(PCB* scanned, const uint8_t* rec, uint16_t len, const char* text, const uint8_t* file8);

// ---------------------------------------------------------------- the SP services' own reads (spscan.cpp)

// The FILE design record of a file name (8 characters) of an application
// and version into dfile (kDfileSize bytes): 1 found, 0 missing or FILE
// not open.
int get_dfi(const char* ap, const char* ver, const char* name, uint8_t* dfile);
// The one ELEMENT handle kept open (at the global scope) for an
// application and version, reopened when they change; null when it does
// not open. Called without application (null) it closes the handle.
ARB* get_delem_arb(const char* ap, const char* ver);
// The SP tag record of a tag into rec (len bytes: the tag file's record
// length), read by its 32-bit key: false when there is none.
bool get_scan_tag(ARB* tags, uint32_t tag, uint8_t* rec, uint16_t len);
// The first display record (kSpDsplLen bytes) whose flag is "1" into line:
// false when no line is picked.
bool get_selected(ARB* dspl, uint8_t* line);
