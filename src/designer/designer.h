// The editing sessions of the designer: the image editor's session,
// which the runtime library's IE_INIT and IE_EDIT enter, and the hooks it
// sets in the layers below it.
#pragma once

// Sets every hook the editing sessions serve for the layers below them:
// the window manager's look-up of an edited image's resources (ie_on_res).
void designer_install();
