// The statement vocabulary and parser (se_parse.h).
#include "formats/internal/se_parse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/internal/scverb.h"
#include "foundation/coding.h"

namespace {

// Rows of operand descriptors, kL<layout> for the layout numbers of
// STMT_LIST (formats/internal/scverb.h); several verbs share a row.
// 0 *, 1 **, 14 CANCEL, 34 ERROR, 45 MESSAGE, 47 NO TRACE, 79 VERSION, 83 WARNING, 104 REFRESH
const SeOperandDesc kL1[] = {
    {0, 0, 64, 64, XME_TEXT, 0x00},
};
// 2 ACTION, 40 INPUT, 44 MENU, 53 OUTPUT, 58 QUERY, 76 SUBR, 87 UPDATE, 88 JOB, 89 INQUIRY, 90 STATUS, 91 DISP
const SeOperandDesc kL2[] = {
    {0, 0, 3, 3, XME_AP, 0x02},
    {3, 4, 30, 30, XME_PROC, 0x00},
    {33, 37, 1, 10, XME_INVOC, 0x03},
    {34, 55, 1, 1, XME_YN, 0x0B},
    {35, 63, 1, 1, XME_FAIL, 0x03},
    {36, kSeHidden, 28, 0, XME_FILLER, 0x00},
};
// 3 AND, 38 IF, 52 OR
const SeOperandDesc kL3[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x02},
    {37, 38, 23, 22, XME_FIELD, 0x00},
    {60, 31, 1, 2, XME_REL, 0x01},
    {61, kSeHidden, 3, 0, XME_FILLER, 0x00},
};
// 4 APPEND
const SeOperandDesc kL4[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x02},
    {37, 38, 23, 22, XME_FIELD, 0x00},
    {60, 31, 1, 1, XME_DIGIT, 0x83},
    {61, kSeHidden, 3, 0, XME_FILLER, 0x00},
};
// 5 AT FIELD, 9 BLANK, 10 BLINK, 11 BRIGHT, 27 DIM, 28 DISPLAY, 41 INVERSE, 46 NO INPUT, 48 NO ULINE, 49 NORMAL, 50 OK
// INPUT, 56 POSITION, 81 ULINE, 92 FONT, 93 COLOR, 94 PICTURE, 95 BROWSE, 105 ENABLE, 106 DISABLE
const SeOperandDesc kL5[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x02},
    {7, 4, 23, 22, XME_FIELD, 0x00},
    {30, 48, 4, 3, XME_OCC1, 0x00},
    {34, kSeHidden, 30, 0, XME_FILLER, 0x00},
};
// 6 BEG AT, 30 END AT
const SeOperandDesc kL6[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 13, 1, 2, XME_INEX, 0x01},
    {12, 43, 4, 3, XME_OCC, 0x00},
    {16, 16, 3, 3, XME_AP, 0x02},
    {19, 20, 23, 22, XME_FIELD, 0x00},
    {42, kSeHidden, 22, 0, XME_FILLER, 0x00},
};
// 7 BEG LOOP
const SeOperandDesc kL7[] = {
    {0, 0, 4, 2, XME_LOOPVAR, 0x01},
    {4, 5, 4, 3, XME_LOOPVAL, 0x01},
    {8, 12, 4, 3, XME_LOOPVAL, 0x01},
    {12, 22, 4, 3, XME_LOOPVAL, 0x03},
    {16, kSeHidden, 48, 0, XME_FILLER, 0x00},
};
// 8 beg read
const SeOperandDesc kL8[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 19, 1, 1, XME_HOLD, 0x03},
    {12, 42, 23, 22, XME_FIELD, 0x00},
    {35, kSeHidden, 29, 0, XME_FILLER, 0x00},
};
// 12 CALC
const SeOperandDesc kL9[] = {
    {0, 0, 4, 2, XME_LOOPVAR, 0x01},
    {4, 5, 59, 59, XME_TEXT, 0x01},
    {63, kSeHidden, 1, 0, XME_FILLER, 0x00},
};
// 13 CALL
const SeOperandDesc kL10[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x02},
    {7, 4, 23, 22, XME_FIELD, 0x00},
    {30, 41, 1, 1, XME_YN, 0x0B},
    {31, 49, 1, 1, XME_YN, 0x0B},
    {32, 57, 1, 1, XME_FAIL, 0x03},
    {33, kSeHidden, 31, 0, XME_FILLER, 0x00},
};
// 15 CLOSE
const SeOperandDesc kL11[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 29, 1, 1, XME_YN, 0x07},
    {12, kSeHidden, 52, 0, XME_FILLER, 0x00},
};
// 16 CNV BIN, 74 SET TOT
const SeOperandDesc kL12[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x02},
    {37, 38, 23, 22, XME_FIELD, 0x01},
    {60, kSeHidden, 4, 0, XME_FILLER, 0x00},
};
// 17 CNV FLT, 19 CNV ZONE, 66 SCAN
const SeOperandDesc kL13[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x03},
    {37, 38, 23, 22, XME_FIELD, 0x01},
    {60, kSeHidden, 4, 0, XME_FILLER, 0x00},
};
// 18 CNV TEXT, 119 CNV PORT
const SeOperandDesc kL14[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FLDFI, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x02},
    {37, 38, 23, 22, XME_FLDFI2, 0x01},
    {60, kSeHidden, 4, 0, XME_FILLER, 0x00},
};
// 20 COMPUTE, 78 TOTAL
const SeOperandDesc kL15[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x02},
    {37, 38, 23, 22, XME_FIELD, 0x01},
    {60, 31, 1, 1, XME_ARITH, 0x01},
    {61, kSeHidden, 3, 0, XME_FILLER, 0x00},
};
// 21 COPY
const SeOperandDesc kL16[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 30, 30, XME_PROC, 0x01},
    {33, kSeHidden, 31, 0, XME_FILLER, 0x00},
};
// 22 CREATE
const SeOperandDesc kL17[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 21, 1, 1, XME_YN, 0x07},
    {12, 29, 1, 1, XME_FAIL, 0x03},
    {13, 37, 1, 7, XME_CACHE, 0x03},
    {14, kSeHidden, 50, 0, XME_FILLER, 0x00},
};
// 23 DATE ADD, 24 DATE BTW
const SeOperandDesc kL18[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x02},
    {37, 38, 23, 22, XME_FIELD, 0x01},
    {60, 31, 1, 1, XME_DATEPART, 0x01},
    {62, kSeHidden, 2, 0, XME_FILLER, 0x00},
};
// 25 DEFINE, 82 UNDEFINE
const SeOperandDesc kL19[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 48, 4, 3, XME_OCC1, 0x00},
    {34, kSeHidden, 30, 0, XME_FILLER, 0x00},
};
// 26 DELETE, 33 end read, 116 USE CC
const SeOperandDesc kL20[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, kSeHidden, 53, 0, XME_FILLER, 0x00},
};
// 29 END, 32 END PROC, 35 EXIT, 80 TRAP, 85 FREE ALL, 107 COMMIT
const SeOperandDesc kL21[] = {
    {0, kSeHidden, 64, 0, XME_FILLER, 0x00},
};
// 31 END LOOP
const SeOperandDesc kL22[] = {
    {0, 0, 4, 2, XME_LOOPVAR, 0x01},
    {4, kSeHidden, 60, 0, XME_FILLER, 0x00},
};
// 36 GOSUB
const SeOperandDesc kL23[] = {
    {0, 0, 3, 3, XME_AP, 0x00},
    {3, 4, 30, 30, XME_PROC, 0x01},
    {33, kSeHidden, 31, 0, XME_FILLER, 0x00},
};
// 37 GOTO, 42 LABEL
const SeOperandDesc kL24[] = {
    {0, 0, 30, 30, XME_TEXT, 0x01},
    {30, kSeHidden, 34, 0, XME_FILLER, 0x00},
};
// 39 IF EXIST, 64 rewrite, 84 write
const SeOperandDesc kL25[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 29, 1, 1, XME_FAIL, 0x03},
    {12, kSeHidden, 52, 0, XME_FILLER, 0x00},
};
// 43 LOGOUT
const SeOperandDesc kL26[] = {
    {0, 8, 1, 1, XME_YN, 0x07},
    {1, kSeHidden, 63, 0, XME_FILLER, 0x00},
};
// 51 OPEN
const SeOperandDesc kL27[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 21, 1, 1, XME_YN, 0x07},
    {12, 29, 1, 1, XME_FAIL, 0x03},
    {13, 38, 1, 1, XME_YN, 0x03},
    {14, kSeHidden, 50, 0, XME_FILLER, 0x00},
};
// 54 OVERFLOW
const SeOperandDesc kL28[] = {
    {0, 0, 30, 30, XME_TEXT, 0x00},
    {30, kSeHidden, 34, 0, XME_FILLER, 0x00},
};
// 55 PASS
const SeOperandDesc kL29[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x02},
    {7, 4, 23, 22, XME_FLDFI2, 0x01},
    {30, 31, 1, 14, XME_AREA_ALL, 0x01},
    {31, 55, 1, 1, XME_YN, 0x0B},
    {32, kSeHidden, 32, 0, XME_FILLER, 0x00},
};
// 57 PRINT
const SeOperandDesc kL30[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 34, 4, 3, XME_POS, 0x01},
    {34, 43, 4, 3, XME_POS, 0x01},
    {38, 55, 4, 3, XME_POS, 0x01},
    {42, kSeHidden, 22, 0, XME_FILLER, 0x00},
};
// 59 read, 60 readnext
const SeOperandDesc kL31[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 19, 1, 1, XME_HOLD, 0x03},
    {12, 29, 1, 1, XME_FAIL, 0x03},
    {13, 42, 23, 22, XME_FIELD, 0x00},
    {36, kSeHidden, 28, 0, XME_FILLER, 0x00},
};
// 61 RECEIVE
const SeOperandDesc kL32[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FLDFI, 0x01},
    {30, 31, 1, 14, XME_AREA_ALL, 0x01},
    {31, 55, 1, 1, XME_YN, 0x0B},
    {32, kSeHidden, 32, 0, XME_FILLER, 0x00},
};
// 62 RESTORE, 75 STORE, 120 PUSH, 121 POP
const SeOperandDesc kL33[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FLDFI, 0x01},
    {30, 31, 1, 15, XME_AREA, 0x01},
    {31, kSeHidden, 33, 0, XME_FILLER, 0x00},
};
// 63 RETURN, 108 ROLLBACK
const SeOperandDesc kL34[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x00},
    {7, 4, 23, 22, XME_FIELD, 0x00},
    {30, kSeHidden, 34, 0, XME_FILLER, 0x00},
};
// 65 RUN
const SeOperandDesc kL35[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x02},
    {7, 4, 23, 22, XME_FIELD, 0x00},
    {30, 49, 1, 1, XME_YN, 0x0B},
    {31, 57, 1, 1, XME_FAIL, 0x03},
    {32, kSeHidden, 32, 0, XME_FILLER, 0x00},
};
// 67 SCRATCH
const SeOperandDesc kL36[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 29, 1, 1, XME_FAIL, 0x03},
    {12, 38, 1, 1, XME_YN, 0x03},
    {13, kSeHidden, 51, 0, XME_FILLER, 0x00},
};
// 68 SELECT
const SeOperandDesc kL37[] = {
    {0, 0, 3, 3, XME_AP, 0x03},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 42, 23, 22, XME_FIELD, 0x00},
    {34, kSeHidden, 30, 0, XME_FILLER, 0x00},
};
// 69 SET
const SeOperandDesc kL38[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x02},
    {37, 38, 23, 22, XME_FIELD, 0x00},
    {60, kSeHidden, 4, 0, XME_FILLER, 0x00},
};
// 70 SET DATE
const SeOperandDesc kL39[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, kSeHidden, 34, 0, XME_FILLER, 0x00},
};
// 71 SET DAY, 72 SET MNTH
const SeOperandDesc kL40[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x02},
    {37, 38, 23, 22, XME_FIELD, 0x00},
    {60, 31, 1, 1, XME_LONGSHORT, 0x03},
    {61, kSeHidden, 3, 0, XME_FILLER, 0x00},
};
// 73 SET TEMP
const SeOperandDesc kL41[] = {
    {0, 9, 4, 3, XME_POS, 0x01},
    {4, 17, 4, 3, XME_POS, 0x01},
    {8, 21, 4, 4, XME_FROMINTO, 0x01},
    {12, 26, 4, 3, XME_POS, 0x01},
    {16, 61, 4, 3, XME_OCC, 0x00},
    {20, 34, 3, 3, XME_AP, 0x02},
    {23, 38, 23, 22, XME_FIELD, 0x00},
    {46, 0, 5, 5, XME_TEMPNAME, 0x01},
    {51, kSeHidden, 13, 0, XME_FILLER, 0x00},
};
// 77 TIMEOUT
const SeOperandDesc kL42[] = {
    {0, 0, 30, 30, XME_TEXT, 0x00},
    {30, 61, 4, 3, XME_OCC, 0x00},
    {34, 34, 3, 3, XME_AP, 0x00},
    {37, 38, 23, 22, XME_FIELD, 0x00},
    {60, kSeHidden, 4, 0, XME_FILLER, 0x00},
};
// 86 DEBUG
const SeOperandDesc kL43[] = {
    {0, 0, 50, 50, XME_TEXT, 0x00},
    {50, kSeHidden, 14, 0, XME_FILLER, 0x00},
};
// 96 VERIFY
const SeOperandDesc kL44[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 36, 1, 14, XME_AREA_ALL, 0x01},
    {31, 56, 1, 1, XME_FAIL, 0x03},
    {32, kSeHidden, 30, 0, XME_FILLER, 0x00},
};
// 97 GETATTR
const SeOperandDesc kL45[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, 34, 3, 3, XME_AP, 0x02},
    {33, 38, 8, 8, XME_FILE, 0x01},
    {41, 47, 14, 14, XME_TEXT, 0x01},
    {55, kSeHidden, 9, 0, XME_FILLER, 0x00},
};
// 98 PUTATTR
const SeOperandDesc kL46[] = {
    {0, 0, 3, 3, XME_AP, 0x02},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 13, 14, 14, XME_TEXT, 0x01},
    {28, 61, 4, 3, XME_OCC, 0x00},
    {32, 34, 3, 3, XME_AP, 0x02},
    {35, 38, 23, 22, XME_FIELD, 0x00},
    {56, kSeHidden, 7, 0, XME_FILLER, 0x00},
};
// 99 DELATTR
const SeOperandDesc kL47[] = {
    {0, 0, 3, 3, XME_AP, 0x02},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 13, 14, 14, XME_TEXT, 0x01},
    {28, kSeHidden, 7, 0, XME_FILLER, 0x00},
};
// 100 MOVEATTR
const SeOperandDesc kL48[] = {
    {0, 0, 3, 3, XME_AP, 0x02},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {28, 61, 4, 3, XME_OCC, 0x00},
    {32, 34, 3, 3, XME_AP, 0x02},
    {35, 38, 23, 22, XME_FIELD, 0x00},
    {56, kSeHidden, 7, 0, XME_FILLER, 0x00},
};
// 101 GETATTRS, 102 PUTATTRS, 103 DELATTRS
const SeOperandDesc kL49[] = {
    {0, 0, 3, 3, XME_AP, 0x02},
    {3, 4, 8, 8, XME_FILE, 0x01},
    {11, 34, 3, 3, XME_AP, 0x02},
    {14, 38, 8, 8, XME_FILE, 0x01},
};
// 109 SAVEPNT
const SeOperandDesc kL50[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x00},
    {7, 4, 23, 22, XME_FIELD, 0x01},
    {30, kSeHidden, 34, 0, XME_FILLER, 0x00},
};
// 110 READ, 111 READNEXT, 123 READPREV
const SeOperandDesc kL51[] = {
    {0, kSeHidden, 4, 0, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 22, 22, XME_FLDFI, 0x01},
    {29, 32, 1, 1, XME_HOLD, 0x03},
    {30, 37, 1, 1, XME_FAIL, 0x03},
    {31, 42, 22, 22, XME_FIELD, 0x00},
    {54, kSeHidden, 10, 0, XME_FILLER, 0x00},
};
// 112 BEG READ
const SeOperandDesc kL52[] = {
    {0, kSeHidden, 4, 0, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 22, 22, XME_FLDFI, 0x01},
    {29, 32, 1, 1, XME_HOLD, 0x03},
    {30, 42, 22, 22, XME_FIELD, 0x00},
    {53, kSeHidden, 11, 0, XME_FILLER, 0x00},
};
// 113 END READ
const SeOperandDesc kL53[] = {
    {0, kSeHidden, 4, 0, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 22, 22, XME_FLDFI, 0x01},
    {29, kSeHidden, 35, 0, XME_FILLER, 0x00},
};
// 114 WRITE, 115 REWRITE
const SeOperandDesc kL54[] = {
    {0, kSeHidden, 4, 0, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 22, 22, XME_FLDFI, 0x01},
    {29, 32, 1, 1, XME_FAIL, 0x03},
    {30, kSeHidden, 34, 0, XME_FILLER, 0x00},
};
// 117 IF DIFF
const SeOperandDesc kL55[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x02},
    {7, 4, 23, 22, XME_FLDFI, 0x00},
    {30, 32, 1, 8, XME_COPYSRC, 0x01},
    {31, kSeHidden, 33, 0, XME_FILLER, 0x00},
};
// 118 LOCAL
const SeOperandDesc kL56[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FLDFI, 0x01},
    {30, 31, 1, 14, XME_AREA_ALL, 0x01},
    {31, kSeHidden, 1, 0, XME_FILLER, 0x00},
    {32, kSeHidden, 32, 0, XME_FILLER, 0x00},
};
// 122 UNPACK
const SeOperandDesc kL57[] = {
    {0, 27, 4, 3, XME_OCC, 0x00},
    {4, 0, 3, 3, XME_AP, 0x03},
    {7, 4, 23, 22, XME_FLDFI, 0x01},
    {30, kSeHidden, 34, 0, XME_FILLER, 0x00},
};

// One verb's operand row. A descriptor gives, in order, the offset in the record's operand bytes,
// the column in the line's operand area, the stored length, the text width, the kind and the
// flags. So {33, 37, 1, 10, XME_INVOC, 0x03} reads ten characters at column 37 and stores them as
// one code byte at offset 33.
struct Row {
  const SeOperandDesc* d;
  uint8_t n;
};
// The count comes from sizeof, so l must be the array itself; a pointer would compile and give a
// wrong count. It is narrowed to a byte, which limits a row to 255 descriptors.
#define ROW(l) {l, uint8_t(sizeof l / sizeof l[0])}
// Indexed by opcode: the row of each verb's layout.
#define STMT_ROW(name, op, verb, layout, compiler, flags) ROW(kL##layout),
// As with verb_spell_tbl, the order of STMT_LIST supplies the index: the op argument is not looked
// at, so an entry out of place would pair an opcode with another verb's layout.
const Row xme_stmt[kScVerbCount] = {STMT_LIST(STMT_ROW)};
#undef STMT_ROW
#undef ROW

// Message numbers of the findings.
constexpr uint32_t kMsgTfText = 300390;    // T/F text other than T, F, -
// Also the fallback of kind_msg for kinds without a number of their own, and the answer of
// se_layout_line to too many operands.
constexpr uint32_t kMsgNoVerb = 102520;    // no such verb; text does not fit
constexpr uint32_t kMsgRequired = 300070;  // a required operand is blank
constexpr uint32_t kMsgNoField = 103050;   // an application without field

// Relation words, two characters each, codes 1 to 10.
constexpr char kRelWords[] = "EQGEGTLELTNEINEXRIRS";

// True for n = 0. Just the space character counts as blank, so a tab or a NUL makes the text
// filled.
bool blank(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// The text of an operand without trailing blanks.
std::string trimmed(const char* p, size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  // Leading blanks stay, so a one-letter answer typed one column too far right in a wider operand
  // would not match its word.
  return std::string(p, n);
}

// The text may run on past the word: "LOADED" starts with "LOAD" and is taken for it. An empty
// word matches whatever the text is, which is why area_code tests the spelling for emptiness
// first.
bool starts_with(const std::string& text, const char* word) { return text.rfind(word, 0) == 0; }

// The message of an operand of the kind that does not parse.
uint32_t kind_msg(uint16_t kind) {
  // XME_ARITH has no case, so a bad operator is reported as kMsgNoVerb. The plain text kinds do
  // not fail in parse_operand; their numbers here matter when se_layout_line finds an operand
  // wider than its column.
  switch (kind) {
    case XME_INVOC: return 100895;
    case XME_FAIL: return 102630;
    case XME_REL: return 103110;
    case XME_YN: return 102310;
    case XME_DIGIT: return 102510;
    case XME_OCC: case XME_OCC1: case XME_POS: return 103150;
    case XME_INEX: return 103170;
    case XME_LOOPVAR: case XME_LOOPVAL: return 102480;
    case XME_DATEPART: return 102570;
    case XME_AREA: return 103210;
    case XME_AREA_ALL: return 103220;
    case XME_LONGSHORT: return 103230;
    case XME_TEMPNAME: return 103240;
    case XME_FROMINTO: return 103250;
    case XME_HOLD: return 102670;
    case XME_CACHE: return 103232;
    case XME_COPYSRC: return 102360;
    default: return kMsgNoVerb;
  }
}

// Area codes in the order their words are tried: the words of every
// area statement, then those only AREA_ALL takes.
constexpr uint8_t kAreaCodes[] = {1, 3, 7, 6, 9, 8};
// Tried ahead of kAreaCodes when the statement takes them, so one of these words wins if its
// spelling also begins with a common area's word.
constexpr uint8_t kAreaAllOnlyCodes[] = {2, 4, 5};
// A word and the byte stored for it. Several words may share a code; the first in the table is the
// one shown again.
struct CacheWord {
  const char* word;
  uint8_t code;
};
// NONE is stored as a blank, the same byte that the blank fill leaves in an operand. "NOLOAD" and
// "NO LOAD" both store 3, and 3 is shown as NOLOAD because that entry comes first.
constexpr CacheWord kCache[] = {{"NONE", ' '}, {"LOAD", 1}, {"NOLOAD", 3}, {"NO LOAD", 3}, {"AUTO", 2}};

// Gives null for a code outside the table; se_show_operand then falls back to NONE.
const char* cache_word(uint8_t code) {
  for (const CacheWord& c : kCache)
    if (c.code == code) return c.word;
  return nullptr;
}

// Returns the area's code, or -1 when no word fits. The first fitting word decides, so the order
// of the two code lists matters where one spelling begins with another.
int area_code(const std::string& text, bool all) {
  if (all)
    for (uint8_t code : kAreaAllOnlyCodes)
      if (!area_spell_tbl[code].empty() && starts_with(text, area_spell_tbl[code].c_str())) return code;
  for (uint8_t code : kAreaCodes)
    if (!area_spell_tbl[code].empty() && starts_with(text, area_spell_tbl[code].c_str())) return code;
  return -1;
}

// One digit from lo to hi, or -1.
int digit(const std::string& text, char hi) {
  // hi is a character, not a number: with '3' the texts "0" to "3" pass, while "4", "03" and an
  // empty text give -1.
  if (text.size() != 1 || text[0] < '0' || text[0] > hi) return -1;
  return text[0] - '0';
}

// Parses one operand's text into its stored bytes (blank-filled before);
// returns its state: 1 valid, 2 blank, 0 invalid.
int parse_operand(const SeOperandDesc& d, const char* text, uint8_t* store, int opcode, bool second_occ,
                  SeParseInfo* info) {
  // The text is read over d.width characters but stored in d.len bytes, and the two differ: a
  // field shows 22 characters in a 23-byte slot, an occurrence three characters in four bytes. The
  // text kinds below therefore copy the smaller of the two.
  size_t width = d.width;
  bool empty = blank(text, width);
  std::string t = trimmed(text, width);
  switch (d.kind) {
    case XME_TEXT: case XME_PROC: case XME_FIELD: case XME_FILE: case XME_FLDFI: case XME_FLDFI2:
    case XME_TEMPNAME:
      put_text(store, d.len, text, std::min<size_t>(width, d.len));
      return empty ? 2 : 1;
    case XME_AP:
      // Three dashes are kept as the characters "0LA"; se_show_operand turns them back into
      // dashes, so both places must change together.
      if (t == "---") std::memcpy(store, "0LA", 3);
      else put_text(store, d.len, text, std::min<size_t>(width, d.len));
      return empty ? 2 : 1;
    case XME_OCC: case XME_OCC1: case XME_POS: case XME_LOOPVAR: case XME_LOOPVAL: {
      int st = se_get_occ(text, width, d.kind, store);
      // A number 0 is no occurrence, except in BEG LOOP and in the first
      // occurrence of CNV TEXT.
      if (st == 1 && get_le16(store + 2) == 0 && get_le16(store) == 0 && opcode != STMT_BEG_LOOP &&
          (opcode != STMT_CNV_TEXT || second_occ))
        put_le16(store + 2, 2);
      // The correction above changes the kind word and not the state. "000" ends up with the same
      // four bytes as a blank occurrence, value 0 and kind 2, but still returns 1, so it is not
      // reported as a missing operand.
      return st;
    }
    case XME_INVOC: {
      // The comparison covers the shorter of text and word, so an abbreviation is accepted and the
      // first fitting word wins. A blank text has length 0 and matches word 0 at once: it is
      // stored as code 0 and returns 1, not 2.
      for (uint8_t i = 0; i < 3; ++i) {
        const std::string& w = invoc_spell_tbl[i];
        size_t n = std::min(t.size(), w.size());
        if (std::memcmp(t.data(), w.data(), n) == 0) {
          store[0] = i;
          // Tells the caller that the operator typed less than the full word, so the stored code
          // stands for more than the line shows.
          if (t.size() < w.size()) info->expanded = true;
          return 1;
        }
      }
      return 0;
    }
    case XME_FAIL: case XME_DIGIT: case XME_HOLD: {
      if (empty) return 2;
      // The upper limit depends on the kind: 3 for XME_FAIL, 4 for XME_HOLD, 9 for XME_DIGIT. The
      // value is stored as a number, so "3" becomes byte 3 and not the character '3'.
      int v = digit(t, d.kind == XME_FAIL ? '3' : d.kind == XME_HOLD ? '4' : '9');
      if (v < 0) return 0;
      store[0] = uint8_t(v);
      return 1;
    }
    case XME_REL: case XME_INEX: {
      if (empty) return 2;
      // The code is the word's place in kRelWords plus one. XME_INEX shares the numbering but
      // takes just places 6 and 7, so IN is stored as 7 and EX as 8 under either kind.
      for (int i = 0; i < 10; ++i)
        if (t.size() == 2 && std::memcmp(t.data(), kRelWords + 2 * i, 2) == 0 &&
            (d.kind == XME_REL || i == 6 || i == 7)) {
          store[0] = uint8_t(i + 1);
          return 1;
        }
      return 0;
    }
    case XME_ARITH:
      if (empty) return 2;
      // Stored before the check, so a refused operator still stands in the record. The test for
      // empty has to come first because t[0] is read below.
      put_text(store, d.len, text, std::min<size_t>(width, d.len));
      if (t[0] == 'P' || t[0] == 'M') info->pm = true;
      return std::strchr("+-*/PM12", t[0]) != nullptr ? 1 : 0;
    case XME_YN:
      if (empty) return 2;
      // Stored as the characters '1' and '0', unlike the numeric bytes of XME_FAIL and XME_HOLD.
      // Lower case is accepted here, whereas XME_LONGSHORT insists on capitals.
      if (t == "Y" || t == "y") store[0] = '1';
      else if (t == "N" || t == "n") store[0] = '0';
      else return 0;
      return 1;
    case XME_DATEPART:
      if (empty) return 2;
      // Below 1 covers both the -1 of a text that is no digit and the digit 0, leaving 1 to 8. The
      // character itself is stored, not its value.
      if (digit(t, '8') < 1) return 0;
      store[0] = uint8_t(t[0]);
      return 1;
    case XME_LONGSHORT:
      if (empty) return 2;
      if (t != "L" && t != "S") return 0;
      store[0] = uint8_t(t[0]);
      return 1;
    case XME_AREA: case XME_AREA_ALL: {
      if (empty) return 2;
      int code = area_code(t, d.kind == XME_AREA_ALL);
      if (code < 0) return 0;
      store[0] = uint8_t(code);
      // Area code 1 is passed on through info, so a caller can tell this choice without reading
      // the record.
      if (code == 1) info->field_area = true;
      return 1;
    }
    case XME_FROMINTO:
      if (empty) return 2;
      // The words are looked up in the spelling table, but the stored bytes are the fixed "FROM"
      // or "INTO", so the record does not depend on how the words are spelled.
      if (starts_with(t, temp_spell_tbl[1].c_str())) std::memcpy(store, "FROM", 4);
      else if (starts_with(t, temp_spell_tbl[2].c_str())) std::memcpy(store, "INTO", 4);
      else return 0;
      return 1;
    case XME_CACHE: {
      // A blank text matches nothing and returns 0 rather than 2, so it gets the kind's own
      // message and not kMsgRequired. To ask for no caching the line has to say NONE.
      for (const CacheWord& c : kCache)
        if (!empty && starts_with(t, c.word)) {
          store[0] = c.code;
          return 1;
        }
      return 0;
    }
    case XME_COPYSRC: {
      // As with XME_CACHE, a blank text gives state 0. The stored code is the word's index in
      // compare_spell_tbl, 0 to 2.
      for (uint8_t code = 0; code < 3; ++code)
        if (!empty && starts_with(t, compare_spell_tbl[code].c_str())) {
          store[0] = code;
          return 1;
        }
      return 0;
    }
    default:  // filler
      return 1;
  }
}

// Returns 0, the parser's refused result, so that callers can end with return refuse(...). Unlike
// report_msg it needs a real err. The column counts from 1 in the whole line; 0 names no column.
int refuse(SeParseErr* err, uint32_t msg, uint32_t column) {
  err->severity = 2;
  err->msg = msg;
  err->column = column;
  return 0;
}

}  // namespace

// An opcode outside the table gives null and a count of 0, so a loop over the count does nothing
// and needs no test of its own. The row is static and must not be freed.
const SeOperandDesc* xme_stmt_desc(int opcode, size_t* count) {
  if (opcode < 0 || opcode >= kScVerbCount) {
    *count = 0;
    return nullptr;
  }
  *count = xme_stmt[opcode].n;
  return xme_stmt[opcode].d;
}

// Turns the four bytes written by se_get_occ back into text: a 16-bit value or two letters, then a
// 16-bit kind, 0 for a number and 1 for a name. Other kinds, such as 2 for blank, stay blank.
static void se_show_occ(const uint8_t* store, size_t width, char* out) {
  std::memset(out, ' ', width);
  uint16_t kind = get_le16(store + 2);
  if (kind == 1) {
    // A byte outside A to Z shows as a blank, which is also how the second place of a one-letter
    // name comes out.
    for (size_t i = 0; i < 2 && i < width; ++i) out[i] = store[i] >= 'A' && store[i] <= 'Z' ? char(store[i]) : ' ';
    return;
  }
  // A number takes three characters, so in a narrower operand, such as the two columns of
  // XME_LOOPVAR, it is left blank instead of being cut.
  if (kind != 0 || width < 3) return;
  int v = int16_t(get_le16(store));
  char text[4];
  if (v >= 0) std::snprintf(text, sizeof text, "%03d", v % 1000);
  else if (v >= -99) std::snprintf(text, sizeof text, "-%02d", -v);
  else std::memcpy(text, "???", 4);
  std::memcpy(out, text, 3);
}

// The reverse of parse_operand for one descriptor. It writes exactly d.width characters to out,
// with no NUL after them. False means that the stored code has no word, or that the kind is not
// shown; out is then blank.
bool se_show_operand(const SeOperandDesc& d, const uint8_t* store, char* out) {
  // Called ahead of the first look at the spelling tables, as se_parse_line_ex does too.
  se_spellings_in_use();
  size_t width = d.width;
  std::memset(out, ' ', width);
  // Copies at most the operand's width and shows control characters and DEL as blanks, so stored
  // bytes cannot disturb the line. Bytes from 0x80 up pass unchanged.
  auto text = [&](const char* src, size_t n) {
    for (size_t i = 0; i < n && i < width; ++i) {
      uint8_t c = uint8_t(src[i]);
      out[i] = c >= 0x20 && c != 0x7F ? char(c) : ' ';
    }
  };
  auto word = [&](const std::string& w) { text(w.data(), w.size()); };
  uint8_t b = store[0];
  switch (d.kind) {
    case XME_TEXT: case XME_PROC: case XME_FIELD: case XME_FILE: case XME_FLDFI: case XME_FLDFI2:
    case XME_TEMPNAME: case XME_ARITH: case XME_DATEPART: case XME_LONGSHORT:
      text(reinterpret_cast<const char*>(store), std::min<size_t>(width, d.len));
      return true;
    case XME_AP:
      if (std::memcmp(store, "0LA", 3) == 0) std::memset(out, '-', width);
      else text(reinterpret_cast<const char*>(store), std::min<size_t>(width, d.len));
      return true;
    case XME_FROMINTO:
      // Stored bytes that are neither of the two fixed words are shown as they stand, so an odd
      // value remains visible.
      if (std::memcmp(store, "FROM", 4) == 0) word(temp_spell_tbl[1]);
      else if (std::memcmp(store, "INTO", 4) == 0) word(temp_spell_tbl[2]);
      else text(reinterpret_cast<const char*>(store), std::min<size_t>(width, d.len));
      return true;
    case XME_OCC: case XME_OCC1: case XME_POS: case XME_LOOPVAR: case XME_LOOPVAL:
      se_show_occ(store, width, out);
      return true;
    case XME_INVOC: if (b >= 3) return false; word(invoc_spell_tbl[b]); return true;
    // A blank operand holds the byte 32, which is above 9 and so leaves the column blank. The
    // result is true even then, unlike the kinds below that look up a word.
    case XME_FAIL: case XME_DIGIT: case XME_HOLD: if (b <= 9) out[0] = char('0' + b); return true;
    // Code 7 reads the two characters at 2 * (7 - 1) = 12, which are IN. A blank byte, 32, is out
    // of range and gives false.
    case XME_REL: case XME_INEX: if (b < 1 || b > 10) return false; text(kRelWords + 2 * (b - 1), 2); return true;
    // Whatever is not '1' shows as N, a blank operand included, so the shown text does not tell
    // unset from no.
    case XME_YN: out[0] = b == '1' ? 'Y' : 'N'; return true;
    case XME_AREA: case XME_AREA_ALL: if (b < 1 || b > 9) return false; word(area_spell_tbl[b]); return true;
    case XME_CACHE: {
      const char* w = cache_word(b);
      text(w != nullptr ? w : "NONE", std::strlen(w != nullptr ? w : "NONE"));
      return true;
    }
    case XME_COPYSRC: if (b >= 3) return false; word(compare_spell_tbl[b]); return true;
    default: return false;
  }
}

// Reads an occurrence into two bytes of value or name and two bytes of kind: 0 number, 1 name, 2
// blank. Returns 1 when filled, 2 when blank and 0 when invalid; in the last case out is
// untouched.
int se_get_occ(const char* text, size_t width, uint16_t kind, uint8_t out[4]) {
  int value = 0, digits = 0, minus = 0;
  char name[2] = {' ', ' '};
  int letters = 0;
  for (size_t i = 0; i < width; ++i) {
    char ch = text[i];
    // Blanks are passed over wherever they stand, so "1 2" reads as 12 and the number need not be
    // aligned.
    if (ch == ' ') continue;
    if (ch >= '0' && ch <= '9') {
      ++digits;
      // The rows use widths of 2 and 3, so the value stays at 999 or below and fits the signed 16
      // bits stored at the end.
      value = value * 10 + (ch - '0');
    } else if (ch == '-') {
      ++minus;
    } else if (ch >= 'A' && ch <= 'Z' && (letters == 0 || (letters == 1 && ch == 'I')) && digits == 0 &&
               minus == 0) {
      // A name is one capital letter, or a capital followed by I, and must start before any digit
      // or minus: "A" and "AI" pass, "AB" does not.
      name[letters++] = ch;
    } else {
      return 0;
    }
    // Catches digits or a minus after a name, as in "A1"; the opposite order already failed in the
    // letter branch.
    if (letters > 0 && (digits > 0 || minus > 0)) return 0;
  }
  // Just the number of minus signs was recorded, not their place, so "5-" reads as -5 like "-5". A
  // lone minus is refused, and positions and loop variables take no minus.
  if (minus > 1 || (minus == 1 && (kind == XME_POS || kind == XME_LOOPVAR || digits == 0))) return 0;
  if (kind == XME_LOOPVAR && digits > 0) return 0;
  if (letters > 0) {
    // A one-letter name keeps the blank that name was filled with as its second byte.
    out[0] = uint8_t(name[0]);
    out[1] = uint8_t(name[1]);
    put_le16(out + 2, 1);
    return 1;
  }
  if (digits == 0) {
    put_le16(out, 0);
    put_le16(out + 2, 2);
    return 2;
  }
  // Negative values go in as 16-bit two's complement, low byte first: -5 becomes FB FF, which
  // se_show_occ reads back through int16_t.
  put_le16(out, uint16_t(int16_t(minus ? -value : value)));
  put_le16(out + 2, 0);
  return 1;
}

// Marks a statement as carrying no record of who added or changed it. Each stamp is eight bytes,
// written as two 32-bit halves, so the upper half has to be cleared as well.
void se_stmt_no_audit(uint8_t* rec) {
  put_le32(rec + kStmtAdded, kStmtNoStamp);
  put_le32(rec + kStmtAdded + 4, 0);
  put_le32(rec + kStmtChanged, kStmtNoStamp);
  put_le32(rec + kStmtChanged + 4, 0);
  std::memset(rec + kStmtAddedBy, ' ', 6);
}

// Prepares an empty statement for its owner. The whole record is zeroed first, then the text bytes
// are blanked, so the order matters. se_parse_line_ex later fills the T/F text, opcode and
// operands and leaves the owner and sequence fields set here alone.
void se_stmt_init(uint8_t* rec, const SeStmtOwner& owner) {
  std::memset(rec, 0, kStmtRecSize);
  rec[kStmtOwnerType] = owner.type;
  put_text(rec + kStmtOwnerName, 30, owner.name.data(), owner.name.size());
  rec[kStmtFrameType] = owner.frame_type;
  put_le32(rec + kStmtFrameNo, owner.frame);
  rec[kStmtImage] = owner.image;
  rec[kStmtSlot] = owner.slot;
  std::memset(rec + 38, ' ', 2);
  put_le32(rec + kStmtChild, owner.child);
  rec[kStmtEp] = owner.ep;
  std::memset(rec + 45, ' ', 3);
  put_le32(rec + kStmtSeq, owner.seq);
  se_stmt_no_audit(rec);
  std::memset(rec + kStmtTf, ' ', 6);
  // Until a line is parsed the record names no verb; the parser writes the same value when it does
  // not know the verb.
  put_le16(rec + kStmtOpcode, kStmtNoOpcode);
  std::memset(rec + 86, ' ', 2);
  std::memset(rec + kStmtOperands, ' ', kStmtOperandLen);
}

// Replaces the whole of err, if there is one, and hands the severity back so that a caller can
// return it directly.
uint32_t report_msg(SeParseErr* err, uint32_t msg, uint32_t severity, uint32_t column) {
  if (err != nullptr) *err = SeParseErr{severity, msg, column};
  return severity;
}

// Finds the column from an operand's offset in the record. It is the descriptor's own column,
// counted within the operand area, and not the line column that se_parse_line_ex reports: offset
// 11 of CLOSE gives 29. With a null err or message 0 nothing is written, and an unknown offset
// leaves the column as it was.
uint32_t report_err(SeParseErr* err, uint32_t msg, uint32_t severity, uint16_t offset, int opcode) {
  if (err == nullptr || msg == 0) return severity;
  err->severity = severity;
  err->msg = msg;
  size_t n = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &n);
  for (size_t k = 0; k < n; ++k)
    if (row[k].off == offset) {
      err->column = row[k].col;
      break;
    }
  return severity;
}

// Turns an operand's state into a message, or 0 for none. An invalid text comes before a missing
// one. A blank field after a filled application is a finding too, unless the verb carries
// kVerbBlankField; app is the caller's note that such an application stood before it.
uint32_t se_operand_finding(const SeOperandDesc& d, int opcode, uint8_t state, bool app) {
  if (state == 0) return kind_msg(d.kind);
  if (state == 2 && (d.flags & XME_REQUIRED) != 0) return kMsgRequired;
  if (state == 2 && d.kind == XME_FIELD && app && !stmt_has(opcode, kVerbBlankField)) return kMsgNoField;
  return 0;
}

// For callers that need just the result; the details gathered in info are dropped.
int se_parse_line(const char* text, size_t len, uint8_t* rec, SeParseErr* err) {
  SeParseInfo info;
  return se_parse_line_ex(text, len, rec, err, &info);
}

// Reads a line by fixed columns into the record: T/F text in the first five, the verb from the
// seventh, then the operands. Returns 1 when accepted and 0 when refused with err set. The record
// is written as parsing goes on, so after a refusal it holds what was read so far.
int se_parse_line_ex(const char* text, size_t len, uint8_t* rec, SeParseErr* err, SeParseInfo* info) {
  se_spellings_in_use();
  *err = SeParseErr{};
  *info = SeParseInfo{};
  char line[kSeLineWidth];
  std::memset(line, ' ', sizeof line);
  // A longer text is cut and a shorter one padded, so the reads at fixed columns below stay inside
  // the buffer.
  std::memcpy(line, text, std::min(len, sizeof line));
  uint8_t* ops = rec + kStmtOperands;
  // Also needed for bytes that no descriptor covers, such as byte 61 of DATE ADD, which lies
  // between the date part at 60 and the filler at 62.
  std::memset(ops, ' ', kStmtOperandLen);

  // T/F columns: a commented-out statement, or a run of T, F and - and
  // then blanks.
  bool commented = line[0] == 'C' || line[0] == '*';
  size_t i = commented ? 1 : 0;
  if (!commented && std::strchr("TF-", line[i]) != nullptr)
    while (i < 5 && (line[i] == 'T' || line[i] == 'F' || line[i] == '-')) ++i;
  while (i < 5 && line[i] == ' ') ++i;
  // "TF   " reaches column 5 and passes, while "T F  " stops at the F and is refused. Behind a
  // comment mark the rest of the five columns may hold whatever was typed.
  bool tf_ok = commented || i == 5;
  // Stored before the check, so a refused T/F text remains in the record. The opcode field is not
  // touched on that path.
  std::memcpy(rec + kStmtTf, line, 5);
  rec[83] = ' ';
  std::memset(rec + 86, ' ', 2);
  if (!tf_ok) return refuse(err, kMsgTfText, 1);

  int opcode = se_verb_opcode(line + 6, 8);
  if (opcode < 0) {
    put_le16(rec + kStmtOpcode, kStmtNoOpcode);
    // This applies to commented-out statements as well: the verb must be known even there, because
    // it selects the row by which the operands are read.
    return refuse(err, kMsgNoVerb, 7);
  }
  put_le16(rec + kStmtOpcode, uint16_t(opcode));

  size_t n;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &n);
  uint32_t bad_col = 0, bad_msg = 0;
  bool app = false;  // an application stands before the next field
  int occs = 0;
  // State 1 is the starting value, so fillers and hidden operands, which the loop skips, count as
  // valid.
  info->states.assign(n, 1);
  for (size_t k = 0; k < n; ++k) {
    const SeOperandDesc& d = row[k];
    // Fillers are blank from the start; the filler after the field of
    // PUTATTR and MOVEATTR begins inside the field's 23 bytes, and
    // blanking it again would cut the field name.
    if (d.kind == XME_FILLER) continue;
    std::memset(ops + d.off, ' ', d.len);
    // A hidden operand, such as the occurrence at offset 0 of READ, has no text in the line. It
    // stays blank and does not count in occs.
    if (d.col == kSeHidden) continue;
    const char* at = line + kSeLineOperands + d.col;
    bool is_occ = d.kind == XME_OCC || d.kind == XME_OCC1 || d.kind == XME_POS || d.kind == XME_LOOPVAR ||
                  d.kind == XME_LOOPVAL;
    int state = parse_operand(d, at, ops + d.off, opcode, is_occ && occs > 0, info);
    info->states[k] = uint8_t(state);
    // Counted whether or not the text was valid, since parse_operand needs the operand's place
    // among the occurrences to treat the first one of CNV TEXT differently.
    if (is_occ) ++occs;
    uint32_t column = uint32_t(kSeLineOperands + d.col + 1);
    // The smallest column is kept because rows run in record order, not from left to right: IF has
    // its first occurrence at offset 0 but column 27, and its application at offset 4 but column
    // 0.
    if (state != 1 && (d.flags & XME_REQUIRED) != 0 && (info->required_col == 0 || column < info->required_col))
      info->required_col = column;
    const uint32_t msg = se_operand_finding(d, opcode, uint8_t(state), app);
    // Updated after the finding is made, and kept until the next application. In read, the field
    // is still judged by the application that stands before the file name.
    if (d.kind == XME_AP) app = state == 1;
    // The first finding in record order wins, which need not be the leftmost. The loop goes on
    // after it, so that the remaining operands and their states are filled in too.
    if (msg != 0 && bad_msg == 0) {
      bad_msg = msg;
      bad_col = column;
    }
  }
  // Operand findings do not stop a commented-out statement; info still holds the states and the
  // first required column.
  if (commented || bad_msg == 0) return 1;
  return refuse(err, bad_msg, bad_col);
}

// Builds a line in the columns that se_parse_line_ex reads. The operands are given from left to
// right as shown, and those left off at the end stay blank. Lengths and the verb are checked here,
// not what the operand texts mean. After a refusal the line may be partly filled.
int se_layout_line(const std::string& tf, const std::string& verb, const std::vector<std::string>& operands,
                   std::string* line, SeParseErr* err) {
  *err = SeParseErr{};
  line->assign(kSeLineWidth, ' ');
  if (tf.size() > 5) return refuse(err, kMsgTfText, 1);
  line->replace(0, tf.size(), tf);
  // Compares with the table's exact spelling, so the verb's case matters: "read" and "READ" are
  // different opcodes with different rows.
  int opcode = sc_verb_opcode(verb.data(), verb.size());
  if (opcode < 0) return refuse(err, kMsgNoVerb, 7);
  line->replace(6, 8, verb_spell_tbl[opcode], 8);

  // The shown operands by column.
  size_t n;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &n);
  std::vector<const SeOperandDesc*> shown;
  for (size_t k = 0; k < n; ++k)
    if (row[k].col != kSeHidden && row[k].kind != XME_FILLER) shown.push_back(row + k);
  // Rows are in record order, while the caller counts by column. For IF the columns 27, 0, 4, 61,
  // 34, 38, 31 become 0, 4, 27, 31, 34, 38, 61, so the first operand given is the application and
  // the third its occurrence.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const SeOperandDesc* a, const SeOperandDesc* b) { return a->col < b->col; });
  // More operands than the verb shows have no place in the line, so the column is reported as 0.
  if (operands.size() > shown.size()) return refuse(err, kMsgNoVerb, 0);
  for (size_t k = 0; k < operands.size(); ++k) {
    const SeOperandDesc& d = *shown[k];
    uint32_t column = uint32_t(kSeLineOperands + d.col + 1);
    if (operands[k].size() > d.width) return refuse(err, kind_msg(d.kind), column);
    // Replaces as many characters as it inserts, so the line keeps its width and the columns
    // further right do not move.
    line->replace(kSeLineOperands + d.col, operands[k].size(), operands[k]);
  }
  return 1;
}
