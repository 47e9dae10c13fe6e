// Per-thread state shared by the wait functions and the message queue.
// Internal to the platform library.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/windef.h"

namespace platform {

// Guards every waitable object's state, every thread's waiter and every
// thread's queue of incoming sent messages. Sent messages cross threads
// rarely, so one lock keeps the waits simple and correct.
std::mutex &SyncLock();

struct ThreadContext;

// A message in a thread's queue. Input (keys and buttons from the keyboard
// and the mouse) changes the key-state table when it is taken; a message
// that code posted does not, whatever it says.
struct QueuedMessage {
  MSG msg;
  bool input = false;
  // From the keyboard or the mouse, even once it no longer moves the table.
  bool fromUser = false;
  // A key typed: it goes to the window that has the keyboard when it is
  // taken, not when it was queued (a window the key before it opened, a
  // field a click before it chose).
  bool toKeyboard = false;
  // Input: the platform clock's tick when the user made it, on the clock
  // source of this count (ClockSourceChanges).
  uint64_t madeAt = 0;
  uint64_t madeOn = 0;
  // A mouse button's press that the display made the second of a double
  // click, whatever message the window takes it as.
  bool doubleClick = false;
  // A key typed: Shift, Ctrl and Alt as its key event carried them
  // (kCarried* bits), which GetKeyState tells while the message is handled;
  // -1 when the key came without them (posted by code).
  signed char modifiers = -1;
};
constexpr signed char kCarriedShift = 1, kCarriedControl = 2, kCarriedAlt = 4;

struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  ThreadContext *sender = nullptr;
  // Instead of a window message: work to run on the receiving thread.
  const std::function<void()> *task = nullptr;
};

struct ThreadContext {
  DWORD id = 0;
  pid_t kernelId = 0;                    // the kernel's id of the thread
  bool alive = true;                     // under SyncLock
  std::condition_variable wake;          // with SyncLock: a wait of this thread
  std::deque<SentMessage *> incoming;    // under SyncLock
  // Set on the Qt thread: asks its event loop to serve the queues soon.
  std::function<void()> kickEventLoop;   // under SyncLock
  // Set on the Qt thread: the platform clock jumped (a test's clock); its
  // event loop looks whether its timer's time came, as time passing would
  // make it fire.
  std::function<void()> clockJumped;     // under SyncLock
  // Under SyncLock: the tick a timed wait of this thread ends at (0: none),
  // and whether the clock passed it by a jump and the thread has not yet
  // come back to a wait (or ended): ThreadsCaughtUpWithClock reads both.
  uint64_t clockWaitEnd = 0;
  bool owesClock = false;
  // Under SyncLock: whether the thread counts for ThreadsAtRest (started by
  // CreateThread, or it has waited on the platform), and whether it is
  // blocked in a platform wait that nothing has ended yet. Whoever wakes
  // the thread takes its rest away at once, before it runs.
  bool waitsOnPlatform = false;
  bool atRest = false;

  // Posted messages; the lock is separate and short so posting stays cheap.
  std::mutex postLock;
  // Whoever empties it last or leaves it non-empty without going on
  // serving it wakes the thread again.
  std::deque<QueuedMessage> posted;
};

// The calling thread's context, made on first use and dropped at thread exit.
ThreadContext &CurrentContext();
// Its id, which the window layer asks on nearly every call: after the first
// time one load of a thread-local word (ids are never given out twice, so
// the word stays right after the context is dropped).
extern constinit thread_local DWORD t_contextId [[gnu::tls_model("initial-exec"), gnu::visibility("hidden")]];
[[gnu::visibility("hidden")]] DWORD FirstContextId();
inline DWORD CurrentContextId() {
  const DWORD id = t_contextId;
  return id ? id : FirstContextId();
}
// Another thread's context, or null when it has ended.
std::shared_ptr<ThreadContext> ContextOf(DWORD threadId);

// Answers every message other threads sent to the calling thread; returns
// whether any was served. The window layer, which knows windows, registers
// it at start-up; the waits of the kernel call it through ServeSends.
using SendServer = bool (*)();
void SetSendServer(SendServer server);
// Serves what was sent to the calling thread with the registered server;
// false when none is registered or nothing was waiting.
bool ServeSends();

// Waits on the thread's wake until notified or until the platform clock
// reaches deadlineMs (its tick count). Returns false once the deadline has
// passed. Call with SyncLock held, through lock.
bool WaitUntilTick(std::unique_lock<std::mutex> &lock, ThreadContext &self, uint64_t deadlineMs);
// Waits on the thread's wake with no time-out. Call with SyncLock held.
void WaitUntilWoken(std::unique_lock<std::mutex> &lock, ThreadContext &self);

// A new clock source was installed (SetClockSource): every thread wakes and
// measures its wait's time-out again on it, whose ticks don't compare with
// the old one's. A jump of the same source wakes only the threads whose
// time-out it passed (ClockMoved).
void ClockSourceReplaced();

// Wakes the thread (its wait or its event loop) after something was queued
// for it. Call with SyncLock held.
void WakeThreadLocked(ThreadContext &target);

// Moves the count of turns (TurnsTaken) and wakes whoever waits for it: one
// atomic increment when nobody does.
void NoteTurn();

}  // namespace platform
