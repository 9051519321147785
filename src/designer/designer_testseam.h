// What tests reach of designer/ beyond what the product calls: each
// module's reset of its state. Only tests include this header
// (scripts/check-layers refuses it in src/ and tools/); the definitions
// live with the state they touch. The one list of resets run between
// cases: tests/support/reset_list.cpp.
#pragma once

#include <cstddef>

// Ends every open image editor, deepest first, and clears the module
// state: no live handle, recurs_lvl 0, no last editor.
void ie_reset_for_tests();

// Forgets the designer lists' open files and the statement editor
// context's handle (ie_info.cpp).
void ie_info_reset_for_tests();

// Empties the designer's cut buffer (ie_gui.cpp), and its entries.
void ie_gui_reset_for_tests();
size_t ie_cut_buf_size_for_tests();

// Forgets the statement editor's latest request and session state (no
// dictionary handle is left open between calls).
void se_edit_reset_for_tests();

// Whether the set counts as empty at load (what a call's load would leave).
void se_edit_set_clean_slate_for_tests(bool clean);

// Forgets the XCopy state (no session, no stream handed back).
void se_xcopy_reset_for_tests();
