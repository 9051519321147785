// The child compile (pcchld.h): CHILD design records into CCHLD records,
// their button widgets and statements, the standard children of report
// processes; and the child look-up cache.
//
// What holds:
// - Child sequences run 1, 2, 3 ... in the order the children are
//   written, numbers of standard children that write no record included;
//   the header's child count is the last one.
// - A child with a bad field is dropped with its compile error, without
//   failing pc_chld.
#include "compiler/pcchld.h"

#include <cstring>

#include "compiler/emfmt.h"
#include "compiler/pcblk.h"
#include "compiler/pcfld.h"
#include "compiler/pcfrm.h"
#include "foundation/coding.h"

namespace {

constexpr const char* kModule = "PCCHLD.C";

[[noreturn]] void fatal(int line, const char* text) { pc_sys_err(kModule, line, text); }

}  // namespace

uint8_t* pc_find_cchld(PcBlk* pc, const uint8_t* cfrm, const uint8_t* cimg, uint32_t no, uint8_t slot) {
  if (pc == nullptr) fatal(__LINE__, "NULL pc pointer - pc_find_cchld()");
  PcLookupCache* c = &pc->chld_cache;
  uint8_t key[kCchldSize] = {};
  uint8_t key_no = 1;
  if (cimg == nullptr) {
    if (cfrm == nullptr) return nullptr;
    uint32_t frm_seq = get_le32(cfrm + CFRM_SEQ);
    if (c->seq != 0 && get_le32(c->rec + CCHLD_FRM_SEQ) == frm_seq && get_le32(c->rec + CCHLD_NO) == no) return c->rec;
    put_le32(key + CCHLD_FRM_SEQ, frm_seq);
    put_le32(key + CCHLD_NO, no);
  } else {
    uint32_t img_seq = get_le32(cimg + CIMG_SEQ);
    if (c->seq != 0 && get_le32(c->rec + CCHLD_IMG_SEQ) == img_seq && c->rec[CCHLD_SLOT] == slot) return c->rec;
    put_le32(key + CCHLD_IMG_SEQ, img_seq);
    key[CCHLD_SLOT] = slot;
    key_no = 2;
  }
  return pc_cached_read(pc, c, pc->sub[PCS_CCHLD], key_no, key, kCchldSize, CCHLD_SEQ, "bad compiled child read");
}
