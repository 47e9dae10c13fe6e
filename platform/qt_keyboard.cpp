// The keyboard of the program's windows and boxes: the key table that tells
// a fresh press from the repeat of a held key, the display's own word on
// which keys are down, and the characters a key types.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

#include "platform/internal/qt_keyboard.h"
#include "platform/internal/window_record.h"
#include "platform/qtbridge.h"
#include "platform/winuser.h"

namespace platform {

// ---- the keys' trace ------------------------------------------------------------
namespace {
FILE *KeyTraceFile() {
  static FILE *file = [] {
    const char *path = std::getenv("KIVO_KEY_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}
}  // namespace

bool KeyTraceOn() { return KeyTraceFile() != nullptr; }

void TraceKeys(const char *format, ...) {
  FILE *file = KeyTraceFile();
  if (!file) return;
  static std::mutex lock;
  std::lock_guard guard(lock);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(file, "%lld.%03ld ", (long long)now.tv_sec, now.tv_nsec / 1000000);
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fflush(file);
}

int VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) {
  bool keypad = modifiers & Qt::KeypadModifier;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : key;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Select: return VK_SELECT;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Meta: return VK_LWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : int('8');
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
  }
}

namespace {

// ---- the keyboard -------------------------------------------------------------
// Which keys are down, as the key presses and releases of this program's
// windows and boxes tell. A key-down of a key that is already down is the
// keyboard's repeat of a held key: that sets the previous-key-state bit of
// WM_KEYDOWN, whether or not Qt marks the press as a repeat.
//
// On the X server the display itself says which press is a repeat: it
// repeats a held key as a release and a press with one time stamp, in the
// order it sends every key event to the program. Each press is judged in
// that order as it comes from the display, ahead of Qt (which drops the
// input of a window a modal box blocks, pairs a repeat's halves only when
// both are already in its queue, and hands its key events on after it has
// read every event waiting, so that a slow or stopped program gets many
// repeats at once), and the verdict waits there for Qt's key event with
// the same key code and time stamp. A press that follows a release with
// another time stamp, or a press (the release went to another program's
// window), is a fresh press; Qt's own repeat mark is not trusted.
//
// Where the display cannot tell (offscreen, a key event Qt made itself)
// the table below judges: a key already down repeats, and so does a press
// with the time stamp of the last release. A release Qt marks says the key
// is still held. The display's key map, asked as the keyboard moves, tells
// of a release Qt dropped.
struct KeyboardState {
  bool down[256] = {};
  unsigned char code[256] = {};            // the display's key code that last pressed each key (0 unknown)
  int releasedKey = 0;                     // the last key released
  unsigned long long releasedAt = 0;       // and the time stamp of its release
};
KeyboardState g_keyboard;

// The display's key events as they came, by key code: what each code did
// last, and the verdicts on the presses Qt has not handed on yet.
struct DisplayKeys {
  bool pressed[256] = {};                  // the code's last event was a press
  unsigned long long lastAt[256] = {};     // and that event's time stamp (0: none seen)
  struct Press {
    unsigned long long at = 0;             // 0: a free slot
    unsigned char code = 0;
    bool repeat = false;
  };
  // Far more presses than a key repeats in the longest stop a program
  // survives; the oldest verdict gives way to the newest.
  Press presses[1024];
  unsigned next = 0;
};
DisplayKeys g_display;

void NoteDisplayKey(bool press, unsigned char code, unsigned long long at) {
  if (code == 0 || at == 0) return;
  if (press) {
    DisplayKeys::Press &slot = g_display.presses[g_display.next++ % std::size(g_display.presses)];
    slot.at = at;
    slot.code = code;
    slot.repeat = !g_display.pressed[code] && g_display.lastAt[code] == at;
  }
  g_display.pressed[code] = press;
  g_display.lastAt[code] = at;
}

// The display's verdict on a press Qt hands on: 1 a repeat, 0 a fresh
// press, -1 unknown. A verdict is given once: the same event judged again
// is judged by the table (the key is down by then).
int DisplayVerdict(quint32 code, unsigned long long at) {
  if (code == 0 || code > 255 || at == 0) return -1;
  for (DisplayKeys::Press &slot : g_display.presses)
    if (slot.at == at && slot.code == code) {
      slot.at = 0;
      return slot.repeat ? 1 : 0;
    }
  return -1;
}

#if QT_CONFIG(xcb)
// Every key event the X server sends, seen ahead of Qt. An event another
// program sent (xdotool's to a window) is no word of the keyboard's.
class DisplayKeyEvents : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type;  // the top bit marks a sent event
    if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
      const auto *key = static_cast<const xcb_key_press_event_t *>(message);
      TraceKeys("x %s code=%u state=0x%x time=%u", kind == XCB_KEY_PRESS ? "press" : "release", unsigned(key->detail),
                unsigned(key->state), unsigned(key->time));
      NoteDisplayKey(kind == XCB_KEY_PRESS, key->detail, key->time);
    }
    return false;
  }
};
#endif

platform::DisplayKeymap &KeymapForTest() {
  static platform::DisplayKeymap keymap;
  return keymap;
}

// The keys the display has down now, by key code. The X server is asked
// on Qt's own connection; a display that cannot tell (offscreen) gives none.
bool ReadDisplayKeymap(unsigned char (&keys)[32]) {
  if (const platform::DisplayKeymap &seam = KeymapForTest()) return seam(keys);
#if QT_CONFIG(xcb)
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
  if (!reply) return false;
  std::memcpy(keys, reply->keys, sizeof keys);
  std::free(reply);
  return true;
#else
  (void)keys;
  return false;
#endif
}

int KeyOf(const QKeyEvent &event) { return VirtualKeyFromQt(event.key(), event.modifiers()) & 0xFF; }

// Marks a top-level widget whose keys are judged with the key table.
constexpr char kKeysJudged[] = "kivoKeysJudged";

// Whether the key table sees the keys of a window: this program's own
// windows and its message boxes do; another program's window, or a Qt
// dialog (files, colours, fonts), takes keys the table never hears of.
bool KeysJudgedIn(QWindow *window) {
  if (!window) return false;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->windowHandle() == window) return IsHostWidget(top) || top->property(kKeysJudged).toBool();
  return false;
}

// The keyboard went where the table cannot follow it: a key held now is
// released there unseen, so the next press of it is a fresh one. The last
// release is kept: Qt tells of the move (or of no window having the keyboard
// for a moment) in its own time, which may fall between the release and the
// press of one repeat, and a press with that release's time stamp is the
// repeat's second half wherever the keyboard went.
void ForgetKeyboard() {
  const int releasedKey = g_keyboard.releasedKey;
  const unsigned long long releasedAt = g_keyboard.releasedAt;
  g_keyboard = KeyboardState{};
  g_keyboard.releasedKey = releasedKey;
  g_keyboard.releasedAt = releasedAt;
  ForgetHeldKeys();
}

}  // namespace

bool NoteKeyPress(const QKeyEvent &event) {
  const int vk = KeyOf(event);
  if (vk == 0) return event.isAutoRepeat();
  const unsigned long long at = event.timestamp();
  const quint32 code = event.nativeScanCode();
  const int verdict = DisplayVerdict(code, at);
  const bool pairedRelease = at != 0 && g_keyboard.releasedKey == vk && g_keyboard.releasedAt == at;
  const bool repeat = verdict >= 0 ? verdict == 1 : g_keyboard.down[vk] || pairedRelease;
  g_keyboard.down[vk] = true;
  if (code > 0 && code < 256) g_keyboard.code[vk] = (unsigned char)code;
  g_keyboard.releasedKey = 0;
  return repeat;
}

void JudgeKeysIn(QWidget &window) { window.setProperty(kKeysJudged, true); }

void ReleaseKeysTheDisplayHasUp() {
  unsigned char keys[32] = {};
  if (!ReadDisplayKeymap(keys)) return;
  for (int vk = 1; vk < 256; ++vk) {
    const unsigned code = g_keyboard.code[vk];
    if (code == 0 || (keys[code / 8] & (1u << (code % 8)))) continue;
    if (!g_keyboard.down[vk] && GetKeyState(vk) >= 0) continue;
    TraceKeys("display has up vk=0x%x", unsigned(vk));
    g_keyboard.down[vk] = false;
    NoteKeyWithoutMessage(UINT(vk), false);
  }
}

DisplayKeymap SetDisplayKeymapForTest(DisplayKeymap keymap) {
  std::swap(KeymapForTest(), keymap);
  return keymap;
}

void NoteUnqueuedKey(const QKeyEvent &event, bool down) {
  NoteUserInput();
  if (const int vk = KeyOf(event)) NoteKeyWithoutMessage(UINT(vk), down);
}

bool NoteKeyRelease(const QKeyEvent &event) {
  const int vk = KeyOf(event);
  // The release half of a repeat Qt has paired up: the key is still held.
  if (event.isAutoRepeat()) {
    if (vk != 0) g_keyboard.down[vk] = true;
    return false;
  }
  if (vk == 0) return true;
  g_keyboard.down[vk] = false;
  g_keyboard.releasedKey = vk;
  g_keyboard.releasedAt = event.timestamp();
  return true;
}

// ---- key characters ----------------------------------------------------------
std::string CharsForKey(int vk, bool shift, bool control, bool capsLock) {
  if (vk >= 'A' && vk <= 'Z') {
    if (control) return std::string(1, char(vk - 'A' + 1));
    bool upper = shift != capsLock;
    return std::string(1, char(upper ? vk : vk + 32));
  }
  if (control) {
    switch (vk) {
      case VK_OEM_4: return "\x1b";
      case VK_OEM_5: return "\x1c";
      case VK_OEM_6: return "\x1d";
      case VK_BACK: return "\x7f";
      case VK_RETURN: return "\n";
      default: return "";
    }
  }
  if (vk >= '0' && vk <= '9') return std::string(1, shift ? ")!@#$%^&*("[vk - '0'] : char(vk));
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return std::string(1, char('0' + vk - VK_NUMPAD0));
  struct Pair {
    int vk;
    char plain, shifted;
  };
  static const Pair pairs[] = {
      {VK_SPACE, ' ', ' '},       {VK_RETURN, '\r', '\r'},    {VK_BACK, '\b', '\b'},      {VK_TAB, '\t', '\t'},
      {VK_ESCAPE, 27, 27},        {VK_MULTIPLY, '*', '*'},    {VK_ADD, '+', '+'},         {VK_SUBTRACT, '-', '-'},
      {VK_DECIMAL, '.', '.'},     {VK_DIVIDE, '/', '/'},      {VK_OEM_1, ';', ':'},       {VK_OEM_PLUS, '=', '+'},
      {VK_OEM_COMMA, ',', '<'},   {VK_OEM_MINUS, '-', '_'},   {VK_OEM_PERIOD, '.', '>'},  {VK_OEM_2, '/', '?'},
      {VK_OEM_3, '`', '~'},       {VK_OEM_4, '[', '{'},       {VK_OEM_5, '\\', '|'},      {VK_OEM_6, ']', '}'},
      {VK_OEM_7, '\'', '"'},
  };
  for (const Pair &pair : pairs)
    if (pair.vk == vk) return std::string(1, shift ? pair.shifted : pair.plain);
  return "";
}

namespace {

enum class DisplayFocus { Unknown, Nowhere, Ours, Another };

// Who has the keyboard as the X server says now (a round trip on Qt's own
// connection, which also has the server take every request before it: a
// window the program hid has given the keyboard up by then); with Ours, the
// program's window that has it.
DisplayFocus AskDisplayFocus(QWindow **ours) {
  *ours = nullptr;
#if QT_CONFIG(xcb)
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
  if (!connection) return DisplayFocus::Unknown;
  xcb_get_input_focus_reply_t *reply =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  if (!reply) return DisplayFocus::Unknown;
  const xcb_window_t focus = reply->focus;
  std::free(reply);
  if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return DisplayFocus::Nowhere;
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
    if (it.data->root == focus) return DisplayFocus::Nowhere;
  for (QWindow *window : QGuiApplication::allWindows())
    if (window->handle() && window->winId() == focus) {
      *ours = window;
      return DisplayFocus::Ours;
    }
  return DisplayFocus::Another;
#else
  return DisplayFocus::Unknown;
#endif
}

}  // namespace

bool AnotherProgramHasKeyboard() {
  QWindow *ours = nullptr;
  return AskDisplayFocus(&ours) == DisplayFocus::Another;
}

QWindow *WindowWithKeyboard() {
  QWindow *ours = nullptr;
  switch (AskDisplayFocus(&ours)) {
    case DisplayFocus::Unknown: return QGuiApplication::focusWindow();
    case DisplayFocus::Ours: return ours;
    default: return nullptr;
  }
}

void FollowKeyboard(QObject *context) {
#if QT_CONFIG(xcb)
  static DisplayKeyEvents keyEvents;
  QCoreApplication::instance()->installNativeEventFilter(&keyEvents);
#endif
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, context, [](QWindow *now) {
    TraceKeys("focus window %llx", now ? (unsigned long long)now->winId() : 0ull);
    if (!KeysJudgedIn(now))
      ForgetKeyboard();
    else
      ReleaseKeysTheDisplayHasUp();
  });
}

}  // namespace platform
