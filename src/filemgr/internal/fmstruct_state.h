// The state of fmstruct.cpp that its test seams (filemgr_testseam.h) reset:
// only fmstruct.cpp and the seams include this header.
#pragma once

#include <set>
#include <string>

namespace fmstruct_state {

// The applications and versions (5 characters: "0SA00") whose FILE design
// file was found this session (has_dictionary). Only found ones are kept:
// a dictionary made meanwhile by another session is still seen, and one
// removed leaves the checks it asked for in place.
extern std::set<std::string> dictionaries;

}  // namespace fmstruct_state
