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
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#if QT_CONFIG(xcb)
#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <vector>
#endif

#include "platform/debugout.h"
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

bool WaitForDisplay(int waitMs) {
#if QT_CONFIG(xcb)
  const char *display = std::getenv("DISPLAY");
  const char *asked = std::getenv("QT_QPA_PLATFORM");
  if (!display || !*display || (asked && *asked && std::strncmp(asked, "xcb", 3) != 0)) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int error = 0;
  for (;;) {
    xcb_connection_t *connection = xcb_connect(display, nullptr);
    error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error == 0) return true;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  const char *why = error == XCB_CONN_CLOSED_PARSE_ERR ? "显示器名称无效"
                    : error == XCB_CONN_CLOSED_INVALID_SCREEN ? "没有该屏幕"
                                                              : "X 服务器拒绝了连接或没有应答";
  char text[512];
  std::snprintf(text, sizeof text,
                "kivo: 无法连接到显示器 %s（%s，已重试 %d 秒）。请确认 X 服务器仍在运行、DISPLAY 设置正确、"
                "本用户有权使用该显示器（XAUTHORITY），然后再次启动 kivo。",
                display, why, (waitMs + 999) / 1000);
  OutputDebugStringA(text);
  return false;
#else
  (void)waitMs;
  return true;
#endif
}

namespace {

DisplayClock &ClockForTest() {
  static DisplayClock clock;
  return clock;
}

}  // namespace

#if QT_CONFIG(xcb)
// The cookies of the authority file that may let a connection to the
// display in, in the file's order, with where each holds. The reader's
// state holds it: not file-local.
struct DisplayAuthority {
  struct Cookie {
    uint16_t family;
    std::string address;
    std::string data;
  };
  bool tcp = false;  // the display is reached over the network, at host
  std::string host;
  std::string hostName;  // the machine's own, which names its local displays
  std::vector<Cookie> cookies;
};

namespace {

constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";
// The network's families of addresses, as the X protocol numbers them (its
// header is not included: its names would clash with the program's).
constexpr uint16_t kFamilyInternet = 0, kFamilyInternet6 = 6;

// Reads the cookies for a display, named as DISPLAY names one
// ([protocol/][host]:number[.screen]), from the authority file. The X
// library's authority functions keep the file's name in a static buffer of
// their own that they free as the process ends: they are called here, on
// the thread that makes the reader, and never on the thread that connects,
// which may still be running then. A local file: read at once.
// Only cookies are taken, as xcb takes them here: the other kind, which
// xcb takes where it is built with it, is made from the connection's own
// address and the time as it connects.
DisplayAuthority ReadDisplayAuthority(const std::string &display) {
  DisplayAuthority authority;
  std::string protocol, rest = display;
  if (const size_t slash = rest.rfind('/'); slash != std::string::npos) {
    protocol = rest.substr(0, slash);
    rest.erase(0, slash + 1);
  }
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return authority;
  size_t digits = colon + 1;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  const std::string number = rest.substr(colon + 1, digits - colon - 1);
  if (number.empty()) return authority;
  authority.host = rest.substr(0, colon);
  if (authority.host.size() > 2 && authority.host.front() == '[' && authority.host.back() == ']')
    authority.host = authority.host.substr(1, authority.host.size() - 2);
  // No host, or the local socket named: a display on this machine.
  authority.tcp = !authority.host.empty() && authority.host != "unix" && protocol != "unix";
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0) authority.hostName = name;
  const char *file = XauFileName();
  FILE *entries = file ? std::fopen(file, "rbe") : nullptr;
  if (!entries) return authority;
  while (Xauth *entry = XauReadAuth(entries)) {
    const std::string_view kind(entry->name, entry->name_length);
    const std::string_view of(entry->number, entry->number_length);
    if (kind == kCookieName && (of.empty() || of == number))
      authority.cookies.push_back({entry->family, std::string(entry->address, entry->address_length),
                                   std::string(entry->data, entry->data_length)});
    XauDisposeAuth(entry);
  }
  std::fclose(entries);
  return authority;
}

// The cookie for the display where the connection goes, as the X library
// picks it: the file's first for the machine's own name, if the display is
// on this machine (a local socket, or the loopback address), else for the
// address the host name gives, or for any address; none if there is none.
// Looks the host up on the connecting thread, which would wait for the
// network anyway.
const DisplayAuthority::Cookie *CookieFor(const DisplayAuthority &authority) {
  uint16_t family = FamilyLocal;
  std::string address;
  if (authority.tcp) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    if (getaddrinfo(authority.host.c_str(), nullptr, &hints, &found) != 0 || !found) return nullptr;
    if (found->ai_family == AF_INET6) {
      const in6_addr &six = reinterpret_cast<const sockaddr_in6 *>(found->ai_addr)->sin6_addr;
      const auto *bytes = reinterpret_cast<const char *>(&six);
      if (IN6_IS_ADDR_V4MAPPED(&six)) {
        address.assign(bytes + 12, 4);
      } else if (!IN6_IS_ADDR_LOOPBACK(&six)) {
        family = kFamilyInternet6;
        address.assign(bytes, sizeof six);
      }
    } else if (found->ai_family == AF_INET) {
      const in_addr &four = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
      address.assign(reinterpret_cast<const char *>(&four), sizeof four);
    }
    freeaddrinfo(found);
    const in_addr_t loopback = htonl(INADDR_LOOPBACK);
    if (address.size() == sizeof loopback && std::memcmp(address.data(), &loopback, sizeof loopback) != 0)
      family = kFamilyInternet;
  }
  if (family == FamilyLocal) address = authority.hostName;
  for (const DisplayAuthority::Cookie &cookie : authority.cookies)
    if (cookie.family == FamilyWild || (cookie.family == family && cookie.address == address)) return &cookie;
  return nullptr;
}

}  // namespace

// What the thread that connects hands over: the connection it made, with
// its window and property, or the display's refusal.
struct DisplayClockReader::State {
  DisplayAuthority authority;  // read as the reader is made, never changed
  std::mutex lock;
  bool connecting = false;
  bool abandoned = false;  // the reader is gone: the thread drops what it made
  bool refused = false;    // a display that refused a connection is not asked again
  xcb_connection_t *made = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t property = 0;
};

namespace {

// Connects to the display and makes the window whose property changes it
// stamps. Runs on a thread of its own: a display that accepts and never
// answers holds it for good, and no one waits for it.
// The display's name comes from the thread that started it: a name left to
// xcb would be read from the environment here, while another thread may be
// changing the environment (a read beside a write can crash). Its authority
// is given too, if only an empty one: xcb left to find it would read the
// authority file here with the X library's functions (see above).
void Connect(const std::shared_ptr<DisplayClockReader::State> &state, const std::string &display) {
  int screenNumber = 0;
  std::string name, data;
  if (const DisplayAuthority::Cookie *cookie = CookieFor(state->authority)) {
    name = kCookieName;
    data = cookie->data;
  }
  xcb_auth_info_t given{int(name.size()), name.data(), int(data.size()), data.data()};
  xcb_connection_t *connection =
      display.empty() ? nullptr : xcb_connect_to_display_with_auth_info(display.c_str(), &given, &screenNumber);
  bool refused = !connection || xcb_connection_has_error(connection) != 0;
  xcb_window_t window = 0;
  xcb_atom_t property = 0;
  if (!refused) {
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screen.rem; ++i) xcb_screen_next(&screen);
    refused = !screen.rem;
    static constexpr char kName[] = "_KIVO_DISPLAY_CLOCK";
    xcb_intern_atom_reply_t *atom =
        refused ? nullptr
                : xcb_intern_atom_reply(connection,
                                        xcb_intern_atom(connection, 0, uint16_t(std::strlen(kName)), kName), nullptr);
    if (atom) {
      property = atom->atom;
      std::free(atom);
      window = xcb_generate_id(connection);
      const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_create_window(connection, 0, window, screen.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
      if (xcb_flush(connection) <= 0) property = 0;
    }
  }
  if (!property) {
    if (connection) xcb_disconnect(connection);
    connection = nullptr;
  }
  std::lock_guard guard(state->lock);
  state->connecting = false;
  if (state->abandoned) {
    if (connection) xcb_disconnect(connection);
    return;
  }
  state->refused = refused;
  state->made = connection;
  state->window = window;
  state->property = property;
}

}  // namespace

DisplayClockReader::DisplayClockReader(std::string display, int waitMs)
    : display_(std::move(display)), waitMs_(waitMs), state_(std::make_shared<State>()) {
  if (display_.empty())
    if (const char *named = std::getenv("DISPLAY")) display_ = named;
  state_->authority = ReadDisplayAuthority(display_);
  StartConnecting();
}

DisplayClockReader::~DisplayClockReader() {
  Close();
  std::lock_guard guard(state_->lock);
  state_->abandoned = true;
  if (state_->made) xcb_disconnect(state_->made);
  state_->made = nullptr;
}

void DisplayClockReader::StartConnecting() {
  std::lock_guard guard(state_->lock);
  if (state_->connecting || state_->refused || state_->made) return;
  state_->connecting = true;
  std::thread([state = state_, display = display_] { Connect(state, display); }).detach();
}

bool DisplayClockReader::Connecting() const {
  std::lock_guard guard(state_->lock);
  return state_->connecting;
}

bool DisplayClockReader::Now(uint32_t &now) {
  if (!connection_) {
    {
      std::lock_guard guard(state_->lock);
      connection_ = state_->made;
      window_ = state_->window;
      property_ = state_->property;
      state_->made = nullptr;
    }
    if (!connection_) {
      StartConnecting();
      return false;
    }
  }
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, property_, XCB_ATOM_STRING, 8, 0, nullptr);
  if (xcb_flush(connection_) <= 0) return Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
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
    // that did not answer is closed, and another is made meanwhile.
    if (xcb_connection_has_error(connection_) || left.count() <= 0) {
      Close();
      StartConnecting();
      return false;
    }
    pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
    poll(&ready, 1, int(left.count()));
  }
}

bool DisplayClockReader::Close() {
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
  return false;
}
#else
struct DisplayClockReader::State {};
DisplayClockReader::DisplayClockReader(std::string display, int waitMs) : display_(std::move(display)), waitMs_(waitMs) {}
DisplayClockReader::~DisplayClockReader() = default;
void DisplayClockReader::StartConnecting() {}
bool DisplayClockReader::Connecting() const { return false; }
bool DisplayClockReader::Now(uint32_t &) { return false; }
bool DisplayClockReader::Close() { return false; }
#endif

namespace {

// The reader of the display Qt runs on; none where Qt runs on no X server.
DisplayClockReader *ProgramsDisplayClock() {
  static DisplayClockReader *reader = [] {
    // Only where Qt itself runs on an X server. Lives as long as the
    // process: a connection still being made may outlast every static.
    // Offscreen Qt may hold an X connection of its own for drawing; it
    // takes no keys or clicks there.
    const bool x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb") &&
                     qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? new DisplayClockReader(std::string()) : nullptr;
  }();
  return reader;
}

}  // namespace

void StartDisplayClock() { ProgramsDisplayClock(); }

bool ReadDisplayClock(uint32_t &now) {
  if (const DisplayClock &seam = ClockForTest()) return seam(now);
  DisplayClockReader *reader = ProgramsDisplayClock();
  return reader && reader->Now(now);
}

DisplayClock SetDisplayClockForTest(DisplayClock clock) {
  std::swap(ClockForTest(), clock);
  return clock;
}

}  // namespace platform
