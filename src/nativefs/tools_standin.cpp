// Stand-in for the native-file tools (recover, analyse, flat files).
#include <cstdio>
#include <cstdlib>

#include "nativefs/tools.h"

// Each entry point of tools.h prints a notice to stderr and fails with status 1, touching no file.
int ru_recover_cmd(int, char**) {
  std::fprintf(stderr, "kivo: the recover utility is not built yet\n");
  return 1;
}
// The count is never written, so only the return value tells the caller anything.
int brfanal(const char*, int, int, int*) {
  std::fprintf(stderr, "kivo: the file analyser is not built yet\n");
  return 1;
}
// Must exit, not return: tools.h declares it [[noreturn]].
void brf2flat(const char*) {
  std::fprintf(stderr, "kivo: flat-file export is not built yet\n");
  std::exit(1);
}
void flat2brf(const char*) {
  std::fprintf(stderr, "kivo: flat-file import is not built yet\n");
  std::exit(1);
}
