// What both adaptors' column maps share (rsod_bind.cpp): an entry counted
// as a fetched column, its slot in the bind buffer, the date and packed
// descriptors made in the file's pool, a field's date as standard parts,
// and the bounded text of a value.
#pragma once

#include <cstdint>

#include "drivers/internal/rsod.h"

namespace rsbind {

bool is_date_type(uint8_t t);
// The entry becomes the next fetched column.
void counted(sbid* id, RsColMap* m);
// The entry's slot of n bytes in the bind buffer.
void buffered(sbid* id, RsColMap* m, uint32_t n);
// The descriptors live in the file's pool with its map.
RsDateDesc* make_date_desc(sbid* id, const RsColMap* m, const uint8_t* elem);
RsPackDesc* make_pack_desc(sbid* id, const RsColMap* m);
// The field's date value as its standard parts (the conversion layer).
bool field_parts(const RsColMap* m, const uint8_t* fld, date_desc* d);
// The row-identity list: the map entries of the primary key's segments in
// order (a column split into two segments once); 1, or 0 without one.
int pkey_map(sbid* id, const void* keys, RsColMap** head);
// printf into a value buffer of 64 bytes; the length.
int out_text(char* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rsbind
