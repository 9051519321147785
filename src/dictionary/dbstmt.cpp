// The statements and design records of the generated processes of a
// restructure (dbstmt.h).
//
// What holds:
// - A statement record is zero but for what it names: the owner's name,
//   the blanks at 38, 39, 45 to 47 and 83, the audit fields without stamps,
//   the T/F columns, the opcode and the operand area, which is blank before
//   the operands go into it.
// - The sequence number is incremented before each record is written, so
//   the numbers of one run have no gaps.
#include "dictionary/internal/dbstmt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dictionary/internal/db.h"
#include "dictionary/internal/ddio.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"

namespace {

namespace de = delem_off;
constexpr const char* kModule = "DB";
// The statement, process and frame records carry this name together with kOwnerKind, which ties
// the generated records to one owner.
constexpr const char* kOwner = "RESTRUCTURE";
constexpr uint8_t kOwnerKind = 4;  // ACTION
constexpr size_t kRefLen = 30;
constexpr size_t kLabelLen = 30;
constexpr size_t kWarningLen = 64;
constexpr uint8_t kRelEq = 1;
constexpr uint8_t kRelNe = 6;
// store_restore writes these kinds to operand byte 30 and also picks the form of bytes 0 to 3 and
// the width of the name by them.
constexpr uint8_t kStoreField = 1;
constexpr uint8_t kStoreEntry = 3;
constexpr uint8_t kStoreRecord = 6;
constexpr uint8_t kStoreAtOcc = 7;
constexpr size_t kElKeyType = 189;
// Eight bytes by which an old field is looked up when the new field's name is not found in the old
// definition.
constexpr size_t kElStamp = 68;
// Three blanks here mean that the field refers to no other file.
constexpr size_t kElRefAp = 255;
constexpr size_t kElRefFile = 258;
constexpr size_t kElRefField = 266;
constexpr uint8_t kPlain = 1, kGroup = 2, kSubstring = 4, kSynonym = 5;

// Fills a fixed-width field without a terminator: shorter text is padded with blanks, longer text
// is cut at `width`.
void put_text(uint8_t* at, size_t width, const std::string& s) {
  std::memset(at, ' ', width);
  std::memcpy(at, s.data(), std::min(width, s.size()));
}
// For an all-blank field find_last_not_of gives npos, npos + 1 wraps to 0 and the result is the
// empty string.
std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
// Keeps the trailing blanks, unlike trimmed(), so a label suffix added to it starts at the same
// column for any field.
std::string name_of(const uint8_t* el) { return std::string(reinterpret_cast<const char*>(el) + de::name, de::kNameLen); }

// Starts a statement: the header, the T/F text, the opcode and a blank
// operand area, whose address it returns.
uint8_t* start(DbStmt* b, const char* tf, uint16_t opcode) {
  uint8_t* r = b->rec;
  // The record buffer is reused from statement to statement; without this the operands and flags
  // of the previous one would remain.
  std::memset(r, 0, kStmtRecSize);
  r[kStmtOwnerType] = kOwnerKind;
  put_text(r + kStmtOwnerName, 30, kOwner);
  r[38] = r[39] = ' ';
  r[kStmtEp] = b->ep;
  r[45] = r[46] = r[47] = ' ';
  se_stmt_no_audit(r);
  put_text(r + kStmtTf, 5, tf != nullptr ? tf : "");
  r[83] = ' ';
  put_le16(r + kStmtOpcode, opcode);
  std::memset(r + kStmtOperands, ' ', kStmtOperandLen);
  // The address lies inside b->rec, so the operands must be filled in and emit() called before the
  // next start() on the same DbStmt.
  return r + kStmtOperands;
}

// Writes the record that start() prepared. After a restart seq is 0, so the first statement
// written gets number 1.
void emit(DbStmt* b) {
  put_le32(b->rec + kStmtSeq, ++b->seq);
  if (!dd_write(b->stmt, b->rec, kStmtRecSize)) checkstat(b->stmt->arb_stat, "Statement write - failed", kModule);
}

// Fills the first four bytes of a reference. A loop reference (kind 1) holds the two counter
// letters where the others hold the occurrence number; occurrence 3 of a plain field gives 03 00
// 00 00.
void put_occ(uint8_t* at, const DbRef& r) {
  if (r.kind == 1) {
    at[0] = uint8_t(r.counter[0]);
    at[1] = uint8_t(r.counter[1]);
  } else {
    put_le16(at, r.occ);
  }
  put_le16(at + 2, r.kind);
}

// Lays out one reference in kRefLen bytes: occurrence and kind at 0 to 3, application at 4 to 6,
// name or literal at 7 to 28, a blank at 29. Literal text beyond 22 characters is cut.
void put_ref(uint8_t* at, const DbRef& r) {
  put_occ(at, r);
  put_text(at + 4, 3, r.ap);
  put_text(at + 7, 22, r.name);
  at[29] = ' ';
}

// Copies exactly 3 and 8 bytes whatever they hold, so a shorter file name must come padded, as
// "ENTRY   " does. The statement's own flags follow from byte 11 on.
void fi_name(uint8_t* ops, const char* ap, const char* file) {
  std::memcpy(ops, ap, 3);
  std::memcpy(ops + 3, file, 8);
}

void store_restore(DbStmt* b, const char* tf, uint16_t opcode, uint8_t kind, const DbRef& what) {
  uint8_t* o = start(b, tf, opcode);
  // The kinds not named here leave bytes 0 to 3 as the blanks set by start(), which differ from
  // the zeros of kStoreEntry.
  if (kind == kStoreAtOcc) put_occ(o, what);
  else if (kind == kStoreEntry) std::memset(o, 0, 4);
  put_text(o + 4, 3, what.ap);
  put_text(o + 7, kind == kStoreRecord ? 8 : 22, what.name);
  o[29] = ' ';
  o[30] = kind;
  emit(b);
}

// Jumps and their targets both pass through here, so a label longer than kLabelLen is cut alike on
// both sides and still matches.
void label_stmt(DbStmt* b, const char* tf, uint16_t opcode, const std::string& label) {
  put_text(start(b, tf, opcode), kLabelLen, label);
  emit(b);
}

DbRef entry_field(const char* name) { return db_fld("0LA", name); }

// Writes the failure branch: all three statements carry "F". STATUS CODE is copied before the end
// statement, since nothing placed after that one on the same branch would be reached.
void status_and_end(DbStmt* b, uint32_t status, uint16_t end) {
  bld_token_set(b, "F", entry_field("ENTRY RESTRUCT STAT1"), status);
  bld_full_set(b, "F", entry_field("ENTRY RESTRUCT STAT2"), entry_field("STATUS CODE"));
  bld_end_stmt(b, "F", end);
}

// One field's copy: a single occurrence, or the loop over n.
void copy_one(DbStmt* b, const uint8_t* e, const uint8_t* o) {
  const std::string name = name_of(e);
  bld_overflow_stmt(b, nullptr, name + "OVERFLOW");
  bld_full_set(b, nullptr, db_fld("0DN", trimmed(e + de::name, 22)), db_fld("0DO", trimmed(o + de::name, 22)));
  bld_goto_stmt(b, nullptr, name + "CONTINUE");
  bld_label_stmt(b, nullptr, name + "OVERFLOW");
  bld_restore_stmt(b, nullptr, kStoreAtOcc, db_fld("0DN", trimmed(e + de::name, 22)));
  bld_label_stmt(b, nullptr, name + "CONTINUE");
}

// Copies the records out first, so the caller can do its look-ups in other files after the pass
// over this one has ended.
std::vector<std::vector<uint8_t>> all_recs(ARB* a, uint16_t len) {
  std::vector<std::vector<uint8_t>> out;
  if (!dd_each(a, 0, nullptr, 0, len, [&](const uint8_t* r) {
        out.emplace_back(r, r + len);
        return true;
      }))
    checkstat(a->arb_stat, "ELEM start failed", kModule);
  return out;
}

// The copies of the Post PCF Read event point; the name of the old primary
// key field that was met last, or empty.
std::string bld_post_pcf_read(DbStmt* b, DbCtx* ctx) {
  std::string saved_key;
  ARB* old_elem = ctx->h[DB_OLD_ELEM];
  for (const auto& e : all_recs(ctx->h[DB_NEW_ELEM], kDelemSize)) {
    // The name decides first; only if it fails do the eight bytes at kElStamp find the old field,
    // which lets a renamed field keep its data. A field found neither way is new and gets no copy.
    std::vector<uint8_t> o = db_read_elem(old_elem, 0, e.data() + de::name, de::name, de::kNameLen);
    if (o.empty()) o = db_read_elem(old_elem, 4, e.data() + kElStamp, kElStamp, 8);
    if (o.empty()) continue;
    // Taken before the filters below, so the key is reported even when its field gets no copy
    // statement.
    if (o[kElKeyType] == 0) saved_key = trimmed(o.data() + de::name, 22);
    // One side at least must be plain. An old plain field with a new substring passes on to the
    // substring case, while two substrings stop here.
    if (o[de::kind] != kPlain && e[de::kind] != kPlain) continue;
    if (o[de::kind] == kGroup || e[de::kind] == kGroup || e[de::kind] == kSynonym) continue;
    // A substring gets its own copy only if its base was a group in the old definition: groups are
    // skipped above, so no copy of the base would bring the data over.
    if (e[de::kind] == kSubstring) {
      std::vector<uint8_t> base = db_read_elem(old_elem, 0, e.data() + de::tok_name, de::name, de::kNameLen);
      if (!base.empty() && base[de::kind] == kGroup) copy_one(b, e.data(), o.data());
      continue;
    }
    if (is_elem_date(e[de::type])) {
      // The spans lo to hi have no part in common. Old 1 to 3 against new 4 to 6 is apart, as 3 <
      // 4; old 1 to 4 meets the new span at 4 and is copied.
      const bool apart = o[de::hi] < e[de::lo] || e[de::hi] < o[de::lo];
      if (apart && is_elem_date(o[de::type])) continue;
      // An alpha field of 15 characters is left out as the source of a date, one of 16 is copied.
      if (o[de::type] == kElemAlpha && get_le16(o.data() + de::length) < 16) continue;
    }
    const uint16_t e_occ = get_le16(e.data() + de::occurs);
    // An occurrence count of 0 or 1 is a single field. Otherwise the smaller count bounds the
    // loop: new 5 and old 3 give 3, so no occurrence is read that the old field lacks.
    if (e_occ < 2) copy_one(b, e.data(), o.data());
    else bld_loop(b, nullptr, e.data(), o.data(), std::min(e_occ, get_le16(o.data() + de::occurs)));
  }
  return saved_key;
}

// "%*.*s does not match existing %*.*s", each name without trailing
// blanks, cut to the 64 characters of the operand.
std::string lookup_warning(const std::string& field, const std::string& ref) {
  // Two names of 22 characters and the 25 between them make 69, which fits the buffer; the cut to
  // 64 then drops the last 5 characters of the second name.
  char text[128];
  std::snprintf(text, sizeof text, "%*.*s does not match existing %*.*s", int(field.size()), int(field.size()),
                field.c_str(), int(ref.size()), int(ref.size()), ref.c_str());
  return std::string(text).substr(0, kWarningLen);
}

}  // namespace

// Later statements take the event point from here. With `restart` numbering begins again at 1;
// without it the numbers run on from the previous event point, as in bld_vfy_ep.
void db_stmt_ep(DbStmt* b, uint8_t ep, bool restart) {
  b->ep = ep;
  if (restart) b->seq = 0;
}

// The last value is the reference kind that put_occ writes: 2 for a literal, 0 for a field, 1 for
// a field indexed by a loop counter.
DbRef db_lit(const std::string& text) { return DbRef{"   ", text, 0, 2}; }
DbRef db_fld(const std::string& ap, const std::string& name, uint16_t occ) { return DbRef{ap, name, occ, 0}; }
// The counter letters must be those bld_loop writes in its begin and end statements.
DbRef db_loop_fld(const std::string& ap, const std::string& name) { return DbRef{ap, name, 0, 1, "AI"}; }

void bld_full_set(DbStmt* b, const char* tf, const DbRef& target, const DbRef& source) {
  uint8_t* o = start(b, tf, STMT_SET);
  put_ref(o, target);
  put_ref(o + kRefLen, source);
  emit(b);
}

void bld_token_set(DbStmt* b, const char* tf, const DbRef& target, uint32_t number) {
  bld_full_set(b, tf, target, db_lit(std::to_string(number)));
}

// `text` need not be terminated: exactly `len` bytes are taken, of which put_ref keeps 22 at most.
void bld_pdf_set(DbStmt* b, const char* tf, const char* field, const char* text, size_t len) {
  bld_full_set(b, tf, db_fld("0LA", field), db_lit(std::string(text, len)));
}

void bld_if_stmt(DbStmt* b, const char* tf, const DbRef& left, const DbRef& right, uint8_t rel) {
  uint8_t* o = start(b, tf, STMT_IF);
  put_ref(o, left);
  put_ref(o + kRefLen, right);
  // The first byte after the two 30-byte references.
  o[60] = rel;
  emit(b);
}

// Byte 11 depends on the opcode and mixes characters with binary values: '1' for a close, binary 0
// for an existence test, '0' followed by a binary 2 for the rest. The binary 0 has to be set, as
// start() leaves a blank there.
void bld_fi_stmt(DbStmt* b, const char* tf, uint16_t opcode, const char* ap, const char* file) {
  uint8_t* o = start(b, tf, opcode);
  fi_name(o, ap, file);
  if (opcode == STMT_CLOSE) {
    o[11] = '1';
  } else if (opcode == STMT_IF_EXIST) {
    o[11] = 0;  // fail type: the outcome alone
  } else {
    o[11] = '0';
    o[12] = 2;
  }
  emit(b);
}

void bld_write_stmt(DbStmt* b, const char* tf, const char* file) {
  uint8_t* o = start(b, tf, STMT_WRITE_OLD);
  fi_name(o, "0DN", file);
  o[11] = 2;
  emit(b);
}

void bld_eop_rewrite(DbStmt* b, const char* tf) {
  uint8_t* o = start(b, tf, STMT_REWRITE_OLD);
  fi_name(o, "0LA", "ENTRY   ");
  o[11] = 2;
  emit(b);
}

// An empty `key_field` leaves the key name at bytes 13 to 34 blank.
void bld_read_stmt(DbStmt* b, const char* tf, const char* ap, const char* file, uint8_t hold, uint8_t fail,
                   const std::string& key_field) {
  uint8_t* o = start(b, tf, STMT_READ_OLD);
  fi_name(o, ap, file);
  o[11] = hold;
  o[12] = fail;
  put_text(o + 13, 22, key_field);
  emit(b);
}

// Reads with hold 1, since the ENTRY record is rewritten later by bld_eop_rewrite.
void bld_read_entry_stmt(DbStmt* b, const char* tf) { bld_read_stmt(b, tf, "0LA", "ENTRY   ", 1, 2, ""); }

void bld_store_stmt(DbStmt* b, const char* tf, uint8_t kind, const DbRef& what) {
  store_restore(b, tf, STMT_STORE, kind, what);
}
void bld_restore_stmt(DbStmt* b, const char* tf, uint8_t kind, const DbRef& what) {
  store_restore(b, tf, STMT_RESTORE, kind, what);
}

void bld_overflow_stmt(DbStmt* b, const char* tf, const std::string& label) {
  label_stmt(b, tf, STMT_OVERFLOW, label);
}
void bld_goto_stmt(DbStmt* b, const char* tf, const std::string& label) { label_stmt(b, tf, STMT_GOTO, label); }
void bld_label_stmt(DbStmt* b, const char* tf, const std::string& label) { label_stmt(b, tf, STMT_LABEL, label); }

void bld_trap_stmt(DbStmt* b) {
  // The variable only has to exist; its value is not looked at. When it does, the statements that
  // follow in the same numbering run are one number higher.
  if (std::getenv("KIVO_TRAP_RESTRUCT") == nullptr) return;
  start(b, nullptr, STMT_TRAP);
  emit(b);
}

void bld_end_stmt(DbStmt* b, const char* tf, uint16_t opcode) {
  start(b, tf, opcode);
  emit(b);
}

void bld_msg_stmt(DbStmt* b, const char* tf, const std::string& text) {
  put_text(start(b, tf, STMT_WARNING), kWarningLen, text.substr(0, kWarningLen));
  emit(b);
}

// Leaves `b` at the end event point with two statements written, so what the caller adds next
// belongs there and starts at number 3.
void bld_eop(DbStmt* b, const char* file) {
  db_stmt_ep(b, DB_EP_END, true);
  bld_fi_stmt(b, nullptr, STMT_CLOSE, "0DN", file);
  bld_fi_stmt(b, nullptr, STMT_CLOSE, "0DO", file);
}

// The read replaces the ENTRY values in memory, so they are stored before it and restored after
// it; the rewrite then writes the restored values to the record just read with hold.
void bld_eop_re_store(DbStmt* b) {
  const DbRef entry{"0LA", "ENTRY", 0, 0};
  bld_store_stmt(b, nullptr, kStoreEntry, entry);
  bld_read_entry_stmt(b, nullptr);
  bld_restore_stmt(b, nullptr, kStoreEntry, entry);
  bld_eop_rewrite(b, nullptr);
}

void bld_loop(DbStmt* b, const char* tf, const uint8_t* new_el, const uint8_t* old_el, uint16_t n) {
  uint8_t* o = start(b, tf, STMT_BEG_LOOP);
  o[0] = 'A';
  o[1] = 'I';
  // The letters and this kind form the same four bytes that put_occ writes for a db_loop_fld
  // reference.
  put_le16(o + 2, 1);
  // Written as 16-bit words from byte 4 on, so the bound `n` stands at bytes 8 and 9.
  const uint16_t words[] = {1, 0, n, 0, 1, 0};
  for (size_t i = 0; i < 6; ++i) put_le16(o + 4 + 2 * i, words[i]);
  emit(b);
  // The body is the sequence of copy_one with loop references on both sides; `tf` applies to the
  // begin statement only.
  const std::string name = name_of(new_el);
  bld_overflow_stmt(b, nullptr, name + "OVERFLOW");
  bld_full_set(b, nullptr, db_loop_fld("0DN", trimmed(new_el + de::name, 22)),
               db_loop_fld("0DO", trimmed(old_el + de::name, 22)));
  bld_goto_stmt(b, nullptr, name + "CONTINUE");
  bld_label_stmt(b, nullptr, name + "OVERFLOW");
  bld_restore_stmt(b, nullptr, kStoreAtOcc, db_loop_fld("0DN", trimmed(new_el + de::name, 22)));
  bld_label_stmt(b, nullptr, name + "CONTINUE");
  o = start(b, nullptr, STMT_END_LOOP);
  o[0] = 'A';
  o[1] = 'I';
  put_le16(o + 2, 1);
  emit(b);
}

// Numbering restarts at each of the three event points. DB_OLD_ELEM and DB_NEW_ELEM must be filled
// before the call, as the field copies are worked out from them.
void bld_restruct_stmts(const PATH* path, DbCtx* ctx, DbStmt* b) {
  const char* file = path->path_nam;
  const std::string name(file, 8);
  // Start of Process.
  db_stmt_ep(b, DB_EP_START, true);
  bld_trap_stmt(b);
  bld_pdf_set(b, nullptr, "OLD FI AP", path->path_ap, 3);
  bld_pdf_set(b, nullptr, "OLD FI VER", path->path_ver, 2);
  bld_pdf_set(b, nullptr, "OLD FI NAM", path->path_nam, 8);
  bld_pdf_set(b, nullptr, "OLD DB", path->path_db, 3);
  bld_pdf_set(b, nullptr, "OLD SRC AP", path->path_src_ap, 3);
  bld_pdf_set(b, nullptr, "OLD SRC VER", path->path_src_ver, 2);
  bld_fi_stmt(b, nullptr, STMT_OPEN, "0DO", file);
  status_and_end(b, 104210, STMT_END);
  bld_fi_stmt(b, nullptr, STMT_CREATE, "0DN", file);
  status_and_end(b, 104220, STMT_END);
  bld_token_set(b, nullptr, entry_field("ENTRY RESTRUCT STAT1"), 104260);
  bld_restore_stmt(b, nullptr, kStoreRecord, DbRef{"0DO", name, 0, 0});
  // Post PCF Read.
  db_stmt_ep(b, DB_EP_POST_READ, true);
  bld_trap_stmt(b);
  // The copies fill the new record, so they have to precede the write statement.
  const std::string key = bld_post_pcf_read(b, ctx);
  bld_write_stmt(b, nullptr, file);
  // Restoring the whole old record would also replace its key field. The key is therefore stored
  // before that and put back after it; with no key found both statements are left out.
  if (!key.empty()) bld_store_stmt(b, nullptr, kStoreField, DbRef{"0DO", key, 0, 0});
  bld_restore_stmt(b, nullptr, kStoreRecord, DbRef{"0DO", name, 0, 0});
  if (!key.empty()) bld_restore_stmt(b, nullptr, kStoreField, DbRef{"0DO", key, 0, 0});
  status_and_end(b, 300490, STMT_END);
  // End of Process.
  bld_eop(b, file);
  bld_trap_stmt(b);
  bld_eop_re_store(b);
}

// Numbers run through all three event points here. The two switches are characters, not binary
// flags, and a null `elem` turns the look-ups off just as any `check_lookups` other than '1' does.
void bld_vfy_ep(const PATH* path, ARB* elem, ARB* stmt, char check_lookups, char check_blank_values) {
  DbStmt b;
  b.stmt = stmt;
  const std::string ap(path->path_ap, 3);
  const char* file = path->path_nam;
  db_stmt_ep(&b, DB_EP_START, true);
  bld_read_entry_stmt(&b, nullptr);
  bld_full_set(&b, nullptr, entry_field("ENTRY RESTRUCT STAT1"), db_lit(""));
  bld_fi_stmt(&b, nullptr, STMT_OPEN, ap.c_str(), file);
  status_and_end(&b, 104210, STMT_END_PROC);

  db_stmt_ep(&b, DB_EP_POST_READ, false);
  bld_trap_stmt(&b);
  uint8_t* o = start(&b, nullptr, STMT_VERIFY);
  std::memcpy(o + 4, ap.data(), 3);
  put_text(o + 7, 22, std::string(file, 8));
  o[30] = 3;
  o[31] = 1;
  emit(&b);
  if (check_lookups == '1' && elem != nullptr) {
    const std::vector<std::vector<uint8_t>> elems =
        db_file_recs(elem, 2, file, de::file, kDelemSize, "ELEMENT file start");
    for (const auto& e : elems) {
      if (std::memcmp(e.data() + kElRefAp, "   ", 3) == 0) continue;
      const std::string field = trimmed(e.data() + de::name, 22);
      const std::string ref_ap(reinterpret_cast<const char*>(e.data()) + kElRefAp, 3);
      const std::string ref_file(reinterpret_cast<const char*>(e.data()) + kElRefFile, 8);
      const std::string ref_field = trimmed(e.data() + kElRefField, 22);
      const DbRef own = db_fld(ap, field);
      // With '0' the field is compared with the literal. Otherwise it is compared with itself,
      // which holds for any value, so the statements below hang on an IF in both cases.
      if (check_blank_values == '0') bld_if_stmt(&b, nullptr, own, db_lit(""), kRelNe);
      else bld_if_stmt(&b, nullptr, own, own, kRelEq);
      // A referenced file that does not exist fails its look-ups like a
      // value without its record: the process never opens it, so its
      // read is not reached.
      const std::string warning = lookup_warning(field, ref_field);
      bld_fi_stmt(&b, "T", STMT_IF_EXIST, ref_ap.c_str(), ref_file.c_str());
      // The value goes into the referenced file's key field first, because the read that follows
      // looks the record up by that field.
      bld_full_set(&b, "TT", db_fld(ref_ap, ref_field), own);
      bld_read_stmt(&b, "TT", ref_ap.c_str(), ref_file.c_str(), 0, 0, ref_field);
      // The column shows which test failed: "TTF" is a read without a record, "TF" a file that
      // does not exist. Both give the same text.
      bld_msg_stmt(&b, "TTF", warning);
      bld_msg_stmt(&b, "TF", warning);
    }
  }

  db_stmt_ep(&b, DB_EP_END, false);
  bld_trap_stmt(&b);
  bld_if_stmt(&b, nullptr, db_fld("0LA", "WARNINGS"), db_lit("0"), kRelNe);
  bld_token_set(&b, "T", entry_field("ENTRY RESTRUCT STAT1"), 1220);
  // Carries no T/F condition and comes last, so ENTRY is rewritten with or without warnings and
  // includes the status set just above.
  bld_eop_rewrite(&b, nullptr);
}

// `rec` must have room for 232 bytes; bytes 169 to 193 become blanks.
void db_param_rec(uint8_t* rec) {
  std::memset(rec, 0, 232);
  std::memset(rec + 169, ' ', 25);
}

// Fills 440 bytes, and `file` must supply 8 characters, padded if shorter.
void db_process_rec(uint8_t* rec, const char* file) {
  std::memset(rec, 0, 440);
  rec[0] = kOwnerKind;
  put_text(rec + 1, 30, kOwner);
  rec[31] = '1';
  put_text(rec + 39, 30, kOwner);
  rec[70] = '0';
  rec[71] = 0;
  std::memset(rec + 90, ' ', 4);
  std::memcpy(rec + 106, "111", 3);
  std::memcpy(rec + 111, "0DO", 3);
  std::memcpy(rec + 114, file, 8);
  std::memset(rec + 133, ' ', 22);
  std::memset(rec + 246, ' ', 60);
  // Has to follow the blanking of bytes 246 to 305, which would wipe the two quotes.
  rec[246] = rec[247] = '"';
  std::memcpy(rec + 368, "RESTRUCT", 8);
  rec[376] = '0';
}

// Fills 976 bytes under the same owner kind and name as the process record.
void db_frame_rec(uint8_t* rec) {
  std::memset(rec, 0, 976);
  rec[0] = kOwnerKind;
  put_text(rec + 1, 30, kOwner);
  rec[31] = 0;
  put_le32(rec + 32, 1);
  rec[66] = 1;
}
