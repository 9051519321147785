// Services of the runtime subroutine library that start-up (program/) calls;
// the layers below reach the library only through the hooks rtlib_install
// sets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The process trace (rt_trace, rt_trace_is_open): rtlib/rttrace.h.

// --- start-up and what it keeps (rtinit.cpp) -----------------------------

struct ARB;
struct PCB;

// Starts the library once per session, after pl_init: creates the
// in-memory files ERROR DISPLAY and CMPLERR at the session scope (a
// failure is fatal through checkstat) and prepares the invocation of "EM
// BUILD ERRORS". 1.
int rt_init();
// The open handle of ERROR DISPLAY (one 1265-byte record, interp/internal/iierr.h),
// null before rt_init.
ARB* rt_err_dspl_arb();
// The open handle of CMPLERR (records: formats/internal/cmplerr.h), null before
// rt_init.
ARB* rt_cmpl_err_arb();
// The prepared invocation record (148 bytes) of "EM BUILD ERRORS" of
// "0LA" version "00", process type INPUT, detached, origin 'k': the
// compiler completes and runs it.
uint8_t* rt_cmpl_err_invoc();
// Hands each compile error record of the session (formats/internal/cmplerr.h) to fn,
// in key order.
void rt_cmpl_err_each(const std::function<void(const uint8_t* rec)>& fn);
// The compile error records of the session that name the process of the
// invocation record `invoc` (application, process type and name).
int rt_cmpl_err_count(const uint8_t* invoc);
// When the library started: u32 day number, u32 hundredths.
const uint8_t* rt_startup_time();

// --- default print disposition (rtdflt.cpp) ------------------------------

// Gives a detached process's output-control record (its predefined record
// of area 1) the default print settings: each field of the two default
// print blocks from the first of the USER, DBXAP, DATABASE and SYSPARM
// records that gives it a value; a field none gives keeps its value. The
// process's records come from the process runtime (procrt/pidata.h): the
// USER record of its user, the DBXAP record of the database and its
// application. A process without an output-control record is left as it is.
// area9 is the process's predefined record of area 9, whose first three
// characters are the database id. A null argument is an internal fault
// ("NULL pcb pointer", "NULL database ID pointer"); 0 then, else 1.
int rt_dflt_disp(PCB* pcb, const uint8_t* area9);
// The same on records given: out_ctl is the output-control record, each
// source record may be null.
void rt_dflt_print(uint8_t* out_ctl, const uint8_t* dusr, const uint8_t* ddbxap, const uint8_t* ddb,
                   const uint8_t* dsysparm);
// Sets the runtime library's hooks (program_install, in layer order).
void rtlib_install();

// --- report browse position (rtbrowse.cpp) -------------------------------

// The record position the report browse leaves behind for the input
// process it runs: a key-0 value (len 0: none).
struct RtBrowseBuf {
  uint16_t len;
  const uint8_t* key;
};
RtBrowseBuf rt_browse_buf();
// The same position as the process runtime asks for it (pilib.h).
const uint8_t* rt_browse_pos(uint16_t* len);
// Keeps a copy of a key value as the position; rt_clr_browse_buf forgets it.
void rt_set_browse_buf(const uint8_t* key, uint16_t len);
void rt_clr_browse_buf();
