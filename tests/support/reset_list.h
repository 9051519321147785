// The one list of every module's reset (reset_list.cpp): what a case
// changed of the modules' state is forgotten before the next case starts,
// as it would be in a process of its own. The main of every test
// executable runs it after each case (test_main.cpp).
#pragma once

// Runs every module's reset, from the top layer down (a module lets go of
// what it holds of a lower one before that one forgets it), then the test
// library's recorders.
void reset_every_module();
