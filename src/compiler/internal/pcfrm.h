// The frames of a compiled process (CFRM records, formats/internal/emfmt.h): their
// compile (pc_frm, compiler/pcparts.h) and the one-record look-up caches of
// frames and images, cleared by pc_prep at the start of every compile.
#pragma once

#include <cstdint>

struct ARB;
struct PcBlk;
struct PcLookupCache;

// Frame types with a meaning of their own here.
inline constexpr uint8_t kFrmPageHdg = 10;   // page heading (standard)
inline constexpr uint8_t kFrmColHdg = 11;    // column heading (standard)
inline constexpr uint8_t kFrmRptProc = 13;   // the report process's frame (standard)

// The CFRM record of a frame type and number (key 1), or null. The record
// lives in the cache until the next look-up of another frame. A null pc is
// a system error; a read status other than "not found" is fatal.
uint8_t* pc_find_cfrm(PcBlk* pc, uint8_t type, uint32_t no);
// The CIMG record of an image of a frame (key 1: frame sequence, image
// number), or null; cached the same way.
uint8_t* pc_find_cimg(PcBlk* pc, const uint8_t* cfrm, uint8_t img);

// The read behind the caches: a keyed exact read (key_no, key taken from
// the first `size` bytes of key) into the cache's record, made from the
// compile's pool on first need; the record with the cache's sequence (the
// u32 at seq_at) set, or null (cache emptied) when not found. Any status
// other than "not found" ends the compile with text.
uint8_t* pc_cached_read(PcBlk* pc, PcLookupCache* c, ARB* arb, uint8_t key_no, const uint8_t* key, uint16_t size,
                        int seq_at, const char* text);

// Whether a report process gets the standard frame (and child) of type 10
// (either heading switch set or a heading code), 11 (the column heading
// switch or a heading code) or 13 (it names a report process other than
// itself), from the module header.
bool pc_heading_frame(const PcBlk* pc, uint8_t type);

// Rewrites a compiled frame, image or child record (its key 0, the
// sequence, taken from rec); a failure ends the compile with text.
void pc_rewrite_rec(ARB* arb, uint8_t* rec, uint16_t len, const char* text);
// The same for a compiled image record; the image look-up cache, when it
// holds that image, takes the new bytes.
void pc_rewrite_cimg(PcBlk* pc, uint8_t* cimg, const char* text);
