// The statement verbs (scverb.h).
#include "formats/scverb.h"

#include <cstring>

const char verb_spell_tbl[kScVerbCount][9] = {
    "*       ",  // 0
    "**      ",  // 1
    "ACTION  ",  // 2
    "AND     ",  // 3
    "APPEND  ",  // 4
    "AT FIELD",  // 5
    "BEG AT  ",  // 6
    "BEG LOOP",  // 7
    "beg read",  // 8
    "BLANK   ",  // 9
    "BLINK   ",  // 10
    "BRIGHT  ",  // 11
    "CALC    ",  // 12
    "CALL    ",  // 13
    "CANCEL  ",  // 14
    "CLOSE   ",  // 15
    "CNV BIN ",  // 16
    "CNV FLT ",  // 17
    "CNV TEXT",  // 18
    "CNV ZONE",  // 19
    "COMPUTE ",  // 20
    "COPY    ",  // 21
    "CREATE  ",  // 22
    "DATE ADD",  // 23
    "DATE BTW",  // 24
    "DEFINE  ",  // 25
    "DELETE  ",  // 26
    "DIM     ",  // 27
    "DISPLAY ",  // 28
    "END     ",  // 29
    "END AT  ",  // 30
    "END LOOP",  // 31
    "END PROC",  // 32
    "end read",  // 33
    "ERROR   ",  // 34
    "EXIT    ",  // 35
    "GOSUB   ",  // 36
    "GOTO    ",  // 37
    "IF      ",  // 38
    "IF EXIST",  // 39
    "INPUT   ",  // 40
    "INVERSE ",  // 41
    "LABEL   ",  // 42
    "LOGOUT  ",  // 43
    "MENU    ",  // 44
    "MESSAGE ",  // 45
    "NO INPUT",  // 46
    "NO TRACE",  // 47
    "NO ULINE",  // 48
    "NORMAL  ",  // 49
    "OK INPUT",  // 50
    "OPEN    ",  // 51
    "OR      ",  // 52
    "OUTPUT  ",  // 53
    "OVERFLOW",  // 54
    "PASS    ",  // 55
    "POSITION",  // 56
    "PRINT   ",  // 57
    "QUERY   ",  // 58
    "read    ",  // 59
    "readnext",  // 60
    "RECEIVE ",  // 61
    "RESTORE ",  // 62
    "RETURN  ",  // 63
    "rewrite ",  // 64
    "RUN     ",  // 65
    "SCAN    ",  // 66
    "SCRATCH ",  // 67
    "SELECT  ",  // 68
    "SET     ",  // 69
    "SET DATE",  // 70
    "SET DAY ",  // 71
    "SET MNTH",  // 72
    "SET TEMP",  // 73
    "SET TOT ",  // 74
    "STORE   ",  // 75
    "SUBR    ",  // 76
    "TIMEOUT ",  // 77
    "TOTAL   ",  // 78
    "VERSION ",  // 79
    "TRAP    ",  // 80
    "ULINE   ",  // 81
    "UNDEFINE",  // 82
    "WARNING ",  // 83
    "write   ",  // 84
    "FREE ALL",  // 85
    "DEBUG   ",  // 86
    "UPDATE  ",  // 87
    "JOB     ",  // 88
    "INQUIRY ",  // 89
    "STATUS  ",  // 90
    "DISP    ",  // 91
    "FONT    ",  // 92
    "COLOR   ",  // 93
    "PICTURE ",  // 94
    "BROWSE  ",  // 95
    "VERIFY  ",  // 96
    "GETATTR ",  // 97
    "PUTATTR ",  // 98
    "DELATTR ",  // 99
    "MOVEATTR",  // 100
    "GETATTRS",  // 101
    "PUTATTRS",  // 102
    "DELATTRS",  // 103
    "REFRESH ",  // 104
    "ENABLE  ",  // 105
    "DISABLE ",  // 106
    "COMMIT  ",  // 107
    "ROLLBACK",  // 108
    "SAVEPNT ",  // 109
    "READ    ",  // 110
    "READNEXT",  // 111
    "BEG READ",  // 112
    "END READ",  // 113
    "WRITE   ",  // 114
    "REWRITE ",  // 115
    "USE CC  ",  // 116
    "IF DIFF ",  // 117
    "LOCAL   ",  // 118
    "CNV PORT",  // 119
    "PUSH    ",  // 120
    "POP     ",  // 121
    "UNPACK  ",  // 122
    "READPREV",  // 123
};

int sc_verb_opcode(const char* verb, size_t len) {
  if (len > 8) return -1;
  char padded[8];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, verb, len);
  for (int op = 0; op < kScVerbCount; ++op)
    if (std::memcmp(verb_spell_tbl[op], padded, 8) == 0) return op;
  return -1;
}

namespace {
struct IlfTable {
  char v[kScVerbCount][9];
};
IlfTable make_ilf_tbl() {
  IlfTable t;
  std::memcpy(t.v, verb_spell_tbl, sizeof t.v);
  std::memcpy(t.v[109], "SAVE PNT", 8);
  return t;
}
const IlfTable g_ilf = make_ilf_tbl();
}  // namespace

const char (&ilf_tbl)[kScVerbCount][9] = g_ilf.v;

int ilf_verb_opcode(const char* verb, size_t len) {
  if (len > 8) return -1;
  char padded[8];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, verb, len);
  for (int op = 0; op < kScVerbCount; ++op)
    if (std::memcmp(ilf_tbl[op], padded, 8) == 0) return op;
  return -1;
}
