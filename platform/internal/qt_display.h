// The display's end as the Qt side of windows learns of it. Internal to the
// platform library.
#pragma once

namespace platform {

// From now on, Qt's last word before it ends the process for a display
// that went away reaches the program's windows first (WM_ENDSESSION). Run
// once, on the GUI thread.
void WatchDisplay();

}  // namespace platform
