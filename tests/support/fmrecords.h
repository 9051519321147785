// The records of a file read back through the file manager of this
// process (started over a data directory by the caller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FDB;

// Every record of a file in key 0 order, each as the first `len` bytes of
// its buffer (with `as_stored`, a variable-length record as long as its
// stored part); the FDB is opened for the read and closed again. An open
// that fails gives one entry naming its status.
std::vector<std::string> fm_records(FDB fdb, size_t len, bool as_stored = false);

// The structure date that the dictionary of `app` version `ver` (its FILE
// design record of the file `name`) gives, as a program compiled against
// it opens the file with; read through the file manager of this process,
// which the caller started over the data directory. {0, 0} when the
// dictionary does not describe the file.
std::pair<uint32_t, uint32_t> dictionary_date(const char* name, const char* app = "0XY", const char* ver = "01");
