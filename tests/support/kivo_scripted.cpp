// kivo_scripted: the kivo executable with the process endings its
// variable KIVO_STANDIN_RESULTS scripts (support/scripted.h), for tests
// that run a whole session as a child, and with KIVO_TEST_MINUTE_MS the
// minutes of the wait for a client that lost its link shortened.
#include <cstdlib>

#include "program/bi.h"
#include "screen/tmnet.h"
#include "support/scripted.h"

int main(int argc, char** argv) {
  // The hooks first, as start-up sets them, so that scripted endings go
  // over the registry's.
  program_install();
  if (const char* spec = std::getenv("KIVO_STANDIN_RESULTS")) script_results(spec);
  // Shorter minutes of KIVO_PIPE_TIMEOUT for the tests that wait for a
  // client that never comes back.
  if (const char* ms = std::getenv("KIVO_TEST_MINUTE_MS")) tmnet_pipes_set_minute_ms(std::strtoull(ms, nullptr, 10));
  return bi_run(argc, argv);
}
