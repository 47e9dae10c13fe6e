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

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#if QT_CONFIG(xcb)
#include <poll.h>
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

namespace {

DisplayClock &ClockForTest() {
  static DisplayClock clock;
  return clock;
}

#if QT_CONFIG(xcb)
// The X server's clock, read where the X server stamps a change of a
// property: on a window of a connection of our own, unmapped, whose
// property changes that connection hears of. (Qt's own connection hands
// its events to Qt's reader, where no answer can be waited for.)
class DisplayClockWindow {
 public:
  DisplayClockWindow() = default;
  DisplayClockWindow(const DisplayClockWindow &) = delete;
  DisplayClockWindow &operator=(const DisplayClockWindow &) = delete;
  ~DisplayClockWindow() { Close(); }

  bool Now(uint32_t &now) {
    if (!Open()) return false;
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, property_, XCB_ATOM_STRING, 8, 0, nullptr);
    if (xcb_flush(connection_) <= 0) return Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        const bool ours = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && change->window == window_;
        if (ours) now = change->time;
        std::free(event);
        if (ours) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A late answer would pass for the next question's: the connection
      // that did not answer is closed, and the next question opens another.
      if (xcb_connection_has_error(connection_) || left.count() <= 0) return Close();
      pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&ready, 1, int(left.count()));
    }
  }

 private:
  bool Open() {
    if (connection_) return true;
    // Only where Qt itself runs on an X server, and a display that refused
    // a connection once is not asked again.
    if (refused_ || !qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) return false;
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
      refused_ = true;
      return Close();
    }
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screen.rem; ++i) xcb_screen_next(&screen);
    if (!screen.rem) {
      refused_ = true;
      return Close();
    }
    static constexpr char kName[] = "_KIVO_DISPLAY_CLOCK";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(kName)), kName), nullptr);
    if (!atom) return Close();
    property_ = atom->atom;
    std::free(atom);
    window_ = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, window_, screen.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return true;
  }

  bool Close() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    return false;
  }

  xcb_connection_t *connection_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t property_ = 0;
  bool refused_ = false;
};
#endif

}  // namespace

bool ReadDisplayClock(uint32_t &now) {
  if (const DisplayClock &seam = ClockForTest()) return seam(now);
#if QT_CONFIG(xcb)
  static DisplayClockWindow window;  // GUI thread only
  return window.Now(now);
#else
  (void)now;
  return false;
#endif
}

DisplayClock SetDisplayClockForTest(DisplayClock clock) {
  std::swap(ClockForTest(), clock);
  return clock;
}

}  // namespace platform
