// Process information and terminal routines (rows of int_fns_tbl): the
// identity of the invoking process and its current frame and image, the
// chain of ancestors, the engine report, the screen size and panning
// switches, the item under a screen position, text lengths, waiting and
// the process's input time-out, and the sequences of the KEATERM terminal
// emulator.
//
// What holds:
// - A routine that stores a fixed block into a field shorter than the
//   block gives 0 and writes nothing.
// - The stack record carries the ancestor's PCB handle, never an address.
// - Reading the emulator's answer stops at the end of input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct ARB;
struct PCB;

namespace rtproc {
#define KIVO_RTPROC_ROUTINES(X)                                                                          \
  X(RT_GET_AP) X(RT_GET_VER) X(RT_GET_PROC_NAM) X(RT_GET_PROC_TYPE) X(RT_GET_FRM_CLASS) X(RT_GET_FRM_SNO) \
  X(RT_GET_ALT_IMG_NO) X(RT_VPAN) X(RT_PAN) X(RT_WIDE_SCREEN) X(RT_SCREEN_SIZE) X(RT_GET_ITEM)           \
  X(RT_SLEEP) X(RT_SET_TIMEOUT) X(RT_SET_TIMEOUT_510) X(RT_KEATERM_EXEC) X(RT_KEAGET) X(RT_KEAPUT)       \
  X(RT_BUF_LEN) X(RT_MAX_LEN) X(RT_VERSION) X(RT_POPULATE_STACK)
#define KIVO_RTPROC_DECLARE(name) int name(void* const* args, int count);
KIVO_RTPROC_ROUTINES(KIVO_RTPROC_DECLARE)
#undef KIVO_RTPROC_DECLARE
}  // namespace rtproc

// Time-out keys of RT_SET_TIMEOUT and RT_SET_TIMEOUT_510.
inline constexpr uint16_t kRtTimeoutKey = 272;
inline constexpr uint16_t kRtTimeoutKey510 = 330;

// The pan switches of com_pan_bits: RT_PAN's flag '1' sets kPanOn, RT_VPAN's
// flag '1' clears kPanNoVertical (the two flags have opposite senses).
inline constexpr uint8_t kPanOn = 0x01;
inline constexpr uint8_t kPanNoVertical = 0x02;
// The pan bits after RT_VPAN (vertical) or RT_PAN with a flag character.
uint8_t rt_pan_bits(uint8_t bits, bool vertical, char flag);

// The engine report: rows of u32 code, label 30, value 60.
inline constexpr size_t kRtVersionLabel = 30;
inline constexpr size_t kRtVersionValue = 60;
inline constexpr size_t kRtVersionRow = 4 + kRtVersionLabel + kRtVersionValue;
// What the report says about the host; an empty text is unknown.
struct RtHost {
  std::string type, model, serial, name;
};
// The host as the platform tells it.
RtHost rt_host();
// The C-ISAM row's value: the text less its first 15 characters when they
// are the row's label and a blank.
std::string rt_isam_version(const std::string& text);
// Writes the report into `file` (its record length and buffer put back):
// the rows written.
int rt_version(ARB* file, const RtHost& host, const std::string& isam);

// The ancestor record of RT_POPULATE_STACK.
inline constexpr size_t kRtStackRec = 60;
// Writes one record per ancestor of `pcb` (invoker first) into `file`.
void rt_populate_stack(PCB* pcb, ARB* file);

// KEATERM: the script of the file's records to `out`; the answer from `in`
// up to a zero byte, the first `keep` characters into `buf` (0 at the end
// of input or an error, else 1); the text framed for the emulator.
void rt_keaterm_exec(ARB* file, std::FILE* out);
int rt_keaget(std::FILE* in, char* buf, size_t keep);
void rt_keaput(const std::string& text, std::FILE* out);
