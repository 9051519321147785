// Byte positions inside the predefined records, by area number: the one
// definition that the compiler, the interpreter and the process runtime
// share (compiled code addresses these fields). Each record is the area of
// that number in the PCB's area table (pi_pdf).
//
// Every named field is one line of KIVO_PDF_FIELDS (name, area, position,
// width in bytes); the position constants and the field table are made
// from that list, and the table is checked at compile time: no two fields
// of one area share a byte. A byte with two readings has one name, and its
// comment gives both.
#pragma once

#include <cstddef>
#include <iterator>

#define KIVO_PDF_FIELDS(X)                                                                      \
  /* Area 1: print settings. The first disposition: the record of print settings */         \
  /* a report copies (rpt_start) and the report manager reads. */                             \
  X(kPdf1RptDate, 1, 8, 8)      /* time value; day all ones or blank (its start) = none */     \
  X(kPdf1Copies, 1, 16, 2)      /* u16 copies */                                               \
  X(kPdf1PrtNotify, 1, 18, 1)   /* '1' notify the user when printed */                         \
  X(kPdf1FormId, 1, 19, 10)     /* key of the FORM record */                                   \
  X(kPdf1PrinterId, 1, 29, 10)  /* key of the PRINTER record */                                \
  X(kPdf1Format, 1, 39, 10)     /* "XML", "PDF" or other (text) */                             \
  X(kPdf1Mode, 1, 49, 1)        /* u8 1 HOLD, 2 SPOOL, 3 KEEP, 4 ONLINE; starts blank */       \
  X(kPdf1PrtPriority, 1, 50, 10)                                                                \
  X(kPdf1Disp, 1, 60, 1)        /* u8 1 SCRATCH, 2 SAVE, 3 REQUEUE */                          \
  X(kPdf1OnScreen, 1, 61, 1)    /* '1' show the report in the viewer first; starts 255 */      \
  X(kPdf1Print, 1, 62, 1)       /* '1' hand the report to printing; the viewer may clear it */ \
  X(kPdf1PrtFile, 1, 63, 255)   /* receives the print file's path */                           \
  X(kPdf1Banner, 1, 318, 1)     /* '1' a banner page */                                        \
  X(kPdf1Browse, 1, 319, 1)     /* '1' keep the BROWSE work file */                            \
  X(kPdf1TotalsOnly, 1, 320, 1) /* '1' detail frames run but are not printed */                \
  X(kPdf1RptOptions, 1, 660, 256) /* passed to the job */                                      \
  X(kPdf1Heading, 1, 916, 79)   /* heading text of the standard page heading */                \
  /* The second disposition. */                                                                 \
  X(kPdf1Copies2, 1, 328, 2) /* u16 */                                                          \
  X(kPdf1B330, 1, 330, 1)                                                                       \
  X(kPdf1Text331, 1, 331, 10)                                                                   \
  X(kPdf1Text341, 1, 341, 10)                                                                   \
  X(kPdf1Text351, 1, 351, 10)                                                                   \
  X(kPdf1B361, 1, 361, 1)                                                                       \
  X(kPdf1Text362, 1, 362, 10)                                                                   \
  X(kPdf1B372, 1, 372, 1)                                                                       \
  X(kPdf1B628, 1, 628, 1)                                                                       \
  /* The submission settings (the session's submit reads them by its own names). */            \
  X(kPdf1SubmitMode, 1, 629, 1)  /* signed byte, -1..4 */                                       \
  X(kPdf1BgSwitch, 1, 630, 1)    /* '1' runs a submission in the background */                  \
  X(kPdf1Notify, 1, 631, 1)                                                                     \
  X(kPdf1Start, 1, 632, 8)       /* time value; day -1 = at once */                             \
  X(kPdf1Priority, 1, 640, 10)                                                                  \
  X(kPdf1Queue, 1, 650, 10)                                                                     \
  X(kPdf1Options, 1, 998, 256)                                                                  \
  /* Area 3: the module's mode character and the return-code word. */                          \
  X(kPdf3Mode, 3, 0, 1)                                                                         \
  X(kPdf3ReturnCode, 3, 4, 4)    /* u32: exit status of CALL and RUN */                         \
  /* Area 5: the page record of the process's report, which printing keeps, then what the */ \
  /* invoker requested for the process. */                                                      \
  X(kPdf5PageNo, 5, 0, 4)        /* u32 PAGE NUMBER: the page being printed */                 \
  X(kPdf5LineNo, 5, 4, 4)        /* i32 LINE NUMBER: lines still free on the page */           \
  X(kPdf5Width, 5, 8, 2)         /* u16 REPORT WIDTH */                                         \
  X(kPdf5Lines, 5, 10, 2)        /* u16 PAGE LINES: lines per page, 0 not paged */              \
  X(kPdf5RecCount, 5, 12, 4)     /* u32 RECORD COUNT: records present */                        \
  X(kPdf5KeyNo, 5, 16, 1)        /* u8 the current PCF record's key number + 1, 0 none */       \
  X(kPdf5NextRec, 5, 17, 1)      /* '0': an inquiry shows its record again after printing it */ \
  X(kPdf5NextDb, 5, 30, 3)                                                                      \
  X(kPdf5NextAp, 5, 33, 3)                                                                      \
  X(kPdf5NextVer, 5, 36, 2)                                                                     \
  /* Area 7: the option record, with the last screen as the image loop leaves it. */            \
  X(kPdf7Errors, 7, 0, 4)        /* u32 ERRORS */                                               \
  X(kPdf7Warnings, 7, 4, 4)      /* u32 WARNINGS */                                             \
  X(kPdf7CursRow, 7, 8, 4)       /* i32 cursor row */                                           \
  X(kPdf7CursCol, 7, 12, 4)      /* i32 cursor column */                                        \
  X(kPdf7Scroll, 7, 16, 8)       /* 2 x i32 the two scroll values */                            \
  X(kPdf7KeyMap, 7, 24, 10)      /* key-map name */                                             \
  X(kPdf7FgColour, 7, 34, 1)     /* u8 foreground colour of COLOR (0: none) */                  \
  X(kPdf7BgColour, 7, 35, 1)     /* u8 background colour of COLOR (0: none) */                  \
  X(kPdf7Option, 7, 36, 2)       /* u16 OPTION */                                               \
  X(kPdf7PrintChar2, 7, 40, 1)   /* PRINT: the second character of the image header */          \
  X(kPdf7PrintChar1, 7, 41, 1)   /* PRINT: the first character of the image header */           \
  X(kPdf7AltImage, 7, 46, 1)     /* u8 ALTERNATE IMAGE NUMBER */                                \
  /* One byte, read by two statements: RUN keeps the terminal when it holds "0" (and  */       \
  /* blanks it afterwards); PRINT finishes the page after the image when it holds "1". */       \
  X(kPdf7ScreenPage, 7, 55, 1)                                                                  \
  X(kPdf7PageBefore, 7, 56, 1)   /* PRINT: "1" finishes the page before the image */            \
  /* INCLUDE RECORD: '1' the record is accepted; a read event point sets '0' to reject it. */   \
  X(kPdf7InclRec, 7, 57, 1)                                                                     \
  X(kPdf7InclChld, 7, 58, 1)     /* INCLUDE CHILDREN '0' / '1' */                               \
  X(kPdf7NextChild, 7, 59, 4)    /* NEXT CHILD ID: "+   ", "-   ", blank or a child id */       \
  X(kPdf7NextDb, 7, 63, 3)       /* NEXT DATABASE */                                            \
  X(kPdf7NextAp, 7, 66, 3)       /* NEXT APPLICATION */                                         \
  X(kPdf7NextVer, 7, 69, 2)      /* NEXT VERSION */                                             \
  X(kPdf7NextName, 7, 71, 30)    /* NEXT PROCESS name */                                        \
  X(kPdf7ChildPending, 7, 101, 1) /* '*' while a child's pre-invocation event runs */           \
  X(kPdf7CursAp, 7, 102, 3)      /* the cursor item: application */                             \
  X(kPdf7CursFld, 7, 105, 22)    /*   field name */                                             \
  X(kPdf7CursItm, 7, 128, 2)     /*   u16 item number */                                        \
  X(kPdf7CursSeq, 7, 130, 2)     /*   u16 entry sequence */                                     \
  X(kPdf7RowSelected, 7, 132, 1) /* '1': the client selected the row (table source) */          \
  X(kPdf7DateResult, 7, 392, 8)  /* 8-byte packed: DATE BTW's result */                         \
  X(kPdf7NextPath, 7, 404, 256)  /* next path */                                                \
  X(kPdf7FiStatus, 7, 660, 4)    /* u32 file status of the last failed file instruction */      \
  X(kPdf7NextLang, 7, 664, 3)    /* next language */                                            \
  /* Area 9: the current database and application. */                                         \
  X(kPdf9CurDb, 9, 0, 3)                                                                        \
  /* OPERATIONAL PHASE (1-3) of the application in the current database: the database/ */      \
  /* application selector, 2 = live operations, where rights are checked. Read it through */   \
  /* pdf_op_phase. */                                                                           \
  X(kPdf9OpPhase, 9, 3, 1)                                                                      \
  X(kPdf9DbText1, 9, 4, 30)      /* three database texts */                                     \
  X(kPdf9DbText2, 9, 34, 30)                                                                    \
  X(kPdf9DbText3, 9, 64, 30)                                                                    \
  X(kPdf9Company, 9, 94, 30)     /* company name */                                             \
  X(kPdf9CurAp, 9, 124, 3)       /* current application */                                      \
  X(kPdf9CurVer, 9, 127, 2)      /* current version */                                          \
  X(kPdf9Lang, 9, 129, 3)        /* language */                                                 \
  /* Area 11: the process's identity. */                                                        \
  X(kPdf11Ap, 11, 0, 3)                                                                         \
  X(kPdf11Ver, 11, 3, 2)                                                                        \
  X(kPdf11Type, 11, 5, 1)        /* process type */                                             \
  X(kPdf11Name, 11, 6, 30)                                                                      \
  X(kPdf11ModeNo, 11, 40, 1)     /* u8 MODE: 1 add, 2 delete, 3 inquire, 4 change */            \
  X(kPdf11EntryLevel, 11, 41, 1) /* u8 ENTRY LEVEL */                                           \
  /* u8 INTERACTIVE PHASE, the current mode of an input process: 1 add, 2 delete, */           \
  /* 3 inquire, 5 fill, 6 key entry, 7 change. */                                               \
  X(kPdf11Phase, 11, 42, 1)                                                                     \
  X(kPdf11Srf, 11, 43, 4)        /* surface code */                                             \
  X(kPdf11KeyDesc, 11, 47, 22)   /* the PCF key's description */                                \
  X(kPdf11CancelOk, 11, 69, 1)   /* CANCEL OK ('1': the operator may cancel) */                 \
  /* Area 13: the PCF's modes. The module's two PCF mode characters are AUTO READNEXT */        \
  /* and EXACT KEY REQUIRED (bytes 0 and 1). */                                                 \
  X(kPdf13AutoReadnext, 13, 0, 1)                                                               \
  X(kPdf13ExactKey, 13, 1, 1)                                                                   \
  X(kPdf13BufScroll, 13, 2, 1)   /* BUFFER SCROLLING IMG */                                     \
  X(kPdf13Commit, 13, 3, 1)      /* commit mode */                                              \
  X(kPdf13Byte4, 13, 4, 1)                                                                      \
  /* Area 15: u8 DEFAULT MODE of an interactive process, 0 and 255 unset; a detached */         \
  /* process starts with 255. */                                                                \
  X(kPdf15DefaultMode, 15, 0, 1)                                                                \
  /* Area 16: the user id. */                                                                   \
  X(kPdf16User, 16, 0, 3)

#define KIVO_PDF_AT(name, area, at, width) inline constexpr int name = at;
KIVO_PDF_FIELDS(KIVO_PDF_AT)
#undef KIVO_PDF_AT

inline constexpr int kPdf1Size = 1254;  // the print settings record (PDF0)
inline constexpr int kPdf5PageSize = 16;  // the page record's bytes
inline constexpr int kPdf7Size = 667;  // the option record as the runtime uses it

// One named field of a predefined record.
struct PdfField {
  const char* name;
  int area;
  int at;
  int width;
};

#define KIVO_PDF_ROW(name, area, at, width) PdfField{#name, area, at, width},
inline constexpr PdfField kPdfFields[] = {KIVO_PDF_FIELDS(KIVO_PDF_ROW)};
#undef KIVO_PDF_ROW

// The first pair of fields of one area that share a byte, as indexes into
// kPdfFields; {-1, -1} when there is none.
struct PdfOverlap {
  int first;
  int second;
};
constexpr PdfOverlap pdf_first_overlap(const PdfField* f, size_t n) {
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (f[i].area == f[j].area && f[i].at < f[j].at + f[j].width && f[j].at < f[i].at + f[i].width)
        return {int(i), int(j)};
  return {-1, -1};
}
static_assert(pdf_first_overlap(kPdfFields, std::size(kPdfFields)).first < 0,
              "two named fields of a predefined record share a byte");

// OPERATIONAL PHASE as a number: the selector is written as a binary byte
// by the runtime, and as its digit character by some databases' records.
constexpr int pdf_op_phase(unsigned char b) { return b >= '0' && b <= '9' ? b - '0' : b; }
