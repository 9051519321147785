// Compiled into every test executable: the test starts the layers as the
// start-up does. The drivers register their tables when the file manager's
// registry starts, and the modules of the layers above that register hooks
// with the lower ones (the process runtime, the window manager, the
// messages, the dictionary) are linked even where a test calls none of them.
#include "dictionary/dictionary.h"
#include "drivers/drvstart.h"
#include "filemgr/fms.h"
#include "session/la.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {
[[maybe_unused]] const bool drivers_registered = (fms_on_drivers(drv_start), true);
}  // namespace

// Referenced so that the linker keeps the modules whose static
// initialisation registers the hooks.
extern const void* const kivo_hook_modules[];
__attribute__((used)) const void* const kivo_hook_modules[] = {
    reinterpret_cast<const void*>(&pi_init),
    reinterpret_cast<const void*>(&wm_init),
    reinterpret_cast<const void*>(&la_init),
    reinterpret_cast<const void*>(&dd_init),
};
