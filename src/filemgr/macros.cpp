// The convenience calls of the file manager. They keep no state: each fills
// the option fields of an FDB or handle and hands over to the open-file
// layer (fmopen.cpp, fmstrm.cpp) or the record operations (fmrec.cpp).
#include "filemgr/internal/macros.h"

#include "filemgr/internal/fmfi.h"

int FM_OPEN(FDB* fdb, uint32_t scope, uint32_t opt, uint8_t acc, uint8_t shr) {
  fdb->fdb_opt = opt;
  fdb->fdb_acc = acc;
  fdb->fdb_shr = shr;
  return fm_open(fdb, scope);
}

int FM_CREATE(FDB* fdb, uint32_t scope, uint32_t size, uint32_t opt, uint8_t acc, uint8_t shr) {
  fdb->fdb_size = size;
  fdb->fdb_opt = opt;
  fdb->fdb_acc = acc;
  fdb->fdb_shr = shr;
  return fm_create(fdb, scope);
}

int FM_CLOSE(ARB* arb, uint32_t opt) {
  if (arb != nullptr) arb->arb_mod = opt;
  return fm_close(arb);
}

ARB* FM_ATTACH(ARB* arb, FAD* fad, uint32_t scope) {
  FAD local = fm_fad;
  if (fad == nullptr) fad = &local;
  fad->fad_arb = nullptr;
  if (!fm_attach(arb, fad, scope)) return nullptr;
  return fad->fad_arb;
}

ARB* FM_ATTACH_PREFIX(ARB* arb, const uint8_t* key, uint16_t len, uint32_t scope) {
  SCB scb{};
  scb.scb_type = 2;
  scb.scb_key_no = 0;
  scb.scb_flg = 0x08;
  scb.scb_lo = key;
  scb.scb_lo_pos = key + len - 1;
  FAD fad{&scb, nullptr};
  return FM_ATTACH(arb, &fad, scope);
}

int FM_SCRATCH(FDB* fdb, uint32_t opt) {
  fdb->fdb_opt = opt;
  return fm_scratch(fdb);
}

uint8_t* fm_read_fast(ARB* arb, uint32_t opt) {
  arb->arb_mod = opt | ARB_NO_COPY;
  return fm_read(arb) ? arb->arb_rec : nullptr;
}

uint8_t* fm_rdnxt_fast(ARB* arb, uint32_t opt) {
  arb->arb_mod = opt | ARB_NO_COPY;
  return fm_rdnxt(arb) ? arb->arb_rec : nullptr;
}

void PROTO_FULL(ARB* arb, uint8_t key_no, uint8_t* rec) {
  arb->arb_key_no = key_no;
  arb->arb_rec = rec;
  arb->arb_partial = nullptr;
}
