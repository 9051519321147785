// The window a message list is shown in (session/la.h, la_on_show).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

uint32_t wm_show_msg_list(const std::string& region, size_t rows, size_t width, uint32_t* key);
