/*
 * Input reaches a form by two routes: messages queued with Post and drained by Pump, or Qt events
 * sent straight to the focused widget or the one under a point. Both end up in the same queue
 * handling, so a typical helper pumps first to settle earlier work, acts, then pumps again.
 * Scripts travel through the queue too, as heap functions posted to a hidden window, which lets
 * them run inside whatever modal or menu loop is taking messages. The helpers that only post leave
 * the handling to such a loop. Pixels and pictures are read back once pending paints are done.
 */
#include "testing/view_harness.h"

#include "platform/menu.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "platform/gdi.h"
#include "platform/qtbridge.h"
#include "platform/qtext.h"
#include "platform/qtwrap.h"

namespace testing_support {

namespace {
// A number in the WM_APP range, which the system's own messages leave free.
constexpr UINT kRunScript = WM_APP + 0x3A1;
}

// The class is registered only when the lookup fails, since the destructor leaves it registered
// for the next harness. The window is never shown; it exists to receive scripts.
ViewHarness::ViewHarness() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &ViewHarness::ScriptProc;
  wc.lpszClassName = "KivoHarnessScript";
  if (!GetClassInfoA(nullptr, wc.lpszClassName, &wc)) RegisterClassA(&wc);
  scriptWindow_ = CreateWindowExA(0, "KivoHarnessScript", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  Pump();
}

// The first Pump lets scripts still in the queue run and be freed while their window exists.
// Messages for a destroyed window are dropped, and the functions they carry would leak.
ViewHarness::~ViewHarness() {
  Pump();
  if (IsWindow(scriptWindow_)) DestroyWindow(scriptWindow_);
  Pump();
}

LRESULT ViewHarness::ScriptProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunScript) {
    // The message owns the function that Soon allocated, so it is freed here after its single run.
    // A script may start a loop of its own, and scripts arriving there carry their own objects.
    auto *script = reinterpret_cast<std::function<void()> *>(lParam);
    (*script)();
    delete script;
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Copies the script to the heap because the caller's object may be gone by the time a loop
// dispatches the message. Nothing runs before this returns.
void ViewHarness::Soon(const std::function<void()> &script) {
  PostMessageA(scriptWindow_, kRunScript, 0, reinterpret_cast<LPARAM>(new std::function<void()>(script)));
}

// Everything is queued before ShowModal, because that call blocks and only its loop can then run
// the script.
int ViewHarness::RunModal(TCustomForm *form, const std::function<void()> &script) {
  // Shared with the closing check, which may still be in the queue after this method has returned
  // and the form has been deleted. It then finds false and does not touch the form.
  auto running = std::make_shared<bool>(true);
  Soon([this, form, script, running] {
    Pump();  // the form is shown and focused first
    script();
    // Queued behind whatever the script left queued.
    Soon([form, running] {
      // A result set by the script stands; only a form still modal without one is ended.
      if (*running && form->Modal() && form->ModalResult() == mrNone) form->SetModalResult(-1);
    });
  });
  int result = form->ShowModal();
  *running = false;
  return result;
}

void ViewHarness::Pump() { platform::ProcessPendingMessages(); }

// Advance(25) with the default step moves the clock by 10, 10 and 5 ms, with a Pump after each. A
// step of 0 means the whole time in one move; left at 0 it would never use up ms. With ms at 0
// nothing is pumped.
void ViewHarness::Advance(uint64_t ms, uint64_t step) {
  if (step == 0) step = ms;
  while (ms > 0) {
    uint64_t now = std::min(ms, step);
    clock_.Advance(now);
    ms -= now;
    Pump();
  }
}

void ViewHarness::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // As the keyboard and the mouse would: the key-state table follows.
  platform::PostInputMessage(hwnd, message, wParam, lParam);
}

namespace {

// In these three helpers a button that is neither right nor middle counts as the left one.
UINT DownMessage(TMouseButton b) {
  return b == mbRight ? WM_RBUTTONDOWN : b == mbMiddle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
}
UINT UpMessage(TMouseButton b) { return b == mbRight ? WM_RBUTTONUP : b == mbMiddle ? WM_MBUTTONUP : WM_LBUTTONUP; }
WPARAM ButtonKey(TMouseButton b) { return b == mbRight ? MK_RBUTTON : b == mbMiddle ? MK_MBUTTON : MK_LBUTTON; }
// Each coordinate is packed as a signed 16-bit half, so points left of or above the window
// survive: At(-1, 5) gives 0x0005FFFF in the low 32 bits.
LPARAM At(int x, int y) { return MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y))); }

}  // namespace

namespace {

// A disabled child does not get the mouse: its parent does, as on the screen.
HWND EnabledTarget(HWND hwnd, int &x, int &y) {
  // Climbs until a window is enabled or is not a child. Each step takes the point through screen
  // coordinates, so x and y come back relative to the window returned while naming the same spot.
  while (hwnd && !IsWindowEnabled(hwnd) && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
    HWND parent = GetParent(hwnd);
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    ScreenToClient(parent, &p);
    x = p.x;
    y = p.y;
    hwnd = parent;
  }
  // A disabled top-level window has nobody to pass the mouse to, so the input is dropped.
  return IsWindowEnabled(hwnd) ? hwnd : nullptr;
}

}  // namespace

void ViewHarness::MouseDown(HWND hwnd, int x, int y, TMouseButton button, UINT keys) {
  hwnd = EnabledTarget(hwnd, x, y);
  if (!hwnd) return;
  // The pointer arrives before it presses. The move carries only the caller's keys, while the
  // press adds its own button: MK_SHIFT with the left button becomes 0x0005.
  Post(hwnd, WM_MOUSEMOVE, keys, At(x, y));
  Post(hwnd, DownMessage(button), keys | ButtonKey(button), At(x, y));
  Pump();
}

void ViewHarness::MouseUp(HWND hwnd, int x, int y, TMouseButton button, UINT keys) {
  // The window holding the capture gets the release, as on the screen.
  if (!GetCapture()) hwnd = EnabledTarget(hwnd, x, y);
  if (!hwnd) return;
  // While a window holds the capture it gets the release even if hwnd is disabled. The point was
  // given relative to hwnd and is converted for the other window.
  HWND target = GetCapture() ? GetCapture() : hwnd;
  POINT p{x, y};
  if (target != hwnd) {
    ClientToScreen(hwnd, &p);
    ScreenToClient(target, &p);
  }
  // The key flags leave out the released button, which is already up at this moment.
  Post(target, UpMessage(button), keys, At(p.x, p.y));
  Pump();
}

// The key flags go out as given, so a drag must pass MK_LBUTTON itself. The capture decides the
// target as in MouseUp.
void ViewHarness::MouseMove(HWND hwnd, int x, int y, UINT keys) {
  HWND target = GetCapture() ? GetCapture() : hwnd;
  POINT p{x, y};
  if (target != hwnd) {
    ClientToScreen(hwnd, &p);
    ScreenToClient(target, &p);
  }
  Post(target, WM_MOUSEMOVE, keys, At(p.x, p.y));
  Pump();
}

void ViewHarness::Click(HWND hwnd, int x, int y, TMouseButton button, UINT keys) {
  MouseDown(hwnd, x, y, button, keys);
  MouseUp(hwnd, x, y, button, keys);
}

// The window sees down, up, double-click, up: WM_LBUTTONDBLCLK takes the place of the second
// press, so a plain second Click would not do.
void ViewHarness::DoubleClick(HWND hwnd, int x, int y) {
  Click(hwnd, x, y);
  Post(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, At(x, y));
  Pump();
  MouseUp(hwnd, x, y);
}

void ViewHarness::Click(TControl *control, int x, int y, TMouseButton button) {
  if (auto *win = dynamic_cast<TWinControl *>(control)) {
    Click(win->Handle(), x, y, button);
    return;
  }
  // A control without a window is clicked through its parent's: at Left 10 and Top 20, the point
  // (3, 4) becomes (13, 24). Without a parent nothing happens.
  if (control->Parent()) Click(control->Parent()->Handle(), control->Left() + x, control->Top() + y, button);
}

void ViewHarness::Key(int vk, TShiftState shift, HWND target) {
  // Pending messages may still move the focus, so they are handled before it is read.
  Pump();
  if (!target) target = GetFocus();
  if (!target) return;
  std::vector<int> held;
  if (shift.Contains(ssShift)) held.push_back(VK_SHIFT);
  if (shift.Contains(ssCtrl)) held.push_back(VK_CONTROL);
  if (shift.Contains(ssAlt)) held.push_back(VK_MENU);
  bool alt = shift.Contains(ssAlt);
  for (int k : held) Post(target, alt && k != VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(k), 1);
  Post(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(vk), 1);
  Pump();
  // The key may have moved the focus; the release goes where it is now.
  HWND now = GetFocus() ? GetFocus() : target;
  if (!IsWindow(now)) return;
  // Repeat count 1, with bit 30 (the key was down) and bit 31 (it is going up) set: 0xC0000001 in
  // the low 32 bits.
  LPARAM up = LPARAM(1) | (LPARAM(1) << 30) | (LPARAM(1) << 31);
  Post(now, alt ? WM_SYSKEYUP : WM_KEYUP, WPARAM(vk), up);
  // Modifiers go up in the reverse of the order they went down, after the key itself.
  for (auto it = held.rbegin(); it != held.rend(); ++it) Post(now, alt && *it != VK_MENU ? WM_SYSKEYUP : WM_KEYUP, WPARAM(*it), up);
  Pump();
}

// Without a Pump the target is settled at once, so presses and releases all go to that window even
// if the key later moves the focus. Alt in the shift state is not looked at.
void ViewHarness::PostKey(int vk, TShiftState shift, HWND target) {
  if (!target) target = GetFocus();
  if (!target) return;
  std::vector<int> held;
  if (shift.Contains(ssShift)) held.push_back(VK_SHIFT);
  if (shift.Contains(ssCtrl)) held.push_back(VK_CONTROL);
  for (int k : held) Post(target, WM_KEYDOWN, WPARAM(k), 1);
  Post(target, WM_KEYDOWN, WPARAM(vk), 1);
  LPARAM up = LPARAM(1) | (LPARAM(1) << 30) | (LPARAM(1) << 31);
  Post(target, WM_KEYUP, WPARAM(vk), up);
  for (auto it = held.rbegin(); it != held.rend(); ++it) Post(target, WM_KEYUP, WPARAM(*it), up);
}

void ViewHarness::PostRepeats(int vk, int repeats, TShiftState shift, HWND target) {
  if (!target) target = GetFocus();
  if (!target) return;
  std::vector<int> held;
  if (shift.Contains(ssShift)) held.push_back(VK_SHIFT);
  if (shift.Contains(ssCtrl)) held.push_back(VK_CONTROL);
  for (int k : held) Post(target, WM_KEYDOWN, WPARAM(k), 1);
  // Bit 30 alone marks a repeat, 0x40000001; the first press, which would lack it, is left out on
  // purpose. With repeats at 0 only the release is posted for the key.
  for (int i = 0; i < repeats; ++i) Post(target, WM_KEYDOWN, WPARAM(vk), LPARAM(1) | (LPARAM(1) << 30));
  const LPARAM release = LPARAM(1) | (LPARAM(1) << 30) | (LPARAM(1) << 31);
  Post(target, WM_KEYUP, WPARAM(vk), release);
  for (auto it = held.rbegin(); it != held.rend(); ++it) Post(target, WM_KEYUP, WPARAM(*it), release);
}

void ViewHarness::AltKey(char letter, const std::function<void()> &insideMenu) {
  Pump();
  HWND focus = GetFocus();
  if (!focus) return;
  // Queued before the script, which so runs inside the menu they open.
  Post(focus, WM_SYSKEYDOWN, VK_MENU, 1);
  // The cast to BYTE keeps a char above 0x7F from being sign-extended.
  Post(focus, WM_SYSKEYDOWN, WPARAM(BYTE(letter)), 1);
  Soon([this, insideMenu] {
    insideMenu();
    // Queued rather than called, so that input the script posted is handled by the menu before it
    // is ended.
    Soon([] { EndMenu(); });
  });
  // A menu opened by the letter runs its loop inside this call, which therefore returns only once
  // the menu has closed. The releases come after that.
  Pump();
  const LPARAM up = LPARAM(1) | (LPARAM(1) << 30) | (LPARAM(1) << 31);
  HWND now = GetFocus() ? GetFocus() : focus;
  Post(now, WM_SYSKEYUP, WPARAM(BYTE(letter)), up);
  Post(now, WM_KEYUP, VK_MENU, up);
  Pump();
}

// Neither the capture nor a disabled window redirects these messages; they go to hwnd as they are.
void ViewHarness::PostClick(HWND hwnd, int x, int y, TMouseButton button) {
  Post(hwnd, WM_MOUSEMOVE, 0, At(x, y));
  Post(hwnd, DownMessage(button), ButtonKey(button), At(x, y));
  Post(hwnd, UpMessage(button), 0, At(x, y));
}

void ViewHarness::Type(const std::string &gbk, HWND target) {
  Pump();
  if (!target) target = GetFocus();
  if (!target) return;
  for (size_t i = 0; i < gbk.size(); ++i) {
    BYTE c = BYTE(gbk[i]);
    // A GBK lead byte takes the next byte with it, and both are queued before the Pump so that
    // they arrive as a pair. A lead byte ending the string has no partner and falls through to the
    // single WM_CHAR below.
    if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) {
      Post(target, WM_CHAR, c, 1);
      Post(target, WM_CHAR, BYTE(gbk[++i]), 1);
      Pump();
      continue;
    }
    int vk = 0;
    bool shift = false;
    // Virtual keys of letters are the upper-case codes: 'a' is 97 and gives 65, the same key as
    // 'A', which differs by Shift. Digits are their own key codes.
    if (c >= 'a' && c <= 'z') vk = c - 32;
    else if (c >= 'A' && c <= 'Z') { vk = c; shift = true; }
    else if (c >= '0' && c <= '9') vk = c;
    else if (c == ' ') vk = VK_SPACE;
    else if (c == '.') vk = VK_OEM_PERIOD;
    else if (c == '-') vk = VK_OEM_MINUS;
    else if (c == ',') vk = VK_OEM_COMMA;
    if (vk) {
      // The focus is read again for each such character, so text follows a focus that an earlier
      // key has moved. Characters without a key here are posted directly as WM_CHAR.
      Key(vk, shift ? TShiftState(ssShift) : TShiftState(), GetFocus() ? GetFocus() : target);
    } else {
      Post(GetFocus() ? GetFocus() : target, WM_CHAR, c, 1);
      Pump();
    }
  }
}

namespace {

// The focus proxies are followed to the end, since an event sent directly to a widget is not
// forwarded to its proxy. Null when no widget belongs to the focused window.
QWidget *FocusedWidget() {
  QWidget *widget = platform::WidgetFromHandle(GetFocus());
  while (widget && widget->focusProxy()) widget = widget->focusProxy();
  return widget;
}

// The key goes up where the focus is now, else where it went down: the
// keyboard's state must see it go up even when its window has gone.
void Release(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, QWidget *pressedOn, ulong stamp = 0) {
  QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
  release.setTimestamp(stamp);
  if (QWidget *now = FocusedWidget() ? FocusedWidget() : pressedOn)
    QCoreApplication::sendEvent(now, &release);
  else
    platform::NoteKeyRelease(release);
}

}  // namespace

void ViewHarness::QtKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text) {
  Pump();
  QWidget *widget = FocusedWidget();
  if (!widget) return;
  // Becomes null if handling the press deletes the widget, so Release never sends to a dead one.
  QPointer<QWidget> pressedOn = widget;
  QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
  QCoreApplication::sendEvent(widget, &press);
  Pump();
  Release(qtKey, modifiers, text, pressedOn);
  Pump();
}

void ViewHarness::QtKeyHeld(int qtKey, int repeats, const QString &text, Repeats how) {
  // Time stamps of their own, so that a release and a press pair up only
  // where they should.
  static ulong stamp = 1000;
  // The stamp keeps growing over calls. The first call with two repeats presses at 2040, 2080 and
  // 2120 and releases at 2160.
  stamp += 1000;
  Pump();
  QPointer<QWidget> pressedOn;
  // Pass 0 is the real press and the rest are repeats, hence one pass more than repeats. The focus
  // is read each time, and losing it ends the repeats but not the final release.
  for (int i = 0; i <= repeats; ++i) {
    QWidget *widget = FocusedWidget();
    if (!widget) break;
    pressedOn = widget;
    stamp += 40;
    // The release shares its stamp with the press that follows, which is what tells a repeat from
    // a key really let go.
    if (i > 0 && how == Repeats::ReleasePress) {
      QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
      release.setTimestamp(stamp);
      QCoreApplication::sendEvent(widget, &release);
    }
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text, i > 0 && how == Repeats::Marked);
    press.setTimestamp(stamp);
    QCoreApplication::sendEvent(widget, &press);
    Pump();
  }
  // A stamp of its own keeps the final release from looking like half of a repeat.
  stamp += 40;
  Release(qtKey, Qt::NoModifier, text, pressedOn, stamp);
  Pump();
}

void ViewHarness::QtType(const QString &text) {
  for (QChar c : text) {
    // Qt's key codes for letters are the upper-case ones, so 'a' is sent as Qt::Key_A with "a" as
    // its text.
    int key = c.toUpper().unicode();
    if (c.unicode() > 0x7F) {
      // Characters no key types arrive through the input method.
      Pump();
      QWidget *widget = FocusedWidget();
      if (!widget) return;
      QInputMethodEvent event;
      event.setCommitString(QString(c));
      QCoreApplication::sendEvent(widget, &event);
      Pump();
      continue;
    }
    Qt::KeyboardModifiers modifiers = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
    if (c == QLatin1Char('.')) key = Qt::Key_Period;
    if (c == QLatin1Char('-')) key = Qt::Key_Minus;
    if (c == QLatin1Char(' ')) key = Qt::Key_Space;
    QtKey(key, modifiers, QString(c));
  }
}

namespace {

// The widget under a point of the window's client area, with the point in
// the host widget's and in the target's own coordinates.
struct QtHit {
  QWidget *host = nullptr, *target = nullptr;
  QPoint local;
};

// The host widget covers the frame as well, so the client origin's offset within the window is
// added: with a border of 2, client point (5, 5) is (7, 7) in the host. Where no child lies there
// the host is the target. False means that the window has no widget.
bool QtHitAt(HWND hwnd, int x, int y, QtHit &hit) {
  hit.host = platform::WidgetFromHandle(hwnd);
  if (!hit.host) return false;
  RECT window;
  GetWindowRect(hwnd, &window);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  hit.local = QPoint(x + origin.x - window.left, y + origin.y - window.top);
  hit.target = hit.host->childAt(hit.local);
  if (!hit.target) hit.target = hit.host;
  return true;
}

}  // namespace

void ViewHarness::QtClick(HWND hwnd, int x, int y, Qt::MouseButton button) {
  Pump();
  QtHit hit;
  if (!QtHitAt(hwnd, x, y, hit)) return;
  const QPoint at = hit.target->mapFrom(hit.host, hit.local);
  const QPoint global = hit.host->mapToGlobal(hit.local);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
  QCoreApplication::sendEvent(hit.target, &press);
  Pump();
  // Qt's buttons argument is the state after the event, so it holds the button for the press and
  // nothing for the release.
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(hit.target, &release);
  Pump();
}

void ViewHarness::QtMouse(HWND hwnd, int x, int y, QEvent::Type type, uint32_t displayTime,
                          Qt::MouseButton button) {
  QtHit hit;
  if (!QtHitAt(hwnd, x, y, hit)) return;
  const bool move = type == QEvent::MouseMove, release = type == QEvent::MouseButtonRelease;
  QMouseEvent event(type, hit.target->mapFrom(hit.host, hit.local), hit.host->mapToGlobal(hit.local),
                    move ? Qt::NoButton : button, move || release ? Qt::NoButton : Qt::MouseButtons(button),
                    Qt::NoModifier);
  event.setTimestamp(displayTime);
  QCoreApplication::sendEvent(hit.target, &event);
}

void ViewHarness::QtWheel(HWND hwnd, int x, int y, QPoint angle, Qt::KeyboardModifiers modifiers) {
  Pump();
  QtHit hit;
  if (!QtHitAt(hwnd, x, y, hit)) return;
  // The pixel delta is left empty, so the angle alone tells how far the wheel turned.
  QWheelEvent wheel(QPointF(hit.target->mapFrom(hit.host, hit.local)), QPointF(hit.host->mapToGlobal(hit.local)),
                    QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(hit.target, &wheel);
  Pump();
}

void ViewHarness::QtLeave(HWND hwnd) {
  Pump();
  if (QWidget *host = platform::WidgetFromHandle(hwnd)) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(host, &leave);
  }
  Pump();
}

COLORREF ViewHarness::Pixel(HWND hwnd, int x, int y) {
  Pump();
  UpdateWindow(hwnd);
  const QImage *image = platform::WindowImage(hwnd);
  // The outside value cannot be mistaken for a colour, as RGB() leaves the top byte zero.
  if (!image || image->isNull() || !image->rect().contains(x, y)) return 0xFFFFFFFFu;
  QRgb c = image->pixel(x, y);
  // QRgb and COLORREF order their bytes differently: pure red is 0xFFFF0000 in the image and
  // 0x000000FF here.
  return RGB(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)));
}

COLORREF ViewHarness::Pixel(TControl *control, int x, int y) {
  if (auto *win = dynamic_cast<TWinControl *>(control)) return Pixel(win->Handle(), x, y);
  if (!control->Parent()) return 0xFFFFFFFFu;
  return Pixel(control->Parent()->Handle(), control->Left() + x, control->Top() + y);
}

QImage ViewHarness::Render(HWND hwnd) {
  Pump();
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  Pump();
  QWidget *widget = platform::WidgetFromHandle(hwnd);
  if (!widget) return QImage();
  // Grabbing the widget draws its child widgets too, while Pixel reads only the window's own
  // image.
  QImage image = widget->grab().toImage();
  // Only the client area: the border of a child window is the frame.
  RECT window;
  GetWindowRect(hwnd, &window);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  RECT client;
  GetClientRect(hwnd, &client);
  return image.copy(origin.x - window.left, origin.y - window.top, client.right, client.bottom)
      .convertToFormat(QImage::Format_RGB32);
}

QImage ViewHarness::Render(TControl *control) {
  if (auto *win = dynamic_cast<TWinControl *>(control)) return Render(win->Handle());
  if (!control->Parent()) return QImage();
  // The whole parent is rendered and the control's rectangle cut out, so anything drawn over that
  // area shows as well.
  QImage parent = Render(control->Parent()->Handle());
  return parent.copy(control->Left(), control->Top(), control->Width(), control->Height());
}

std::string ViewHarness::PicturesFolder() {
#ifdef KIVO_PICTURES_DIR
  std::string folder = KIVO_PICTURES_DIR;
#else
  std::string folder = "pictures";
#endif
  QDir().mkpath(QString::fromStdString(folder));
  return folder;
}

std::string ViewHarness::SavePng(const QImage &image, const std::string &name) {
  std::string path = PicturesFolder() + "/" + name + ".png";
  // Written whole under another name and then renamed: a run beside this
  // one that saves and reads the same picture never reads half of it.
  QSaveFile file(QString::fromStdString(path));
  // commit() does the rename, and only after opening and encoding both worked. Otherwise an
  // earlier picture of that name stays, and the path is returned all the same.
  if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG")) file.commit();
  return path;
}

void PictureSheet::Add(const std::string &label, const QImage &image) { items_.emplace_back(label, image); }

QImage PictureSheet::Compose() const {
  if (items_.empty()) return QImage();
  const int pad = 8, labelHeight = 16;
  int cellW = 0, cellH = 0;
  for (const auto &[label, image] : items_) {
    cellW = std::max(cellW, image.width());
    cellH = std::max(cellH, image.height());
  }
  // Each cell fits the largest picture, and at least 120 pixels for the label. Pictures of 100 by
  // 50 give cells of 136 by 82.
  cellW = std::max(cellW, 120) + 2 * pad;
  cellH += labelHeight + 2 * pad;
  // At least one column, which keeps the divisions valid, and no more than there are pictures.
  // Rows round up: 5 pictures in 4 columns take (5 + 3) / 4 = 2.
  int columns = std::max(1, std::min(columns_, int(items_.size())));
  int rows = (int(items_.size()) + columns - 1) / columns;
  QImage sheet(columns * cellW, rows * cellH, QImage::Format_RGB32);
  sheet.fill(QColor(224, 224, 224));
  QPainter painter(&sheet);
  for (size_t i = 0; i < items_.size(); ++i) {
    // Cells fill row by row. With cells of 136 by 82 in 4 columns, the fifth picture starts at x
    // 8, y 90.
    int x = int(i % size_t(columns)) * cellW + pad, y = int(i / size_t(columns)) * cellH + pad;
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, y, cellW - 2 * pad, labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     platform::FromGbk(items_[i].first.c_str()));
    painter.drawImage(x, y + labelHeight, items_[i].second);
  }
  return sheet;
}

}  // namespace testing_support
