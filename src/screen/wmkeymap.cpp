// Keymap compilation at the window manager's start (wmkeymap.h).
#include "screen/internal/wmkeymap.h"

#include <cstring>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_front.h"

namespace wm {

namespace {

// Exactly ten characters, the width of the name field keymap_add_record reads, so names compare
// equal without trimming or padding.
const std::string kDataEntry = "DATA ENTRY";

}  // namespace

// Registers one group's keys with the window manager. Groups of other names stop there; the DATA
// ENTRY group also becomes the default keymap and the show cycle's. A zero handle leaves the
// earlier default in place, unless this is the last group of the pass, when the zero is stored as
// well.
void keymap_hand_over(const KeymapGroup& g, bool last) {
  const uint32_t h = wm_add_keymap(g.name, g.rows);
  if (g.name != kDataEntry || (h == 0 && !last)) return;
  Xwm& x = xwm();
  x.keymap_name = g.name;
  x.keymap_handle = x.default_keymap = h;
  x.show.keymap = h;
}

namespace {

// A 10-character field of the common area, zeros read as blanks.
std::string blank_padded(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// Opens a keyboard definition file by its descriptor, like the other
// administration files without a directory record of its own; null with
// *status when it cannot be opened.
template <typename Init>
ARB* open_keydefs(Init init, FDB* f, KDB* k, SDB* s, uint32_t* status) {
  init(f, k, s);
  if (!FM_OPEN(f, com->com_gbl_scope, f->fdb_opt | FI_OPT_NO_SYSDIR, 1, 15)) {
    *status = f->fdb_stat;
    return nullptr;
  }
  return f->fdb_arb;
}

}  // namespace

// Compares the name with the newest group alone, so records of one name must arrive next to each
// other, as reading in key order delivers them.
void keymap_add_record(std::vector<KeymapGroup>* groups, const uint8_t* rec) {
  const std::string name(reinterpret_cast<const char*>(rec + keydef_off::name), 10);
  if (groups->empty() || groups->back().name != name) groups->push_back(KeymapGroup{name, {}});
  std::vector<KeymapRow>& rows = groups->back().rows;
  for (size_t i = 0; i < kKeyDefKeys; ++i) {
    const uint16_t code = get_le16(rec + keydef_off::codes + 2 * i);
    // A code with its high bit set ends the record's key list early: 0xFFFF reads as -1.
    if (int16_t(code) < 0) break;
    KeymapRow r;
    r.code = code;
    // Each key's sequence takes 50 bytes, 25 little-endian words, in step with its code at the
    // same index.
    const uint8_t* seq = rec + keydef_off::seqs + i * 50;
    for (size_t w = 0; w < 25; ++w) r.seq[w] = get_le16(seq + 2 * w);
    rows.push_back(r);
  }
}

// Collects the records whose first kKeyDefPrefix bytes equal the prefix, then registers their
// groups. False means a read failed for a reason other than end of file or not found; groups
// gathered before the failure are still handed over.
bool cmpl_keymap(ARB* file, const uint8_t* prefix) {
  uint8_t rec[kKeyDefRecSize] = {};
  std::memcpy(rec, prefix, kKeyDefPrefix);
  std::memset(rec + kKeyDefPrefix, 0, kKeyDefRecSize - kKeyDefPrefix);
  file->arb_rec = rec;
  file->arb_rlen = file->arb_cur_len = kKeyDefRecSize;
  file->arb_key_no = 0;
  file->arb_partial = rec + kKeyDefPrefix;
  file->arb_mod = 0;
  std::vector<KeymapGroup> groups;
  bool ok = true;
  if (fm_start(file)) {
    for (;;) {
      file->arb_rec = rec;
      file->arb_rlen = kKeyDefRecSize;
      if (!fm_rdnxt(file)) break;
      // Records come in key order, so the first one with another prefix ends the run.
      if (std::memcmp(rec, prefix, kKeyDefPrefix) != 0) break;
      keymap_add_record(&groups, rec);
    }
    if (file->arb_stat != FI_EOF && file->arb_stat != FI_NOF && file->arb_stat != 0) ok = false;
  } else if (file->arb_stat != FI_EOF && file->arb_stat != FI_NOF) {
    ok = false;
  }
  // The pointer leads into the local record and must not outlive this call.
  file->arb_partial = nullptr;
  file->arb_mod = 0;
  // Handing over waits until reading is done because the last group has to be known.
  for (size_t i = 0; i < groups.size(); ++i) keymap_hand_over(groups[i], i + 1 == groups.size());
  return ok;
}

std::string wm_keymap_missing_why() {
  auto trimmed = [](const uint8_t* p, size_t n) {
    std::string t = blank_padded(p, n);
    // For an all-blank field the search gives npos, and npos + 1 wraps to 0, so the whole string
    // is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  };
  const std::string type = trimmed(com->com_keymap, 10), user = trimmed(com->com_keymap_user, 3);
  return "the keyboard definition files DFLTMAP and KEYMAP hold no \"" + kDataEntry + "\" keys for the keymap \"" +
         type + "\"" + (user.empty() ? "" : " (user " + user + ")") +
         ": choose a keymap with -m=NAME or KIVO_KEYMAP=NAME (xterm, screen, tmux, linux, vt100, vt220), or "
         "define one with kivo -k";
}

// Compiles in rising order of preference: DFLTMAP, then KEYMAP with a blank user, then KEYMAP for
// the session's user. A later DATA ENTRY group with a handle replaces the default of an earlier
// one, so the order matters.
int wm_compile_keymaps(uint32_t* status, bool terminal) {
  uint8_t prefix[kKeyDefPrefix];
  const std::string term = blank_padded(com->com_keymap, 10);
  std::memcpy(prefix, term.data(), 10);
  std::memset(prefix + 10, ' ', 3);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  ARB* dflt = open_keydefs(INIT_DDFLTMAP_FDB, &f, k, s, status);
  if (dflt == nullptr) return 0;
  cmpl_keymap(dflt, prefix);
  FM_CLOSE(dflt, 0);
  // KEYMAP is optional: failing to open it leaves the caller's status alone, while failing to open
  // DFLTMAP ends the compilation.
  uint32_t ignored = 0;
  if (ARB* user = open_keydefs(INIT_DKEYMAP_FDB, &f, k, s, &ignored)) {
    cmpl_keymap(user, prefix);
    const std::string who = blank_padded(com->com_keymap_user, 3);
    if (who != "   ") {
      std::memcpy(prefix + 10, who.data(), 3);
      cmpl_keymap(user, prefix);
    }
    FM_CLOSE(user, 0);
  }
  if (terminal && wm_keymap_handle(kDataEntry) == 0) {
    *status = kNoDataEntryKeymap;
    return 0;
  }
  return 1;
}

}  // namespace wm
