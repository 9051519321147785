// Mode selection of an input process (slct_mode): the new MODE and
// INTERACTIVE PHASE for the user's request in the PCB's result word, under
// the current rules or the old ones (KIVO_OLD_MODES, read once), for a
// plain process and for one with a scrolling region. A request the user
// has no right to leaves MODE and phase and adds the message kIpMsgDenied.
#include <cstdint>
#include <cstdlib>

#include <cstring>

#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "executors/internal/ip.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {

bool env_on(const char* name) { return std::getenv(name) != nullptr; }

bool has_cur_rec(const PCB* pcb) { return pcb->rid_len != 0 && pcb->rid != nullptr; }
bool has_pcf(const PCB* pcb) {
  if (pcb->pcf_strm == nullptr || pcb->pcf_fa == nullptr) return false;
  const uint8_t* cfi = pi_file_area(pcb->pcf_fa)->cfi;
  return cfi != nullptr && cfi[CFI_FDB + fdbfmt::kKind] != 0;
}

// Reads the current record again by its record id.
void reread(PCB* pcb) {
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) return;
  pi_restore_rid(pcb);
  pi_read(pcb, ARB_REC_ID);
}

void set(PCB* pcb, uint8_t mode, uint8_t phase) {
  ip_set_mode(pcb, mode);
  ip_set_phase(pcb, phase);
}

uint16_t option_word(const PCB* pcb) {
  const uint8_t* a7 = pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, 7, kPdf7Size);
  return a7 != nullptr ? get_le16(a7 + kPdf7Option) : 0;
}

// The plain form, current rules.
void new_plain(PCB* pcb, uint32_t req, bool single) {
  const uint8_t mode = ip_mode(pcb), phase = ip_phase(pcb);
  switch (req) {
    case IP_OPT_ADD:
      set(pcb, IP_MODE_ADD, IP_PH_ADD);
      return;
    case IP_OPT_DEL:
      if (phase == IP_PH_KEY || mode == IP_MODE_DEL || !has_cur_rec(pcb)) {
        set(pcb, IP_MODE_DEL, IP_PH_KEY);
      } else {
        set(pcb, IP_MODE_DEL, IP_PH_DEL);
        reread(pcb);
      }
      return;
    case IP_OPT_INQ:
    case IP_OPT_CHG: {
      const uint8_t want = OPT_TO_MODE(req), want_ph = OPT_TO_PHASE(req);
      if (!has_pcf(pcb)) {
        set(pcb, want, want_ph);
      } else if (single) {
        if (mode == IP_MODE_ADD) return;
        set(pcb, want, want_ph);
        reread(pcb);
      } else if (phase != IP_PH_KEY && mode != want) {
        if (!has_cur_rec(pcb)) {
          set(pcb, want, IP_PH_KEY);
        } else {
          set(pcb, want, want_ph);
          reread(pcb);
        }
      } else {
        set(pcb, want, IP_PH_KEY);
      }
      return;
    }
    default:
      os_fault(KIVO_MODULE, __LINE__, "slct_mode() - unexpected case switch(%d)", int(req));
  }
}

// The plain form, old rules: the user always selects a record again.
void old_plain(PCB* pcb, uint32_t req) {
  switch (req) {
    case IP_OPT_ADD: set(pcb, IP_MODE_ADD, IP_PH_ADD); return;
    case IP_OPT_DEL: set(pcb, IP_MODE_DEL, IP_PH_KEY); return;
    case IP_OPT_INQ: set(pcb, IP_MODE_INQ, IP_PH_KEY); return;
    case IP_OPT_CHG: set(pcb, IP_MODE_CHG, IP_PH_KEY); return;
    default: os_fault(KIVO_MODULE, __LINE__, "slct_mode() - unexpected case switch");
  }
}

// Deletes the region's lines from `line` on (fatal on failure).
void del_lines(IpScroll* sc, uint16_t line) { ip_del_lines(sc, line, "ip_eof() - wm_del_reg failed"); }

// Reads the current tag's record, repeated while tags remain; the phase
// falls back when none can be read.
void read_cur_tag(PCB* pcb) {
  if (!get_tag(pcb)) ip_set_phase(pcb, ip_mode(pcb) == IP_MODE_ADD ? IP_PH_ADD : IP_PH_KEY);
}

void with_region(PCB* pcb, uint32_t req, bool old_rules, IpScroll* sc) {
  const uint8_t mode = ip_mode(pcb), phase = ip_phase(pcb);
  const uint16_t opt = option_word(pcb);
  const bool add_clear = env_on("KIVO_ADD_CLEAR");
  const bool shown = phase == IP_PH_CHG || phase == IP_PH_DEL || phase == IP_PH_INQ;
  // 1. Add.
  if (req == IP_OPT_ADD) {
    if (add_clear || old_rules) {
      if (mode == IP_MODE_ADD && shown) {
        deactv_reg(pcb);
        if (add_clear) {
          sc->cur = nullptr;
          sc->line = 0;
          sc->held = 0;
        }
      } else {
        free_all_tags(pcb, sc);
      }
    } else if (phase == IP_PH_KEY || (mode == IP_MODE_ADD && phase == IP_PH_ADD)) {
      free_all_tags(pcb, sc);
    } else {
      deactv_reg(pcb);
      WmRegState rs{};
      if (uint32_t w = ip_reg_wnd(sc); w != 0 && wm_reg_state(w, &rs) && rs.lines_in_use < rs.regions)
        del_lines(sc, uint16_t(rs.lines_in_use + 1));
      sc->cur = nullptr;
      sc->line = 0;
      sc->held = 0;
    }
    set(pcb, IP_MODE_ADD, IP_PH_ADD);
    return;
  }
  // 2. The cursor stands on another line of the region.
  WmRegState rs{};
  const uint32_t w = ip_reg_wnd(sc);
  const bool moved = w != 0 && wm_reg_state(w, &rs) && rs.cur_line != 0 && rs.cur_line != sc->line &&
                     (old_rules || (opt != 270 && opt != 326));
  if (moved && sc->cur != nullptr) {
    uint16_t nl = rs.cur_line;
    if (phase == IP_PH_ADD || phase == IP_PH_KEY) {
      del_lines(sc, sc->line);
      IpTag* t = sc->last;
      for (int n = int(sc->line) - int(nl) - 1; n > 0 && t != nullptr; --n) t = t->prev;
      if (t != nullptr) sc->cur = t;
    } else {
      const uint16_t was = sc->line;
      const bool removed = deactv_reg(pcb) != 0;
      if (nl > was) {
        if (removed) {
          fill_wnd(pcb);
          if (wm_reg_state(w, &rs) && nl > rs.line_count) nl = rs.line_count;
        }
        for (int n = int(nl) - int(was); n > 0 && sc->cur != nullptr; --n)
          if (IpTag* t = next_vis(sc->cur)) sc->cur = t;
      } else {
        for (int n = int(was) - int(nl); n > 0 && sc->cur != nullptr; --n)
          if (IpTag* t = prev_vis(sc->cur)) sc->cur = t;
      }
    }
    sc->line = nl;
    if (ip_mode(pcb) != IP_MODE_ADD) ip_set_mode(pcb, OPT_TO_MODE(req));
    ip_set_phase(pcb, OPT_TO_PHASE(req));
    read_cur_tag(pcb);
    return;
  }
  // 3. Otherwise.
  if (mode == OPT_TO_MODE(req) || phase == OPT_TO_PHASE(req) || phase == IP_PH_ADD ||
      (!old_rules && (opt == 270 || opt == 326))) {
    free_all_tags(pcb, sc);
    ip_set_phase(pcb, req == IP_OPT_ADD ? IP_PH_ADD : IP_PH_KEY);
  } else if (phase == IP_PH_KEY) {
    del_lines(sc, sc->line);
    sc->line = 0;
  } else {
    ip_set_phase(pcb, OPT_TO_PHASE(req));
  }
  if (ip_mode(pcb) != IP_MODE_ADD || ip_phase(pcb) == IP_PH_KEY) ip_set_mode(pcb, OPT_TO_MODE(req));
}

}  // namespace

void slct_mode(PCB* pcb) {
  const bool old_rules = env_on("KIVO_OLD_MODES");
  const uint32_t req = pcb->result;
  // Rights: add, delete and change need theirs; inquire none.
  if (req == IP_OPT_ADD || req == IP_OPT_DEL || req == IP_OPT_CHG) {
    if (!ip_mode_granted(pcb, OPT_TO_MODE(req))) {
      ip_add_msg(pcb, kIpMsgDenied);
      return;
    }
  }
  IpProc& ip = ip_proc(pcb);
  if (IpScroll* sc = ip_scroll_block(pcb); sc != nullptr && (req >= IP_OPT_ADD && req <= IP_OPT_CHG)) {
    with_region(pcb, req, old_rules, sc);
    return;
  }
  const bool single = ip.single || pcb->pcf_strm == nullptr;
  if (old_rules) old_plain(pcb, req);
  else new_plain(pcb, req, single);
}
