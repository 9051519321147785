// What tests script in the part compilers, through their hooks
// (compiler/pcparts.h, pc_on_parts, installed when a test links this):
// which of them ran and making one fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The names of the part compilers called since the last reset, in order
// ("pc_fi", "pc_pcf", "bld_seg_fi", "pc_frm", "pc_img", "pc_chld",
// "pc_slct", "pc_qry", "pc_wdgt").
std::vector<std::string>& pc_standin_calls();

// Makes every later call of the named part compiler fail with msg: it adds
// one compile error record (the kind of its design record: pc_frm 2,
// pc_img 3, pc_chld 4, pc_slct 8, pc_qry 9, the others 1; the record
// starts with the process's key, zeros after), sets the header's error
// word and returns 0. msg 0 makes it succeed again.
void pc_standin_fail(const std::string& part, uint32_t msg);

// Forgets the calls and the failures.
void pc_standin_reset();
