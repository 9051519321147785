// The records of a file read back through the file manager of this
// process (started over a data directory by the caller).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct FDB;

// Every record of a file in key 0 order, each as the first `len` bytes of
// its buffer (with `as_stored`, a variable-length record as long as its
// stored part); the FDB is opened for the read and closed again. An open
// that fails gives one entry naming its status.
std::vector<std::string> fm_records(FDB fdb, size_t len, bool as_stored = false);
