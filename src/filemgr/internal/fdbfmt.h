// Wire form of the file definition block (76 bytes, host byte order).
// docs/formats/fdb.md describes the fields; fdbwire.cpp writes and reads them.
#pragma once

#include <cstddef>

namespace fdbfmt {
inline constexpr size_t kSize = 76;
inline constexpr size_t kTmpNo = 0;      // u32
inline constexpr size_t kAp = 4;         // 3 characters
inline constexpr size_t kVer = 7;        // 2
inline constexpr size_t kNam = 9;        // 8
inline constexpr size_t kDb = 17;        // 3
inline constexpr size_t kSrcAp = 20;     // 3
inline constexpr size_t kSrcVer = 23;    // 2
inline constexpr size_t kPathType = 25;  // u8
inline constexpr size_t kFill = 26;      // 2 blanks
inline constexpr size_t kKdb = 28;       // handle of the KDB array
inline constexpr size_t kNkey = 32;      // u8, then 3 unused bytes
inline constexpr size_t kSizeHint = 36;   // u32 size hint
inline constexpr size_t kRlen = 40;      // u16
inline constexpr size_t kVar = 42;       // u8
inline constexpr size_t kAttr = 43;      // u8
inline constexpr size_t kKind = 44;      // u8
inline constexpr size_t kOrg = 45;       // u8
inline constexpr size_t kAcc = 46;       // u8
inline constexpr size_t kShr = 47;       // u8
inline constexpr size_t kOpt = 48;       // u32
inline constexpr size_t kDate0 = 52;     // u32
inline constexpr size_t kDate1 = 56;     // u32
inline constexpr size_t kArb = 60;       // handle of the ARB
inline constexpr size_t kStat = 64;      // u32
inline constexpr size_t kErr2 = 68;      // u32
inline constexpr size_t kOwner = 72;     // handle of the owning process
}  // namespace fdbfmt
