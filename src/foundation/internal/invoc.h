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
  INVOC_KIND = 36,       // invocation type (INVOC_TYPE_SUB, _REL, _DET)
  INVOC_AUTO = 37,       // 1: the type's automatic executor runs
  INVOC_CHAIN_MODE = 38, // 2: the process replaces its invoker
  INVOC_CANCEL_REACT = 39,  // the invoker's reaction when this child is cancelled
  INVOC_SUBMIT = 40,     // non-zero: a background submission
  INVOC_FIRST_EXIT = 41, // '1': going back from the first frame leaves the process
  INVOC_SRF_CODE = 42,   // surface code (4): "$*$*" draws on the invoker's surfaces
  INVOC_SRF = 48,        // first window surface offered by the invoker (handle)
  INVOC_WND = 52,        // second window surface offered by the invoker (handle)
  INVOC_PCB = 60,        // invoker's PCB (handle; 0 for a top-level invocation)
  INVOC_KEY_NO = 65,     // key number of the PCF read; 255 = the module's
  INVOC_SQ_AP = 66,      // saved query whose sort entries are used: application (3)
  INVOC_SQ_NAME = 69,    //   and name (30)
  INVOC_SQ_FLAG1 = 99,
  INVOC_SQ_FLAG2 = 100,
  INVOC_KEY_COUNT = 104, // number of key values passed for the PCF (u32)
  INVOC_KEY_TBL = 108,   // key segments (handle): count x 8 bytes, u16 field, u16 offset, u16 length, u16 0
  INVOC_VAL_TBL = 112,   // 16-byte value descriptors (handle)
  INVOC_VAL_LEN = 116,   // total length of the passed values (u32)
  INVOC_VAL_AREA = 120,  // values for an automatic process (handle)
  INVOC_PCF_AP = 125,    // application of the PCF the values belong to (3)
  INVOC_PCF_AREA = 128,  // record-area code of that PCF (u32)
  INVOC_RESULT = 132,    // result word (u32)
  INVOC_ORIGIN = 144,    // origin letter
};

// Invocation types (byte INVOC_KIND).
enum : uint8_t { INVOC_TYPE_SUB = 0, INVOC_TYPE_REL = 1, INVOC_TYPE_DET = 2 };

// Process types.
enum : uint8_t {
  PT_MENU = 1, PT_INPUT = 2, PT_OUTPUT = 3, PT_ACTION = 4, PT_QUERY = 5, PT_SUBR = 6,
  PT_UPDATE = 7, PT_JOB = 8, PT_INQ = 9, PT_STATUS = 10, PT_FILE = 12, PT_TBLSRC = 18,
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
