// Record operations of the dictionary compiler (ddio.h).
#include "dictionary/internal/ddio.h"

#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"

namespace {

// The handle's record area and request, put back when it ends: what
// FmArbKeep keeps, and the key area and hold wait besides.
class Borrow {
 public:
  // The initializers save the caller's values before the body overwrites them. The request starts
  // out neutral, so a caller sets arb_key_no and arb_mod only after building a Borrow.
  Borrow(ARB* a, uint8_t* rec, uint16_t len)
      : keep_(a), a_(a), key_(a->arb_key), key_len_(a->arb_key_len), wait_(a->arb_wait) {
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = len;
    a->arb_key = nullptr;
    a->arb_key_len = 0;
    a->arb_partial = nullptr;
    a->arb_mod = 0;
    a->arb_wait = ARB_WAIT_NONE;
  }
  // keep_ is destroyed after this body and puts back the rest. Callers read arb_stat once a helper
  // has returned, so the status must not be restored here.
  ~Borrow() {
    a_->arb_key = key_;
    a_->arb_key_len = key_len_;
    a_->arb_wait = wait_;
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  FmArbKeep keep_;
  ARB* a_;
  uint8_t* key_;
  uint16_t key_len_;
  uint32_t wait_;
};

}  // namespace

// With arb_key null the key is taken from rec itself: the caller fills in the key fields first,
// and a successful read replaces the whole buffer.
int dd_read(ARB* a, uint8_t key_no, uint8_t* rec, uint16_t len, bool hold) {
  Borrow b(a, rec, len);
  a->arb_key_no = key_no;
  a->arb_mod = ARB_EXACT | (hold ? ARB_HOLD : 0u);
  return fm_read(a);
}

int dd_write(ARB* a, uint8_t* rec, uint16_t len) {
  Borrow b(a, rec, len);
  return fm_write(a);
}

int dd_rewrite(ARB* a, uint8_t* rec, uint16_t len) {
  Borrow b(a, rec, len);
  return fm_rewrite(a);
}

int dd_delete(ARB* a, uint8_t key_no, uint8_t* rec, uint16_t len) {
  // The held read makes the record current for fm_del and overwrites rec. When it fails, arb_stat
  // tells why, so a caller can accept FI_NOF.
  if (!dd_read(a, key_no, rec, len, true)) return 0;
  Borrow b(a, rec, len);
  return fm_del(a);
}

void dd_release(ARB* a) {
  const uint32_t mod = a->arb_mod;
  a->arb_mod = 0;
  fm_release(a);
  a->arb_mod = mod;
}

// The prefix only sets the starting place; the callback must return false when the records no
// longer match. Both that and the end of the file give 1.
int dd_each(ARB* a, uint8_t key_no, const uint8_t* prefix, size_t plen, uint16_t len,
            const std::function<bool(const uint8_t* rec)>& each) {
  std::vector<uint8_t> rec(len, ' ');
  std::vector<uint8_t> key(prefix, prefix + plen);
  Borrow b(a, rec.data(), len);
  a->arb_key_no = key_no;
  if (plen != 0) {
    a->arb_key = key.data();
    a->arb_key_len = uint16_t(plen);
    a->arb_mod = ARB_KEY_AREA;
  } else {
    a->arb_mod = ARB_FIRST;
  }
  // Nothing to start on counts as an empty walk, not as a failure.
  if (!fm_start(a)) return a->arb_stat == FI_EOF || a->arb_stat == FI_NOF ? 1 : 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  for (;;) {
    // Set again each round, so that nothing the last read or the callback left in the handle
    // carries over. The buffer is reused too, so a callback must copy what it keeps.
    a->arb_rec = rec.data();
    a->arb_rlen = len;
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) return a->arb_stat == FI_EOF ? 1 : 0;
    if (!each(rec.data())) return 1;
  }
}

std::vector<std::vector<uint8_t>> dd_file_records(ARB* a, uint8_t key_no, const char* file, size_t at,
                                                  uint16_t len, const char* text) {
  std::vector<std::vector<uint8_t>> out;
  if (!dd_each(a, key_no, reinterpret_cast<const uint8_t*>(file), 8, len, [&](const uint8_t* r) {
        // Key order keeps a file's records together, so the first other name ends the walk.
        if (std::memcmp(r + at, file, 8) != 0) return false;
        out.emplace_back(r, r + len);
        return true;
      }))
    checkstat(a->arb_stat, text, KIVO_MODULE);
  return out;
}

int dd_empty(ARB* a, uint16_t len) {
  std::vector<std::vector<uint8_t>> all;
  // The records are collected first, so that no deletion disturbs the position of the walk.
  if (!dd_each(a, 0, nullptr, 0, len, [&](const uint8_t* r) {
        all.emplace_back(r, r + len);
        return true;
      }))
    return 0;
  for (auto& r : all)
    if (!dd_delete(a, 0, r.data(), len)) return 0;
  return 1;
}
