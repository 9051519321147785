// Native file driver: the operations of driver types 1 (32-bit addresses)
// and 9 (64-bit addresses) behind the file manager's fms_fn table, the map
// from native statuses to file-manager statuses, per-file statistics and
// the I/O log (a logging copy of the table).
//
// One template over the address traits (ntvaddr.h) serves both builds;
// each build keeps its own list of physical files, switches, statistics
// and log state. Statistics file and I/O log lines: docs/formats/native-stats.md.
//
// Invariants:
//  - one UnixId per operating-system path and session, shared by every
//    logical file bound to it; its record-file open (BrfOpen) is shared by
//    all streams on the path, so the session holds one set of locks;
//  - a stream's hold state has bit 0 set exactly while its record access
//    holds the record's lock; bit 1 while a saved image can re-establish it;
//  - a record held by one stream of the session is never waited for by
//    another stream of the same session: the hold is taken over or refused.
#pragma once

#include <cstdint>
#include <string>
#include <sys/time.h>

#include "filemgr/descriptors.h"

struct ARB;
struct STRM;
struct LFB;
struct PFB;
struct KDB;
struct BKeyDesc;

// Registers the constant table of each build (fms_register) and returns
// it, or the table that wraps it in the I/O log when KIVO_IO_LOG is set. Reads KIVO_COMPATIBILITY_MODE,
// KIVO_UNIXIO_STATS, KIVO_UNIXIO_PROCS, KIVO_IO_LOG, KIVO_IO_BITS,
// KIVO_FMT_IO_LOG, KIVO_IO_FILTER and KIVO_IO_LOG_IMAGES.
const fms_fn* unix_fm_init();
const fms_fn* unix_fm_init64();

// The file-manager status of a native status (the one table).
uint32_t ntv_fm_status(uint16_t native);
// Stores the mapped status in the handle; reports what the table says to
// report, and ends the session for a full disk or too many open files.
void convert_btree_error(ARB* arb, uint16_t native);

// Statistics bookkeeping of one counter of a file (build 32 or 64):
// phase 1 starts, anything else ends; `at` replaces the time of day.
inline constexpr int kUioStatCount = 8;
enum : int {
  UIO_ST_OPEN = 0, UIO_ST_READ = 1, UIO_ST_RDNXT = 2, UIO_ST_START = 3,
  UIO_ST_WRITE = 4, UIO_ST_REWRITE = 5, UIO_ST_RDPRV = 6, UIO_ST_END = 7,
};
struct UioStat {
  int32_t tot_s = 0, tot_us = 0, long_s = 0, long_us = 0, start_s = 0, start_us = 0, count = 0;
};
void uio_upd_stat(UioStat* st, int phase, const timeval* at);
// The block of lines dump_stats writes for a path and its counters.
std::string uio_format_stats(const char* path, const UioStat* st);

// 1 when a path passes the I/O log's filter (words separated by ":").
int uio_log_filter(const char* filter, const char* path);

// The index's descriptor of a file manager's key, as the driver's open
// hands it to the index (a key with duplicates ends with the primary key's
// segments): kNtvOk, or kNtvNoKey for a key of too many segments.
uint16_t uio_key_desc(BKeyDesc* d, const KDB& key, const KDB& primary);

// Hold states of a stream.
enum : uint32_t { UIO_HELD = 1, UIO_RCVR = 2 };

// Test seams: the path a stream's driver block names, its hold state, and
// a reset of both builds' state (files closed).
const char* uio_strm_path(STRM* strm);
uint32_t uio_strm_hold(STRM* strm);
