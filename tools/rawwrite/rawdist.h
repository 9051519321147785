// The distribution of the system applications: from an installation the
// system description was loaded into (a scratch directory), the SUMMARY of
// each of "0AD", "0LA", "0DB" and "0SA" and the raw record files the
// bootstrap imports, written into a directory of their own under the same
// paths they have in a data directory (path types 1 and 5). A new
// installation is that directory copied and bootstrapped (`TWO_NUNS=1
// kivo -b`).
//
// Each SUMMARY lists the files its application's dictionary names: the
// design files (the dictionary of "0AD"), the runtime's files of "0LA" and
// the administration files of "0SA" ("0DB" has none: its SUMMARY holds the
// header alone). Every one is described as the compiler described it when
// the description was loaded with DD_SUMMARY_FILE set (its last
// description there): its FILE record's kind, organisation, byte 14 (set
// on the disk files a new installation must not have yet), keys, every
// field and its compiled prototypes. A file of a dictionary that the
// compiler did not describe, and a disk file that takes raw data but that
// the scratch directory does not hold, stop the distribution. APPL is
// shipped as a raw file without records whatever the scratch directory
// holds: a session that finds it empty is the installation's first run.
//
// Every SUMMARY and raw file of the distribution has its checksum file
// beside it (bs_seal, docs/formats/raw-file.md).
//
// The distribution also carries what the file manager opens before the
// bootstrap can run: the empty SYSDIR file and the FILE design file of
// "0SA" that describes it, as native files (the bootstrap then reports
// that file's records as already on file).
//
// The file manager must run over the scratch directory.
#pragma once

#include <string>
#include <vector>

#include "dictionary/ddcompile.h"

// Writes the SUMMARY files into the scratch directory, the raw files beside
// the native ones, and both (the SUMMARY files with raw prototypes) into
// `out_dir`. "" when everything was written, else what failed.
std::string rawdist_write(const std::string& scratch_dir, const std::string& out_dir);

// The SUMMARY text of one system application as rawdist_write writes it
// into the scratch directory (native prototypes), and in *files the
// descriptions it holds as the bootstrap reads them. `err` names the first
// file of its dictionary that the compiler did not describe, or a disk
// file that takes raw data but that the scratch directory does not hold.
std::string rawdist_summary(const char* ap, std::vector<BsFile>* files, std::string* err);
