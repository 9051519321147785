// The state of rtsess.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only rtsess.cpp and the seams include this header.
#pragma once

#include "rtlib/internal/rtsess.h"
#include <openssl/crypto.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>
#include "dictionary/dictionary.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/services.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"
#include "screen/screen.h"
#include "session/la.h"
#include "session/sesproc.h"

namespace rtsess_state {

// The session's state here: the effective id RT_SET_UID saved, and the
// USER record of a user RT_AUTHENTICATE accepted (com_dusr names it).
struct SessState {
  std::optional<uid_t> saved_euid;
  uint8_t user[kDusrSize] = {};
};

extern SessState g;

}  // namespace rtsess_state
