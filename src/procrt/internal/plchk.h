// The checks of a module read from its EM file, before anything uses it:
// what its own records say about sizes, places and instructions must fit
// the records and tables it has. A module that fails them is the loader's
// damaged case (load_em): its file goes and the module is compiled anew.
// Layouts: formats/internal/emfmt.h, formats/internal/inst.h; the file:
// docs/formats/em-module.md.
#pragma once

#include <cstdint>

// Checks the module whose header is `em` (sub-files, data-layout array and
// image texts read): nullptr when sound, else a short text naming the
// first fault met.
//  - every data-layout entry names a data-layout number of the module, a
//    share category of the table and an area length a data area may have;
//    a field inside an area ends inside the area placed before it;
//  - every keyed file's key and segment descriptors are records of the
//    module long enough for its key count and segment counts;
//  - every image's children are records of the module;
//  - every instruction block walks soundly (interp/internal/iiwalk.h).
const char* pl_check_em(const uint8_t* em);

// The data-layout check alone, on n entries (the array holds n + 1).
const char* pl_check_dla(const uint8_t* dla, uint32_t n);
