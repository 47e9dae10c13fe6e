// The X server gone under the program. Qt ends the process (exit) as soon
// as its event handling finds the connection broken, right after its
// warning that says so: none of the program's close runs, and the
// program's other threads go on while the libraries' static objects are
// destroyed under them. That warning is the last word the program gets:
// every top-level window of the GUI thread is sent WM_ENDSESSION then, as
// at the end of a Windows session that cannot be refused, so that the
// program stops what runs on its other threads before the process ends.
#include <QGuiApplication>
#include <QString>

#include <functional>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include "platform/internal/qt_display.h"
#include "platform/kernel.h"
#include "platform/qtbridge.h"
#include "platform/winuser.h"

namespace platform {

namespace {

std::function<bool()> &GoneForTest() {
  static std::function<bool()> gone;
  return gone;
}

// Qt's connection to the X server has failed for good; a display without
// one (offscreen) never goes.
bool DisplayGone() {
  if (const std::function<bool()> &seam = GoneForTest()) return seam();
#if QT_CONFIG(xcb)
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
  return connection && xcb_connection_has_error(connection) != 0;
#else
  return false;
#endif
}

QtMessageHandler g_before = nullptr;
bool g_sessionEnded = false;

BOOL EndSessionOf(HWND hwnd, LPARAM) {
  SendMessageA(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
  return TRUE;
}

void OnQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (g_before) g_before(type, context, text);
  // Other threads warn too: the flag is the GUI thread's alone.
  if (type == QtDebugMsg || type == QtInfoMsg || !IsGuiThread() || g_sessionEnded || !DisplayGone()) return;
  g_sessionEnded = true;
  EnumThreadWindows(GetCurrentThreadId(), EndSessionOf, 0);
}

}  // namespace

void WatchDisplay() {
  if (!g_before) g_before = qInstallMessageHandler(OnQtMessage);
}

void SetDisplayGoneForTest(std::function<bool()> gone) {
  GoneForTest() = std::move(gone);
  g_sessionEnded = false;
}

}  // namespace platform
