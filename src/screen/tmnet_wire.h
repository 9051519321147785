// The terminal network's wire, light enough for any file: the messages
// (tmnet_msg.h), the run-length coding (tmnet_rle.h), the tokens
// (tmnet_tok.h) and the log (tmnet_log.h); all of them in screen/internal/.
#pragma once

#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/tmnet_tok.h"
