// The Qt side of windows: one widget per window of the GUI thread, its
// persistent client image, Qt input turned into queued WM_ messages, and the
// hook-up of the message queue to Qt's event loop.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWindow>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/directshow.h"
#include "platform/kernel.h"
#include "platform/msgbox.h"
#include "platform/qtbridge.h"
#include "platform/qtext.h"
#include "platform/winuser.h"
#include "platform/internal/qt_display.h"
#include "platform/internal/qt_keyboard.h"
#include "platform/internal/window_record.h"
#include "platform/menu_internal.h"

namespace platform {

class HostWidget : public QWidget {
 public:
  HostWidget(HWND hwnd, QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags), hwnd_(hwnd) {
    setAttribute(Qt::WA_InputMethodEnabled);
    // Every window paints the whole of itself from its images, so Qt paints
    // nothing under it. (Moves are painted afresh: HostGeometryChanged.)
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);  // focus moves only by SetFocus, as on Windows
  }
  HWND hwnd() const { return hwnd_; }
  void Detach() { hwnd_ = nullptr; }

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override { Mouse(event, false); }
  void mouseDoubleClickEvent(QMouseEvent *event) override { Mouse(event, true); }
  void mouseReleaseEvent(QMouseEvent *event) override { Mouse(event, false); }
  void mouseMoveEvent(QMouseEvent *event) override { Mouse(event, false); }
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override { Key(event, true); }
  void keyReleaseEvent(QKeyEvent *event) override { Key(event, false); }
  void inputMethodEvent(QInputMethodEvent *event) override;
  void leaveEvent(QEvent *) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *) override { FollowUserGeometry(); }
  void moveEvent(QMoveEvent *) override { FollowUserGeometry(); }
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other

 private:
  void Mouse(QMouseEvent *event, bool doubleClick);
  void Key(QKeyEvent *event, bool down);
  void FollowUserGeometry();

  HWND hwnd_;
};

namespace {

// ---- the event-loop hook-up ------------------------------------------------------
const QEvent::Type kServeEvent = QEvent::Type(QEvent::User + 883);
const QEvent::Type kShowEvent = QEvent::Type(QEvent::User + 884);
const QEvent::Type kClockEvent = QEvent::Type(QEvent::User + 885);

class Dispatcher : public QObject {
 public:
  Dispatcher() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [] { Serve(); });
  }
  bool event(QEvent *event) override {
    if (event->type() == kShowEvent) {
      showPosted = false;
      HostShowAsked();
      return true;
    }
    if (event->type() == kClockEvent) {
      clockPosted.store(false);
      // The timer fires if its time came on the platform clock.
      // (Ticks of another clock source than the one it was armed on say
      // nothing: it fires, and is armed again on the new one.)
      if (timer_.isActive() && (armedSource_ != ClockSourceChanges() || Tick() >= armedTick_)) {
        timer_.stop();
        Serve();
      }
      return true;
    }
    if (event->type() != kServeEvent) return QObject::event(event);
    pending.store(false);
    Serve();
    return true;
  }
  static void Serve() {
    ServeIncomingSends();
    // An explicit GetMessage loop further up takes the queue itself, unless
    // this is a loop run under it (a box the wait's events showed), which
    // the wait cannot take the queue from until it ends.
    if (!InExplicitGetMessage()) ServeQueue();
    HostShowAsked();
  }
  void Kick() {
    if (!pending.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kServeEvent), Qt::HighEventPriority);
  }
  // Before Qt's loop waits, whatever loop it is and whatever entered it (a
  // box, a menu, a dialog, the program's own loop): what the queue holds
  // is served first, and its next timer is armed. A box shown under a
  // message wait would otherwise wait on a queue whose wake-up the wait
  // took (its message still queued, so no post wakes it again), and hold
  // every timer, posted message and socket answer until it is answered.
  void BeforeWait() {
    // The loop that takes the queue itself, or the message it runs, looks
    // at the queue again before it waits.
    if (InExplicitGetMessage() || RunningTakenMessage()) return;
    if (QueueHasWork()) Kick();
    Arm(NextTimerDueMs());
  }
  void Arm(long long dueInMs) {
    if (dueInMs < 0) {
      timer_.stop();
      return;
    }
    const long long tick = Tick() + dueInMs;
    if (timer_.isActive() && armedSource_ == ClockSourceChanges() && armedTick_ <= tick) return;
    armedTick_ = tick;
    armedSource_ = ClockSourceChanges();
    timer_.start(int(std::min<long long>(dueInMs, 1 << 30)));
  }
  std::atomic<bool> pending{false};
  std::atomic<bool> clockPosted{false};
  static inline bool showPosted = false;  // GUI thread only

 private:
  static long long Tick() { return static_cast<long long>(Clock().TickMs()); }
  QTimer timer_;
  long long armedTick_ = 0;  // the platform clock's tick the timer fires at
  uint64_t armedSource_ = 0;  // on the clock source of this count
};

Dispatcher *g_dispatcher = nullptr;
std::vector<HWND> g_showList;  // windows with pixels to show (GUI thread)
DWORD g_guiThread = 0;
int g_exitCode = 0;
HWND g_mouseWindow = nullptr;  // the window the mouse was last over
QPointer<QWidget> g_grabber;

bool QtReady(const Window &window) { return g_dispatcher && window.threadId == g_guiThread; }

QPoint ClientOffset(const Window &window) {
  RECT client = window.ClientRect();
  return QPoint(client.left, client.top);
}

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WPARAM keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// The platform clock's tick at which the user made an input event, from the
// event's own time on the display's clock (X server time). The two clocks
// differ by a constant and the time an event takes to reach the program:
// the smallest difference seen is the constant, and the rest of an event's
// difference is how long it waited for the program to read it. The
// constant may rise a tenth of a millisecond a second (clocks of two
// machines drift apart). A press that looks late against the constant last
// seen, or comes after the difference fell far at once (the display's
// clock ran fast or was set on, or what came before had waited too), is
// judged by the display's clock itself, read now: however that clock
// drifted or was set, a press read as soon as it was made is taken and one
// read late is not, and the estimate goes on from there. When the display
// cannot tell, a difference its clock could have drifted by since the
// estimate was learned is no wait: the press is taken, and the estimate
// goes on from it; a greater one is (a clock set back is no different
// then). An event without a time was made now.
uint64_t MadeAt(const QInputEvent &event, bool press) {
  // Any wait that could matter: what waits in the queue afterwards adds to it.
  constexpr uint32_t kAskTheDisplayMs = 100;
  // How far two machines' clocks may drift apart, as a share of the time
  // run (1 in 50): no display's clock runs 2% slow.
  constexpr uint64_t kDriftShare = 50;
  static uint32_t base = 0;  // GUI thread only
  static uint64_t baseAt = 0, baseSource = 0;
  static bool known = false, unsure = false;
  const uint64_t now = Clock().TickMs();
  const uint32_t stamp = uint32_t(event.timestamp());
  if (stamp == 0) return now;
  const uint32_t offset = uint32_t(now) - stamp;
  if (!known || baseSource != ClockSourceChanges()) {
    base = offset;
    baseAt = now;
    baseSource = ClockSourceChanges();
    known = true;
    unsure = false;
    return now;
  }
  // The estimate: the constant may rise a tenth of a millisecond a second.
  const uint32_t crept = base + uint32_t((now - baseAt) / 10000);
  const bool looksLate = int32_t(offset - base) > int32_t(kAskTheDisplayMs);
  uint32_t waited = 0;
  if (int32_t(offset - crept) <= 0) {
    if (int32_t(base - offset) > int32_t(kAskTheDisplayMs)) unsure = true;
    base = offset;
    baseAt = now;
  } else {
    waited = offset - crept;
  }
  if (press && (unsure || looksLate)) {
    unsure = false;
    uint32_t displayNow = 0;
    if (ReadDisplayClock(displayNow)) {
      base = uint32_t(now) - displayNow;
      baseAt = now;
      waited = uint32_t(std::max<int32_t>(int32_t(displayNow - stamp), 0));
    } else if (int64_t(int32_t(offset - base)) <= int64_t((now - baseAt) / kDriftShare)) {
      base = offset;
      baseAt = now;
      waited = 0;
    }
  }
  return now - std::min<uint64_t>(waited, now);
}

// The program's windows that Qt draws itself (its boxes) take the mouse
// from Qt directly: a press read long after it was made presses nothing
// there either, nor does the second press of a double click whose first
// was dropped, and each press dropped beeps. (The platform's windows judge
// theirs as they take them from the queue.)
class StalePresses : public QObject {
 public:
  bool eventFilter(QObject *watched, QEvent *event) override {
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::Wheel;
    if (!press && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
    const auto *widget = qobject_cast<const QWidget *>(watched);
    if (!widget || dynamic_cast<const HostWidget *>(widget)) return false;
    // Every event of the mouse tells how the display's clock stands.
    const uint64_t madeAt = MadeAt(*static_cast<const QInputEvent *>(event), press);
    // The trader's input to a box counts as any other (the idle lock's).
    NoteUserInput();
    if (!press) return false;
    bool drop = Clock().TickMs() - madeAt > kStalledInputMs;
    if (type == QEvent::Wheel) return drop;
    const Qt::MouseButton button = static_cast<const QMouseEvent *>(event)->button();
    const int index = button == Qt::LeftButton ? 0 : button == Qt::RightButton ? 1 : button == Qt::MiddleButton ? 2 : -1;
    if (index < 0) return drop;
    const uint64_t source = ClockSourceChanges();
    Dropped &last = dropped_[index];
    if (type == QEvent::MouseButtonDblClick && last.dropped && last.source == source) drop = true;
    last = {drop, source};
    if (drop) MessageBeep(MB_OK);
    return drop;
  }

 private:
  struct Dropped {
    bool dropped = false;
    uint64_t source = 0;
  } dropped_[3];  // the last press of each button, as in the queue
};

}  // namespace

bool IsHostWidget(const QWidget *widget) { return dynamic_cast<const HostWidget *>(widget) != nullptr; }

// ---- the widget ------------------------------------------------------------------
bool HostWidget::event(QEvent *event) {
  Window *window = FindWindowRecord(hwnd_);
  if (window) {
    switch (event->type()) {
      case QEvent::KeyPress: {
        // Tab and Backtab would otherwise move Qt's focus chain.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
          Key(key, true);
          return true;
        }
        break;
      }
      case QEvent::WindowActivate:
        if (!(window->style & WS_CHILD)) SetActiveWindow(hwnd_);
        break;
      case QEvent::WindowStateChange: {
        // Minimised or brought back by the desktop.
        const bool iconic = windowState() & Qt::WindowMinimized;
        if (!(window->style & WS_CHILD) && iconic != bool(window->style & WS_MINIMIZE))
          ShowWindow(hwnd_, iconic ? SW_MINIMIZE : SW_RESTORE);
        break;
      }
      default: break;
    }
  }
  return QWidget::event(event);
}

void HostWidget::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  Window *window = FindWindowRecord(hwnd_);
  if (!window) return;
  // Only what Qt asks for is copied from the client image.
  QRect client;
  if (ClientImage(*window) && !window->image->isNull()) client = QRect(ClientOffset(*window), window->image->size());
  for (const QRect &asked : event->region()) {
    const QRect part = asked & client;
    if (!part.isEmpty()) painter.drawImage(part.topLeft(), *window->image, part.translated(-client.topLeft()));
  }
  // The rest is the menu bar, the border, or white where the image does
  // not reach.
  QRegion rest = event->region() - client;
  if (rest.isEmpty()) return;
  if (window->menu && window->menuBar > 0) {
    const int border = window->BorderWidth();
    const QRect bar(border, border, width() - 2 * border, window->menuBar);
    if (rest.intersects(bar)) {
      const QImage image = MenuBarImage(*window);
      if (!image.isNull()) painter.drawImage(bar.topLeft(), image);
    }
    rest -= bar;
    if (rest.isEmpty()) return;
  }
  painter.setClipRegion(rest);
  int border = window->BorderWidth();
  if (border > 0 && window->frame && window->frame->size() == size()) {
    // A frame that code painted itself through a frame context.
    painter.drawImage(0, 0, *window->frame);
    return;
  }
  for (const QRect &r : rest) painter.fillRect(r, Qt::white);
  if (border > 0) {
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(0, 0, width() - 1, height() - 1);
    if (border > 1) {
      painter.setPen(QColor(64, 64, 64));
      painter.drawRect(1, 1, width() - 3, height() - 3);
    }
  }
}

// A mouse message posted to the window it goes to. Without a capture the
// window says which part of it is under the mouse; outside its client part
// the message is the non-client one, at the screen point with the part's
// code.
static void PostMouseMessage(HWND handle, UINT message, QPoint global, WPARAM keys, bool captured,
                             uint64_t madeAt, bool doubleClick = false) {
  LRESULT hit = HTCLIENT;
  if (!captured) hit = SendMessageA(handle, WM_NCHITTEST, 0, MAKELPARAM(WORD(global.x()), WORD(global.y())));
  Window *target = FindWindowRecord(handle);
  if (!target || !target->widget) return;
  if (hit != HTCLIENT && hit > HTNOWHERE) {
    PostInput(*target, message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, WPARAM(hit),
              MAKELPARAM(WORD(global.x()), WORD(global.y())), madeAt, doubleClick);
    return;
  }
  const QPoint local = target->widget->mapFromGlobal(global) - ClientOffset(*target);
  PostInput(*target, message, keys, MAKELPARAM(WORD(local.x()), WORD(local.y())), madeAt, doubleClick);
}

void HostWidget::Mouse(QMouseEvent *event, bool doubleClick) {
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  const uint64_t madeAt = MadeAt(*event, press);
  Window *source = FindWindowRecord(hwnd_);
  if (!source) return;
  // Windows sends mouse input to the capturing window, else to the window
  // under the cursor; Qt's implicit grab on a press is not Windows' way.
  QPoint global = event->globalPosition().toPoint();
  Window *target = FindWindowRecord(GetCapture());
  if (!target) target = HostWindowAt(POINT{global.x(), global.y()});
  if (!target) target = source;
  if (!target->widget || !TakesInput(*target)) return;

  // Leaving the window the mouse was over ends its tracking.
  if (g_mouseWindow != target->handle) {
    if (Window *old = FindWindowRecord(g_mouseWindow); old && (old->trackFlags & TME_LEAVE)) {
      old->trackFlags &= ~DWORD(TME_LEAVE | TME_HOVER);
      PostInput(*old, WM_MOUSELEAVE, 0, 0);
    }
    g_mouseWindow = target->handle;
  }

  const HWND targetHandle = target->handle;
  const bool captured = GetCapture() != nullptr;
  UINT message = WM_MOUSEMOVE;
  Qt::MouseButton button = event->button();
  bool dbl = doubleClick && (target->cls->style & CS_DBLCLKS);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      message = button == Qt::RightButton    ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
                : button == Qt::MiddleButton ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN)
                                             : (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
      break;
    case QEvent::MouseButtonRelease:
      message = button == Qt::RightButton ? WM_RBUTTONUP : button == Qt::MiddleButton ? WM_MBUTTONUP : WM_LBUTTONUP;
      break;
    default:
      if (target->trackFlags & TME_HOVER) HostStartHoverTimer(*target);
      break;
  }
  PostMouseMessage(targetHandle, message, global, MouseKeys(event->buttons(), event->modifiers()), captured, madeAt,
                   doubleClick);
  event->accept();
}

void HostWidget::wheelEvent(QWheelEvent *event) {
  Window *window = FindWindowRecord(hwnd_);
  if (!window || !TakesInput(*window)) return;
  QPoint global = event->globalPosition().toPoint();
  int delta = event->angleDelta().y();
  // A sideways turn: Qt counts to the left, the message to the right.
  const int sideways = -event->angleDelta().x();
  if (delta == 0 && sideways == 0) return;
  PostInput(*window, delta ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL,
            MAKEWPARAM(WORD(MouseKeys(event->buttons(), event->modifiers())), WORD(delta ? delta : sideways)),
            MAKELPARAM(WORD(global.x()), WORD(global.y())), MadeAt(*event, true));
  event->accept();
}

void HostWidget::Key(QKeyEvent *event, bool down) {
  // The keyboard's state follows every key, whether a window takes it or not.
  const bool repeat = down ? NoteKeyPress(*event) : false;
  if (!down && !NoteKeyRelease(*event)) {
    // A held key repeats without key-ups.
    event->accept();
    return;
  }
  HWND target = GetFocus();
  if (!target) target = hwnd_;
  Window *window = FindWindowRecord(target);
  if (!window) return;
  int vk = VirtualKeyFromQt(event->key(), event->modifiers());
  TraceKeys("qt %s vk=0x%x modifiers=0x%x time=%llu repeat=%d window=%p", down ? "down" : "up", unsigned(vk),
            unsigned(event->modifiers()), (unsigned long long)event->timestamp(), int(repeat),
            static_cast<void *>(target));
  if (vk == 0) return;
  bool alt = event->modifiers() & Qt::AltModifier;
  LPARAM lParam = 1 | (alt ? LPARAM(1) << 29 : 0);
  // Shift, Ctrl and Alt as the display sent them with the key, for the
  // program to read with it however late it takes the key. A modifier's own
  // press and release move the key table as they are taken.
  const int carried = vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU
                          ? -1
                          : ((event->modifiers() & Qt::ShiftModifier) ? kCarriedShift : 0) |
                                ((event->modifiers() & Qt::ControlModifier) ? kCarriedControl : 0) |
                                (alt ? kCarriedAlt : 0);
  // F10 and Alt itself are system keys on the desktop, with or without Alt
  // held (Qt reports Alt's own release without it).
  const bool system = alt || vk == VK_F10 || vk == VK_MENU;
  if (down) {
    if (repeat) lParam |= LPARAM(1) << 30;
    // The characters this press types, in GBK, for TranslateMessage.
    std::string text;
    bool control = event->modifiers() & Qt::ControlModifier;
    if (control && vk >= 'A' && vk <= 'Z') {
      text = std::string(1, char(vk - 'A' + 1));
    } else if (!event->text().isEmpty() && !(event->text().size() == 1 && event->text()[0].unicode() == 0x7F)) {
      QByteArray gbk = ToGbk(event->text());
      text.assign(gbk.constData(), size_t(gbk.size()));
    }
    if (!text.empty() || vk == VK_DELETE) RecordKeyText(target, WPARAM(vk), lParam, text);
    PostKeyboardInput(*window, system ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(vk), lParam, carried);
  } else {
    lParam |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    PostKeyboardInput(*window, system ? WM_SYSKEYUP : WM_KEYUP, WPARAM(vk), lParam, carried);
  }
  event->accept();
}

void HostWidget::inputMethodEvent(QInputMethodEvent *event) {
  HWND target = GetFocus();
  if (!target) target = hwnd_;
  Window *window = FindWindowRecord(target);
  if (!window || event->commitString().isEmpty()) return;
  // A double-byte character arrives as two WM_CHAR messages, lead byte first.
  QByteArray gbk = ToGbk(event->commitString());
  for (char c : gbk) PostKeyboardInput(*window, WM_CHAR, WPARAM(BYTE(c)), 1);
  event->accept();
}

void HostWidget::leaveEvent(QEvent *) {
  Window *window = FindWindowRecord(hwnd_);
  if (!window || GetCapture() == hwnd_) return;
  if (g_mouseWindow == hwnd_) g_mouseWindow = nullptr;
  if (window->trackFlags & TME_LEAVE) {
    window->trackFlags &= ~DWORD(TME_LEAVE | TME_HOVER);
    PostInput(*window, WM_MOUSELEAVE, 0, 0);
  }
}

void HostWidget::closeEvent(QCloseEvent *event) {
  // The window decides: WM_CLOSE, whose default destroys it.
  event->ignore();
  if (IsWindow(hwnd_)) SendMessageA(hwnd_, WM_CLOSE, 0, 0);
}

void HostWidget::FollowUserGeometry() {
  Window *window = FindWindowRecord(hwnd_);
  if (!window || (window->style & WS_CHILD) || !isVisible()) return;
  QRect g = geometry();
  RECT r = window->rect;
  if (g.x() == r.left && g.y() == r.top && g.width() == r.right - r.left && g.height() == r.bottom - r.top) return;
  SetWindowPos(hwnd_, nullptr, g.x(), g.y(), g.width(), g.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- what the window layer asks of Qt ---------------------------------------------------
void HostCreate(Window &window) {
  if (!QtReady(window)) return;
  QWidget *parent = nullptr;
  Qt::WindowFlags flags;
  if (window.style & WS_CHILD) {
    if (Window *p = FindWindowRecord(window.parent)) parent = p->widget;
  } else {
    flags = (window.style & WS_POPUP) ? (Qt::Tool | Qt::FramelessWindowHint)
            : window.OwnFrame()       ? (Qt::Window | Qt::FramelessWindowHint)
                                      : Qt::Window;
    if (window.exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (Window *owner = FindWindowRecord(window.owner)) parent = owner->widget;
  }
  window.widget = new HostWidget(window.handle, parent, flags);
  // A child stays hidden until the window layer shows it: Qt would show a
  // child it was never told to hide together with its parent.
  if (window.style & WS_CHILD) window.widget->hide();
  if (!(window.style & WS_CHILD)) window.widget->setWindowTitle(FromGbk(window.text.c_str()));
  window.image = new QImage();
  HostGeometryChanged(window);
}

QImage *ClientImage(Window &window) {
  if (!window.image || !window.imageBehind) return window.image;
  window.imageBehind = false;
  QImage fresh(window.imageWidth, window.imageHeight, QImage::Format_RGB32);
  if (!fresh.isNull()) {
    fresh.fill(Qt::white);
    if (!window.image->isNull() && window.keptWidth > 0 && window.keptHeight > 0) {
      QPainter painter(&fresh);
      painter.drawImage(QPoint(0, 0), *window.image, QRect(0, 0, window.keptWidth, window.keptHeight));
    }
  }
  *window.image = fresh;
  return window.image;
}

void HostDestroy(Window &window) {
  delete window.image;
  window.image = nullptr;
  delete window.frame;
  window.frame = nullptr;
  if (g_mouseWindow == window.handle) g_mouseWindow = nullptr;
  if (HostWidget *widget = window.widget) {
    window.widget = nullptr;
    widget->Detach();
    widget->hide();
    // Children were destroyed before; the widget may be inside its own event.
    widget->setParent(nullptr);
    widget->deleteLater();
  }
}

void HostGeometryChanged(Window &window) {
  if (!window.widget) return;
  QRect g(window.rect.left, window.rect.top, window.rect.right - window.rect.left,
          window.rect.bottom - window.rect.top);
  if (window.style & WS_CHILD) {
    if (Window *parent = FindWindowRecord(window.parent)) g.translate(ClientOffset(*parent));
  }
  if (window.widget->geometry() != g) {
    // Qt moves an opaque child by copying what the screen showed at its old
    // place, stale when its parent moved in the same turn (a panel floated
    // and laid out again): a moved window is painted afresh instead.
    const bool child = window.style & WS_CHILD;
    if (child) window.widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    window.widget->setGeometry(g);
    if (child) window.widget->setAttribute(Qt::WA_OpaquePaintEvent, true);
  }
  if (window.OwnFrame()) {
    // Over the whole of a screen the window covers it, the desktop's bars
    // included.
    bool covers = false;
    RECT screen, work;
    for (int i = 0; !covers && HostScreen(i, &screen, &work); ++i)
      covers = g == QRect(screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top);
    const Qt::WindowStates states = window.widget->windowState();
    if (covers != bool(states & Qt::WindowFullScreen)) {
      window.widget->setWindowState(covers ? states | Qt::WindowFullScreen : states & ~Qt::WindowFullScreen);
      if (!covers && window.widget->geometry() != g) window.widget->setGeometry(g);
    }
  }
  // The client image keeps what was drawn; new area starts white. It is
  // made at its new size once it is needed (ClientImage).
  const int width = window.ClientWidth(), height = window.ClientHeight();
  if (window.image) {
    if (!window.imageBehind && (window.image->width() != width || window.image->height() != height)) {
      window.imageBehind = true;
      window.keptWidth = window.image->width();
      window.keptHeight = window.image->height();
    }
    if (window.imageBehind) {
      window.imageWidth = width;
      window.imageHeight = height;
      window.keptWidth = std::min(window.keptWidth, width);
      window.keptHeight = std::min(window.keptHeight, height);
    }
  }
  if (window.style & WS_CHILD) {
    for (HWND child : window.children)
      if (Window *c = FindWindowRecord(child)) HostGeometryChanged(*c);
  }
}

void HostStateChanged(Window &window) {
  if (!window.widget) return;
  const Qt::WindowStates states = window.widget->windowState();
  const bool iconic = window.style & WS_MINIMIZE;
  if (iconic != bool(states & Qt::WindowMinimized))
    window.widget->setWindowState(iconic ? states | Qt::WindowMinimized : states & ~Qt::WindowMinimized);
}

void HostTrackLimits(Window &window, POINT minimum, POINT maximum) {
  if (!window.widget) return;
  window.widget->setMinimumSize(std::max(0, int(minimum.x)), std::max(0, int(minimum.y)));
  window.widget->setMaximumSize(std::clamp(int(maximum.x), 0, QWIDGETSIZE_MAX), std::clamp(int(maximum.y), 0, QWIDGETSIZE_MAX));
}

bool HostSystemSizeOrMove(Window &window, int edge) {
  QWindow *handle = window.widget ? window.widget->windowHandle() : nullptr;
  if (!handle || (window.style & WS_CHILD)) return false;
  if (edge == 0) return handle->startSystemMove();
  static const Qt::Edges kEdges[8] = {
      Qt::LeftEdge, Qt::RightEdge, Qt::TopEdge, Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
      Qt::BottomEdge, Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge,
  };
  if (edge < 1 || edge > 8) return false;
  return handle->startSystemResize(kEdges[edge - 1]);
}

bool HostScreen(int index, RECT *geometry, RECT *work) {
  const auto toRect = [](const QRect &r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; };
  QList<QScreen *> screens;
  QScreen *primary = nullptr;
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    screens = QGuiApplication::screens();
    primary = QGuiApplication::primaryScreen();
  }
  if (screens.isEmpty() || !primary) {
    // No desktop: one screen of the size the forms assume.
    if (index != 0) return false;
    *geometry = *work = RECT{0, 0, 1024, 768};
    return true;
  }
  // The primary screen first, then the others in the desktop's order.
  screens.removeAll(primary);
  screens.prepend(primary);
  if (index < 0 || index >= screens.size()) return false;
  *geometry = toRect(screens[index]->geometry());
  *work = toRect(screens[index]->availableGeometry());
  return true;
}

void HostVisibilityChanged(Window &window) {
  if (window.widget) window.widget->setVisible(window.visible);
}

void HostParentChanged(Window &window) {
  if (!window.widget) return;
  Window *parent = FindWindowRecord(window.parent);
  bool visible = window.visible;
  if (parent && parent->widget)
    window.widget->setParent(parent->widget, Qt::Widget);
  else
    window.widget->setParent(nullptr, Qt::Window);
  HostGeometryChanged(window);
  window.widget->setVisible(visible);
}

void HostRepaintFrame(Window &window) {
  if (window.widget) window.widget->update(QRect(0, 0, window.widget->width(), window.ClientRect().top));
}

void HostZOrderChanged(Window &window) {
  // What is drawn on top and what the mouse finds is Qt's stacking, not the
  // child list: an overlapping sibling made later would cover this window.
  if (!window.widget || !(window.style & WS_CHILD)) return;
  Window *parent = FindWindowRecord(window.parent);
  if (!parent) return;
  const std::vector<HWND> &list = parent->children;
  const auto at = std::find(list.begin(), list.end(), window.handle);
  if (at == list.end()) return;
  if (at == list.begin()) {
    window.widget->raise();
    return;
  }
  if (at + 1 == list.end()) {
    window.widget->lower();
    return;
  }
  Window *above = FindWindowRecord(*(at - 1));
  if (above && above->widget && above->widget->parentWidget() == window.widget->parentWidget())
    window.widget->stackUnder(above->widget);
}

void HostFocus(Window &window) {
  if (window.widget) window.widget->setFocus(Qt::OtherFocusReason);
}

namespace {

// The window takes the desktop's keyboard unless a box the program has up
// keeps it, or another program's window has it: the program hands on only
// a keyboard it has.
void TakeKeyboard(QWidget &top) {
  QWidget *modal = QApplication::activeModalWidget();
  if (modal && modal != &top) return;
  if (AnotherProgramHasKeyboard()) return;
  top.activateWindow();
}

}  // namespace

void HostActivate(Window &window) {
  // The desktop's keyboard comes back to the window only when none of the
  // program's shown windows has it, as after the one that had it was
  // hidden: without a window manager the X server then leaves it on the
  // root, where no key reaches the program.
  if (!window.widget || !window.widget->isVisible()) return;
  // Asked of the X server, not of what Qt has read so far: a program that
  // reads the events late (a loaded machine, a stop) would find the window
  // that had the keyboard before it was hidden still named there.
  QWidget *top = window.widget->window();
  QWindow *focus = WindowWithKeyboard();
  if (focus && focus->isVisible() && focus != top->windowHandle()) return;
  TakeKeyboard(*top);
}

void HostShownActive(Window &window) {
  // No window manager gives a window shown the keyboard: the program does.
  if (window.widget && window.widget->isVisible()) TakeKeyboard(*window.widget->window());
}

void HostCapture(Window *window) {
  if (g_grabber) {
    g_grabber->releaseMouse();
    g_grabber = nullptr;
  }
  // The headless platform has no pointer to grab; the capture still steers
  // our own routing of mouse messages.
  static const bool canGrab = QGuiApplication::platformName() != QLatin1String("offscreen");
  if (canGrab && window && window->widget && window->widget->isVisible()) {
    window->widget->grabMouse();
    g_grabber = window->widget;
  }
}

void HostAskShow(Window &window) {
  // Windows of other threads have no widget, nor has a window drawn into
  // before its widget is made: nothing to show (the widget's first paint
  // shows it all).
  if (!window.widget || !g_dispatcher) {
    window.showAsked = false;
    return;
  }
  g_showList.push_back(window.handle);
  // Shown when the loop next turns: after the queue is served, or by this
  // event when the drawing came from elsewhere.
  if (Dispatcher::showPosted || RunningTakenMessage()) return;
  Dispatcher::showPosted = true;
  QCoreApplication::postEvent(g_dispatcher, new QEvent(kShowEvent), Qt::HighEventPriority);
}

namespace {

// Whether the area of the widget (its own coordinates) shows on its top-level
// window uncovered: inside each parent, and under no widget stacked above it
// or above a parent, nor under a child of its own.
bool Uncovered(QWidget *widget, QRect area) {
  for (QObject *child : widget->children())
    if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow() && w->isVisible()) return false;
  for (QWidget *w = widget; !w->isWindow(); w = w->parentWidget()) {
    QWidget *parent = w->parentWidget();
    if (!parent) return false;
    area.translate(w->pos());
    if (!parent->rect().contains(area)) return false;
    const QObjectList &siblings = parent->children();  // bottom to top
    for (qsizetype i = siblings.indexOf(w) + 1; i > 0 && i < siblings.size(); ++i)
      if (auto *s = qobject_cast<QWidget *>(siblings[i]); s && !s->isWindow() && s->isVisible() &&
                                                          s->geometry().intersects(area))
        return false;
  }
  return true;
}

// Copies the client image under area (widget coordinates) into the top-level
// window's backing store and flushes it there: what Qt would show after
// painting the widget, without the paint. False, with nothing shown, where Qt
// has to paint it.
bool ShowDirectly(Window &window, const QRegion &area) {
  QWidget *widget = window.widget;
  const QImage *image = window.image;
  if (!widget->isVisible() || !widget->updatesEnabled() || !image || image->isNull() || window.imageBehind ||
      image->format() != QImage::Format_RGB32)
    return false;
  const QPoint client = ClientOffset(window);
  if (!(area - QRect(client, image->size())).isEmpty() || !Uncovered(widget, area.boundingRect())) return false;
  QWidget *top = widget->window();
  QWindow *handle = top->windowHandle();
  QBackingStore *store = top->backingStore();
  if (!handle || !store || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface ||
      handle->devicePixelRatio() != 1.0 || store->size() != top->size())
    return false;
  const QPoint at = widget->mapTo(top, QPoint(0, 0));
  const QRegion shown = area.translated(at);
  store->beginPaint(shown);
  QPaintDevice *device = store->paintDevice();
  QImage *target = device && device->devType() == QInternal::Image ? static_cast<QImage *>(device) : nullptr;
  const bool copies = target && target->depth() == 32 && target->rect().contains(shown.boundingRect());
  if (copies) {
    // As Qt draws an image without alpha: every pixel opaque.
    const QPoint from = client + at;
    for (const QRect &r : shown)
      for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *in = reinterpret_cast<const uint32_t *>(image->constScanLine(y - from.y())) + (r.left() - from.x());
        auto *out = reinterpret_cast<uint32_t *>(target->scanLine(y)) + r.left();
        for (int x = 0; x < r.width(); ++x) out[x] = in[x] | 0xFF000000u;
      }
  }
  store->endPaint();
  if (copies) store->flush(shown, handle);
  return copies;
}

}  // namespace

BOOL ShowDrawnDirectly(HWND hwnd, bool on) {
  Window *window = OwnWindow(hwnd);
  if (!window) return FALSE;
  window->showDirectly = on;
  return TRUE;
}

bool HostShowAsked() {
  if (g_showList.empty()) return false;
  std::vector<HWND> list;
  list.swap(g_showList);
  for (HWND hwnd : list) {
    Window *window = FindWindowRecord(hwnd);
    if (!window || !window->showAsked) continue;
    window->showAsked = false;
    QRegion area;
    for (const RECT &a : window->showParts)
      if (a.right > a.left && a.bottom > a.top) area += QRect(a.left, a.top, a.right - a.left, a.bottom - a.top);
    window->showParts.clear();
    if (!window->widget || area.isEmpty()) continue;
    if (!window->showDirectly || !ShowDirectly(*window, area)) window->widget->update(area);
  }
  return true;
}

void HostArmTimer(ThreadContext &, long long dueInMs) {
  if (g_dispatcher && IsGuiThread()) g_dispatcher->Arm(dueInMs);
}

void HostStartHoverTimer(Window &window) {
  if (!window.widget) return;
  HWND hwnd = window.handle;
  DWORD startedAt = GetTickCount();
  static std::unordered_map<HWND, DWORD> lastStart;  // GUI thread only
  lastStart[hwnd] = startedAt;
  QTimer::singleShot(int(window.hoverTime), window.widget, [hwnd, startedAt] {
    Window *w = FindWindowRecord(hwnd);
    auto it = lastStart.find(hwnd);
    if (!w || it == lastStart.end() || it->second != startedAt) return;
    lastStart.erase(it);
    if (!(w->trackFlags & TME_HOVER) || g_mouseWindow != hwnd || !w->widget) return;
    w->trackFlags &= ~DWORD(TME_HOVER);
    QPoint local = w->widget->mapFromGlobal(QCursor::pos()) - ClientOffset(*w);
    PostInput(*w, WM_MOUSEHOVER, MouseKeys(QApplication::mouseButtons(), QApplication::keyboardModifiers()),
              MAKELPARAM(WORD(local.x()), WORD(local.y())));
  });
}

POINT HostCursorPos() {
  if (!g_dispatcher) return POINT{};
  QPoint p = QCursor::pos();
  return POINT{p.x(), p.y()};
}

void HostSetCursorPos(POINT screen) {
  if (g_dispatcher) QCursor::setPos(screen.x, screen.y);
}

void HostSynthesizeButton(UINT message) {
  if (!g_dispatcher || !IsGuiThread()) return;
  const POINT at = HostCursorPos();
  // Where a real press at the cursor would go: the capturing window, else
  // the window under the cursor.
  Window *target = FindWindowRecord(GetCapture());
  if (!target) target = HostWindowAt(at);
  if (!target || !target->widget || !TakesInput(*target)) return;
  const bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
  const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN;
  Qt::MouseButtons buttons = QApplication::mouseButtons();
  buttons.setFlag(left ? Qt::LeftButton : Qt::RightButton, down);
  PostMouseMessage(target->handle, message, QPoint(at.x, at.y), MouseKeys(buttons, QApplication::keyboardModifiers()),
                   GetCapture() != nullptr, Clock().TickMs());
}

Window *HostWindowAt(POINT screen) {
  if (!g_dispatcher) return nullptr;
  for (QWidget *widget = QApplication::widgetAt(QPoint(screen.x, screen.y)); widget;
       widget = widget->parentWidget()) {
    if (auto *host = dynamic_cast<HostWidget *>(widget)) return FindWindowRecord(host->hwnd());
  }
  return nullptr;
}

void HostQuit(int exitCode) {
  g_exitCode = exitCode;
  QCoreApplication::exit(exitCode);
}

void HostProcessEvents(bool wait) {
  if (!g_dispatcher) return;
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

int HostLoopLevel() { return QThread::currentThread()->loopLevel(); }

namespace {

// Qt's own texts in the system's language, whatever the machine's locale:
// the "qt" catalogue of Qt's translations folder pulls in the base module's.
void InstallQtTranslations(QCoreApplication *app) {
  auto *translator = new QTranslator(app);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  if (translator->load(chinese, "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace

void InitGuiThread() {
  if (g_dispatcher) return;
  auto *app = QCoreApplication::instance();
  if (!qobject_cast<QApplication *>(app) || app->thread() != QThread::currentThread()) return;
  InstallQtTranslations(app);
  MarkGuiThread();
  g_guiThread = GetCurrentThreadId();
  g_dispatcher = new Dispatcher;
  auto *stale = new StalePresses;
  stale->setParent(app);
  app->installEventFilter(stale);
  FollowKeyboard(g_dispatcher);
  WatchDisplay();
  StartDisplayClock();
  ThreadContext &context = CurrentContext();
  std::lock_guard guard(SyncLock());
  context.kickEventLoop = [] {
    if (RunningTakenMessage()) return;
    g_dispatcher->Kick();
  };
  context.clockJumped = [] {
    if (!g_dispatcher->clockPosted.exchange(true))
      QCoreApplication::postEvent(g_dispatcher, new QEvent(kClockEvent), Qt::HighEventPriority);
  };
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, g_dispatcher,
                   [] { g_dispatcher->BeforeWait(); }, Qt::DirectConnection);
}

int RunMessageLoop() {
  InitGuiThread();
  if (!g_dispatcher) return -1;
  ServeQueue();
  HostShowAsked();
  return QCoreApplication::exec();
}

void ProcessPendingMessages() {
  if (IsGuiThread() && g_dispatcher) {
    ThreadContext &self = CurrentContext();
    // Until a round finds nothing left: Qt's events, then our queue.
    for (int round = 0; round < 1000; ++round) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ServeQueue();
      // What was drawn is painted in the next round.
      const bool shown = HostShowAsked();
      bool idle = !shown;
      {
        std::lock_guard guard(self.postLock);
        idle = idle && self.posted.empty();
      }
      {
        std::lock_guard guard(SyncLock());
        idle = idle && self.incoming.empty();
      }
      if (idle) return;
    }
    return;
  }
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

QWidget *WidgetFromHandle(HWND hwnd) {
  Window *window = FindWindowRecord(hwnd);
  return window ? window->widget : nullptr;
}

const QImage *WindowImage(HWND hwnd) {
  Window *window = FindWindowRecord(hwnd);
  return window ? ClientImage(*window) : nullptr;
}

}  // namespace platform
