// The display's end as the Qt side of windows learns of it, and the
// display's clock. Internal to the platform library.
#pragma once

#include <cstdint>

namespace platform {

// From now on, Qt's last word before it ends the process for a display
// that went away reaches the program's windows first (WM_ENDSESSION). Run
// once, on the GUI thread.
void WatchDisplay();

// The display's clock now (X server time, in milliseconds, the clock of its
// input events' times), asked of the display with a round trip; false when
// it cannot tell (offscreen, no answer). GUI thread only.
bool ReadDisplayClock(uint32_t &now);

}  // namespace platform
