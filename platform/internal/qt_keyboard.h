// The keyboard as the Qt side of windows sees it: which keys are down,
// what the display says of them, and Qt's keys as virtual keys. Internal to
// the platform library.
#pragma once

#include <QtCore/qnamespace.h>

class QObject;
class QWindow;
class QWidget;

namespace platform {

// The virtual key of a Qt key, 0 for a key without one.
int VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers);

// Whether a widget shows one of the program's windows (their keys are
// always judged with the key table).
bool IsHostWidget(const QWidget *widget);

// Whether another program's window has the desktop's keyboard, as the X
// server says: false when one of the program's windows has it, or none has
// (the root window, as after the window that had it was hidden), or the
// display cannot tell (offscreen).
bool AnotherProgramHasKeyboard();

// The program's window that has the desktop's keyboard as the X server says
// now, whatever Qt has read of it so far; none when another program's
// window or none has it. A display that cannot tell (offscreen): Qt's focus
// window.
QWindow *WindowWithKeyboard();

// From now on, the key table hears of the display's key releases ahead of
// Qt and follows the keyboard from window to window, for as long as the
// context object lives.
void FollowKeyboard(QObject *context);

}  // namespace platform
