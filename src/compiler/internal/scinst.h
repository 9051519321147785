// The statement compile context and the instruction-block allocator every
// instruction builder takes room from.
//
// Instructions live in the records of the module's INST memory file: 2024-
// byte blocks numbered from 1, of which the first 2016 bytes hold ordinary
// instructions; a block whose next instruction would not fit ends with a
// BNB (continuation to the next block, offset 0). Blocks are filled in
// place in the file's own records, so a word of an instruction already
// given out (a forward branch waiting for its label) can still be patched
// through its address.
//
// The context lives as long as its process compile: the next instruction
// address runs on across owners and all owners share one INST file. The
// label lists, the pending-branch chain and the loop slots belong to one
// event point and are empty again after its close (sccmpl.cpp).
#pragma once

#include <cstdint>

#include "formats/formats.h"
#include "formats/design.h"  // the statement record

struct ARB;
struct PCB;
struct PcBlk;
struct ScBlk;

// Room for one instruction of `size` bytes; its inst_addr (u16 block, u16
// offset) into `addr` when given.
using ScInstAlloc = uint8_t* (*)(uint32_t size, uint8_t* addr, ScBlk* sc);
// A statement error: (compile block, kind 7, statement record, message
// number, 0, 0); pc_add_cmpl_err by default.
using ScErrFn = int (*)(PcBlk* pc, int kind, const uint8_t* stmt, uint32_t msg, uint32_t a, uint32_t b);
// Resolves a field operand (30 bytes) into its compiled element (CELEM
// out): 1, or 0 with the message number in the context's error number.
using ScFldResolver = int (*)(ScBlk* sc, const uint8_t* operand, uint8_t* celem);

inline constexpr int kScEvents = 120;       // event-point entries, by code
inline constexpr int kScLoopSlots = 26;     // loop index letters "A" to "Z"
inline constexpr uint32_t kScSilent = 0xBEEF;  // error number of a silent failure

// A word waiting for an address (a branch target, a label reference); the
// words live in instruction blocks, the links in the compiler's pool.
struct ScWait {
  ScWait* next;
  uint8_t* word;
};

// One loop index: the exit-address words of its open BEG LOOPs and the
// last BEG LOOP statement (for the report of an unclosed loop).
struct ScLoopSlot {
  ScWait* head;
  ScWait* tail;
  uint8_t stmt[kStmtRecSize];
};

// A label of the event point being compiled.
struct ScLabel {
  ScLabel* next;
  ScWait* wait_head;     // operand words waiting for the address
  ScWait* wait_tail;
  uint8_t addr[4];       // inst_addr; all ones while undefined
  uint8_t kind;          // 1 when a GOSUB refers to it
  uint8_t routine;       // clean-up: 1 its routine was generated, 2 and reported
  char ap[3];            // application id, blanks when none
  char name[30];
  uint8_t stmt[kStmtRecSize];  // the statement that created the record
};

struct ScBlk {
  uint32_t err_no;             // message of the statement being compiled (kScSilent: fail silently)
  PCB* pcb;                    // the process being compiled
  ARB* stmt_arb;               // STMT handle; its current record is the statement
  uint8_t ep[kScEvents][4];    // entry of each event-point code (block 65535: no code)
  uint16_t next_blk;           // next instruction address: block (from 1)
  uint16_t next_off;           //   and offset in it
  uint8_t* set_br;             // target word of a branch inside the SET being compiled
  uint8_t* cur_blk;            // record of the block being filled, or null
  ScLoopSlot loop_pd[kScLoopSlots];   // loops of a packed index
  ScLoopSlot loop_bin[kScLoopSlots];  // loops of a binary index
  ScLabel* labels;             // defined (or referenced) labels
  ScLabel* pend_labels;        // labels whose LABEL waits for the next address
  uint32_t pend_cnt;
  ScWait* branches;            // T/F branches waiting for their target, newest first
  void* beg_read;              // open BEG READ list
  uint8_t tf_level;            // bit position the conditions of the statement write
  char last_tf[5];             // T/F columns that last set the branches ("?????": rebuild)
  uint8_t* last_end;           // the last END, END PROC, EXIT or LOGOUT emitted
  PcBlk* pc;                   // the process compile; the error callback receives it
  uint32_t flags;              // kScFlagAltImage
  ScErrFn err_fn;              // statement errors, or null (silent)
  ScInstAlloc alloc;           // the installed allocator
  ScFldResolver resolver;      // field look-up in place of the process compiler's, or null
  ARB* inst_arb;               // the INST memory file
  // Set by the process compiler for the owner being compiled.
  uint16_t owner_seq;          // owner value of the TOC records
  // The driver's own state.
  uint8_t* stmt;               // the statement being compiled (its reports name it)
  uint8_t failed;              // a statement of this sc_cmpl failed
  uint8_t toc_ep;              // event-point code and number of the current TOC record
  uint16_t toc_no;
  uint32_t gen_seq;            // sequence numbers of generated statements (from 500000)
  // Statement-library expansion (one sc_cmpl call of a COPY).
  char lib_prefix[5];          // T/F columns of the enclosing COPYs
  uint8_t lib_ep;              // event-point code of the COPY being expanded
  uint16_t lib_depth;          // libraries being expanded, one inside the other (below 50)
};

// Flag bits.
inline constexpr uint32_t kScFlagAltImage = 1;  // a statement refers to "ALTERNATE IMAGE NUMBER"

// Creates the INST memory file at the global scope ("inst file create
// failed" ends the compile), sets the next address to block 1 offset 0,
// and clears the current block, the loop slots, the label lists, the
// pending branches, the pending SET branch and the error number; installs
// the error callback pc_add_cmpl_err, the allocator cmpl_inst_alloc and no
// field resolver. Returns 1.
int sc_init_context(ScBlk* sc);
// Room for one instruction through the installed allocator.
uint8_t* inst_alloc(uint32_t size, uint8_t* addr, ScBlk* sc);
// Room for one instruction of `len` bytes, zero-filled, with its head
// written (opcode `op`, flags 0): the instruction. Every builder starts here.
// A length the instruction list does not allow for `op` (another fixed
// length, or less than a variable one's fixed part) ends the compile
// (internal fault).
uint8_t* ib_head(ScBlk* sc, uint16_t op, uint32_t len);
// The same for an instruction of fixed length: the length the list gives.
uint8_t* ib_head(ScBlk* sc, uint16_t op);
// The compiler's allocator: the size rounded up to 4; when it would end
// past 2016 a BNB closes the block and the next, zero-filled block is
// opened; the instruction's first word is cleared. A request above 2016
// bytes ends the compile (internal fault).
uint8_t* cmpl_inst_alloc(uint32_t size, uint8_t* addr, ScBlk* sc);
// Ends the block being filled: its bytes are already in its record; the
// context lets go of it. Returns 1.
int sc_flush_block(ScBlk* sc);
// The next instruction address as an inst_addr word.
void sc_next_addr(const ScBlk* sc, uint8_t* addr);
