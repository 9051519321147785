// The state of ut_crypt.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only ut_crypt.cpp and the seams include this header.
#pragma once

#include "foundation/internal/ut_crypt.h"
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "foundation/internal/alog.h"
#include "foundation/internal/com.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/os.h"
#include "foundation/internal/rtargs.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/ut.h"

namespace ut_crypt_state {

// Declares the state ut_crypt.cpp shares with its test seams: the settings, the log channel, the
// user reader, two byte buffers and the phrase table. The objects are extern, so a seam that
// changes one changes the very object the code works with.
constexpr size_t kMasterKeyLen = 32;
constexpr size_t kCtrPrefixLen = 4;
constexpr size_t kInstallIdMax = 20;
struct Settings {
  // The byte arrays below have no initializers, so this flag is what tells whether they were
  // filled.
  bool loaded = false;
  uint8_t master_key[kMasterKeyLen];
  uint8_t ctr_prefix[kCtrPrefixLen];
  uint8_t marker[kUtMarkerLen];
  // The extra byte leaves room for a NUL after 20 characters.
  char install_id[kInstallIdMax + 1];
};

extern Settings settings;
extern AlogChannel* log_channel;
extern bool log_opened;
int no_user_file(const char*, const char*, size_t, uint8_t*);
extern UtUserReader user_reader;
extern std::vector<uint8_t> ctr_blocks;
extern std::vector<uint8_t> key_stream;
extern HandleTable<uint8_t> phrase_table;
void release_phrase();
extern int test_failures;

}  // namespace ut_crypt_state
