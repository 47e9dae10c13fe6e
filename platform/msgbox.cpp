#include "platform/msgbox.h"

#include "platform/kernel.h"
#include "platform/winuser.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "platform/internal/qt_keyboard.h"
#include "platform/internal/window_record.h"
#include "platform/qtbridge.h"
#include "platform/qtext.h"

namespace {

std::mutex g_handlerLock;

platform::MessageBoxHandler &InstalledHandler() {
  static auto *handler = new platform::MessageBoxHandler;  // lives past static destruction
  return *handler;
}

struct ButtonChoice {
  const char *label;  // GBK
  int id;
};

// The buttons of a set, left to right; empty for an unknown set.
std::vector<ButtonChoice> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return {{"确定", IDOK}};
    case MB_OKCANCEL: return {{"确定", IDOK}, {"取消", IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{"中止(&A)", IDABORT}, {"重试(&R)", IDRETRY}, {"忽略(&I)", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"是(&Y)", IDYES}, {"否(&N)", IDNO}, {"取消", IDCANCEL}};
    case MB_YESNO: return {{"是(&Y)", IDYES}, {"否(&N)", IDNO}};
    case MB_RETRYCANCEL: return {{"重试(&R)", IDRETRY}, {"取消", IDCANCEL}};
    default: return {};
  }
}

// What Escape and the close button choose: Cancel where there is one, OK
// when it stands alone, else nothing (0).
int EscapeIdOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return 0;
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// A box is answered only by a key pressed while it is up: the repeat of a
// held key (the press that asked the question, still held) is no answer.
// Every key event is judged once, where it goes first (the focus widget),
// and passes up to the box with that verdict.
class FreshKeysOnly : public QObject {
 public:
  explicit FreshKeysOnly(QWidget &box) : box_(box) {
    platform::JudgeKeysIn(box_);
    box_.installEventFilter(this);
    for (QWidget *child : box_.findChildren<QWidget *>()) child->installEventFilter(this);
    // The press that asked may be up already: its release, still on its
    // way to the window the box now blocks, would be lost there.
    platform::ReleaseKeysTheDisplayHasUp();
  }
  // The key that answered may be up already: its release went to the box
  // as it closed, or to no window at all.
  ~FreshKeysOnly() override { platform::ReleaseKeysTheDisplayHasUp(); }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The box has the keyboard now: what went up before, went up elsewhere.
    if (watched == &box_ && event->type() == QEvent::WindowActivate) platform::ReleaseKeysTheDisplayHasUp();
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease) return false;
    QWidget *focus = QApplication::focusWidget();
    const QObject *first = focus && box_.isAncestorOf(focus) ? focus : &box_;
    const auto &key = *static_cast<QKeyEvent *>(event);
    // A new event can take the address of one a child took, so an event is
    // the one passing up only if its kind, key and time stamp match too.
    const bool passingUp = event == judged_ && key.type() == judgedType_ && key.key() == judgedKey_ &&
                           key.timestamp() == judgedAt_;
    if (watched == first || !passingUp) {
      repeat_ = press ? platform::NoteKeyPress(key) : !platform::NoteKeyRelease(key);
      // The box's keys are the program's too: GetKeyState sees a key go
      // down or up here (Ctrl released in the box is released everywhere).
      if (press || !repeat_) platform::NoteUnqueuedKey(key, press);
      judgedType_ = key.type();
      judgedKey_ = key.key();
      judgedAt_ = key.timestamp();
    }
    // The box is the last a key event passes.
    judged_ = watched == &box_ ? nullptr : event;
    return press && repeat_;
  }

 private:
  QWidget &box_;
  const QEvent *judged_ = nullptr;
  QEvent::Type judgedType_ = QEvent::None;
  int judgedKey_ = 0;
  unsigned long long judgedAt_ = 0;
  bool repeat_ = false;
};

// Whether a modal box blocks the top-level window, by Qt's rule: a box
// without an owner blocks every other window; one with an owner blocks the
// owner's window, the windows that own it in turn, and what they own.
bool Blocks(const QWidget &box, const QWidget &top) {
  const auto above = [](const QWidget *window) {
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
  };
  for (const QWidget *w = &top; w; w = above(w))
    if (w == &box) return false;
  if (box.windowModality() == Qt::ApplicationModal) return true;
  for (const QWidget *w = &top; w; w = above(w))
    for (const QWidget *owner = above(&box); owner; owner = above(owner))
      if (owner == w) return true;
  return false;
}

// Gives the box the X keyboard unless another program's window has it.
void GiveKeyboardTo(QWidget &box) {
  if (platform::AnotherProgramHasKeyboard()) return;
  box.raise();
  box.activateWindow();
}

// Keeps the keyboard on the box while it is the one on top: a click on a
// window beneath it (which, with no window manager, gives that window the
// X keyboard) or a desktop handing the keyboard back there sends it to the
// box again, where Qt would drop every key.
class KeyboardStaysOnTop : public QObject {
 public:
  explicit KeyboardStaysOnTop(QWidget &box) : box_(box) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *now) {
      if (!now || QApplication::activeModalWidget() != &box_) return;
      for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == now && Blocks(box_, *top)) {
          GiveKeyboardTo(box_);
          return;
        }
    });
  }

 private:
  QWidget &box_;
};

int ShowOnGuiThread(const platform::MessageBoxCall &call) {
  const std::vector<ButtonChoice> choices = ButtonsOf(call.type);
  QWidget *parent = call.owner ? platform::WidgetFromHandle(call.owner) : nullptr;
  // An owned window goes with its owner: the box is the owner's child, and
  // an owner destroyed while it is up (by a message served under it) takes
  // the box along and ends its loop; the call then returns as if the box
  // had been closed.
  const QPointer<QMessageBox> held = new QMessageBox(parent);
  QMessageBox &box = *held;
  box.setWindowTitle(platform::FromGbk(call.caption.c_str()));
  box.setTextFormat(Qt::PlainText);
  box.setText(platform::FromGbk(call.text.c_str()));
  box.setIcon(IconOf(call.type));

  // One role for every button keeps them in the order they are added, and
  // leaves Qt no role from which to guess an escape button Win32 lacks.
  std::vector<std::pair<QAbstractButton *, int>> buttons;
  for (const ButtonChoice &choice : choices)
    buttons.emplace_back(box.addButton(platform::FromGbk(choice.label), QMessageBox::AcceptRole),
                         choice.id);
  const size_t defaultIndex = (call.type & MB_DEFMASK) >> 8;
  box.setDefaultButton(
      static_cast<QPushButton *>(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].first));
  const int escapeId = EscapeIdOf(call.type);
  for (const auto &[button, id] : buttons)
    if (id == escapeId) box.setEscapeButton(button);

  box.setWindowModality(parent && (call.type & MB_MODEMASK) == MB_APPLMODAL ? Qt::WindowModal
                                                                             : Qt::ApplicationModal);
  // After the modality, which would drop the hint again.
  if ((call.type & MB_TOPMOST) || (call.type & MB_MODEMASK) == MB_SYSTEMMODAL)
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The box has the mouse: a window that captured it gives it up first.
  if (HWND captured = GetCapture()) SendMessageA(captured, WM_CANCELMODE, 0, 0);
  // Before the box can take the keyboard: the table follows its keys.
  FreshKeysOnly freshKeys(box);
  // The box takes the keyboard the program has: with no window manager
  // nothing else gives it to a window. Another program's window keeps it,
  // unless the box asks to come to the foreground.
  if ((call.type & MB_SETFOREGROUND) || !platform::AnotherProgramHasKeyboard()) {
    box.show();
    box.raise();
    box.activateWindow();
  }
  // Presses queued for the windows it covers came before it: they press
  // nothing there, and no second question opens beneath this one.
  platform::DropQueuedPresses([&box](HWND hwnd) {
    const QWidget *widget = platform::WidgetFromHandle(hwnd);
    return widget && Blocks(box, *widget->window());
  });
  {
    KeyboardStaysOnTop stays(box);
    box.exec();
  }
  // The keyboard the box had goes to the box still up beneath it, else back
  // to the window it was shown over (or the program's active one): with no
  // window manager the X server leaves it on the root.
  if (QWidget *beneath = QApplication::activeModalWidget(); beneath && beneath != held) {
    GiveKeyboardTo(*beneath);
  } else {
    const HWND back = call.owner && IsWindowVisible(call.owner) ? call.owner : GetActiveWindow();
    if (platform::Window *window = back ? platform::FindWindowRecord(back) : nullptr) platform::HostActivate(*window);
  }

  QAbstractButton *clicked = held ? held->clickedButton() : nullptr;
  int chosen = escapeId;
  for (const auto &[button, id] : buttons)
    if (button == clicked) chosen = id;
  delete held.data();
  return chosen;
}

}  // namespace

namespace platform {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard guard(g_handlerLock);
  std::swap(InstalledHandler(), handler);
  return handler;
}

}  // namespace platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  platform::MessageBoxCall call{owner, text ? text : "", caption ? caption : "错误", type};
  platform::MessageBoxHandler handler;
  {
    std::lock_guard guard(g_handlerLock);
    handler = InstalledHandler();
  }
  if (handler) return handler(call);

  if (ButtonsOf(type).empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (!app) {
    // Nowhere to show it: keep the text where someone may read it.
    std::fprintf(stderr, "%s: %s\n", platform::GbkToUtf8(call.caption).c_str(),
                 platform::GbkToUtf8(call.text).c_str());
    return 0;
  }
  if (QThread::currentThread() == app->thread()) return ShowOnGuiThread(call);
  // Shown by the GUI thread like a sent message, so that a GUI thread
  // waiting for this worker still answers it.
  int result = 0;
  if (!platform::RunOnGuiThread([&] { result = ShowOnGuiThread(call); }))
    QMetaObject::invokeMethod(
        app, [&] { result = ShowOnGuiThread(call); }, Qt::BlockingQueuedConnection);
  return result;
}

void PostMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  PostMessageBoxA(owner, text, caption, type, nullptr);
}

void PostMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, std::function<void(int)> answered) {
  const std::string copiedText = text ? text : "", copiedCaption = caption ? caption : "错误";
  auto show = [owner, copiedText, copiedCaption, type, answered = std::move(answered)] {
    const int chosen = MessageBoxA(owner, copiedText.c_str(), copiedCaption.c_str(), type);
    if (answered) answered(chosen);
  };
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) {
    show();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(show), Qt::QueuedConnection);
}
