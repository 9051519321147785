// The batch executor of ACTION, UPDATE, JOB and STATUS processes and their
// action log.
//
// ap_exec reads the process's PCF record by record (through the browse
// stream when a query stands behind it), runs the detail frame per record
// and the range frames at level breaks, keeps the automatic totals and
// commits per record when the commit mode is 2. What the frames leave in
// the process's message list goes into the action log: STDALOG lines of a
// log family, the family of each logging process in ALOGFAM. The process
// that opened a family (its head) hands the whole family to the system
// process "CONSTRAIN ALOG ID" when it ends, through ALOGID, and then
// discards every line and every ALOGFAM record of the family.
//
// State: the three session files, the next family id (from 1) and the run
// of each batch process now executing (its batch pool and progress
// window).
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct PCB;

// STDALOG: one line of the action log (380 bytes), keyed by family id and
// sequence (both u32 binary).
inline constexpr size_t kStdalogSize = 380;
enum StdalogOff : int {
  STDALOG_FAMILY = 0,   // u32 family id
  STDALOG_SEQ = 4,      // u32 sequence within the family, from 1
  STDALOG_PROC = 8,     // 30 process name
  STDALOG_LABEL = 38,   // 18 the text of the label message
  STDALOG_FILE = 56,    // 8 the PCF's name (first line of a group only)
  STDALOG_KEY = 64,     // 60 key values joined by '/' (first line of a group only)
  STDALOG_TEXT = 124,   // 255 the message text
  STDALOG_FIRST = 379,  // '1' on the first line of a group, '0' on the others
};
inline constexpr int kAlogLabelLen = 18;
inline constexpr int kAlogKeyLen = 60;
inline constexpr int kAlogTextLen = 255;

// ALOGFAM: the family of a logging process (72 bytes), keyed by its
// application, type and name.
inline constexpr size_t kAlogfamSize = 72;
enum AlogfamOff : int {
  AFAM_AP = 0,          // 3 application of the process
  AFAM_TYPE = 3,        // u8 process type
  AFAM_NAME = 4,        // 30 process name
  AFAM_FAMILY = 36,     // u32 family id
  AFAM_HEAD_TYPE = 40,  // u8 process type of the family head
  AFAM_HEAD_NAME = 41,  // 30 process name of the family head
};
inline constexpr int kAlogfamKeyLen = 34;

// ALOGID: one record, the family id handed to "CONSTRAIN ALOG ID".
inline constexpr size_t kAlogidSize = 4;

// Frame types of a batch process (CFRM_TYPE).
enum : uint8_t { AP_FRM_DETAIL = 0, AP_FRM_RNG_BEG = 1, AP_FRM_RNG_END = 2 };
// Label messages of the log's groups and the default progress text.
enum : uint32_t { AP_MSG_RNG_BEG = 1260, AP_MSG_RNG_END = 1270, AP_MSG_DETAIL = 1280, AP_MSG_PROGRESS = 1300 };

// Where the module says what it logs and how it ends (bytes of its header,
// formats/internal/emfmt.h): the log flag (PROCESS byte 383: 1 or '1' writes no
// action log and shows "ACTION LOG" at the end), cancel on errors (the
// switch of PROCESS byte 31) and the progress text (the 60-character
// title).
uint8_t ap_log_flag(const PCB* pcb);
bool ap_cancel_on_errors(const PCB* pcb);

// Start-up (ap_init, executors.h): creates STDALOG, ALOGFAM and ALOGID in
// the session scope and sets the next family id to 1. Failures are fatal.
// The executor: the process's result.
uint32_t ap_exec(PCB* pcb);

// The action log.
void log_start(PCB* pcb);
void log_add(PCB* pcb, uint32_t label);
uint32_t log_end(PCB* pcb);

// The session files (null before ap_init).
ARB* ap_stdalog();
ARB* ap_alogfam();
ARB* ap_alogid();
// The progress window of a running batch process (0: none).
uint32_t ap_progress_wnd(const PCB* pcb);
// The executor of ACTION, UPDATE, JOB and STATUS processes (pi_on_executor)
// and its part after a child's invocation (frames/fp.h FpExecutors).
uint32_t ap_exec(PCB* pcb);
void ap_post_invoc(PCB* pcb, const uint8_t* chld);

// Stand-ins of the system processes of "0LA" until the dictionary holds
// them (registered in procrt/pisys.cpp): "ACTION LOG" writes one line
// "ACTION LOG code=CODE" to the standard error; "CONSTRAIN ALOG ID" writes
// the family of ALOGID, then one line per STDALOG line of it:
// "ALOG family=F seq=S proc=P label=L file=F key=K first=C text=T".
uint32_t ap_sys_action_log(uint8_t* invoc);
uint32_t ap_sys_constrain_alog_id(uint8_t* invoc);
