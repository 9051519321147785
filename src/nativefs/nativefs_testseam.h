// What tests reach of nativefs/ beyond what the product calls: each module's
// reset of its state and the seams a test sets. Only tests include this
// header (scripts/check-layers refuses it in src/ and tools/); the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

#include "nativefs/internal/brf.h"
#include "nativefs/internal/fdcache.h"
#include "nativefs/internal/ncrypt.h"
#include "nativefs/internal/ntvaddr.h"
#include "nativefs/internal/ntvstruct.h"
#include "nativefs/internal/osio.h"

void brf_reset_for_tests();

// Puts the settings back and empties every page cache.
void bt_reset_for_tests();

void btlock_reset_for_tests();

void unixio_reset_for_tests();

// Closes every descriptor of the cache of addresses A and forgets its limit.
template <class A>
void fdcache_reset_for_tests();
