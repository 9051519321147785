// The SQL log's value lines and the operation statistics of each sbid, and
// the exit handler that ends the session's work on the SQL servers.
//
// Statistics are kept whether or not the log is open; dump_stats writes
// them at SB_LOG_STATS. The exit handler runs from atexit: it never lets a
// ScopeJump out, commits only on a normal end and rolls back after a fatal
// one (os_fatal_end).
#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

void upd_stats(sbid* id, int idx, int phase, const struct timeval* tv) {
  if (idx < 0 || idx >= SB_NSTATS) return;
  SbStat& s = id->stats[idx];
  struct timeval now;
  if (tv != nullptr) now = *tv;
  else gettimeofday(&now, nullptr);
  if (phase == 1) {
    s.beg_s = uint32_t(now.tv_sec);
    s.beg_us = uint32_t(now.tv_usec);
    return;
  }
  int64_t es = int64_t(uint32_t(now.tv_sec)) - int64_t(s.beg_s);
  int64_t eus = int64_t(now.tv_usec) - int64_t(s.beg_us);
  if (eus < 0) {  // borrow one second
    eus += 1000000;
    es -= 1;
  }
  if (es > int64_t(s.max_s) || (es == int64_t(s.max_s) && eus > int64_t(s.max_us))) {
    s.max_s = uint32_t(es);
    s.max_us = uint32_t(eus);
  }
  s.tot_s += uint32_t(es);
  s.tot_us += uint32_t(eus);
  if (s.tot_us > 1000000) {  // exactly 1000000 stays as it is
    s.tot_us -= 1000000;
    s.tot_s += 1;
  }
  s.count += 1;
}

void dump_stats(SbModule& m, const sbid* id) {
  if (!alog_logging(m.log, SB_LOG_STATS)) return;
  alog_log(m.log, SB_LOG_STATS, "Stats for %s\n", id->tbl_nam);
  for (int i = 0; i < SB_NSTATS; ++i) {
    const SbStat& s = id->stats[i];
    alog_log(m.log, SB_LOG_STATS, " %02d - %07d.%07d %07d.%07d %05d\n", i, int(s.tot_s), int(s.tot_us), int(s.max_s),
             int(s.max_us), int(s.count));
  }
}

void dump_all_stats(SbModule& m) {
  for (const sbid* id = m.idlist; id != nullptr; id = id->next) dump_stats(m, id);
}

void dbg_log_raw(SbModule& m, uint32_t mask, const uint8_t* bytes, int count) {
  if (!alog_logging(m.log, mask)) return;
  for (int i = 0; i < count; ++i) alog_log(m.log, mask, "%c", bytes[i]);
}

void dbg_log_fld_val(SbModule& m, bool null, int ind, const char* col, uint8_t type, const uint8_t* value, int len,
                     const char* text) {
  if (!alog_logging(m.log, SB_LOG_VALUES)) return;
  alog_log(m.log, SB_LOG_VALUES, "(%c %03d) ", null ? 'T' : 'F', ind);
  alog_log(m.log, SB_LOG_VALUES, "%-40s - ", col);
  if (null) {
    alog_log(m.log, SB_LOG_VALUES, "<null>\n");
    return;
  }
  const char* v = reinterpret_cast<const char*>(value);
  switch (type) {
    case 0:  // alpha
      if (len > 40) alog_log(m.log, SB_LOG_VALUES, "%40.40s...\n", v);
      else alog_log(m.log, SB_LOG_VALUES, "%*.*s\n", len, len, v);
      break;
    case 1: {  // binary
      int32_t n = 0;
      if (len == 2) {
        int16_t s;
        std::memcpy(&s, value, 2);
        n = s;
      } else if (len == 1) {
        n = int8_t(value[0]);
      } else {
        std::memcpy(&n, value, 4);
      }
      alog_log(m.log, SB_LOG_VALUES, "%d\n", int(n));
      break;
    }
    case 2: alog_log(m.log, SB_LOG_VALUES, "%c\n", value[0]); break;
    default:  // dates and packed values: their text at the fetch mask
      if (text != nullptr) alog_log(m.log, SB_LOG_FETCH, "%s\n", text);
      break;
  }
}

namespace {
void end_work(void* arg) {
  bool fatal = *static_cast<bool*>(arg);
  uint8_t mode = 0;
  for (SbBuild b : {SB_BUILD_ORACLE, SB_BUILD_ODBC}) sb_transact_in(b, fatal ? 2 : 1, 2, &mode, 0, od_mod.log, SB_LOG_TRACE);
}
}  // namespace

void exit_handler() {
  SbModule& m = od_mod;
  bool fatal = os_fatal_end();
  if (rs_ready(SB_BUILD_ODBC) || rs_ready(SB_BUILD_ORACLE)) {
    if (com != nullptr) {
      try {
        MARK(MARK_PLAIN, end_work, &fatal, ut_cleanup);
      } catch (...) {
        // Nothing leaves an atexit handler.
      }
    } else {
      end_work(&fatal);
    }
  }
  dump_all_stats(m);
}
