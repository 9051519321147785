// The out-of-line parts of the one key-segment comparison (keycmp.h): the
// compare kind of a segment, which segments a key may have, the packed
// comparison and the fault of an unknown kind.
#include "filemgr/internal/keycmp.h"

#include "filemgr/internal/fdb.h"
#include "foundation/foundation.h"
#include "foundation/pacdec.h"

uint8_t fm_seg_ord(uint8_t key_ord, uint8_t seg_ord) {
  if (key_ord == '-') return seg_ord == '-' ? '+' : '-';
  return seg_ord == '-' ? '-' : '+';
}

uint8_t fm_cmp_kind(uint8_t sdb_type, uint16_t len, uint8_t ord) {
  if (ord == ' ') return CMP_BYTES;
  switch (sdb_type & 0x7F) {
    case SDB_PACKED:
      return CMP_PD;
    case SDB_BINARY:
      return cmp_bin_kind((sdb_type & SDB_UNSIGNED) != 0, len);
    default:
      return CMP_BYTES;
  }
}

bool fm_key_seg_ok(uint8_t sdb_type, uint16_t len) {
  return (sdb_type & 0x7F) != SDB_BINARY || cmp_bin_kind(false, len) != 0;
}

int fm_pd_cmp(const uint8_t* a, const uint8_t* b, uint16_t len) {
  if (len == 0) return 0;
  int32_t r = pd_cmp(a, len, b, len);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int seg_cmp_bad_kind() {
  os_fault(KIVO_MODULE, __LINE__, "fmrec.c, seg_cmp entered default in switch");
  return 0;
}
