// Window records shared by the message layer, the Qt host and the device
// contexts. Internal to the platform library.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/internal/thread_context.h"
#include "platform/winuser.h"

class QImage;

namespace platform {

class HostWidget;

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

// The width of the frame a top-level window draws itself (Window::OwnFrame).
constexpr int kOwnFrameWidth = 3;

struct Window {
  HWND handle = nullptr;
  DWORD threadId = 0;
  std::shared_ptr<ThreadContext> thread;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // WS_CHILD windows only
  HWND owner = nullptr;   // top-level windows only
  std::vector<HWND> children;  // front of the z-order first
  std::vector<HWND> owned;     // top-level windows this one owns
  RECT rect{};                 // in the parent's client area, or the screen
  std::string text;
  std::vector<unsigned char> extra;
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
  // Top-level windows: the place a maximised or minimised window is
  // restored to, and whether a minimised one comes back maximised.
  RECT normalRect{};
  bool restoreToMaximized = false;

  // A top-level window's menu bar (SetMenu): the menu, which its owner
  // keeps and frees, the height of the bar above the client area (0 without
  // a menu) and the top-level item whose menu is open (-1 for none).
  HMENU menu = nullptr;
  int menuBar = 0;
  int menuOpen = -1;

  // What is left to paint, in client coordinates.
  bool needsPaint = false;
  bool needsErase = false;
  RECT dirty{};
  // The border is to be painted again (WM_NCPAINT at the next BeginPaint).
  bool needsNcPaint = true;

  // Mouse tracking requested with TrackMouseEvent.
  DWORD trackFlags = 0;
  DWORD hoverTime = 0;

  HostWidget *widget = nullptr;
  QImage *image = nullptr;  // the persistent client image
  // The client image takes the client area's size when it is next drawn
  // into or shown (ClientImage), so that a window laid out several times
  // over in one go allocates it once. Meanwhile: the size it is to take,
  // and the part of the old image that every size in between kept.
  bool imageBehind = false;
  int imageWidth = 0, imageHeight = 0;
  int keptWidth = 0, keptHeight = 0;
  // Pixels drawn since the host was last told to show them, in widget
  // coordinates (the client image sits inside the border); the host is told
  // once a turn of the loop, for all of them. Kept as the rectangles drawn
  // (a rectangle inside another one taken once), so that strips far apart
  // show as themselves and not as everything between them; past
  // kShowPartsKept rectangles a new one joins the part it grows the least.
  static constexpr size_t kShowPartsKept = 16;
  bool showAsked = false;
  std::vector<RECT> showParts;
  // Shown by copying the client image into the top-level window's backing
  // store, with no paint of Qt's (ShowDrawnDirectly).
  bool showDirectly = false;
  QImage *frame = nullptr;  // the whole window as frame contexts draw it; made on first use

  // A top-level window with a sizing frame and no caption draws its frame.
  bool OwnFrame() const {
    return !(style & (WS_CHILD | WS_POPUP)) && (style & WS_CAPTION) != WS_CAPTION && (style & WS_THICKFRAME);
  }
  int BorderWidth() const {
    if (OwnFrame()) return kOwnFrameWidth;
    if (!(style & WS_CHILD)) return 0;  // top-level frames belong to the desktop's window manager
    if (exStyle & WS_EX_CLIENTEDGE) return 2;
    if ((style & WS_BORDER) || (exStyle & WS_EX_STATICEDGE)) return 1;
    return 0;
  }
  // In window coordinates: the inset of the border.
  RECT ClientRect() const {
    const int border = BorderWidth();
    const LONG width = std::max<LONG>(0, rect.right - rect.left - 2 * border);
    const LONG height = std::max<LONG>(0, rect.bottom - rect.top - 2 * border - menuBar);
    return RECT{border, border + menuBar, border + width, border + menuBar + height};
  }
  int ClientWidth() const { return ClientRect().right - ClientRect().left; }
  int ClientHeight() const { return ClientRect().bottom - ClientRect().top; }
};

// Lock-free. Only the window's own thread may read the record it returns:
// that thread deletes it at will. Other threads learn a window's thread from
// its table slot (WindowThreadId, ThreadOfWindow in window_layer.h).
[[gnu::visibility("hidden")]] Window *FindWindowRecord(HWND hwnd);
// The window if it is alive and belongs to the calling thread.
[[gnu::visibility("hidden")]] Window *OwnWindow(HWND hwnd);

// Sends through the thread's WH_CALLWNDPROC hooks to the window procedure.
LRESULT CallWindowWithHooks(Window &window, UINT message, WPARAM wParam, LPARAM lParam, bool fromThisThread);

// Whether the window takes the user's input: it and every window that
// holds it are enabled (the windows beneath a modal form are not).
bool TakesInput(const Window &window);
// Posts an input message built from a Qt event to the window's thread,
// made by the user at the platform clock's tick madeAt (now when not
// given). A mouse press the thread takes more than kStalledInputMs after it
// was made is dropped: the program was held (a call that waits, a stopped
// process) while the screen it was made on changed under it. The second
// press of a double click (doubleClick) goes with its first when that was
// dropped. Each button press dropped beeps (MessageBeep): the trader hears
// that the click did nothing.
void PostInput(Window &window, UINT message, WPARAM wParam, LPARAM lParam);
void PostInput(Window &window, UINT message, WPARAM wParam, LPARAM lParam, uint64_t madeAt,
               bool doubleClick = false);
constexpr uint64_t kStalledInputMs = 1000;
// Posts a key or a character typed to the window's thread: the window that
// has the keyboard when it is taken gets it, the given one if none has.
// modifiers: Shift, Ctrl and Alt as the key event carried them (kCarried*
// bits of thread_context.h), -1 unknown.
void PostKeyboardInput(Window &window, UINT message, WPARAM wParam, LPARAM lParam, int modifiers = -1);
// The kCarried* bit of Shift, Ctrl or Alt; 0 for any other key.
constexpr int CarriedModifierBit(int virtualKey) {
  const int key = virtualKey & 0xFF;
  return key == VK_SHIFT ? kCarriedShift : key == VK_CONTROL ? kCarriedControl : key == VK_MENU ? kCarriedAlt : 0;
}
// The program lost the keyboard: no key is held any more, in the calling
// thread's key-state table and for the input already queued.
void ForgetHeldKeys();
// Drops the key presses (and their characters) and the mouse's buttons
// queued from the keyboard and the mouse for the windows covered says a box
// now covers: given before it came up, they press or type nothing beneath
// it.
void DropQueuedPresses(const std::function<bool(HWND)> &covered);
// A key went down or up without a message for it (a message box took it, or
// no window could): the calling thread's key-state table notes it now, and
// input of that key already queued, typed before it, no longer moves the
// table.
void NoteKeyWithoutMessage(UINT virtualKey, bool down);
// The user's input came now (GetLastInputInfo), taken from the queue or
// given to a Qt widget directly.
void NoteUserInput();
// Text that TranslateMessage turns a recorded key-down into (GBK bytes).
void RecordKeyText(HWND hwnd, WPARAM virtualKey, LPARAM lParam, std::string text);
// The keys' trace: with KIVO_KEY_TRACE naming a file, each key event as the
// display sent it (its modifier state), as Qt handed it on, the characters
// it typed and the text of every edit as it changes are appended there,
// one line each, to tell afterwards what a field was given and when.
bool KeyTraceOn();
void TraceKeys(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The Qt side: made, moved, shown and dropped with the window.
void HostCreate(Window &window);
void HostDestroy(Window &window);
void HostGeometryChanged(Window &window);
// The client image at the client area's size, as it stands after every
// change of size so far (what each size kept, white where it grew).
QImage *ClientImage(Window &window);
void HostVisibilityChanged(Window &window);
void HostParentChanged(Window &window);
// Stacks a child's widget where the window sits in its parent's child list.
void HostZOrderChanged(Window &window);
// The menu bar above the client area is to be drawn again.
void HostRepaintFrame(Window &window);
void HostFocus(Window &window);
// Gives the window's top level the desktop's keyboard when no shown window
// of the program has it.
void HostActivate(Window &window);
// A top-level window shown active takes the desktop's keyboard where the
// program has it.
void HostShownActive(Window &window);
void HostCapture(Window *window);
// Asks the host to show window.showArea soon (it was empty until now).
void HostAskShow(Window &window);
// Shows every area asked for: Qt paints those pixels when it next paints.
// True when there was something to show.
bool HostShowAsked();
// Pixels [left, right) x [top, bottom) of the widget changed.
inline void ShowChanged(Window &window, int left, int top, int right, int bottom) {
  std::vector<RECT> &parts = window.showParts;
  if (window.showAsked) {
    for (const RECT &p : parts)
      if (p.left <= left && p.top <= top && right <= p.right && bottom <= p.bottom) return;
    if (parts.size() < Window::kShowPartsKept) {
      parts.push_back(RECT{left, top, right, bottom});
      return;
    }
    // Full: the rectangle joins the part whose bounds grow the least.
    RECT *best = nullptr;
    int64_t growth = 0;
    for (RECT &p : parts) {
      const int64_t w = std::max<int64_t>(p.right, right) - std::min<int64_t>(p.left, left);
      const int64_t h = std::max<int64_t>(p.bottom, bottom) - std::min<int64_t>(p.top, top);
      const int64_t g = w * h - int64_t(p.right - p.left) * (p.bottom - p.top);
      if (!best || g < growth) best = &p, growth = g;
    }
    best->left = std::min<LONG>(best->left, left);
    best->top = std::min<LONG>(best->top, top);
    best->right = std::max<LONG>(best->right, right);
    best->bottom = std::max<LONG>(best->bottom, bottom);
    return;
  }
  parts.assign(1, RECT{left, top, right, bottom});
  window.showAsked = true;
  HostAskShow(window);
}
void HostArmTimer(ThreadContext &context, long long dueInMs);
// The widget's state follows the window's: minimised, or covering a screen.
void HostStateChanged(Window &window);
// The user's sizing stays within these sizes.
void HostTrackLimits(Window &window, POINT minimum, POINT maximum);
// The desktop's own sizing or moving of a top-level window, started by a
// press on its frame (edge 1 left .. 8 bottom right; 0 moves it). False
// where the desktop can't.
bool HostSystemSizeOrMove(Window &window, int edge);
// The screens: geometry and work area of screen i (0 the primary); false
// past the last.
bool HostScreen(int index, RECT *geometry, RECT *work);
void HostStartHoverTimer(Window &window);
POINT HostCursorPos();
void HostSetCursorPos(POINT screen);
// A button message as a press or release at the cursor would make it (the
// left or right button's down or up), queued to the window it goes to.
void HostSynthesizeButton(UINT message);
Window *HostWindowAt(POINT screen);
// Notes the window a mouse message goes to: the cursor set for another
// window stops showing.
void CursorPointerWindow(HWND hwnd);

void HostQuit(int exitCode);
// Lets Qt deliver its pending events (and wait for one when asked).
void HostProcessEvents(bool wait);
// How many of Qt's event loops run nested on the calling thread now.
int HostLoopLevel();

// The characters a key press types on a plain US layout, for key-downs that
// did not come with their own text (posted by code or by tests).
std::string CharsForKey(int virtualKey, bool shift, bool control, bool capsLock);
void ValidateAfterPaint(Window &window);
void MarkGuiThread();
DWORD GuiThreadId();  // 0 before a GUI thread exists
// Queues a sent message or task for another thread and waits for its answer,
// serving what is sent to the calling thread meanwhile.
LRESULT DeliverAndWait(ThreadContext &target, SentMessage &sent);

// Loop plumbing used by the Qt side.
// Answers every message other threads sent to the calling thread. Returns
// whether any was served.
bool ServeIncomingSends();
void ServeQueue();
// Whether the calling thread's queue holds anything ServeQueue would take
// now: a posted or sent message, a quit, a paint, a timer due.
bool QueueHasWork();
// Whether the GUI thread runs a message taken from its queue at the loop's
// current level. The loop that took it looks at the queue again, and shows
// what was drawn, before it waits: what the message posts, invalidates or
// draws on this thread needs no event of its own to wake that loop.
bool RunningTakenMessage();
long long NextTimerDueMs();  // -1 when no timer runs
// Whether the Qt events delivered now go to an explicit GetMessage or
// PeekMessage, which take the queue themselves: not inside a loop run
// under that wait (a box shown by an event the wait delivered).
bool InExplicitGetMessage();

}  // namespace platform
