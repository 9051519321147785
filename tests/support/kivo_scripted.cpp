// kivo_scripted: the kivo executable with the process endings its
// variable KIVO_STANDIN_RESULTS scripts (support/scripted.h), for tests
// that run a whole session as a child.
#include <cstdlib>

#include "program/bi.h"
#include "support/scripted.h"

int main(int argc, char** argv) {
  if (const char* spec = std::getenv("KIVO_STANDIN_RESULTS")) script_results(spec);
  return bi_main(argc, argv);
}
