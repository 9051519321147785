// The statement verbs: one line of STMT_LIST a verb. The 16-bit opcode of
// a statement record names its line; the verb table (verb_spell_tbl, the
// verbs as the statement editor spells them), the rows of operand
// descriptors (formats/se_parse.cpp), the statement compilers (cmpl_fns,
// compiler/sccmpl.cpp) and the opcode constants are all expanded from the
// list, so a verb is described once.
#pragma once

#include <cstddef>
#include <cstdint>

// What a verb is besides its text and layout.
enum : uint8_t {
  kVerbOld = 0x01,         // the older form of a file statement, spelt in lower case
  kVerbBlankField = 0x02,  // its field may stay blank after an application (AT FIELD, the record reads)
  kVerbTokens = 0x04,      // a coded field's token literal is shown as its text (IF, AND, OR, SET)
};

// X(name, opcode, verb, layout, compiler, flags): the opcode's constant;
// the opcode, one line each from 0 in order; the verb, 8 characters,
// blank-padded; the layout, the number of its row of operand descriptors
// (verbs of one number share the row); the statement compiler, named only
// where the compiler expands the list; the flags above.
// clang-format off
#define STMT_LIST(X) \
  X(STMT_COMMENT,        0, "*       ",  1, cmpl_comment,     0) \
  X(STMT_COMMENT2,       1, "**      ",  1, cmpl_comment,     0) \
  X(STMT_ACTION,         2, "ACTION  ",  2, cmpl_proc,        0) \
  X(STMT_AND,            3, "AND     ",  3, cmpl_if_and_or,   kVerbTokens) \
  X(STMT_APPEND,         4, "APPEND  ",  4, cmpl_append,      0) \
  X(STMT_AT_FIELD,       5, "AT FIELD",  5, cmpl_pos,         kVerbBlankField) \
  X(STMT_BEG_AT,         6, "BEG AT  ",  6, cmpl_beg_at,      0) \
  X(STMT_BEG_LOOP,       7, "BEG LOOP",  7, cmpl_beg_loop,    0) \
  X(STMT_BEG_READ_OLD,   8, "beg read",  8, cmpl_beg_read,    kVerbOld | kVerbBlankField) \
  X(STMT_BLANK,          9, "BLANK   ",  5, cmpl_chr,         0) \
  X(STMT_BLINK,         10, "BLINK   ",  5, cmpl_chr,         0) \
  X(STMT_BRIGHT,        11, "BRIGHT  ",  5, cmpl_chr,         0) \
  X(STMT_CALC,          12, "CALC    ",  9, cmpl_calc,        0) \
  X(STMT_CALL,          13, "CALL    ", 10, cmpl_call,        0) \
  X(STMT_CANCEL,        14, "CANCEL  ",  1, cmpl_msg,         0) \
  X(STMT_CLOSE,         15, "CLOSE   ", 11, cmpl_close,       0) \
  X(STMT_CNV_BIN,       16, "CNV BIN ", 12, cmpl_cnv_bin,     0) \
  X(STMT_CNV_FLT,       17, "CNV FLT ", 13, cmpl_dummy,       0) \
  X(STMT_CNV_TEXT,      18, "CNV TEXT", 14, cmpl_cnv_text,    0) \
  X(STMT_CNV_ZONE,      19, "CNV ZONE", 13, cmpl_dummy,       0) \
  X(STMT_COMPUTE,       20, "COMPUTE ", 15, cmpl_compute,     0) \
  X(STMT_COPY,          21, "COPY    ", 16, cmpl_copy,        0) \
  X(STMT_CREATE,        22, "CREATE  ", 17, cmpl_create,      0) \
  X(STMT_DATE_ADD,      23, "DATE ADD", 18, cmpl_date_add,    0) \
  X(STMT_DATE_BTW,      24, "DATE BTW", 18, cmpl_date_btw,    0) \
  X(STMT_DEFINE,        25, "DEFINE  ", 19, cmpl_def,         0) \
  X(STMT_DELETE,        26, "DELETE  ", 20, cmpl_delete,      0) \
  X(STMT_DIM,           27, "DIM     ",  5, cmpl_chr,         0) \
  X(STMT_DISPLAY,       28, "DISPLAY ",  5, cmpl_chr,         0) \
  X(STMT_END,           29, "END     ", 21, cmpl_end,         0) \
  X(STMT_END_AT,        30, "END AT  ",  6, cmpl_end_at,      0) \
  X(STMT_END_LOOP,      31, "END LOOP", 22, cmpl_end_loop,    0) \
  X(STMT_END_PROC,      32, "END PROC", 21, cmpl_end_proc,    0) \
  X(STMT_END_READ_OLD,  33, "end read", 20, cmpl_end_read,    kVerbOld) \
  X(STMT_ERROR,         34, "ERROR   ",  1, cmpl_msg,         0) \
  X(STMT_EXIT,          35, "EXIT    ", 21, cmpl_exit,        0) \
  X(STMT_GOSUB,         36, "GOSUB   ", 23, cmpl_gosub,       0) \
  X(STMT_GOTO,          37, "GOTO    ", 24, cmpl_goto,        0) \
  X(STMT_IF,            38, "IF      ",  3, cmpl_if_and_or,   kVerbTokens) \
  X(STMT_IF_EXIST,      39, "IF EXIST", 25, cmpl_if_exist,    0) \
  X(STMT_INPUT,         40, "INPUT   ",  2, cmpl_proc,        0) \
  X(STMT_INVERSE,       41, "INVERSE ",  5, cmpl_chr,         0) \
  X(STMT_LABEL,         42, "LABEL   ", 24, cmpl_label,       0) \
  X(STMT_LOGOUT,        43, "LOGOUT  ", 26, cmpl_logout,      0) \
  X(STMT_MENU,          44, "MENU    ",  2, cmpl_proc,        0) \
  X(STMT_MESSAGE,       45, "MESSAGE ",  1, cmpl_msg,         0) \
  X(STMT_NO_INPUT,      46, "NO INPUT",  5, cmpl_chr,         0) \
  X(STMT_NO_TRACE,      47, "NO TRACE",  1, cmpl_dummy,       0) \
  X(STMT_NO_ULINE,      48, "NO ULINE",  5, cmpl_chr,         0) \
  X(STMT_NORMAL,        49, "NORMAL  ",  5, cmpl_chr,         0) \
  X(STMT_OK_INPUT,      50, "OK INPUT",  5, cmpl_chr,         0) \
  X(STMT_OPEN,          51, "OPEN    ", 27, cmpl_open,        0) \
  X(STMT_OR,            52, "OR      ",  3, cmpl_if_and_or,   kVerbTokens) \
  X(STMT_OUTPUT,        53, "OUTPUT  ",  2, cmpl_proc,        0) \
  X(STMT_OVERFLOW,      54, "OVERFLOW", 28, cmpl_overflow,    0) \
  X(STMT_PASS,          55, "PASS    ", 29, cmpl_pass,        0) \
  X(STMT_POSITION,      56, "POSITION",  5, cmpl_pos,         0) \
  X(STMT_PRINT,         57, "PRINT   ", 30, cmpl_print,       0) \
  X(STMT_QUERY,         58, "QUERY   ",  2, cmpl_proc,        0) \
  X(STMT_READ_OLD,      59, "read    ", 31, cmpl_read,        kVerbOld | kVerbBlankField) \
  X(STMT_READNEXT_OLD,  60, "readnext", 31, cmpl_readnext,    kVerbOld | kVerbBlankField) \
  X(STMT_RECEIVE,       61, "RECEIVE ", 32, cmpl_receive,     0) \
  X(STMT_RESTORE,       62, "RESTORE ", 33, cmpl_xxstore,     0) \
  X(STMT_RETURN,        63, "RETURN  ", 34, cmpl_return,      0) \
  X(STMT_REWRITE_OLD,   64, "rewrite ", 25, cmpl_rewrite,     kVerbOld) \
  X(STMT_RUN,           65, "RUN     ", 35, cmpl_run,         0) \
  X(STMT_SCAN,          66, "SCAN    ", 13, cmpl_scan,        0) \
  X(STMT_SCRATCH,       67, "SCRATCH ", 36, cmpl_scratch,     0) \
  X(STMT_SELECT,        68, "SELECT  ", 37, cmpl_select,      0) \
  X(STMT_SET,           69, "SET     ", 38, cmpl_set,         kVerbTokens) \
  X(STMT_SET_DATE,      70, "SET DATE", 39, cmpl_set_date,    0) \
  X(STMT_SET_DAY,       71, "SET DAY ", 40, cmpl_set_day,     0) \
  X(STMT_SET_MNTH,      72, "SET MNTH", 40, cmpl_set_mnth,    0) \
  X(STMT_SET_TEMP,      73, "SET TEMP", 41, cmpl_set_temp,    0) \
  X(STMT_SET_TOT,       74, "SET TOT ", 12, cmpl_set_tot,     0) \
  X(STMT_STORE,         75, "STORE   ", 33, cmpl_xxstore,     0) \
  X(STMT_SUBR,          76, "SUBR    ",  2, cmpl_proc,        0) \
  X(STMT_TIMEOUT,       77, "TIMEOUT ", 42, cmpl_timeout,     0) \
  X(STMT_TOTAL,         78, "TOTAL   ", 15, cmpl_total,       0) \
  X(STMT_VERSION,       79, "VERSION ",  1, cmpl_dummy,       0) \
  X(STMT_TRAP,          80, "TRAP    ", 21, cmpl_trap,        0) \
  X(STMT_ULINE,         81, "ULINE   ",  5, cmpl_chr,         0) \
  X(STMT_UNDEFINE,      82, "UNDEFINE", 19, cmpl_def,         0) \
  X(STMT_WARNING,       83, "WARNING ",  1, cmpl_msg,         0) \
  X(STMT_WRITE_OLD,     84, "write   ", 25, cmpl_write,       kVerbOld) \
  X(STMT_FREE_ALL,      85, "FREE ALL", 21, cmpl_dummy,       0) \
  X(STMT_DEBUG,         86, "DEBUG   ", 43, cmpl_dummy,       0) \
  X(STMT_UPDATE,        87, "UPDATE  ",  2, cmpl_proc,        0) \
  X(STMT_JOB,           88, "JOB     ",  2, cmpl_proc,        0) \
  X(STMT_INQUIRY,       89, "INQUIRY ",  2, cmpl_proc,        0) \
  X(STMT_STATUS,        90, "STATUS  ",  2, cmpl_proc,        0) \
  X(STMT_DISP,          91, "DISP    ",  2, cmpl_proc,        0) \
  X(STMT_FONT,          92, "FONT    ",  5, cmpl_chr,         0) \
  X(STMT_COLOR,         93, "COLOR   ",  5, cmpl_chr,         0) \
  X(STMT_PICTURE,       94, "PICTURE ",  5, cmpl_chr,         0) \
  X(STMT_BROWSE,        95, "BROWSE  ",  5, cmpl_browse,      0) \
  X(STMT_VERIFY,        96, "VERIFY  ", 44, cmpl_vfy,         0) \
  X(STMT_GETATTR,       97, "GETATTR ", 45, cmpl_getprop,     0) \
  X(STMT_PUTATTR,       98, "PUTATTR ", 46, cmpl_putprop,     0) \
  X(STMT_DELATTR,       99, "DELATTR ", 47, cmpl_delprop,     0) \
  X(STMT_MOVEATTR,     100, "MOVEATTR", 48, cmpl_moveprop,    0) \
  X(STMT_GETATTRS,     101, "GETATTRS", 49, cmpl_getprec,     0) \
  X(STMT_PUTATTRS,     102, "PUTATTRS", 49, cmpl_putprec,     0) \
  X(STMT_DELATTRS,     103, "DELATTRS", 49, cmpl_delprec,     0) \
  X(STMT_REFRESH,      104, "REFRESH ",  1, cmpl_msg,         0) \
  X(STMT_ENABLE,       105, "ENABLE  ",  5, cmpl_enable,      0) \
  X(STMT_DISABLE,      106, "DISABLE ",  5, cmpl_enable,      0) \
  X(STMT_COMMIT,       107, "COMMIT  ", 21, cmpl_commit,      0) \
  X(STMT_ROLLBACK,     108, "ROLLBACK", 34, cmpl_rollback,    0) \
  X(STMT_SAVEPNT,      109, "SAVEPNT ", 50, cmpl_savepoint,   0) \
  X(STMT_READ,         110, "READ    ", 51, cmpl_read,        kVerbBlankField) \
  X(STMT_READNEXT,     111, "READNEXT", 51, cmpl_readnext,    kVerbBlankField) \
  X(STMT_BEG_READ,     112, "BEG READ", 52, cmpl_beg_read,    kVerbBlankField) \
  X(STMT_END_READ,     113, "END READ", 53, cmpl_end_read,    0) \
  X(STMT_WRITE,        114, "WRITE   ", 54, cmpl_write,       0) \
  X(STMT_REWRITE,      115, "REWRITE ", 54, cmpl_rewrite,     0) \
  X(STMT_USE_CC,       116, "USE CC  ", 20, cmpl_use_cc,      0) \
  X(STMT_IF_DIFF,      117, "IF DIFF ", 55, cmpl_compare,     0) \
  X(STMT_LOCAL,        118, "LOCAL   ", 56, cmpl_local,       0) \
  X(STMT_CNV_PORT,     119, "CNV PORT", 14, cmpl_cnv_text,    0) \
  X(STMT_PUSH,         120, "PUSH    ", 33, cmpl_xxstore,     0) \
  X(STMT_POP,          121, "POP     ", 33, cmpl_xxstore,     0) \
  X(STMT_UNPACK,       122, "UNPACK  ", 57, cmpl_unpack,      0) \
  X(STMT_READPREV,     123, "READPREV", 51, cmpl_readprev,    kVerbBlankField)

// clang-format on

#define STMT_ENUM_ROW(name, op, verb, layout, compiler, flags) name = op,
enum StmtOp : uint16_t { STMT_LIST(STMT_ENUM_ROW) };
#undef STMT_ENUM_ROW

// One verb of STMT_LIST.
struct StmtInfo {
  uint16_t op;
  const char* verb;
  uint8_t layout;
  uint8_t flags;
};
#define STMT_INFO_ROW(name, op, verb, layout, compiler, flags) StmtInfo{name, verb, layout, flags},
inline constexpr StmtInfo kStmtInfo[] = {STMT_LIST(STMT_INFO_ROW)};
#undef STMT_INFO_ROW

inline constexpr int kScVerbCount = int(sizeof kStmtInfo / sizeof kStmtInfo[0]);

// The tables below are indexed by opcode: the lines hold every opcode from
// 0 in order, each verb of exactly 8 characters.
constexpr bool stmt_list_in_order() {
  for (int i = 0; i < kScVerbCount; ++i) {
    if (kStmtInfo[i].op != i) return false;
    for (int k = 0; k < 8; ++k)
      if (kStmtInfo[i].verb[k] == '\0') return false;
    if (kStmtInfo[i].verb[8] != '\0') return false;
  }
  return true;
}
static_assert(kScVerbCount == 124 && stmt_list_in_order(), "STMT_LIST: one line an opcode from 0, in order");

// True when the verb of opcode op carries flag (false for no verb).
constexpr bool stmt_has(int op, uint8_t flag) {
  return op >= 0 && op < kScVerbCount && (kStmtInfo[op].flags & flag) != 0;
}

// One entry an opcode, 8 characters and a NUL.
extern const char verb_spell_tbl[kScVerbCount][9];

// The opcode of a verb, compared exactly (case included) with the table's
// entries after blank-padding the text to 8 characters; -1 when none is
// equal or the text is longer than 8 characters.
int sc_verb_opcode(const char* verb, size_t len);

// The verbs as the portable converter spells them (ilf_tbl): the editor's
// spelling but for SAVEPNT, "SAVE PNT".
extern const char (&ilf_tbl)[kScVerbCount][9];
// The opcode of a verb of ilf_tbl, compared as sc_verb_opcode does; -1
// when none is equal.
int ilf_verb_opcode(const char* verb, size_t len);
