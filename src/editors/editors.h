// Services of the development editors used by start-up and the shared
// runtime helpers.
#pragma once

struct MmPool;

int se_init();
// The statement editor's pool (null: the session's).
MmPool* se_pool();
