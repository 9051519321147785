// Instruction blocks of the statement compiler (scinst.h).
//
// Invariants: blocks 1..next_blk - 1 are complete records of the INST file,
// each closed by a BNB to its successor; cur_blk, when set, is the record
// of block next_blk read without copy, and next_off + 8 <= 2024 always.
#include "compiler/internal/scinst.h"

#include <cstring>
#include <vector>

#include "compiler/internal/pcerr.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "formats/formats.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

// The record of block sc->next_blk: appended zero-filled when the file
// does not hold it yet, then read without copy.
uint8_t* open_block(ScBlk* sc) {
  uint8_t* rec = MADDR(sc->inst_arb, sc->next_blk);
  if (rec != nullptr) return rec;
  std::vector<uint8_t> zero(kInstBlockSize, 0);
  ARB* arb = sc->inst_arb;
  arb->arb_rec = zero.data();
  arb->arb_rlen = arb->arb_cur_len = kInstBlockSize;
  arb->arb_mod = 0;
  if (!fm_write(arb)) checkstat(arb->arb_stat, "instructions file write failed", kModule, __LINE__);
  rec = MADDR(arb, sc->next_blk);
  if (rec == nullptr) checkstat(arb->arb_stat, "instructions file read failed", kModule, __LINE__);
  return rec;
}

// An instruction longer than a block, or a module past its last block
// number: the compile ends.
[[noreturn]] void no_room(uint32_t size, const ScBlk* sc) {
  os_fault(kModule, __LINE__, "cmpl_inst_alloc() - no room for %u bytes in block %u", size, unsigned(sc->next_blk));
  scope_jump(INVOC_FATAL);
}

}  // namespace

int sc_init_context(ScBlk* sc) {
  FDB f;
  INIT_INST_FDB(&f);
  if (!FM_CREATE(&f, com->com_gbl_scope, 0, 0x883, 15, 15))
    checkstat(f.fdb_stat, "inst file create failed", kModule, __LINE__);
  sc->inst_arb = f.fdb_arb;
  sc->next_blk = 1;
  sc->next_off = 0;
  sc->cur_blk = nullptr;
  std::memset(sc->loop_pd, 0, sizeof sc->loop_pd);
  std::memset(sc->loop_bin, 0, sizeof sc->loop_bin);
  sc->labels = nullptr;
  sc->pend_labels = nullptr;
  sc->pend_cnt = 0;
  sc->branches = nullptr;
  sc->set_br = nullptr;
  sc->err_no = 0;
  sc->gen_seq = 500000;
  sc->err_fn = pc_add_cmpl_err;
  sc->alloc = cmpl_inst_alloc;
  sc->resolver = nullptr;
  return 1;
}

void sc_next_addr(const ScBlk* sc, uint8_t* addr) { inst_addr_put(addr, InstAddr{sc->next_blk, sc->next_off}); }

uint8_t* inst_alloc(uint32_t size, uint8_t* addr, ScBlk* sc) { return sc->alloc(size, addr, sc); }

uint8_t* ib_head(ScBlk* sc, uint16_t op, uint32_t len) {
  if (!inst_len_fits(op, len)) {
    os_fault(kModule, __LINE__, "ib_head() - %u bytes is no length of opcode %u", unsigned(len), unsigned(op));
    scope_jump(INVOC_FATAL);
  }
  uint8_t* at = inst_alloc(len, nullptr, sc);
  std::memset(at, 0, inst_round(len));
  put_le16(at + INST_OFF_OP, op);
  return at;
}

uint8_t* ib_head(ScBlk* sc, uint16_t op) { return ib_head(sc, op, inst_len(op)); }

uint8_t* cmpl_inst_alloc(uint32_t size, uint8_t* addr, ScBlk* sc) {
  uint32_t len = (size + 3) & ~3u;
  // No block holds more; and block 65535 would read as "no code".
  if (len > uint32_t(kInstBlockUsable) || sc->next_blk >= kInstNoCode) no_room(size, sc);
  for (;;) {
    if (sc->cur_blk == nullptr) sc->cur_blk = open_block(sc);
    if (sc->next_off + len <= uint32_t(kInstBlockUsable)) break;
    bnb_put(sc->cur_blk + sc->next_off, sc->next_blk);
    ++sc->next_blk;
    if (sc->next_blk >= kInstNoCode) no_room(size, sc);
    sc->next_off = 0;
    sc->cur_blk = nullptr;
  }
  uint8_t* at = sc->cur_blk + sc->next_off;
  if (addr != nullptr) {
    inst_addr_put(addr, InstAddr{sc->next_blk, sc->next_off});
  }
  sc->next_off = uint16_t(sc->next_off + len);
  put_le32(at, 0);
  return at;
}

int sc_flush_block(ScBlk* sc) {
  sc->cur_blk = nullptr;
  return 1;
}
