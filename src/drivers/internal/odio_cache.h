// The result-set cache of the ODBC build: a buffered start reads its whole
// result into segment files and the stream's reads are served from them.
//
// A segment is a sequence of records, each a u32 length (little-endian,
// the host's order) and that many bytes of the record image; it holds at
// most od_mod.cache_seg_limit bytes. Segments lie in a directory private to
// the session (0700) and are made exclusively (0600), never through a link.
// Every fault gives 200650 with its message, and the stream then has no
// cache.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/internal/odio.h"

struct ARB;
struct STRM;
struct RsConnect;

// The path of a segment: the temporary name of the table's stem, result
// and segment, in the session's private cache directory; "" when that
// directory cannot be made private.
std::string makeSegmentFileName(const SbCache& c, uint32_t seg);
// Closes the open segment; unless kept, deletes every segment and the name.
void cleanupSegments(SbCache* c);
// The whole result of the stream's executed query (statement c) into
// segments, through every query of its chain; then the statement is freed,
// a fresh one taken and the cache rewound. 1, or 0 with the status.
int buffer_result_set(ARB* arb, sbstrm* s, RsConnect* c);
// Whether the stream reads from its cache.
bool has_result_cache(const sbstrm* s);
// The next record of the cache (record id kind 4, hold kind 7 with the
// image); 0 with 200360 at the end (the segments removed) or 200650.
int readnextFromCache(ARB* arb, sbstrm* s);
// The record named by a record id of kind 4; reads go on after it.
int readFromCache(ARB* arb, sbstrm* s);
// Slots 31 and 32.
void* get_result_cache(ARB* arb, STRM* strm, int kept);
int set_result_cache(ARB* arb, STRM* strm, void* desc);
