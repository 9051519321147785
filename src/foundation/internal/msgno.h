// Message numbers the code names (texts in src/session/messages).
//
// A message number is not a status, though a status's message has the
// status's number: code that asks for a message's text by number names it
// here, statuses are named in foundation/internal/fmstatus.h, and
// `scripts/check-statuses` tells the two apart by these two headers.
#pragma once

#include <cstdint>

// The system-error message, whose text the message layer keeps ("*" +
// text) for the status FI_SYS_ERR.
inline constexpr uint32_t kMsgSysErr = 200650;

// A regular expression that does not compile (IF with a pattern); an ON
// OVERFLOW target catches it as it catches an arithmetic overflow.
inline constexpr uint32_t kMsgBadRegex = 200060;
// The statement editor: a token constant that names no token of the
// element's group (the same number).
inline constexpr uint32_t kMsgNotTokenName = 200060;

// A process compile that failed: its scope level ends with this after its
// errors were recorded (and shown when asked).
inline constexpr uint32_t kMsgCmplFailed = 200140;
// The loader: a process whose PROCESS record is missing (the same number),
// and a compiled file whose initial or null record cannot be had.
inline constexpr uint32_t kMsgNoProcess = 200140;
inline constexpr uint32_t kMsgNoProtoRec = 200130;
// A process the user may not invoke: added to the invoker's messages.
inline constexpr uint32_t kMsgNoInvokeRight = 200910;
// Key values passed for another file than the child's principal file: added
// to the invoker's messages.
inline constexpr uint32_t kMsgOtherPcf = 200750;
// A query's selection statement that does not parse: text left over, a
// missing ")" or an unknown sequence number; a sequence number expected.
inline constexpr uint32_t kMsgSlctSyntax = 200000;
inline constexpr uint32_t kMsgSlctNumber = 200010;

// The image loop and its item services: the checks of an entered value
// (the edit routine refused it; an end-of-paragraph character where none
// is taken; a character after a blank; a hard blank; digits or hard
// blanks; other characters than digits; blanks or an unchanged value where
// none is allowed; the edit mask), a scan without a cursor item, and the
// notes of phase 2 and of phase 3 in MODE 2 or 4 on a displayed frame.
inline constexpr uint32_t kMsgEditFailed = 300000;
inline constexpr uint32_t kMsgBadParag = 300010;
inline constexpr uint32_t kMsgBadBlank = 300020;
inline constexpr uint32_t kMsgHardBlank = 300030;
inline constexpr uint32_t kMsgDigitOrHard = 300040;
inline constexpr uint32_t kMsgNotDigits = 300050;
inline constexpr uint32_t kMsgNoBlank = 300070;
inline constexpr uint32_t kMsgMask = 300080;
inline constexpr uint32_t kMsgNoScanItem = 300590;
// The help keys with nothing to show: no item under the cursor (HELP ON
// ITEM), no option on the screen (HELP ON OPT), no message (SHOW MSG).
inline constexpr uint32_t kMsgNoHelp = 300720;
inline constexpr uint32_t kMsgFileExists = 300640;  // a data file to create exists: its data was kept
inline constexpr uint32_t kMsgNotDiskFile = 300645;  // a data file to create of a file not kept on disk
inline constexpr uint32_t kMsgDeleteMode = 300650;
inline constexpr uint32_t kMsgInquireMode = 300700;
// A data look-up that found no record, by its failure action 1 or 2, with
// the file's name as parameter.
inline constexpr uint32_t kMsgLookupNotFound = 300210;
inline constexpr uint32_t kMsgLookupNoRecord = 300630;
// A QUERY process's SUSPEND file could not be created.
inline constexpr uint32_t kMsgSuspendCreate = 300230;

// Report statuses (message numbers), left in a report's status word
// (formats/internal/rptblk.h).
enum RptStatus : uint32_t {
  RPT_OK = 1,
  RPT_BLOCK_TOO_LONG = 103320,  // a block kept together is longer than a page
  RPT_IMG_EMPTY = 200790,       // the image has not been filled
  RPT_NO_BUFFER = 200800,       // the buffer number is above the stack's top
  RPT_NO_ITEM = 200810,         // the image or item is not in the report
  RPT_NEED_HEADING = 200820,    // a page heading must be produced first
  RPT_PAGE_FULL = 200830,       // the page must be ended first
  RPT_CREATE_FAILED = 300580,   // a work file or the print manager cannot be made
};
