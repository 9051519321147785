// The image editor's session (designer/ie_edit.cpp), which the runtime
// library's IE_INIT and IE_EDIT enter: ie_init opens an editor on one
// image, ie_edit runs it until the designer application has a dialog to
// run (an action code in the control block) or the operator leaves (125,
// 126 or 127).
//
// What holds: the control block (editors/ierec.h, ie_ctl) names its
// editor by a handle of the live-editor registry; one that names no live
// editor is refused (0) and nothing is touched. An application id is
// checked against APPL before any file opens.
#pragma once

#include <cstdint>

struct ARB;
struct PCB;

// Opens an editor on the image of `img` (IMAGE record): the rows and
// items of its design files copied into the caller's row and item work
// files, its cursor positions checked, the screen built. 1, with the
// control block's handle set, its cursor at 1,1, changed 0 and action 99;
// 0 when the application is unknown, the image is over 50 rows or 250
// columns, or nine editors are open (a message says which).
int ie_init(PCB* pcb, uint8_t* img, ARB* img_fi, ARB* itm_fi, uint8_t* ctl, ARB* row_fi, ARB* xcept_fi,
            ARB* wdgt_fi);
// Runs the editor the control block names. 1 (the action code in the
// control block says what happened), 0 when the block names no editor.
int ie_edit(PCB* pcb, uint8_t* img, uint8_t* itm_buf, uint8_t* curs_buf, ARB* itm_fi, uint8_t* dchr_buf, uint8_t* ctl,
            ARB* row_fi, ARB* xcept_fi, ARB* wdgt_fi);

// The graphical designer's information request (the 96-byte ie_info
// block of screen/tmnet_wire.h): request 1 answers the handle of the
// editor that ran last (kind 1) or of the statement editor's context
// (kind 2); requests 2, 3, 4, 5, 12 and 13 follow that handle, and a
// stale or forged one gives 0. 1 answered, 0 not.
int ie_get_info(uint8_t* block);

struct TmnetIeEdit;
// The graphical designer's edit of the image its handle names (codes 6
// move, 7 cut, 8 copy, 9 paste, 10 resize, 11 queued as a deferred edit,
// 14 delete): 1 done; 0 refused, with 1 to 4 in the block's result word
// (refused, mode not switched, nothing to cut, nothing to delete), or
// for a stale handle or another code, the block untouched.
int ie_gui_edit(TmnetIeEdit& edit);
