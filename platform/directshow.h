// Windows whose drawings reach the screen without a paint of Qt's.
#pragma once

#include "platform/windef.h"

namespace platform {

// What is drawn into the window, in its paints and outside them, is shown
// once a turn of the loop as for any window, but copied from its client
// image straight into its top-level window's backing store and flushed
// from there: Qt paints nothing for it. For a window that redraws a strip
// many times a second, such as a scrolling line of text. Where another
// window covers the strip, or the top-level window is not a shown raster
// window at a pixel a device pixel, Qt paints it as it paints any window.
// False for a handle that is not a window of this thread.
BOOL ShowDrawnDirectly(HWND hwnd, bool on);

}  // namespace platform
