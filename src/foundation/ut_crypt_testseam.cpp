// The test seams of ut_crypt.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/ut_crypt_state.h"

void ut_crypt_reset_for_tests() {
  using namespace ut_crypt_state;
  release_phrase();
  phrase_table.reset();
  OPENSSL_cleanse(settings.master_key, sizeof settings.master_key);
  settings = Settings{};
  log_channel = nullptr;  // the channel itself belongs to the log module
  log_opened = false;
  user_reader = no_user_file;
  ctr_blocks.clear();
  key_stream.clear();
  test_failures = 0;
}
