// Services of the development editors used by start-up.
#pragma once

int se_init();
