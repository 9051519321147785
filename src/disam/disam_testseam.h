// What only the tests of the D-ISAM layer call.
#pragma once

// Closes every open and sets iserrno and isreclen back to 0.
void disam_reset_for_tests();
