// Labels of the statement compiler (sccmpl.h).
//
// GOTO, GOSUB, OVERFLOW and TIMEOUT name a label by its 30 characters; the
// operand word of each reference waits on the label's record until the
// clean-up at the end of the event point gives it the label's address. A
// LABEL statement puts its record on the pending list; the next address
// compiled (the statement's first instruction or its first branch) defines
// it. Invariants: a name is on at most one of the two lists, once; the
// pending count is the length of the pending list; both lists are empty
// after sc_label_cleanup.
#include <cstring>

#include "compiler/internal/pcblk.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/pcem.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "formats/formats.h"

namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
constexpr uint32_t kMsgLabelTwice = 101410;
constexpr uint32_t kMsgNoLabel = 100940;
constexpr uint32_t kMsgNoRoutine = 101350;

bool undefined(const ScLabel* l) { return get_le32(l->addr) == kUndefined; }

MmPool* label_pool(ScBlk* sc) { return sc->pc != nullptr && sc->pc->pool != nullptr ? sc->pc->pool : sc_pool(); }

ScLabel** find_in(ScLabel** link, const char* name) {
  for (; *link != nullptr; link = &(*link)->next)
    if (std::memcmp((*link)->name, name, 30) == 0) return link;
  return link;
}

void append(ScLabel** list, ScLabel* l) {
  while (*list != nullptr) list = &(*list)->next;
  l->next = nullptr;
  *list = l;
}

void free_label(ScLabel* l) {
  for (ScWait* w = l->wait_head; w != nullptr;) {
    ScWait* next = w->next;
    mm_free(w);
    w = next;
  }
  mm_free(l);
}

// Runs the compiler of `op` on the generated statement st, silently.
int run_generated(ScBlk* sc, uint8_t* st, uint16_t op) {
  put_le16(st + kStmtOpcode, op);
  put_le32(st + kStmtSeq, ++sc->gen_seq);
  sc->err_no = kScSilent;
  ScCmplFn fn = sc_cmpl_fn(op);
  return fn != nullptr && fn(sc, st) == 1;
}

// The routine of a GOSUB target without LABEL: the statement library of
// the label's name, expanded after an END under the label. 1 when every
// statement compiled.
int gen_routine(ScBlk* sc, ScLabel* l) {
  uint8_t st[kStmtRecSize];
  std::memcpy(st, sc->stmt != nullptr ? sc->stmt : l->stmt, kStmtRecSize);
  std::memset(st + kStmtTf, ' ', 5);
  uint8_t* saved = sc->stmt;
  sc->stmt = st;
  int ok = run_generated(sc, st, 29);
  if (ok) {
    std::memset(st + kStmtOperands, ' ', 64);
    std::memcpy(st + kStmtOperands, l->name, 30);
    ok = run_generated(sc, st, 42);
  }
  if (ok) {
    uint8_t at[4];
    sc_next_addr(sc, at);
    sc_resolve_labels(sc, at);
    bld_bare(sc, INST_GHOST);
    std::memset(st + kStmtOperands, ' ', 64);
    bool blank = std::memcmp(l->ap, "   ", 3) == 0;
    if (!blank || sc->pc == nullptr) {
      std::memcpy(st + kStmtOperands, l->ap, 3);
    } else {
      std::memcpy(st + kStmtOperands, sc->pc->em + EM_AP, 3);
    }
    std::memcpy(st + kStmtOperands + 3, l->name, 30);
    ok = run_generated(sc, st, 21);
  }
  if (ok) {
    std::memset(st + kStmtOperands, ' ', 64);
    ok = run_generated(sc, st, 63);
  }
  sc->stmt = saved;
  return ok;
}

// A statement library is being expanded: the module's RECURSE sub-file
// holds the COPY being expanded.
bool expanding(ScBlk* sc) {
  ARB* arb = sc->pc != nullptr ? emrec_arb(sc->pc->em, em_handle_off(EMS_RECURSE)) : nullptr;
  if (arb == nullptr) return false;
  uint8_t rec[40];
  arb->arb_rec = rec;
  arb->arb_rlen = sizeof rec;
  arb->arb_key_no = 0;
  arb->arb_partial = nullptr;
  arb->arb_mod = ARB_FIRST;
  bool held = fm_start(arb) != 0;
  arb->arb_mod = 0;
  held = held && fm_rdnxt(arb) != 0;
  return held;
}

}  // namespace

ScLabel* find_label(ScBlk* sc, const char* ap, const char* name, int create) {
  ScLabel** link = find_in(&sc->labels, name);
  if (*link != nullptr || !create) return *link;
  auto* l = static_cast<ScLabel*>(mm_alloc(label_pool(sc), sizeof(ScLabel)));
  std::memset(l, 0, sizeof *l);
  put_le32(l->addr, kUndefined);
  std::memcpy(l->ap, ap != nullptr ? ap : "   ", 3);
  std::memcpy(l->name, name, 30);
  if (sc->stmt != nullptr) {
    std::memcpy(l->stmt, sc->stmt, kStmtRecSize);
  } else {
    std::memset(l->stmt, ' ', kStmtRecSize);
  }
  *link = l;
  return l;
}

int sc_label_ref(ScBlk* sc, const char* ap, const char* name, uint8_t* word, uint8_t kind) {
  ScLabel* l = find_label(sc, ap, name, 1);
  l->kind = kind;
  put_le32(word, 0);
  auto* w = static_cast<ScWait*>(mm_alloc(sc_pool(), sizeof(ScWait)));
  w->next = nullptr;
  w->word = word;
  if (l->wait_tail != nullptr) {
    l->wait_tail->next = w;
  } else {
    l->wait_head = w;
  }
  l->wait_tail = w;
  return 1;
}

int bld_label(ScBlk* sc, const char* name) {
  std::memcpy(sc->last_tf, "?????", 5);
  if (*find_in(&sc->pend_labels, name) != nullptr) return 0;
  ScLabel** link = find_in(&sc->labels, name);
  ScLabel* l = *link;
  if (l != nullptr) {
    if (!undefined(l)) return 0;
    *link = l->next;
  } else {
    l = static_cast<ScLabel*>(mm_alloc(label_pool(sc), sizeof(ScLabel)));
    std::memset(l, 0, sizeof *l);
    put_le32(l->addr, kUndefined);
    std::memset(l->ap, ' ', 3);
    std::memcpy(l->name, name, 30);
    if (sc->stmt != nullptr) std::memcpy(l->stmt, sc->stmt, kStmtRecSize);
  }
  append(&sc->pend_labels, l);
  ++sc->pend_cnt;
  return 1;
}

int sc_resolve_labels(ScBlk* sc, const uint8_t* addr) {
  uint8_t at[4];
  if (get_le16(addr) == kInstNoCode) {
    sc_next_addr(sc, at);
  } else {
    std::memcpy(at, addr, 4);
  }
  while (sc->pend_labels != nullptr) {
    ScLabel* l = sc->pend_labels;
    sc->pend_labels = l->next;
    std::memcpy(l->addr, at, 4);
    append(&sc->labels, l);
  }
  sc->pend_cnt = 0;
  return 1;
}

int sc_label_cleanup(ScBlk* sc) {
  if (expanding(sc)) return 1;
  int ok = 1;
  // Each pass removes the head, unless the head is a GOSUB target whose
  // routine is still to be generated; a label gets at most one routine, so
  // a routine that fails to define its label cannot be generated again.
  while (sc->labels != nullptr) {
    ScLabel* l = sc->labels;
    if (undefined(l) && l->kind == 1 && l->routine == 0) {
      l->routine = 1;
      if (!gen_routine(sc, l)) {
        sc_err_stmt(sc, l->stmt, kMsgNoRoutine);
        l->routine = 2;
        ok = 0;
      }
      // The routine's LABEL moved the record; look again from the head.
      continue;
    }
    if (undefined(l) && l->routine != 2) {
      sc_err_stmt(sc, l->stmt, l->kind == 1 ? kMsgNoRoutine : kMsgNoLabel);
      ok = 0;
    }
    for (ScWait* w = l->wait_head; w != nullptr; w = w->next) std::memcpy(w->word, l->addr, 4);
    sc->labels = l->next;
    free_label(l);
  }
  return ok;
}
