// Record I/O of a compiled module's sub-files (emrec.h).
#include "formats/internal/emrec.h"

#include "filemgr/filemgr.h"
#include "formats/internal/emfmt.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "formats/internal/emrec_state.h"

using namespace emrec_state;

namespace emrec_state {
HandleTable<uint8_t> g_texts("cimg text");
}  // namespace

ARB* emrec_arb(const uint8_t* em, int header_off) { return fm_arb_handles.get(get_le32(em + header_off)); }

// The hold bits are joined to the exact-match mode for this read only; clearing arb_mod afterwards
// keeps them out of the next operation.
int emrec_read_key(ARB* arb, uint8_t key_no, uint8_t* buf, uint16_t len, uint32_t hold) {
  PROTO_FULL(arb, key_no, buf);
  arb->arb_rlen = len;
  arb->arb_mod = ARB_EXACT | hold;
  int ok = fm_read(arb);
  arb->arb_mod = 0;
  return ok;
}

int emrec_put(ARB* arb, uint8_t* buf, uint16_t len, int (*op)(ARB*)) {
  arb->arb_rec = buf;
  arb->arb_rlen = len;
  arb->arb_cur_len = len;
  // Drops any modifier left by an earlier call before op runs.
  arb->arb_mod = 0;
  return op(arb);
}

const uint8_t* emrec_by_id(ARB* arb, uint32_t id) {
  if (arb == nullptr || id == 0) return nullptr;
  uint8_t key = arb->arb_key_no;
  // The key number is changed just for the MADDR call and then put back, so the caller's current
  // key survives.
  arb->arb_key_no = 0xFF;
  const uint8_t* r = MADDR(arb, id);
  arb->arb_key_no = key;
  return r;
}

uint8_t* emrec_img_text(const uint8_t* cimg) {
  uint32_t h = get_le32(cimg + CIMG_TEXT);
  // A handle that is not valid yields nullptr and never reaches get.
  return g_texts.valid(h) ? g_texts.get(h) : nullptr;
}

void emrec_set_img_text(uint8_t* cimg, uint8_t* text) { put_le32(cimg + CIMG_TEXT, text ? g_texts.put(text) : 0); }

// The slot keeps its old number, as cimg is const.
void emrec_release_img_text(const uint8_t* cimg) { g_texts.release(get_le32(cimg + CIMG_TEXT)); }
