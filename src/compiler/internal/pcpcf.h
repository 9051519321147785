// The principal file (PCF) of a process: what the run time needs of it
// beyond an ordinary declared file. pc_pcf and bld_seg_fi are the part
// compilers the driver runs (declared with the others in pcparts.h):
//
// - pc_pcf: the access the process may have (read always; write, delete
//   and rewrite for INPUT and TBLSRC processes as PROCESS bytes 106-108
//   allow), no sharing when PROCESS byte 110 is "0"; the header's PCF
//   fields (emfmt.h, EM_PCF_USER_ADD .. EM_PCF_FLD_152: the offsets of the
//   stamp, flag and counter fields the FILE record names, the two date
//   stamps with their masks compiled; EM_PCF_RLEN; the map field's group
//   map at EM_MAP_CNST and its name); the key tables (pc_scan); the CFLD
//   records of the PCF form for OUTPUT, INQ, INPUT and TBLSRC processes,
//   with the fields of related files for OUTPUT and INQ; and, for ACTION
//   and UPDATE processes on an INDEXED file, one conversion block per
//   field of the primary key in the CV sub-file (EM_CV_H).
// - bld_seg_fi: one PCF key record (8 bytes: key number, field number) per
//   segment of every key of the file, in key order.
#pragma once

#include <cstdint>

#include "compiler/internal/pcparts.h"

// A field of the PCF names a related field that does not resolve.
inline constexpr uint32_t kPcMsgBadRelated = 103340;

// Access bits of a compiled file record (its FDB access byte).
enum : uint8_t { PC_ACC_READ = 1, PC_ACC_WRITE = 2, PC_ACC_REWRITE = 4, PC_ACC_DELETE = 8 };
