// Session monitor: every session's slot in a System V shared-memory table
// (docs/formats/monitor.md), and its listing into a file (LS_GET_MONITOR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Segment header and slot layout.
enum MonitorHdrOffset : int {
  MON_HDR_VERSION = 0,  // u32 1
  MON_HDR_SLOTS = 4,    // u32 slot count, a multiple of 32
  MON_HDR_BITMAP = 8,   // slot count / 8 bytes
};
inline constexpr size_t kMonitorSlotSize = 112;
inline constexpr size_t kMonitorSlack = 16;
enum MonitorSlotOffset : int {
  MON_PID = 0,       // u32
  MON_RESERVED = 4,  // u32 0
  MON_STATE = 8,     // u32 (MonitorState)
  MON_DAY = 12,      // u32 day number of the last update
  MON_HUND = 16,     // u32 hundredths since midnight of the last update
  MON_UID = 20,      // 3
  MON_TYPE = 24,     // u8 process type, 255 none
  MON_NAME = 25,     // 30
  MON_OPT_B55 = 55,  // u8, 255 when not given
  MON_OPT_W56 = 56,  // u32
  MON_OPT_B60 = 60,  // u8
  MON_OPT_B61 = 61,  // u8
  MON_OPT_W64 = 64,  // u32
  MON_OPT_B68 = 68,  // u8
  MON_AP = 76,       // 3
  MON_DB = 79,       // 3
  MON_PATH = 84,     // 28, PATH block
};
enum MonitorState : uint32_t {
  MON_STARTED = 1,
  MON_RUNNING = 2,
  MON_AT_SCREEN = 3,
  MON_FILE_IO = 4,
  MON_RECONNECT = 6,
};

// Listing record of LS_GET_MONITOR.
inline constexpr size_t kMonitorListSize = 108;
enum MonitorListOffset : int {
  MONL_PID = 0,       // u32
  MONL_RESERVED = 4,  // u32
  MONL_DAY = 8,       // u32
  MONL_HUND = 12,     // u32
  MONL_STATE = 16,    // u8
  MONL_UID = 17,      // 3
  MONL_AP = 20,       // 3
  MONL_DB = 23,       // 3
  MONL_SLOT = 28,     // slot bytes 24..75 (52)
  MONL_PATH = 80,     // 28
};

// Segment size for a slot count.
constexpr size_t monitor_segment_size(uint32_t slots) {
  return slots / 8 + kMonitorSlotSize * slots + kMonitorSlack;
}

// Mask bits of ls_monitor, in the order their values follow the mask.
enum : uint32_t {
  MON_SET_STATE = 1,     // uint32 state
  MON_SET_DB = 2,        // const char*, 3 characters
  MON_SET_AP = 4,        // const char*, 3 characters
  MON_SET_TYPE = 8,      // int process type
  MON_SET_NAME = 16,     // const char*, 30 characters
  MON_SET_B55 = 32,      // int
  MON_SET_W56 = 64,      // uint32
  MON_SET_B60 = 128,     // int
  MON_SET_B61 = 256,     // int
  MON_SET_W64 = 512,     // uint32
  MON_SET_B68 = 1024,    // int
};

// At start-up: with KIVO_MONITOR_KEY set, attaches (or creates) the
// segment and takes a slot; without one the session takes no part.
void ls_monitorSetup();
// Updates this session's slot: one value per set mask bit, in bit order.
// Text values are fixed-width fields; a NUL ends one early (blank-filled).
void ls_monitor(uint32_t mask, ...);
// Sets the state (and for MON_FILE_IO the file's PATH block, else the null
// path) and the time; the previous state, -1 when the monitor is off.
int ls_monitorState(uint32_t state, const uint8_t* path);
void ls_monitorUID(const uint8_t* dusr);
// A copy of this session's slot (null when the monitor is off), and its
// return into the slot.
std::unique_ptr<uint8_t[]> ls_monitorGetCurrent();
void ls_monitorRestore(std::unique_ptr<uint8_t[]> copy);
int monitorLockSlot();
int monitorUnlockSlot();
// Gives this session's slot back and detaches; also run at process exit.
void monitorReleaseShm();

// LS_GET_MONITOR: empties the open file `arb`, then writes one listing
// record per taken slot in slot order; the number written.
int ls_get_monitor(uint32_t arb);
// The listing record of a slot.
void ls_listing_record(const uint8_t* slot, uint8_t* rec);

// This session's slot number, -1 when none.
int ls_monitor_slot();
// The attached segment (null when the monitor is off).
const uint8_t* ls_monitor_segment();
