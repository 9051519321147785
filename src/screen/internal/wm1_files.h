// Descriptors of the window manager's memory-resident work files. Each
// initialiser fills the caller's FDB and, for a keyed file, its KDB and SDB
// arrays (kWmMaxKeys and kWmMaxSegs fit every file); the file is named
// through INIT_UNIQUE_PATH with owner "WM" and its two-letter code, so the
// file manager gives each a name of its own. Record layouts: wm1_fmt.h.
#pragma once

#include <cstdint>

#include "filemgr/descriptors.h"

struct ARB;

namespace wm {

inline constexpr int kWmMaxKeys = 3;
inline constexpr int kWmMaxSegs = 9;

// Two-letter codes of the work files.
inline constexpr const char* kCodeRect = "RE";
inline constexpr const char* kCodeTrect = "TR";
inline constexpr const char* kCodeKeymap = "KM";
inline constexpr const char* kCodeItem = "IT";
inline constexpr const char* kCodeChr = "CH";
inline constexpr const char* kCodeWdgt = "WG";
inline constexpr const char* kCodeStatItems = "SI";
inline constexpr const char* kCodeStatChr = "SC";
inline constexpr const char* kCodeMsgItems = "MI";
inline constexpr const char* kCodeMsgChr = "MC";
inline constexpr const char* kCodeMsgWdgt = "MW";

// Access and sharing the work files are created with.
inline constexpr uint8_t kWorkAccess = 15;
inline constexpr uint8_t kWorkShare = 15;

// A surface's rectangles: key 0 owner/top/left (unique), key 1
// obscured-by/top/left, key 2 obscured-by/bottom/right (duplicates).
void INIT_RECT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The three keys alone.
void INIT_RECT_KDB(KDB* kdb, SDB* sdb);
// The screen picture: key 0 screen bottom/right (unique).
void INIT_TRECT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The keymap index: key 0 the name (unique).
void INIT_TKEYMAP_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// A window's items (variable length): key 0 region/row/column (unique).
void INIT_TITM_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// A window's attribute runs and widgets: key 0 region/row/column
// ascending, key 1 the same descending (both unique).
void INIT_TCHR_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_TWDGT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The status and message lines' item and characteristic files (no keys):
// code "SI", "SC", "MI" or "MC".
void INIT_WM_LINE_FDB(FDB* fdb, const char* code);
// The message line's widget file "MW": the compiled widget layout (724-byte
// records, three keys) under the window manager's name.
void INIT_MSG_WDGT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);

// Creates a work file from its initialiser in `scope`, open; a failure is
// the internal error `fail`.
ARB* wm_create_work(void (*init)(FDB*, KDB*, SDB*), uint32_t scope, const char* fail);
// One record operation of the file manager on `a` with the record `rec` of
// `len` bytes, the key `key` and the mode bits `mod`; its result.
int wm_rec_op(int (*op)(ARB*), ARB* a, uint8_t* rec, uint16_t len, uint8_t key, uint32_t mod);

}  // namespace wm
