// File analyser of native files: verification ("-v"), the interactive
// analyser ("-an", prompt "BRF> ") and the runtime subroutine BRFANAL.
//
// It opens a file pair with the record-file layer and then walks the bytes
// of the ".dat" and ".key" files itself, reading and never writing them
// (only the LOCK BYTE commands touch locks). Every walk is bounded: a free
// chain or an index tree that loops, or an entry count beyond a page, is
// reported as damage, never followed.
#pragma once

#include <cstdint>
#include <cstdio>

template <class A>
struct BrfOpen;

// Analyses one file: 1 when it passed, 0 when not. The report goes to
// standard error, or nowhere when not interactive and a count is asked for;
// the count of active records is given back through `count`. The
// verification without a count (the command line's "-v") fails a data file
// whose index is missing or cannot be opened; the count needs no index.
int brfanal(const char* name, int interactive, int unused, int* count);

// The subroutine form: the number of active records, or -1 when the file
// failed; nothing is reported.
int BRFANAL(const char* name);

// 1 when the data file's header has version 2 and is of the 64-bit build
// (flag BIGFILE, or the earlier 64-bit record layout 0x08).
int isBigFile(const char* name);

// The verification of "-v" of a file this process has open, reporting
// nothing: 1 when it passed.
template <class A>
int brfanal_passes(BrfOpen<A>* f);

// One build's analysis, reporting to `out`.
template <class A>
int analyze(const char* name, int interactive, int* count, std::FILE* out);
