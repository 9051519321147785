// The T/F branches of the statement compiler (sccmpl.h).
//
// Each statement carries five T/F columns. When they change from one
// statement to the next, a branch guards the new group: an INST_TFC that
// falls through when the run-time T/F mask fits the new columns, or an
// INST_TFU that leaves a group the new columns do not enter. Branches whose
// target is not known yet wait on the context's chain (newest first); each
// statement's columns resolve those they close. The chain is empty after
// the closing branch of an event point (five blank columns).
#include <cstring>

#include "compiler/internal/sccmpl.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "formats/formats.h"

namespace {

uint32_t column(char c) {
  if (c == 'T' || c == '1') return 1;
  if (c == 'F' || c == '0') return 2;
  return 3;
}

// A 12-byte branch of opcode op carrying mask, pushed on the chain; its
// address into addr.
void emit_branch(ScBlk* sc, uint16_t op, uint32_t mask, uint8_t* addr) {
  uint8_t* at = inst_alloc(kInstTfLen, addr, sc);
  put_le16(at + INST_OFF_OP, op);
  at[INST_OFF_FLAGS] = 0;
  at[INST_OFF_RSV] = 0;
  put_le32(at + TF_OFF_TARGET, 0);
  put_le32(at + TF_OFF_PATTERN, mask);
  auto* w = static_cast<ScWait*>(mm_alloc(sc_pool(), sizeof(ScWait)));
  w->word = at;
  w->next = sc->branches;
  sc->branches = w;
}

}  // namespace

uint32_t tf_mask(const char* tf, uint8_t* level) {
  uint32_t mask = 0;
  int blank = -1;
  for (int i = 0; i < 5; ++i) {
    mask |= column(tf[i]) << (2 * (4 - i));
    if (blank < 0 && tf[i] == ' ') blank = i;
  }
  if (level != nullptr) *level = blank < 0 ? 0 : uint8_t(2 * (5 - blank));
  return mask;
}

uint32_t tf_combine(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int i = 0; i < 5; ++i) {
    uint32_t sh = 2 * i;
    uint32_t ca = (a >> sh) & 3;
    out |= (ca == 3 ? (b >> sh) & 3 : ca) << sh;
  }
  return out;
}

int bld_br(ScBlk* sc, const char* tf) {
  uint32_t old_mask = tf_mask(sc->last_tf, nullptr);
  uint32_t new_mask = tf_mask(tf, &sc->tf_level);
  if ((old_mask & ~new_mask) == 0) return sc_tf_resolve(sc, new_mask, nullptr, 0);
  uint8_t addr[4];
  if ((tf_combine(old_mask, new_mask) | new_mask) != new_mask) {
    emit_branch(sc, INST_TFU, old_mask, addr);
    return sc_tf_resolve(sc, new_mask, addr, 1);
  }
  emit_branch(sc, INST_TFC, new_mask, addr);
  return sc_tf_resolve(sc, new_mask, addr, 2);
}

int sc_tf_resolve(ScBlk* sc, uint32_t mask, const uint8_t* addr, int mode) {
  uint8_t target[4];
  uint8_t first[4];  // the first branch emitted for this statement
  if (addr != nullptr) {
    std::memcpy(target, addr, 4);
  } else {
    sc_next_addr(sc, target);
  }
  std::memcpy(first, target, 4);
  // The branch just emitted heads the chain and stays.
  ScWait** link = &sc->branches;
  if (addr != nullptr && *link != nullptr) link = &(*link)->next;
  while (*link != nullptr) {
    ScWait* b = *link;
    uint8_t* inst = b->word;
    bool resolved = false;
    if (mask == kTfNone) {
      sc_next_addr(sc, inst + TF_OFF_TARGET);
      resolved = true;
    } else {
      uint32_t m = get_le32(inst + TF_OFF_PATTERN);
      uint32_t c = tf_combine(m, mask);
      if (inst_op(inst) == INST_TFC && (mask & ~m) != 0) {
        if (mode != 2) {
          // Emitted at the head of the chain: the walk goes on behind it.
          bool was_head = link == &sc->branches;
          emit_branch(sc, INST_TFC, mask, target);
          if (was_head) link = &sc->branches->next;
          if (addr == nullptr && mode == 0) std::memcpy(first, target, 4);
          mode = 2;
        }
        std::memcpy(inst + TF_OFF_TARGET, target, 4);
        resolved = true;
      } else if (inst_op(inst) == INST_TFU && (mask | c) == mask) {
        std::memcpy(inst + TF_OFF_TARGET, target, 4);
        resolved = true;
      }
    }
    if (resolved) {
      *link = b->next;
      mm_free(b);
    } else {
      link = &b->next;
    }
  }
  return sc_resolve_labels(sc, first);
}
