// A process's frames by type and range level, and the range frames
// generated for its standard subheadings and subtotals (procrt/pigen.h).
#include "procrt/pigen.h"

#include <cstring>
#include <vector>

#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/internal/pidata.h"
#include "procrt/procrt.h"

namespace {

// Finds the number of a process's frame by type or range level in a frame table counted from 1
// and, where the module has no range frame for a level, appends a generated frame with one child.
// Generated entries sit behind the module's in both tables and gen_frm_cnt counts them, so the
// module's share is found by subtraction. Room has to be made first: SETUP_INVOC_ARRAYS keeps the
// module's entries, ALLOC_NEW_ARRAYS swaps in larger zeroed tables, and RESTORE_INVOC_ARRAYS
// copies the entries back. Only then can load_rng_frm_no append. The drop functions free the tail
// and set the counts back.
constexpr const char* kModule = "PIGEN.C";
constexpr size_t kFieldLen = 25;  // range field: application 3, name 22

// With frm_cnt 12 and gen_frm_cnt 2 the module owns frames 1 to 10, and 11 and 12 are generated.
uint16_t module_frames(const PCB* pcb) { return uint16_t(pcb->frm_cnt - pcb->gen_frm_cnt); }
uint16_t module_children(const PCB* pcb) { return uint16_t(pcb->chld_cnt - pcb->gen_frm_cnt); }

// A range field without a name (a hand-made frame's may be zeros).
bool blank_field(const uint8_t* p) { return ut_is_all(p + 3, ' ', kFieldLen - 3) || ut_is_all(p + 3, 0, kFieldLen - 3); }
// Occurrences 0 and 1 both mean a single or first one and compare equal as 0; 2 and up stay as
// they are.
uint16_t occurrence(uint16_t occ) { return occ < 2 ? 0 : occ; }

// The module's frame of a kind for a range field and occurrence (a blank
// field: the frame has none).
uint32_t find_range_frame(const PCB* pcb, uint8_t kind, const uint8_t* field, uint16_t occ) {
  const bool blank = blank_field(field);
  for (uint16_t i = 1; pcb->frm_tbl != nullptr && i <= module_frames(pcb); ++i) {
    const uint8_t* f = pcb->frm_tbl[i].frm;
    if (f == nullptr || f[CFRM_TYPE] != kind) continue;
    // Two blank fields match whatever their application bytes hold; a named field must match in
    // all 25 bytes.
    const bool same = blank ? blank_field(f + CFRM_BRK_AP) : std::memcmp(f + CFRM_BRK_AP, field, kFieldLen) == 0;
    if (same && occurrence(get_le16(f + CFRM_BRK_OCC)) == occ) return get_le32(f + CFRM_SEQ) != 0 ? get_le32(f + CFRM_SEQ) : i;
  }
  return 0;
}

const uint8_t* module_em(const PCB* pcb) { return pcb->module != nullptr ? pcb->module->em : nullptr; }

// Whether the module's applications hold "0LA".
bool has_runtime_ap(const PCB* pcb) {
  const uint8_t* em = module_em(pcb);
  if (em == nullptr) return false;
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CAP))))
    if (std::memcmp(r.p + CAP_AP, "0LA", 3) == 0) return true;
  return false;
}

// Whether the range field is a field of the principal file: its compiled
// field record names the principal file's record area.
bool principal_field(const PCB* pcb, const uint8_t* field) {
  const uint8_t* em = module_em(pcb);
  // Without this test a field whose area is 0 would pass for one of a principal file that does not
  // exist.
  if (em == nullptr || get_le32(em + EM_PCF_AREA) == 0) return false;
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CFLD))))
    if (std::memcmp(r.p + CFLD_AP, field, kFieldLen) == 0)
      return get_le32(r.p + CFLD_AREA) == get_le32(em + EM_PCF_AREA);
  return false;
}

// Whether the starting process's auto-total file holds records of this
// process's nesting depth.
bool has_auto_totals(const PCB* pcb) {
  const PCB* s = pcb->rpt_start;
  ARB* a = s != nullptr ? s->atot_arb : nullptr;
  if (a == nullptr) return false;
  FmArbKeep keep(a);  // the shared handle's record area is ours only here
  uint8_t rec[ATOT_SIZE] = {};
  rec[ATOT_DEPTH] = uint8_t(pcb->nest);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = ATOT_SIZE;
  a->arb_key_no = 0;
  a->arb_mod = 0;
  if (!fm_start(a)) {
    if (a->arb_stat == FI_EOF || a->arb_stat == FI_NOF) return false;
    pi_fatal(__LINE__, "load_rng_frm_no() - auto total item start failed");
  }
  a->arb_mod = 0;
  // The start may land on a record of another depth, so the depth read back into rec decides. Both
  // sides are cut to one byte alike.
  return fm_rdnxt(a) != 0 && rec[ATOT_DEPTH] == uint8_t(pcb->nest);
}

bool report_process(const PCB* pcb) {
  const uint8_t t = pcb->invoc[INVOC_TYPE];
  return t == PT_OUTPUT || t == PT_INQ;
}

// A table of n entries from the process's pool, zeroed.
template <class T>
T* new_table(PCB* pcb, size_t n) {
  auto* t = static_cast<T*>(mm_alloc(pcb->pool, sizeof(T) * n));
  std::memset(static_cast<void*>(t), 0, sizeof(T) * n);
  return t;
}

// Generates the range frame and its child; the frame number, 0 when the
// tables have no room or "0LA" is missing.
uint32_t generate(PCB* pcb, uint8_t kind, const uint8_t* field, uint16_t occ) {
  if (!has_runtime_ap(pcb)) {
    os_fault(kModule, __LINE__, "load_rng_frm_no - can't file runtime ap");
    return 0;
  }
  // gen_room is the extra that ALLOC_NEW_ARRAYS last made space for; at 0 nothing can be
  // generated.
  if (pcb->gen_frm_cnt >= pcb->gen_room) {
    os_fault(kModule, __LINE__, "load_rng_frm_no - no room for a generated frame");
    return 0;
  }
  const uint16_t frames = module_frames(pcb), children = module_children(pcb);
  // One number serves both tables, since a generated frame brings exactly one child. With 10
  // frames and 30 children of the module and one frame generated before, the new frame is 12 and
  // its child 32.
  const uint16_t gen = uint16_t(pcb->gen_frm_cnt + 1);
  const uint32_t frm_no = uint32_t(frames) + gen;
  const uint32_t chld_no = uint32_t(children) + gen;
  auto* f = static_cast<uint8_t*>(mm_alloc(pcb->pool, kCfrmSize));
  std::memset(f, 0, kCfrmSize);
  f[CFRM_TYPE] = kind;
  put_le32(f + CFRM_SEQ, frm_no);
  f[CFRM_IMG_MODE] = 1;
  std::memcpy(f + CFRM_BRK_AP, field, kFieldLen);
  // Occurrence 0 is stored as 1, which occurrence() folds back to 0 when frames are compared.
  put_le16(f + CFRM_BRK_OCC, occ == 0 ? 1 : occ);
  put_le16(f + CFRM_CHLD_FIRST, uint16_t(chld_no));
  put_le16(f + CFRM_CHLD_LAST, uint16_t(chld_no));
  pc_cfrm_no_code(f);
  auto* c = static_cast<uint8_t*>(mm_alloc(pcb->pool, kCchldSize));
  const char* name = kind == 1 ? "STANDARD SUBHEADING" : "STANDARD SUBTOTAL";
  pc_std_chld_rec(c, chld_no, frm_no, reinterpret_cast<const uint8_t*>("0LA"), reinterpret_cast<const uint8_t*>("00"),
                  name, std::strlen(name));
  // The three counts move together, so that the module's share stays the same: 12 - 2 is still 10.
  pcb->gen_frm_cnt = gen;
  pcb->frm_cnt = uint16_t(frm_no);
  pcb->chld_cnt = uint16_t(chld_no);
  pcb->frm_tbl[frm_no] = PiFrmEnt{f, nullptr, {0, 0}};
  pcb->chld_tbl[chld_no] = PiChldEnt{c, 0};
  return frm_no;
}

}  // namespace

// Takes the first module frame of the type in table order; a record without a sequence number is
// known by its table index. 0 means none.
uint32_t load_frm_no(const PCB* pcb, uint8_t type) {
  for (uint16_t i = 1; pcb->frm_tbl != nullptr && i <= module_frames(pcb); ++i) {
    const uint8_t* f = pcb->frm_tbl[i].frm;
    if (f != nullptr && f[CFRM_TYPE] == type) return get_le32(f + CFRM_SEQ) != 0 ? get_le32(f + CFRM_SEQ) : i;
  }
  return 0;
}

// The module's own frame wins for any process type; generating is left to output and inquiry
// processes. The search passes over generated frames, so a repeated call for the same level
// appends another one and uses up more room. 0 means the level has no frame.
uint32_t load_rng_frm_no(PCB* pcb, uint16_t level, int kind) {
  // 1. The module's own frame.
  const uint8_t* entry =
      level > 0 && pcb->sort_entries != nullptr && level < pcb->sort_count ? pcb->sort_entries + size_t(level) * kSortEntrySize : nullptr;
  uint8_t field[kFieldLen];
  std::memset(field, ' ', sizeof field);
  uint16_t occ = 0;
  if (entry != nullptr) {
    // One copy takes application and name together, so the two must stay adjacent in the sort
    // entry.
    std::memcpy(field, entry + SORT_AP, kFieldLen);
    occ = occurrence(get_le16(entry + SORT_COUNT));
  }
  if (const uint32_t own = find_range_frame(pcb, uint8_t(kind), field, occ); own != 0) return own;
  if (!report_process(pcb)) return 0;
  // 2. Without range levels only a subtotal over the process's totals.
  const bool levels = pcb->sort_entries != nullptr && pcb->sort_count > 0;
  if (!levels) {
    if (kind == 1 || !has_auto_totals(pcb)) return 0;
  } else {
    // 3. The level asks for its standard frame.
    if (entry == nullptr && level > 0) return 0;
    // Level 0 takes its flags from entry 0 although its search field stays blank. The blank entry
    // that bld_rng may put first holds spaces there, not 1, and so asks for no standard frame.
    const uint8_t* e = entry != nullptr ? entry : pcb->sort_entries;
    if (kind == 1 && (e[SORT_STD_SUBH] != 1 || !principal_field(pcb, field))) return 0;
    if (kind == 2 && e[SORT_STD_SUBT] != 1) return 0;
  }
  // 4., 5. Generated.
  return generate(pcb, uint8_t(kind), field, occ);
}

// The copies are shallow: saved and live entries point to the same frame and child records, so
// freeing a saved table must not free the records. Generated entries are left out.
void SETUP_INVOC_ARRAYS(PCB* pcb) {
  if (pcb->pool == nullptr) return;
  const uint16_t frames = module_frames(pcb), children = module_children(pcb);
  if (pcb->frm_saved != nullptr) mm_free(pcb->frm_saved);
  if (pcb->chld_saved != nullptr) mm_free(pcb->chld_saved);
  pcb->frm_saved = nullptr;
  pcb->chld_saved = nullptr;
  if (pcb->frm_tbl != nullptr) {
    pcb->frm_saved = new_table<PiFrmEnt>(pcb, size_t(frames) + 1);
    std::memcpy(static_cast<void*>(pcb->frm_saved), pcb->frm_tbl, sizeof(PiFrmEnt) * (size_t(frames) + 1));
  }
  if (pcb->chld_tbl != nullptr && children > 0) {
    pcb->chld_saved = new_table<PiChldEnt>(pcb, size_t(children) + 1);
    std::memcpy(static_cast<void*>(pcb->chld_saved), pcb->chld_tbl, sizeof(PiChldEnt) * (size_t(children) + 1));
  }
}

// The new tables come back zeroed, and lookups find no frame until RESTORE_INVOC_ARRAYS has run.
void ALLOC_NEW_ARRAYS(PCB* pcb, uint16_t extra) {
  if (pcb->pool == nullptr) return;
  // The module's entries are never lost: kept first when nobody kept them.
  if (pcb->frm_saved == nullptr) SETUP_INVOC_ARRAYS(pcb);
  const uint16_t frames = module_frames(pcb), children = module_children(pcb);
  if (pcb->frm_tbl != nullptr) mm_free(pcb->frm_tbl);
  if (pcb->chld_tbl != nullptr) mm_free(pcb->chld_tbl);
  // The child table keeps the spare entry init_pcb gives it.
  pcb->frm_tbl = new_table<PiFrmEnt>(pcb, size_t(frames) + extra + 1);
  // With 30 children and an extra of 4 this gives 36 entries: 0 unused, 1 to 34 for children, 35
  // spare.
  pcb->chld_tbl = new_table<PiChldEnt>(pcb, size_t(children) + extra + 2);
  pcb->frm_cnt = uint16_t(frames + pcb->gen_frm_cnt);
  pcb->chld_cnt = uint16_t(children + pcb->gen_frm_cnt);
  pcb->gen_room = extra;
}

// The sizes come from the current counts, so the module's share must be the same as when the
// entries were saved.
void RESTORE_INVOC_ARRAYS(PCB* pcb) {
  const uint16_t frames = module_frames(pcb), children = module_children(pcb);
  if (pcb->frm_saved != nullptr && pcb->frm_tbl != nullptr)
    std::memcpy(static_cast<void*>(pcb->frm_tbl), pcb->frm_saved, sizeof(PiFrmEnt) * (size_t(frames) + 1));
  if (pcb->chld_saved != nullptr && pcb->chld_tbl != nullptr)
    std::memcpy(static_cast<void*>(pcb->chld_tbl), pcb->chld_saved, sizeof(PiChldEnt) * (size_t(children) + 1));
}

// Leaves the counts alone; the caller that drops the frames as well lowers them afterwards.
void DELETE_GENERATED_CHILDREN(PCB* pcb) {
  const uint16_t children = module_children(pcb);
  // The index is wider than the 16-bit count, so the loop still ends at a count of 65535.
  for (uint32_t i = uint32_t(children) + 1; pcb->chld_tbl != nullptr && i <= pcb->chld_cnt; ++i) {
    if (pcb->chld_tbl[i].chld != nullptr) mm_free(const_cast<uint8_t*>(pcb->chld_tbl[i].chld));
    pcb->chld_tbl[i].chld = nullptr;
  }
}

void pi_drop_generated(PCB* pcb) {
  const uint16_t frames = module_frames(pcb);
  for (uint32_t i = uint32_t(frames) + 1; pcb->frm_tbl != nullptr && i <= pcb->frm_cnt; ++i) {
    if (pcb->frm_tbl[i].frm != nullptr) mm_free(const_cast<uint8_t*>(pcb->frm_tbl[i].frm));
    pcb->frm_tbl[i].frm = nullptr;
  }
  DELETE_GENERATED_CHILDREN(pcb);
  pcb->frm_cnt = module_frames(pcb);
  pcb->chld_cnt = module_children(pcb);
  // Cleared last, because the two counts above are worked out from it; cleared first, they would
  // keep the generated entries as the module's.
  pcb->gen_frm_cnt = 0;
}

void DELETE_GENERATED_FRAMES(PCB* pcb) {
  pi_drop_generated(pcb);
  // An extra of 0 also takes away the room, so nothing is generated until the tables are allocated
  // larger again.
  ALLOC_NEW_ARRAYS(pcb, 0);
  RESTORE_INVOC_ARRAYS(pcb);
  CLEAR_PCB(pcb);
}

void CLEAR_PCB(PCB* pcb) {
  // The frame and child counts are not lowered here, so generated entries must have been dropped
  // before, as DELETE_GENERATED_FRAMES does.
  pcb->gen_frm_cnt = 0;
  for (void* p : {static_cast<void*>(pcb->lvl_buf), static_cast<void*>(pcb->rng_hdg_frm),
                  static_cast<void*>(pcb->rng_ftg_frm)})
    if (p != nullptr) mm_free(p);
  // Nulled so that a second call does not free them again.
  pcb->lvl_buf = nullptr;
  pcb->rng_hdg_frm = nullptr;
  pcb->rng_ftg_frm = nullptr;
  pcb->lvl_alloc = 0;
}

// Frees the generated records and the saved copies; the live tables stay, with the module's
// entries in them.
void pi_free_generated(PCB* pcb) {
  if (pcb->gen_frm_cnt != 0) pi_drop_generated(pcb);
  if (pcb->frm_saved != nullptr) mm_free(pcb->frm_saved);
  if (pcb->chld_saved != nullptr) mm_free(pcb->chld_saved);
  pcb->frm_saved = nullptr;
  pcb->chld_saved = nullptr;
  pcb->gen_room = 0;
}
