// A memory-resident file for tests: descriptors, the first handle, attached
// handles, and records of a 4-byte signed key at 0 and a 4-byte payload at 4.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fdb.h"
#include "foundation/coding.h"
#include "filemgr/internal/mmfile.h"

struct KeySpec {
  uint8_t no;
  uint8_t ord;
  uint8_t flg;
  std::vector<SDB> segs;
};

inline SDB seg(uint16_t off, uint16_t len, uint8_t type, uint8_t ord = ' ') {
  SDB s;
  init_sdb_func(&s, 0, off, len, type, ord);
  return s;
}

// Makes sure the driver registry holds the memory driver.
inline void memfile_setup() {
  if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
  mmfile_reset_for_tests();
}

class MemFile {
 public:
  // `identity` may change the file's identity (TST, version blank) before
  // the create.
  MemFile(const char* name, uint16_t rlen, uint8_t var, std::vector<KeySpec> keys, uint32_t hint = 0,
          void (*identity)(PATH&) = nullptr)
      : keys_(std::move(keys)) {
    kdb_.resize(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i)
      INIT_KDB(&kdb_[i], keys_[i].no, keys_[i].ord, keys_[i].flg, keys_[i].segs.data(),
               uint8_t(keys_[i].segs.size()));
    INIT_FDB(&fdb, FI_KIND_MEM, rlen, var, kdb_.empty() ? nullptr : kdb_.data(), uint8_t(kdb_.size()));
    std::memcpy(fdb.fdb_path.path_ap, "TST", 3);
    put_text(reinterpret_cast<uint8_t*>(fdb.fdb_path.path_nam), 8, name);
    fdb.fdb_size = hint;
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN;
    if (identity != nullptr) identity(fdb.fdb_path);
    ok = fm_create(&fdb, 0);
    arb = fdb.fdb_arb;
    if (arb != nullptr) arb->arb_key_no = keys_.empty() ? 0xFF : keys_[0].no;
  }
  ~MemFile() {
    if (arb != nullptr) {
      arb->arb_mod = 0;
      fm_close(arb);
    }
  }
  ARB* attach() {
    FAD fad{};
    if (!fm_attach(arb, &fad, 0)) return nullptr;
    return fad.fad_arb;
  }
  MFB* mfb() const { return static_cast<MFB*>(arb_strm(arb)->strm_lfb->lfb_fid); }

  FDB fdb;
  ARB* arb = nullptr;
  int ok = 0;

 private:
  std::vector<KeySpec> keys_;
  std::vector<KDB> kdb_;
};

// A 16-byte record: signed key at 0, payload at 4.
struct Rec {
  uint8_t b[16] = {};
  Rec() = default;
  Rec(int32_t key, uint32_t payload) {
    put_le32(b, uint32_t(key));
    put_le32(b + 4, payload);
    std::memset(b + 8, '.', 8);
  }
  int32_t key() const { return get_le32s(b); }
  uint32_t payload() const { return get_le32(b + 4); }
};

inline int do_op(int (*op)(ARB*), ARB* a, Rec& r, uint32_t mod, uint8_t key_no) {
  a->arb_rec = r.b;
  a->arb_rlen = 16;
  a->arb_mod = mod;
  a->arb_key_no = key_no;
  return op(a);
}
