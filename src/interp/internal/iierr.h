// The ERROR DISPLAY record: 1265 bytes, the one record of the memory file
// "ERROR" of the runtime application 0LA, which the error-screen process
// shows (rt_err). Every byte not named is blank.
#pragma once

#include <cstddef>
#include <cstdint>

struct PCB;

enum ErrDsplOffset : int {
  ERRD_OFF_SEVERITY = 0,    // 1: severity of the message (binary; a file error, pi_fi_err)
  ERRD_OFF_FILE_AP = 1,     // 3: application id of the file concerned (mini_scr)
  ERRD_OFF_FILE_NAME = 4,   // 8: name of the file concerned (mini_scr)
  ERRD_OFF_FILE_DB = 12,    // 3: database of the file (a file error, pi_fi_err)
  ERRD_OFF_PROC_AP = 15,    // 3: application id of the process
  ERRD_OFF_PROC_NAME = 18,  // 30: process name
  ERRD_OFF_PROC_TYPE = 48,  // 1: process type
  ERRD_OFF_TEXT = 49,       // 608: message text
  ERRD_OFF_TEXT2 = 657,     // 608: second text (tmp_scr_2), or a 30-character name (mini_scr)
};
inline constexpr size_t kErrDsplLen = 1265;
inline constexpr size_t kErrDsplText = 608;
inline constexpr size_t kErrDsplName = 30;
static_assert(ERRD_OFF_TEXT2 + kErrDsplText == kErrDsplLen);
static_assert(ERRD_OFF_TEXT + kErrDsplText == ERRD_OFF_TEXT2);

// The longest message text mini_scr shows.
inline constexpr size_t kMiniScrMax = 255;
// A line of a process's message list: the lists hold 79 characters.
inline constexpr size_t kMsgLineMax = 79;

// Shows one ERROR DISPLAY record for the PCB through the runtime library's
// error screen (rt_err, rtlib/rterr.h); 1 when the operator cancelled,
// else 0. A fatal end unwinds the current level and does not return.
// Unset, nothing is shown and the answer is 0.
int ii_err_show(PCB* pcb, const uint8_t* rec);
// Sets the error screen and the library's ERROR DISPLAY file, whose handle
// the interpreter's error screens and the process runtime's file errors
// write into (rtlib_install).
struct ARB;
void ii_on_rt_err(int (*show)(PCB* pcb, const uint8_t* rec), ARB* (*err_dspl)());
// The stand-in of "ERROR MESSAGE": prints the texts of the ERROR DISPLAY
// record ("ERROR: " and the first text, the second indented below it).
uint32_t ii_sys_error_message(uint8_t* invoc);
