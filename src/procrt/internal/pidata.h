// A process's data as the process runtime places it: the file area that
// each file's handle area holds, the predefined records by area number,
// and the status-line hooks of the interactive executors.
//
// The file area is an in-memory control block inside the process's data
// (the kind-1 area a file's CFI names); nothing stores it and compiled code
// never addresses inside it, so it is a plain struct. The compiled module
// reserves 68 bytes for it, a layout drawn for 4-byte pointers; with native
// pointers the area is allocated at sizeof(PiFileArea) when that is more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>

#include "formats/formats.h"  // the predefined records' positions

struct ARB;
struct PCB;
struct MmPool;

// The file area of one file of a process: what the process runtime sets
// up when it places the area and opens the file, and what the file
// instructions keep between statements. Each field once: the CFI key
// reference of the file instructions is the compiled record itself, their
// start- and end-key buffers are the two record buffers, their scope is
// the opening scope.
struct PiFileArea {
  const uint8_t* cfi;    // the compiled file record (CFI, formats/internal/emfmt.h)
  ARB* arb;              // the open handle, null until opened
  ARB* hold;             // the handle the current record was read with a hold through, or null
  uint32_t open_scope;   // scope level the file opens (or is created) at
  uint32_t owner_scope;  // scope level of the process owning the area (work files)
  uint32_t tmp_no;       // temporary-file number (a work file's first FDB word)
  uint8_t* buf[2];       // the two buffers: pending start- and end-key buffers (kPiKeyBufSize bytes;
                         // pi_open_fi gives a PCF's at its record length when longer), null until allocated
  uint16_t key_len[2];   // their pending lengths
  uint32_t key_opt[2];   // start and end options: 0 inclusive, 0x10 exclusive
  uint8_t key_no;        // current key number of the read-next stream
  uint8_t open_kind;     // kPiOpen*: what pi_open_fi does with the file
  uint8_t open_kind2;    // cleared with open_kind
  uint16_t limit_len[2]; // active start and end limits: lengths
  uint32_t limit_opt[2]; //   and options (READPREV, READNEXT)
  void* cns[2];          // pending constraint (USE CC) for the next BEG READ: the two words of a
                         // file-attach descriptor (constraint chain, handle), null when none
  uint32_t pos[2];       // position words, cleared at each start
};
inline constexpr size_t kPiFileAreaSize = 68;  // the compiled length of a file area
// The pool of a process's data (its PCB's areas, key buffers, work blocks).
inline constexpr const char* kPiPool = " PIPOOL    ";
inline constexpr size_t kPiKeyBufSize = 255;   // a start- or end-key buffer holds at least this
// The bytes a file area takes: the compiled length, or the native struct.
inline constexpr size_t kPiFileAreaAlloc =
    sizeof(PiFileArea) > kPiFileAreaSize ? sizeof(PiFileArea) : kPiFileAreaSize;
enum : uint8_t {
  kPiOpenNone = 0,    // nothing to do (opened already)
  kPiOpenFile = 1,    // an ordinary file to open
  kPiOpenWork = 2,    // a work file to create and open
};

// The file area at the start of an area (DLF kind 1).
inline PiFileArea* pi_file_area(uint8_t* area) { return reinterpret_cast<PiFileArea*>(area); }

// An internal fault of the process runtime: the text is reported under the
// name of the calling file and the current level ends with INVOC_FATAL.
[[noreturn]] void pi_fatal(int line, const char* text, std::source_location at = std::source_location::current());

// Initial-value kinds of a data-layout entry (its byte 21).
enum : uint8_t {
  kPiInitFileDefault = 1,  // the file's default record
  kPiInitConstant = 2,     // a field's constant in each occurrence
};
// The PCB's tables (init_pcb), in-memory and never stored. An entry of the
// frame table: the compiled frame record, the image it shows now and two
// words of the frame processor's. The image table's entries are the image
// processor's: its window slot and reset flag. An item entry: the compiled
// item record and its attribute byte. A child entry: the compiled child
// record. Entry 0 of the frame, image and item tables is unused; entry n
// is the record of sequence n.
struct PiFrmEnt {
  const uint8_t* frm;
  const uint8_t* cur_img;
  uint32_t w[2];
};
struct PiImgEnt {
  uint32_t region;
  uint8_t reset;
  const uint8_t* cimg;  // the compiled image record (CIMG_SEQ = the entry's index)
  uint16_t rpt_img;     // its number in the process's report, 0 not compiled into one
};
struct PiItmEnt {
  // The compiled item record: the module's, or the process's own copy
  // (own_itm) when its coded values' token list had to be loaded, since
  // the group a process loads depends on the versions it sees and the
  // module's records are shared by every process that runs it.
  const uint8_t* itm;
  uint8_t* own_itm;
  uint16_t zero;
  uint8_t attr;
  // The image processor's words of the item (frames/fpitm.h): its display
  // class (0 input, 1 restore the carry value, 2 display only), the
  // edit-needed, displayed-and-verify, carry-forward, input, has-error and
  // changed flags, its character-attribute word (kFpChrUnset until computed), the
  // value as it was shown (the value before entry) and the carry value,
  // both of the item's length in the process's pool (null until needed).
  uint8_t disp_class;
  uint8_t edit;
  uint8_t vfy;
  uint8_t carry;
  uint8_t input;
  uint8_t err;
  uint8_t changed;
  uint32_t chr_attr;
  uint8_t* before;
  uint8_t* carry_val;
  // What the image statements set (interp/iiimg.cpp): the attribute bits
  // OK INPUT added and the other attribute statements took away, and the
  // blank flag (2: BLANK shows the item empty, 0: shown).
  uint32_t ilf_bits;
  uint8_t blank;
  // The item's update state: 1 from a DISPLAY or BLANK, 2 once a show
  // converted the operator's input into it (its item record names it,
  // frames/fpitm.h fp_item_record).
  uint8_t upd_state;
  // The display state auto_dspl gives a look-up display item: 2 (3 for an
  // item that is not a plain display) while its look-up is not done or its
  // key unchanged, else 0.
  uint8_t dspl_state;
  // The data-layout number of the item's value (pi_itm_value): found on
  // first use (value_found 1), or known to be none (2); 0 not looked up.
  // The module's layout table does not change while the process runs.
  uint8_t value_found;
  uint32_t value_area;
};
struct PiChldEnt {
  const uint8_t* chld;
  uint32_t zero;
};
// The scroll control block of the one scrolling frame of an INPUT or
// TBLSRC process (PCB::scroll): made with the PCB's tables, kept by the
// frame processor and the input processor alike (executors/internal/ip.h reads it as
// IpScroll). The region is the scrolling image's window slot, null until
// that window is attached; the tags are the records read into it.
struct IpTag;
struct PiScroll {
  PiFrmEnt* frm = nullptr;  // the scrolling frame's entry
  uint32_t* reg = nullptr;  // the scrolling image's window slot
  IpTag* cur = nullptr;     // the current tag
  uint16_t line = 0;        // the current line, 1-based, 0 none
  uint16_t line2 = 0;       // a second line count, used while filling to the end
  uint8_t held = 0;         // the current tag's record was held by another user
  uint8_t end = 0;          // the stream has no more records
  IpTag* first = nullptr;   // the tag list
  IpTag* last = nullptr;
};
// The scope level that numbers a process's query files and owns its
// SUSPEND file and pending queries: that of the owner of its query data
// (share category 7), the one rule for the query executor, the saved-query
// constraint of a process (picns.h), the sort entries of a saved query and
// the QUERY process's own PCF (pifile.h).
inline constexpr uint8_t kQpShrCat = 7;
uint32_t qp_scope(const PCB* pcb);
// The window of the scrolling region (0: none yet).
inline uint32_t ip_reg_wnd(const PiScroll* sc) { return sc != nullptr && sc->reg != nullptr ? *sc->reg : 0; }
inline constexpr uint16_t kPiMsgText = 79;  // text length of a process's message lists

// The data pool " PISUBP" of a process (constraint blocks), created at
// scope level `level` and named with a running count (u32 at name bytes 7
// to 10), so that a pool the end of its scope has already released is
// known by its name alone and never touched again.
MmPool* pi_open_data_pool(PCB* pcb, uint32_t level);
// P's live data pool, or null; one released by its scope is forgotten with
// the constraint chain that lived in it.
MmPool* pi_data_pool(PCB* pcb);
// Frees P's constraint chain and destroys its data pool while it lives.
void pi_drop_data_pool(PCB* pcb);

// Steps of placing a process's data (pi_shr_data): the PCB's tables, the
// compiled file record of a file area's layout entry (fatal when missing)
// and the initial contents of a new area.
void init_pcb(PCB* pcb);
const uint8_t* get_cfi(const uint8_t* em, const uint8_t* dlf);
void init_area(uint8_t* area, PCB* pcb, const uint8_t* dlf);
// Copies the work file of a file area from `owner` (opened with temporary
// number `scope`) into the file area's own (temporary number: its owner
// scope), created when missing. A source that does not exist copies
// nothing; other failures are fatal.
void copy_fi(PCB* owner, PiFileArea* fa, uint32_t scope);

// The record of predefined area `area` (1, 3, 5, ... 16: the slot of that
// number in the PCB's area table), or null while the areas are not placed.
uint8_t* pi_pdf(const PCB* pcb, uint32_t area);
// pi_pdf when the module lays the area out as one of "0LA" of at least
// `len` bytes (or has no layout table, as in bare test modules); else null:
// in a module made without the predefined files the number names some
// other area, which must never be written as a predefined record.
uint8_t* pi_pdf_rec(const PCB* pcb, uint32_t area, uint32_t len);
// Fills the predefined fields that describe the process and its
// surroundings, once its areas are placed.
void init_pdf(PCB* pcb);
// The session's status words from the process chain, the first half of
// pi_upd_stat (its status line stays as it is): the current application
// and version, and with `with_db` the database.
void pi_upd_stat_words(PCB* pcb, bool with_db);
// The print settings of a detached process of "0AD" into its record of
// area 1: each takes the first value set among the USER, APPL and SYSPARM
// records (a null record sets nothing); a u16 counts as set when not 0, the
// two numeric bytes when not 255, other bytes and texts when not blank.
void pi_dflt_0ad_print(uint8_t* r1, const uint8_t* usr, const uint8_t* dap, const uint8_t* sys);
// What the default print disposition of a detached process reads of it
// (rt_dflt_disp, rtlib/rtlib.h): its output-control record (area 1; null when its module
// lays none out), the USER record of its user (area 16, the session's
// user while that is blank) and the DBXAP record of a database and its
// application, its invoker's for a process of a system application.
uint8_t* pi_out_ctl(PCB* pcb);
const uint8_t* pi_pcb_dusr(PCB* pcb);
const uint8_t* pi_pcb_ddbxap(PCB* pcb, const char* db3);

