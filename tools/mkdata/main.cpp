// kivo-mkdata DESCRIPTION DATADIR: writes the system files that a
// description names into a data directory (ZIVUVARO = DATADIR).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filemgr/descriptors.h"
#include "mkdata.h"
#include "../tooldir.h"

namespace {
// The usage: what the tool reads, what it writes of its own, how it ends.
void usage(std::FILE* out) {
  // The caller picks the stream: standard output when help was asked for, standard error when the
  // arguments are wrong. fputs writes the text as it stands, so a percent sign in it needs no
  // doubling.
  std::fputs(
      "usage: kivo-mkdata DESCRIPTION DATADIR\n"
      "Writes the records a description names into the system files of the data\n"
      "directory DATADIR (created when missing; an existing record with the same\n"
      "key is replaced). One statement a line, '#' starts a comment:\n"
      "  file NAME [AP VER]     the file the rec lines after it go to\n"
      "  rec OFFSET=VALUE...    one record (text, \"text\", u8:N, u16:N, u32:N, zero:LEN)\n"
      "  messages SOURCE VER    the MESSAGE file of a version from a message source\n"
      "  appl param filedef element process stmt widget resource chr child wprop\n"
      "                         a design record by name (tools/mkdata/mkdata.h)\n"
      "  compile AP VER         the filedef and element lines of AP VER are compiled\n"
      "                         through DD_CMPL; a line stating a value the compile\n"
      "                         does not give is refused\n"
      "Written without lines of their own: the directory entries (SYSDIR) and\n"
      "dictionary descriptions (FILE of 0AD 00) of an application's PROCESS and\n"
      "STMT design files when it has a process line, and of its ELEMENT, FILE and\n"
      "INITIAL design files when the description writes to them (not for 0SA, 0LA\n"
      "and 0AD); a modification stamp made from its statements for a process line\n"
      "without modified=; the structure file of each data file the dictionary\n"
      "describes.\n"
      "The whole description is checked first: every bad line is named on standard\n"
      "error with its line number and nothing is written.\n"
      "Exit status: 0 when everything was written, 1 when not, 2 for bad arguments.\n",
      out);
}
}  // namespace

// Each step returns at its first failure, so the description is not read until the data directory
// and the file driver are ready. Status 2 is kept for a wrong argument count; later failures give
// 1.
int main(int argc, char** argv) {
  // Tested before the count, since a lone help option would otherwise fail the argc check and end
  // with 2.
  if (tool_wants_help(argc, argv)) {
    usage(stdout);
    return 0;
  }
  if (argc != 3) {
    usage(stderr);
    return 2;
  }
  if (!tool_use_datadir(argv[0], argv[2])) {
    std::fprintf(stderr, "kivo-mkdata: cannot set up the data directory %s\n", argv[2]);
    return 1;
  }
  // The table is asked for only once fms_init has succeeded; the || stops at the first failure.
  if (!fms_init() || fms_table(1) == nullptr) {  // the native 32-bit driver
    std::fprintf(stderr, "kivo-mkdata: no native file driver in this build\n");
    return 1;
  }
  std::string err;
  if (!mkdata_load_file(argv[1], &err, true)) {
    // One error a line, each naming the line of the description.
    for (size_t at = 0;;) {
      // With err "a\nb", the first pass finds nl = 1, prints "a" and sets at = 2; the second finds
      // no newline, prints "b" and stops. An empty err still prints one line, with the file name
      // and no message.
      size_t nl = err.find('\n', at);
      std::fprintf(stderr, "kivo-mkdata: %s: %s\n", argv[1],
                   err.substr(at, nl == std::string::npos ? std::string::npos : nl - at).c_str());
      if (nl == std::string::npos) break;
      // After a final newline, at equals err.size(), which substr accepts: it gives an empty
      // string, printed as a last line without a message.
      at = nl + 1;
    }
    return 1;
  }
  return 0;
}
