// The tables of runtime subroutines callable by name (rtfns.h); the
// interpreter writes them into IFNS (interp/internal/iifns.h). The library's
// routines join int_fns_tbl as they are built; kivo_calls are the system
// library's own.
#include "rtlib/rtfns.h"

#include <cstdlib>

#include "compiler/compiler.h"
#include "designer/ie_edit.h"
#include "editors/ierec.h"
#include "designer/se.h"
#include "editors/editors.h"
#include "dictionary/ddcompile.h"
#include "interp/dbg.h"
#include "executors/executors.h"
#include "frames/frames.h"
#include "foundation/codes.h"
#include "procrt/procrt.h"
#include "report/report.h"
#include "rtlib/internal/rtaddr.h"
#include "rtlib/internal/rtcgi.h"
#include "rtlib/internal/rtclient.h"
#include "rtlib/internal/rtdb.h"
#include "rtlib/internal/rtmu.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtfile.h"
#include "rtlib/internal/rtprint.h"
#include "rtlib/internal/rtproc.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtsecr.h"
#include "rtlib/internal/spscan.h"
#include "rtlib/internal/rtsess.h"
#include "rtlib/internal/rtstream.h"
#include "rtlib/internal/rttrace.h"
#include "rtlib/internal/rtwrap.h"
#include "rtlib/internal/rtxml.h"

namespace {

// "atol": the value of a NUL-terminated decimal text.
int kivo_atol(void* const* args, int count) {
  // The count is tested before the first word is read, so an empty argument list never touches
  // args. A missing or null text gives 0, which the caller cannot tell from the text "0".
  if (count < 1 || args[0] == nullptr) return 0;
  // The text is read straight from the raw word, with no size to bound it, so the NUL is what ends
  // the scan. Leading blanks are skipped and the first character that is no digit stops it: "
  // 12ab" gives 12 and "abc" gives 0. The cast keeps the low 32 bits where long is wider:
  // 4294967297 comes back as 1.
  return int(std::atol(static_cast<const char*>(args[0])));
}

// "SE_EDIT" (PCB, the 64-byte request): the statement editor; the
// request is read back with the result and saved bytes.
int kivo_se_edit(void* const* args, int count) {
  // Argument numbers do not count the PCB: the table marks this routine kCallPcbFirst, so the
  // request is argument 0 and the PCB is reached through caller().
  RtArgs a(args, count);
  // The same buffer is decoded from and encoded back into, so it must hold a whole request both
  // ways. A longer buffer is accepted; a shorter one returns 0 before the editor starts and is
  // left as it was.
  if (a.data(0) == nullptr || a.size(0) < kSeEditReqSize) return 0;
  SeEditReq req;
  // The editor works on this decoded copy, not on the caller's bytes, so the caller's buffer does
  // not change until the encode below.
  se_req_decode(a.data(0), &req);
  const int r = se_edit(a.caller(), &req);
  // The request is written back whatever the editor returned, so the caller must expect changed
  // bytes with a result of 0 too. Leaving early between the decode and this line would lose what
  // the editor put into the request.
  se_req_encode(req, a.data(0));
  return r;
}

// "SE_CONVERT_BEG" (handle, 4 bytes): the conversion handle, 0 when the
// "0LA" TOKEN file cannot be opened.
int kivo_se_convert_beg(void* const* args, int count) {
  // The table marks this routine kCallPcbNone, so argument 0 is the first word of the call and
  // there is no PCB to skip.
  RtArgs a(args, count);
  // The size must be exactly 4, not at least 4. It is tested before anything is opened, because a
  // handle that could not be stored would leave a conversion nobody can close.
  if (a.size(0) != 4) return 0;
  const uint32_t h = se_convert_beg();
  // The handle is stored on failure as well, so the caller's field then holds 0 and not a number
  // left from an earlier conversion. SE_CONVERT_END reads the same four little-endian bytes, so
  // the two must keep one byte order.
  put_le32(a.data(0), h);
  // The return is a flag and the handle travels only in the argument: a handle of 7 is stored as 7
  // and answered with 1.
  return h != 0 ? 1 : 0;
}

// "SE_CONVERT_END" (handle): closes what the handle opened; a handle that
// names no live conversion is refused.
int kivo_se_convert_end(void* const* args, int count) {
  RtArgs a(args, count);
  // An argument of another size returns 0 without closing anything, so the conversion it was meant
  // for stays open.
  if (a.size(0) != 4) return 0;
  // The argument is only read here: the caller's field still shows the old number after the close
  // and must not be taken as a sign that the conversion is live.
  return se_convert_end(get_le32(a.data(0)));
}

// The length argument of a text: at most the text argument's size.
bool text_length(const RtArgs& a, int text, int length, size_t* out) {
  // Both text and length are argument numbers, not values. The length is held signed so that a
  // negative one is caught by the test for n <= 0.
  const int32_t n = a.value(length);
  // The test for n <= 0 comes before the cast, which would turn -1 into 4294967295. With a text
  // argument of 80 bytes, lengths 1 to 80 pass, while 0 and 81 are refused. On refusal *out is not
  // written, so callers must return without using it.
  if (a.data(text) == nullptr || n <= 0 || uint32_t(n) > a.size(text)) return false;
  *out = size_t(n);
  return true;
}

// The version of the calling process, which the conversions read the
// dictionaries of other applications with.
const char* caller_ver(const RtArgs& a) {
  // A call can come without a PCB; the version is then null, and the conversions are still called
  // with it.
  const PCB* p = a.caller();
  // The pointer leads into the invocation held in the PCB itself. Nothing is copied and no
  // terminator is added, so it is good only as long as that PCB is.
  return p != nullptr ? reinterpret_cast<const char*>(p->invoc + INVOC_VER) : nullptr;
}

// "SE_CONVERT_TO_TEXT" (PCB, text, length, statement record): the record
// as a statement line of `length` characters.
int kivo_se_convert_to_text(void* const* args, int count) {
  RtArgs a(args, count);
  size_t n = 0;
  // Without the PCB, the text is argument 0, its length 1 and the statement record 2. The length
  // is checked against the text buffer because that buffer is the one written to; the record is
  // only required to be whole.
  if (!text_length(a, 0, 1, &n) || a.size(2) < kStmtRecSize) return 0;
  // What bounds the line is the length the caller asked for, not the size of its buffer: with 80
  // bytes passed and a length of 60, the conversion is told 60.
  return se_convert_to_text(a.chars(0), n, a.data(2), caller_ver(a));
}

// "SE_CONVERT_FROM_TEXT" (PCB, statement record, text, length): the line
// parsed into the record; 0 when its verb is unknown.
int kivo_se_convert_from_text(void* const* args, int count) {
  RtArgs a(args, count);
  size_t n = 0;
  // The order differs from SE_CONVERT_TO_TEXT: here the record is argument 0, the text 1 and the
  // length 2. The record is the output this time, so its size check is what keeps the conversion
  // inside the caller's buffer.
  if (a.size(0) < kStmtRecSize || !text_length(a, 1, 2, &n)) return 0;
  // The text is handed over with its length, so the caller's line needs no NUL at its end.
  return se_convert_from_text(a.data(0), a.chars(1), n, caller_ver(a));
}

// "IE_INIT" (PCB, the IMAGE record, the IMAGE file, the item work file,
// three unused, the control block, the row, exception and widget work
// files): opens the image editor. A record argument shorter than its
// record opens nothing (0).
int kivo_ie_init(void* const* args, int count) {
  RtArgs a(args, count);
  // Only the two record buffers are measured, the IMAGE record at 0 and the control block at 6.
  // Arguments 3 to 5 are the unused ones, and they still take up their places in the call.
  if (a.size(0) < uint32_t(kDimgSize) || a.size(6) < uint32_t(kIeCtlSize)) return 0;
  // The work files go on as file_arb returns them, with no test here. Their order is fixed by
  // position: item 2, row 7, exception 8, widget 9.
  return ie_init(a.caller(), a.data(0), a.file_arb(1), a.file_arb(2), a.data(6), a.file_arb(7), a.file_arb(8),
                 a.file_arb(9));
}

// "IE_EDIT" (PCB, the IMAGE record, the item and cursor-position record
// buffers, the item work file, three unused, the DCHR buffer, the control
// block, the row, exception and widget work files): runs the editor.
int kivo_ie_edit(void* const* args, int count) {
  RtArgs a(args, count);
  // All five record buffers are tested before the editor runs, so a refused call changes none of
  // them. The two extra records at 1 and 2 move the later arguments up by two compared with
  // IE_INIT: the control block is 8 here and 6 there.
  if (a.size(0) < uint32_t(kDimgSize) || a.size(1) < uint32_t(kIeItmSize) || a.size(2) < uint32_t(kCursPosSize) ||
      a.size(7) < uint32_t(kDchrSize) || a.size(8) < uint32_t(kIeCtlSize))
    return 0;
  // The IMAGE file that IE_INIT takes is not an argument of this call. The unused places are 4 to
  // 6, and the item work file comes before them at 3.
  return ie_edit(a.caller(), a.data(0), a.data(1), a.data(2), a.file_arb(3), a.data(7), a.data(8), a.file_arb(9),
                 a.file_arb(10), a.file_arb(11));
}

// "rt_lock_fail_stats": the engine keeps no lock-failure statistics; 1.
int kivo_lock_fail_stats(void* const*, int) { return 1; }

}  // namespace

namespace {
// Every routine of the table, in its order; a routine of a subsystem not
// built yet is its stand-in. A routine reads the caller's PCB as its first
// word (kCallPcbFirst), never (kCallPcbNone), or finds its arguments after
// whatever words CALL gave it (the default).
const RtFnsRow kFnsRows[] = {
    {"IE_INIT", kivo_ie_init, 0, kCallPcbFirst},
    {"IE_EDIT", kivo_ie_edit, 0, kCallPcbFirst},
    {"SE_EDIT", kivo_se_edit, 0, kCallPcbFirst},
    {"DD_CMPL", DD_CMPL, 0, kCallPcbFirst},
    {"DB_RESTRUCT", rtdb::DB_RESTRUCT, 0, kCallPcbFirst},
    {"RT_SLCT_AP", rtdsgn::RT_SLCT_AP, 0, kCallPcbFirst},
    {"RT_SLCT_DB", rtdsgn::RT_SLCT_DB, 0, kCallPcbFirst},
    {"PL_GEN_NAM", PL_GEN_NAM, 0, kCallPcbNone},
    {"MU_INIT", rtmu::MU_INIT, 0},
    {"MU_XLATE", rtmu::MU_XLATE, 0, kCallPcbFirst},
    {"RT_CREATE", rtdsgn::RT_CREATE, 0, kCallPcbFirst},
    {"RT_SCRATCH", rtdsgn::RT_SCRATCH, 0, kCallPcbFirst},
    {"CV_XLATE_DAT_MSK", rtwrap::CV_XLATE_DAT_MSK, 0, kCallPcbFirst},
    {"CV_UNXLATE_DAT_MSK", rtwrap::CV_UNXLATE_DAT_MSK, 0, kCallPcbFirst},
    {"RT_SCAN_SETUP", RT_SCAN_SETUP, 0, kCallPcbFirst},
    {"RT_POPULATE_SCAN", RT_POPULATE_SCAN, 0, kCallPcbFirst},
    {"RT_SCAN_CLEANUP", RT_SCAN_CLEANUP, 0, kCallPcbFirst},
    {"PL_BLD", PL_BLD, 0, kCallPcbNone},
    {"PL_BLD_LANG", PL_BLD_LANG, 0, kCallPcbNone},
    {"PL_SCRATCH", PL_SCRATCH, 0, kCallPcbNone},
    {"RT_PRINT_SETUP", rtprint::RT_PRINT_SETUP, 0, kCallPcbFirst},
    {"RT_POPULATE_PRINT", rtprint::RT_POPULATE_PRINT, 0, kCallPcbFirst},
    {"RT_ACT_LOG", rtdsgn::RT_ACT_LOG, 0, kCallPcbFirst},
    {"OP_UPD_CHR", OP_UPD_CHR, 0, kCallPcbFirst},
    {"FP_UPD_CHR", FP_UPD_CHR, 0, kCallPcbFirst},
    {"SC_STMT_LIST", SC_STMT_LIST, 0, kCallPcbNone},
    {"RT_READ_CLIPBOARD", rtclient::RT_READ_CLIPBOARD, 0, kCallPcbFirst},
    {"RT_WRITE_CLIPBOARD", rtclient::RT_WRITE_CLIPBOARD, 0, kCallPcbFirst},
    {"RT_GETENV", rtdsgn::RT_GETENV, 0, kCallPcbFirst},
    {"RT_GET_ITM_SIZE", rtdsgn::RT_GET_ITM_SIZE, 0, kCallPcbFirst},
    {"RT_GET_STATS", rtdsgn::RT_GET_STATS, 0, kCallPcbFirst},
    {"RT_CHANGE_PHASE", rtdsgn::RT_CHANGE_PHASE, 0, kCallPcbFirst},
    {"RT_SECR_BITS", rtsecr::RT_SECR_BITS, 0, kCallPcbFirst},
    {"RT_VERSION", rtproc::RT_VERSION, 0},
    {"RT_GET_PATH", rtdsgn::RT_GET_PATH, 0, kCallPcbFirst},
    {"CV_XLATE_NUM_MSK", rtwrap::CV_XLATE_NUM_MSK, 0, kCallPcbFirst},
    {"CV_UNXLATE_NUM_MSK", rtwrap::CV_UNXLATE_NUM_MSK, 0, kCallPcbFirst},
    {"PB_VALID_EXPR", PB_VALID_EXPR, 0},
    {"PB_PROCESS_REC", PB_PROCESS_REC, 0, kCallPcbFirst},
    {"RT_START_TRACE", rttrace::RT_START_TRACE, 0, kCallPcbFirst},
    {"RT_STOP_TRACE", rttrace::RT_STOP_TRACE, 0},
    {"RT_SEND_FILE", rtclient::RT_SEND_FILE, 0, kCallPcbFirst},
    {"RT_RECV_FILE", rtclient::RT_RECV_FILE, 0, kCallPcbFirst},
    {"MM_ALLOC_INFO", rtwrap::MM_ALLOC_INFO, 0},
    {"RT_SCAN_PRINT", rtprint::RT_SCAN_PRINT, 0, kCallPcbFirst},
    {"RT_GET_AP", rtproc::RT_GET_AP, 0},
    {"RT_GET_VER", rtproc::RT_GET_VER, 0},
    {"RT_GET_PROC_NAM", rtproc::RT_GET_PROC_NAM, 0},
    {"RT_GET_PROC_TYPE", rtproc::RT_GET_PROC_TYPE, 0},
    {"RT_GET_FRM_CLASS", rtproc::RT_GET_FRM_CLASS, 0},
    {"RT_GET_FRM_SNO", rtproc::RT_GET_FRM_SNO, 0},
    {"RT_GET_ALT_IMG_NO", rtproc::RT_GET_ALT_IMG_NO, 0},
    {"RT_GETPARAM", rtdsgn::RT_GETPARAM, 0, kCallPcbFirst},
    {"RT_KEATERM_EXEC", rtproc::RT_KEATERM_EXEC, 0},
    {"RT_VPAN", rtproc::RT_VPAN, 0},
    {"RT_PAN", rtproc::RT_PAN, 0},
    {"RT_WIDE_SCREEN", rtproc::RT_WIDE_SCREEN, 0},
    {"RT_SCREEN_SIZE", rtproc::RT_SCREEN_SIZE, 0},
    {"RT_KEAGET", rtproc::RT_KEAGET, 0},
    {"RT_KEAPUT", rtproc::RT_KEAPUT, 0},
    {"RT_SLEEP", rtproc::RT_SLEEP, 0},
    {"RT_SET_TIMEOUT", rtproc::RT_SET_TIMEOUT, 0},
    {"RT_SET_TIMEOUT_510", rtproc::RT_SET_TIMEOUT_510, 0},
    {"RT_OPEN_STREAM", rtstream::RT_OPEN_STREAM, 0, kCallPcbFirst},
    {"RT_WRITE_STREAM", rtstream::RT_WRITE_STREAM, 0, kCallPcbFirst},
    {"RT_WRITE_STREAM2", rtstream::RT_WRITE_STREAM2, 0, kCallPcbFirst},
    {"RT_READ_STREAM", rtstream::RT_READ_STREAM, 0, kCallPcbFirst},
    {"RT_CLOSE_STREAM", rtstream::RT_CLOSE_STREAM, 0, kCallPcbFirst},
    {"RT_SET_KIVO", rtsess::RT_SET_KIVO, 0},
    {"RT_SET_UID", rtsess::RT_SET_UID, 0},
    {"DBG_WATCH", DBG_WATCH, 0, kCallPcbFirst},
    {"DBG_POPULATE_WATCH", DBG_POPULATE_WATCH, 0, kCallPcbFirst},
    {"DBG_CLEANUP_WATCHES", DBG_CLEANUP_WATCHES, 0, kCallPcbFirst},
    {"UT_SET_PASS", rtwrap::UT_SET_PASS, 0},
    {"UT_GET_PASS", rtwrap::UT_GET_PASS, 0},
    {"RT_POPULATE_STACK", rtproc::RT_POPULATE_STACK, 0},
    {"OS_GET_FUNCS", rtwrap::OS_GET_FUNCS, 0},
    {"RT_PARSE_CGIDATA", rtcgi::RT_PARSE_CGIDATA, 0},
    {"RT_IMPORT_CGIDATA", rtcgi::RT_IMPORT_CGIDATA, 0, kCallPcbFirst},
    {"RT_LOAD_URL", rtclient::RT_LOAD_URL, 0, kCallPcbFirst},
    {"RT_CLI_CREATE_OBJECT", rtclient::RT_CLI_CREATE_OBJECT, 0, kCallPcbFirst},
    {"RT_CLI_INVOKE_METHOD", rtclient::RT_CLI_INVOKE_METHOD, 0, kCallPcbFirst},
    {"RT_CLI_DESTROY_OBJECT", rtclient::RT_CLI_DESTROY_OBJECT, 0, kCallPcbFirst},
    {"RT_CLI_WAIT_FOR_EVENT", rtclient::RT_CLI_WAIT_FOR_EVENT, 0, kCallPcbFirst},
    {"RT_CHECK_CLI_FEATURE", rtclient::RT_CHECK_CLI_FEATURE, 0, kCallPcbFirst},
    {"PI_DYNA_BLD", PI_DYNA_BLD, 0, kCallPcbFirst},
    {"BRFANAL", rtwrap::BRFANAL, 0},
    {"RT_PRT_BROWSE", rtprint::RT_PRT_BROWSE, 0, kCallPcbFirst},
    {"DB_VFY", rtdb::DB_VFY, 0, kCallPcbFirst},
    {"SP_GET_SCAN_FIS", SP_GET_SCAN_FIS, 0, kCallPcbFirst},
    {"SP_SET_SCAN_FI", SP_SET_SCAN_FI, 0, kCallPcbFirst},
    {"SP_GET_SCAN_PATHS", SP_GET_SCAN_PATHS, 0, kCallPcbFirst},
    {"SP_SET_SCAN_PATH", SP_SET_SCAN_PATH, 0, kCallPcbFirst},
    {"SP_GET_SCAN_FLDS", SP_GET_SCAN_FLDS, 0, kCallPcbFirst},
    {"SP_SET_SCAN_FLDS", SP_SET_SCAN_FLDS, 0, kCallPcbFirst},
    {"SP_GET_INFO", SP_GET_INFO, 0, kCallPcbFirst},
    {"SP_SET_INFO", SP_SET_INFO, 0, kCallPcbFirst},
    {"SP_SCAN_START", SP_SCAN_START, 0, kCallPcbFirst},
    {"SP_POPULATE_SCAN", SP_POPULATE_SCAN, 0, kCallPcbFirst},
    {"SP_SCAN_CLEANUP", SP_SCAN_CLEANUP, 0, kCallPcbFirst},
    {"SP_GET_START_VALS", SP_GET_START_VALS, 0, kCallPcbFirst},
    {"DBG_FIND_NOTE", rtwrap::DBG_FIND_NOTE, 0},
    {"FM_COMMIT", rtwrap::FM_COMMIT, 0},
    {"SS_GET_USERS", rtwrap::SS_GET_USERS, 0},
    {"SS_GET_PRINTERS", rtwrap::SS_GET_PRINTERS, 0},
    {"SS_GET_DATA_SOURCES", rtwrap::SS_GET_DATA_SOURCES, 0},
    {"SE_CONVERT_BEG", kivo_se_convert_beg, 0, kCallPcbNone},
    {"SE_CONVERT_END", kivo_se_convert_end, 0, kCallPcbNone},
    {"SE_CONVERT_FROM_TEXT", kivo_se_convert_from_text, 0, kCallPcbFirst},
    {"RT_GET_CLIENT_CONSTANT", rtclient::RT_GET_CLIENT_CONSTANT, 0, kCallPcbFirst},
    {"SE_CONVERT_TO_TEXT", kivo_se_convert_to_text, 0, kCallPcbFirst},
    {"RT_CHK_SECR", rtsess::RT_CHK_SECR, 0},
    {"RU_RECOVER_API", rtwrap::RU_RECOVER_API, 0},
    {"RT_FM_NAM", rtdsgn::RT_FM_NAM, 0, kCallPcbFirst},
    {"RT_TAR_EXTRACT", rtfile::RT_TAR_EXTRACT, 0, kCallPcbNone},
    {"RT_TAR_CREATE", rtfile::RT_TAR_CREATE, 0, kCallPcbNone},
    {"OS_GET_ENV_VARS", rtwrap::OS_GET_ENV_VARS, 0},
    {"FM_GET_LOCKS", rtwrap::FM_GET_LOCKS, 0},
    {"RT_FILE_COPY", rtfile::RT_FILE_COPY, 0},
    {"RT_FILE_MOVE", rtfile::RT_FILE_MOVE, 0},
    {"RT_FILE_DEL", rtfile::RT_FILE_DEL, 0},
    {"RT_MKDIR", rtfile::RT_MKDIR, 0},
    {"RT_PROCESS_CGI_STRING", rtcgi::RT_PROCESS_CGI_STRING, 0, kCallPcbFirst},
    {"RT_PROCESS_CGI_PAIR", rtcgi::RT_PROCESS_CGI_PAIR, 0, kCallPcbFirst},
    {"RT_SET_FLD_FROM_STR", rtcgi::RT_SET_FLD_FROM_STR, 0, kCallPcbFirst},
    {"RT_SET_STR_FROM_FLD", rtcgi::RT_SET_STR_FROM_FLD, 0, kCallPcbFirst},
    {"RT_AP_FLD_OC_FROM_STR", rtcgi::RT_AP_FLD_OC_FROM_STR, 0, kCallPcbFirst},
    {"RT_CNV_CGI_TO_TXT", rtcgi::RT_CNV_CGI_TO_TXT, 0},
    {"RT_CNV_TXT_TO_CGI", rtcgi::RT_CNV_TXT_TO_CGI, 0},
    {"RT_CNV_TXT_TO_HTML", rtcgi::RT_CNV_TXT_TO_HTML, 0},
    {"RT_GET_ITEM", rtproc::RT_GET_ITEM, 0},
    {"RT_BUF_LEN", rtproc::RT_BUF_LEN, 0},
    {"RT_MAX_LEN", rtproc::RT_MAX_LEN, 0},
    {"LS_GET_MONITOR", rtwrap::LS_GET_MONITOR, 0},
    {"UT_TEST_CRYPT", rtwrap::UT_TEST_CRYPT, 0},
    {"UT_GEN_RANDOM_KEY", rtwrap::UT_GEN_RANDOM_KEY, 0},
    {"UT_ENCIPHER_KEY", rtwrap::UT_ENCIPHER_KEY, 0},
    {"UT_DECIPHER_KEY", rtwrap::UT_DECIPHER_KEY, 0},
    {"UT_ENCODE_PASSPHRASE", rtwrap::UT_ENCODE_PASSPHRASE, 0},
    {"UT_DECODE_PASSPHRASE", rtwrap::UT_DECODE_PASSPHRASE, 0},
    {"UT_BASE64_ENCODE", rtwrap::UT_BASE64_ENCODE, 0},
    {"UT_BASE64_DECODE", rtwrap::UT_BASE64_DECODE, 0},
    {"UT_SET_FEK_PHRASE", rtwrap::UT_SET_FEK_PHRASE, 0},
    {"RT_AUTHENTICATE", rtsess::RT_AUTHENTICATE, 0},
    {"RTXML_READER_FOR_FILE", rtxml::RTXML_READER_FOR_FILE, 0},
    {"RTXML_READ", rtxml::RTXML_READ, 0},
    {"RTXML_CLEANUP_PARSER", rtxml::RTXML_CLEANUP_PARSER, 0},
    {"RTXML_FREE_READER", rtxml::RTXML_FREE_READER, 0},
    {"RTXML_GET_ATTR_COUNT", rtxml::RTXML_GET_ATTR_COUNT, 0},
    {"RTXML_GET_NAME", rtxml::RTXML_GET_NAME, 0},
    {"RTXML_GET_VALUE", rtxml::RTXML_GET_VALUE, 0},
    {"RTXML_GET_DEPTH", rtxml::RTXML_GET_DEPTH, 0},
    {"RTXML_HAS_ATTRIBUTES", rtxml::RTXML_HAS_ATTRIBUTES, 0},
    {"RTXML_HAS_VALUE", rtxml::RTXML_HAS_VALUE, 0},
    {"RTXML_EMPTY_ELEMENT", rtxml::RTXML_EMPTY_ELEMENT, 0},
    {"RTXML_IS_VALID", rtxml::RTXML_IS_VALID, 0},
    {"RTXML_MOVE_TO_ATTR_NO", rtxml::RTXML_MOVE_TO_ATTR_NO, 0},
    {"RTXML_GET_NODE_TYPE", rtxml::RTXML_GET_NODE_TYPE, 0},
    {"RTXML_SET_GEN_ERR_FUN", rtxml::RTXML_SET_GEN_ERR_FUN, 0},
    {"UC_DEBUGSTRING", rtwrap::UC_DEBUGSTRING, 0},
    {"UC_STRCASECMP", rtwrap::UC_STRCASECMP, 0},
    {"UC_ERRORCODE", rtwrap::UC_ERRORCODE, 0},
    {"UC_LEN", rtwrap::UC_LEN, 0},
    {"UC_UCASE", rtwrap::UC_UCASE, 0},
    {"UC_LCASE", rtwrap::UC_LCASE, 0},
    {"UC_TCASE", rtwrap::UC_TCASE, 0},
    {"UC_FROM_UCODE", rtwrap::UC_FROM_UCODE, 0},
    {"UC_TO_UCODE", rtwrap::UC_TO_UCODE, 0},
    {"UC_ENUMERATE_CNV", rtwrap::UC_ENUMERATE_CNV, 0},
    {"UC_CHAR_BY_NAME", rtwrap::UC_CHAR_BY_NAME, 0},
    {"UC_CHAR_NAME", rtwrap::UC_CHAR_NAME, 0},
    {"RT_GET_HOOKS", rtwrap::RT_GET_HOOKS, 0},
    {"RT_PUT_HOOKS", rtwrap::RT_PUT_HOOKS, 0},
    {"RT_GET_MESSAGES", rtsess::RT_GET_MESSAGES, 0},
    {"RT_GET_PRNT_MESSAGES", rtsess::RT_GET_PRNT_MESSAGES, 0},
    {"RT_GET_SYSERR", rtsess::RT_GET_SYSERR, 0},
    {"RT_PUT_SYSERR", rtsess::RT_PUT_SYSERR, 0},
    {"RT_SET_UNWIND_LABEL", rtsess::RT_SET_UNWIND_LABEL, 0},
    {"RT_UNWIND_TO_LABEL", rtsess::RT_UNWIND_TO_LABEL, 0},
    {"DBG_MM", rtwrap::DBG_MM, 0},
    {"DBG_FM_LST", rtwrap::DBG_FM_LST, 0},
    {"RT_DBG_MEM", rtsess::RT_DBG_MEM, 0},
    {"RT_KILL_PID", rtsess::RT_KILL_PID, 0},
    {"PRINTF", rtwrap::PRINTF, 0},
    {"SPRINTF", rtwrap::SPRINTF, 0},
    {"STRTOL", rtwrap::STRTOL, 0},
    {"STRTOUL", rtwrap::STRTOUL, 0},
    {"SCANF", rtwrap::SCANF, 0},
    {"SSCANF", rtwrap::SSCANF, 0},
    {"GETS", rtwrap::GETS, 0},
};
}  // namespace

// The span takes its length from the array, so a row added to kFnsRows is counted with no other
// change. It only refers to the rows, which are static and last as long as the program. The extern
// declaration in rtfns.h is what makes this const object visible to other units; without it the
// name would be local to this one.
const std::span<const RtFnsRow> int_fns_tbl{kFnsRows};

// The header declares this array without a bound, so users cannot take its length and depend on
// the null row. A new call must go in above that row, since one placed after it would not be
// found. These rows carry no PCB setting, unlike those of kFnsRows, and kivo_atol accordingly
// takes its text from the very first word.
const KivoCall kivo_calls[] = {
    {"get_addr", rtaddr::get_addr},
    {"atol", kivo_atol},
    {"rt_lock_fail_stats", kivo_lock_fail_stats},
    {"rt_get_addr", rtaddr::rt_get_addr},
    {"rt_resolve_url", rtclient::rt_resolve_url},
    {nullptr, nullptr},
};
