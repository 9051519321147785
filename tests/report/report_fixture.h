// What the report layer's session tests share.
#pragma once

#include <string>

// The path of a file of tests/data: a fixture's description or golden.
inline std::string golden(const std::string& name) { return std::string(KIVO_SOURCE_DIR "/tests/data/") + name; }
