// Address traits of the two builds of the native files.
//
// The 32-bit build (driver type 1) stores every file address in 4 bytes,
// the 64-bit build (driver type 9) in 8. Everything else about the two is
// the same logic, so the descriptor cache, the locks and the B-tree are
// templates over one of these two trait structs and each instantiation
// keeps its own state. The byte offsets of the ".key" layouts live here,
// one set per build, and nowhere else (docs/formats/key-file.md).
#pragma once

#include <cstdint>

#include "foundation/coding.h"

struct Addr32 {
  using addr_t = uint32_t;
  static constexpr int kBits = 32;
  static constexpr const char* kSuffix = "";
  static constexpr uint64_t kMaxAddr = 0xFFFFFFFFull;
  static constexpr addr_t kNone = ~addr_t(0);  // "no position" in memory
  static addr_t get(const uint8_t* p) { return get_le32(p); }
  static void put(uint8_t* p, addr_t v) { put_le32(p, v); }
  static constexpr int kAddrSize = 4;

  // Index file header (the block is 1536 bytes, 1280 of them used).
  static constexpr int kHdrUsed = 1280;
  static constexpr int kHdrVersion = 0;    // u16
  static constexpr int kHdrAge = 2;        // u16
  static constexpr int kHdrFreeHead = 4;   // addr
  static constexpr int kHdrEof = 8;        // addr
  static constexpr int kHdrPageSize = 12;  // u16
  static constexpr int kHdrKeyCount = 14;  // u8
  static constexpr int kHdrKeys = 16;      // 16 key descriptors
  static constexpr int kKeyDescSize = 72;
  static constexpr int kHdrLocker = 1168;     // u32
  static constexpr int kHdrCryptFlags = 1172; // u32
  static constexpr int kHdrPhrase = 1176;     // 52 bytes
  static constexpr int kHdrFek = 1228;        // 52 bytes

  // Key descriptor.
  static constexpr int kKdRoot = 0;      // addr
  static constexpr int kKdIndex = 4;     // u8
  static constexpr int kKdSegCount = 5;  // u8
  static constexpr int kKdKeyLen = 6;    // u16
  static constexpr int kKdSegs = 8;      // 16 x 4 bytes

  // Page header.
  static constexpr int kPageHdr = 8;
  static constexpr int kPgParent = 0;  // addr
  static constexpr int kPgCount = 4;   // u16
  static constexpr int kPgAge = 6;     // u16

  // Record header of a data file: where the locker's session number sits
  // (the same header as DatLayout<Addr32> in brf.h, checked there).
  static constexpr int kRecHdrSize = 12;
  static constexpr int kRecHdrLocker = 4;
};

struct Addr64 {
  using addr_t = uint64_t;
  static constexpr int kBits = 64;
  static constexpr const char* kSuffix = "64";
  static constexpr uint64_t kMaxAddr = ~0ull;
  static constexpr addr_t kNone = ~addr_t(0);
  static addr_t get(const uint8_t* p) { return get_le64(p); }
  static void put(uint8_t* p, addr_t v) { put_le64(p, v); }
  static constexpr int kAddrSize = 8;

  static constexpr int kHdrUsed = 1416;
  static constexpr int kHdrVersion = 0;
  static constexpr int kHdrAge = 2;
  static constexpr int kHdrPageSize = 4;
  static constexpr int kHdrKeyCount = 6;
  static constexpr int kHdrFreeHead = 8;
  static constexpr int kHdrEof = 16;
  static constexpr int kHdrKeys = 24;
  static constexpr int kKeyDescSize = 80;
  static constexpr int kHdrLocker = 1304;
  static constexpr int kHdrCryptFlags = 1308;
  static constexpr int kHdrPhrase = 1312;
  static constexpr int kHdrFek = 1364;

  static constexpr int kKdRoot = 0;
  static constexpr int kKdIndex = 8;
  static constexpr int kKdSegCount = 9;
  static constexpr int kKdKeyLen = 10;
  static constexpr int kKdSegs = 12;

  static constexpr int kPageHdr = 16;
  static constexpr int kPgParent = 0;
  static constexpr int kPgCount = 8;
  static constexpr int kPgAge = 10;

  static constexpr int kRecHdrSize = 16;
  static constexpr int kRecHdrLocker = 8;
};

// Common to both builds.
inline constexpr int kKeyHdrBlock = 1536;  // header block; pages follow it
inline constexpr int kKeyPageSize = 2048;  // page size of every file we create
inline constexpr int kMaxKeys = 16;
inline constexpr int kMaxSegs = 16;
inline constexpr int kSegSize = 4;  // u8 type, u8 length, u16 record offset
inline constexpr int kMaxKeyLen = 255;
