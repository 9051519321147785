// The process runtime's helpers that every subsystem above it uses like
// macros (rtexec.cpp): the entry points that run an event point's compiled
// code, the relocation of a compiled module's operands, the runtime trace,
// the statement editor's line list and the fillers of screen blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct PCB;
struct PlModule;
struct IiExecBlock;
template <class T>
class HandleTable;

// ---------------------------------------------------------------- running compiled event code

// Runs the code at the block's code address for an event point of the PCB:
// clears the block's two words; 0 when the block is 0xFFFF (no code); else
// fills the block from the PCB and its module, runs ii_exec, has the
// debugger redraw when the run asked for it, and returns 1. A module
// without an instruction table is the internal fault "NULL inst_arb
// pointer" (0).
int II_EXEC_ANY(PCB* pcb, uint16_t ep, IiExecBlock* blk);
// The code address of a process event point (1 to 11) from the module's
// event-point table.
int II_EXEC_PROC(PCB* pcb, uint16_t ep, IiExecBlock* blk);
// Frame events 21 to 25: word 8 + ep of the current frame's record.
int II_EXEC_FRM(PCB* pcb, uint16_t ep, IiExecBlock* blk);
// Image events 41 to 44: word 1 + ep of the current image's record.
int II_EXEC_IMG(PCB* pcb, uint16_t ep, IiExecBlock* blk);
// Child events 61 and 62: word ep - 18 of the child record.
int II_EXEC_CHLD(PCB* pcb, const uint8_t* chld, uint16_t ep, IiExecBlock* blk);
// Event point `ep` of any family: 1 to 11 the process's, 61 and 62 the
// child record's, 41 on the current image's, else the current frame's.
int II_EXEC_EP(PCB* pcb, uint16_t ep, const uint8_t* chld, IiExecBlock* blk);
// Whether II_EXEC_EP would do nothing: the event point has no code, and
// what an event point without code still does (ii_exec_no_code) has
// nothing to do. A caller may then leave out the scope level it would run
// the event point in.
bool II_EP_IDLE(const PCB* pcb, uint16_t ep, const uint8_t* chld);
// A given code address (4 bytes: u16 block, u16 offset).
int II_EXEC_MISC(PCB* pcb, uint16_t ep, IiExecBlock* blk, const uint8_t* code);
// The loaded process names a report process (name not starting with a
// blank) other than itself (by name or application).
uint8_t HAS_RPT_PROC(const PCB* pcb);

// ---------------------------------------------------------------- relocation of compiled operands

// Relocated operands. A relocating handler replaces each relocatable 4-byte
// operand of its instruction, in place, by a 32-bit handle of the loaded
// module's relocation table (foundation/internal/handle.h), whose slot holds the
// native address; the executing handler resolves it with pl_rloc_addr. A
// service that cannot read the block, constant or cache record its operand
// names reports the internal fault (os_fault) and ends the event point
// (INVOC_FATAL): no handler runs on a null or stale address.
//
// The module's relocation table, made on first use; pl_rloc_table_free ends it
// with every handle in it (when the module is unloaded).
HandleTable<uint8_t>* pl_rloc_table(PlModule* module);
void pl_rloc_table_free(PlModule* module);
// The address behind a relocated operand (u32 handle): null for handle 0;
// a stale or forged handle is the internal fault and ends the event point.
uint8_t* pl_rloc_addr(const PlModule* module, const uint8_t* operand);
// The address of an instruction: offset `offset` of block `block` of the
// instruction table, read without copy. An unreadable block or an offset
// past the block ends the event point as an internal fault.
uint8_t* pl_inst_addr(ARB* inst_arb, uint16_t block, uint16_t offset);
// An instruction-address operand (u16 block, u16 offset) becomes the handle
// of that instruction's address. Returns the handle.
uint32_t INST_RLOC(uint8_t* operand, PlModule* module);
// A constant reference (u32): below 65000 a record of the module's
// constant table, from 65000 up a field of the common area at the reference
// less 65000 (past the common area: the internal fault). Returns the handle.
uint32_t CNST_RLOC(PlModule* module, uint8_t* operand);
// The address of a constant reference by the same rule, without a handle.
uint8_t* pl_cnst_addr(PlModule* module, uint32_t ref);
// An area reference (u16 area, u16 offset) with its kind byte: area 65535
// gives handle 0 (null) whatever the kind; kind 2 takes the constant rule
// on the whole word; any other kind the cached value buffer of the module's
// compiled file whose CFI key is the area (pl_cache_rloc, cache kind 2)
// plus the offset. Returns the handle.
uint32_t NULL_RLOC(PCB* pcb, uint8_t* operand, uint8_t kind);
// The PCB's slot values become its module's IRA table (slot 0 up to the
// module's slot count; a PCB with fewer slots leaves the rest null).
void fm_overlay_em_ira(PCB* pcb);

// ---------------------------------------------------------------- tracing

// Passes an event to rt_trace when the trace file is open or the activity
// log's mask has bit 0x100: the event word, the sequence a pop goes back
// to, the message number, the process and what the event's kind reads
// (rtlib/rttrace.h). Events of the system's own applications (by the
// process's invocation) only with KIVO_TRACE_0APPS (read once). The
// event's sequence number, or 0 when nothing is traced.
int TRACE_KIVO(uint32_t event, uint32_t seq, uint32_t msg, PCB* pcb, const void* data);

// ---------------------------------------------------------------- statement-editor line list

inline constexpr size_t kStmtRecLen = 152;  // a STMT design record
struct SeLine {
  SeLine* link[2];  // previous, next
  uint8_t* stmt;    // its own copy of the statement record
  uint32_t id;      // unique in the session: a line freed is never taken for a later one
};
struct SeLineList {
  SeLine* head[2];  // first, last
};
// Appends a node with a copy of the 152-byte statement, both from the
// editor's pool, with the session's next line id; the node, also stored in
// *out.
SeLine* NEW_LINE(SeLine** out, const uint8_t* stmt, SeLineList* list);
// Unlinks the node and frees it with its copy.
void OLD_LINE(SeLine* node, SeLineList* list);

// ---------------------------------------------------------------- screen blocks

// The window manager's 232-byte item record (screen/internal/wm1_fmt.h), cleared
// as an alphanumeric item of one row with a blank fill; ALPHA_PREP also a
// blank edit mask and the screen width as the distance between its rows.
void ALP_PREP(uint8_t* item);
void ALPHA_PREP(uint8_t* item);
// The item's lengths (internal, per row and shown) and its begin row and
// column.
void SET_ITM(uint8_t* item, uint16_t length, int32_t row, int32_t col);
// A 40-byte characteristic record (the compiled CCHR layout,
// screen/internal/wm2_reg.h wm::cchr_off) cleared, of one row from column 1; its
// begin row and length.
void CHR_PREP(uint8_t* chr);
void SET_CHR(uint8_t* chr, int32_t row, uint16_t length);
