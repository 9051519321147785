// The runtime subroutines of the lower layers as CALL reaches them: one
// typed wrapper each, reading its arguments from the PASS entries of the
// call (their sizes bound every buffer), and the bounded forms of the
// system library's PRINTF, SPRINTF, SCANF, SSCANF, GETS, STRTOL and STRTOUL.
// Each has the runtime-subroutine form (rtlib/rtfns.h) and returns non-zero
// for success; a routine of a subsystem not built yet answers 0
// (rt_not_built).
#pragma once

// Declares one wrapper per routine name.
#define KIVO_RT_WRAPPERS(X)                                                                                    \
  X(OS_GET_FUNCS) X(OS_GET_ENV_VARS) X(SS_GET_PRINTERS) X(SS_GET_USERS) X(SS_GET_DATA_SOURCES) X(MM_ALLOC_INFO) \
  X(DBG_FIND_NOTE) X(DBG_MM) X(DBG_FM_LST) X(UT_SET_PASS) X(UT_GET_PASS) X(UT_TEST_CRYPT) X(UT_GEN_RANDOM_KEY)  \
  X(UT_ENCIPHER_KEY) X(UT_DECIPHER_KEY) X(UT_ENCODE_PASSPHRASE) X(UT_DECODE_PASSPHRASE) X(UT_BASE64_ENCODE)    \
  X(UT_BASE64_DECODE) X(UT_SET_FEK_PHRASE) X(UC_DEBUGSTRING) X(UC_STRCASECMP) X(UC_ERRORCODE) X(UC_LEN)        \
  X(UC_UCASE) X(UC_LCASE) X(UC_TCASE) X(UC_FROM_UCODE) X(UC_TO_UCODE) X(UC_ENUMERATE_CNV) X(UC_CHAR_BY_NAME)   \
  X(UC_CHAR_NAME) X(LS_GET_MONITOR) X(FM_COMMIT) X(FM_GET_LOCKS) X(BRFANAL) X(RU_RECOVER_API) X(PRINTF)  \
  X(SPRINTF) X(STRTOL) X(STRTOUL) X(SCANF) X(SSCANF) X(GETS) X(RT_GET_HOOKS) X(RT_PUT_HOOKS)  \
  X(CV_XLATE_DAT_MSK) X(CV_UNXLATE_DAT_MSK) X(CV_XLATE_NUM_MSK) X(CV_UNXLATE_NUM_MSK)

namespace rtwrap {
#define KIVO_RT_DECLARE(name) int name(void* const* args, int count);
KIVO_RT_WRAPPERS(KIVO_RT_DECLARE)
#undef KIVO_RT_DECLARE
}  // namespace rtwrap

// The stand-in of a routine whose subsystem is not built: 0.
int rt_not_built(void* const* args, int count);
