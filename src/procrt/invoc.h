// The invocation record: 148 bytes that name a process to run and carry
// back its result. Offsets are fixed: the record is stored in session files
// and read by compiled code.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/coding.h"

inline constexpr int kInvocSize = 148;
enum InvocOffset : int {
  INVOC_AP = 0,          // application id (3)
  INVOC_VER = 3,         // version (2)
  INVOC_TYPE = 5,        // process type (1 byte)
  INVOC_NAME = 6,        // process name (30)
  INVOC_KIND = 36,       // invocation type (0 SUB, 2 DET...)
  INVOC_SRF = 48,        // invoker's surface (handle)
  INVOC_WND = 52,        // invoker's window (handle)
  INVOC_PCB = 60,        // invoker's PCB (handle)
  INVOC_RESULT = 132,    // result word (u32)
  INVOC_ORIGIN = 144,    // origin letter
};

// Process types.
enum : uint8_t {
  PT_MENU = 1, PT_INPUT = 2, PT_OUTPUT = 3, PT_ACTION = 4, PT_QUERY = 5, PT_SUBR = 6,
  PT_UPDATE = 7, PT_JOB = 8, PT_INQ = 9, PT_STATUS = 10, PT_FILE = 12,
};

inline uint32_t invoc_result(const uint8_t* inv) { return get_le32(inv + INVOC_RESULT); }
inline void invoc_set_result(uint8_t* inv, uint32_t r) { put_le32(inv + INVOC_RESULT, r); }

// Fills application, version, type, name and origin of an invocation.
inline void invoc_name(uint8_t* inv, const char* ap, const char* ver, uint8_t type, const char* name,
                       char origin) {
  put_text(inv + INVOC_AP, 3, ap);
  put_text(inv + INVOC_VER, 2, ver);
  inv[INVOC_TYPE] = type;
  put_text(inv + INVOC_NAME, 30, name);
  inv[INVOC_ORIGIN] = uint8_t(origin);
}
