// Byte-order conversion of the records and keys a remote file server
// exchanges with a client of the other byte order (docs/formats/kivonet.md,
// "Conversion"). Every conversion reverses bytes in place, so one call
// serves both directions, but for statement records, whose operand
// references are read before (sending) or after (receiving) their own
// conversion. Every offset is checked against the record's length: a
// number that does not lie wholly inside it is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"

// One entry of a file's field map: a binary field of the record.
struct NetField {
  uint16_t len = 0;
  uint8_t type = 0;   // data-element type: 5 BINARY, 6 DATE-BJ, 7 DATE-BG
  uint16_t off = 0;   // offset of this occurrence
  std::string name;
  uint16_t occ = 0;   // occurrence index
};

// Conversion kinds of a file.
enum : uint8_t {
  NET_CONV_NONE = 0,    // an empty field map
  NET_CONV_MAP = 1,
  NET_CONV_STMT = 2,    // statement records of "0AD" "STMT"
  NET_CONV_STRUCT = 3,  // a structure file's records, by position
};

// The kind of a file from its identity (with or without a field map).
uint8_t net_conv_kind(const PATH& path);

// One field converted in rec (len bytes).
void net_conv_field(uint8_t* rec, size_t len, const NetField& f);
// A record of the file's kind. `pos` is the stream's read count (structure
// records); `to_server` tells a received record from one being sent.
void net_conv_record(uint8_t* rec, size_t len, uint8_t kind, const std::vector<NetField>& map, uint32_t pos,
                     bool to_server);
// An explicit key value of `key_len` bytes, segment by segment along the
// key: a segment that lies wholly inside the value is converted as the
// map's field at the segment's record offset says; others stay.
void net_conv_key(uint8_t* key, size_t key_len, const KDB& kdb, const std::vector<NetField>& map);
