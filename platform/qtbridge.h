// Qt side of the platform layer: only sources that already use Qt include
// this. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/windef.h"

class QImage;
class QKeyEvent;
class QWidget;

namespace platform {

// The widget that shows a window, or null for an unknown handle.
QWidget *WidgetFromHandle(HWND hwnd);
// The persistent client image of a window (what its device contexts draw
// into), or null for an unknown handle or a window without a widget.
const QImage *WindowImage(HWND hwnd);

// The keyboard's state as this program's windows and boxes see it. A press
// notes its key down and tells whether it was down already: the repeat of a
// held key. A release notes it up, and is false when it is only the first
// half of a repeat (no key-up for it).
// The table forgets every held key when the keyboard goes to a window
// whose keys it does not see (another program's, a Qt dialog); a top-level
// widget that judges its keys with these calls says so first.
bool NoteKeyPress(const QKeyEvent &event);
bool NoteKeyRelease(const QKeyEvent &event);
void JudgeKeysIn(QWidget &window);
// A key that such a widget takes itself goes down or up (not the release
// half of a repeat): no message carries it, so the key-state table that
// GetKeyState reads notes it now.
void NoteUnqueuedKey(const QKeyEvent &event, bool down);
// The display's own word on the keys: every key the table holds down that
// the display has up now is released, in the table and for GetKeyState. Its
// release went where no window heard it (Qt drops the input of a window a
// modal box blocks), and the next press of it is a fresh one. Run when the
// keyboard moves to one of the program's windows, and by a message box as it
// takes the keyboard and as it closes.
void ReleaseKeysTheDisplayHasUp();

// The keys the display has down now, a bit per key code (bit k % 8 of byte
// k / 8); false when the display cannot tell. Test seam: empty, the X server
// is asked (xcb_query_keymap on Qt's own connection), and a display without
// one (offscreen) tells nothing, so nothing is released. Gives back the one
// before.
// test seam: empty in the program, which asks the X server.
using DisplayKeymap = std::function<bool(unsigned char (&keys)[32])>;
DisplayKeymap SetDisplayKeymapForTest(DisplayKeymap keymap);

// Whether the display has gone (Qt's connection to the X server failed for
// good): a Qt warning or error on the GUI thread then sends every top-level
// window WM_ENDSESSION (wParam TRUE, lParam ENDSESSION_CRITICAL), once, as
// Qt ends the process right after it. A new seam is a new display, which
// has not ended yet.
// test seam: empty in the program, which asks Qt's connection.
void SetDisplayGoneForTest(std::function<bool()> gone);

// Before Qt's application is made, where Qt will run on an X display
// (DISPLAY names one and no other platform is asked for): true once the
// display takes a connection, tried again for up to waitMs, since a display
// that has just lost a killed program's connections may refuse a new one
// for a moment; false, with a line on the error output that says what to
// do, when it never did (Qt itself would end the process with an abort).
bool WaitForDisplay(int waitMs);

// The display's clock now (X server time in milliseconds, as input events
// are stamped); false when the display cannot tell. Gives back the one before.
// test seam: empty in the program, which asks the X server (a display
// without one, offscreen, tells nothing).
using DisplayClock = std::function<bool(uint32_t &now)>;
DisplayClock SetDisplayClockForTest(DisplayClock clock);

}  // namespace platform
