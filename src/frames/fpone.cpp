// The one record of a ONE RECORD memory file (frames/fpone.h): read with a
// hold and written back.
#include "frames/internal/fpone.h"

#include <cstdint>

#include "filemgr/filemgr.h"

namespace {
constexpr const char* kModule = KIVO_MODULE;
}  // namespace

bool fp_one_read(ARB* a, uint8_t* rec, uint16_t len) {
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_key_no = 0xFF;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return false;
  a->arb_mod = ARB_HOLD;
  return fm_rdnxt(a) != 0;
}

void fp_one_put(ARB* a, uint8_t* rec, uint16_t len, bool had, const char* upd_text, const char* add_text) {
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_mod = 0;
  if (had ? fm_rewrite(a) : fm_write(a)) return;
  checkstat(a->arb_stat, had ? upd_text : add_text, kModule, __LINE__);
}
