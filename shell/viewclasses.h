// The view classes the program is built with, registered with the page's
// view factory when the main window is made. Every view that the program
// builds in joins this list; a type left out shows the placeholder.
#pragma once

#include <cstdint>

#include "shell/framecore.h"

void RegisterViewClasses();

// The frame's view receiver: what the main window's core asks of one view
// (reload, repaint, a view command, a menu handler ...), done by the views
// of the kinds that know the action; others ignore it.
void ApplyViewAction(TViewAction action, TMultiViewChild *view, intptr_t arg);
