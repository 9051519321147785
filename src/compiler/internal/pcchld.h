// The children of a compiled process (CCHLD records, formats/internal/emfmt.h):
// their compile (pc_chld, compiler/pcparts.h) and the one-record look-up
// cache of children.
#pragma once

#include <cstdint>

struct PcBlk;

// The CCHLD record of a child of a frame (key 1: frame sequence and child
// number) when cimg is null, or of an image (key 2: image sequence and
// child slot); null when there is none. Cached as pc_find_cfrm.
uint8_t* pc_find_cchld(PcBlk* pc, const uint8_t* cfrm, const uint8_t* cimg, uint32_t no, uint8_t slot);
