// The date statement compilers (scdate.h).
#include "compiler/internal/scdate.h"

#include <cstring>

#include "formats/formats.h"
#include "compiler/internal/ibdate.h"
#include "compiler/internal/ibtst.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scfi.h"
#include "compiler/internal/scinst.h"
#include "compiler/internal/scref.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"

namespace {

constexpr uint32_t kMsgDateAdd = 101200;
constexpr uint32_t kMsgDateBtw = 101210;
constexpr uint32_t kMsgSetDate = 101700;
constexpr uint32_t kMsgSetDay = 101710;
constexpr uint32_t kMsgSetMnth = 101720;
constexpr uint32_t kMsgNoAppl = 101910;    // the operand's application is unknown (ABORT emitted)
constexpr uint32_t kMsgNotDate = 102380;
constexpr uint32_t kMsgNotDateMnth = 102390;
constexpr uint32_t kMsgNoPart = 102410;
constexpr uint32_t kMsgNotAlpha = 102230;
constexpr uint32_t kMsgNotNumber = 102930;

// Offsets into the statement record. Each operand takes 30 bytes, and the unit character follows
// the second one.
constexpr size_t kFirst = kStmtOperands;        // 88
constexpr size_t kSecond = kStmtOperands + 30;  // 118
constexpr size_t kUnit = kStmtOperands + 60;    // 148

// Date parts.
constexpr uint8_t kPartYear = 7, kPartMonth = 6, kPartDay = 5;


// An operand whose application is unknown: its compiler emitted an ABORT
// and the statement succeeds without an instruction.
bool no_appl(const ScBlk* sc) {
  // The number may be in the context or in the module's own record, so both are checked; without a
  // module only the context counts.
  return sc->err_no == kMsgNoAppl || (sc->pc != nullptr && get_le32(sc->pc->em + EM_ERRNO) == kMsgNoAppl);
}

}  // namespace

// An 8-byte binary calendar date of all parts (century down to hundredths).
void INIT_DATE_DELEM(uint8_t* celem) {
  std::memset(celem, 0, kCelemSize);
  INIT_ALP_DELEM(celem, 8);
  celem[delem_off::type] = kElemDateBg;
  celem[delem_off::hi] = 8;
  celem[delem_off::lo] = 1;
  // Two digits for each part, from 08 down to 01, matching the hi and lo set above.
  std::memcpy(celem + delem_off::st_mask, "0807060504030201", 16);
}

// A logic element of `len` bytes with blank masks, as a file's field.
void INIT_LOG_DELEM(uint8_t* celem, uint16_t len) {
  std::memset(celem, 0, kCelemSize);
  INIT_ALP_DELEM(celem, len);
  celem[delem_off::type] = kElemLogic;
  celem[kDelemWork] = '0';
}

namespace {

bool numeric(uint8_t type) { return type == kElemBinary || type == kElemPacked || type == kElemPackedV; }

DateOpnd opnd_of(const DatePart& p) { return date_opnd(p.d); }

// The unit digit: its part (1 to 8), or 0.
uint8_t unit_part(const uint8_t* stmt) {
  // Any character outside '1' to '8', a blank included, gives 0, which callers must reject before
  // indexing kUnits.
  uint8_t u = stmt[kUnit];
  return u >= '1' && u <= '8' ? uint8_t(u - '0') : 0;
}
// Parts are numbered upwards from the finest, so hi is the coarsest part present and lo the
// finest: a date with hi 7 and lo 5 holds 5, 6 and 7 but not 4.
bool holds(const DatePart& s, uint8_t part) { return s.d.hi >= part && s.d.lo <= part; }

// Loads an operand into a register: 1; 0 failed (error set); 2 the
// operand's application is unknown.
int load(ScBlk* sc, const uint8_t* opnd, uint8_t* celem, int reg, bool field) {
  // A blank application marks a constant, which is converted to the form already in celem, so the
  // caller must fill celem first. A field request takes precedence over this.
  bool constant = sc_blank(opnd + OPND_AP, 3);
  uint32_t flags = field ? uint32_t(kRefField) : (constant ? uint32_t(kRefConvert) : 0u);
  uint32_t err = sc->err_no;
  if (sc_cmpl_ref(sc, opnd, celem, reg, nullptr, flags)) return 1;
  // The number from before the call is put back because callers turn 2 into success, and the
  // statement must not leave the operand's error behind.
  if (no_appl(sc)) return sc->err_no = err, 2;
  return 0;
}

struct TimeUnit {
  uint16_t add_op, btw_op;
  uint32_t factor;
};
// Indexed by part number; entry 0 only fills the gap. Parts 1 to 4 are counted in hundredths of a
// second (an hour is 60 * 60 * 100 = 360000), part 5 in days, and 6 to 8 in months (part 8 is 100
// * 12 = 1200).
constexpr TimeUnit kUnits[9] = {
    {0, 0, 0},
    {INST_DATE_ADD_TH, INST_DATE_BTW_TH, 1},
    {INST_DATE_ADD_TH, INST_DATE_BTW_TH, 100},
    {INST_DATE_ADD_TH, INST_DATE_BTW_TH, 6000},
    {INST_DATE_ADD_TH, INST_DATE_BTW_TH, 360000},
    {INST_DATE_ADD_DD, INST_DATE_BTW_DD, 1},
    {INST_DATE_ADD_MM, INST_DATE_BTW_MM, 1},
    {INST_DATE_ADD_MM, INST_DATE_BTW_MM, 12},
    {INST_DATE_ADD_MM, INST_DATE_BTW_MM, 1200},
};

int set_name(ScBlk* sc, uint8_t* stmt, bool day) {
  sc_set_err(sc, day ? kMsgSetDay : kMsgSetMnth);
  uint8_t dst[kCelemSize] = {};
  int r = load(sc, stmt + kFirst, dst, 1, true);
  if (r != 1) return r == 2 ? 1 : sc_fail(sc);
  if (!is_elem_alp(celem_type(dst))) return sc_fail(sc, kMsgNotAlpha);
  uint8_t src[kCelemSize];
  // Gives a constant source a full date form to convert to; the load replaces it with the field's
  // own element otherwise.
  INIT_DATE_DELEM(src);
  r = load(sc, stmt + kSecond, src, 2, false);
  if (r != 1) return r == 2 ? 1 : sc_fail(sc);
  if (!is_elem_date(celem_type(src))) return sc_fail(sc, day ? kMsgNotDate : kMsgNotDateMnth);
  DatePart s;
  if (!date_of(sc, src, &s)) return sc_fail(sc, kMsgNoPart);
  // A day name needs everything from year to day, a month name just the month. A source with hi 7
  // and lo 6 therefore passes for the month and fails for the day.
  bool ok = day ? s.d.hi >= kPartYear && s.d.lo <= kPartDay : s.d.hi >= kPartMonth && s.d.lo <= kPartMonth;
  if (!ok) return sc_fail(sc, kMsgNoPart);
  bool short_name = stmt[kUnit] == 'S';
  uint16_t len = celem_len(dst);
  if (day) bld_set_day(sc, len, short_name, opnd_of(s));
  else bld_set_mnth(sc, len, short_name, opnd_of(s));
  return 1;
}

}  // namespace

int cmpl_date_add(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgDateAdd);
  uint8_t date[kCelemSize] = {};
  int r = load(sc, stmt + kFirst, date, 1, true);
  if (r != 1) return r == 2 ? 1 : sc_fail(sc);
  if (!is_elem_date(celem_type(date))) return sc_fail(sc, kMsgNotDate);
  uint8_t part = unit_part(stmt);
  if (part == 0) return sc_fail(sc);
  DatePart s;
  // The unit must be a part the date itself holds: hours (4) cannot be added to a date whose
  // finest part is the day (5).
  if (!date_of(sc, date, &s) || !holds(s, part)) return sc_fail(sc, kMsgNoPart);
  uint8_t amt[kCelemSize];
  // Must come before the load, since a constant amount is converted to the form found in amt.
  binary_form(amt);
  r = load(sc, stmt + kSecond, amt, 2, false);
  if (r != 1) return r == 2 ? 1 : sc_fail(sc);
  uint8_t type = celem_type(amt);
  if (!numeric(type)) return sc_fail(sc, kMsgNotNumber);
  DateAmount a{type, uint8_t(celem_len(amt)), uint8_t(amt[delem_off::sign] == '1'), amt[delem_off::lo]};
  bld_date_add(sc, kUnits[part].add_op, kUnits[part].factor, a, opnd_of(s));
  return 1;
}

int cmpl_date_btw(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgDateBtw);
  uint8_t first[kCelemSize] = {};
  int r = load(sc, stmt + kFirst, first, 1, false);
  if (r != 1) return r == 2 ? 1 : sc_fail(sc);
  uint8_t second[kCelemSize];
  // The second operand starts from the first one's element, so a constant there is read in the
  // form of the first date.
  std::memcpy(second, first, kCelemSize);
  r = load(sc, stmt + kSecond, second, 2, false);
  if (r != 1) return r == 2 ? 1 : sc_fail(sc);
  if (!is_elem_date(celem_type(first)) || !is_elem_date(celem_type(second))) return sc_fail(sc, kMsgNotDate);
  uint8_t part = unit_part(stmt);
  if (part == 0) return sc_fail(sc);
  DatePart a, b;
  if (!date_of(sc, first, &a) || !date_of(sc, second, &b)) return sc_fail(sc, kMsgNoPart);
  for (const DatePart* s : {&a, &b}) {
    if (!holds(*s, part)) return sc_fail(sc, kMsgNoPart);
    // Counting days also needs the year: a date of month and day alone (hi 6, lo 5) passes the
    // test above but is refused here.
    if (part == kPartDay && s->d.hi < kPartYear) return sc_fail(sc, kMsgNoPart);
  }
  bld_date_btw(sc, kUnits[part].btw_op, kUnits[part].factor, opnd_of(a), opnd_of(b));
  return 1;
}

int cmpl_set_date(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgSetDate);
  uint8_t date[kCelemSize] = {};
  int r = load(sc, stmt + kFirst, date, 1, true);
  if (r != 1) return r == 2 ? 1 : sc_fail(sc);
  if (!is_elem_date(celem_type(date))) return sc_fail(sc, kMsgNotDate);
  DatePart s;
  // Unlike the other date statements, a failure to work out the parts is reported here as not
  // being a date.
  if (!date_of(sc, date, &s)) return sc_fail(sc, kMsgNotDate);
  bld_set_date(sc, opnd_of(s));
  return 1;
}

int cmpl_set_day(ScBlk* sc, uint8_t* stmt) { return set_name(sc, stmt, true); }
int cmpl_set_mnth(ScBlk* sc, uint8_t* stmt) { return set_name(sc, stmt, false); }
