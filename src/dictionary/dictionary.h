// Services of the data dictionary used by start-up.
#pragma once

int dd_init();
int bs_bootstrap();
