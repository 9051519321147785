// The predefined fields a process finds filled at its start (init_pdf):
// its identity, its user, the database and application it runs against
// and, for a detached process, its default print settings.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/internal/pidata.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "procrt/internal/pilib.h"

namespace {

bool blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// One print setting of "0AD": its place in the source records (from the
// start of each record's disposition block) and in area 1.
enum class Set : uint8_t { U16, Byte, Num, Text10 };
struct PrintField {
  Set kind;
  int from;
  int to;
};
constexpr PrintField kFirst[] = {
    {Set::U16, 6, kPdf1Copies},   {Set::Byte, 5, kPdf1Disp},      {Set::Byte, 4, kPdf1Mode},
    {Set::Byte, 3, kPdf1PrtNotify},     {Set::Num, 0, kPdf1OnScreen},       {Set::Num, 1, kPdf1Print},
    {Set::Byte, 2, kPdf1Browse},    {Set::Text10, 28, kPdf1FormId}, {Set::Text10, 18, kPdf1PrinterId},
    {Set::Text10, 38, kPdf1Format}, {Set::Text10, 8, kPdf1PrtPriority},
};
constexpr PrintField kSecond[] = {
    {Set::U16, 6, kPdf1Copies2},    {Set::Byte, 3, kPdf1B330},      {Set::Byte, 2, kPdf1B628},
    {Set::Text10, 28, kPdf1Text331}, {Set::Text10, 18, kPdf1Text341}, {Set::Text10, 38, kPdf1Text351},
    {Set::Byte, 4, kPdf1B361},      {Set::Byte, 5, kPdf1B372},      {Set::Text10, 8, kPdf1Text362},
};
// Where each source record's two disposition blocks start.
constexpr int kUsrDisp[2] = {268, 316};
constexpr int kDapDisp[2] = {44, 92};
constexpr int kSysDisp[2] = {104, 152};

bool is_set(const uint8_t* p, Set kind) {
  switch (kind) {
    case Set::U16: return get_le16(p) != 0;
    case Set::Num: return *p != 255;
    case Set::Byte: return *p != ' ';
    case Set::Text10: return !blank(p, 10);
  }
  return false;
}

}  // namespace

namespace {
// Where the entry of each area number was found in the data-layout arrays
// looked at last (a layout number names one entry of its array). A place
// is only a guess: it is taken when the entry there still bears the
// number, else the array is searched again.
struct DlaPlaces {
  const uint8_t* dla = nullptr;
  std::vector<uint32_t> at;  // by area number; kNoPlace unknown
};
constexpr uint32_t kNoPlace = UINT32_MAX;
DlaPlaces g_places[4];
uint32_t g_places_next = 0;

const uint8_t* dla_entry(const uint8_t* dla, uint32_t n, uint32_t area) {
  DlaPlaces* p = nullptr;
  for (DlaPlaces& c : g_places)
    if (c.dla == dla) p = &c;
  if (p != nullptr && area < p->at.size()) {
    const uint32_t i = p->at[area];
    if (i < n && get_le32(dla + size_t(i) * kDlfSize + DLF_NO) == area) return dla + size_t(i) * kDlfSize;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = dla + size_t(i) * kDlfSize;
    if (get_le32(e + DLF_NO) != area) continue;
    if (area < 4096) {
      if (p == nullptr) {
        p = &g_places[g_places_next++ % std::size(g_places)];
        p->dla = dla;
        p->at.clear();
      }
      if (p->at.size() <= area) p->at.resize(size_t(area) + 1, kNoPlace);
      p->at[area] = i;
    }
    return e;
  }
  return nullptr;
}
}  // namespace

uint8_t* pi_pdf_rec(const PCB* pcb, uint32_t area, uint32_t len) {
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  const uint8_t* dla = em != nullptr ? pc_dla(em) : nullptr;
  if (dla == nullptr) return pi_pdf(pcb, area);
  const uint8_t* e = dla_entry(dla, get_le32(em + EM_DLF_CNT), area);
  if (e == nullptr || std::memcmp(e + DLF_AP, "0LA", 3) != 0 || get_le32(e + DLF_LEN) < len) return nullptr;
  return pi_pdf(pcb, area);
}

void pi_dflt_0ad_print(uint8_t* r1, const uint8_t* usr, const uint8_t* dap, const uint8_t* sys) {
  const uint8_t* src[3] = {usr, dap, sys};
  const int* disp[3] = {kUsrDisp, kDapDisp, kSysDisp};
  for (int block = 0; block < 2; ++block) {
    const PrintField* fields = block == 0 ? kFirst : kSecond;
    size_t n = block == 0 ? std::size(kFirst) : std::size(kSecond);
    for (size_t f = 0; f < n; ++f) {
      for (int s = 0; s < 3; ++s) {
        if (src[s] == nullptr) continue;
        const uint8_t* p = src[s] + disp[s][block] + fields[f].from;
        if (!is_set(p, fields[f].kind)) continue;
        size_t len = fields[f].kind == Set::U16 ? 2 : fields[f].kind == Set::Text10 ? 10 : 1;
        std::memcpy(r1 + fields[f].to, p, len);
        break;
      }
    }
  }
}

uint8_t* pi_out_ctl(PCB* pcb) { return pi_pdf_rec(pcb, 1, kPdf1B628 + 1); }

const uint8_t* pi_pcb_dusr(PCB* pcb) {
  const uint8_t* r16 = pi_pdf_rec(pcb, 16, kPdf16User + 3);
  const uint8_t* id = r16 != nullptr && !blank(r16 + kPdf16User, 3) ? r16 + kPdf16User : com->com_user_id;
  return pi_get_dusr(reinterpret_cast<const char*>(id));
}

const uint8_t* pi_pcb_ddbxap(PCB* pcb, const char* db3) {
  const uint8_t* ap = pcb->invoc + INVOC_AP;
  if (IS_ZUV_AP(reinterpret_cast<const char*>(ap)))
    if (const PCB* invoker = pi_invoker(pcb)) ap = invoker->invoc + INVOC_AP;
  return pi_get_ddbxap(db3, reinterpret_cast<const char*>(ap));
}

namespace {

// Whether a background session is being resumed (its name set).
bool resuming() {
  const char* s = os_session_name();
  return s[0] != ' ' && s[0] != '\0';
}

}  // namespace

void init_pdf(PCB* pcb) {
  uint8_t* r16 = pi_pdf_rec(pcb, 16, 3);
  uint8_t* r11 = pi_pdf_rec(pcb, 11, kPdf11Srf + 4);
  uint8_t* r9 = pi_pdf_rec(pcb, 9, kPdf9Lang + 3);
  uint8_t* r5 = pi_pdf_rec(pcb, 5, kPdf5NextVer + 2);
  if (r16 != nullptr && blank(r16 + kPdf16User, 3)) std::memcpy(r16 + kPdf16User, com->com_user_id, 3);
  const uint8_t* inv = pcb->invoc;
  if (r11 != nullptr) {
    std::memcpy(r11 + kPdf11Ap, inv + INVOC_AP, 3);
    std::memcpy(r11 + kPdf11Ver, inv + INVOC_VER, 2);
    r11[kPdf11Type] = inv[INVOC_TYPE];
    std::memcpy(r11 + kPdf11Name, inv + INVOC_NAME, 30);
    std::memcpy(r11 + kPdf11Srf, inv + INVOC_SRF_CODE, 4);
  }
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  if (em != nullptr) {
    // Area 13: the two PCF mode characters (PROCESS bytes 177 and 178) of a
    // module with a PCF where they are not blank; the commit mode (PROCESS
    // byte 212) and PROCESS byte 38 always.
    uint8_t* r13 = pi_pdf_rec(pcb, 13, kPdf13Byte4 + 1);
    if (r13 != nullptr && !blank(em + EM_PCF_AP, 3) && em[EM_PCF_AP] != 0) {
      for (int i : {kPdf13AutoReadnext, kPdf13ExactKey})
        if (em[EM_PROC_177 + i] != ' ') r13[i] = em[EM_PROC_177 + i];
    }
    if (uint8_t* r3 = pi_pdf_rec(pcb, 3, 1); r3 != nullptr && em[EM_DFLT_MODE] != ' ' && em[EM_DFLT_MODE] != 0)
      r3[kPdf3Mode] = em[EM_DFLT_MODE];
    if (r13 != nullptr) {
      r13[kPdf13Commit] = em[EM_PROC_177 + 2];
      r13[kPdf13Byte4] = em[EM_PROC_38];
    }
  }
  if (inv[INVOC_KIND] == INVOC_TYPE_SUB || resuming()) return;
  if (r5 == nullptr || r9 == nullptr) return;
  const char* ap = reinterpret_cast<const char*>(inv + INVOC_AP);
  bool sys_ap = IS_ZUV_AP(ap) != 0;
  if (blank(r5 + kPdf5NextDb, 3) && !sys_ap) std::memcpy(r5 + kPdf5NextDb, pcb->db, 3);
  if (std::memcmp(r5 + kPdf5NextDb, r9 + kPdf9CurDb, 3) != 0) {
    auto blank_texts = [r9] {
      for (int at : {kPdf9DbText1, kPdf9DbText2, kPdf9DbText3, kPdf9Company}) std::memset(r9 + at, ' ', 30);
    };
    if (blank(r5 + kPdf5NextDb, 3)) {
      std::memset(r9 + kPdf9CurDb, ' ', 3);
      blank_texts();
    } else {
      std::memcpy(r9 + kPdf9CurDb, r5 + kPdf5NextDb, 3);
      const uint8_t* ddb = pi_get_ddb(reinterpret_cast<const char*>(r9 + kPdf9CurDb));
      // A child asked for a database that has no record. The session's
      // first process works in the database it was started with: without
      // a record, nothing gives its company name and texts.
      if (ddb == nullptr && pi_invoker(pcb) != nullptr) pi_fatal(__LINE__, "init_pdf() - invalid database");
      if (ddb != nullptr) {
        std::memcpy(r9 + kPdf9Company, ddb + 8, 30);
        std::memcpy(r9 + kPdf9DbText1, ddb + 38, 30);
        std::memcpy(r9 + kPdf9DbText2, ddb + 68, 30);
        std::memcpy(r9 + kPdf9DbText3, ddb + 98, 30);
      } else {
        blank_texts();
      }
    }
  }
  uint8_t sel = 2;
  if (!sys_ap && !blank(r9 + kPdf9CurDb, 3)) {
    const uint8_t* x = pi_get_ddbxap(reinterpret_cast<const char*>(r9 + kPdf9CurDb), ap);
    if (x != nullptr) sel = x[kDdbxapSel];
  }
  r9[kPdf9OpPhase] = sel;
  std::memcpy(r9 + kPdf9CurAp, r5 + kPdf5NextAp, 3);
  std::memcpy(r9 + kPdf9CurVer, r5 + kPdf5NextVer, 2);
  if (inv[INVOC_KIND] != INVOC_TYPE_DET) return;
  if (uint8_t* r15 = pi_pdf_rec(pcb, 15, 1)) r15[kPdf15DefaultMode] = 255;
  if (std::memcmp(ap, "0AD", 3) == 0) {
    if (uint8_t* r1 = pi_pdf_rec(pcb, 1, kPdf1B628 + 1)) {
      const uint8_t* usr = r16 != nullptr ? pi_get_dusr(reinterpret_cast<const char*>(r16 + kPdf16User)) : nullptr;
      uint8_t usr_copy[kDusrSize];
      if (usr != nullptr) usr = static_cast<const uint8_t*>(std::memcpy(usr_copy, usr, kDusrSize));
      const uint8_t* dap = pi_get_dap(reinterpret_cast<const char*>(r9 + kPdf9CurAp),
                                      reinterpret_cast<const char*>(r9 + kPdf9CurVer));
      uint8_t dap_copy[kDapSize];
      if (dap != nullptr) dap = static_cast<const uint8_t*>(std::memcpy(dap_copy, dap, kDapSize));
      pi_dflt_0ad_print(r1, usr, dap, pi_get_dsysparm());
    }
  } else {
    pi_library().dflt_disp(pcb, r9);
  }
  std::memcpy(r9 + kPdf9Lang, pcb->lang, 3);
}
