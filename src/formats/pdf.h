// Byte positions inside the predefined records, by area number: the one
// definition that the compiler, the interpreter and the process runtime
// share (compiled code addresses these fields). Each record is the area of
// that number in the PCB's area table (pi_pdf).
#pragma once

// Area 1: print settings. The first disposition.
inline constexpr int kPdf1Copies = 16;      // u16
inline constexpr int kPdf1B18 = 18;         // byte
inline constexpr int kPdf1Text19 = 19;      // 10
inline constexpr int kPdf1Text29 = 29;      // 10
inline constexpr int kPdf1Text39 = 39;      // 10
inline constexpr int kPdf1B49 = 49;         // byte
inline constexpr int kPdf1Text50 = 50;      // 10
inline constexpr int kPdf1B60 = 60;         // byte
inline constexpr int kPdf1B61 = 61;         // numeric byte (255 = unset)
inline constexpr int kPdf1B62 = 62;         // numeric byte (255 = unset)
inline constexpr int kPdf1B319 = 319;       // byte
// The second disposition.
inline constexpr int kPdf1Copies2 = 328;    // u16
inline constexpr int kPdf1B330 = 330;       // byte
inline constexpr int kPdf1Text331 = 331;    // 10
inline constexpr int kPdf1Text341 = 341;    // 10
inline constexpr int kPdf1Text351 = 351;    // 10
inline constexpr int kPdf1B361 = 361;       // byte
inline constexpr int kPdf1Text362 = 362;    // 10
inline constexpr int kPdf1B372 = 372;       // byte
inline constexpr int kPdf1B628 = 628;       // byte
// Area 3: the module's mode character.
inline constexpr int kPdf3Mode = 0;
// Area 5: what the invoker requested for the process.
inline constexpr int kPdf5NextDb = 30;      // database (3)
inline constexpr int kPdf5NextAp = 33;      // application (3)
inline constexpr int kPdf5NextVer = 36;     // version (2)
// Area 7: the option record.
inline constexpr int kPdf7DateResult = 392;  // 8-byte packed: DATE BTW's result (bytes no other field of the record takes)
inline constexpr int kPdf7Option = 36;      // u16 OPTION
inline constexpr int kPdf7Errors = 0;       // u32 ERRORS
inline constexpr int kPdf7Warnings = 4;     // u32 WARNINGS
inline constexpr int kPdf7AltImage = 46;    // u8 ALTERNATE IMAGE NUMBER
inline constexpr int kPdf7InclRec = 57;     // INCLUDE RECORD '0' / '1'
inline constexpr int kPdf7InclChld = 58;    // INCLUDE CHILDREN '0' / '1'
inline constexpr int kPdf7NextChild = 59;   // NEXT CHILD ID (4): "+   ", "-   ", blank or a child id
inline constexpr int kPdf7ChildPending = 101;  // '*' while a child's pre-invocation event runs
inline constexpr int kPdf7Screen = 55;      // RUN: "0" keeps the terminal
inline constexpr int kPdf7Accepted = 57;    // '1' / '0': the record is accepted
inline constexpr int kPdf7NextDb = 63;      // NEXT DATABASE (3)
inline constexpr int kPdf7NextAp = 66;      // NEXT APPLICATION (3)
inline constexpr int kPdf7NextVer = 69;     // NEXT VERSION (2)
inline constexpr int kPdf7NextName = 71;    // NEXT PROCESS name (30)
inline constexpr int kPdf7NextPath = 404;   // next path (256)
inline constexpr int kPdf7FiStatus = 660;   // u32 file status of the last failed file instruction
inline constexpr int kPdf7NextLang = 664;   // next language (3)
inline constexpr int kPdf7Size = 667;       // the option record as the runtime uses it
// Area 7: the last screen as the image loop leaves it.
inline constexpr int kPdf7CursRow = 8;      // i32 cursor row
inline constexpr int kPdf7CursCol = 12;     // i32 cursor column
inline constexpr int kPdf7Scroll = 16;      // 2 x i32 the two scroll values
inline constexpr int kPdf7KeyMap = 24;      // key-map name (10)
inline constexpr int kPdf7FgColour = 34;    // u8 foreground colour of COLOR (0: none)
inline constexpr int kPdf7BgColour = 35;    // u8 background colour of COLOR (0: none)
inline constexpr int kPdf7CursAp = 102;     // the cursor item: application (3)
inline constexpr int kPdf7CursFld = 105;    //   field name (22)
inline constexpr int kPdf7CursItm = 128;    //   u16 item number
inline constexpr int kPdf7CursSeq = 130;    //   u16 entry sequence
inline constexpr int kPdf7RowSelected = 132; // '1': the client selected the row (table source)
// Area 9: the current database and application.
inline constexpr int kPdf9CurDb = 0;        // current database (3)
inline constexpr int kPdf9Sel = 3;          // database/application selector
inline constexpr int kPdf9OpPhase = 3;      // u8 OPERATIONAL PHASE (2 = live operations)
inline constexpr int kPdf9DbText1 = 4;      // three database texts (30 each)
inline constexpr int kPdf9DbText2 = 34;
inline constexpr int kPdf9DbText3 = 64;
inline constexpr int kPdf9Company = 94;     // company name (30)
inline constexpr int kPdf9CurAp = 124;      // current application (3)
inline constexpr int kPdf9CurVer = 127;     // current version (2)
inline constexpr int kPdf9Lang = 129;       // language (3)
// Area 11: the process's identity.
inline constexpr int kPdf11Ap = 0;          // application (3)
inline constexpr int kPdf11Ver = 3;         // version (2)
inline constexpr int kPdf11Type = 5;        // process type (byte)
inline constexpr int kPdf11Name = 6;        // name (30)
inline constexpr int kPdf11Mode = 42;       // current mode of an input process
inline constexpr int kPdf11ModeNo = 40;     // u8 MODE: 1 add, 2 delete, 3 inquire, 4 change
inline constexpr int kPdf11EntryLevel = 41; // u8 ENTRY LEVEL
inline constexpr int kPdf11Phase = 42;      // u8 INTERACTIVE PHASE: 1 add, 2 delete, 3 inquire, 5 fill, 6 key entry, 7 change
inline constexpr int kPdf11Srf = 43;        // surface code (4)
inline constexpr int kPdf11KeyDesc = 47;    // the PCF key's description (22)
inline constexpr int kPdf11CancelOk = 69;   // CANCEL OK ('1': the operator may cancel)
// Area 13: the PCF's modes.
inline constexpr int kPdf13PcfMode1 = 0;
inline constexpr int kPdf13PcfMode2 = 1;
inline constexpr int kPdf13Commit = 3;      // commit mode
inline constexpr int kPdf13Byte4 = 4;
inline constexpr int kPdf13AutoReadnext = 0;  // AUTO READNEXT
inline constexpr int kPdf13ExactKey = 1;      // EXACT KEY REQUIRED
inline constexpr int kPdf13BufScroll = 2;     // BUFFER SCROLLING IMG
// Area 15: 255 for a detached process.
inline constexpr int kPdf15Detached = 0;
inline constexpr int kPdf15DefaultMode = 0;  // u8 DEFAULT MODE of an interactive process
// Area 16: the user id (3).
inline constexpr int kPdf16User = 0;
