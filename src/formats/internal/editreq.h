// The statement editor's request block (64 bytes): what a caller of
// SE_EDIT hands in and reads back, and the one layout ILFEPASS and the
// designer's requests share. Little-endian words through
// foundation/coding.h; docs/formats/se-edit-request.md draws it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace se_req_off {
inline constexpr size_t ap = 0;         // application id (3)
inline constexpr size_t ver = 3;        // version (2)
inline constexpr size_t owner = 5;      // owner (process) name (30)
inline constexpr size_t type = 35;      // process type (1)
inline constexpr size_t qual = 36;      // qualifier: key byte 31
inline constexpr size_t pad37 = 37;     // 3 bytes, kept
inline constexpr size_t frame = 40;     // u32 frame number: key word 32
inline constexpr size_t image = 44;     // image byte: key byte 36
inline constexpr size_t child_opt = 45; // child option: key byte 37
inline constexpr size_t pad46 = 46;     // 2 bytes, kept
inline constexpr size_t child = 48;     // u32 child number: key word 40
inline constexpr size_t ep = 52;        // event point: key byte 44
inline constexpr size_t saved = 53;     // 1 when the editor wrote the set
inline constexpr size_t mem_file = 54;  // 1: the memory-resident MSTMT
inline constexpr size_t result = 55;    // result byte (SeEditResult)
inline constexpr size_t position = 56;  // u32 stored sequence of the cursor's statement
inline constexpr size_t message = 60;   // u32 message at the first screen, 0 none
}  // namespace se_req_off
inline constexpr size_t kSeEditReqSize = 64;
static_assert(se_req_off::message + 4 == kSeEditReqSize);

// The request decoded.
struct SeEditReq {
  char ap[3];
  char ver[2];
  char owner[30];
  uint8_t type = 0;
  uint8_t qual = 0;
  uint8_t pad37[3] = {};
  uint32_t frame = 0;
  uint8_t image = 0;
  uint8_t child_opt = 0;
  uint8_t pad46[2] = {};
  uint32_t child = 0;
  uint8_t ep = 0;
  uint8_t saved = 0;
  uint8_t mem_file = 0;
  uint8_t result = 0;
  uint32_t position = 0;
  uint32_t message = 0;
};

// Result bytes of a set-up failure (otherwise the low eight bits of the
// failing file operation's status).
enum SeEditResult : uint8_t {
  SE_RES_OK = 0,
  SE_RES_SURFACE = 1,
  SE_RES_ATTACH = 2,
  SE_RES_DETACH = 3,
  SE_RES_WRITE_REG = 4,
  SE_RES_MENU = 5,
  SE_RES_AP_ELEMENT = 6,
  SE_RES_LA_ELEMENT = 7,
  SE_RES_AP_TOKEN = 8,
  SE_RES_LA_TOKEN = 9,
};

void se_req_decode(const uint8_t* in, SeEditReq* out);
void se_req_encode(const SeEditReq& in, uint8_t* out);
