// Services of report output used by start-up.
#pragma once

int rm_init();
