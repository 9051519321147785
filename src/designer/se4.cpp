// The editor's parser and validator: the line being edited into a
// statement record (the verb spellings of bold mode first), the record
// checked against the dictionaries of the edited application and of "0LA"
// (applications, fields, files and processes, then the types and the
// placement of the statement), the fault into the caller's block and the
// editor's message list, the cursor row shown again when the record
// changed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "designer/se.h"
#include "dictionary/dictionary.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "session/la.h"

namespace {

// These numbers reach the caller's error block and, when a list is set, the editor's message list.
// Some serve several cases: kMsgNotLogic also reports two files in CNV TEXT and an unsuitable
// first field in CNV BIN.
constexpr uint32_t kMsgRequired = 300070, kMsgNoField = 103050, kMsgNoAp = 102500, kMsgNoElem = 102480,
                   kMsgNoProc = 100880, kMsgNoFile = 102640, kMsgNoFldFi = 102960, kMsgNoTemp = 103240,
                   kMsgBadConst = 102520, kMsgBadCalc = 101060, kMsgNotAlpha = 102230,
                   kMsgNotNum = 102930, kMsgNotDate = 102380, kMsgNotLogic = 102660, kMsgPlace = 103027,
                   kMsgOneRec = 102940, kMsgKeyType = 103010, kMsgFileKind = 103330, kMsgKeyGiven = 102860,
                   kMsgNotKey = 103000, kMsgKeyNotOfFile = 102900, kMsgNoNextKey = 102740,
                   kMsgKeyBlank = 102980, kMsgCnvBin = 102250, kMsgNoName = 102360, kMsgDiffType = 103025, kMsgDiffPcf = 103026;
// Severity 0 means no finding. A warning still lets the statement through; only kError makes
// se_degen_stmt_ex refuse it.
constexpr uint16_t kWarn = 1, kError = 2;

// Bytes of the PROCESS record: the principal file's application (3) and
// name (8).
constexpr size_t kDprocPcfAp = 111, kDprocPcfName = 114;

// Drops trailing blanks only. For an all-blank field find_last_not_of returns npos, and npos + 1
// is 0, so the result is empty.
std::string text_of(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The class of an element type byte: 6 alphanumeric, 7 numeric, 8 date,
// 9 logic, -1 none.
struct TypeClass {
  uint8_t type;
  int cls;
};
// Several element types share a class, and most checks compare classes: types 5, 8 and 12 are all
// numeric, so a field of one type can stand against a field of another. The class numbers are also
// the `type` that validate_const expects.
constexpr TypeClass kClasses[] = {{1, 6},  {2, 6}, {13, 6}, {5, 7}, {8, 7}, {12, 7}, {3, 8}, {4, 8},
                                  {6, 8},  {7, 8}, {9, 8},  {10, 8}, {15, 8}, {11, 9}};

int class_of(uint8_t type) {
  for (const TypeClass& c : kClasses)
    if (c.type == type) return c.cls;
  // An unlisted type matches none of the classes, so a check that asks for a particular class
  // refuses it, while the constant checks skip it by testing for a class above 0.
  return -1;
}

// The message of a second operand that is not of the first one's class.
uint32_t class_msg(int cls) {
  switch (cls) {
    case 6: return kMsgNotAlpha;
    case 7: return kMsgNotNum;
    case 8: return kMsgNotDate;
    default: return kMsgNotLogic;
  }
}

// For these verbs check_stmt_ex does not look for a missing field in "0LA" and reports it as a
// warning only.
bool file_verb(int op) {
  return op == STMT_READ || op == STMT_READNEXT || op == STMT_BEG_READ || op == STMT_READPREV;
}

// A LABEL of that name among the block's lines.
bool label_in_set(const SeEditBlk* blk, const uint8_t* name) {
  // The comparison covers all 30 bytes, so `name` must point at a full blank-padded operand and
  // not at a trimmed string. Without a block there are no lines to search and the answer is no.
  if (blk == nullptr) return false;
  for (SeLine* l = blk->lines.head[0]; l != nullptr; l = se_next(l))
    if (get_le16(l->stmt + kStmtOpcode) == STMT_LABEL && std::memcmp(l->stmt + kStmtOperands, name, 30) == 0)
      return true;
  return false;
}

// An application operand's id as a C string ("0LA" for dashes).
std::string ap_text(const uint8_t* ap) {
  if (std::memcmp(ap, "---", 3) == 0) return "0LA";
  return std::string(reinterpret_cast<const char*>(ap), 3);
}

// An operand of the row by kind: the n-th (from 0) of the given kinds.
const SeOperandDesc* nth_of(int op, int n, std::initializer_list<uint16_t> kinds) {
  // n is counted down only on operands of a wanted kind, so n = 1 returns the second match. Null
  // means the statement's row has too few of them.
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(op, &count);
  for (size_t k = 0; k < count; ++k)
    if (std::find(kinds.begin(), kinds.end(), row[k].kind) != kinds.end() && n-- == 0) return row + k;
  return nullptr;
}

// The application operand that stands before an operand in the row.
const SeOperandDesc* ap_before(int op, const SeOperandDesc* d) {
  // Keeps the last application seen before `d`. If `d` is null or not in this row the walk runs to
  // the end and returns the row's last application.
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(op, &count);
  const SeOperandDesc* ap = nullptr;
  for (size_t k = 0; k < count && row + k != d; ++k)
    if (row[k].kind == XME_AP) ap = row + k;
  return ap;
}

// A field operand of a record: its application (blank: none) and its
// element when it is one.
struct FieldRef {
  // `d` is null when the statement has no such operand, and `name` then is null too. `name` points
  // into the record, and `elem` holds data only when `found` is set.
  const SeOperandDesc* d = nullptr;
  std::string ap;
  const uint8_t* name = nullptr;
  bool has_ap = false, found = false;
  uint8_t elem[kDelemSize];
};

FieldRef field_ref(const uint8_t* ops, int op, int n) {
  FieldRef f;
  f.d = nth_of(op, n, {XME_FIELD, XME_FLDFI, XME_FLDFI2});
  if (f.d == nullptr) return f;
  f.name = ops + f.d->off;
  const SeOperandDesc* a = ap_before(op, f.d);
  // A blank application means the operand is not looked up at all. Callers take it as a constant,
  // so has_ap has to be tested before an unfound name is treated as an unknown field.
  f.has_ap = a != nullptr && !ut_is_blank_or_nul(ops + a->off, 3);
  if (!f.has_ap) return f;
  f.ap = ap_text(ops + a->off);
  const std::string name = text_of(f.name, std::min<size_t>(f.d->len, 22));
  f.found = !name.empty() && se_get_delem(f.ap.c_str(), name.c_str(), f.elem) == 1;
  return f;
}

bool in_types(uint8_t type, std::initializer_list<uint8_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// A temporary field of "0LA": named "TEMP " and the five characters.
bool temp_field(const uint8_t* name5) {
  // The five blanks-or-letters are trimmed, so "ABC  " is looked up as "TEMP ABC". A blank name
  // leaves just the five-character prefix and fails the length test.
  const std::string temp = "TEMP " + text_of(name5, 5);
  return temp.size() > 5 && se_get_delem("0LA", temp.c_str(), nullptr);
}

}  // namespace

// Tells which type of process a verb's operand names, for the dictionary lookup. COPY, GOSUB and
// SUBR all name subroutines. A verb that names no process gives -1, so callers test for a value
// above 0.
int verb_to_proc_type(int opcode) {
  switch (opcode) {
    case STMT_ACTION: return PT_ACTION;
    case STMT_COPY: case STMT_GOSUB: case STMT_SUBR: return PT_SUBR;
    case STMT_INPUT: return PT_INPUT;
    case STMT_MENU: return PT_MENU;
    case STMT_OUTPUT: return PT_OUTPUT;
    case STMT_QUERY: return PT_QUERY;
    case STMT_UPDATE: return PT_UPDATE;
    case STMT_JOB: return PT_JOB;
    case STMT_INQUIRY: return PT_INQ;
    case STMT_STATUS: return PT_STATUS;
    case STMT_DISP: return 11;
    default: return -1;
  }
}

int get_fld_type(const uint8_t* delem) { return class_of(delem[delem_off::type]); }

uint32_t validate_ap(const char* ap, const char* ver, SeParseErr* err) {
  // An unknown application is never more than a warning. The column already in the error block is
  // kept, so the caller can set it beforehand; a null block just returns the severity.
  char ap4[4];
  if (se_checked_ap(ap, ver, ap4)) return 0;
  if (err != nullptr) *err = SeParseErr{kWarn, kMsgNoAp, err->column};
  return kWarn;
}

int validate_const(const char* ap, const char* text, int type, SeParseErr* err) {
  // Tests a constant by converting it: a scratch element of the wanted class is set up, and the
  // text is run through the same conversion that turns external text into an internal value.
  // Returns 1 if that works.
  uint8_t elem[kDelemSize];
  switch (type) {
    case 6: INIT_ALP_DELEM(elem, 22); break;
    case 7:
      INIT_NUM_DELEM(elem, 4, 10);
      // The mask allows a sign and ten digits, which bounds the numbers accepted as constants.
      put_text(elem + delem_off::st_mask, delem_off::kTextLen, "-9999999999");
      put_text(elem + delem_off::ds_mask, delem_off::kTextLen, "-9999999999");
      break;
    case 8: INIT_ALP_DELEM(elem, 4); elem[delem_off::type] = kElemDateBg; break;
    case 9: INIT_ALP_DELEM(elem, 1); elem[delem_off::type] = kElemLogic; break;
    // A class outside 6 to 9 is refused without filling the error block.
    default: return 0;
  }
  char ap4[4] = "0LA", ver3[3] = "00";
  // The conversion runs under the given application and its version when that application checks
  // out. Otherwise, or with a null one, "0LA" and "00" stay in force.
  if (ap != nullptr && se_checked_ap(ap, nullptr, ap4)) se_ap_version(ap4, nullptr, ver3);
  uint8_t cnv[kCnvSize];
  int ok = 0;
  if (cv_get_cnv(cnv, elem, ap4, ver3)) {
    uint8_t value[22];
    std::memset(value, ' ', sizeof value);
    // The conversion reads a fixed 22 characters, so shorter text is blank-padded and anything
    // past 22 is ignored.
    std::memcpy(value, text, std::min<size_t>(std::strlen(text), sizeof value));
    const uint32_t ext = cv_addr_put(value);
    put_le32(cnv + cnv_off::ext_buf, ext);
    put_le16(cnv + cnv_off::ext_len, uint16_t(sizeof value));
    int shared = 0;
    ok = cv_get_universal(cnv, 0, &shared, nullptr);
    // The text is a local buffer, so its handle is released and taken out of the conversion block
    // before the buffer goes out of scope.
    cv_addr_release(ext);
    put_le32(cnv + cnv_off::ext_buf, 0);
    // The internal value is released only when the conversion reports that it is not shared; a
    // shared one is not ours to give back.
    if (!shared) cv_addr_release(get_le32(cnv + cnv_off::int_addr));
  }
  if (ok) return 1;
  if (err != nullptr) *err = SeParseErr{kError, kMsgBadConst, err->column};
  return 0;
}

int validate_fld_or_fi(const char* ap, const char* name) {
  if (se_get_delem(ap, name, nullptr)) return 1;
  // A file name has at most 8 characters, so a longer name is not tried as a file.
  return std::strlen(name) <= 8 && se_get_dfi(ap, name, nullptr);
}

// Three cases: a field that is found must have the class; an application with an unknown field
// fails; a blank application makes the name a constant, provided the caller passed `constants`.
// That flag is set before the constant is tested, so it is true for a bad constant as well.
int validate_fld_type(const uint8_t* ap, const uint8_t* name, int type, bool* constants, SeParseErr* err) {
  const std::string n = text_of(name, 22);
  uint8_t elem[kDelemSize];
  if (!ut_is_blank_or_nul(ap, 3) && se_get_delem(ap_text(ap).c_str(), n.c_str(), elem))
    return get_fld_type(elem) == type ? 1 : 0;
  if (constants == nullptr || !ut_is_blank_or_nul(ap, 3)) return 0;
  *constants = true;
  return validate_const(nullptr, n.c_str(), type, err);
}

// Checks how the operands fit each other, the file and the place of the statement. Returns 1 when
// the statement may stand, including after a warning, and 2 for an error, so the caller must also
// look at the severity. Names that cannot be found mostly pass, as check_stmt_ex judges them
// before it calls this.
int check_stmt_type(SeEditBlk* blk, uint8_t* rec, SeParseErr* err) {
  const int op = get_le16(rec + kStmtOpcode);
  if (op < 3 || op > 123) return 1;
  uint8_t* ops = rec + kStmtOperands;
  const uint8_t ptype = rec[kStmtOwnerType], ep = rec[kStmtEp];
  // Reports at an operand's offset in the record, or 0xFFFF when there is none, and turns the
  // severity into the return value.
  auto at = [&](uint32_t msg, uint32_t sev, const SeOperandDesc* d) {
    report_err(err, msg, sev, d != nullptr ? d->off : 0xFFFF, op);
    return sev == kWarn ? 1 : 2;
  };
  switch (op) {
    case STMT_AND: case STMT_IF: case STMT_OR: case STMT_SET: {
      FieldRef a = field_ref(ops, op, 0);
      if (!a.found) return 1;
      const SeOperandDesc* d2 = nth_of(op, 1, {XME_FIELD});
      const SeOperandDesc* ap2 = ap_before(op, d2);
      const int cls = get_fld_type(a.elem);
      if (ap2 != nullptr && !ut_is_blank_or_nul(ops + ap2->off, 3)) {
        // SET from field to field is not compared by class; IF, AND and OR are.
        if (op == STMT_SET) return 1;
        FieldRef b = field_ref(ops, op, 1);
        if (b.found && get_fld_type(b.elem) != cls) return at(class_msg(cls), kError, d2);
        return 1;
      }
      const std::string c = text_of(ops + d2->off, 22);
      if (c.empty()) return 1;
      // A field with a token group takes only the names of that group as constants. An unknown
      // token is an error for a binary element and a warning for other types, and the class
      // conversion below is not tried.
      if (get_le16(a.elem + delem_off::tok_len) != 0 && !ut_is_blank_or_nul(a.elem + delem_off::tok_name, 22)) {
        const std::string group = text_of(a.elem + delem_off::tok_name, 22);
        if (se_get_dtoken(nullptr, a.ap.c_str(), nullptr, group.c_str(), c.c_str())) return 1;
        return at(kMsgNotTokenName, a.elem[delem_off::type] == kElemBinary ? kError : kWarn, d2);
      }
      if (cls > 0 && !validate_const(a.ap.c_str(), c.c_str(), cls, nullptr)) return at(kMsgBadConst, kError, d2);
      return 1;
    }
    case STMT_AT_FIELD: case STMT_BLANK: case STMT_BLINK: case STMT_BRIGHT: case STMT_DIM: case STMT_DISPLAY:
    case STMT_INVERSE: case STMT_NO_INPUT: case STMT_NO_ULINE: case STMT_NORMAL: case STMT_OK_INPUT:
    case STMT_POSITION: case STMT_ULINE: case STMT_FONT: case STMT_COLOR: case STMT_PICTURE: {
      if (ptype == PT_SUBR) return 1;
      const bool screen = ptype == PT_MENU || ptype == PT_INPUT || ptype == PT_OUTPUT || ptype == PT_INQ ||
                          ptype == PT_TBLSRC;
      // AT FIELD is accepted at two event points only, the other screen statements at eight.
      // Together with the process type this gives no more than a warning, and a subroutine passes
      // before either is looked at.
      const bool ok = op == STMT_AT_FIELD ? ep == 24 || ep == 43
                                          : in_types(ep, {24, 41, 42, 43, 44, 46, 61, 62});
      if (screen && ok) return 1;
      return at(kMsgPlace, kWarn, nth_of(op, 0, {XME_FIELD}));
    }
    case STMT_BEG_AT: case STMT_END_AT: {
      const SeOperandDesc* fd = nth_of(op, 0, {XME_FILE});
      uint8_t fi[kDfiSize];
      if (ut_is_blank_or_nul(ops, 3) || !se_get_dfi(ap_text(ops).c_str(), text_of(ops + fd->off, 8).c_str(), fi)) return 1;
      // Organisation 1 has no position to start from by key and is refused outright. Organisation
      // 2 wants a numeric or logic key field, while other organisations put no demand on the key
      // here.
      if (fi[dfi::org] == 1) return at(kMsgOneRec, kError, fd);
      if (fi[dfi::org] == 2) {
        FieldRef k = field_ref(ops, op, 0);
        if (k.found && get_fld_type(k.elem) != 7 && get_fld_type(k.elem) != 9) return at(kMsgKeyType, kError, k.d);
      }
      return 1;
    }
    case STMT_CALC: {
      const SeOperandDesc* v = nth_of(op, 0, {XME_LOOPVAR});
      uint8_t elem[kDelemSize];
      const std::string var = text_of(ops, 2);
      // The loop variable is the two characters at the start of the operands, looked up in "0LA".
      // It must be numeric if found; an unknown one is not reported here.
      if (se_get_delem("0LA", var.c_str(), elem) && get_fld_type(elem) != 7) return at(kMsgNotNum, kError, v);
      const std::string expr = text_of(ops + 4, 59);
      CalcParse p{};
      // Only the syntax is wanted, so the parse runs with build off.
      p.build = 0;
      if (sc_calc_parse(&p, expr.c_str(), expr.size())) return 1;
      const SeOperandDesc* e = nth_of(op, 0, {XME_TEXT});
      // The distance from the start of the expression to where the parser stopped becomes the
      // column: stopping 7 characters in reports e->col + 7. A missing or earlier cursor counts as
      // 0.
      const uint32_t pos = p.cur != nullptr ? uint32_t(std::max<ptrdiff_t>(p.cur - expr.c_str(), 0)) : 0;
      report_msg(err, kMsgBadCalc, kError, uint32_t(e->col) + pos);
      return 2;
    }
    case STMT_CLOSE: {
      const SeOperandDesc* fd = nth_of(op, 0, {XME_FILE});
      uint8_t fi[kDfiSize];
      if (!ut_is_blank_or_nul(ops, 3) && se_get_dfi(ap_text(ops).c_str(), text_of(ops + fd->off, 8).c_str(), fi) &&
          fi[dfi::kind] != 1 && fi[dfi::kind] != 2)
        return at(kMsgFileKind, kError, fd);
      return 1;
    }
    case STMT_CNV_TEXT: {
      // Each side a file (a name of at most 8 characters naming one) or an
      // alphanumeric field, the second also a constant: a file needs a
      // text on the other side, and one side at least is either.
      enum Side { kUnknown, kFile, kText, kOther };
      // Sorts one side into a kind. The file test comes before the field test, so a short name
      // that is both counts as a file. A name that is neither is unknown, and the statement then
      // passes.
      auto side = [](const FieldRef& f) {
        if (f.d == nullptr) return kUnknown;
        if (!f.has_ap) return kText;  // a constant
        const std::string name = text_of(f.name, 22);
        if (name.size() <= 8 && se_get_dfi(f.ap.c_str(), name.c_str(), nullptr)) return kFile;
        if (!f.found) return kUnknown;
        return get_fld_type(f.elem) == 6 ? kText : kOther;
      };
      FieldRef a = field_ref(ops, op, 0), b = field_ref(ops, op, 1);
      const Side first = side(a), second = side(b);
      if (first == kUnknown || second == kUnknown) return 1;
      // The pairs left standing are file with text, text with text and text with another field.
      // Two files, a file with a non-text field, and two non-text fields are refused.
      if (first == kFile && second == kFile) return at(kMsgNotLogic, kError, a.d);
      if (first == kFile && second != kText) return at(kMsgNotAlpha, kError, b.d);
      if (second == kFile && first != kText) return at(kMsgNotAlpha, kError, a.d);
      if (first == kOther && second == kOther) return at(kMsgNotAlpha, kError, a.d);
      return 1;
    }
    case STMT_COMPUTE: {
      FieldRef a = field_ref(ops, op, 0);
      if (a.found && get_fld_type(a.elem) != 7) return at(kMsgNotNum, kError, a.d);
      return 1;
    }
    case STMT_DATE_ADD: case STMT_DATE_BTW: case STMT_SET_DATE: {
      FieldRef a = field_ref(ops, op, 0);
      if (a.found && get_fld_type(a.elem) != 8) return at(kMsgNotDate, kError, a.d);
      if (op == STMT_SET_DATE) return 1;
      FieldRef b = field_ref(ops, op, 1);
      // DATE ADD takes a number as its second field, DATE BTW a second date. SET DATE was finished
      // above because only its first field is checked.
      const int want = op == STMT_DATE_ADD ? 7 : 8;
      if (b.found && get_fld_type(b.elem) != want) return at(class_msg(want), kError, b.d);
      return 1;
    }
    case STMT_SET_DAY: case STMT_SET_MNTH: case STMT_APPEND: {
      FieldRef a = field_ref(ops, op, 0);
      // APPEND accepts element types 3 and 4 as its target although their class is date; for SET
      // DAY and SET MNTH the target must be alphanumeric.
      if (a.found && get_fld_type(a.elem) != 6 && !(op == STMT_APPEND && in_types(a.elem[delem_off::type], {3, 4})))
        return at(kMsgNotAlpha, kError, a.d);
      FieldRef b = field_ref(ops, op, 1);
      const int want = op == STMT_APPEND ? 6 : 8;
      if (b.found && get_fld_type(b.elem) != want) return at(class_msg(want), kError, b.d);
      return 1;
    }
    case STMT_CNV_BIN: {
      FieldRef a = field_ref(ops, op, 0);
      if (!a.found) return 1;
      const int cls = get_fld_type(a.elem);
      if (cls != 6 && cls != 7) return at(kMsgNotLogic, kError, a.d);
      FieldRef b = field_ref(ops, op, 1);
      // An unfound second field with a blank application is a constant. It is tested as a number
      // only when the first field is numeric.
      if (!b.found) {
        if (!b.has_ap && cls == 7 && !validate_const(a.ap.c_str(), text_of(b.name, 22).c_str(), 7, nullptr))
          return at(kMsgBadConst, kError, b.d);
        return 1;
      }
      const uint16_t len2 = get_le16(b.elem + delem_off::length);
      // The class of the first field sets the direction: a numeric one needs an alphanumeric
      // partner of length 1, 2 or 4, so length 3 is refused; an alphanumeric one needs a numeric
      // partner.
      if (cls == 7 && (get_fld_type(b.elem) != 6 || (len2 != 1 && len2 != 2 && len2 != 4)))
        return at(kMsgNotAlpha, kError, b.d);
      if (cls == 6 && get_fld_type(b.elem) != 7) return at(kMsgCnvBin, kError, b.d);
      return 1;
    }
    case STMT_PASS: case STMT_RECEIVE: case STMT_LOCAL: case STMT_RESTORE: case STMT_STORE: {
      const SeOperandDesc* ad = nth_of(op, 0, {XME_AREA, XME_AREA_ALL});
      FieldRef a = field_ref(ops, op, 0);
      if (ad == nullptr || a.d == nullptr || !a.has_ap) return 1;
      const uint8_t area = ops[ad->off];
      const bool receive = op == STMT_RECEIVE || op == STMT_LOCAL;
      // RECEIVE and LOCAL may name something only in the remaining areas, of which 1 is checked as
      // a field and 3 as a record below.
      if (receive && in_types(area, {2, 4, 5, 6, 7})) return at(kMsgNoName, kError, ad);
      const std::string name = text_of(a.name, 22);
      // The area decides what the name must be: an element for 1, 5 and 7, a file of at most 8
      // characters for 2, 3, 4 and 6. Any other area passes unchecked.
      const bool field_area = in_types(area, {1, 5, 7}), record_area = in_types(area, {2, 3, 4, 6});
      if (field_area && !a.found) return at(op == STMT_PASS ? kMsgNoElem : kMsgNoFile, kError, a.d);
      if (record_area && (name.size() > 8 || !se_get_dfi(a.ap.c_str(), name.c_str(), nullptr)))
        return at(kMsgNoFile, kError, a.d);
      return 1;
    }
    case STMT_READ: case STMT_READNEXT: case STMT_BEG_READ: case STMT_READPREV: {
      const SeOperandDesc* fd = nth_of(op, 0, {XME_FLDFI});
      const SeOperandDesc* kd = nth_of(op, 0, {XME_FIELD});
      if (ut_is_blank_or_nul(ops + 4, 3)) return 1;
      const std::string ap = ap_text(ops + 4);
      std::string file = text_of(ops + fd->off, fd->len);
      uint8_t elem[kDelemSize];
      // The file operand may be given as one of the file's elements; the element's own file name
      // then takes its place for the rest of the check.
      if (se_get_delem(ap.c_str(), file.c_str(), elem) && elem[4] == '0')
        file = text_of(elem + delem_off::file, 8);
      uint8_t fi[kDfiSize];
      if (file.size() > 8 || !se_get_dfi(ap.c_str(), file.c_str(), fi)) return 1;
      if (fi[dfi::kind] != 1 && fi[dfi::kind] != 2) return at(kMsgFileKind, kError, fd);
      const std::string key = text_of(ops + kd->off, 22);
      uint8_t kelem[kDelemSize];
      const bool is_elem = !key.empty() && se_get_delem(ap.c_str(), key.c_str(), kelem);
      const uint8_t org = fi[dfi::org];
      if (op == STMT_READ) {
        // For READ the key depends on the organisation: 1 allows none, 2 needs a numeric element
        // if a key is given. The three other verbs refuse organisation 1 altogether and want a
        // blank key for 2.
        if (org == 1 && !key.empty()) return at(kMsgKeyGiven, kError, kd);
        if (org == 2 && !key.empty() && !is_elem) return at(kMsgNotKey, kError, kd);
        if (org == 2 && is_elem && get_fld_type(kelem) != 7) return at(kMsgKeyType, kError, kd);
      } else {
        // An indexed file is read from its start when the key field is
        // blank, as the compiled statement does.
        if (org == 1) return at(kMsgNoNextKey, kError, fd);
        if (org == 2 && !key.empty()) return at(kMsgKeyBlank, kError, kd);
      }
      if (org == 3 && is_elem) {
        // For organisation 3 an element found must be a key field, since key position 255 marks
        // one that is not, and must belong to the very file being read.
        if (kelem[delem_off::key_pos] == 255) return at(kMsgNotKey, kError, kd);
        if (std::memcmp(kelem + delem_off::file, fi, 8) != 0) return at(kMsgKeyNotOfFile, kError, kd);
      }
      // Only READ refuses a key name that is no element here.
      if (org == 3 && !key.empty() && !is_elem && op == STMT_READ) return at(kMsgNotKey, kError, kd);
      return 1;
    }
    case STMT_IF_DIFF: {
      const SeOperandDesc* nd = nth_of(op, 0, {XME_FLDFI});
      const SeOperandDesc* cd = nth_of(op, 0, {XME_COPYSRC});
      const bool has_ap = !ut_is_blank_or_nul(ops + 4, 3), has_name = !ut_is_blank_or_nul(ops + nd->off, 22);
      // Application and name go together: one without the other is an error, both blank is
      // allowed.
      if (has_name && !has_ap) return at(kMsgNoName, kError, nd);
      if (has_ap && !has_name) return at(kMsgNoFldFi, kError, nd);
      if (ops[cd->off] != 2) return 1;  // ORIGINAL
      if (!in_types(ptype, {PT_SUBR, PT_INPUT, PT_QUERY, PT_UPDATE, PT_FILE, PT_STATUS, PT_INQ, PT_OUTPUT,
                            PT_ACTION, PT_TBLSRC}))
        return at(kMsgDiffType, kError, cd);
      // The comparison with the principal file needs the owner's process record. A subroutine is
      // excused from it, as is a statement that names no application.
      if (ptype == PT_SUBR || !has_ap) return 1;
      uint8_t proc[kDprocSize];
      const std::string edited(se_dicts().ap, 3);
      const std::string owner = text_of(rec + kStmtOwnerName, 30);
      if (blk == nullptr || !se_get_dproc(edited.c_str(), ptype, owner.c_str(), proc)) return 1;
      // The operand must belong to the principal file of the process being edited: first the
      // application is compared, then the file, after a field name has been replaced by the file
      // it belongs to.
      if (std::memcmp(proc + kDprocPcfAp, ap_text(ops + 4).c_str(), 3) != 0) return at(kMsgDiffPcf, kError, ap_before(op, nd));
      // The field's file, or the file a name of at most 8 characters names.
      std::string file = text_of(ops + nd->off, 22);
      uint8_t elem[kDelemSize];
      if (se_get_delem(ap_text(ops + 4).c_str(), file.c_str(), elem)) file = text_of(elem + delem_off::file, 8);
      if (text_of(proc + kDprocPcfName, 8) != file) return at(kMsgDiffPcf, kError, nd);
      return 1;
    }
    default: return 1;
  }
}

int check_stmt_ex(SeEditBlk* blk, uint8_t* rec, const char* text, SeParseErr* err, int* changed, bool lenient,
                  const SeParseInfo& info) {
  // Walks the operands from left to right and stops at the first finding, so only one is reported
  // per call. For each one its presence is judged first, then its name in the dictionaries. The
  // type checks follow when the walk finds nothing. Returns the severity, 0 for none.
  const int op = get_le16(rec + kStmtOpcode);
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(op, &count);
  uint8_t* ops = rec + kStmtOperands;
  const uint8_t* cur_ap = nullptr;  // the current application operand
  bool app_text = false;            // an application with text stands before
  auto find = [&](uint32_t msg, uint16_t sev, const SeOperandDesc& d) {
    report_msg(err, msg, sev, d.col);
    return sev;
  };
  // Rewrites the application in the record itself and raises the caller's flag, which leads to the
  // row being shown again.
  auto to_0la = [&](const SeOperandDesc* ap) {
    if (ap == nullptr) return;
    std::memcpy(ops + ap->off, "0LA", 3);
    if (changed != nullptr) *changed = 1;
  };
  const SeOperandDesc* cur_ap_d = nullptr;
  for (size_t k = 0; k < count; ++k) {
    const SeOperandDesc& d = row[k];
    if (d.col == kSeHidden || d.kind == XME_FILLER) continue;
    // The parser's state per operand: 0 did not parse, 1 has text, 2 was left out. An operand
    // beyond the recorded states is taken as having text.
    const uint8_t state = k < info.states.size() ? info.states[k] : 1;
    if (const uint32_t msg = se_operand_finding(d, op, state, app_text); msg != 0) return int(find(msg, kError, d));
    if (d.kind == XME_AP) {
      app_text = state == 1;
      // This points into the record, not at a copy. Once to_0la has rewritten the application,
      // later operands under it are looked up in "0LA" too.
      cur_ap = state == 1 ? ops + d.off : nullptr;
      cur_ap_d = state == 1 ? &d : nullptr;
      // An unknown application ends the walk with a warning, because the names that depend on it
      // cannot be looked up.
      if (state == 1 && validate_ap(reinterpret_cast<const char*>(cur_ap), nullptr, nullptr) != 0)
        return int(find(kMsgNoAp, kWarn, d));
      continue;
    }
    if (state == 2) continue;
    const std::string name = text_of(ops + d.off, std::min<size_t>(d.len, 22));
    const std::string ap = cur_ap != nullptr ? ap_text(cur_ap) : "";
    switch (d.kind) {
      case XME_FIELD: {
        if (cur_ap == nullptr) break;
        if (se_get_delem(ap.c_str(), name.c_str(), nullptr)) break;
        // A field missing from the named application but present in "0LA" is accepted by changing
        // the application to "0LA". Files and processes below have the same second chance.
        if (!file_verb(op) && ap != "0LA" && se_get_delem("0LA", name.c_str(), nullptr)) {
          to_0la(cur_ap_d);
          break;
        }
        return int(find(kMsgNoElem, file_verb(op) || lenient ? kWarn : kError, d));
      }
      case XME_PROC: {
        const int type = verb_to_proc_type(op);
        const std::string proc = text_of(ops + d.off, 30);
        // Without an application only GOSUB is checked. Its name may be a LABEL among the lines
        // being edited or a subroutine of the edited application.
        if (cur_ap == nullptr) {
          if (op != STMT_GOSUB) break;
          if (label_in_set(blk, ops + d.off)) break;
          const std::string edited(se_dicts().ap, 3);
          if (se_get_dproc(edited.c_str(), PT_SUBR, proc.c_str(), nullptr)) break;
          return int(find(kMsgNoProc, kWarn, d));
        }
        if (type > 0 && se_get_dproc(ap.c_str(), uint8_t(type), proc.c_str(), nullptr)) break;
        if (type > 0 && ap != "0LA" && se_get_dproc("0LA", uint8_t(type), proc.c_str(), nullptr)) {
          to_0la(cur_ap_d);
          break;
        }
        // Even with an application given, a GOSUB may still mean a label of the block, which is
        // tried after both dictionaries. A process that is not found is only ever a warning.
        if (op == STMT_GOSUB && label_in_set(blk, ops + d.off)) break;
        return int(find(kMsgNoProc, kWarn, d));
      }
      case XME_FILE: {
        if (cur_ap == nullptr) break;
        const std::string file = text_of(ops + d.off, 8);
        if (se_get_dfi(ap.c_str(), file.c_str(), nullptr)) break;
        if (ap != "0LA" && se_get_dfi("0LA", file.c_str(), nullptr)) {
          to_0la(cur_ap_d);
          break;
        }
        return int(find(kMsgNoFile, lenient ? kWarn : kError, d));
      }
      case XME_FLDFI: case XME_FLDFI2: {
        if (cur_ap == nullptr) break;
        if (validate_fld_or_fi(ap.c_str(), name.c_str())) break;
        if (ap != "0LA" && validate_fld_or_fi("0LA", name.c_str())) {
          to_0la(cur_ap_d);
          break;
        }
        // The lenient mode softens this for the one kind only; XME_FLDFI2 stays an error.
        return int(find(kMsgNoFldFi, lenient && d.kind == XME_FLDFI ? kWarn : kError, d));
      }
      case XME_TEMPNAME:
        if (temp_field(ops + d.off)) break;
        return int(find(kMsgNoTemp, kError, d));
      default: break;
    }
  }
  (void)text;
  SeParseErr type_err{};
  // A warning comes back as 1 like a pass, so the severity has to be tested as well. The separate
  // block keeps the caller's untouched until there is a finding to copy.
  if (check_stmt_type(blk, rec, &type_err) != 1 || type_err.severity != 0) {
    if (err != nullptr) *err = type_err;
    return int(type_err.severity);
  }
  return 0;
}

namespace {

// The operands the old validator is handed, by kind in row order: the
// first and second application, field and occurrence (kind OCC only), and
// the last file, field-or-file operand.
struct OldOperands {
  const SeOperandDesc *ap1 = nullptr, *ap2 = nullptr, *fld1 = nullptr, *fld2 = nullptr;
  const SeOperandDesc *occ1 = nullptr, *occ2 = nullptr, *file = nullptr;
};

OldOperands old_operands(int op) {
  OldOperands o;
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(op, &count);
  // The first two operands of a kind are kept and further ones ignored. The file is handled
  // differently: a later one replaces an earlier one.
  auto take = [](const SeOperandDesc*& first, const SeOperandDesc*& second, const SeOperandDesc* d) {
    if (first == nullptr) first = d;
    else if (second == nullptr) second = d;
  };
  for (size_t k = 0; k < count; ++k) {
    const SeOperandDesc* d = row + k;
    if (d->col == kSeHidden) continue;
    switch (d->kind) {
      case XME_AP: take(o.ap1, o.ap2, d); break;
      case XME_FIELD: take(o.fld1, o.fld2, d); break;
      case XME_OCC: take(o.occ1, o.occ2, d); break;
      case XME_FILE: case XME_FLDFI: case XME_FLDFI2: o.file = d; break;
      default: break;
    }
  }
  // The field of PUTATTR and MOVEATTR is a second one: there is no first.
  if (op == STMT_PUTATTR || op == STMT_MOVEATTR) {
    // The second slots are filled before the first ones are cleared; in the other order the
    // operands would be lost.
    o.fld2 = o.fld1;
    o.occ2 = o.occ1;
    o.fld1 = o.occ1 = nullptr;
  }
  return o;
}

// Operand columns count from 0 within the operand area, columns of the line from 1. An operand at
// column 0 is therefore reported at kSeLineOperands + 1.
uint32_t line_col(const SeOperandDesc* d) { return uint32_t(kSeLineOperands + d->col + 1); }

bool old_file_stmt(int op) {
  // The opcode is narrowed to a byte for the comparison, so this relies on the opcodes fitting in
  // one. The caller has already turned away values from kStmtNoOpcode upward.
  return in_types(uint8_t(op), {STMT_BEG_AT, STMT_END_AT, STMT_BEG_READ, STMT_END_READ, STMT_CLOSE, STMT_CREATE,
                                STMT_DELETE, STMT_IF_EXIST, STMT_OPEN, STMT_READ, STMT_READNEXT, STMT_READPREV,
                                STMT_WRITE, STMT_REWRITE, STMT_SCRATCH, STMT_SELECT, STMT_BEG_READ_OLD,
                                STMT_END_READ_OLD, STMT_READ_OLD, STMT_READNEXT_OLD, STMT_WRITE_OLD,
                                STMT_REWRITE_OLD});
}

bool old_record_verb(int op) {
  // All of these are also in old_file_stmt. The remaining file statements there, such as CLOSE and
  // OPEN, must name the file itself and not one of its elements.
  return in_types(uint8_t(op), {STMT_READ, STMT_READNEXT, STMT_READPREV, STMT_BEG_READ, STMT_END_READ, STMT_WRITE,
                                STMT_REWRITE, STMT_BEG_READ_OLD, STMT_END_READ_OLD, STMT_READ_OLD,
                                STMT_READNEXT_OLD, STMT_WRITE_OLD, STMT_REWRITE_OLD});
}

// The occurrence number an occurrence operand states ("none" is 1); -1
// for a name, which is not checked.
int occ_number(const uint8_t* occ) {
  // The second word is the kind: 0 means the first word is a number, 2 means none was given. The
  // -1 for a name never exceeds an element's occurrence count, which is how names escape the range
  // test.
  switch (get_le16(occ + 2)) {
    case 0: return int16_t(get_le16(occ));
    case 2: return 1;
    default: return -1;
  }
}

// Whether the first field's element suits the statement (file_org: the
// organisation of BEG AT's file, 0 when unknown).
bool old_first_fits(int op, const uint8_t* e, uint8_t file_org) {
  // Judges the first field from its class alone, and for APPEND also by two date types. A
  // statement that is not listed takes any field.
  const int cls = get_fld_type(e);
  switch (op) {
    case STMT_SET_DATE: case STMT_DATE_BTW: case STMT_DATE_ADD: return cls == 8;
    case STMT_COMPUTE: case STMT_TOTAL: case STMT_SET_TOT: case STMT_TIMEOUT: return cls == 7;
    case STMT_RETURN: return cls == 9;
    case STMT_SET_TEMP: case STMT_CALL: case STMT_PRINT: case STMT_RUN: case STMT_SET_DAY: case STMT_SET_MNTH:
      return cls == 6;
    case STMT_APPEND: return cls == 6 || in_types(e[delem_off::type], {3, 4});
    case STMT_CNV_BIN: return cls == 6 || cls == 7;
    // The numeric or logic demand applies to organisation 2 only, so an unknown organisation,
    // passed as 0, accepts every class.
    case STMT_BEG_AT: return file_org != 2 || cls == 7 || cls == 9;
    default: return true;
  }
}

// Whether the second field's element suits the statement and the first
// (null when the first was not found).
bool old_second_fits(int op, const uint8_t* e, const uint8_t* first, bool pm) {
  const int cls = get_fld_type(e);
  const uint16_t len = get_le16(e + delem_off::length);
  switch (op) {
    case STMT_DATE_BTW: return cls == 8;
    case STMT_DATE_ADD: case STMT_SET_TOT: return cls == 7;
    case STMT_COMPUTE: case STMT_TOTAL: return cls == 7 || (pm && cls == 6);
    case STMT_CNV_BIN: {
      // An alphanumeric first field of 1 to 4 characters calls for a numeric second one. In all
      // other cases, also when the first was not found, the second must itself be alphanumeric
      // with 1 to 4 characters.
      const bool short_text = first != nullptr && get_fld_type(first) == 6 &&
                              get_le16(first + delem_off::length) >= 1 && get_le16(first + delem_off::length) <= 4;
      return short_text ? cls == 7 : cls == 6 && len >= 1 && len <= 4;
    }
    case STMT_IF: case STMT_AND: case STMT_OR: {
      if (first == nullptr) return true;
      const uint8_t t1 = first[delem_off::type], t2 = e[delem_off::type];
      // Stricter than the newer check, which compares classes: types 3 and 4 are both dates but do
      // not match here, while the numeric types 5 and 8 do.
      return t1 == t2 || (get_fld_type(first) == 7 && cls == 7);
    }
    default: return true;
  }
}

// The nine steps of the old validator.
int old_steps(uint8_t* rec, const SeParseInfo& info, const OldOperands& o, uint32_t* fail_col, uint32_t* warn_col,
              int* changed) {
  // Returns 1 when the statement passes and 0 when it is refused, with the column in fail_col. The
  // first refusal ends the steps. Some findings only set warn_col and let the checking go on.
  const int op = get_le16(rec + kStmtOpcode);
  uint8_t* ops = rec + kStmtOperands;
  auto fail = [&](const SeOperandDesc* d) {
    *fail_col = d != nullptr ? line_col(d) : 1;
    return 0;
  };
  auto warn = [&](const SeOperandDesc* d) {
    // Only the first warning is kept, so a later one cannot hide that the file was the cause.
    if (*warn_col == 0 && d != nullptr) *warn_col = line_col(d);
  };
  auto has_text = [&](const SeOperandDesc* d) { return d != nullptr && !ut_is_blank_or_nul(ops + d->off, d->len); };
  auto name_of = [&](const SeOperandDesc* d) { return text_of(ops + d->off, std::min<size_t>(d->len, 22)); };

  // 1. The area statements check only a FIELD.
  if ((op == STMT_PASS || op == STMT_RECEIVE || op == STMT_VERIFY) && !info.field_area) return 1;
  // 3. IF DIFF: its application and name name an element or a file.
  if (op == STMT_IF_DIFF) {
    const SeOperandDesc* cd = nth_of(op, 0, {XME_COPYSRC});
    const bool has_ap = has_text(o.ap1), has_name = has_text(o.file);
    const bool original = cd != nullptr && ops[cd->off] == 2;
    const bool named = has_ap && has_name && validate_fld_or_fi(ap_text(ops + o.ap1->off).c_str(),
                                                                 name_of(o.file).c_str());
    // With the source value 2 both operands may be blank, and only a partial or unknown pair is
    // refused. With any other value the pair must name something.
    if (original ? (has_ap || has_name) && !named : !named) return fail(o.ap1);
  }
  // 4. The file of a record verb may be named by one of its elements.
  std::string file;
  if (o.file != nullptr) file = name_of(o.file);
  if (old_record_verb(op) && has_text(o.ap1) && !file.empty()) {
    uint8_t elem[kDelemSize];
    if (se_get_delem(ap_text(ops + o.ap1->off).c_str(), file.c_str(), elem) == 1 && elem[4] == '0')
      file = text_of(elem + delem_off::file, 8);
  }
  // 5. File statements: the file's organisation and the key field.
  const SeOperandDesc* ap = o.ap1;
  uint8_t file_org = 0;
  if (old_file_stmt(op)) {
    if (has_text(o.ap1) && !file.empty()) {
      const std::string fap = ap_text(ops + o.ap1->off);
      uint8_t fi[kDfiSize];
      const bool found = file.size() <= 8 && se_get_dfi(fap.c_str(), file.c_str(), fi) == 1;
      // A file that cannot be found is a warning, not a refusal. The organisation then stays 0,
      // and the later BEG AT field test accepts any class.
      if (!found || (op == STMT_BEG_AT && fi[dfi::org] == 1)) {
        warn(o.file);
      } else {
        file_org = fi[dfi::org];
        const bool keyed_read = in_types(uint8_t(op), {STMT_BEG_READ, STMT_SELECT, STMT_READ, STMT_BEG_READ_OLD,
                                                       STMT_READ_OLD});
        const bool next_read = in_types(uint8_t(op), {STMT_READNEXT, STMT_READPREV, STMT_READNEXT_OLD});
        if ((keyed_read || next_read) && o.fld1 != nullptr) {
          const std::string key = name_of(o.fld1);
          // Organisation 1 refuses any key. Organisation 3 demands that a given key is an element,
          // has a key position other than 255 and belongs to this file.
          if (file_org == 1 && !key.empty()) return fail(o.fld1);
          if (file_org == 3 && !key.empty()) {
            uint8_t kelem[kDelemSize];
            if (se_get_delem(fap.c_str(), key.c_str(), kelem) != 1 || kelem[delem_off::key_pos] == 255 ||
                text_of(kelem + delem_off::file, 8) != file)
              return fail(o.fld1);
          }
          // For organisation 2 a doubtful key only warns: one that is given when reading on, or
          // one that is missing when reading by key.
          if (file_org == 2 && ((next_read && !key.empty()) || (keyed_read && key.empty()))) warn(o.fld1);
        }
      }
    }
    // In a file statement the first application belongs to the file, so the field checked in step
    // 8 goes with the second one.
    ap = o.ap2;
  }
  // 6. Without an application the statement passes.
  if (!has_text(ap)) return 1;
  const std::string ap1 = ap_text(ops + ap->off);
  // 7. COPY names a SUBR process of the application.
  if (op == STMT_COPY) {
    const SeOperandDesc* pd = nth_of(op, 0, {XME_PROC});
    // Only a status of 0, not found, refuses the statement; a negative status lets it through.
    if (pd != nullptr && se_dproc_status(ap1.c_str(), PT_SUBR, text_of(ops + pd->off, 30).c_str(), nullptr) == 0)
      return fail(pd);
  }
  // 8. The first field.
  uint8_t first[kDelemSize];
  bool first_found = false;
  if (o.fld1 != nullptr && o.occ1 != nullptr) {
    const std::string name = name_of(o.fld1);
    if (op == STMT_AT_FIELD && name.empty()) return 1;
    // The status has three outcomes: 1 found, 0 not found, and below 0 a lookup that gave no
    // answer, which becomes a warning on the application.
    const int st = se_delem_status(ap1.c_str(), name.c_str(), first);
    if (st < 0) {
      warn(ap);
    } else {
      first_found = st == 1;
      const SeOperandDesc* area = nth_of(op, 0, {XME_AREA});
      const bool field_area = area != nullptr && (ops[area->off] == 1 || ops[area->off] == 7);
      // STORE and RESTORE may name something other than an element unless the area is 1 or 7, so
      // for them an unfound name is not a refusal.
      if (!first_found && !((op == STMT_STORE || op == STMT_RESTORE) && !field_area)) return fail(o.fld1);
      if (first_found) {
        const int n = occ_number(ops + o.occ1->off);
        const uint16_t occurs = get_le16(first + delem_off::occurs);
        // An element with an occurrence count of 0 is not range-checked. With a count of 12,
        // occurrence 13 is refused and 12 passes.
        if (occurs != 0 && n > int(occurs)) return fail(o.occ1);
        if (op == STMT_SET && ap1 == "0LA" && name == "MODE") return fail(o.fld1);
        if (!old_first_fits(op, first, file_org)) return fail(o.fld1);
      }
    }
  }
  // 9. The second field, or a constant.
  if (o.ap2 != nullptr && o.fld2 != nullptr && o.occ2 != nullptr && ap != o.ap2) {
    const std::string name = name_of(o.fld2);
    if (has_text(o.ap2)) {
      std::string ap2 = ap_text(ops + o.ap2->off);
      uint8_t second[kDelemSize];
      int st = se_delem_status(ap2.c_str(), name.c_str(), second);
      if (st < 0) {
        warn(o.ap2);
        return 1;
      }
      // The same second chance in "0LA" as in check_stmt_ex, with the record rewritten and the
      // change reported. The lookup also refills `second`, which the checks below read.
      if (st == 0 && ap2 != "0LA" && se_get_delem("0LA", name.c_str(), second) == 1) {
        std::memcpy(ops + o.ap2->off, "0LA", 3);
        if (changed != nullptr) *changed = 1;
        st = 1;
      }
      if (st == 0) return fail(o.fld2);
      const int n = occ_number(ops + o.occ2->off);
      const uint16_t occurs = get_le16(second + delem_off::occurs);
      if (occurs != 0 && n > int(occurs)) return fail(o.occ2);
      // The first element is passed on only if it was found, as its buffer holds nothing
      // otherwise.
      if (!old_second_fits(op, second, first_found ? first : nullptr, info.pm)) return fail(o.fld2);
      return 1;
    }
    // A constant cannot have an occurrence, so the operand must be of the kind "none".
    if (get_le16(ops + o.occ2->off + 2) != 2) return fail(o.occ2);
    if (op == STMT_CNV_BIN || !first_found || name.empty()) return 1;
    if (get_le16(first + delem_off::tok_len) != 0 && !ut_is_blank_or_nul(first + delem_off::tok_name, 22)) {
      const std::string group = text_of(first + delem_off::tok_name, 22);
      if (se_get_dtoken(nullptr, ap1.c_str(), nullptr, group.c_str(), name.c_str()) != 1) return fail(o.fld2);
      return 1;
    }
    // The amount added to a date is a number, so the class of the first field, a date, would be
    // the wrong measure for DATE ADD.
    const int cls = op == STMT_DATE_ADD ? 7 : get_fld_type(first);
    if (cls > 0 && !validate_const(ap1.c_str(), name.c_str(), cls, nullptr)) return fail(o.fld2);
  }
  return 1;
}

}  // namespace

int validate(uint8_t* rec, const SeParseInfo& info, uint32_t* fail_col, uint32_t* warn_col, bool* fi_warn,
             int* changed) {
  // Both columns are reset here, but `changed` is only ever set, so the caller has to clear it
  // first. fi_warn tells whether the warning column is that of the file operand, as opposed to an
  // application or a key.
  const OldOperands o = old_operands(get_le16(rec + kStmtOpcode));
  *fail_col = 0;
  *warn_col = 0;
  const int passed = old_steps(rec, info, o, fail_col, warn_col, changed);
  *fi_warn = *warn_col != 0 && o.file != nullptr && *warn_col == line_col(o.file);
  return passed;
}

uint32_t opt_req(int opcode, const SeParseInfo& info, uint32_t col) {
  // Moves the column of a refusal to the left when an earlier optional operand is the reason.
  // Statements outside these three groups keep the column they came with.
  const bool single = in_types(uint8_t(opcode), {STMT_AT_FIELD, STMT_BLANK, STMT_BRIGHT, STMT_DIM, STMT_DISPLAY,
                                                 STMT_INVERSE, STMT_NO_INPUT, STMT_NO_ULINE, STMT_NORMAL,
                                                 STMT_OK_INPUT, STMT_POSITION, STMT_ULINE, STMT_UNDEFINE});
  const bool ret = opcode == STMT_RETURN || opcode == STMT_TIMEOUT;
  const bool call = opcode == STMT_CALL || opcode == STMT_RUN;
  if (!single && !ret && !call) return col;
  // The states and columns of the application, field, occurrence and (the
  // single-field statements) second occurrence.
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
  struct Part {
    const SeOperandDesc* d = nullptr;
    // Starts as left out, so an operand the statement does not have is treated like one that was
    // not filled in.
    uint8_t state = 2;
  } app, fld, occ, occ2;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t st = k < info.states.size() ? info.states[k] : 1;
    Part* p = row[k].kind == XME_AP ? &app : row[k].kind == XME_FIELD ? &fld
              : row[k].kind == XME_OCC ? &occ : row[k].kind == XME_OCC1 ? &occ2 : nullptr;
    if (p != nullptr && p->d == nullptr) *p = Part{row + k, st};
  }
  auto given = [](const Part& p) { return p.d != nullptr && p.state != 2; };
  const Part* named = nullptr;
  // The operands are judged in order. A bad application is named itself. With the application left
  // out, the first later operand that is given gets named, since it cannot stand without one. Only
  // then are the field and the occurrence considered.
  if (app.state == 0) {
    named = &app;
  } else if (app.state == 2) {
    if (single) named = given(fld) ? &fld : given(occ) ? &occ : given(occ2) ? &occ2 : nullptr;
    else if (ret) named = given(fld) ? &fld : given(occ) ? &occ : nullptr;
    else named = given(occ) ? &occ : nullptr;
  } else if (fld.state == 0) {
    named = &fld;
  } else if (fld.state == 2) {
    if (single) named = given(occ) ? &occ : given(occ2) ? &occ2 : nullptr;
    else named = &fld;
  } else if (occ.state == 0 || (single && occ.state == 1 && occ2.d != nullptr && occ2.state == 0)) {
    named = &occ;
  }
  if (named == nullptr || named->d == nullptr) return col;
  // The column can only move left: a refusal at 30 with the named operand at 20 becomes 20, and
  // one at 15 stays.
  return std::min(col, line_col(named->d));
}

int se_degen_stmt(SeEditBlk* blk, uint8_t* rec, SeParseErr* err) { return se_degen_stmt_ex(blk, rec, err, false); }

// Turns the edited line into a record in three stages: parse, check with one of the two
// validators, then show the row again if the record was changed. Returns 1 when the statement is
// accepted, warnings included, and 0 when it is refused, with the reason in `err`.
int se_degen_stmt_ex(SeEditBlk* blk, uint8_t* rec, SeParseErr* err, bool lenient, bool* expanded) {
  char* line = blk->line_buf;
  line[5] = '\0';
  if (blk->bold_mode) {
    char* verb = line + 6;
    // The bold spellings are replaced in the line buffer itself by the table's verbs, so the
    // parser meets only the names it knows. All 8 characters are compared, blanks included.
    if (std::memcmp(verb, "BOLD    ", kSeVerbLen) == 0) std::memcpy(verb, opcode_tbl[STMT_BRIGHT], kSeVerbLen);
    else if (std::memcmp(verb, "NO BOLD ", kSeVerbLen) == 0) std::memcpy(verb, opcode_tbl[STMT_DIM], kSeVerbLen);
  }
  // The warning flags and the undefined name belong to the previous line and are cleared before
  // parsing, so an early refusal cannot leave them standing.
  blk->ap_warn_shown = false;
  blk->fi_warn_shown = false;
  se_undefined_name_clear(blk);
  // The T/F text is the five characters before the terminator.
  char text[kSeLineWidth];
  std::memcpy(text, line, sizeof text);
  // Done in a copy: the terminator at offset 5 stays in the line buffer, while the parser gets a
  // blank there and sees one unbroken line.
  text[5] = ' ';
  SeParseInfo info;
  int ok = se_parse_line_ex(text, sizeof text, rec, err, &info);
  const bool commented = text[0] == 'C' || text[0] == '*';
  const int op = get_le16(rec + kStmtOpcode);
  // The T/F text and the verb refuse the line before any operand is looked
  // at; a commented-out statement is not checked.
  const bool checked = !commented && op < kStmtNoOpcode && (err->column >= kSeLineOperands + 1 || err->severity == 0);
  if (checked && !se_use_new_validator()) {
    // The old validator: a refusal carries no message number, at the
    // leftmost of the operands that do not parse and the failing column.
    int changed = 0;
    uint32_t fail_col = 0, warn_col = 0;
    bool fi_warn = false;
    const int passed = validate(rec, info, &fail_col, &warn_col, &fi_warn, &changed);
    // The reported column is the leftmost of three sources: a required operand that is missing,
    // operands that did not parse, and the validator's own. With none, a bad operand at 40 and a
    // failure at 25, the result is 25. A value of 0 means no finding.
    uint32_t col = info.required_col;
    size_t count = 0;
    const SeOperandDesc* row = xme_stmt_desc(op, &count);
    for (size_t k = 0; k < count && k < info.states.size(); ++k) {
      // A temporary field's name is valid when "0LA" holds the field.
      const bool bad = info.states[k] == 0 ||
                       (info.states[k] == 1 && row[k].kind == XME_TEMPNAME && !temp_field(rec + kStmtOperands + row[k].off));
      if (bad && row[k].col != kSeHidden && (col == 0 || line_col(row + k) < col)) col = line_col(row + k);
    }
    if (!passed && (col == 0 || fail_col < col)) col = fail_col;
    if (changed != 0) info.expanded = true;
    if (col != 0) {
      *err = SeParseErr{kError, 0, opt_req(op, info, col)};
      ok = 0;
    } else if (warn_col != 0) {
      *err = SeParseErr{kWarn, kMsgNoAp, warn_col};
      // This warning carries kMsgNoAp even when the file is the cause, so the flag here is what
      // tells the file case apart; the application flag is set further down as well.
      blk->fi_warn_shown = fi_warn;
      ok = 1;
    } else {
      *err = SeParseErr{};
      ok = 1;
    }
  } else if (checked) {
    int changed = 0;
    *err = SeParseErr{};
    // The operand text is passed from the start of the operand area, and the columns come back
    // relative to it. The next line shifts them to columns of the whole line, counted from 1.
    const int sev = check_stmt_ex(blk, rec, text + kSeLineOperands, err, &changed, lenient, info);
    if (sev != 0) err->column += uint32_t(kSeLineOperands + 1);
    // Only an error refuses the line. A warning is accepted with its message left in `err`.
    ok = sev == kError ? 0 : 1;
    if (changed != 0) info.expanded = true;
  }
  if (checked) {
    // A predefined field of "0LA" is shown again with its dashes.
    const SeOperandDesc* f = nth_of(op, 0, {XME_FIELD});
    const SeOperandDesc* a = f != nullptr ? ap_before(op, f) : nullptr;
    if (a != nullptr && std::memcmp(rec + kStmtOperands + a->off, "0LA", 3) == 0 &&
        is_pdf("0LA", text_of(rec + kStmtOperands + f->off, 22).c_str()))
      info.expanded = true;
  }
  // Needed whenever the record no longer matches what was typed, for example after an application
  // became "0LA". The row redrawn is the cursor's, so blk->row must still be on the line being
  // parsed.
  if (info.expanded) se_redraw_row(blk, rec);
  if (expanded != nullptr) *expanded = info.expanded;
  if (err->severity == kWarn && err->msg == kMsgNoAp) blk->ap_warn_shown = true;
  // A refusal by the old validator has message number 0 and so adds nothing to the list; its
  // column in `err` is the only trace. A list handle of 0 means messages are not collected.
  if (err->severity != 0 && err->msg != 0 && blk->msg_list != 0)
    la_add_msg_ex(blk->msg_list, uint16_t(err->severity), err->msg, 0);
  return ok;
}
