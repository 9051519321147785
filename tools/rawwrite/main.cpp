// kivo-rawwrite DATADIR SUMMARY-AP TARGET [16] [SUMMARY-OUT]: writes the raw
// record files of a target from its native files (rawwrite.h).
// kivo-rawwrite DATADIR --distribution OUT: writes the distribution of the
// system applications from an installation (rawdist.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dictionary/ddcompile.h"
#include "filemgr/filemgr.h"
#include "rawdist.h"
#include "rawwrite.h"
#include "../tooldir.h"

namespace {
// Parses the command line, starts the file manager over a data directory, and runs one of two
// jobs: a whole distribution, or the raw files of one target. The arguments are checked before the
// data directory is set up, so a usage error exits with 2 without touching it. The work itself
// reports through error strings, where "" means success and anything else is printed and exits
// with 1.
void usage(std::FILE* out) {
  std::fputs(
      "usage: kivo-rawwrite DATADIR SUMMARY-AP TARGET [16] [SUMMARY-OUT]\n"
      "       kivo-rawwrite DATADIR --distribution OUT\n"
      "Writes, for every file of the SUMMARY of application SUMMARY-AP (version 00)\n"
      "in DATADIR that takes raw data, the raw record file of its native file under\n"
      "TARGET: \"0LA\" the runtime's files, \"0SA\" the system administration's, or\n"
      "AP/VER the design data of an application version. With 16 the raw files\n"
      "carry 16-bit record lengths, else 32-bit ones. With SUMMARY-OUT the SUMMARY\n"
      "is also written there with its prototypes in raw form.\n"
      "With --distribution, DATADIR holds the system files of an installation: the\n"
      "SUMMARY of each system application (0AD, 0LA, 0DB, 0SA) and the raw files of\n"
      "every file they list are written there and copied into OUT under the paths\n"
      "they have in a data directory, the SUMMARY files with raw prototypes.\n"
      "Exit status: 0 when everything was written, 1 when not, 2 for bad arguments.\n",
      out);
}
}  // namespace

int main(int argc, char** argv) {
  if (tool_wants_help(argc, argv)) {
    usage(stdout);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[2], "--distribution") == 0) {
    if (!tool_use_datadir(argv[0], argv[1]) || !fms_init() || !fm_init()) {
      std::fprintf(stderr, "kivo-rawwrite: the file manager does not start over %s\n", argv[1]);
      return 1;
    }
    const std::string err = rawdist_write(argv[1], argv[3]);
    if (!err.empty()) {
      std::fprintf(stderr, "kivo-rawwrite: %s\n", err.c_str());
      return 1;
    }
    return 0;
  }
  // The distribution form has already returned, so "--distribution" with the wrong number of
  // arguments fails the three-character test here and gets the usage text.
  if (argc < 4 || argc > 6 || std::strlen(argv[2]) != 3) {
    usage(stderr);
    return 2;
  }
  RawLengths lengths = RawLengths::k32;
  // next walks the optional arguments. In "D 0AD 0LA 16 OUT" it moves from 4 to 5 past the 16 and
  // then takes OUT. A fifth argument of exactly "16" is read as the width, not as an output name.
  int next = 4;
  if (argc > next && std::strcmp(argv[next], "16") == 0) {
    lengths = RawLengths::k16;
    ++next;
  }
  const char* summary_out = argc > next ? argv[next++] : nullptr;
  // Anything left over is an error, as in "D 0AD 0LA A B", where A is taken as the output and B
  // remains.
  if (argc > next) {
    usage(stderr);
    return 2;
  }
  PATH target;
  const std::string t = argv[3];
  if (t == "0LA") {
    target = bs_la_target();
  } else if (t == "0SA") {
    target = bs_sa_target();
  } else if (t.size() == 6 && t[3] == '/') {
    // "0AD/00" has six characters with the slash at index 3, giving application "0AD" and version
    // "00".
    target = bs_design_target(t.substr(0, 3).c_str(), t.substr(4, 2).c_str());
  } else {
    usage(stderr);
    return 2;
  }
  if (!tool_use_datadir(argv[0], argv[1])) {
    std::fprintf(stderr, "kivo-rawwrite: cannot set up the data directory %s\n", argv[1]);
    return 1;
  }
  if (!fms_init() || !fm_init()) {
    std::fprintf(stderr, "kivo-rawwrite: the file manager does not start\n");
    return 1;
  }
  std::vector<BsFile> files;
  std::string err = rawwrite_read_summary(argv[2], &files);
  // Each step runs only if those before it succeeded, so the first error is the one printed.
  if (err.empty()) err = rawwrite_files(files, target, lengths);
  if (err.empty() && summary_out != nullptr) err = rawwrite_summary(argv[2], summary_out);
  if (!err.empty()) {
    std::fprintf(stderr, "kivo-rawwrite: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
