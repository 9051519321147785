// Helpers shared by the modules of the open-file layer (fmfi.cpp,
// fmslct.cpp, fmstrm.cpp, fmopen.cpp, em.cpp); not for other callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "filemgr/fmfi.h"

// Doubly linked lists whose heads are {first, last} and whose nodes carry
// a {previous, next} link array named by a member pointer.
template <class Node>
void list_append(Node* (&head)[2], Node* n, Node* (Node::*link)[2]) {
  (n->*link)[0] = head[1];
  (n->*link)[1] = nullptr;
  if (head[1] != nullptr) (head[1]->*link)[1] = n;
  else head[0] = n;
  head[1] = n;
}
template <class Node>
void list_remove(Node* (&head)[2], Node* n, Node* (Node::*link)[2]) {
  Node* prev = (n->*link)[0];
  Node* next = (n->*link)[1];
  if (prev != nullptr) (prev->*link)[1] = next;
  else if (head[0] == n) head[0] = next;
  if (next != nullptr) (next->*link)[0] = prev;
  else if (head[1] == n) head[1] = prev;
  (n->*link)[0] = (n->*link)[1] = nullptr;
}

// A zeroed block of the file manager's pool with a debugging label.
void* fm_zalloc(size_t size, const char* label);
template <class T>
T* fm_new(const char* label) {
  return static_cast<T*>(fm_zalloc(sizeof(T), label));
}
void fm_release(void* block);

inline void fdb_status(FDB* fdb, uint32_t stat, uint32_t err2) {
  fdb->fdb_stat = stat;
  fdb->fdb_err2 = err2;
}

// One trace line through the driver's slot 29 of a handle's stream.
void fm_trace(ARB* arb, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Reports a system error of the caller's module and line (returns to the
// caller).
void fm_sys_err(const char* module, int line, const char* text);

// Reads a dictionary record by key 0 through a system handle, activating a
// deferred open first. The key fields sit at their record offsets in buf.
int fm_sys_read(ARB* arb, uint8_t* buf, uint16_t len);

inline bool blank(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != ' ') return false;
  return true;
}

// The event module: start and end events of a file.
void start_proc(void* arb);
void end_proc(void* arb);
void fm_free_em(PFB* pfb);
// Events around record operations: run only when the logical file has
// FI_OPT_PROC and the physical file a loaded module. 1, or 0 with
// FI_EVENT_ERR or FI_EVENT_CANCEL in the handle. Operation codes: 3 read,
// 4 read with hold or rewrite, 1 write, 2 delete.
int post_read(ARB* arb);
int pre_upd(ARB* arb, uint8_t op);
void post_upd(ARB* arb, uint8_t op);

// The file event module that runs them (procrt/internal/pievent.h), set by the
// process runtime at start-up (procrt_install). Unset, no module loads: the start
// event does nothing, so the physical file holds no module and the record
// operations skip their events.
struct FmEventModule {
  void (*start)(void* arb);
  void (*end)(void* arb);
  void (*free)(PFB* pfb);
  int (*post_read)(ARB* arb);
  int (*pre_upd)(ARB* arb, uint8_t op);
  void (*post_upd)(ARB* arb, uint8_t op);
  int (*orig_rec)(ARB* arb, uint16_t* len, uint8_t** rec);  // fm_get_orig_rec
};
void fm_on_events(const FmEventModule& module);

// The structure date of a system application's file from the cache filled
// at start-up; 1 when cached.
int fm_get_struct_cache(const PATH& path, uint32_t date[2]);

// Frees a clean block that holds nothing any more.
void clean_drop_if_empty(CleanBlk* c);

// Hands every record of one of the file manager's tables (fm_pfb_arb,
// fm_lfn_arb) in the order of key_no to fn, read without copying, through
// a handle attached for the walk; fn returns false to stop. 0 when the
// walk could not start.
int fm_each_table_rec(ARB* table, uint8_t key_no, const std::function<bool(void*)>& fn);

// An FDB from the template with the identity `path` and the physical
// file's keys, lengths, attributes, kind, organisation and structure
// date; size hint 0 (access, share and options are the caller's).
void fdb_of_pfb(FDB* f, const PATH& path, const PFB* p);
