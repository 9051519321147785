// The status line a long lock wait of the native files shows
// (nativefs/internal/btlock.h, bt_on_status_line): a one-line window on row 2 of the
// status surface at the current scope level, drawn through the window
// manager.
#pragma once

#include "nativefs/nativefs.h"

const BtStatusLine& wm_lock_status_line();
