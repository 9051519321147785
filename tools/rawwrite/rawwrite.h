// The raw writer: the inverse of the bootstrap's import (dictionary/internal/bs.h).
// From an application's SUMMARY and the native files of a target it writes
// the raw record files the bootstrap reads (path type 5 beside each native
// file), and a SUMMARY whose prototypes are in raw form, the form the
// bootstrap converts from; beside each file it writes, its checksum
// (bs_seal). The file manager must run over the data directory that holds
// the SUMMARY and the native files.
#pragma once

#include <string>
#include <vector>

#include "dictionary/ddcompile.h"
#include "filemgr/descriptors.h"

// Which record lengths the raw files carry.
enum class RawLengths { k32, k16 };

// Reads the files of the SUMMARY of `summary_ap` (version "00") into
// *files. "" when read whole, else what failed.
std::string rawwrite_read_summary(const char* summary_ap, std::vector<BsFile>* files);

// Writes a raw file for every one of a SUMMARY's files that takes raw data
// into `target` (bs_design_target, bs_la_target, bs_sa_target) and whose
// native file exists. "" when every file was written, else what failed.
std::string rawwrite_files(const std::vector<BsFile>& files, const PATH& target, RawLengths lengths);

// Writes the raw file of one SUMMARY file that takes raw data into
// `target` with no records, whatever its native file holds (or none when
// the file takes no raw data there). "" when written, else what failed.
std::string rawwrite_empty(const BsFile& f, const PATH& target, RawLengths lengths);

// Writes the SUMMARY of `summary_ap` to `out_path` with both prototypes of
// each file converted to raw form, every other line as it stands. "" when
// written, else what failed.
std::string rawwrite_summary(const char* summary_ap, const std::string& out_path);

// The path of the SUMMARY of `summary_ap` (version "00") in the data
// directory: the one the compiler appends to with DD_SUMMARY_FILE set.
std::string rawwrite_summary_path(const char* summary_ap);
