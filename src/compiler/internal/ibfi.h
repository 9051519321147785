// Builders of the file instructions the file statements emit (layouts:
// formats/internal/inst.h, section "file instructions"). Each takes room from the
// context's allocator and writes its operands at their offsets. "slot" is
// a data-layout number (the file's control area, kind 1, or a 16-byte
// area, kind 5); "map" the group map of a field as pc_get_grp_map gives
// it (its pairs and the (0, 0) pair that ends them) with map_size its size
// in bytes, the end pair included; a null map is no field (size 0, the
// instruction's own end pair alone). Branch words are 0 as built; the builders that leave one to
// patch return its address.
#pragma once

#include <cstdint>

#include "compiler/internal/scinst.h"

int bld_if_exist(ScBlk* sc, uint32_t slot, uint8_t fail, uint8_t undeclared);
int bld_create(ScBlk* sc, uint32_t slot, uint8_t share, uint8_t fail, uint8_t memory);
int bld_scratch(ScBlk* sc, uint32_t slot, uint8_t fail, uint8_t memory);
int bld_open(ScBlk* sc, uint32_t slot, uint32_t oldpath_slot, uint8_t share, uint8_t fail, uint8_t memory);
int bld_close(ScBlk* sc, uint32_t slot, uint8_t release);
// INST_WRITE (rewrite false) or INST_REWRITE.
int bld_write(ScBlk* sc, bool rewrite, uint32_t slot, uint8_t fail, const uint8_t* map, uint32_t map_size);
int bld_delete(ScBlk* sc, uint32_t slot);

// The key of a read: the key field's length, offset and element type, and
// the key number (all 0 without a key field).
struct FiKey {
  uint16_t len = 0;
  uint16_t off = 0;
  uint8_t no = 0;
  uint8_t type = 0;
};
int bld_read(ScBlk* sc, uint32_t slot, const FiKey& key, uint32_t opts, uint8_t fail, const uint8_t* map,
             uint32_t map_size);
// INST_READNEXT (prev false) or INST_READPREV; with_key false writes "1"
// and no key data.
int bld_readnext(ScBlk* sc, bool prev, uint32_t slot, uint32_t pos, bool with_key, const FiKey& key, uint32_t opts,
                 uint8_t fail, const uint8_t* map, uint32_t map_size);
int bld_select(ScBlk* sc, uint32_t slot, const FiKey& key, const uint8_t* name22);

// One key segment of BEG AT and END AT: its offset from address register 1
// and its length.
struct FiSegment {
  uint16_t off;
  uint16_t len;
};
// INST_BEG_AT (end false) or INST_END_AT: a single value (one segment,
// offset 0, the key length) or the segments of a group.
int bld_beg_at(ScBlk* sc, bool end, uint32_t slot, uint16_t key_len, uint32_t opts, const FiSegment* segs,
               uint8_t count, bool single);

int bld_beg_read_start(ScBlk* sc, uint32_t slot, uint32_t loop, const FiKey& key, bool hold4, const uint8_t* map,
                       uint32_t map_size);
// INST_BEG_READ: its exit word (patched by the END READ).
uint8_t* bld_beg_read(ScBlk* sc, uint32_t slot, uint32_t loop, uint32_t opts, const uint8_t* map, uint32_t map_size);
int bld_end_read(ScBlk* sc, uint32_t loop, const uint8_t* map, uint32_t map_size);
int bld_use_cc(ScBlk* sc, uint32_t slot, uint32_t pos);

// INST_SCAN: the instruction (its continue and routine words are 0).
uint8_t* bld_scan(ScBlk* sc, uint32_t slot);
// INST_SCAN_TST: its target word.
uint8_t* bld_scan_tst(ScBlk* sc, uint32_t len);

// INST_GETPROP (put false) or INST_PUTPROP: the ATRIBUTE file's slot, the
// object file's application and name, the attribute name (14), the field's
// element name (22), its coded flag, the primary key's length and the
// field's 200-byte conversion block.
int bld_getprop(ScBlk* sc, bool put, uint32_t slot, const char* ap, const char* file8, const uint8_t* attr14,
                const uint8_t* elem22, uint8_t coded, uint32_t key_len, const uint8_t* cnv);
// INST_MOVEPROP (del false) or INST_DELPROP.
int bld_moveprop(ScBlk* sc, bool del, uint32_t slot, const char* ap, const char* file8, const uint8_t* attr14,
                 uint32_t key_len);

int bld_commit(ScBlk* sc);
// all: 1 for the whole transaction, 0 to the savepoint in register 1.
int bld_rollback(ScBlk* sc, uint8_t all);
int bld_savepoint(ScBlk* sc);
