// Sharing a process's data with the process that invoked it.
//
// Every data area a module lays out (its data-layout entries, of area type
// = share category 0-12) lives in a storage record: one per owning PCB,
// application and version in each category's table, with one entry per
// area index. A process owns a category (gets new areas of it) or uses the
// areas of its invoker's owner, as its invocation type, its module's
// sharing class and the category decide (pi_saa_new). The storage records
// are in-memory control blocks; nothing addresses them by offset, so they
// are plain structs (a suspended process writes them out in its own form).
#pragma once

#include <cstdint>
#include <vector>

#include "procrt/procrt.h"

struct PCB;

inline constexpr int kShrCats = 13;  // share categories 0-12

// One area entry of a storage record.
struct PiAdb {
  uint8_t* data;     // the area, null while none is placed
  uint8_t* anc;      // the same area of the process it came from, or null
  uint8_t kind;      // as in the layout entry: 0 data area, 1 file area
  uint8_t received;  // kAdbFromAnc, kAdbKeep or 0
  uint8_t share;     // share flags (layout entry byte 23)
  uint8_t state;     // state flags (layout entry byte 22): kAdbPasses, kAdbTaken
  uint16_t len;
};
enum : uint8_t {
  kAdbFromAnc = 1,  // received: filled from the ancestor
  kAdbKeep = 2,     // received: contents kept (a resumed process)
};
enum : uint8_t {
  kAdbPasses = 1,  // state bit 0: passes on
  kAdbTaken = 2,   // state bit 1: taken over by a chain (the ancestor is ours to free)
};

// A storage record: the areas one PCB owns of one application and version
// in one category. Entry 0 is not used.
struct PiSaa {
  PCB* owner;
  char ap[3];
  char ver[2];
  uint8_t flags;  // union of the share flags of its entries
  std::vector<PiAdb> e;
  uint32_t last() const { return uint32_t(e.size()) - 1; }
};

// The invocation kinds of the sharing tables.
enum : uint8_t { kShrSub = 0, kShrRel = 1, kShrDet = 2 };
// 1 when a process invoked as `kind` of a module of sharing class `cls`
// gets new areas of category `cat`, 0 when it uses its invoker's owner's.
int pi_saa_new(uint8_t kind, uint8_t cls, uint8_t cat);
// Share-flag bits of the areas passed to a child of that invocation kind.
uint8_t pi_saa_pass(uint8_t kind);
// Share-flag bits under which a new area of a module of that class is
// filled from its ancestor.
uint8_t pi_saa_rcv(uint8_t cls);

// The storage record of `owner` for the application's CAP version in
// `cat`, created or enlarged to the module's CAP count.
PiSaa* pi_get_saa(const uint8_t* em, const char* ap, PCB* owner, uint8_t cat);
// The storage record of `owner` for (ap, ver) in `cat`, created or
// enlarged to `last` as last index (a resumed process's records).
PiSaa* pi_saa_make(PCB* owner, uint8_t cat, const char* ap, const char* ver, uint32_t last);
// The storage records `owner` holds in `cat`, in key order.
std::vector<PiSaa*> pi_saas_of(const PCB* owner, uint8_t cat);
// Deletes every storage record of `owner` in `cat`; with `free_areas` the
// areas they hold (a file area's handle closed first) and the ancestors
// taken over by a chain are freed too.
void pi_saa_drop(PCB* owner, uint8_t cat, int free_areas);

// Decides for each category who owns P's areas (PCB::cat_owner) and links
// what P receives from its invoker's owner (copy_saas).
void target_pcbs(PCB* pcb);
void copy_saas(PCB* pcb, uint8_t cat);

// The module's sharing class of a process (0 without module).
uint8_t pi_shr_class(const PCB* pcb);
// The invocation kind of the sharing tables for P; -1 when P gets new
// areas of every category (a submitted process, or one without invoker).
int pi_shr_kind(const PCB* pcb);

// Saves into buf (size bytes) the contents of every area P owns that is not
// a file area (its data, else its ancestor), category by category, and its
// PCF record last; pi_restore_data copies the same sequence back. Both
// return the bytes used; more than `size` is fatal.
uint32_t pi_store_data(PCB* pcb, uint8_t* buf, uint32_t size);
uint32_t pi_restore_data(PCB* pcb, const uint8_t* buf, uint32_t size);

// The security profile of P's user: the USER record of the user id of
// predefined area 16. A profile P holds under another name is dropped; a
// missing one is read for the current database of area 9 (pi_get_dprof);
// without a USER record P has none. A module without area 16 leaves the
// profile as it is.
void pi_shr_profile(PCB* pcb);
