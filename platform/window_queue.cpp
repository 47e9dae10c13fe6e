// The message queue: posting, taking and dispatching.
#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/internal/window_layer.h"
#include "platform/kernel.h"
#include "platform/msgbox.h"

namespace platform {

namespace {

// Queues at the end, or ahead of the input the user made: the posted
// message then comes before the keys and clicks still queued.
void Enqueue(ThreadContext &target, QueuedMessage queued, bool aheadOfInput) {
  bool kick;
  {
    std::lock_guard guard(target.postLock);
    kick = target.posted.empty();
    auto at = target.posted.end();
    if (aheadOfInput)
      at = std::find_if(target.posted.begin(), target.posted.end(), [](const QueuedMessage &q) { return q.fromUser; });
    target.posted.insert(at, std::move(queued));
  }
  // A message that is not the first waiting wakes nobody, but is a turn
  // all the same (waking the thread is one too).
  if (!kick) return NoteTurn();
  std::lock_guard guard(SyncLock());
  WakeThreadLocked(target);
}

}  // namespace

bool PostToContext(ThreadContext &target, const MSG &msg, bool input, bool toKeyboard) {
  Enqueue(target, QueuedMessage{msg, input, input, toKeyboard}, false);
  return true;
}

namespace {

DWORD MessagePosNow() {
  POINT p = HostCursorPos();
  return DWORD(MAKELONG(WORD(p.x), WORD(p.y)));
}

}  // namespace
}  // namespace platform

using namespace platform;

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ThreadContext &self = CurrentContext();
  MSG msg{hwnd, message, wParam, lParam, GetTickCount(), POINT{}};
  if (!hwnd) return PostToContext(self, msg);
  if (OwnWindow(hwnd)) {
    // A key the program posts to its own windows stands for the one it
    // handles now (a character handed to the field it opened, a wheel step
    // made a page key): it comes before the keys typed after that one.
    Enqueue(self, QueuedMessage{msg}, message >= WM_KEYFIRST && message <= WM_KEYLAST);
    return TRUE;
  }
  std::shared_ptr<ThreadContext> target = ThreadOfWindow(hwnd);
  if (!target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostToContext(*target, msg);
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto target = ContextOf(threadId);
  if (!target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PostToContext(*target, MSG{nullptr, message, wParam, lParam, GetTickCount(), POINT{}});
}

void PostQuitMessage(int exitCode) {
  t_state.quitPosted = true;
  t_state.quitCode = exitCode;
  ThreadContext &self = CurrentContext();
  std::lock_guard guard(SyncLock());
  WakeThreadLocked(self);
}

BOOL InSendMessage() { return t_state.inSendDepth > 0; }
DWORD GetMessageTime() { return t_state.messageTime; }
DWORD GetMessagePos() {
  ThreadState &state = t_state;
  if (!state.messagePosKnown) {
    state.messagePos = MessagePosNow();
    state.messagePosKnown = true;
  }
  return state.messagePos;
}

namespace platform {
namespace {

// Shows a message taken off the queue to the thread's newest WH_GETMESSAGE
// hook, which passes it on with CallNextHookEx.
void CallGetMessageHook(MSG *msg) {
  for (const Hook &hook : t_state.hooks) {
    if (hook.kind != WH_GETMESSAGE) continue;
    hook.proc(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(msg));
    break;
  }
}

// A key going down or up, in the key-state table.
void NoteKey(ThreadState &state, UINT virtualKey, bool down) {
  BYTE &key = state.keyState[virtualKey & 0xFF];
  if (!down) {
    key &= 1;
    return;
  }
  // A repeat neither toggles the key nor breaks a press of Alt or F10 alone.
  if (!(key & 0x80)) {
    key = BYTE((key & 1) ^ 1) | 0x80;
    state.lastKeyDown = virtualKey & 0xFF;
  } else if (state.lastKeyDown != (virtualKey & 0xFF)) {
    state.lastKeyDown = 0;
  }
}

// The user's last input, on the clock it was read on: a tick of another
// clock (a test's) tells nothing.
struct LastInput {
  std::mutex lock;
  DWORD tick = 0;
  uint64_t source = ~uint64_t(0);
};
LastInput &TheLastInput() {
  static LastInput last;
  return last;
}

// What an input message taken from the queue tells of the keyboard and the
// mouse buttons; every one is the user's last input, whichever loop takes it.
void NoteInputTaken(const MSG &msg) {
  NoteUserInput();
  ThreadState &state = t_state;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: NoteKey(state, UINT(msg.wParam), true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: NoteKey(state, UINT(msg.wParam), false); break;
    default:
      if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST && msg.message != WM_MOUSEWHEEL) {
        state.keyState[VK_LBUTTON] = (msg.wParam & MK_LBUTTON) ? 0x80 : 0;
        state.keyState[VK_RBUTTON] = (msg.wParam & MK_RBUTTON) ? 0x80 : 0;
        state.keyState[VK_MBUTTON] = (msg.wParam & MK_MBUTTON) ? 0x80 : 0;
        if (msg.message != WM_MOUSEMOVE) state.lastKeyDown = 0;
      }
  }
}

// A key typed goes to the window that has the keyboard now (keyboard, when
// one has it): the key's characters follow it there.
void ToWindowWithKeyboard(QueuedMessage &queued, HWND keyboard) {
  if (!queued.toKeyboard || !keyboard || queued.msg.hwnd == keyboard) return;
  for (KeyText &text : t_state.keyTexts)
    if (text.hwnd == queued.msg.hwnd && text.key == queued.msg.wParam && text.lParam == queued.msg.lParam) {
      text.hwnd = keyboard;
      break;
    }
  queued.msg.hwnd = keyboard;
}

// A mouse button going down (a double-click's second press too) or the wheel.
bool MousePress(UINT message) {
  if (message >= WM_NCLBUTTONDOWN && message <= WM_NCMBUTTONDBLCLK) return (message - WM_NCLBUTTONDOWN) % 3 != 1;
  if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) return (message - WM_LBUTTONDOWN) % 3 != 1;
  return message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL;
}

// The button a press message is of (0 left, 1 right, 2 middle, in the
// client or the non-client part), -1 for any other message.
int PressedButton(UINT message) {
  UINT first = 0;
  if (message >= WM_NCLBUTTONDOWN && message <= WM_NCMBUTTONDBLCLK) first = WM_NCLBUTTONDOWN;
  else if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) first = WM_LBUTTONDOWN;
  else return -1;
  return (message - first) % 3 != 1 ? int((message - first) / 3) : -1;
}

bool IsDoubleClick(UINT message) {
  if (message >= WM_NCLBUTTONDOWN && message <= WM_NCMBUTTONDBLCLK) return (message - WM_NCLBUTTONDOWN) % 3 == 2;
  return message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK && (message - WM_LBUTTONDOWN) % 3 == 2;
}

// Whether a press the user made is dropped as the thread takes it, judged
// in the queue's order: one taken long after it was made was made on a
// screen the program has not shown since, and the second press of a
// double click whose first was dropped goes with it (the window would take
// it as a press, and its release click what the changed screen shows).
bool DropAsStale(const QueuedMessage &queued, uint64_t now, uint64_t source) {
  if (!queued.fromUser || !MousePress(queued.msg.message)) return false;
  bool drop = queued.madeOn == source && now > queued.madeAt && now - queued.madeAt > kStalledInputMs;
  const int button = PressedButton(queued.msg.message);
  if (button < 0) return drop;
  ThreadState::PressDropped &last = t_state.pressDropped[button];
  const bool second = queued.doubleClick || IsDoubleClick(queued.msg.message);
  if (second && last.dropped && last.source == source) drop = true;
  last = {drop, source};
  return drop;
}

// Beeps once for each button press dropped, once the queue is let go.
struct DroppedPressBeeps {
  int count = 0;
  DroppedPressBeeps() = default;
  DroppedPressBeeps(const DroppedPressBeeps &) = delete;
  DroppedPressBeeps &operator=(const DroppedPressBeeps &) = delete;
  ~DroppedPressBeeps() {
    for (int i = 0; i < count; ++i) MessageBeep(MB_OK);
  }
};

bool Matches(const MSG &msg, HWND hwnd, UINT low, UINT high) {
  if (hwnd && msg.hwnd != hwnd && !IsChild(hwnd, msg.hwnd)) return false;
  if (hwnd == reinterpret_cast<HWND>(-1) && msg.hwnd) return false;
  if (low == 0 && high == 0) return true;
  return msg.message >= low && msg.message <= high;
}

// Takes the next message of the calling thread without blocking, in the
// queue's order of priority: posted and input messages, quit, paint, timers.
bool TakeMessage(MSG *out, HWND hwnd, UINT low, UINT high, bool remove) {
  ThreadContext &self = CurrentContext();
  ThreadState &state = t_state;
  const HWND keyboard = GetFocus();
  const uint64_t now = Clock().TickMs(), source = ClockSourceChanges();
  DroppedPressBeeps beeps;  // sounded after the queue's lock is let go
  {
    std::lock_guard guard(self.postLock);
    for (auto it = self.posted.begin(); it != self.posted.end(); ++it) {
      while (it != self.posted.end() && DropAsStale(*it, now, source)) {
        if (PressedButton(it->msg.message) >= 0) ++beeps.count;
        it = self.posted.erase(it);
      }
      if (it == self.posted.end()) break;
      ToWindowWithKeyboard(*it, keyboard);
      if (!Matches(it->msg, hwnd, low, high)) continue;
      *out = it->msg;
      if (remove) {
        state.carriedModifiers = it->modifiers;
        const bool input = it->input;
        self.posted.erase(it);
        if (input) NoteInputTaken(*out);
      }
      return true;
    }
  }
  if (state.quitPosted && (low == 0 || (WM_QUIT >= low && WM_QUIT <= high))) {
    *out = MSG{nullptr, WM_QUIT, WPARAM(state.quitCode), 0, GetTickCount(), POINT{}};
    if (remove) state.quitPosted = false;
    if (remove) state.carriedModifiers = -1;
    return true;
  }
  if (low == 0 || (WM_PAINT >= low && WM_PAINT <= high)) {
    for (HWND candidate : state.paintList) {
      Window *window = OwnWindow(candidate);
      if (!window || !window->visible) continue;
      MSG msg{candidate, WM_PAINT, 0, 0, GetTickCount(), POINT{}};
      if (!Matches(msg, hwnd, low, high)) continue;
      *out = msg;
      return true;  // stays pending until the window validates itself
    }
  }
  if (low == 0 || (WM_TIMER >= low && WM_TIMER <= high)) {
    long long now = NowMs();
    for (Timer &timer : state.timers) {
      if (timer.due > now) continue;
      MSG msg{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), GetTickCount(), POINT{}};
      if (!Matches(msg, hwnd, low, high)) continue;
      // The next tick counts from now: a stalled loop gets one tick, not a backlog.
      if (remove) timer.due = now + timer.interval;
      if (remove) state.carriedModifiers = -1;
      *out = msg;
      return true;
    }
  }
  return false;
}

// Blocks the calling thread until something may have come for it: a posted
// or sent message, a quit, a timer falling due or the clock moving. The GUI
// thread waits in Qt's event loop, which the same things wake.
void WaitForMessage(ThreadContext &self) {
  if (IsGuiThread()) {
    HostShowAsked();
    const int outer = t_state.explicitGetLevel;
    t_state.explicitGetLevel = HostLoopLevel();
    HostArmTimer(self, NextTimerDueMs());
    HostProcessEvents(true);
    t_state.explicitGetLevel = outer;
    return;
  }
  std::unique_lock lock(SyncLock());
  {
    std::lock_guard guard(self.postLock);
    if (!self.posted.empty()) return;
  }
  if (!self.incoming.empty() || t_state.quitPosted) return;
  // The due tick is absolute: a clock that moved before this wait began is
  // seen by WaitUntilTick, one that moves during it wakes the thread.
  long long due = NextTimerTick();
  if (due < 0)
    WaitUntilWoken(lock, self);
  else
    WaitUntilTick(lock, self, uint64_t(due));
}

}  // namespace

bool InExplicitGetMessage() {
  return t_state.explicitGetLevel >= 0 && t_state.explicitGetLevel == HostLoopLevel();
}


bool RunningTakenMessage() {
  return t_state.takenMessageLevel >= 0 && IsGuiThread() && t_state.takenMessageLevel == HostLoopLevel();
}

void RunTakenMessage(MSG &msg) {
  ThreadState &state = t_state;
  state.messageTime = msg.time;
  state.messagePosKnown = false;
  struct Level {
    int outer = t_state.takenMessageLevel;
    Level() { t_state.takenMessageLevel = IsGuiThread() ? HostLoopLevel() : -1; }
    ~Level() { t_state.takenMessageLevel = outer; }
  } level;
  CallGetMessageHook(&msg);
  bool handled = false;
  if (AppMessageHook hook = AppHook()) hook(msg, handled);
  if (handled) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void ServeQueue() {
  ThreadContext &self = CurrentContext();
  // A bounded batch: Qt's own events (input, painting) get their turn.
  for (int budget = 100000; budget > 0; --budget) {
    ServeIncomingSends();
    MSG msg;
    if (!TakeMessage(&msg, nullptr, 0, 0, true)) break;
    if (msg.message == WM_QUIT) {
      HostQuit(int(msg.wParam));
      break;
    }
    RunTakenMessage(msg);
  }
  bool more;
  {
    std::lock_guard guard(self.postLock);
    more = !self.posted.empty();
  }
  bool paint = false;
  for (HWND hwnd : t_state.paintList)
    if (Window *window = OwnWindow(hwnd); window && window->visible) paint = true;
  if (more || paint || t_state.quitPosted) {
    std::lock_guard guard(SyncLock());
    WakeThreadLocked(self);
  }
  HostArmTimer(self, NextTimerDueMs());
}

bool QueueHasWork() {
  ThreadContext &self = CurrentContext();
  {
    std::lock_guard guard(self.postLock);
    if (!self.posted.empty()) return true;
  }
  {
    std::lock_guard guard(SyncLock());
    if (!self.incoming.empty()) return true;
  }
  if (t_state.quitPosted) return true;
  for (HWND hwnd : t_state.paintList)
    if (Window *window = OwnWindow(hwnd); window && window->visible) return true;
  return NextTimerDueMs() == 0;
}

void PostInput(Window &window, UINT message, WPARAM wParam, LPARAM lParam) {
  PostInput(window, message, wParam, lParam, Clock().TickMs());
}

void PostInput(Window &window, UINT message, WPARAM wParam, LPARAM lParam, uint64_t madeAt, bool doubleClick) {
  MSG msg{window.handle, message, wParam, lParam, DWORD(madeAt), POINT{}};
  Enqueue(*window.thread, QueuedMessage{msg, true, true, false, madeAt, ClockSourceChanges(), doubleClick}, false);
}

void PostKeyboardInput(Window &window, UINT message, WPARAM wParam, LPARAM lParam, int modifiers) {
  MSG msg{window.handle, message, wParam, lParam, GetTickCount(), POINT{}};
  QueuedMessage queued{msg, true, true, true};
  queued.modifiers = (signed char)(modifiers < 0 ? -1 : modifiers & 7);
  Enqueue(*window.thread, std::move(queued), false);
}

BOOL PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window *window = OwnWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  PostInput(*window, message, wParam, lParam);
  return TRUE;
}

void ForgetHeldKeys() {
  ThreadState &state = t_state;
  // Toggles (Caps Lock) stay as they are.
  for (BYTE &key : state.keyState) key &= 1;
  state.lastKeyDown = 0;
  state.carriedModifiers = -1;
  // Input queued before the loss was typed before it: taking it no longer
  // tells what is held.
  ThreadContext &self = CurrentContext();
  std::lock_guard guard(self.postLock);
  for (QueuedMessage &queued : self.posted) queued.input = false;
}

void DropQueuedPresses(const std::function<bool(HWND)> &covered) {
  // A key's press and its characters, and the mouse's buttons and wheel:
  // a key's release stays queued for the key-state table, as do moves.
  const auto press = [](const QueuedMessage &queued) {
    const UINT message = queued.msg.message;
    if (!queued.fromUser) return false;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_CHAR || message == WM_SYSCHAR) return true;
    if (message >= WM_NCLBUTTONDOWN && message <= WM_NCMBUTTONDBLCLK) return true;
    return message > WM_MOUSEMOVE && message <= WM_MOUSELAST;
  };
  ThreadContext &self = CurrentContext();
  // The windows are asked outside the queue's lock: another thread may post
  // while they answer.
  std::vector<HWND> targets;
  const HWND keyboard = GetFocus();
  {
    std::lock_guard guard(self.postLock);
    for (QueuedMessage &queued : self.posted) ToWindowWithKeyboard(queued, keyboard);
    for (const QueuedMessage &queued : self.posted)
      if (press(queued) && std::find(targets.begin(), targets.end(), queued.msg.hwnd) == targets.end())
        targets.push_back(queued.msg.hwnd);
  }
  std::erase_if(targets, [&](HWND hwnd) { return !covered(hwnd); });
  if (targets.empty()) return;
  std::lock_guard guard(self.postLock);
  std::erase_if(self.posted, [&](const QueuedMessage &queued) {
    return press(queued) && std::find(targets.begin(), targets.end(), queued.msg.hwnd) != targets.end();
  });
}

void NoteUserInput() {
  LastInput &last = TheLastInput();
  std::lock_guard guard(last.lock);
  last.tick = GetTickCount();
  last.source = ClockSourceChanges();
}

void NoteKeyWithoutMessage(UINT virtualKey, bool down) {
  NoteKey(t_state, virtualKey, down);
  // The message taken last is handled by now: what its key event carried
  // gives way to what came after it. The next key taken carries its own.
  if (int &carried = t_state.carriedModifiers; carried >= 0) {
    const int bit = CarriedModifierBit(int(virtualKey));
    carried = down ? carried | bit : carried & ~bit;
  }
  ThreadContext &self = CurrentContext();
  std::lock_guard guard(self.postLock);
  for (QueuedMessage &queued : self.posted) {
    const UINT message = queued.msg.message;
    const bool key = message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP || message == WM_SYSKEYUP;
    if (queued.input && key && (queued.msg.wParam & 0xFF) == (virtualKey & 0xFF)) queued.input = false;
  }
}

void RecordKeyText(HWND hwnd, WPARAM virtualKey, LPARAM lParam, std::string text) {
  auto &texts = t_state.keyTexts;
  if (texts.size() >= 64) texts.pop_front();
  texts.push_back(KeyText{hwnd, virtualKey, lParam, std::move(text)});
}

}  // namespace platform

BOOL GetLastInputInfo(LASTINPUTINFO *info) {
  if (!info || info->cbSize != sizeof *info) return FALSE;
  platform::LastInput &last = platform::TheLastInput();
  std::lock_guard guard(last.lock);
  info->dwTime = last.source == platform::ClockSourceChanges() ? last.tick : 0;
  return TRUE;
}

BOOL PeekMessageA(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg) return FALSE;
  ServeIncomingSends();
  if (IsGuiThread() && !InExplicitGetMessage()) {
    // What the last message drew is shown, and Qt turns pending input into
    // messages, without it draining our queue.
    HostShowAsked();
    const int outer = t_state.explicitGetLevel;
    t_state.explicitGetLevel = HostLoopLevel();
    HostProcessEvents(false);
    t_state.explicitGetLevel = outer;
  }
  if (!TakeMessage(msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0)) return FALSE;
  if (remove & PM_REMOVE) CallGetMessageHook(msg);
  return TRUE;
}

BOOL GetMessageA(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  ThreadContext &self = CurrentContext();
  for (;;) {
    ServeIncomingSends();
    if (TakeMessage(msg, hwnd, filterMin, filterMax, true)) {
      CallGetMessageHook(msg);
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    WaitForMessage(self);
  }
}

BOOL GetInputState() {
  ThreadContext &self = CurrentContext();
  std::lock_guard guard(self.postLock);
  for (const QueuedMessage &queued : self.posted) {
    if (!queued.fromUser) continue;
    const UINT message = queued.msg.message;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_CHAR || message == WM_SYSCHAR ||
        MousePress(message))
      return TRUE;
  }
  return FALSE;
}

BOOL WaitMessage() {
  MSG msg;
  ThreadContext &self = CurrentContext();
  // The wait lets Qt turn what is pending into messages, as a peek would.
  for (;;) {
    ServeIncomingSends();
    if (TakeMessage(&msg, nullptr, 0, 0, false)) return TRUE;
    WaitForMessage(self);
  }
}

BOOL TranslateMessage(const MSG *msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  Window *window = OwnWindow(msg->hwnd);
  if (!window) return FALSE;
  std::string text;
  bool found = false;
  auto &texts = t_state.keyTexts;
  for (auto it = texts.begin(); it != texts.end(); ++it) {
    if (it->hwnd == msg->hwnd && it->key == msg->wParam && it->lParam == msg->lParam) {
      text = std::move(it->text);
      texts.erase(texts.begin(), it + 1);
      found = true;
      break;
    }
  }
  if (!found) text = platform::CharsForKey(int(msg->wParam), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0,
                                           (GetKeyState(VK_CAPITAL) & 1) != 0);
  if (KeyTraceOn()) {
    std::string bytes;
    for (unsigned char c : text) {
      bytes += ' ';
      bytes += std::to_string(c);
    }
    TraceKeys("chars window=%p vk=0x%x%s (%s)", static_cast<void *>(msg->hwnd), unsigned(msg->wParam), bytes.c_str(),
              found ? "as typed" : "from the key table");
  }
  if (text.empty()) return FALSE;
  UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The characters come next, before anything else queued.
  ThreadContext &self = CurrentContext();
  std::lock_guard guard(self.postLock);
  for (size_t i = text.size(); i-- > 0;) {
    QueuedMessage queued{MSG{msg->hwnd, charMessage, WPARAM(BYTE(text[i])), msg->lParam, msg->time, msg->pt}};
    // The characters are the key's: handled with its Shift, Ctrl and Alt.
    queued.modifiers = (signed char)t_state.carriedModifiers;
    self.posted.push_front(std::move(queued));
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG *msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  Window *window = OwnWindow(msg->hwnd);
  if (!window) return 0;
  if (msg->message == WM_TIMER) {
    // A timer killed after its message was taken delivers nothing.
    bool running = std::any_of(t_state.timers.begin(), t_state.timers.end(),
                               [&](const Timer &t) { return t.hwnd == msg->hwnd && t.id == msg->wParam; });
    if (!running) return 0;
  }
  if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) CursorPointerWindow(msg->hwnd);
  WNDPROC proc = window->proc;
  LRESULT result = proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam)
                        : DefWindowProcA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A procedure that paints without BeginPaint would be asked forever.
    if (Window *again = OwnWindow(msg->hwnd); again && again->needsPaint) ValidateAfterPaint(*again);
  }
  return result;
}
