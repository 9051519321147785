// Log channels.
#pragma once

void alog_module_init();
