// The session's resource cache: each resource body a widget names is held
// once, with the number of modules that use it, and widget resource slots
// name the cached bodies. Modules fill the cache when they are relocated
// (cache_em_resources) and give their references back when they are freed
// (uncache_em_resources); widgets made at run time fill it from the
// RESOURCE file (pl_get_wdgt_resources).
//
// Widget records here have the WDGT layout (formats/internal/emfmt.h): 11 resource
// slots of {u32 address, u16 source, u8 state}. State 1: the body is the
// module's own RES record (source its number, address the handle that
// names the module's header session-wide, pi_module_res_handle). State 3:
// the address is a handle of a cached body (pl_res_body), source 3. A body
// is a RES record image: 67 bytes of head, then the data.
//
// What holds:
// - An entry counts each module once, however many of its widgets use it
//   (the module's reference list, owner "EM" code "CR").
// - An entry whose count reaches 0 is deleted with its bodies.
// - No copy reads past the record it copies: a stated length beyond its
//   record leaves the slot empty (traced); kinds above 10 reach no slot.
#pragma once

#include <cstdint>
#include <cstdio>

#include "procrt/procrt.h"

struct MmPool;

// RESCACHE record (INIT_CRES_CACHE_FDB).
inline constexpr int kResCacheSize = 83;
enum ResCacheOff : int {
  RCACHE_AP = 0,      // 3
  RCACHE_VER = 3,     // 2
  RCACHE_NAME = 5,    // 30
  RCACHE_COUNT = 35,  // u32 modules that use the entry
  RCACHE_BODY = 39,   // 11 x u32 body handles by resource kind (0 absent)
};
static_assert(RCACHE_BODY + 11 * 4 == kResCacheSize);

// Slot states.
inline constexpr uint8_t kResSlotEmpty = 0;
inline constexpr uint8_t kResSlotModule = 1;
inline constexpr uint8_t kResSlotCache = 3;

// Start-up (pl_init): opens the KIVO_PL_LOG trace and creates RESCACHE
// ("Can't create resource cache" is fatal). The cache is also created on
// first use when start-up did not run.
int create_res_cache();
// The KIVO_PL_LOG trace, or null.
std::FILE* pl_log();

// The cache entry of (application, version, 30-character name) into entry
// (kResCacheSize bytes): 1, or 0 when not cached.
int find_res_cache(const char* ap, const char* ver, const uint8_t* name, uint8_t* entry);
// When the widget's resource is cached: its 11 body handles into the
// widget's slots (state 3, source 3, empty ones included), the module's
// reference recorded; 1. Else 0. A blank application is the system error
// "get_res_cache - application is blank".
int get_res_cache(uint8_t* em, uint8_t* widget, const char* ap, const char* ver);
// A new entry with the widget's 11 slot addresses and count 0 ("can't
// write resource into cache" when refused), then the module's reference.
// A blank application is "put_res_cache - application is blank".
int put_res_cache(uint8_t* em, uint8_t* widget, const char* ap, const char* ver);
// The entry's key into the module's reference list; when it was not there
// yet the entry's count rises by one. 1, or 0 when the list cannot be made.
int add_cache_reference_to_em(uint8_t* em, const uint8_t* entry);
// Lowers the count of every entry the module refers to (deleting those
// that reach 0 with their bodies) and ends its reference list.
void uncache_em_resources(const uint8_t* em);
// The last step of relocation: every widget of the module that names a
// resource refers to a cache entry, made from the module's RES records
// when there is none (the widget's own slots then keep state 1).
int cache_em_resources(uint8_t* em);
// Reads the widget's resource from the RESOURCE file of the application
// and version into its slots (kinds 0 to 10) and caches it: 1, or 0 after
// the system error "can't find requested resource: %3.3s %30.30s".
int load_dynamic_resource(uint8_t* em, uint8_t* widget, const char* ap, const char* ver);
// 1 when every RES record of the CAP record's application still has its
// RESOURCE record with the same change stamp (or the module has none).
int verify_resources(const uint8_t* em, const uint8_t* cap);

// The body a state-3 slot names, or null.
uint8_t* pl_res_body(uint32_t handle);
// The pool of the cached bodies.
MmPool* pl_res_pool();
// The number of cache entries.
uint32_t pl_res_cache_count();
