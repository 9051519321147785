// Builders of the file instructions (ibfi.h).
#include "compiler/internal/ibfi.h"

#include <cstring>

#include "foundation/coding.h"
#include "formats/formats.h"

namespace {

// The map of a field, or the end pair alone, at `at` (the instruction is
// zero-filled, so the end pair is already there).
void put_map(uint8_t* inst, int size_off, int map_off, const uint8_t* map, uint32_t map_size) {
  // These builders lay out the file instructions: operands go to fixed offsets in zero-filled
  // room, so whatever a builder leaves out reads as 0. Instructions that carry a field map go
  // through head_map, which sizes the room to include the map, and then through put_map, which
  // stores the map's size and bytes. Where an instruction has a level word, it gets the tf_level
  // that the ScBlk holds at the time of the call. Most builders return 1, but bld_beg_read,
  // bld_scan and bld_scan_tst return a pointer into the instruction.
  put_le32(inst + size_off, map_size);
  if (map != nullptr && map_size != 0) std::memcpy(inst + map_off, map, map_size);
}

// The length reserved here has to cover what put_map writes, so a builder passes the same map and
// map_size to both. Without a map, only the part for an empty one is reserved.
uint8_t* head_map(ScBlk* sc, uint16_t op, uint32_t fixed, const uint8_t* map, uint32_t map_size) {
  if (map == nullptr) map_size = 0;
  return ib_head(sc, op, inst_fi_map_len(fixed, map_size));
}

}  // namespace

int bld_if_exist(ScBlk* sc, uint32_t slot, uint8_t fail, uint8_t undeclared) {
  uint8_t* i = ib_head(sc, INST_IF_EXIST);
  // The level is not an argument: it is read from the block, so tf_level must already be the one
  // this statement runs under.
  put_le32(i + IF_EXIST_OFF_LEVEL, sc->tf_level);
  put_le32(i + IF_EXIST_OFF_SLOT, slot);
  i[IF_EXIST_OFF_FAIL] = fail;
  i[IF_EXIST_OFF_UNDECL] = undeclared;
  return 1;
}

int bld_create(ScBlk* sc, uint32_t slot, uint8_t share, uint8_t fail, uint8_t memory) {
  uint8_t* i = ib_head(sc, INST_CREATE);
  put_le32(i + CREATE_OFF_LEVEL, sc->tf_level);
  put_le32(i + CREATE_OFF_SLOT, slot);
  i[CREATE_OFF_SHARE] = share;
  i[CREATE_OFF_FAIL] = fail;
  i[CREATE_OFF_MEMORY] = memory;
  return 1;
}

int bld_scratch(ScBlk* sc, uint32_t slot, uint8_t fail, uint8_t memory) {
  uint8_t* i = ib_head(sc, INST_SCRATCH);
  put_le32(i + SCRATCH_OFF_LEVEL, sc->tf_level);
  put_le32(i + SCRATCH_OFF_SLOT, slot);
  i[SCRATCH_OFF_FAIL] = fail;
  i[SCRATCH_OFF_MEMORY] = memory;
  return 1;
}

int bld_open(ScBlk* sc, uint32_t slot, uint32_t oldpath_slot, uint8_t share, uint8_t fail, uint8_t memory) {
  uint8_t* i = ib_head(sc, INST_OPEN);
  put_le32(i + OPEN_OFF_LEVEL, sc->tf_level);
  put_le32(i + OPEN_OFF_SLOT, slot);
  // OPEN carries two slots, the file's own and this second one; both are 32-bit words.
  put_le32(i + OPEN_OFF_OLDPATH, oldpath_slot);
  i[OPEN_OFF_SHARE] = share;
  i[OPEN_OFF_FAIL] = fail;
  i[OPEN_OFF_MEMORY] = memory;
  return 1;
}

// CLOSE stores neither a level nor a fail option, so tf_level has no effect on it.
int bld_close(ScBlk* sc, uint32_t slot, uint8_t release) {
  uint8_t* i = ib_head(sc, INST_CLOSE);
  put_le32(i + CLOSE_OFF_SLOT, slot);
  i[CLOSE_OFF_RELEASE] = release;
  return 1;
}

int bld_write(ScBlk* sc, bool rewrite, uint32_t slot, uint8_t fail, const uint8_t* map, uint32_t map_size) {
  // WRITE and REWRITE share one layout and one fixed length; only the opcode differs, so a change
  // to the WRITE offsets affects both.
  uint8_t* i = head_map(sc, rewrite ? INST_REWRITE : INST_WRITE, kInstWriteLen, map, map_size);
  put_le32(i + WRITE_OFF_LEVEL, sc->tf_level);
  put_le32(i + WRITE_OFF_SLOT, slot);
  i[WRITE_OFF_FAIL] = fail;
  put_map(i, WRITE_OFF_MAP_LEN, WRITE_OFF_MAP, map, map_size);
  return 1;
}

int bld_delete(ScBlk* sc, uint32_t slot) {
  uint8_t* i = ib_head(sc, INST_DELETE);
  put_le32(i + DELETE_OFF_LEVEL, sc->tf_level);
  put_le32(i + DELETE_OFF_SLOT, slot);
  return 1;
}

int bld_read(ScBlk* sc, uint32_t slot, const FiKey& key, uint32_t opts, uint8_t fail, const uint8_t* map,
             uint32_t map_size) {
  uint8_t* i = head_map(sc, INST_READ, kInstReadLen, map, map_size);
  put_le32(i + READ_OFF_LEVEL, sc->tf_level);
  put_le32(i + READ_OFF_SLOT, slot);
  put_le16(i + READ_OFF_KEY_LEN, key.len);
  put_le16(i + READ_OFF_KEY_OFF, key.off);
  i[READ_OFF_KEY_NO] = key.no;
  // READ is the only instruction here that stores the key's type; the others with a FiKey use just
  // its length, offset and number.
  i[READ_OFF_KEY_TYPE] = key.type;
  put_le32(i + READ_OFF_OPTS, opts);
  i[READ_OFF_FAIL] = fail;
  put_map(i, READ_OFF_MAP_LEN, READ_OFF_MAP, map, map_size);
  return 1;
}

int bld_readnext(ScBlk* sc, bool prev, uint32_t slot, uint32_t pos, bool with_key, const FiKey& key, uint32_t opts,
                 uint8_t fail, const uint8_t* map, uint32_t map_size) {
  uint8_t* i = head_map(sc, prev ? INST_READPREV : INST_READNEXT, kInstReadNextLen, map, map_size);
  put_le32(i + READNEXT_OFF_LEVEL, sc->tf_level);
  put_le32(i + READNEXT_OFF_SLOT, slot);
  put_le32(i + READNEXT_OFF_POS, pos);
  // The flag is a character, not a number, and its sense is reversed: a call with a key stores
  // '0', one without stores '1'.
  i[READNEXT_OFF_NOKEY] = with_key ? '0' : '1';
  // Without a key, the three key fields keep the zeros of the fresh instruction and the contents
  // of key are not used.
  if (with_key) {
    put_le16(i + READNEXT_OFF_KEY_LEN, key.len);
    put_le16(i + READNEXT_OFF_KEY_OFF, key.off);
    i[READNEXT_OFF_KEY_NO] = key.no;
  }
  put_le32(i + READNEXT_OFF_OPTS, opts);
  i[READNEXT_OFF_FAIL] = fail;
  put_map(i, READNEXT_OFF_MAP_LEN, READNEXT_OFF_MAP, map, map_size);
  return 1;
}

int bld_select(ScBlk* sc, uint32_t slot, const FiKey& key, const uint8_t* name22) {
  uint8_t* i = ib_head(sc, INST_SELECT);
  put_le32(i + SELECT_OFF_SLOT, slot);
  put_le16(i + SELECT_OFF_KEY_LEN, key.len);
  put_le16(i + SELECT_OFF_KEY_OFF, key.off);
  i[SELECT_OFF_KEY_NO] = key.no;
  // The key name is a fixed field: name22 must supply 22 bytes, padding included.
  std::memcpy(i + SELECT_OFF_KEY_NAME, name22, 22);
  return 1;
}

int bld_beg_at(ScBlk* sc, bool end, uint32_t slot, uint16_t key_len, uint32_t opts, const FiSegment* segs,
               uint8_t count, bool single) {
  // The room depends on count, so it must be the number of entries in segs that the loop below
  // copies.
  uint8_t* i = ib_head(sc, end ? INST_END_AT : INST_BEG_AT, inst_beg_at_len(count));
  put_le32(i + BEG_AT_OFF_SLOT, slot);
  put_le16(i + BEG_AT_OFF_KEY_LEN, key_len);
  put_le32(i + BEG_AT_OFF_OPTS, opts);
  i[BEG_AT_OFF_SEGS] = count;
  i[BEG_AT_OFF_SINGLE] = single ? 1 : 0;
  for (uint8_t n = 0; n < count; ++n) {
    // Segments lie one after another, kFiSegLen bytes apart: entry 2 starts at BEG_AT_OFF_SEG + 2
    // * kFiSegLen. A count of 0 writes none.
    uint8_t* s = i + BEG_AT_OFF_SEG + kFiSegLen * n;
    put_le16(s + FI_SEG_OFF, segs[n].off);
    put_le16(s + FI_SEG_LEN, segs[n].len);
  }
  return 1;
}

int bld_beg_read_start(ScBlk* sc, uint32_t slot, uint32_t loop, const FiKey& key, bool hold4, const uint8_t* map,
                       uint32_t map_size) {
  uint8_t* i = head_map(sc, INST_BEG_READ_START, kInstBegReadStartLen, map, map_size);
  put_le32(i + BEG_READ_START_OFF_SLOT, slot);
  put_le32(i + BEG_READ_START_OFF_LOOP, loop);
  // The key is recorded in this instruction only; bld_beg_read takes no key, so the two are tied
  // together by the slot and loop values they both store.
  put_le16(i + BEG_READ_START_OFF_KEY_LEN, key.len);
  put_le16(i + BEG_READ_START_OFF_KEY_OFF, key.off);
  i[BEG_READ_START_OFF_KEY_NO] = key.no;
  i[BEG_READ_START_OFF_HOLD4] = hold4 ? 1 : 0;
  put_map(i, BEG_READ_START_OFF_MAP_LEN, BEG_READ_START_OFF_MAP, map, map_size);
  return 1;
}

uint8_t* bld_beg_read(ScBlk* sc, uint32_t slot, uint32_t loop, uint32_t opts, const uint8_t* map, uint32_t map_size) {
  uint8_t* i = head_map(sc, INST_BEG_READ, kInstBegReadLen, map, map_size);
  put_le32(i + BEG_READ_OFF_SLOT, slot);
  put_le32(i + BEG_READ_OFF_LOOP, loop);
  put_le32(i + BEG_READ_OFF_OPTS, opts);
  put_map(i, BEG_READ_OFF_MAP_LEN, BEG_READ_OFF_MAP, map, map_size);
  // The exit word is still 0 here. It is returned so that the address to leave the loop by can be
  // put in once it is known.
  return i + BEG_READ_OFF_EXIT;
}

// END_READ names its loop by the same kind of loop value as BEG_READ and carries a map of its own,
// sized separately.
int bld_end_read(ScBlk* sc, uint32_t loop, const uint8_t* map, uint32_t map_size) {
  uint8_t* i = head_map(sc, INST_END_READ, kInstEndReadLen, map, map_size);
  put_le32(i + END_READ_OFF_LOOP, loop);
  put_map(i, END_READ_OFF_MAP_LEN, END_READ_OFF_MAP, map, map_size);
  return 1;
}

int bld_use_cc(ScBlk* sc, uint32_t slot, uint32_t pos) {
  uint8_t* i = ib_head(sc, INST_USE_CC);
  put_le32(i + USE_CC_OFF_SLOT, slot);
  put_le32(i + USE_CC_OFF_POS, pos);
  return 1;
}

uint8_t* bld_scan(ScBlk* sc, uint32_t slot) {
  uint8_t* i = ib_head(sc, INST_SCAN);
  put_le32(i + SCAN_OFF_SLOT, slot);
  // The result is the start of the instruction, whereas bld_scan_tst returns its target word; the
  // two pointers must not be treated alike.
  return i;
}

uint8_t* bld_scan_tst(ScBlk* sc, uint32_t len) {
  uint8_t* i = ib_head(sc, INST_SCAN_TST);
  put_le32(i + SCAN_TST_OFF_LEN, len);
  // The target is left 0 for the caller to fill in through this pointer.
  return i + SCAN_TST_OFF_TARGET;
}

int bld_getprop(ScBlk* sc, bool put, uint32_t slot, const char* ap, const char* file8, const uint8_t* attr14,
                const uint8_t* elem22, uint8_t coded, uint32_t key_len, const uint8_t* cnv) {
  // Reading and setting a property use one layout, so the GETPROP offsets serve PUTPROP too.
  uint8_t* i = ib_head(sc, put ? INST_PUTPROP : INST_GETPROP);
  put_le32(i + GETPROP_OFF_SLOT, slot);
  // This and the next three copies read exactly 3, 8, 14 and 22 bytes. Shorter names must already
  // be padded to that width, and a terminator has no meaning here.
  std::memcpy(i + GETPROP_OFF_AP, ap, 3);
  std::memcpy(i + GETPROP_OFF_KIND, file8, 8);
  std::memcpy(i + GETPROP_OFF_NAME, attr14, 14);
  std::memcpy(i + GETPROP_OFF_ELEM, elem22, 22);
  i[GETPROP_OFF_CODED] = coded;
  put_le32(i + GETPROP_OFF_KEY_LEN, key_len);
  // With no conversion block, its kFiPropCnvLen bytes stay 0.
  if (cnv != nullptr) std::memcpy(i + GETPROP_OFF_CNV, cnv, kFiPropCnvLen);
  return 1;
}

int bld_moveprop(ScBlk* sc, bool del, uint32_t slot, const char* ap, const char* file8, const uint8_t* attr14,
                 uint32_t key_len) {
  // MOVEPROP and DELPROP share one layout as well. It has no element, coded flag or conversion
  // block, which is why bld_getprop is not reused.
  uint8_t* i = ib_head(sc, del ? INST_DELPROP : INST_MOVEPROP);
  put_le32(i + MOVEPROP_OFF_SLOT, slot);
  std::memcpy(i + MOVEPROP_OFF_AP, ap, 3);
  std::memcpy(i + MOVEPROP_OFF_KIND, file8, 8);
  std::memcpy(i + MOVEPROP_OFF_NAME, attr14, 14);
  put_le32(i + MOVEPROP_OFF_KEY_LEN, key_len);
  return 1;
}

int bld_commit(ScBlk* sc) {
  // COMMIT has no operands to write, so reserving it with its head written is all that is needed.
  ib_head(sc, INST_COMMIT);
  return 1;
}

int bld_rollback(ScBlk* sc, uint8_t all) {
  ib_head(sc, INST_ROLLBACK)[ROLLBACK_OFF_ALL] = all;
  return 1;
}

int bld_savepoint(ScBlk* sc) {
  ib_head(sc, INST_SAVEPOINT);
  return 1;
}
