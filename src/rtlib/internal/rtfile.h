// Archives and file operations of ILF code: tar archives (plain, or gzip
// streams when the archive path holds ".tgz") written and read member by
// member, and the copy, move, delete and mkdir of single files. Each
// routine answers 1 on success and 0 on failure with the system's text.
//
// What holds:
// - A path argument is its PASS entry's text without trailing blanks; a tar
//   path over its limit is refused with the ENAMETOOLONG text, never cut.
// - The error text is a bounded string copy into the last entry: the
//   message, then zero bytes to the entry's size (unterminated when the
//   message fills it); a tar routine without that entry writes none.
// - An archive written here is truncated first and ends with the two
//   end-of-archive blocks; archives without them still extract.
// - Extraction never writes outside its directory: an absolute name, a ".."
//   component, a link whose target is absolute, climbs after descending or
//   leaves the directory through the links standing there, a device or
//   FIFO, and a member whose directory is a link stop the extraction with 0
//   and a text naming the member; no component is ever opened through a
//   link. What was extracted before it stays; a member cut short leaves no
//   file.
// - A copy is complete or reported: every read, write and close is checked.
//   A move removes its source only after a complete copy, flushed to disk
//   and closed.
#pragma once

#include <string>

namespace rtfile {
#define KIVO_RTFILE_ROUTINES(X) \
  X(RT_TAR_CREATE) X(RT_TAR_EXTRACT) X(RT_FILE_COPY) X(RT_FILE_MOVE) X(RT_FILE_DEL) X(RT_MKDIR)
#define KIVO_RTFILE_DECLARE(name) int name(void* const* args, int count);
KIVO_RTFILE_ROUTINES(KIVO_RTFILE_DECLARE)
#undef KIVO_RTFILE_DECLARE
}  // namespace rtfile

// The longest archive and directory paths the tar routines take.
inline constexpr size_t kTarCreatePathMax = 4095;
inline constexpr size_t kTarExtractPathMax = 4096;

// The routines' work on plain paths: 1, or 0 with *err set.
int rt_tar_create(const std::string& archive, const std::string& dir, std::string* err);
int rt_tar_extract(const std::string& dir, const std::string& archive, std::string* err);
int rt_file_copy(const std::string& dst, const std::string& src, std::string* err);
// rename_fn is the system's rename; a caller may pass another to stand for
// a second file system.
int rt_file_move(const std::string& dst, const std::string& src, std::string* err,
                 int (*rename_fn)(const char*, const char*) = nullptr);
int rt_file_del(const std::string& path, std::string* err);
int rt_mkdir(const std::string& path, std::string* err);
