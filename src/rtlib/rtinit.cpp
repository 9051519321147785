// Start-up of the runtime subroutine library (rt_init) and what it keeps
// for the session: the one-record file ERROR DISPLAY of the error to show
// (interp/internal/iierr.h), the compile error file CMPLERR that the compiler
// appends to (records: formats/internal/cmplerr.h) and the prepared invocation of the
// process "EM BUILD ERRORS" that lists them.
//
// What holds:
// - rt_init runs once per session, after pl_init: ERROR DISPLAY and
//   CMPLERR live at the session scope until the session ends; a failed
//   create ends the start.
// - The invocation is a copy of the session's template with the process
//   named; the compiler completes it (surfaces, no invoker) and runs it.
#include <cstring>
#include <functional>

#include "compiler/compiler.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "formats/formats.h"
#include "rtlib/rtlib.h"
#include "rtlib/internal/rtcgi.h"
#include "rtlib/internal/rttrace.h"
#include "rtlib/internal/rtinit_state.h"

using namespace rtinit_state;

namespace rtinit_state {
RtInitState g_rt;
}  // namespace

int rt_init() {
  os_kivo_time(g_rt.startup_time);

  FDB err;
  INIT_ERR_FDB(&err);
  if (!FM_CREATE(&err, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15))
    checkstat(err.fdb_stat, "can't create ERROR DISPLAY file", KIVO_MODULE);
  g_rt.err_dspl_arb = err.fdb_arb;

  FDB fdb;
  KDB kdb[kSysMaxKeys];
  SDB sdb[kSysMaxSegs];
  INIT_CMPL_ERR_FDB(&fdb, kdb, sdb);
  if (!FM_CREATE(&fdb, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15))
    checkstat(fdb.fdb_stat, "can't create CMPL_ERR file", KIVO_MODULE);
  g_rt.cmpl_err_arb = fdb.fdb_arb;

  std::memcpy(g_rt.cmpl_err_invoc, pi_invoc, kInvocSize);
  invoc_name(g_rt.cmpl_err_invoc, "0LA", "00", PT_INPUT, "EM BUILD ERRORS", 'k');
  g_rt.cmpl_err_invoc[INVOC_KIND] = 2;  // detached
  rt_cgi_clear();  // the CGI body is read again on first use
  rt_trace_clear();
  return 1;
}

ARB* rt_err_dspl_arb() { return g_rt.err_dspl_arb; }
ARB* rt_cmpl_err_arb() { return g_rt.cmpl_err_arb; }
uint8_t* rt_cmpl_err_invoc() { return g_rt.cmpl_err_invoc; }
void rt_cmpl_err_each(const std::function<void(const uint8_t* rec)>& fn) {
  ARB* arb = g_rt.cmpl_err_arb;
  if (arb == nullptr) return;
  uint8_t rec[kCmplErrSize] = {};
  arb->arb_rec = rec;
  arb->arb_rlen = uint16_t(sizeof rec);
  arb->arb_key_no = 0;
  arb->arb_mod = 0;
  if (fm_start(arb)) {
    for (;;) {
      arb->arb_rec = rec;
      arb->arb_rlen = uint16_t(sizeof rec);
      arb->arb_mod = 0;
      if (!fm_rdnxt(arb)) break;
      fn(rec);
    }
  }
  arb->arb_mod = 0;
}

int rt_cmpl_err_count(const uint8_t* invoc) {
  namespace o = cmplerr_off;
  int n = 0;
  rt_cmpl_err_each([&](const uint8_t* rec) {
    n += std::memcmp(rec + o::ap, invoc + INVOC_AP, 3) == 0 && rec[o::proc_type] == invoc[INVOC_TYPE] &&
         std::memcmp(rec + o::proc_name, invoc + INVOC_NAME, 30) == 0;
  });
  return n;
}

const uint8_t* rt_startup_time() { return g_rt.startup_time; }
