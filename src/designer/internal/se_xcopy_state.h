// The session's XCopy state of se_xcopy.cpp that its test seams
// (se_xcopy_testseam.cpp) reset: only se_xcopy.cpp and the seams include
// this header.
#pragma once

struct ARB;

namespace se_xcopy_state {

struct XcopyState {
  int opt = 0;  // 0 none, 1 waiting for the start, 2 for the end, 3 copied
  char edit_ap[3] = {' ', ' ', ' '}, edit_ver[2] = {' ', ' '};  // the destination
  ARB* buf_arb = nullptr;  // the XCOPY session's paste stream, handed back
  int buf_rec_cnt = 0;
};

extern XcopyState g_x;

}  // namespace se_xcopy_state
