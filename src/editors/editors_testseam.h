// What tests reach of editors/ beyond what the product calls: each
// module's reset of its state. Only tests include this header; the
// definitions live with the state they touch. The one list of resets run
// between cases: tests/support/reset_list.cpp.
#pragma once

void se1_reset_for_tests();
// Forgets the editor's open dictionary handles and every conversion
// handle.
void se5_reset_for_tests();
