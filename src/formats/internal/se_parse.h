// The statement vocabulary and parser of the statement editor: the operand
// descriptors of every opcode, the 152-byte statement record (STMT design
// file) and the parser of one statement line into that record.
//
// A statement line is laid out as the editor shows it: the five T/F
// condition characters in columns 1-5, the verb (as verb_spell_tbl spells
// it) in columns 7-14 and the operand text from column 16, each operand at
// its descriptor's column in its display width. se_layout_line builds such
// a line from operand texts given one after the other, so that other
// writers of statements (kivo-mkdata) go through the same parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Statement record.
inline constexpr size_t kStmtRecSize = 152;
inline constexpr size_t kStmtOwnerType = 0;   // process type (1)
inline constexpr size_t kStmtOwnerName = 1;   // process name (30)
inline constexpr size_t kStmtFrameType = 31;  // (1)
inline constexpr size_t kStmtFrameNo = 32;    // u32
inline constexpr size_t kStmtImage = 36;      // (1)
inline constexpr size_t kStmtSlot = 37;       // (1)
inline constexpr size_t kStmtChild = 40;      // u32
inline constexpr size_t kStmtEp = 44;         // event-point code (1)
inline constexpr size_t kStmtSeq = 48;        // u32
// The audit fields: the added and the changed stamp (u32 day number, u32
// hundredths of a second since midnight; day kStmtNoStamp: none), who
// added the statement and who changed it last (3-character user ids,
// blank: none).
inline constexpr size_t kStmtAdded = 56;
inline constexpr size_t kStmtChanged = 64;
inline constexpr size_t kStmtAddedBy = 72;
inline constexpr size_t kStmtChangedBy = 75;
inline constexpr uint32_t kStmtNoStamp = 0xFFFFFFFFu;
inline constexpr size_t kStmtTf = 78;         // five T/F characters
inline constexpr size_t kStmtOpcode = 84;     // u16; 124: no statement
inline constexpr size_t kStmtOperands = 88;   // 64-byte operand area
inline constexpr size_t kStmtOperandLen = 64;
inline constexpr uint16_t kStmtNoOpcode = 124;

// Statement line: T/F at 0-4, verb at 6-13, operand column c at 15 + c.
inline constexpr size_t kSeLineWidth = 80;
inline constexpr size_t kSeLineOperands = 15;

// Operand kinds.
enum : uint16_t {
  XME_TEXT = 1, XME_AP, XME_FIELD, XME_OCC, XME_OCC1, XME_PROC, XME_INVOC, XME_FAIL, XME_REL, XME_ARITH,
  XME_YN, XME_DIGIT, XME_POS, XME_FILE, XME_INEX, XME_LOOPVAR, XME_LOOPVAL, XME_DATEPART, XME_AREA,
  XME_AREA_ALL, XME_LONGSHORT, XME_TEMPNAME, XME_FROMINTO, XME_HOLD, XME_FILLER, XME_CACHE, XME_FLDFI,
  XME_COPYSRC, XME_FLDFI2
};
// Operand flags.
enum : uint16_t { XME_REQUIRED = 0x01, XME_DFLT = 0x02, XME_DFLT_Y = 0x04, XME_DFLT_N = 0x08, XME_DFLT_1 = 0x80 };
inline constexpr uint16_t kSeHidden = 0xFFFF;  // column of an operand not shown

// One operand of an opcode's row: offset in the operand area, column in
// the operand text (kSeHidden: not shown), stored length, display width,
// kind, flags.
struct SeOperandDesc {
  uint16_t off, col, len, width, kind, flags;
};

// The row of an opcode (0-123): its descriptors in order; null and 0 for
// an opcode outside the table.
const SeOperandDesc* xme_stmt_desc(int opcode, size_t* count);

// An occurrence (4 bytes: i16 value, u16 kind 0 number, 1 name of a loop
// index, 2 none) parsed from its display text by the rules of the
// operand kind (XME_OCC, XME_OCC1, XME_POS, XME_LOOPVAR, XME_LOOPVAL).
// Returns 1 valid, 2 blank (kind none), 0 invalid.
int se_get_occ(const char* text, size_t width, uint16_t kind, uint8_t out[4]);

// The display text of one stored operand, the parser's inverse: d.width
// characters into out, blank-filled. Occurrences: a number of 0 or more as
// its last three digits ("001"), -1 to -99 as "-" and two digits, smaller
// as "???", a name as its letters, none as blanks; "0LA" as dashes; words
// from the spelling tables. False when nothing is drawn (a coded value
// that matches no word leaves the template; a CACHE value shows "NONE").
bool se_show_operand(const SeOperandDesc& d, const uint8_t* store, char* out);

// First error of a parse: severity 2 refuses the line; the column is the
// line's 1-based column (1 the T/F text, 7 the verb, 16 + an operand's).
struct SeParseErr {
  uint32_t severity = 0;
  uint32_t msg = 0;
  uint32_t column = 0;
};

// The validator's reports into an error block (nothing when err is null):
// report_msg with the column given; report_err with the column of the
// opcode's descriptor whose operand offset is `offset` (an operand
// column, which the editor's parser turns into a line column; the column
// is left as it was when no descriptor has that offset), and nothing at
// all when msg is 0. Both return the severity.
uint32_t report_msg(SeParseErr* err, uint32_t msg, uint32_t severity, uint32_t column);
uint32_t report_err(SeParseErr* err, uint32_t msg, uint32_t severity, uint16_t offset, int opcode);

// The audit fields of a writer that does not stamp: no added and no
// changed stamp, blank user ids.
void se_stmt_no_audit(uint8_t* rec);

// The record of a statement's owner and place, before its line is parsed:
// binary zeros, blanks at 38-39 and 45-47, no audit stamps, blank T/F text
// and byte 83, opcode 124, blanks at 86-87, blank operands.
struct SeStmtOwner {
  uint8_t type = 0;
  std::string name;
  uint8_t frame_type = 0;
  uint32_t frame = 0;
  uint8_t image = 0;
  uint8_t slot = 0;
  uint32_t child = 0;
  uint8_t ep = 0;
  uint32_t seq = 0;
};
void se_stmt_init(uint8_t* rec, const SeStmtOwner& owner);

// Parses one statement line (len characters, blank-filled to the line
// width) into rec's T/F text, opcode and operand area. Returns 1 when the
// statement is accepted; 0 with the error in err. The checks are those that
// need no dictionary: T/F text, verb, operand forms, required operands, a
// blank field after an application; a commented-out statement ("C" or "*"
// in column 1) is accepted after its verb.
int se_parse_line(const char* line, size_t len, uint8_t* rec, SeParseErr* err);

// What a parse learnt beside the record: `expanded` when the line must be
// shown again from the record (an invocation type typed shorter than its
// word, blank included), `field_area` when an area operand reads FIELD,
// `pm` when an arithmetic operator is "P" or "M", `required_col` the
// smallest line column of a required operand that is not valid (0 for
// none), and each descriptor's state in row order (1 valid, 2 blank, 0
// invalid; fillers and hidden operands 1).
struct SeParseInfo {
  bool expanded = false;
  bool field_area = false;
  bool pm = false;
  uint32_t required_col = 0;
  std::vector<uint8_t> states;
};
// se_parse_line, telling what it learnt into *info.
int se_parse_line_ex(const char* line, size_t len, uint8_t* rec, SeParseErr* err, SeParseInfo* info);

// The finding of one shown operand that needs no dictionary, from its
// parse state (1 valid, 2 blank, 0 invalid) and whether an application
// operand with text stands before it: the message of its kind when
// invalid, 300070 when required and blank, 103050 for a blank field after
// an application where the verb needs the field; 0 for none. The parser
// and the editor's validator both ask it.
uint32_t se_operand_finding(const SeOperandDesc& d, int opcode, uint8_t state, bool app);

// Builds the statement line of T/F text, verb and the operand texts, given
// in the order of the opcode's shown operands by column (missing ones at
// the end are blank). Returns 1, or 0 with err (column 7: unknown verb;
// column 16 + the operand's column: text wider than the operand; column 0:
// more operands than the row shows).
int se_layout_line(const std::string& tf, const std::string& verb, const std::vector<std::string>& operands,
                   std::string* line, SeParseErr* err);

// ---------------------------------------------------------------- spellings
//
// The words the renderer and the parser use, in the session's language:
// each entry the text of a message, or the built-in text when the message
// is absent. Until load_ilf_spellings runs (kivo-mkdata never runs it)
// every table holds its built-in texts.
//
// opcode_tbl: verbs, 8 characters blank-filled (messages 105000 + 10 x n
// for opcodes 0 to 99; the numbers of opcodes 100 to 123 would be those of
// the area words and templates, so those verbs keep their built-in text).
// area_spell_tbl 1-9, compare_spell_tbl 0-2, temp_spell_tbl 1-2 ("FROM",
// "INTO"), invoc_spell_tbl 0-2 and ilf_spell_tbl (the keyword template
// drawn at line column 16 before the operands, "" for none) by opcode.
inline constexpr size_t kSeVerbLen = 8;
extern char opcode_tbl[kStmtNoOpcode][kSeVerbLen + 1];
extern std::string area_spell_tbl[10];
extern std::string compare_spell_tbl[3];
extern std::string temp_spell_tbl[3];
extern std::string invoc_spell_tbl[3];
extern std::string ilf_spell_tbl[kStmtNoOpcode];

// One entry: message `msg` (its first 80 characters) or `dflt` when the
// message is absent or msg is 0; `len` non-zero cuts or blank-fills it to
// exactly len characters.
void load_spell(std::string* entry, uint32_t msg, size_t len, const char* dflt);
// Reloads every table when the session's language differs from the one
// they were loaded for (the first call always loads). Returns 1 when it
// loaded, 0 when the tables were current.
int load_ilf_spellings();
// A session's start (se_init) asks for the tables of its language without
// reading them: some 150 messages, which most sessions never show. The
// readers of the tables (se_verb_opcode, se_parse_line, se_show_operand,
// the statement generator) then load them at their first use, through
// se_spellings_in_use, as load_ilf_spellings would; a program that never
// asked (kivo-mkdata) keeps the built-in texts.
void se_spellings_due();
void se_spellings_in_use();
// The opcode of an 8-character verb: the first entry of opcode_tbl (0 to
// 123, in order) that equals it exactly, case included; -1 for none. The
// built-in spellings are not tried when the language spells a verb
// otherwise.
int se_verb_opcode(const char* verb, size_t len);
