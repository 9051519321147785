// Message files and message display.
#pragma once

int la_init();
int la_slct();
