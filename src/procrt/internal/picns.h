// The constraint a process's invoker puts on its principal file (PCF): the
// key values passed with the invocation, kept as the PCB's constraint
// chain (bld_pcf_scb) and put into a PCF record before it is written
// (pi_set_cns).
//
// The invocation names its passed values by handle (foundation/internal/invoc.h):
// INVOC_KEY_TBL a table of INVOC_KEY_COUNT key segments of 8 bytes each,
// INVOC_VAL_TBL as many 16-byte value descriptors, INVOC_VAL_AREA the
// values. The handles come from pi_invoc_buf_put; an invoker makes them for
// one invocation of a child with PiChildCns.
//
// The constraint blocks are in-memory control blocks of one process, never
// stored; the browse stream and the input process read them as structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PCB;
struct ARB;
struct SCB;
struct SCB_FLD;

// A key segment of the passed values (and of a type-4 block): u16 field
// number, u16 offset in the PCF record, u16 length, u16 0.
inline constexpr size_t kCnsSegSize = 8;
enum : int { CNS_SEG_FLD = 0, CNS_SEG_OFF = 2, CNS_SEG_LEN = 4 };

// A value descriptor of the invocation (16 bytes).
inline constexpr size_t kCnsValSize = 16;
enum : int {
  CNS_VAL_OFF = 0,       // u16 offset of the value in the invocation's value area
  CNS_VAL_PTR = 4,       // u32 handle of the value, or (indirect) of a pointer to it
  CNS_VAL_INDIRECT = 8,  // u8 1: the handle names a uint8_t* that points to the value
  CNS_VAL_LEN = 10,      // u16 length of the value
  CNS_VAL_AUTO = 12,     // u8 1: the value is passed to an automatic process too
};

// The field entries (field number, offset, length) of `count` key segments:
// the first six bytes of each.
void pi_cns_flds(const uint8_t* segs, uint32_t count, SCB_FLD* out);

// The values P passes to its child `chld` (a CCHLD record of P's module):
// each argument entry's current value (a field of P's data area, or a
// constant) at its running offset; the child's constraint length in all.
std::vector<uint8_t> pi_child_values(PCB* pcb, const uint8_t* chld);

// The passed values of one invocation of a child, named in the invocation
// copy `inv` while this lives: the key segments (from the child's range
// table), the value descriptors (from its argument table, each value at its
// running offset in the value area) and the value area holding `values`
// (pi_child_values at the invocation, or what a cascade kept). A child
// without constraints gets none (count 0, null handles). The tables belong
// to this invocation: the module the CCHLD record comes from is shared by
// every process that runs it.
class PiChildCns {
 public:
  PiChildCns(PCB* pcb, const uint8_t* chld, uint8_t* inv, std::vector<uint8_t> values);
  ~PiChildCns();
  PiChildCns(const PiChildCns&) = delete;
  PiChildCns& operator=(const PiChildCns&) = delete;

 private:
  std::vector<uint8_t> segs_, descs_, values_;
  uint32_t h_[3] = {0, 0, 0};
};

// Handles of the buffers an invocation names (segment and value tables,
// values, pointers to values). 0 is null.
uint32_t pi_invoc_buf_put(void* p);
void* pi_invoc_buf(uint32_t h);
void pi_invoc_buf_release(uint32_t h);

// Constraint block kinds.
enum : uint8_t { kScbQuery = 3, kScbKeys = 4 };
// The head every block starts with: its kind and the next block.
struct PiScb {
  uint8_t type;
  PiScb* next;
  SCB* fm;  // the block in the file manager's form (pi_cns_scb), or null
};
// Type 4: the passed key values taken, concatenated, and their segments.
struct PiScbKeys {
  PiScb head;
  uint16_t val_len;
  uint8_t* vals;
  uint32_t count;
  uint8_t* segs;  // count x kCnsSegSize
};
// Type 3: the saved query the invocation names.
struct PiScbQuery {
  PiScb head;
  uint32_t scope;  // scope of the pending-query store
  char ap[3];
  char ver[2];
  char name[30];
  uint8_t flag1, flag2;  // invocation bytes 99 and 100
  uint8_t output;        // 1 for OUTPUT, UPDATE and ACTION processes
};

// Builds P's constraint chain from its invocation and, for an interactive
// INPUT or TBLSRC process, the constraint key file (6-byte records keyed by
// the field number) at scope level `scope`. Values for another PCF than the
// module's send 200750 to the invoker and end P's level with 2.
void bld_pcf_scb(PCB* pcb, uint32_t scope);
// The key values P's invocation passes: their current values concatenated
// in order (each through its value descriptor) into vals, the invocation's
// segment table (count x kCnsSegSize) into segs; the count.
uint32_t pi_passed_keys(const PCB* pcb, std::vector<uint8_t>* vals, std::vector<uint8_t>* segs);
// Frees P's constraint chain and forgets its constraint key file (which
// ends with its scope).
void pi_free_cns(PCB* pcb);
// Copies the constraint's key values into a PCF record: an interactive
// process's from its type-4 block, an automatic process's from the
// invocation's value area (those passed to an automatic process).
void pi_set_cns(PCB* pcb, uint8_t* rec);
// P's constraint chain in the file manager's form, for a stream on P's
// principal file (USE CC): a type-3 block as a browse request (type 3:
// scope of the pending-query store, application, version and name, the
// two invocation flags as level flag and update mode, the output flag), a
// type-4 block as field values (type 4: one field per segment, the values
// concatenated). Made once per block in P's data pool and freed with the
// chain; null without a chain.
SCB* pi_cns_scb(PCB* pcb);
