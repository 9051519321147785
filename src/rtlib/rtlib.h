// Services of the runtime subroutine library used by the foundation.
#pragma once

int rt_init();
